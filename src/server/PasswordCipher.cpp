#include "server/PasswordCipher.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <random>
#include <stdexcept>

#include "framework/Utf8.hpp"

namespace corvane::server {

namespace {

// Raised for any text the cipher cannot work on; the public entry turns it into "-1".
struct CipherFailure : std::exception {};

constexpr unsigned kModulus = 255;

// The host system counts and enciphers 16-bit character codes, so a character outside the BMP
// takes two positions (its surrogate pair), exactly as it does there.
std::u16string toCharacterCodes(std::string_view utf8) {
    std::u16string codes;
    codes.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        // Malformed UTF-8 is a failure like a bad pair.
        const auto decoded = framework::nextCodePoint(utf8, pos);
        if (!decoded) throw CipherFailure{};
        const char32_t codePoint = *decoded;
        if (codePoint < 0x10000) {
            codes.push_back(static_cast<char16_t>(codePoint));
        } else {
            const char32_t offset = codePoint - 0x10000;
            codes.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            codes.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
    return codes;
}

// Deciphered codes never exceed 255, so one or two UTF-8 bytes suffice.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
}

void appendHexByte(std::string& out, unsigned byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
}

unsigned hexDigitValue(char16_t digit) {
    if (digit >= u'0' && digit <= u'9') return digit - u'0';
    if (digit >= u'A' && digit <= u'F') return digit - u'A' + 10;
    if (digit >= u'a' && digit <= u'f') return digit - u'a' + 10;
    throw CipherFailure{};
}

// Reads the digits at `pos` and `pos + 1`; near the end of the text only the ones that exist, and
// reading none at all is a failure.
unsigned readHexPair(std::u16string_view digits, std::size_t pos) {
    const std::u16string_view pair = digits.substr(std::min(pos, digits.size()), 2);
    if (pair.empty()) throw CipherFailure{};
    unsigned value = 0;
    for (const char16_t digit : pair) value = value * 16 + hexDigitValue(digit);
    return value;
}

// Walks the key cyclically; every call starts again at its first character.
class KeyPosition {
  public:
    explicit KeyPosition(std::string_view key) : key_(key) {}

    unsigned next() {
        const auto code = static_cast<unsigned char>(key_[pos_]);
        pos_ = (pos_ + 1) % key_.size();
        return code;
    }

  private:
    std::string_view key_;
    std::size_t pos_ = 0;
};

std::string encipher(std::u16string_view codes, std::string_view key, unsigned seed) {
    std::string out;
    out.reserve(2 + 2 * codes.size());
    appendHexByte(out, seed);
    KeyPosition keyPosition(key);
    unsigned previous = seed;
    for (const char16_t code : codes) {
        previous = ((previous + code) % kModulus) ^ keyPosition.next();
        appendHexByte(out, previous);
    }
    return out;
}

std::string decipher(std::u16string_view digits, std::string_view key) {
    KeyPosition keyPosition(key);
    unsigned previous = readHexPair(digits, 0);
    std::string out;
    std::size_t pos = 2;
    // The pair after the seed is always read (even if it is a single digit or missing); after
    // that a lone trailing digit is left unread.
    do {
        const unsigned enciphered = readHexPair(digits, pos);
        const unsigned sum = enciphered ^ keyPosition.next();
        // Ties go to 255, not 0, so code 255 survives. After a running value of 255 the writer turns code 255
        // into the byte of code 0, which no password holds: read it back as 255.
        const unsigned code = previous < sum ? sum - previous : sum + kModulus - previous;
        appendUtf8(out, code == 0 ? kModulus : code);
        previous = enciphered;
        pos += 2;
    } while (pos + 1 < digits.size());
    return out;
}

template <typename Direction>
std::string runGuarded(std::string_view text, std::string_view key, Direction direction) {
    if (key.empty()) throw std::runtime_error("Chave de cifra não configurada");
    if (text.empty()) return {};
    try {
        return direction(toCharacterCodes(text));
    } catch (const CipherFailure&) {
        return "-1";
    }
}

std::uint8_t randomSeed() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint8_t>(std::uniform_int_distribution<unsigned>{0, 255}(engine));
}

}  // namespace

namespace detail {

std::string encipherWithSeed(std::string_view text, std::string_view key, std::uint8_t seed) {
    return runGuarded(text, key, [&](std::u16string_view codes) { return encipher(codes, key, seed); });
}

}  // namespace detail

std::string passwordCipher(std::string_view mode, std::string_view text, std::string_view key) {
    if (mode == "C") return detail::encipherWithSeed(text, key, randomSeed());
    if (mode == "D") {
        return runGuarded(text, key, [&](std::u16string_view digits) { return decipher(digits, key); });
    }
    return {};
}

}  // namespace corvane::server
