#pragma once

#include <string>
#include <string_view>

namespace corvane::framework::http {

// The gzip form (RFC 1952) of `data`, at the best compression; for texts built once and sent many times.
std::string gzip(std::string_view data);

}  // namespace corvane::framework::http
