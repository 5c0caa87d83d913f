#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::db {

std::string toUpperAscii(std::string_view text);

// Orders names without regard to ASCII letter case: parameter and macro names are matched that way.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

using MacroValues = std::map<std::string, std::string, NoCaseLess>;

// A statement ready for the server: each :NAME marker became $n, the same n for every use of one name.
struct PreparedText {
    std::string text;
    std::vector<std::string> parameterNames;  // parameterNames[n - 1] is the name behind $n
};

// Replaces every &NAME macro with its SQL text; a macro without a value is removed. A string literal that
// holds one macro and nothing else ('&NAME') is a macro too, when its value has no quote or backslash.
std::string expandMacros(std::string_view sql, const MacroValues& macros);
// The names of the macros expandMacros replaces, each once (the first spelling), in order.
std::vector<std::string> macroMarkerNames(std::string_view sql);

// Turns :NAME markers into positional parameters. Markers inside string literals, quoted identifiers,
// dollar-quoted bodies and comments are left alone, and "::" is a cast, not a marker.
PreparedText bindParameterMarkers(std::string_view sql);

// The SQL string literal for a text: single quotes around it, embedded quotes doubled.
std::string quoteLiteral(std::string_view text);

}  // namespace corvane::db
