#include "transfer/ExportFile.hpp"

#include "framework/Utf8.hpp"

namespace corvane::transfer {

namespace {

void appendUnicodeEscape(std::string& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void appendCodePoint(std::string& out, char32_t code) {
    if (code > 0xFFFF) {
        const char32_t rest = code - 0x10000;
        appendUnicodeEscape(out, 0xD800 + (rest >> 10));
        appendUnicodeEscape(out, 0xDC00 + (rest & 0x3FF));
        return;
    }
    appendUnicodeEscape(out, code);
}

// Texts come from the database in UTF-8; a byte that starts no valid sequence is written as its own code.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        // Printable ASCII is copied as is, with a backslash added before quote, backslash and
        // slash.
        if (byte >= 32 && byte <= 127) {
            if (byte == '"' || byte == '\\' || byte == '/') out += '\\';
            out += static_cast<char>(byte);
            ++pos;
            continue;
        }
        switch (byte) {
            case '\b':
                out += "\\b";
                ++pos;
                continue;
            case '\t':
                out += "\\t";
                ++pos;
                continue;
            case '\n':
                out += "\\n";
                ++pos;
                continue;
            case '\f':
                out += "\\f";
                ++pos;
                continue;
            case '\r':
                out += "\\r";
                ++pos;
                continue;
            default:
                break;
        }
        const std::size_t start = pos;
        const auto code = framework::nextCodePoint(text, pos);
        if (code) {
            appendCodePoint(out, *code);
        } else {
            appendUnicodeEscape(out, byte);
            pos = start + 1;
        }
    }
    out += '"';
}

void appendMembers(std::string& out, const ExportRow& row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0) out += ',';
        appendString(out, row[i].first);
        out += ':';
        appendString(out, row[i].second);
    }
}

void appendRow(std::string& out, const ExportRow& row) {
    out += '{';
    appendMembers(out, row);
    out += '}';
}

}  // namespace

// Returns a reference to a static empty string when the name is absent, so the result stays valid
// after the call.
const std::string& member(const ExportRow& row, std::string_view name) {
    static const std::string empty;
    for (const auto& [key, value] : row) {
        if (key == name) return value;
    }
    return empty;
}

std::string writeExportText(const ExportDocument& document) {
    std::string out = "{";
    appendMembers(out, document.dashboard);
    for (const auto& [name, rows] : document.arrays) {
        // A comma is needed only when something was already written after the opening brace. With
        // an empty dashboard row, the first array has none.
        if (out.size() > 1) out += ',';
        appendString(out, name);
        out += ":[";
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0) out += ',';
            appendRow(out, rows[i]);
        }
        out += ']';
    }
    out += '}';
    return out;
}

// For example, "Vendas/Norte" becomes "Vendas Norte.txt". No other characters are changed.
std::string exportFileName(std::string_view description) {
    std::string name(description);
    for (char& c : name) {
        if (c == '/') c = ' ';
    }
    return name + ".txt";
}

// Trailing zeros are removed only when there is a point. For example, "1500.50" becomes "1500,5",
// "100.00" becomes "100", and "3000000" is returned unchanged.
std::string regionalNumber(std::string_view databaseText) {
    std::string text(databaseText);
    const auto point = text.find('.');
    if (point == std::string::npos) return text;
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text.size() > point) text[point] = ',';
    return text;
}

}  // namespace corvane::transfer
