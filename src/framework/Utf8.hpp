#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::framework {

// The code point that starts at text[pos], with pos moved past it. Nothing for malformed UTF-8 (a stray or
// truncated sequence, an overlong form, a surrogate, beyond U+10FFFF): pos is then past the lead byte and
// the continuation bytes that came with it, so a byte that breaks a sequence is read again as a lead.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos);

// The first `chars` characters of a UTF-8 text (a column's length), never cutting a sequence in two.
std::string firstChars(const std::string& text, std::size_t chars);

}  // namespace corvane::framework
