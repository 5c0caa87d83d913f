/*
 * A list that keeps the chosen entry as a "value" key plus its "text", and checks both against the
 * current items. A remote query replaces the items with whatever it returns for the typed text.
 * Triggers are stored as a JSON array, and each index is checked against that array before the
 * handler runs.
 */
#include "framework/widgets/TUniLookupList.hpp"

namespace corvane::framework {

std::string TUniLookupList::value() const {
    const std::string chosen = textOf(get("value"));
    // A stored key that is no longer among the items reads as empty.
    return findItem(items(), chosen) ? chosen : std::string();
}

std::string TUniLookupList::text() const {
    return textOf(get("text"));
}

void TUniLookupList::setValue(const std::string& value) {
    const auto entries = items();
    // The pointer points into entries, which lives through both set calls, and an unknown key
    // clears both value and text.
    const ListItem* item = findItem(entries, value);
    set("value", item ? item->value : std::string());
    set("text", item ? item->text : std::string());
}

void TUniLookupList::clear() {
    set("value", "");
    set("text", "");
}

void TUniLookupList::onRemoteQuery(RemoteQuery query) {
    set("remote", true);
    on("query",
       [this, query = std::move(query)](const EventArgs& args) { setItems(query(args.param("text"))); });
}

void TUniLookupList::addTrigger(std::string hint, std::string iconClasses) {
    // Each trigger is appended, so the first one added has index 0.
    Json triggers = get("triggers").is_array() ? get("triggers") : Json::array();
    triggers.push_back(Json{{"hint", std::move(hint)}, {"icon", std::move(iconClasses)}});
    set("triggers", std::move(triggers));
}

void TUniLookupList::onTrigger(std::function<void(int index)> handler) {
    on("trigger", [this, handler = std::move(handler)](const EventArgs& args) {
        const Json index = args.data.is_object() ? args.data.value("index", Json()) : Json();
        if (!index.is_number_integer()) return;
        const auto position = index.get<std::int64_t>();
        // A non-integer index, or one outside the triggers array, never reaches the handler.
        if (position >= 0 && position < static_cast<std::int64_t>(get("triggers").size()))
            handler(static_cast<int>(position));
    });
}

bool TUniLookupList::isClientState(std::string_view key) const {
    return (key == "value" || key == "text") && takesInput();
}

}  // namespace corvane::framework
