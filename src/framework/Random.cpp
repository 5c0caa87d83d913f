/*
 * Turns OpenSSL's generator into hex tokens and turns secrets into short SHA-256 tags for logs.
 */
#include "framework/Random.hpp"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace corvane::framework {

std::string randomHex(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::vector<unsigned char> random(bytes);
    // RAND_bytes reports success only with 1; anything else throws instead of returning a weak
    // token. For example, 16 bytes give 32 hex characters.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw std::runtime_error("gerador de números aleatórios indisponível");
    std::string hex;
    hex.reserve(bytes * 2);
    for (unsigned char byte : random) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string logTagOf(std::string_view secret) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string tag;
    // Only the first 4 digest bytes are used, giving 8 hex characters.
    for (int i = 0; i < 4; ++i) {
        tag += kHex[digest[i] >> 4];
        tag += kHex[digest[i] & 15];
    }
    return tag;
}

}  // namespace corvane::framework
