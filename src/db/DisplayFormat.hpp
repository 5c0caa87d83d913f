#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/Value.hpp"

namespace corvane::db {

struct FieldDef;

// The one rule by which numbers and dates reach users, on screen and in files: pt-BR separators whatever the
// host locale (thousands dot, decimal comma), whole numbers without decimals, decimals with the field's
// scale, dates through the field's format.

// Formats like "###,###,#0.00": a comma before the point asks for groups of thousands, the placeholders after
// it give the number of decimals.
std::string formatNumber(double value, std::string_view format);
// Formats like "dd/mm/yyyy" (also hh, nn, ss for the time); other characters are copied.
std::string formatDate(DateTime value, std::string_view format);
// Grouped thousands and exactly `decimals` decimals ("1.234,50").
std::string groupedNumber(double value, int decimals);

// The decimals a field's values show: from its display format, else 0 for a whole-number column; nothing
// when neither says (the value is shown as the database wrote it).
std::optional<int> fieldDecimals(const FieldDef& def);
// The value as a file stores it: rounded to those decimals, so binary noise (7942979.600000001) stays out.
double roundToDecimals(double value, int decimals);
// A database text of the field (not null) as users see it.
std::string displayTextOf(const FieldDef& def, std::string_view databaseText);

// Text as searches compare it: ASCII letters in lower case, the accented Latin-1 letters as their plain lower
// case letters ("São" -> "sao"); everything else is kept.
std::string foldForSearch(std::string_view text);
// The same folding as two translate() arguments for SQL: the letters folded, and what each one becomes.
struct SearchFoldMap {
    std::string from;
    std::string to;
};
const SearchFoldMap& searchFoldMap();

}  // namespace corvane::db
