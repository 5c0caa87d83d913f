/*
 * Converts statement values to the text sent to the database and reads and writes the ISO
 * date-time texts used for TIMESTAMP values. wireText picks the rendering from the variant's
 * active type, and Date values go through formatIsoDateTime. parseIsoDateTime walks the text with
 * a shared position index, using readNumber for each digit group and expect for each separator.
 * Any malformed piece throws std::invalid_argument. The date is validated through makeDateTime
 * before any time part is added.
 */
#include "db/Value.hpp"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace corvane::db {

namespace {

// Reads up to `digits` digits at pos, stopping early at the first non-digit or at the end of the
// text, and moves pos past what it read. For example, "2024-03-01" at pos 0 with 4 digits gives
// 2024 and pos 4. It throws when not a single digit could be read there.
int readNumber(std::string_view text, std::size_t& pos, std::size_t digits) {
    int value = 0;
    auto end = text.data() + std::min(text.size(), pos + digits);
    auto [ptr, ec] = std::from_chars(text.data() + pos, end, value);
    if (ec != std::errc{} || ptr == text.data() + pos) {
        throw std::invalid_argument("data/hora inválida: " + std::string(text));
    }
    pos = static_cast<std::size_t>(ptr - text.data());
    return value;
}

void expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        throw std::invalid_argument("data/hora inválida: " + std::string(text));
    ++pos;
}

}  // namespace

std::string Value::wireText() const {
    switch (type()) {
        case ValueType::Null:
            return {};
        case ValueType::Text:
            return text();
        case ValueType::Integer:
            return std::to_string(integer());
        case ValueType::Float: {
            char buf[32];
            // to_chars without a format writes the shortest text that reads back as the same
            // double, so 0.1 becomes "0.1"; 32 bytes hold any such text.
            auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, number());
            return std::string(buf, ptr);
        }
        case ValueType::Date:
            return formatIsoDateTime(date());
        case ValueType::Blob:
            return bytes().data;
    }
    return {};
}

// Only the calendar date is checked. Hour, minute and second are added as plain durations, so hour
// 24 lands on the next day's midnight.
DateTime makeDateTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!ymd.ok()) throw std::invalid_argument("data inválida");
    return local_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
}

std::string formatIsoDateTime(DateTime t) {
    using namespace std::chrono;
    // floor, not truncation, keeps times before the epoch on their own calendar day.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss time{t - day};
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                          static_cast<int>(time.seconds().count()));
    // A fraction is written only when nonzero, and always as six digits: half a second gives
    // "10:20:30.500000".
    if (auto micros = time.subseconds().count(); micros != 0) {
        n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ".%06lld",
                           static_cast<long long>(micros));
    }
    return std::string(buf, static_cast<std::size_t>(n));
}

DateTime parseIsoDateTime(std::string_view text) {
    std::size_t pos = 0;
    const int year = readNumber(text, pos, 4);
    expect(text, pos, '-');
    const int month = readNumber(text, pos, 2);
    expect(text, pos, '-');
    const int day = readNumber(text, pos, 2);
    DateTime result = makeDateTime(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    if (pos >= text.size()) return result;
    if (text[pos] != ' ' && text[pos] != 'T')
        throw std::invalid_argument("data/hora inválida: " + std::string(text));
    ++pos;
    const int hour = readNumber(text, pos, 2);
    expect(text, pos, ':');
    const int minute = readNumber(text, pos, 2);
    expect(text, pos, ':');
    const int second = readNumber(text, pos, 2);
    result += std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t start = pos;
        // Fewer than six fraction digits are scaled up to microseconds. ".5" reads 5 from one
        // digit, and five multiplications by 10 give 500000.
        long long fraction = readNumber(text, pos, 6);
        for (std::size_t digits = pos - start; digits < 6; ++digits) fraction *= 10;
        result += std::chrono::microseconds{fraction};
    }
    return result;
}

}  // namespace corvane::db
