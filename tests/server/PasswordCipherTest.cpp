#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "server/PasswordCipher.hpp"

namespace corvane::server {
namespace {

using detail::encipherWithSeed;

// Made up for these tests; any text of this form would do.
constexpr std::string_view kKey =
    "UJZDE8GXD6NCF10EPF91DHODZDOC9IS0J8HT9LGM XG9EDN581U33XTPLPFT75V2SEH60KVJ50CE9UVW53EFR4EDT2SYWB";
static_assert(kKey.size() == 94);
// Keeps hand-computed values short; the key position wraps after three characters.
constexpr std::string_view kShortKey = "K7 ";

std::string utf8Of(unsigned code) {
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

std::string decipher(std::string_view text, std::string_view key = kKey) {
    return passwordCipher("D", text, key);
}

TEST(PasswordCipher, EveryCodeBelow255RoundTripsUnderEverySeed) {
    for (unsigned seed = 0; seed <= 255; ++seed) {
        for (unsigned code = 1; code <= 254; ++code) {
            const std::string text = utf8Of(code);
            const std::string enciphered = encipherWithSeed(text, kKey, static_cast<std::uint8_t>(seed));
            ASSERT_EQ(enciphered.size(), 4u) << "seed " << seed << ", code " << code;
            ASSERT_EQ(decipher(enciphered), text) << "seed " << seed << ", code " << code;
        }
    }
}

TEST(PasswordCipher, LongTextRoundTripsWithRandomSeed) {
    std::string text;
    for (unsigned code = 1; code <= 254; ++code) text += utf8Of(code);  // longer than the key

    const std::string enciphered = passwordCipher("C", text, kKey);

    EXPECT_EQ(enciphered.size(), 2u + 2u * 254u);
    EXPECT_EQ(decipher(enciphered), text);
}

// (s + 255) mod 255 == s, so deciphering must pick 255 over 0 on a tie. The one value it cannot tell
// apart is a running value of 255 followed by code 255: that enciphers like code 0, and no password holds 0.
TEST(PasswordCipher, Code255RoundTripsWhateverTheRunningValue) {
    const std::string code255 = utf8Of(255);
    for (unsigned seed = 0; seed <= 255; ++seed) {
        ASSERT_EQ(decipher(encipherWithSeed(code255, kKey, static_cast<std::uint8_t>(seed))), code255)
            << "seed " << seed;
    }
    EXPECT_EQ(encipherWithSeed(code255, kShortKey, 255), "FF4B");
    EXPECT_EQ(decipher("FF4B", kShortKey), code255);
}

TEST(PasswordCipher, EncipheringTwiceGivesDifferentValuesOfTheSameLength) {
    const std::string text = "Senha#2024";
    std::set<std::string> values;
    for (int call = 0; call < 16; ++call) {
        const std::string enciphered = passwordCipher("C", text, kKey);
        EXPECT_EQ(enciphered.size(), 2 + 2 * text.size());
        EXPECT_EQ(decipher(enciphered), text);
        values.insert(enciphered);
    }
    EXPECT_GT(values.size(), 1u);  // sixteen equal seeds in a row would be a broken generator
}

TEST(PasswordCipher, KnownValuesEncipherAndDecipherInBothCases) {
    struct Case {
        std::string_view text;
        std::uint8_t seed;
        std::string_view enciphered;
    };
    const Case cases[] = {
        {"abcd", 0x10, "103AAB2FD8"},  // 16+99 passes 255; 'd' uses key character 1 again
        {"a", 0x00, "002A"},           // the seed keeps its leading zero
        {"é", 0xFF, "FFA2"},           // one character code, 233
        {"ÿ", 0x10, "105B"},           // code 255
    };
    for (const auto& [text, seed, enciphered] : cases) {
        SCOPED_TRACE(enciphered);
        EXPECT_EQ(encipherWithSeed(text, kShortKey, seed), enciphered);
        EXPECT_EQ(decipher(enciphered, kShortKey), text);
        std::string lowerCase(enciphered);
        for (char& digit : lowerCase)
            digit = static_cast<char>(std::tolower(static_cast<unsigned char>(digit)));
        EXPECT_EQ(decipher(lowerCase, kShortKey), text);
    }
}

TEST(PasswordCipher, EncipheredLengthCountsSixteenBitCharacterCodes) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"ab", 6},
        {"é", 4},
        {"€", 4},  // above 255 but still one code
        {"😀", 6},  // two 16-bit codes
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(encipherWithSeed(text, kKey, 7).size(), length) << text;
    }
}

TEST(PasswordCipher, DecipherReadsDigitsLikeTheWritingSystem) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"10A", "1"},            // a lone digit right after the seed is a one-digit number
        {"103AA", "a"},          // a lone digit after a full pair is not read
        {"103AZ", "a"},          // ... so it need not even be a digit
        {"103Aé", "a"},          // positions count characters, not UTF-8 bytes
        {"103aAB2fD8", "abcd"},  // mixed case
        {"10", "-1"},            // a seed with no pair reads an empty pair
        {"1", "-1"},
        {"1G3A", "-1"},
        {"103G", "-1"},
        {"103AZZ", "-1"},
        {"10 3A", "-1"},
        {"10-1", "-1"},
        {"10é3", "-1"},
        {"10\xC3", "-1"},  // malformed UTF-8
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(decipher(text, kShortKey), expected) << text;
    }
}

TEST(PasswordCipher, MalformedUtf8CannotBeEnciphered) {
    const std::string_view cases[] = {"a\xFF",    "\xC0\xAF", "\xED\xA0\x80",
                                      "\xE2\x82", "\x80",     "\xF4\x90\x80\x80"};
    for (const auto text : cases) {
        EXPECT_EQ(passwordCipher("C", text, kKey), "-1") << text;
    }
}

TEST(PasswordCipher, OnlyExactModesWorkAndEmptyTextStaysEmpty) {
    for (const std::string_view mode : {"d", "c", "X", "", "CD", " D"}) {
        EXPECT_EQ(passwordCipher(mode, "103AAB2FD8", kKey), "") << mode;
    }
    EXPECT_EQ(passwordCipher("C", "", kKey), "");
    EXPECT_EQ(passwordCipher("D", "", kKey), "");
}

TEST(PasswordCipher, EmptyKeyIsAConfigurationFaultNotAFailedValue) {
    using testing::StrEq;
    using testing::ThrowsMessage;
    for (const std::string_view mode : {"C", "D"}) {
        EXPECT_THAT([&] { passwordCipher(mode, "103A", ""); },
                    ThrowsMessage<std::runtime_error>(StrEq("Chave de cifra não configurada")))
            << mode;
    }
}

}  // namespace
}  // namespace corvane::server
