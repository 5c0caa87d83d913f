#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.hpp"
#include "framework/Json.hpp"

namespace corvane::indicators {

// The item list of an indicator: a JSON object with one member per item that its stored query describes,
// named by the item's ID_ORDENACAO and in that order; items sharing an order give members of the same name.
std::string loadIndicatorItems(db::Connection& connection, std::int64_t indicatorId);

// The range list of an indicator: one member per value range, named by its item's ID_ORDENACAO, in ascending
// VALOR_INI order with ranges without one last; bounds written with a decimal comma.
std::string loadValueRanges(db::Connection& connection, std::int64_t indicatorId);

// One member of an item or range list, as the text holds it.
struct ListMember {
    std::string name;
    framework::Json value;
};

// The members of a list text in order, keeping those that share a name; throws std::invalid_argument for a
// text that is not a JSON object.
std::vector<ListMember> readListMembers(std::string_view text);

// Letters with diacritics become their base letters; anything else outside 7-bit ASCII becomes '?'.
std::string removeAccents(std::string_view text);

// A colour as stored: 0x00BBGGRR, a system colour 0xFF0000nn, or clNone / clDefault.
using Color = std::uint32_t;

// "clRed" (any case), "$00B48246", or a decimal integer; throws std::invalid_argument for anything else.
Color colorFromText(std::string_view text);
// The colour's cl name when it has one, otherwise "$" and eight upper-case hexadecimal digits.
std::string colorToText(Color color);
// "#RRGGBB" for the browser, system colours resolved to their usual values.
std::string colorToHtml(Color color);

}  // namespace corvane::indicators
