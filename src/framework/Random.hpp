#pragma once

#include <cstddef>
#include <string>

namespace corvane::framework {

// `bytes` bytes from OpenSSL's generator as lower-case hex: session ids, download tokens, file and cookie
// names that nobody can guess. Throws std::runtime_error when the generator fails.
std::string randomHex(std::size_t bytes);

}  // namespace corvane::framework
