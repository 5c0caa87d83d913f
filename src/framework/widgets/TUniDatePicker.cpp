/*
 * Converts between the picker's "dd/mm/yyyy" value text and a db::DateTime at midnight. Reading
 * checks the text's shape character by character and then the calendar, so malformed or impossible
 * text yields no date. Writing formats the date's day part back into that same shape.
 */
#include "framework/widgets/TUniDatePicker.hpp"

#include <cctype>
#include <cstdio>

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

namespace {

constexpr std::string_view kShape = "dd/mm/yyyy";

// The text must match kShape exactly: the same length, a '/' wherever the pattern has one and a
// digit everywhere else, so "1/2/2024" and "31-12-2024" both fail.
bool hasDateShape(std::string_view text) {
    if (text.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool wanted =
            kShape[i] == '/' ? text[i] == '/' : std::isdigit(static_cast<unsigned char>(text[i]));
        if (!wanted) return false;
    }
    return true;
}

// Only ever given digits that hasDateShape has already checked, so "2024" simply accumulates to
// 2024.
int number(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

std::string TUniDatePicker::text() const {
    return textOf(get("value"));
}

std::optional<db::DateTime> TUniDatePicker::date() const {
    const std::string value = text();
    if (!hasDateShape(value)) return std::nullopt;
    // The fields sit at fixed offsets: "05/03/2024" gives day 5, month 3 and year 2024.
    const std::chrono::year_month_day day{std::chrono::year(number(value.substr(6, 4))),
                                          std::chrono::month(number(value.substr(3, 2))),
                                          std::chrono::day(number(value.substr(0, 2)))};
    // This rejects well-shaped but impossible dates such as "31/02/2024" or "10/13/2024".
    if (!day.ok()) return std::nullopt;
    return db::DateTime(std::chrono::local_days(day).time_since_epoch());
}

void TUniDatePicker::setDate(db::DateTime date) {
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(date)};
    char text[16];
    // Zero padding gives the shape that date() reads back, so 5 March 2024 becomes "05/03/2024".
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(day.day()),
                  static_cast<unsigned>(day.month()), static_cast<int>(day.year()));
    setText(text);
}

}  // namespace corvane::framework
