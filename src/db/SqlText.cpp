/*
 * Finds and rewrites two kinds of markers in SQL text, ':name' parameters and '&name' macros. A
 * single scanner walks the text and skips string literals, quoted identifiers, comments and
 * dollar-quoted bodies, so markers inside them are ignored, except a literal whose whole content
 * is '&NAME'. expandMacros splices macro values into the text, macroMarkerNames lists each
 * distinct macro name, and bindParameterMarkers turns parameters into numbered $n placeholders and
 * returns their names in order. The remaining helpers upper-case ASCII text, compare without case
 * and quote literals.
 */
#include "db/SqlText.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace corvane::db {

namespace {

enum class MarkerKind { Parameter, Macro };

struct Marker {
    MarkerKind kind;
    std::size_t begin;  // position of the ':' or '&'
    std::size_t end;    // one past the name
    std::string_view name;
    bool wholeLiteral = false;  // the marker is a string literal's whole content: '&NAME'
};

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Returns the position just past the closing quote, where a doubled quote counts as an escaped
// quote and, when backslashEscapes is set, a backslash skips the next character; an unterminated
// quote returns the text's size.
std::size_t skipQuoted(std::string_view sql, std::size_t pos, char quote, bool backslashEscapes) {
    for (++pos; pos < sql.size(); ++pos) {
        if (backslashEscapes && sql[pos] == '\\') {
            ++pos;
        } else if (sql[pos] == quote) {
            if (pos + 1 < sql.size() && sql[pos + 1] == quote) {
                ++pos;
            } else {
                return pos + 1;
            }
        }
    }
    return sql.size();
}

std::size_t skipBlockComment(std::string_view sql, std::size_t pos) {
    int depth = 0;
    while (pos < sql.size()) {
        if (sql.compare(pos, 2, "/*") == 0) {
            ++depth;
            pos += 2;
        } else if (sql.compare(pos, 2, "*/") == 0) {
            pos += 2;
            if (--depth == 0) return pos;
        } else {
            ++pos;
        }
    }
    return sql.size();
}

// "$tag$ ... $tag$" (tag may be empty). Returns pos unchanged when no dollar quote starts here.
std::size_t skipDollarQuoted(std::string_view sql, std::size_t pos) {
    std::size_t tagEnd = pos + 1;
    while (tagEnd < sql.size() && isNameChar(sql[tagEnd]) && sql[tagEnd] != '$') ++tagEnd;
    if (tagEnd >= sql.size() || sql[tagEnd] != '$') return pos;
    // A tag may not begin with a digit, so text such as $1$ is not taken as a quote.
    if (tagEnd > pos + 1 && std::isdigit(static_cast<unsigned char>(sql[pos + 1]))) return pos;
    // The tag includes both dollars, for example "$fn$", and the body ends at the next identical
    // tag.
    const std::string_view tag = sql.substr(pos, tagEnd - pos + 1);
    const std::size_t close = sql.find(tag, tagEnd + 1);
    return close == std::string_view::npos ? sql.size() : close + tag.size();
}

std::size_t nameEnd(std::string_view sql, std::size_t pos) {
    while (pos < sql.size() && isNameChar(sql[pos])) ++pos;
    return pos;
}

// True when the character before pos belongs to a name, so a quote or dollar there is part of an
// identifier; for example, the e in "name'x'" does not start an escape string.
bool followsNameChar(std::string_view sql, std::size_t pos) {
    return pos > 0 && isNameChar(sql[pos - 1]);
}

// Calls onMarker for every marker of the wanted kind, in text order.
template <typename OnMarker>
void scanMarkers(std::string_view sql, OnMarker&& onMarker, MarkerKind wanted) {
    std::size_t pos = 0;
    while (pos < sql.size()) {
        const char c = sql[pos];
        const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
        if (c == '\'') {
            // An E or e directly before the quote, with no name character before it, makes this an
            // escape string where backslashes escape.
            const bool escapes =
                pos > 0 && (sql[pos - 1] == 'E' || sql[pos - 1] == 'e') && !followsNameChar(sql, pos - 1);
            const std::size_t after = skipQuoted(sql, pos, '\'', escapes);
            // Stored queries quote a macro whose value is a bare text of their own: '&NAME'.
            const bool quotedMacro = wanted == MarkerKind::Macro && !escapes && after <= sql.size() &&
                                     sql[after - 1] == '\'' && pos + 2 < after && sql[pos + 1] == '&' &&
                                     isNameStart(sql[pos + 2]) && nameEnd(sql, pos + 2) == after - 1;
            // The marker spans only the inside of the quotes, so expansion keeps the surrounding
            // quotes.
            if (quotedMacro)
                onMarker(Marker{MarkerKind::Macro, pos + 1, after - 1, sql.substr(pos + 2, after - pos - 3),
                                true});
            pos = after;
        } else if (c == '"') {
            pos = skipQuoted(sql, pos, '"', false);
        } else if (c == '-' && next == '-') {
            const std::size_t eol = sql.find('\n', pos);
            pos = eol == std::string_view::npos ? sql.size() : eol + 1;
        } else if (c == '/' && next == '*') {
            pos = skipBlockComment(sql, pos);
        } else if (c == '$' && !followsNameChar(sql, pos)) {
            const std::size_t after = skipDollarQuoted(sql, pos);
            // A dollar that starts no quote, such as in $1, just advances one character.
            pos = after == pos ? pos + 1 : after;
        } else if ((c == ':' || c == '&') && next == c) {
            pos += 2;  // "::" cast, "&&" operator
        } else if ((c == ':' || c == '&') && isNameStart(next)) {
            const std::size_t end = nameEnd(sql, pos + 1);
            const MarkerKind kind = c == ':' ? MarkerKind::Parameter : MarkerKind::Macro;
            // Markers of the other kind are skipped over as well, so their names are never
            // rescanned.
            if (kind == wanted) onMarker(Marker{kind, pos, end, sql.substr(pos + 1, end - pos - 1)});
            pos = end;
        } else {
            ++pos;
        }
    }
}

}  // namespace

