/*
 * These tests check the indicator model's text helpers and its two database-backed lists. They
 * cover accent stripping, colour conversion between text, the stored number and HTML, and reading
 * JSON objects whose member names repeat. The list tests run a schema migration, seed one stored
 * query, two indicators, their items and value ranges, and compare the exact JSON built for each
 * indicator. Both lists group entries under their display order and may repeat a member name, so
 * readListMembers is the matching reader for that shape.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "indicators/IndicatorModel.hpp"
#include "server/Atualizador.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;
using namespace corvane::indicators;

namespace {

// Accented Latin letters lose only their marks, in both cases. Each character with no plain base
// letter becomes a single '?', and so does a byte that is not valid UTF-8.
TEST(RemoveAccents, BaseLettersAndQuestionMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"Gráfico", "Grafico"},
        {"Média", "Media"},
        {"Ação Índice Über", "Acao Indice Uber"},
        {"ÀÉÎÕÜÇÑÝ àéîõüçñýÿ", "AEIOUCNY aeioucnyy"},
        {"Tabela", "Tabela"},
        {"ß€日", "???"},
        {"a\xff"
         "b",
         "a?b"},  // not UTF-8
    };
    for (const auto& [text, plain] : cases) EXPECT_EQ(removeAccents(text), plain) << text;
}

// The stored colour keeps red in the low byte, so clRed is 0x0000FF and its HTML form reverses the
// three bytes: 0xB48246 is written #4682B4. Text may be a colour name in any case, a '$' hex value
// or a decimal number; "-16777201" is 0xFF00000F read as a signed 32-bit value. Writing prefers
// the name when one matches and falls back to "$" plus eight hex digits.
TEST(ColorText, ParsesAndWritesBothWays) {
    const struct {
        std::string text;
        Color color;
        std::string written;
        std::string html;
    } cases[] = {
        {"clRed", 0x0000FF, "clRed", "#FF0000"},           {"CLRED", 0x0000FF, "clRed", "#FF0000"},
        {"$000000FF", 0x0000FF, "clRed", "#FF0000"},       {"255", 0x0000FF, "clRed", "#FF0000"},
        {"$00B48246", 0xB48246, "$00B48246", "#4682B4"},   {"$0035A8EA", 0x35A8EA, "$0035A8EA", "#EAA835"},
        {"clSkyBlue", 0xF0CAA6, "clSkyBlue", "#A6CAF0"},   {"clBtnFace", 0xFF00000F, "clBtnFace", "#F0F0F0"},
        {"-16777201", 0xFF00000F, "clBtnFace", "#F0F0F0"}, {"clNone", 0x1FFFFFFF, "clNone", "#FFFFFF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorFromText(c.text), c.color) << c.text;
        EXPECT_EQ(colorToText(c.color), c.written) << c.text;
        EXPECT_EQ(colorToHtml(c.color), c.html) << c.text;
    }
    // A bare "$", non-hex digits, an HTML '#' form, trailing letters and unknown names all throw
    // rather than falling back to a default colour.
    for (const auto* bad : {"", "vermelho", "$", "$GG", "#FF0000", "12a"})
        EXPECT_THROW(colorFromText(bad), std::invalid_argument) << bad;
}

class IndicatorListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The schema comes from the server's own migration, so the tests follow the real table
        // layout.
        server::Atualizador(db_.connection(), std::filesystem::temp_directory_path()).runSchemaMigration();
        run("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        run("INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA) VALUES (7, 'Vendas', 1)");
        run("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO) VALUES "
            "(1, 7, 'REGIAO', 'Região \"sul\"', 'texto'), (2, 7, 'VENDAS', 'Vendas', 'numero')");
        // Indicator 11 gets no items, which gives the empty-list case.
        run("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) VALUES "
            "(10, 'Vendas por região', 'Tabela', 7, 1), (11, 'Vazio', 'Card', 7, 1)");
        // SEM_CAMPO is not described by the stored query: it stays out of both lists.
        run("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD, "
            "TP_GRAFICO, COR_SERIE, ATIVA_TOTALIZADOR, TIPO_TOTALIZADOR) VALUES "
            "(100, 10, 'VENDAS', 1, 0, 20, NULL, 'Colunas', 'clRed', 1, 'Soma'), "
            "(101, 10, 'REGIAO', 0, 1, 10, 'Região', NULL, NULL, 0, NULL), "
            "(102, 10, 'SEM_CAMPO', 1, 0, 5, NULL, NULL, NULL, 0, NULL), "
            "(103, 10, 'REGIAO', 1, 0, 20, NULL, NULL, NULL, 0, NULL)");
        // Ranges 200 to 202 belong to item 100 (VENDAS, order 20). Range 203 hangs on the
        // SEM_CAMPO item, so it is dropped along with that item.
        run("INSERT INTO IND_ITENS_PARAM (ID, ID_IND_ITENS, TIPO, VALOR_INI, VALOR_FIM, NEGRITO, COR_FAIXA, "
            "TXT_IGUAL) VALUES "
            "(200, 100, 'FAIXA', 100, 1500.5, 1, '$00B48246', NULL), "
            "(201, 100, 'IGUAL', NULL, NULL, 0, 'clRed', 'Norte'), "
            "(202, 100, 'FAIXA', 10, 99.99, 0, NULL, NULL), "
            "(203, 102, 'FAIXA', 0, 1, 0, NULL, NULL)");
    }

    void run(const std::string& sql) { db_.connection().execute(sql); }

    test::TestDatabase db_;
};

// Items are keyed by ID_ORDENACAO as text and listed by ascending order. The two order-20 items
// keep both "20" members, VENDAS (item 100) before REGIAO (item 103). NULL columns come out as "",
// and 0/1 flags are given as strings.
TEST_F(IndicatorListsTest, ItemListInOrderKeepsItemsSharingAnOrder) {
    EXPECT_EQ(loadIndicatorItems(db_.connection(), 10),
              R"({"10":[{"CAMPO":"REGIAO","DESC_CAMPO":"Região \"sul\"","ATIVA_TOTALIZADOR":"0",)"
              R"("TIPO_TOTALIZADOR":"","TIPO_CAMPO":"texto","ATIVA_MEMO":"0","ID_INDICADOR":"10",)"
              R"("TXT_CARD":"Região","ATIVA_FILTRO_TABELA":"0","SERIE":"0","AGRUPADOR":"1",)"
              R"("CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)"
              R"("20":[{"CAMPO":"VENDAS","DESC_CAMPO":"Vendas","ATIVA_TOTALIZADOR":"1",)"
              R"("TIPO_TOTALIZADOR":"Soma","TIPO_CAMPO":"numero","ATIVA_MEMO":"0","ID_INDICADOR":"10",)"
              R"("TXT_CARD":"","ATIVA_FILTRO_TABELA":"0","SERIE":"1","AGRUPADOR":"0",)"
              R"("CHART_SERIE_OPOSTA":"0","COR_SERIE":"clRed","TP_GRAFICO":"Colunas"}],)"
              R"("20":[{"CAMPO":"REGIAO","DESC_CAMPO":"Região \"sul\"","ATIVA_TOTALIZADOR":"0",)"
              R"("TIPO_TOTALIZADOR":"","TIPO_CAMPO":"texto","ATIVA_MEMO":"0","ID_INDICADOR":"10",)"
              R"("TXT_CARD":"","ATIVA_FILTRO_TABELA":"0","SERIE":"1","AGRUPADOR":"0",)"
              R"("CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}]})");
    // An indicator without items gives an empty object, not an error.
    EXPECT_EQ(loadIndicatorItems(db_.connection(), 11), "{}");
}

// Member values keep their nested JSON intact, and a repeated name such as "20" stays a separate
// entry in source order.
TEST(ReadListMembers, KeepsMembersOfTheSameNameInOrder) {
    const auto members =
        readListMembers(R"({"20":[{"V":"1","X":{"a":[1,{"b":null}]}}],"10":[],"20":[{"V":"2"}]})");
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].name, "20");
    EXPECT_EQ(members[0].value.dump(), R"([{"V":"1","X":{"a":[1,{"b":null}]}}])");
    EXPECT_EQ(members[1].name, "10");
    EXPECT_EQ(members[2].name, "20");
    EXPECT_EQ(members[2].value.dump(), R"([{"V":"2"}])");
    EXPECT_TRUE(readListMembers("{}").empty());
    // Bad input is an empty string, a non-object top level, a truncated object or trailing content
    // after the object.
    for (const auto* bad : {"", "[1]", "\"x\"", "{\"a\":", "{} {}"})
        EXPECT_THROW(readListMembers(bad), std::invalid_argument) << bad;
}

// The ranges of one item are ordered by VALOR_INI, so 10 comes before 100, and the IGUAL range
// with no start comes last. Numbers use a decimal comma (99.99 becomes "99,99"), and each range
// carries its item's CAMPO, SERIE and TIPO_CAMPO.
TEST_F(IndicatorListsTest, RangeListByStartWithoutStartLastAndDecimalComma) {
    EXPECT_EQ(
        loadValueRanges(db_.connection(), 10),
        R"({"20":[{"CAMPO":"VENDAS","TIPO":"FAIXA","VALOR_INI":"10","VALOR_FIM":"99,99","NEGRITO":"0",)"
        R"("COR_FAIXA":"","TIPO_CAMPO":"numero","TXT_IGUAL":"","SERIE":"1"}],)"
        R"("20":[{"CAMPO":"VENDAS","TIPO":"FAIXA","VALOR_INI":"100","VALOR_FIM":"1500,5","NEGRITO":"1",)"
        R"("COR_FAIXA":"$00B48246","TIPO_CAMPO":"numero","TXT_IGUAL":"","SERIE":"1"}],)"
        R"("20":[{"CAMPO":"VENDAS","TIPO":"IGUAL","VALOR_INI":"","VALOR_FIM":"","NEGRITO":"0",)"
        R"("COR_FAIXA":"clRed","TIPO_CAMPO":"numero","TXT_IGUAL":"Norte","SERIE":"1"}]})");
    EXPECT_EQ(loadValueRanges(db_.connection(), 11), "{}");
}

}  // namespace
