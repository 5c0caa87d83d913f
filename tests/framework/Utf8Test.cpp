/*
 * Table test for nextCodePoint. decoded walks a string and maps each failed decode to 0, and each
 * case compares that list with the expected code points. The cases cover well-formed sequences of
 * one to four bytes, the highest code point, and malformed forms: stray, truncated, overlong,
 * surrogate, out of range and invalid lead bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "framework/Utf8.hpp"

using corvane::framework::nextCodePoint;

namespace {

// Every code point of the text, 0 standing for a malformed sequence.
std::vector<char32_t> decoded(const std::string& text) {
    std::vector<char32_t> codes;
    // The loop ends only because nextCodePoint advances pos even on failure. The "read again" case
    // shows a failed prefix is skipped without consuming the ASCII byte after it.
    for (std::size_t pos = 0; pos < text.size();) codes.push_back(nextCodePoint(text, pos).value_or(0));
    return codes;
}

TEST(Utf8, DecodesWellFormedTextAndRefusesEveryMalformedForm) {
    const struct {
        const char* what;
        std::string text;
        std::vector<char32_t> codes;
    } cases[] = {
        {"one to four bytes", "aç€😀", {U'a', U'ç', U'€', U'😀'}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"stray continuation", "a\x80z", {U'a', 0, U'z'}},
        {"truncated at the end", "a\xE2\x82", {U'a', 0}},
        {"broken by an ASCII byte, which is read again", "\xE2\x82z", {0, U'z'}},
        {"overlong two bytes", "\xC0\xAF", {0}},
        {"overlong three bytes", "\xE0\x80\xAF", {0}},
        {"surrogate", "\xED\xA0\x80", {0}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0}},
        {"not a lead byte", "\xFF\xFE", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.codes) << c.what;
}

}  // namespace