std::string toUpperAscii(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

// Compares byte by byte after upper-casing each byte, so "abc" and "ABC" are equivalent.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::toupper(x) < std::toupper(y); });
}

std::string expandMacros(std::string_view sql, const MacroValues& macros) {
    std::string out;
    out.reserve(sql.size());
    std::size_t copied = 0;
    scanMarkers(
        sql,
        [&](const Marker& m) {
            const auto it = macros.find(m.name);
            // Inside a literal only a value without quotes or backslashes goes in: it cannot end the literal.
            if (m.wholeLiteral && it != macros.end() && it->second.find_first_of("'\\") != std::string::npos)
                return;
            out.append(sql.substr(copied, m.begin - copied));
            // A macro with no value is replaced by nothing: its marker is dropped from the output.
            if (it != macros.end()) out.append(it->second);
            copied = m.end;
        },
        MarkerKind::Macro);
    out.append(sql.substr(copied));
    return out;
}

std::vector<std::string> macroMarkerNames(std::string_view sql) {
    std::vector<std::string> names;
    MacroValues seen;
    scanMarkers(
        sql,
        [&](const Marker& m) {
            // Only the first occurrence of each name is listed, in text order.
            if (seen.emplace(std::string(m.name), std::string()).second) names.emplace_back(m.name);
        },
        MarkerKind::Macro);
    return names;
}

PreparedText bindParameterMarkers(std::string_view sql) {
    PreparedText prepared;
    prepared.text.reserve(sql.size() + 16);
    std::unordered_map<std::string, std::size_t> numberOf;  // upper-case name -> marker number
    std::size_t copied = 0;
    scanMarkers(
        sql,
        [&](const Marker& m) {
            // Names are numbered without regard to case, keeping their first spelling: "a = :x or
            // b = :y or c = :X" becomes "$1", "$2", "$1" with names x and y.
            auto [it, added] = numberOf.try_emplace(toUpperAscii(m.name), prepared.parameterNames.size() + 1);
            if (added) prepared.parameterNames.emplace_back(m.name);
            prepared.text.append(sql.substr(copied, m.begin - copied));
            prepared.text.append("$").append(std::to_string(it->second));
            copied = m.end;
        },
        MarkerKind::Parameter);
    prepared.text.append(sql.substr(copied));
    return prepared;
}

// Single quotes are doubled and every other byte is copied unchanged: it's becomes 'it''s'.
std::string quoteLiteral(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

}  // namespace corvane::db
