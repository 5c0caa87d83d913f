/*
 * Decodes UTF-8 one code point at a time, refusing overlong, surrogate and out-of-range forms. It
 * also cuts UTF-8 text to a number of characters at a sequence boundary.
 */
#include "framework/Utf8.hpp"

namespace corvane::framework {

namespace {

struct SequenceForm {
    int continuations;
    char32_t smallest;  // anything below is an overlong form
};

std::optional<SequenceForm> formOf(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0) return SequenceForm{1, 0x80};
    if ((lead & 0xF0) == 0xE0) return SequenceForm{2, 0x800};
    if ((lead & 0xF8) == 0xF0) return SequenceForm{3, 0x10000};
    return std::nullopt;
}

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& pos) {
    // pos must be below text.size(); the lead byte is read without a check.
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    const auto form = formOf(lead);
    if (!form) return std::nullopt;
    // For n continuations the lead keeps 6 - n payload bits: 0x3F >> 1 = 0x1F for a two-byte lead,
    // 0x0F for three, 0x07 for four.
    char32_t code = lead & (0x3F >> form->continuations);
    for (int i = 0; i < form->continuations; ++i) {
        if (pos == text.size() || !isContinuation(static_cast<unsigned char>(text[pos]))) return std::nullopt;
        code = (code << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    // Example: C0 80 decodes to 0, below the two-byte smallest 0x80, so it is refused as overlong.
    if (code < form->smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return code;
}

std::string firstChars(const std::string& text, std::size_t chars) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Counts lead bytes only and cuts before the (chars+1)-th lead. Example: "añb" with chars
        // 2 cuts before 'b', keeping 3 bytes. chars 0 gives an empty string, and a shorter text
        // comes back whole.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && count++ == chars)
            return text.substr(0, at);
    }
    return text;
}

}  // namespace corvane::framework
