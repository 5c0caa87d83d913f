/*
 * Checks the SQL text helpers: binding named ":NAME" markers to PostgreSQL positional "$n"
 * markers, expanding "&NAME" macros from a value map, and quoting literals. Each case pairs input
 * text with the exact expected output, so quoting, comment and dollar-quote rules are pinned down
 * by example. One test chains expansion and binding to show the order they are meant to run in.
 */
#include <gtest/gtest.h>

#include "db/SqlText.hpp"

using namespace corvane::db;

namespace {

// One binding case: the input, the rewritten text, and the distinct parameter names in the order
// they take their positions.
struct MarkerCase {
    const char* sql;
    const char* expected;
    std::vector<std::string> names;
};

}  // namespace

// Names match without regard to case and take the upper-case form, so ":X" and ":x" both become
// $1; markers inside quotes, identifiers, comments, nested block comments, dollar quotes and
// E-strings stay, and "::" casts, "a[1:2]" and ":=" are not markers.
TEST(SqlText, ParameterMarkersBecomePositionalOutsideLiteralsAndComments) {
    const std::vector<MarkerCase> cases = {
        {"SELECT * FROM T WHERE ID = :ID", "SELECT * FROM T WHERE ID = $1", {"ID"}},
        {"WHERE A = :X OR B = :x OR C = :Y", "WHERE A = $1 OR B = $1 OR C = $2", {"X", "Y"}},
        {"SELECT ':NAO' , :SIM FROM DUAL", "SELECT ':NAO' , $1 FROM DUAL", {"SIM"}},
        {"SELECT 'it''s :NAO' || :SIM", "SELECT 'it''s :NAO' || $1", {"SIM"}},
        {"SELECT \"col:NAO\" FROM T WHERE X=:SIM", "SELECT \"col:NAO\" FROM T WHERE X=$1", {"SIM"}},
        {"SELECT 1 -- :NAO\nWHERE X = :SIM", "SELECT 1 -- :NAO\nWHERE X = $1", {"SIM"}},
        {"SELECT /* :NAO /* :NAO2 */ :NAO3 */ :SIM", "SELECT /* :NAO /* :NAO2 */ :NAO3 */ $1", {"SIM"}},
        {"SELECT ID::text, :SIM::int", "SELECT ID::text, $1::int", {"SIM"}},
        {"SELECT $$ :NAO $$, $tag$ :NAO $tag$, :SIM", "SELECT $$ :NAO $$, $tag$ :NAO $tag$, $1", {"SIM"}},
        {"SELECT E'\\' :NAO', :SIM", "SELECT E'\\' :NAO', $1", {"SIM"}},
        {"SELECT a[1:2], x := 3", "SELECT a[1:2], x := 3", {}},
        {"SELECT 'unterminated :NAO", "SELECT 'unterminated :NAO", {}},
    };
    for (const auto& c : cases) {
        const PreparedText prepared = bindParameterMarkers(c.sql);
        EXPECT_EQ(prepared.text, c.expected) << c.sql;
        EXPECT_EQ(prepared.parameterNames, c.names) << c.sql;
    }
}

// Macro names match without regard to case, unset macros become empty text, and "&&" or a lone "&"
// is left as is.
TEST(SqlText, MacrosExpandOnceAndUnsetOnesVanish) {
    const MacroValues macros = {
        {"FILTRO", "AND REGIAO = 'Sul'"}, {"campo", "VALOR"}, {"USUARIO", "42"}, {"BARRA", "x\\"}};
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"SELECT &CAMPO FROM T WHERE 1=1 &FILTRO", "SELECT VALOR FROM T WHERE 1=1 AND REGIAO = 'Sul'"},
        {"SELECT &campo, &Campo", "SELECT VALOR, VALOR"},
        {"WHERE 1=1 &SEM_VALOR ORDER BY 1", "WHERE 1=1  ORDER BY 1"},
        {"SELECT '&FILTRO', \"&FILTRO\" -- &FILTRO", "SELECT '&FILTRO', \"&FILTRO\" -- &FILTRO"},
        {"SELECT A && B, A & B", "SELECT A && B, A & B"},
        // A literal that is one macro takes a value that cannot end it; any other literal is left alone.
        {"WHERE U = '&USUARIO' AND X = 'P&campo'", "WHERE U = '42' AND X = 'P&campo'"},
        {"SELECT '&SEM_VALOR', E'&USUARIO', '&BARRA'", "SELECT '', E'&USUARIO', '&BARRA'"},
    };
    for (const auto& [sql, expected] : cases) EXPECT_EQ(expandMacros(sql, macros), expected) << sql;
}

TEST(SqlText, MacroTextMayCarryParameterMarkers) {
    // Expanding first lets a macro value carry a marker, which binding then turns into $1 with
    // DATA_INI as its name.
    const auto prepared = bindParameterMarkers(expandMacros("SELECT 1 &F", {{"F", "WHERE D >= :DATA_INI"}}));
    EXPECT_EQ(prepared.text, "SELECT 1 WHERE D >= $1");
    EXPECT_EQ(prepared.parameterNames, std::vector<std::string>{"DATA_INI"});
}

// Each single quote is doubled and the whole is wrapped in quotes, so even text with a quote,
// semicolons and a comment stays one literal.
TEST(SqlText, QuoteLiteralDoublesQuotes) {
    EXPECT_EQ(quoteLiteral("O'Brien"), "'O''Brien'");
    EXPECT_EQ(quoteLiteral(""), "''");
    EXPECT_EQ(quoteLiteral("'; DROP TABLE X; --"), "'''; DROP TABLE X; --'");
}
