#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::server {

// Reversible cipher of the passwords the host system stores in USUARIOS.SENHA_USUARIO.
//
// mode "C" enciphers `text`, "D" deciphers it; any other mode (including lower case) gives "".
// An empty text gives "" in both modes; a text that cannot be worked on (a pair that is not
// hexadecimal, too few digits, malformed UTF-8) gives "-1".
// Texts are UTF-8; the cipher works on their 16-bit character codes, so codes 1..255 survive a
// round trip and larger ones do not. The enciphered form is the seed byte followed by one byte per
// character, as upper-case hex pairs; both cases are read.
//
// `key` is the configured cipher key (94 characters: upper-case letters, digits, one space); it must
// match the key of the system that writes the passwords. An empty key means the installation was
// never configured, which is not a per-password failure: it throws std::runtime_error instead of
// answering "-1", so a missing setting cannot pass for a wrong password.
std::string passwordCipher(std::string_view mode, std::string_view text, std::string_view key);

namespace detail {

// Enciphering with a chosen seed instead of a random one, so the output is reproducible.
std::string encipherWithSeed(std::string_view text, std::string_view key, std::uint8_t seed);

}  // namespace detail

}  // namespace corvane::server
