/*
 * Turns database text and numbers into what users read, and folds text for searches. Numbers take
 * one path: the format gives the decimal count and the grouping, the value is rounded half away
 * from zero, printed in fixed notation, then rebuilt with dot groups and a decimal comma. Dates
 * are rendered by scanning the format for tokens at each position. The Latin-1 letter table feeds
 * both the client-side fold and the translate() map sent to the server, so the two fold text the
 * same way.
 */
#include "db/DisplayFormat.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include "db/Query.hpp"

namespace corvane::db {

namespace {

// Accepts only text that is wholly one number: "12abc" and "" both give nothing rather than a
// partial value.
std::optional<double> numberIn(std::string_view text) {
    double number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

// Counts only the '0' and '#' placeholders after the first point: "#0.00" gives 2, "#,##0" gives
// 0.
int decimalsIn(std::string_view format) {
    const auto point = format.find('.');
    const std::string_view fraction = point == std::string_view::npos ? "" : format.substr(point + 1);
    return static_cast<int>(
        std::count_if(fraction.begin(), fraction.end(), [](char c) { return c == '0' || c == '#'; }));
}

// Halves away from zero, as money is rounded ("2,5" whole is "3").
double roundedHalfUp(double value, int decimals) {
    // Example: 0.125 with 2 decimals scales to 12.5, which std::round takes away from zero to 13,
    // giving 0.13; -0.125 gives -0.13.
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // At or past this magnitude, or when the product is infinite or NaN, rounding is skipped and
    // the value comes back as it was.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9007199254740992.0) return value;
    return std::round(scaled) / scale;
}

std::string fixedNumber(double value, int decimals, bool grouped) {
    // Rounded first, so to_chars has nothing left to round and the sign test below sees the
    // rounded figure.
    value = roundedHalfUp(value, decimals);
    char buffer[400];
    const char* end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed, decimals)
            .ptr;
    const std::string_view fixed(buffer, static_cast<std::size_t>(end - buffer));
    const std::string_view whole = fixed.substr(0, fixed.find('.'));

    std::string text;
    // A minus only when a nonzero digit survives rounding, so -0.004 with 2 decimals shows "0,00",
    // not "-0,00".
    if (value < 0 && fixed.find_first_of("123456789") != std::string_view::npos) text += '-';
    for (std::size_t i = 0; i < whole.size(); ++i) {
        // A dot goes before each digit that has a multiple of three digits after it in the whole
        // part.
        if (grouped && i > 0 && (whole.size() - i) % 3 == 0) text += '.';
        text += whole[i];
    }
    if (decimals > 0) text += ',' + std::string(fixed.substr(whole.size() + 1));
    return text;
}

// Base letters of U+00C0 to U+00FF; '?' where there is none (Æ, ×, ß, ...).
constexpr std::string_view kLatin1Letters =
    "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??aaaaaa?ceeeeiiii?nooooo?ouuuuy?y";

// Touches only A to Z, so the bytes of longer UTF-8 sequences pass unchanged.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string formatNumber(double value, std::string_view format) {
    const auto point = format.find('.');
    // Only a comma before the point counts: "#0.00" is not grouped, "###,##0.00" is.
    const bool grouped = format.substr(0, point).find(',') != std::string_view::npos;
    return fixedNumber(value, decimalsIn(format), grouped);
}

std::string groupedNumber(double value, int decimals) {
    // Negative decimals count as 0.
    return fixedNumber(value, std::max(0, decimals), true);
}

std::string formatDate(DateTime value, std::string_view format) {
    // Splits the time point into its day and the whole seconds since midnight; floor keeps times
    // before the epoch on the right day.
    const auto day = std::chrono::floor<std::chrono::days>(value);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(value - day)};
    const auto twoDigits = [](long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    const std::pair<std::string_view, std::string> tokens[] = {
        {"yyyy", std::to_string(static_cast<int>(date.year()))},
        {"dd", twoDigits(static_cast<unsigned>(date.day()))},
        {"mm", twoDigits(static_cast<unsigned>(date.month()))},
        {"hh", twoDigits(time.hours().count())},
        {"nn", twoDigits(time.minutes().count())},
        {"ss", twoDigits(time.seconds().count())}};
    std::string text;
    // At each position the first token, in the table's order, that starts there wins; "mm" is the
    // month, "nn" the minutes, and the year is not zero-padded.
    for (std::size_t i = 0; i < format.size();) {
        auto token = std::find_if(std::begin(tokens), std::end(tokens),
                                  [&](const auto& t) { return format.substr(i).starts_with(t.first); });
        if (token == std::end(tokens)) {
            text += format[i++];
        } else {
            text += token->second;
            i += token->first.size();
        }
    }
    return text;
}

std::optional<int> fieldDecimals(const FieldDef& def) {
    // A display format decides even for Decimal and Float; only Integer columns get 0 without one.
    if (!isNumericKind(def.kind)) return std::nullopt;
    if (!def.displayFormat.empty()) return decimalsIn(def.displayFormat);
    if (def.kind == FieldKind::Integer) return 0;
    return std::nullopt;
}

double roundToDecimals(double value, int decimals) {
    // Through the decimal text, so the double is the one nearest to the figure the screen shows.
    if (!std::isfinite(value)) return value;
    // Decimals are clamped to 0..15; the text has a decimal comma, turned back into a point for
    // parsing, and a failed parse returns the value unchanged.
    std::string text = fixedNumber(value, std::clamp(decimals, 0, 15), false);
    std::replace(text.begin(), text.end(), ',', '.');
    return numberIn(text).value_or(value);
}

std::string displayTextOf(const FieldDef& def, std::string_view databaseText) {
    if (def.kind == FieldKind::Boolean) {
        // Only "t", "1" and "true" are true; any other text, "f" included, shows the false text.
        const bool value = databaseText == "t" || databaseText == "1" || databaseText == "true";
        return std::string(value ? kTrueText : kFalseText);
    }
    const std::string& format = def.displayFormat;
    if (format.empty()) return std::string(databaseText);
    if (isNumericKind(def.kind)) {
        // A numeric text that does not parse falls through and is shown as written.
        if (auto number = numberIn(databaseText)) return formatNumber(*number, format);
    } else if (isDateKind(def.kind)) {
        try {
            return formatDate(parseIsoDateTime(databaseText), format);
        } catch (const std::exception&) {
            // not a date the database writes: shown as it is
        }
    }
    return std::string(databaseText);
}

std::string foldForSearch(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // U+00C0 to U+00FF are C3 80 to C3 BF in UTF-8.
        if (byte == 0xC3 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            // A C3 byte whose next byte maps to '?' in the table is not folded; both bytes are
            // then copied one by one.
            if (next >= 0x80 && next <= 0xBF && kLatin1Letters[next - 0x80 + 0x00] != '?') {
                folded += lowerAscii(kLatin1Letters[next - 0x80]);
                ++i;
                continue;
            }
        }
        // Every other byte, each byte of longer UTF-8 sequences included, is copied, lower-cased
        // only if it is ASCII.
        folded += lowerAscii(text[i]);
    }
    return folded;
}

const SearchFoldMap& searchFoldMap() {
    // Built on the first call and shared afterwards; a function-local static is initialized once,
    // even across threads.
    static const SearchFoldMap map = [] {
        SearchFoldMap m;
        // Lower-case ASCII letters are absent because translate() leaves unlisted characters
        // alone, which already matches lowerAscii.
        for (char c = 'A'; c <= 'Z'; ++c) {
            m.from += c;
            m.to += lowerAscii(c);
        }
        for (std::size_t i = 0; i < kLatin1Letters.size(); ++i) {
            if (kLatin1Letters[i] == '?') continue;
            // Each entry in from is one two-byte character and its replacement one byte, so
            // translate() pairs them character by character; skipping '?' as foldForSearch does
            // keeps server and client folds equal.
            m.from += '\xC3';
            m.from += static_cast<char>(0x80 + i);
            m.to += lowerAscii(kLatin1Letters[i]);
        }
        return m;
    }();
    return map;
}

}  // namespace corvane::db
