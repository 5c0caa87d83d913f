/*
 * Loads an indicator's items and value ranges and writes them as JSON object text whose member
 * names may repeat. A SAX handler reads such text back member by member, so no repeated name is
 * lost. Both queries select the columns of a Member table followed by ID_ORDENACAO, which listText
 * uses as each member's name. The file also strips accents from UTF-8 text and converts stored
 * colours between cl names, "$" hex or decimal text, and HTML "#RRGGBB" form.
 */
#include "indicators/IndicatorModel.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <stdexcept>

#include "db/SqlText.hpp"
#include "framework/Json.hpp"
#include "framework/Utf8.hpp"

namespace corvane::indicators {

namespace {

using framework::Json;

// A member of the objects in a list and the column that fills it.
struct Member {
    std::string_view name;
    std::string_view column;
};

// An entry's position is also its result column index in listText. Reordering entries changes both
// the query and the JSON mapping together.
constexpr Member kItemMembers[] = {
    {"CAMPO", "CI.CAMPO"},
    {"DESC_CAMPO", "CC.DESC_CAMPO"},
    {"ATIVA_TOTALIZADOR", "CI.ATIVA_TOTALIZADOR"},
    {"TIPO_TOTALIZADOR", "CI.TIPO_TOTALIZADOR"},
    {"TIPO_CAMPO", "CC.TIPO_CAMPO"},
    {"ATIVA_MEMO", "CI.ATIVA_MEMO"},
    {"ID_INDICADOR", "CI.ID_INDICADOR"},
    {"TXT_CARD", "CI.TXT_CARD"},
    {"ATIVA_FILTRO_TABELA", "CI.ATIVA_FILTRO_TABELA"},
    {"SERIE", "CI.SERIE"},
    {"AGRUPADOR", "CI.AGRUPADOR"},
    {"CHART_SERIE_OPOSTA", "CI.CHART_SERIE_OPOSTA"},
    {"COR_SERIE", "CI.COR_SERIE"},
    {"TP_GRAFICO", "CI.TP_GRAFICO"},
};

// The ranges reuse the item aliases CI and CC, so they depend on the same joins as the items.
constexpr Member kRangeMembers[] = {
    {"CAMPO", "CI.CAMPO"},           {"TIPO", "IND.TIPO"},           {"VALOR_INI", "IND.VALOR_INI"},
    {"VALOR_FIM", "IND.VALOR_FIM"},  {"NEGRITO", "IND.NEGRITO"},     {"COR_FAIXA", "IND.COR_FAIXA"},
    {"TIPO_CAMPO", "CC.TIPO_CAMPO"}, {"TXT_IGUAL", "IND.TXT_IGUAL"}, {"SERIE", "CI.SERIE"},
};

// Items reach the lists only when their stored query describes their column.
constexpr std::string_view kItemJoins =
    " FROM CADINDICADOR_ITENS CI"
    " JOIN CADINDICADOR C ON CI.ID_INDICADOR = C.ID"
    " JOIN CONSULTACAMPO CC ON C.ID_CONSULTA = CC.ID_CONSULTA AND CI.CAMPO = CC.CAMPO";

// The member columns, then the ID_ORDENACAO that names the member.
std::string selectList(std::span<const Member> members) {
    // For members {"A","X.A"} and {"B","X.B"} this gives "SELECT X.A, X.B, CI.ID_ORDENACAO". The
    // key column therefore sits at index members.size().
    std::string sql = "SELECT ";
    for (const auto& member : members) sql += std::string(member.column) + ", ";
    return sql + "CI.ID_ORDENACAO";
}

// "1500.50" -> "1500,5": the shortest form, with the decimal comma readers expect.
std::string decimalCommaText(std::string_view number) {
    // Trailing zeros are trimmed only when a point exists. "1500.00" becomes "1500." and then
    // "1500", "0.0" becomes "0", and "1500" or "" come back unchanged.
    std::string text(number);
    if (const auto point = text.find('.'); point != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        // The text still contains the point here, so it is not empty and back() is valid.
        if (text.back() == '.') {
            text.pop_back();
        } else {
            text[point] = ',';
        }
    }
    return text;
}

// The rows as one JSON object whose members may share a name, which a JSON object type would merge.
std::string listText(const db::Result& rows, std::span<const Member> members) {
    // The key column comes right after the member columns.
    const int keyColumn = static_cast<int>(members.size());
    std::string text = "{";
    for (int row = 0; row < rows.rowCount(); ++row) {
        Json entry = Json::object();
        for (int column = 0; column < keyColumn; ++column) {
            const std::string_view name = members[static_cast<std::size_t>(column)].name;
            const std::string_view value = rows.value(row, column);
            // Every value stays a string. Only the two range bounds get the decimal comma.
            entry[std::string(name)] =
                name == "VALOR_INI" || name == "VALOR_FIM" ? decimalCommaText(value) : std::string(value);
        }
        if (row > 0) text += ',';
        // Each row adds "key":[{...}]. Dumping the key through Json quotes and escapes it. The
        // replace handler substitutes invalid UTF-8 instead of throwing. Two rows with
        // ID_ORDENACAO 1 give {"1":[...],"1":[...]}.
        text += Json(std::string(rows.value(row, keyColumn))).dump() + ':' +
                Json::array({entry}).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    // With no rows the result is "{}".
    return text + "}";
}

// Builds the values of the outer object's members itself, so that none replaces an earlier one of its name.
class MemberReader : public nlohmann::json_sax<Json> {
  public:
    // Members of the outermost object, in text order, duplicates included.
    std::vector<ListMember> members;

    // A scalar before the outer object opens returns false and stops the parse, so text such as
    // "5" is rejected.
    bool null() override { return place(nullptr); }
    bool boolean(bool value) override { return place(value); }
    bool number_integer(number_integer_t value) override { return place(value); }
    bool number_unsigned(number_unsigned_t value) override { return place(value); }
    bool number_float(number_float_t value, const string_t&) override { return place(value); }
    bool string(string_t& value) override { return place(value); }
    // Returning false here makes any binary value fail the parse.
    bool binary(binary_t&) override { return false; }
    bool key(string_t& name) override {
        // The key is kept until the next one arrives. insert uses it both for outer members and
        // inside nested objects.
        key_ = name;
        return true;
    }
    // The first object is the outer one itself. It is not stored, and its members go straight into
    // members.
    bool start_object(std::size_t) override {
        if (inOuterObject_) return open(Json::object());
        inOuterObject_ = true;
        return true;
    }
    // An array outside the outer object fails the parse, so a text that is a bare array is
    // rejected.
    bool start_array(std::size_t) override { return inOuterObject_ && open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    Json* insert(Json value) {
        // With nothing open, each value becomes a new ListMember, so a repeated name appends.
        // Inside nested objects, assignment by key lets a repeated name overwrite. Only the
        // innermost open container ever grows, so pointers to containers further out stay valid
        // even when it reallocates.
        if (open_.empty()) return &members.emplace_back(ListMember{key_, std::move(value)}).value;
        Json& parent = *open_.back();
        if (parent.is_array()) return &parent.emplace_back(std::move(value));
        return &(parent[key_] = std::move(value));
    }
    bool place(Json value) {
        if (inOuterObject_) insert(std::move(value));
        return inOuterObject_;
    }
    bool open(Json container) {
        open_.push_back(insert(std::move(container)));
        return true;
    }
    bool close() {
        // The outer object's end finds nothing open and leaves the stack as it is.
        if (!open_.empty()) open_.pop_back();
        return true;
    }

    bool inOuterObject_ = false;
    std::string key_;
    // Each pointer stays on this stack only until its container closes.
    std::vector<Json*> open_;  // containers being filled, innermost last
};

// ---- colours ----

struct NamedColor {
    std::string_view name;
    Color color;
};

// A value whose top byte is all ones is a system colour, and its low byte is the index into
// kSystemRgb.
constexpr Color kSystemColor = 0xFF000000;

// Both directions scan this table from the top: colorFromText by name, ignoring ASCII case, and
// colorToText by value. A value listed here therefore prints as its name.
constexpr NamedColor kNamedColors[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clActiveBorder", kSystemColor | 10},
    {"clActiveCaption", kSystemColor | 2},
    {"clAppWorkSpace", kSystemColor | 12},
    {"clBackground", kSystemColor | 1},
    {"clBtnFace", kSystemColor | 15},
    {"clBtnHighlight", kSystemColor | 20},
    {"clBtnShadow", kSystemColor | 16},
    {"clBtnText", kSystemColor | 18},
    {"clCaptionText", kSystemColor | 9},
    {"clDefault", 0x20000000},
    {"clGradientActiveCaption", kSystemColor | 27},
    {"clGradientInactiveCaption", kSystemColor | 28},
    {"clGrayText", kSystemColor | 17},
    {"clHighlight", kSystemColor | 13},
    {"clHighlightText", kSystemColor | 14},
    {"clHotLight", kSystemColor | 26},
    {"clInactiveBorder", kSystemColor | 11},
    {"clInactiveCaption", kSystemColor | 3},
    {"clInactiveCaptionText", kSystemColor | 19},
    {"clInfoBk", kSystemColor | 24},
    {"clInfoText", kSystemColor | 23},
    {"clMenu", kSystemColor | 4},
    {"clMenuBar", kSystemColor | 30},
    {"clMenuHighlight", kSystemColor | 29},
    {"clMenuText", kSystemColor | 7},
    {"clNone", 0x1FFFFFFF},
    {"clScrollBar", kSystemColor | 0},
    {"cl3DDkShadow", kSystemColor | 21},
    {"cl3DLight", kSystemColor | 22},
    {"clWindow", kSystemColor | 5},
    {"clWindowFrame", kSystemColor | 6},
    {"clWindowText", kSystemColor | 8},
};

// The usual values (0xRRGGBB) of the system colours, by their number.
constexpr std::array<std::uint32_t, 31> kSystemRgb = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

std::string hexDigits(std::uint32_t value, int width) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(static_cast<std::size_t>(width), '0');
    // Digits are filled from the right, and anything beyond width is dropped. hexDigits(0x1234, 2)
    // gives "34".
    for (int i = width - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 15];
    return text;
}

template <typename Int>
std::optional<Int> wholeNumber(std::string_view text, int base) {
    Int value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed. An empty text, a stray character or a value out of the
    // type's range gives nullopt. A leading '+' is also refused by from_chars.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string loadIndicatorItems(db::Connection& connection, std::int64_t indicatorId) {
    const std::string sql = selectList(kItemMembers) + std::string(kItemJoins) +
                            " WHERE CI.ID_INDICADOR = :ID ORDER BY CI.ID_ORDENACAO, CI.ID";
    return listText(connection.execute(sql, {{"ID", indicatorId}}), kItemMembers);
}

std::string loadValueRanges(db::Connection& connection, std::int64_t indicatorId) {
    // Ascending order puts the ranges without VALOR_INI last, in PostgreSQL as in Oracle.
    const std::string sql = selectList(kRangeMembers) + " FROM IND_ITENS_PARAM IND" +
                            " JOIN CADINDICADOR_ITENS CI ON IND.ID_IND_ITENS = CI.ID" +
                            std::string(kItemJoins.substr(kItemJoins.find(" JOIN"))) +
                            " WHERE CI.ID_INDICADOR = :ID ORDER BY IND.VALOR_INI, IND.ID";
    return listText(connection.execute(sql, {{"ID", indicatorId}}), kRangeMembers);
}

std::vector<ListMember> readListMembers(std::string_view text) {
    MemberReader reader;
    // A failed nesting check and a parse stopped by any callback both end in the same exception,
    // which carries the whole text.
    if (!framework::nestingWithin(text) || !Json::sax_parse(text, &reader))
        throw std::invalid_argument("Lista inválida: " + std::string(text));
    return std::move(reader.members);
}

std::string removeAccents(std::string_view text) {
    // Base letters of U+00C0 to U+00FF; '?' where there is none (Æ, ×, ß, ...).
    static constexpr std::string_view kLatin1Letters =
        "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??aaaaaa?ceeeeiiii?nooooo?ouuuuy?y";
    std::string plain;
    // There is no increment here; the loop relies on nextCodePoint to move i forward.
    for (std::size_t i = 0; i < text.size();) {
        const auto code = framework::nextCodePoint(text, i);
        // Each decoded code point, or each failed decode, adds exactly one character.
        if (code && *code < 0x80) {
            plain += static_cast<char>(*code);
        } else if (code && *code >= 0xC0 && *code <= 0xFF) {
            // The index is code minus 0xC0. U+00C0 maps to index 0 and U+00FF to index 63, the
            // last of the table's 64 characters.
            plain += kLatin1Letters[*code - 0xC0];
        } else {
            plain += '?';
        }
    }
    return plain;
}

Color colorFromText(std::string_view text) {
    const auto named =
        std::find_if(std::begin(kNamedColors), std::end(kNamedColors),
                     [&](const NamedColor& c) { return db::toUpperAscii(c.name) == db::toUpperAscii(text); });
    // Names are tried first, so a text like "clRed" is never parsed as a number.
    if (named != std::end(kNamedColors)) return named->color;

    std::optional<std::uint32_t> value;
    // "$00B48246" and "0x00B48246" both give 0x00B48246, but more than 8 hex digits overflow and
    // are rejected. Decimal text is read as signed 32-bit and reinterpreted, so "-16777201" gives
    // 0xFF00000F, and anything above 2147483647 is rejected.
    if (text.starts_with('$')) {
        value = wholeNumber<std::uint32_t>(text.substr(1), 16);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        value = wholeNumber<std::uint32_t>(text.substr(2), 16);
    } else if (auto number = wholeNumber<std::int32_t>(text, 10)) {
        value = static_cast<std::uint32_t>(*number);
    }
    if (!value) throw std::invalid_argument("'" + std::string(text) + "' não é um valor inteiro válido");
    return *value;
}

std::string colorToText(Color color) {
    const auto named = std::find_if(std::begin(kNamedColors), std::end(kNamedColors),
                                    [&](const NamedColor& c) { return c.color == color; });
    // A value with no name, such as 0x00B48246, becomes "$00B48246", which colorFromText reads
    // back to the same value.
    return named != std::end(kNamedColors) ? std::string(named->name) : "$" + hexDigits(color, 8);
}

std::string colorToHtml(Color color) {
    // clNone and clDefault fail this test and take the RGB path, giving "#FFFFFF" and "#000000". A
    // system index beyond the table's 31 entries gives "#000000".
    if ((color & kSystemColor) == kSystemColor) {
        const std::size_t index = color & 0xFF;
        return "#" + hexDigits(index < kSystemRgb.size() ? kSystemRgb[index] : 0, 6);
    }
    // The stored order is blue, green, red from the top, so 0x00B48246 yields red 0x46, green
    // 0x82, blue 0xB4, giving "#4682B4".
    const std::uint32_t red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    return "#" + hexDigits((red << 16) | (green << 8) | blue, 6);
}

}  // namespace corvane::indicators
