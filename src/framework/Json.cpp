/*
 * Refuses deeply nested JSON text with a cheap character scan, then hands it to nlohmann's parser
 * in non-throwing mode, so bad input yields a discarded value.
 */
#include "framework/Json.hpp"

namespace corvane::framework {

bool nestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Only brackets outside strings count; with maxDepth 64, the 65th still-open bracket
            // returns false at once.
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Json parseUntrusted(std::string_view text) {
    if (!nestingWithin(text)) return Json(Json::value_t::discarded);
    // The final false asks parse not to throw, so malformed text comes back as a discarded value.
    return Json::parse(text, nullptr, false);
}

}  // namespace corvane::framework
