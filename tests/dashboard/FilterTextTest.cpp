/*
 * Tests the text helpers behind dashboard filters. They cover quoting chosen values as SQL
 * literals, where number filters reject anything that is not a plain number. They cover expanding
 * a fragment's first brace token, listing the &macros of a statement, and reading id lists back.
 * They also cover named date defaults, regional numbers, choosing a filter's control from its type
 * and flags, and the JSON kept for filter state and saved values. One test chains quoting,
 * fragment expansion and macro expansion to show that a hostile choice stays inside one literal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/FilterText.hpp"
#include "db/SqlText.hpp"
#include "framework/Json.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using namespace std::chrono;

namespace {

using Texts = std::vector<std::string>;

// Each value is wrapped in single quotes and every embedded quote is doubled, so O'BRIEN gives
// 'O''BRIEN'. A backslash is not an escape: in a\'b only the quote is doubled. An empty list gives
// an empty string, not two quotes.
TEST(SqlLiteral, QuotesEveryValueAndDoublesEmbeddedQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"3", "'3'"},
        {"O'BRIEN", "'O''BRIEN'"},
        {"1) OR (1=1", "'1) OR (1=1'"},
        {"'; DROP TABLE VENDAS; --", "'''; DROP TABLE VENDAS; --'"},
        {"São João – Ação \"sul\" 100% & $x", "'São João – Ação \"sul\" 100% & $x'"},
        {"a\\'b", "'a\\''b'"},
        {"", "''"},
    };
    for (const auto& [value, literal] : cases) EXPECT_EQ(sqlLiteral(value), literal) << value;
    EXPECT_EQ(sqlLiteralList({"3", "O'BRIEN", "7"}), "'3','O''BRIEN','7'");
    EXPECT_EQ(sqlLiteralList({}), "");
}

// A number here is an optional sign, digits and at most one decimal comma or dot with digits on
// both sides. Leading zeros are allowed. Exponents, blanks, a lone sign and a dangling separator
// all throw. An accepted number is quoted unchanged, so "1,5" becomes '1,5'. A list throws as soon
// as any item fails.
TEST(SqlLiteral, NumberFiltersTakeOnlyNumbers) {
    for (const auto* number : {"3", "-2", "+7", "1,5", "10.25", "007"})
        EXPECT_EQ(sqlLiteral(number, kTypeNumber), db::quoteLiteral(number)) << number;
    for (const auto* text : {"1) OR (1=1", "O'BRIEN", "", "1e5", "3;4", "1.2.3", " 3", ",5", "5,", "-"})
        EXPECT_THROW(sqlLiteral(text, kTypeNumber), NotANumber) << text;
    EXPECT_THROW(sqlLiteralList({"3", "x"}, kTypeNumber), NotANumber);
}

// The token runs from the first '{' to the first '}' after it, and every copy of that token is
// replaced. A second token such as {Y} is left alone, and "{}" counts as a token. Without a
// closing brace after the opening one the fragment is returned unchanged. The replacement is not
// scanned again, so a value holding '{F}' stays literal.
TEST(ValueToken, FirstBraceToFirstClosingBraceReplacedEverywhere) {
    const struct {
        std::string fragment;
        std::string sqlText;
        std::string expanded;
    } cases[] = {
        {"AND CODFILIAL IN ({FILIAL})", "'3','7'", "AND CODFILIAL IN ('3','7')"},
        {"AND (A = {X} OR B = {X})", "'1'", "AND (A = '1' OR B = '1')"},
        {"AND A = {X} AND B = {Y}", "'1'", "AND A = '1' AND B = {Y}"},  // only the first token counts
        {"AND A IN ({})", "'1'", "AND A IN ('1')"},
        {"AND 1=1", "'1'", "AND 1=1"},                    // no token
        {"AND A = {X", "'1'", "AND A = {X"},              // no closing brace
        {"AND A = X} OR {", "'1'", "AND A = X} OR {"},    // closing brace before the opening one
        {"AND A IN ({F})", "'{F}'", "AND A IN ('{F}')"},  // the value is not expanded again
    };
    for (const auto& c : cases) EXPECT_EQ(expandFragment(c.fragment, c.sqlText), c.expanded) << c.fragment;
}

// What a hostile choice does to the statement: it stays inside one literal, and the markers it carries are
// neither bind parameters nor macros.
TEST(ValueToken, HostileChoiceStaysOneLiteralOfTheStatement) {
    const std::string fragment = "AND CLIENTE IN ({C})";
    const std::string chosen = sqlLiteralList({"O'BRIEN", "1) OR (1=1", "x' || :SENHA || '&TABELA"});
    // The expanded fragment becomes the value of the CLIENTE macro, which the statement's &CLIENTE
    // marker then takes in.
    db::MacroValues macros{{"CLIENTE", expandFragment(fragment, chosen)}};
    const std::string sql = db::expandMacros("SELECT * FROM VENDAS WHERE 1=1 &CLIENTE", macros);
    EXPECT_EQ(sql,
              "SELECT * FROM VENDAS WHERE 1=1 AND CLIENTE IN ('O''BRIEN','1) OR (1=1','x'' || :SENHA || "
              "''&TABELA')");
    // :SENHA and &TABELA lie inside the quoted literal, so neither is read as a bind parameter nor
    // as a macro.
    EXPECT_TRUE(db::bindParameterMarkers(sql).parameterNames.empty());
    EXPECT_TRUE(macroNames(sql).empty());
}

// A literal that is one macro ('&A') counts; other literals, quoted names and comments do not.
TEST(MacroNames, InStatementOrderOutsideLiteralsAndComments) {
    // In this trace '&A' counts and 'x&E' does not. "&B" is a quoted name, and :P::int is a
    // parameter with a cast. &C and &D sit in comments. &filial repeats FILIAL in another case and
    // is dropped, keeping the first spelling. That leaves A, FILIAL and Data_Ini.
    EXPECT_EQ(
        macroNames("SELECT '&A', 'x&E', \"&B\" FROM T WHERE X = :P::int &FILIAL -- &C\n/* &D */ &filial "
                   "&Data_Ini"),
        (Texts{"A", "FILIAL", "Data_Ini"}));
    EXPECT_EQ(macroNames("SELECT 1"), Texts{});
}

