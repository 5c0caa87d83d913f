#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace corvane::framework {

// Member order is kept: property batches and several texts of the system depend on it.
using Json = nlohmann::ordered_json;

// Deeper than anything the browser, the app or our files write; deep enough to refuse a nesting bomb before
// a parser or a walk over the value recurses on it.
inline constexpr int kMaxJsonDepth = 64;

// True when the arrays and objects of the text nest at most maxDepth deep (strings are skipped).
bool nestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// Every text from outside (WebSocket, HTTP bodies, files) is parsed here: a discarded value when it is
// malformed or nested deeper than kMaxJsonDepth.
Json parseUntrusted(std::string_view text);

}  // namespace corvane::framework
