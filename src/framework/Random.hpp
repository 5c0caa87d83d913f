#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::framework {

// `bytes` bytes from OpenSSL's generator as lower-case hex: session ids, download tokens, file and cookie
// names that nobody can guess. Throws std::runtime_error when the generator fails.
std::string randomHex(std::size_t bytes);

// A short tag for logs that tells one secret (a session id) from another without revealing it: the first
// hex digits of its SHA-256.
std::string logTagOf(std::string_view secret);

}  // namespace corvane::framework