// Only the whole name is recognised, in any letter case. A prefix, a longer name or a near
// spelling is not.
TEST(UserLoginFilter, RecognisedInAnyCase) {
    for (const auto* name : {"SEQ_PLA_USER_LOGIN", "seq_pla_user_login", "Seq_Pla_User_Login"})
        EXPECT_TRUE(isUserLoginFilter(name)) << name;
    for (const auto* name : {"SEQ_PLA_USER", "SEQ_PLA_USER_LOGIN2", "", "SEQ_PLA_USUARIO"})
        EXPECT_FALSE(isUserLoginFilter(name)) << name;
}

// splitIds cuts at commas, trims blanks around each piece and drops empty pieces, but keeps inner
// blanks. savedIds reads a quoted literal list back: it undoubles quotes, keeps commas inside
// quotes and trims " Sul " to "Sul". Unquoted text is split like splitIds.
TEST(SplitIds, CommasWithBlanksAroundAndSavedQuotes) {
    EXPECT_EQ(splitIds("3, 7"), (Texts{"3", "7"}));
    EXPECT_EQ(splitIds(" 3 ,,7 , "), (Texts{"3", "7"}));
    EXPECT_EQ(splitIds("São Paulo,Rio de Janeiro"), (Texts{"São Paulo", "Rio de Janeiro"}));
    EXPECT_EQ(splitIds(""), Texts{});
    EXPECT_EQ(savedIds("'3','7'"), (Texts{"3", "7"}));
    EXPECT_EQ(savedIds(sqlLiteralList({"O'BRIEN", "a,b", " Sul "})), (Texts{"O'BRIEN", "a,b", "Sul"}));
    EXPECT_EQ(savedIds("3, 7"), (Texts{"3", "7"}));
}

