#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::transfer {

// One object of an export file: members in order, every value a text (a null column is an empty text).
using ExportRow = std::vector<std::pair<std::string, std::string>>;

// The value of a member; empty when the row lacks it.
const std::string& member(const ExportRow& row, std::string_view name);

// The content of one export file: the dashboard's own members, then its arrays of rows in file order.
struct ExportDocument {
    ExportRow dashboard;
    std::vector<std::pair<std::string, std::vector<ExportRow>>> arrays;
};

// The document as the file holds it: compact JSON in pure ASCII. Inside strings `"`, `\` and `/` get a
// backslash, the five usual control characters their short escapes, and every other character outside 32..127
// a \u escape (characters beyond U+FFFF as a surrogate pair).
std::string writeExportText(const ExportDocument& document);

// The download name of a dashboard's file: its description with "/" turned into blanks, plus ".txt".
std::string exportFileName(std::string_view description);

// Numbers in the regional form the files carry: a decimal comma and no trailing zeros ("1500,5", "3000000").
std::string regionalNumber(std::string_view databaseText);

}  // namespace corvane::transfer
