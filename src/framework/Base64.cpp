/*
 * Converts between bytes and standard padded base64 text through OpenSSL's block encoder and
 * decoder. Decoding first drops line breaks and blanks, then rejects any length that is not a
 * multiple of four, and finally trims the zero bytes that the padding added.
 */
#include "framework/Base64.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace corvane::framework {

std::string base64Encode(std::string_view bytes) {
    // Each 3 input bytes take 4 characters, rounded up: 5 bytes need 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // n is the number of characters written, and the resize keeps only those.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact += c;
    }
    // Padded base64 always comes in groups of four, so any other length is refused before
    // decoding.
    if (compact.size() % 4 != 0) throw std::invalid_argument("base64 inválido");
    std::string out(compact.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(compact.data()),
                                  static_cast<int>(compact.size()));
    if (n < 0) throw std::invalid_argument("base64 inválido");
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    // For example, "QQ==" decodes to 3 bytes, and dropping two leaves one.
    if (compact.ends_with("=="))
        size -= 2;
    else if (compact.ends_with('='))
        size -= 1;
    out.resize(size);
    return out;
}

}  // namespace corvane::framework
