#pragma once

#include <string>
#include <string_view>

namespace corvane::framework {

// Standard base64 (RFC 4648, with padding, no line breaks).
std::string base64Encode(std::string_view bytes);
// Throws std::invalid_argument for a text that is no base64 (line breaks and blanks are skipped).
std::string base64Decode(std::string_view text);

}  // namespace corvane::framework