// Results are dd/mm/yyyy. "15 dias" adds fifteen days: 20 December gives 4 January of the next
// year. 20 February 2024 gives 6 March, because that February has 29 days.
TEST(DateDefaults, NamedDefaultsOnAGivenDay) {
    const year_month_day day = 2024y / December / 20d;
    const std::pair<std::string, std::string> cases[] = {
        {"Data Atual", "20/12/2024"},        {"Primeiro dia do mes", "01/12/2024"},
        {"Ultimo dia do mes", "31/12/2024"}, {"Primeiro dia do ano", "01/01/2024"},
        {"Ultimo dia do ano", "31/12/2024"}, {"15 dias", "04/01/2025"},
    };
    for (const auto& [name, date] : cases) EXPECT_EQ(namedDateDefault(name, day), date) << name;
    EXPECT_EQ(namedDateDefault("Ultimo dia do mes", 2024y / February / 10d), "29/02/2024");
    EXPECT_EQ(namedDateDefault("Ultimo dia do mes", 2023y / February / 10d), "28/02/2023");
    EXPECT_EQ(namedDateDefault("15 dias", 2024y / February / 20d), "06/03/2024");
    // Names must match exactly, so lower case, accents or another day count give no default.
    for (const auto* other : {"", "data atual", "Último dia do mês", "30 dias"})
        EXPECT_EQ(namedDateDefault(other, day), std::nullopt) << other;
}

