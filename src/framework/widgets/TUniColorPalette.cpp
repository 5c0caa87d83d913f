/*
 * Colour palette accessors. select() reduces the colour to bare hex and sends it to the browser,
 * and it stores "#" plus the upper-cased hex as the value at once.
 */
#include "framework/widgets/TUniColorPalette.hpp"

#include <algorithm>
#include <cctype>

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

namespace {

// Only leading hashes or blanks and trailing blanks are removed: " #ea4335 " gives "ea4335", and
// inner characters stay as they are.
std::string_view withoutHashOrBlanks(std::string_view color) {
    while (!color.empty() && (color.front() == '#' || color.front() == ' ')) color.remove_prefix(1);
    while (!color.empty() && color.back() == ' ') color.remove_suffix(1);
    return color;
}

}  // namespace

std::string TUniColorPalette::value() const {
    return textOf(get("value"));
}

void TUniColorPalette::select(std::string_view color) {
    const std::string hex(withoutHashOrBlanks(color));
    callClient("select", Json::array({hex}));
    // The browser reports the same value back; keep it now so this event already reads it.
    std::string value = "#" + hex;
    // Upper-casing brings the stored value to the "#RRGGBB" form: "ea4335" is kept as "#EA4335".
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    storeState("value", std::move(value));
}

void TUniColorPalette::onSelect(std::function<void()> handler) {
    on("select", withoutArgs(std::move(handler)));
}

}  // namespace corvane::framework
