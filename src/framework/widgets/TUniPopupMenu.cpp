/*
 * Keeps the menu's items in the "items" state for the client and each item's handler in a map by
 * id. A click from the client names the id, and the map finds the handler.
 */
#include "framework/widgets/TUniPopupMenu.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

TUniPopupMenu::TUniPopupMenu(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    set("items", Json::array());
    on("click", [this](const EventArgs& args) {
        auto it = handlers_.find(dataText(args, "id"));
        // Clicks with an unknown id or an empty handler do nothing.
        if (it != handlers_.end() && it->second) it->second();
    });
}

void TUniPopupMenu::addItem(std::string id, std::string text, std::function<void()> onClick,
                            std::string iconClasses) {
    Json items = get("items");
    items.push_back(Json{{"id", id}, {"text", std::move(text)}, {"icon", std::move(iconClasses)}});
    set("items", std::move(items));
    // Adding an id twice lists two entries but keeps only the newest handler for both.
    handlers_[std::move(id)] = std::move(onClick);
}

}  // namespace corvane::framework