// A recognised named default replaces the stored value. Otherwise the value is shown unless the
// filter has a list and its name is empty; an unrecognised name such as "outro" still shows the
// value. Both an empty text and 01/01/1899 count as no date.
TEST(DateDefaults, DefaultValueOnlyWithANameOrWithoutAList) {
    const year_month_day day = 2024y / December / 20d;
    const struct {
        std::string named;
        std::string value;
        bool hasList;
        std::string shown;
    } cases[] = {
        {"Data Atual", "05/05/2020", false, "20/12/2024"},  // the named default wins
        {"", "05/05/2020", false, "05/05/2020"},           {"", "05/05/2020", true, ""},
        {"outro", "05/05/2020", true, "05/05/2020"},       {"", "", false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dateDefault(c.named, c.value, c.hasList, day), c.shown) << c.named << "|" << c.value;
    EXPECT_TRUE(isNoDate("") && isNoDate("01/01/1899"));
    EXPECT_FALSE(isNoDate("01/01/1900"));
}

// Commas are decimal separators. Dots are thousands separators when a comma follows or when more
// than one dot appears, yet "1.5" alone reads as 1.5. Surrounding double quotes are stripped, and
// an empty text reads as 0. Repeated commas, a doubled sign and inner blanks all throw.
TEST(RegionalNumber, DecimalCommaThousandDotsAndQuotes) {
    const std::pair<std::string, double> cases[] = {
        {"1.234,56", 1234.56},  {"\"12,5\"", 12.5}, {"", 0}, {"1.5", 1.5}, {"-3", -3},
        {"1.234.567", 1234567}, {"+2,0", 2},
    };
    for (const auto& [text, number] : cases) EXPECT_DOUBLE_EQ(regionalNumber(text), number) << text;
    for (const auto* text : {"abc", "1) OR (1=1", "1,2,3", "--1", "1 000"})
        EXPECT_THROW(regionalNumber(text), NotANumber) << text;
}

// TEXTO and NUMERO with both flags at 1 give a multi-select, and with exactly one of them at 1
// give a lookup. Any other flag value gives None. DATA is a date picker whatever its flags. Types
// are matched in upper case only, and a realtime flag of 1 gives None in every case here.
TEST(FilterControls, KindByTypeFlagsAndRealtime) {
    const struct {
        const char* type;
        std::int64_t macroFlag, multi, realtime;
        FilterControlKind kind;
    } cases[] = {
        {"TEXTO", 1, 1, 0, FilterControlKind::MultiSelect},
        {"NUMERO", 1, 1, 0, FilterControlKind::MultiSelect},
        {"TEXTO", 1, 0, 0, FilterControlKind::Lookup},
        {"NUMERO", 0, 1, 0, FilterControlKind::Lookup},
        {"DATA", 1, 1, 0, FilterControlKind::DatePicker},
        {"DATA", 7, 7, 0, FilterControlKind::DatePicker},
        {"TEXTO", 2, 0, 0, FilterControlKind::None},
        {"TEXTO", 1, 2, 0, FilterControlKind::None},
        {"texto", 1, 0, 0, FilterControlKind::None},
        {"LISTA", 1, 0, 0, FilterControlKind::None},
        {"TEXTO", 1, 0, 1, FilterControlKind::None},
        {"DATA", 0, 0, 1, FilterControlKind::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filterControlKind(c.type, c.macroFlag, c.multi, c.realtime), c.kind)
            << c.type << c.macroFlag << c.multi << c.realtime;
}

// A name added twice keeps its first entry.
TEST(FilterStateText, FirstEntryOfANameAndMemberOrder) {
    FilterState state;
    state.add({"REGIAO", "AND REGIAO IN ('Sul')", "1", "1", "TEXTO"});
    state.add({"REGIAO", "AND REGIAO IN ('Norte')", "1", "1", "TEXTO"});
    state.add({"DATA_INI", "01/12/2024", "0", "0", "DATA"});
    ASSERT_EQ(state.entries().size(), 2u);
    EXPECT_EQ(state.find("REGIAO")->value, "AND REGIAO IN ('Sul')");
    EXPECT_EQ(state.find("regiao"), nullptr);  // names match exactly ...
    state.add({"seq_pla_user_login", "42", "0", "0", "TEXTO"});
    ASSERT_NE(state.find("SEQ_PLA_USER_LOGIN"), nullptr);  // ... but the user key's in any case
    EXPECT_EQ(state.find("Seq_Pla_User_Login")->value, "42");
    // Starting again from an empty state leaves the JSON with just two entries, in the order they
    // were added.
    state = FilterState{};
    state.add({"REGIAO", "AND REGIAO IN ('Sul')", "1", "1", "TEXTO"});
    state.add({"DATA_INI", "01/12/2024", "0", "0", "DATA"});
    // Each name maps to an array holding one object, whose members always come in the order NOME,
    // VALOR, TIPO_FILTRO, VISIVEL, TP_MACRO_PARAM.
    EXPECT_EQ(
        drillStateText(state),
        R"j({"REGIAO":[{"NOME":"REGIAO","VALOR":"AND REGIAO IN ('Sul')","TIPO_FILTRO":"TEXTO","VISIVEL":"1",)j"
        R"j("TP_MACRO_PARAM":"1"}],"DATA_INI":[{"NOME":"DATA_INI","VALOR":"01/12/2024","TIPO_FILTRO":"DATA",)j"
        R"j("VISIVEL":"0","TP_MACRO_PARAM":"0"}]})j");
}

// Keys keep their insertion order ("12", "4", "30") rather than being sorted, and the text parses
// back to equal values.
TEST(SavedValuesText, RoundTripInBarOrder) {
    const SavedValues values{{"12", "'3','7'"}, {"4", "5"}, {"30", "20/12/2024"}};
    const std::string text = savedValuesText(values);
    EXPECT_EQ(text, R"j({"12":"'3','7'","4":"5","30":"20/12/2024"})j");
    EXPECT_EQ(parseSavedValues(text), values);
    // Only string values are kept; numbers, nulls and arrays are dropped.
    EXPECT_EQ(parseSavedValues(R"j({"1":"a","2":3,"3":null,"4":["x"]})j"), (SavedValues{{"1", "a"}}));
    // Empty text, non-objects, truncated JSON and nesting a hundred levels deep all throw
    // invalid_argument.
    for (const auto* bad : {"", "[]", "{", "\"x\"", "{\"1\":"})
        EXPECT_THROW(parseSavedValues(bad), std::invalid_argument) << bad;
    EXPECT_THROW(parseSavedValues(std::string(100, '[') + std::string(100, ']')), std::invalid_argument);
}

}  // namespace
