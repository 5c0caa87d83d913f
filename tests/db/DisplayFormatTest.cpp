/*
 * Checks the display rules shared by screens and files. The tests cover the text shown for a value
 * of each FieldKind under a display pattern, how many decimals a file keeps, grouped numbers, and
 * case- and accent-free folding for searches. A pattern uses ',' for grouping and '.' for
 * decimals, while the output uses '.' and ','. So "###,###,#0.00" turns 7942979.6 into
 * "7.942.979,60". Values that do not fit their kind, and kinds with no pattern, show the database
 * text unchanged.
 */
#include <gtest/gtest.h>

#include <optional>

#include "db/DisplayFormat.hpp"
#include "db/Query.hpp"

namespace {

using namespace corvane::db;

// Builds a field definition of the given kind, with an empty pattern when none is passed.
FieldDef field(FieldKind kind, std::string format = {}) {
    FieldDef def;
    def.name = "F";
    def.kind = kind;
    def.displayFormat = std::move(format);
    return def;
}

// One rule for screens and files: what a value of each field kind shows, and what a file stores for it.
TEST(DisplayFormat, ValuesByFieldKindOnScreenAndInFiles) {
    const FieldDef inteiro = field(FieldKind::Integer, "###,###,#0");
    const FieldDef numero = field(FieldKind::Decimal, "###,###,#0.00");
    const FieldDef data = field(FieldKind::Date, "dd/mm/yyyy");
    const FieldDef momento = field(FieldKind::DateTime, "dd/mm/yyyy");
    const struct {
        const FieldDef& def;
        const char* value;
        const char* screen;
        // A row whose file value is absent, or whose field has no decimal count, skips the
        // rounding check below.
        std::optional<double> file;  // the number a file stores; none: not a number cell
    } cases[] = {
        {inteiro, "17645", "17.645", 17645},
        {inteiro, "-1234567", "-1.234.567", -1234567},
        {numero, "7942979.6", "7.942.979,60", 7942979.6},
        {numero, "7942979.600000001", "7.942.979,60", 7942979.6},
        {numero, "2394.05", "2.394,05", 2394.05},
        {numero, "-0.004", "0,00", 0},
        {numero, "0.005", "0,01", 0.01},
        {data, "2026-01-15", "15/01/2026", std::nullopt},
        {momento, "2026-01-15 10:20:30", "15/01/2026", std::nullopt},
        {field(FieldKind::DateTime, "dd/mm/yyyy hh:nn:ss"), "2026-01-15 10:20:30", "15/01/2026 10:20:30",
         std::nullopt},
        {field(FieldKind::Integer), "17645", "17645", 17645},  // no type given: the database's text, whole
        {field(FieldKind::Float), "0.30000000000000004", "0.30000000000000004", std::nullopt},
        {field(FieldKind::Text), "Centro-Oeste", "Centro-Oeste", std::nullopt},
        {numero, "não é número", "não é número", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(displayTextOf(c.def, c.value), c.screen);
        const auto decimals = fieldDecimals(c.def);
        if (!c.file || !decimals) continue;
        // Rounding uses the decimals that come from the pattern. With 2 decimals, 0.005 becomes
        // 0.01 and -0.004 becomes 0, which the screen shows as "0,00" with no minus sign.
        EXPECT_EQ(roundToDecimals(std::stod(c.value), *decimals), *c.file);
    }
    EXPECT_EQ(fieldDecimals(inteiro), 0);
    EXPECT_EQ(fieldDecimals(numero), 2);
    // A Decimal field without a pattern, or a date, has no fixed decimal count, so a file keeps
    // its value as it is.
    EXPECT_EQ(fieldDecimals(field(FieldKind::Decimal)), std::nullopt);
    EXPECT_EQ(fieldDecimals(data), std::nullopt);
    EXPECT_EQ(groupedNumber(1054460.55, 2), "1.054.460,55");
    EXPECT_EQ(groupedNumber(2200, 0), "2.200");
}

TEST(DisplayFormat, SearchesCompareWithoutCaseOrAccents) {
    EXPECT_EQ(foldForSearch("São Paulo"), "sao paulo");
    EXPECT_EQ(foldForSearch("CONCEIÇÃO do Araguaia"), "conceicao do araguaia");
    // Letters that have no plain counterpart keep their case as well as their form.
    EXPECT_EQ(foldForSearch("Ærø ß 50% €"), "Æro ß 50% €") << "letters without a plain one are kept";
    // The SQL side folds with translate(): as many letters to as there are letters from.
    const SearchFoldMap& map = searchFoldMap();
    std::size_t letters = 0;
    // A byte whose top two bits are not 10 starts a UTF-8 character, so this counts characters in
    // from rather than bytes. translate() pairs characters by position, so that count must equal
    // to.size().
    for (unsigned char c : map.from) letters += (c & 0xC0) != 0x80;
    EXPECT_EQ(letters, map.to.size());
}

}  // namespace
