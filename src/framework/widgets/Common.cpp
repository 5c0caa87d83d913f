/*
 * Helpers the widgets share. List items go to JSON as an array of value/text objects and come back
 * from it. JSON values read as text, with numbers in their JSON form. A handler that needs nothing
 * from its event is wrapped as an EventHandler.
 */
#include "framework/widgets/Common.hpp"

#include <algorithm>

namespace corvane::framework {

Json toJson(const std::vector<ListItem>& items) {
    Json array = Json::array();
    for (const auto& item : items) array.push_back(Json{{"value", item.value}, {"text", item.text}});
    return array;
}

std::vector<ListItem> listItemsOf(const Json& items) {
    std::vector<ListItem> list;
    if (!items.is_array()) return list;
    for (const auto& item : items) {
        // Entries that are not objects are dropped rather than read as empty items, so a mixed
        // array gives a shorter list.
        if (item.is_object())
            list.push_back({textOf(item.value("value", Json())), textOf(item.value("text", Json()))});
    }
    return list;
}

const ListItem* findItem(const std::vector<ListItem>& items, std::string_view value) {
    auto it =
        std::find_if(items.begin(), items.end(), [&](const ListItem& item) { return item.value == value; });
    return it == items.end() ? nullptr : &*it;
}

std::string textOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    // dump() gives the JSON spelling of the number: 3 reads "3" and 2.5 reads "2.5".
    if (value.is_number()) return value.dump();
    return {};
}

std::string dataText(const EventArgs& args, std::string_view key) {
    if (!args.data.is_object()) return {};
    auto it = args.data.find(key);
    return it == args.data.end() ? std::string() : textOf(*it);
}

EventHandler withoutArgs(std::function<void()> handler) {
    return [handler = std::move(handler)](const EventArgs&) { handler(); };
}

std::string fontAwesome(std::string_view iconName) {
    // An empty name gives no classes at all, so the result can be set as an icon unchanged.
    return iconName.empty() ? std::string() : "fa fa-" + std::string(iconName);
}

}  // namespace corvane::framework
