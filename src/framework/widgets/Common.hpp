#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Widget.hpp"

namespace corvane::framework {

// An entry of a list control: the key the server works with and the text the user sees.
struct ListItem {
    std::string value;
    std::string text;
    bool operator==(const ListItem&) const = default;
};

Json toJson(const std::vector<ListItem>& items);
std::vector<ListItem> listItemsOf(const Json& items);
const ListItem* findItem(const std::vector<ListItem>& items, std::string_view value);

// A property or browser value as text: numbers in their JSON form, anything else but a string as "".
std::string textOf(const Json& value);
// A member of an event's data object as text ("" when absent).
std::string dataText(const EventArgs& args, std::string_view key);

// For handlers that need nothing from the event.
EventHandler withoutArgs(std::function<void()> handler);

// The CSS classes of a Font Awesome icon, from the name the menus use ("tachometer" -> "fa fa-tachometer").
std::string fontAwesome(std::string_view iconName);

}  // namespace corvane::framework
