#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::framework {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The decoded pairs of a query text ("a=1&b=x+y", with or without a leading "?" or anything before it) or
// of a form body: "%XX" and "+" decoded, in order. A malformed text (a bad "%" escape) gives none.
QueryParams decodeQuery(std::string_view text);

}  // namespace corvane::framework
