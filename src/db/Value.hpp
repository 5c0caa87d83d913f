#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::db {

// Wall-clock date and time as the database stores TIMESTAMP: no time zone attached.
using DateTime = std::chrono::local_time<std::chrono::microseconds>;

struct Bytes {
    std::string data;
    bool operator==(const Bytes&) const = default;
};

enum class ValueType { Null, Text, Integer, Float, Date, Blob };

// A typed value bound to a statement parameter or assigned to a field.
class Value {
  public:
    Value() = default;
    Value(std::string text) : v_(std::move(text)) {}
    Value(const char* text) : v_(std::string(text)) {}
    Value(std::int64_t n) : v_(n) {}
    Value(int n) : v_(static_cast<std::int64_t>(n)) {}
    Value(double x) : v_(x) {}
    Value(DateTime t) : v_(t) {}
    Value(Bytes b) : v_(std::move(b)) {}

    ValueType type() const { return static_cast<ValueType>(v_.index()); }
    bool isNull() const { return type() == ValueType::Null; }

    const std::string& text() const { return std::get<std::string>(v_); }
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    double number() const { return std::get<double>(v_); }
    DateTime date() const { return std::get<DateTime>(v_); }
    const Bytes& bytes() const { return std::get<Bytes>(v_); }

    // The text the database receives for this value; empty for null.
    std::string wireText() const;

    bool operator==(const Value&) const = default;

  private:
    std::variant<std::monostate, std::string, std::int64_t, double, DateTime, Bytes> v_;
};

// ISO texts as PostgreSQL writes them with DateStyle ISO: "2024-03-01", "2024-03-01 10:20:30.5".
std::string formatIsoDateTime(DateTime t);
DateTime parseIsoDateTime(std::string_view text);
DateTime makeDateTime(int year, unsigned month, unsigned day, int hour = 0, int minute = 0, int second = 0);

}  // namespace corvane::db
