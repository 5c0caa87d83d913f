/*
 * Tests drill-down, where a click on an indicator opens its target indicator filtered by the
 * clicked value. The first tests cover the pure pieces: putDrillValue merging a clicked value into
 * a FilterState, and the drillStateText/parseDrillState round trip. The fixture then migrates a
 * test database and seeds stores, dashboards, filters, queries and indicators. It drives
 * drillDownFromViewer through a TestSession and inspects the resulting TfmChartDetail window, its
 * tabs and queries, its toasts and its export downloads. Anything that touches session objects
 * runs on the session's queue through ts_.run or ts_.eval.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dashboard/DrillDown.hpp"
#include "dashboard/FilterText.hpp"
#include "dashboard/fmChartDetail.hpp"
#include "framework/Files.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/Common.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using framework::Json;
using framework::TUniQuery;
using framework::TUniTabSheet;
namespace fs = std::filesystem;

namespace {

// Builds a macro entry. Both helpers put "1" in the third member; the fourth member is "1" here
// and "0" in paramEntry, and that flag is what separates a macro from a parameter throughout these
// tests.
FilterEntry macroEntry(std::string name, std::string value) {
    return {std::move(name), std::move(value), "1", "1", std::string(kTypeText)};
}
// Builds a parameter entry, a text filter unless a type such as "NUMERO" or "DATA" is passed.
FilterEntry paramEntry(std::string name, std::string value, std::string type = std::string(kTypeText)) {
    return {std::move(name), std::move(value), "1", "0", std::move(type)};
}

// ---- the clicked value joining the filter state ----

struct DrillValueCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* what;
    // Entries added to the state before the click.
    std::vector<FilterEntry> before;
    const char* name;
    const char* value;
    // The macro's SQL fragment, where {R} marks the spot for the quoted literal; an empty fragment
    // means the literal stands alone or the value is a parameter.
    const char* fragment;
    FilterEntry expected;  // the entry the drill name leads to afterwards
};

// Macro values become SQL literals with single quotes doubled, so "O'BRIEN" turns into 'O''BRIEN',
// and a value that looks like SQL stays inside one literal. Parameter values are stored unchanged,
// and an existing filter's type is kept.
TEST(DrillValue, JoinsTheFilterStateQuotedForMacrosAndRawForParameters) {
    const std::vector<DrillValueCase> cases = {
        {"no filter of that name: a text parameter", {}, "REGIAO", "Sul", "", paramEntry("REGIAO", "Sul")},
        {"a parameter filter takes the raw value, its type stays",
         {paramEntry("FILIAL", "11", "NUMERO")},
         "FILIAL",
         "10",
         "",
         paramEntry("FILIAL", "10", "NUMERO")},
        {"a macro filter: the literal in its fragment",
         {macroEntry("REGIOES", "AND REGIAO IN ('Norte','Sul')")},
         "REGIOES",
         "Centro-Oeste",
         "AND REGIAO IN ({R})",
         macroEntry("REGIOES", "AND REGIAO IN ('Centro-Oeste')")},
        {"a quote is doubled",
         {macroEntry("REGIAO", "")},
         "REGIAO",
         "O'BRIEN",
         "AND REGIAO = {R}",
         macroEntry("REGIAO", "AND REGIAO = 'O''BRIEN'")},
        {"SQL typed as a category stays one literal",
         {macroEntry("REGIAO", "x")},
         "REGIAO",
         "1) OR (1=1",
         "AND REGIAO IN ({R})",
         macroEntry("REGIAO", "AND REGIAO IN ('1) OR (1=1')")},
        {"a macro filter without a fragment: the bare literal",
         {macroEntry("REGIAO", "x")},
         "REGIAO",
         "ação 'x' % $ &",
         "",
         macroEntry("REGIAO", "'ação ''x'' % $ &'")},
        {"a lower-case name nobody mentions upper-cased: a new parameter under the upper-cased name",
         {paramEntry("filial", "3")},
         "filial",
         "10",
         "",
         paramEntry("FILIAL", "10")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterState state;
        for (const auto& entry : c.before) state.add(entry);
        putDrillValue(state, c.name, c.value, c.fragment);
        // Looks up by the expected name, not the clicked one: in the lower-case case the new entry
        // lives under "FILIAL" while "filial" stays untouched.
        const FilterEntry* entry = state.find(c.expected.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, c.expected.value);
        EXPECT_EQ(entry->macroFlag, c.expected.macroFlag);
        EXPECT_EQ(entry->filterType, c.expected.filterType);
        EXPECT_EQ(entry->visible, c.expected.visible);
    }
}

// Drilling twice on the same name replaces its value rather than adding a second entry, so three
// clicks over two names plus one dashboard filter leave exactly three entries.
TEST(DrillValue, LevelsKeepTheValuesOfTheLevelsAbove) {
    FilterState state;
    state.add(paramEntry("DATA_INI", "01/01/2026", "DATA"));
    putDrillValue(state, "REGIAO", "Sul", "");
    putDrillValue(state, "FILIAL", "10", "");
    putDrillValue(state, "REGIAO", "Norte", "");
    ASSERT_EQ(state.entries().size(), 3u);
    EXPECT_EQ(state.find("DATA_INI")->value, "01/01/2026");
    EXPECT_EQ(state.find("REGIAO")->value, "Norte");
    EXPECT_EQ(state.find("FILIAL")->value, "10");
}

// The written state is compared as text after one parse, so every entry, flag and type must
// survive the round trip, including the doubled quote and an empty date value.
TEST(DrillState, ReadsBackWhatTheViewerWritesAndRefusesOtherTexts) {
    FilterState written;
    written.add(macroEntry("REGIOES", "AND REGIAO IN ('O''BRIEN')"));
    written.add(paramEntry("DATA_INI", "", "DATA"));
    written.add(paramEntry("seq_pla_user_login", "42"));
    const FilterState read = parseDrillState(drillStateText(written));
    EXPECT_EQ(drillStateText(read), drillStateText(written));

    // Members that are not arrays of entries are left out; the first entry of a member counts.
    const FilterState odd = parseDrillState(
        R"({"A": "x", "B": [], "C": [1], "D": [{"VALOR": "1", "TP_MACRO_PARAM": "0"}, {"VALOR": "2"}]})");
    // Only D is left: A is a string, B is an empty array, and C's first element is not an object.
    // D takes its value "1" from its first element, and the second element is ignored.
    ASSERT_EQ(odd.entries().size(), 1u);
    EXPECT_EQ(odd.find("D")->value, "1");

    // Empty text, a top-level array or string, and truncated JSON all throw std::invalid_argument.
    for (const char* text : {"", "[]", "\"x\"", "{", "{\"A\": [{\"VALOR\": 1}"})
        EXPECT_THROW(parseDrillState(text), std::invalid_argument) << text;
}

// ---- the window against a database ----

constexpr std::int64_t kDashboard = 1;
// Dashboard whose REGIAO filter is a macro with a fragment, used by indicator 17.
constexpr std::int64_t kMacroDashboard = 2;
// Detail query that echoes the bound REGIAO and FILIAL as text columns, so tests can read what was
// bound. The quotes are doubled because the text is spliced into an SQL string literal in SetUp;
// the stored query reads ',' and ''. COALESCE makes NOMES an empty string when no store matches.
constexpr const char* kDetailSql =
    "SELECT COUNT(*) AS N, COALESCE(STRING_AGG(NOME, '','' ORDER BY ID), '''') AS NOMES, "
    "CAST(:REGIAO AS TEXT) AS P_REGIAO, CAST(:FILIAL AS TEXT) AS P_FILIAL FROM LOJAS "
    "WHERE REGIAO LIKE :REGIAO AND CAST(ID AS TEXT) LIKE :FILIAL &REGIOES";

// Stores in three regions (one named with a quote). Indicators: by region (11) drills to the branches of
// the region (12), which drill to a detail table (13); a branch table (16) drills to the detail from its
// FILIAL column; 14 does not drill, 15 drills to an indicator that is gone; 17 drills by region into a
// query filtered by the macro of dashboard 2's region filter (18); 19 drills into a query that fails (20);
// 21 drills by region into the branch table, 23 into a card (22).
class DrillDownTest : public ::testing::Test {
  protected:
    // Runs the schema migration with its log folder under the temp directory, named after the test
    // schema, and removes the folder afterwards. It then seeds the rows the tests depend on, and
    // installs a main module last so that drill state has somewhere to live.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-drill-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        sql("CREATE TABLE LOJAS (ID INTEGER, REGIAO VARCHAR(20), NOME VARCHAR(40))");
        sql("INSERT INTO LOJAS VALUES (10, 'Sul', 'Porto Alegre'), (11, 'Sul', 'Curitiba'), "
            "(20, 'Norte', 'Manaus'), (30, 'O''BRIEN', 'Dublin')");
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1), (2, 'Macro', "
            "1)");
        // Dashboard 1 has FILIAL as a plain parameter filter (TP_MACRO_PARAM 0); dashboard 2 has
        // REGIAO as a multi-select macro whose fragment takes the literal at {R}.
        sql("INSERT INTO DASHFILTROS (ID, MACRO, DESC_MACRO, ID_DASHBOARD, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, CODIGO, VISIVEL, REALTIME, ID_ORDENACAO) VALUES "
            "(101, 'FILIAL', 'Filial', 1, 0, 'TEXTO', 0, NULL, 1, 0, 10), "
            "(201, 'REGIAO', 'Região', 2, 1, 'TEXTO', 1, 'AND REGIAO IN ({R})', 1, 0, 10)");
        // Queries 1 and 2 read the &REGIOES macro; query 4 reads &REGIAO, which dashboard 2's
        // REGIAO filter fills; query 5 reads a table that does not exist, so opening it fails.
        sql(std::string("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES "
                        "(1, 'Por região', 'SELECT REGIAO, COUNT(*) AS N FROM LOJAS WHERE 1=1 &REGIOES "
                        "GROUP BY REGIAO ORDER BY REGIAO', 1, 0), "
                        "(2, 'Filiais', 'SELECT CAST(ID AS TEXT) AS FILIAL, COUNT(*) AS N FROM LOJAS "
                        "WHERE REGIAO LIKE :REGIAO &REGIOES GROUP BY ID ORDER BY ID', 1, 0), "
                        "(3, 'Detalhe', '") +
            kDetailSql +
            "', 1, 0), "
            "(4, 'Lojas', 'SELECT COUNT(*) AS N, COALESCE(STRING_AGG(NOME, '','' ORDER BY ID), '''') AS "
            "NOMES FROM LOJAS WHERE 1=1 &REGIAO', 1, 0), "
            "(5, 'Quebrada', 'SELECT * FROM TABELA_QUE_NAO_EXISTE', 1, 0)");
        // Field descriptions per query; "Filial" is what the drill window caption shows for the
        // FILIAL field.
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) VALUES "
            "(1, 1, 'REGIAO', 'Região', 'texto', 1), (2, 1, 'N', 'Lojas', 'inteiro', 2), "
            "(3, 2, 'FILIAL', 'Filial', 'texto', 1), (4, 2, 'N', 'Lojas', 'inteiro', 2), "
            "(5, 3, 'N', 'Lojas', 'inteiro', 1), (6, 3, 'NOMES', 'Nomes', 'texto', 2), "
            "(7, 4, 'N', 'Lojas', 'inteiro', 1), (8, 4, 'NOMES', 'Nomes', 'texto', 2)");
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, DRILLDOWN, "
            "ID_IND_DRILLDOWN) VALUES "
            "(11, 'Por região', 'Grafico', 1, 1, 1, 12), (12, 'Filiais da região', 'Grafico', 2, 1, 1, 13), "
            "(13, 'Detalhe', 'Tabela', 3, 1, 0, NULL), (14, 'Sem drill', 'Grafico', 1, 1, 0, 12), "
            "(15, 'Alvo apagado', 'Grafico', 1, 1, 1, 999), (16, 'Tabela de filiais', 'Tabela', 2, 1, 1, "
            "13), "
            "(17, 'Por região (macro)', 'Grafico', 1, 1, 1, 18), (18, 'Lojas da região', 'Tabela', 4, 1, 0, "
            "NULL), (19, 'Para a quebrada', 'Grafico', 1, 1, 1, 20), (20, 'Quebrada', 'Card', 5, 1, 0, "
            "NULL), (21, 'Por região (tabela)', 'Grafico', 1, 1, 1, 16), (22, 'Resumo', 'Card', 3, 1, 0, "
            "NULL), "
            "(23, 'Por região (card)', 'Grafico', 1, 1, 1, 22)");
        // Indicator items. The item with AGRUPADOR 1 is the grouping field a click drills by;
        // indicator 16 marks FILIAL as both a series and the grouping column.
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TP_GRAFICO) VALUES "
            "(1, 11, 'N', 1, 0, 20, 'Colunas'), (2, 11, 'REGIAO', 0, 1, 10, NULL), "
            "(3, 12, 'FILIAL', 0, 1, 10, NULL), (4, 12, 'N', 1, 0, 20, 'Barras'), "
            "(5, 13, 'N', 1, 0, 10, NULL), (6, 13, 'NOMES', 1, 0, 20, NULL), "
            "(7, 14, 'REGIAO', 0, 1, 10, NULL), (8, 15, 'REGIAO', 0, 1, 10, NULL), "
            "(9, 16, 'FILIAL', 1, 1, 10, NULL), (10, 16, 'N', 1, 0, 20, NULL), "
            "(11, 17, 'REGIAO', 0, 1, 10, NULL), (12, 18, 'N', 1, 0, 10, NULL), "
            "(13, 18, 'NOMES', 1, 0, 20, NULL), (14, 19, 'REGIAO', 0, 1, 10, NULL), "
            "(15, 21, 'REGIAO', 0, 1, 10, NULL), (16, 22, 'N', 1, 0, 10, NULL), "
            "(17, 23, 'REGIAO', 0, 1, 10, NULL)");
        // The module is created on the session's queue, with user key "42".
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = "42";
            ts_.session().setModule(std::move(module));
        });
    }

    void sql(const std::string& statement) { db_.connection().execute(statement); }

    // A click on the desktop viewer, with the wait mask answered.
    void drill(std::int64_t indicator, const std::string& field, const std::string& value,
               const FilterState& state = {}, std::int64_t dashboard = kDashboard) {
        // Clears the recorded operations first, so each test sees only this click's output. A mask
        // operation is answered with maskReady, as the browser would answer it; clicks that lead
        // nowhere send no mask.
        ts_.clear();
        ts_.run([&] {
            drillDownFromViewer(ts_.session(), indicator, field, value, dashboard, drillStateText(state));
        });
        if (!ts_.ops("mask").empty()) ts_.maskReady();
    }

    // On the session's queue.
    TfmChartDetail* findWindow() {
        // Returns the first root form that is a TfmChartDetail, or null when no drill window is
        // open.
        for (const auto& root : ts_.session().roots())
            if (auto* form = dynamic_cast<TfmChartDetail*>(root.get())) return form;
        return nullptr;
    }
    // at() throws when the tab position is out of range.
    TUniTabSheet* tabAt(std::size_t tab) { return findWindow()->pageControl().pages().at(tab); }

    // The name of the indicator component shown in the tab at that position.
    std::string componentIn(std::size_t tab) {
        return ts_.eval([&] {
            const auto& children = tabAt(tab)->children();
            // Empty when the tab has no component, as happens when the target query failed.
            return children.empty() ? std::string() : children.front()->name();
        });
    }

    TfmChartDetail* window() {
        return ts_.eval([&] { return findWindow(); });
    }
    std::vector<std::string> tabCaptions() {
        return ts_.eval([&] {
            std::vector<std::string> captions;
            for (auto* tab : findWindow()->pageControl().pages())
                captions.push_back(framework::textOf(tab->get("caption")));
            return captions;
        });
    }
    // A field of the query of the tab at that position.
    std::string tabField(std::size_t tab, const char* field) {
        return ts_.eval([&] {
            // Reads the first query among the tab's components: "(fechada)" when it is closed,
            // "(sem query)" when the tab has none.
            for (const auto& component : tabAt(tab)->components())
                if (auto* query = dynamic_cast<TUniQuery*>(component.get()))
                    return query->isOpen() ? query->field(field).asString() : std::string("(fechada)");
            return std::string("(sem query)");
        });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

// Indicator 11 leads to 12 by its grouping field REGIAO, and an empty clicked field falls back to
// that field. For table 16, only the exact grouping column name yields a parameter: "N" is a
// series, and "filial" differs in case.
TEST_F(DrillDownTest, FindsWhereAClickLeads) {
    auto& connection = db_.connection();
    const auto link = findDrillLink(connection, 11);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->targetId, 12);
    EXPECT_EQ(link->groupField, "REGIAO");
    EXPECT_EQ(link->paramName(""), "REGIAO");
    EXPECT_EQ(findDrillLink(connection, 16)->paramName("FILIAL"), "FILIAL");
    EXPECT_EQ(findDrillLink(connection, 16)->paramName("N"), std::nullopt);
    EXPECT_EQ(findDrillLink(connection, 16)->paramName("filial"), std::nullopt);
    // 13 and 14 have DRILLDOWN 0 (14 despite having a target), 15 points at the missing indicator
    // 999, and 999 itself does not exist.
    for (std::int64_t none : {13, 14, 15, 999}) EXPECT_FALSE(findDrillLink(connection, none)) << none;
}

TEST_F(DrillDownTest, ClicksThatLeadNowhereOpenNothing) {
    struct Case {
        std::int64_t indicator;
        const char* field;
    };
    // Each case ends before the mask: no mask operation is recorded and no window opens.
    for (const Case c : {Case{14, ""}, Case{15, ""}, Case{13, "N"}, Case{16, "N"}, Case{999, ""}}) {
        SCOPED_TRACE(c.indicator);
        drill(c.indicator, c.field, "10");
        EXPECT_TRUE(ts_.ops("mask").empty());
        EXPECT_EQ(window(), nullptr);
    }
}

// Indicator 12 groups by FILIAL and drills to 13, whose query is kDetailSql. The caption joins the
// field description with the value, and the module records the indicator, parameter and dashboard
// of the drill.
TEST_F(DrillDownTest, OpensTheTargetWithTheClickedValueUnderTheMask) {
    drill(12, "", "10");
    EXPECT_EQ(ts_.ops("mask").front()["text"], "Carregando drilldown....");
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(ts_.eval([&] { return framework::textOf(findWindow()->get("caption")); }),
              "Análise detalhada — Filial: 10");
    EXPECT_TRUE(ts_.eval([&] { return findWindow()->name().rfind("form", 0) == 0; }));
    auto& module = session::UniMainModule(ts_.session());
    EXPECT_EQ(module.DrillIndicatorId, "12");
    EXPECT_EQ(module.DrillParamName, "FILIAL");
    EXPECT_EQ(module.DrillDashboardId, "1");
    // The dashboard's FILIAL filter was empty, so the state held no FILIAL: the click binds it all the same.
    EXPECT_EQ(tabCaptions(), std::vector<std::string>{"Detalhe"});
    EXPECT_EQ(tabField(0, "P_FILIAL"), "10");
    EXPECT_EQ(tabField(0, "NOMES"), "Porto Alegre");
}

// Values that read as SQL reach the query only as bound parameter values. P_FILIAL echoes them
// unchanged and no store matches them, so NOMES is empty.
TEST_F(DrillDownTest, ParameterValuesAreBoundWhateverTheUserClicked) {
    struct Case {
        std::int64_t indicator;
        const char* field;
        const char* value;
        const char* param;
        const char* names;
    };
    const std::vector<Case> cases = {
        {16, "FILIAL", "11", "P_FILIAL", "Curitiba"},
        {12, "", "1) OR (1=1", "P_FILIAL", ""},
        {12, "", "'; DROP TABLE LOJAS; --", "P_FILIAL", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        drill(c.indicator, c.field, c.value);
        ASSERT_NE(window(), nullptr);
        EXPECT_EQ(tabField(0, c.param), c.value);
        EXPECT_EQ(tabField(0, "NOMES"), c.names);
        ts_.run([&] { findWindow()->close(); });
        ts_.settle();
    }
    // The stores table still holds its four rows after the injected-looking values.
    EXPECT_EQ(db_.connection().execute("SELECT COUNT(*) FROM LOJAS").value(0, 0), "4");
}

// Level 1 is indicator 12 filtered to Sul, whose first branch is 10. Building a tab for FILIAL 11
// drills on to 13, where the click replaces the dashboard's FILIAL of 30 with 11 and keeps REGIAO
// Sul from the level above. The new tab becomes the active page.
TEST_F(DrillDownTest, TwoLevelsGiveTheDeepestTabBothValues) {
    FilterState dashboard;
    dashboard.add(paramEntry("FILIAL", "30"));
    drill(11, "", "Sul", dashboard);
    ASSERT_NE(window(), nullptr);
    // Level 1: the branches of the south only (no REGIAO filter on the dashboard: the parameter takes it).
    EXPECT_EQ(tabField(0, "FILIAL"), "10");
    ts_.run([&] { findWindow()->buildDrillTab("FILIAL", "11", 12); });
    EXPECT_EQ(tabCaptions(), (std::vector<std::string>{"Filiais da região", "Detalhe"}));
    EXPECT_EQ(tabField(1, "P_REGIAO"), "Sul");
    EXPECT_EQ(tabField(1, "P_FILIAL"), "11");
    EXPECT_EQ(tabField(1, "NOMES"), "Curitiba");
    EXPECT_TRUE(ts_.eval([&] { return findWindow()->pageControl().activePage() == tabAt(1); }));
}

// Closing through the client's close event clears the drill fields on the module. The next drill
// starts again from the dashboard's own state: the earlier FILIAL level is gone, DATA_INI is kept,
// and Norte's only branch is 20.
TEST_F(DrillDownTest, ClosingAndDrillingAgainStartsFromTheDashboardsState) {
    FilterState dashboard;
    dashboard.add(paramEntry("DATA_INI", "01/01/2026", "DATA"));
    drill(11, "", "Sul", dashboard);
    ts_.run([&] { findWindow()->buildDrillTab("FILIAL", "11", 12); });
    ts_.fire(window()->name(), "close");
    ts_.settle();
    EXPECT_EQ(window(), nullptr);
    auto& module = session::UniMainModule(ts_.session());
    EXPECT_EQ(module.DrillIndicatorId, "");
    EXPECT_EQ(module.DrillParamValue, "");

    drill(11, "", "Norte", dashboard);
    ASSERT_NE(window(), nullptr);
    const FilterState state = ts_.eval([&] { return findWindow()->filterState(); });
    EXPECT_EQ(state.find("FILIAL"), nullptr);
    EXPECT_EQ(state.find("REGIAO")->value, "Norte");
    EXPECT_EQ(state.find("DATA_INI")->value, "01/01/2026");
    EXPECT_EQ(tabField(0, "FILIAL"), "20");
}

// Indicator 17 on dashboard 2 drills to 18, whose query uses the REGIAO macro. The clicked value
// replaces the dashboard's list as a single quoted literal in the fragment. O'BRIEN matches
// Dublin, and the SQL-like values match no region, so the count is 0.
TEST_F(DrillDownTest, AMacroFilterGetsTheClickedValueAsALiteralInItsFragment) {
    struct Case {
        const char* value;
        const char* count;
        const char* names;
    };
    for (const Case c : {Case{"O'BRIEN", "1", "Dublin"}, Case{"1) OR (1=1", "0", ""},
                         Case{"Sul') OR ('a'='a", "0", ""}, Case{"Norte", "1", "Manaus"}}) {
        SCOPED_TRACE(c.value);
        FilterState dashboard;
        dashboard.add(macroEntry("REGIAO", "AND REGIAO IN ('Sul','Norte')"));
        drill(17, "", c.value, dashboard, kMacroDashboard);
        ASSERT_NE(window(), nullptr);
        EXPECT_EQ(tabField(0, "N"), c.count);
        EXPECT_EQ(tabField(0, "NOMES"), c.names);
        ts_.run([&] { findWindow()->close(); });
        ts_.settle();
    }
}

// Indicator 19 drills to 20, whose query reads a missing table. The tab is still added with its
// caption but has no component and no query, and one 8-second toast reports the error.
TEST_F(DrillDownTest, ATargetQueryThatFailsLeavesItsTabEmptyWithAToast) {
    drill(19, "", "Sul");
    ASSERT_NE(window(), nullptr);
    const auto toasts = ts_.toasts();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0]["text"].get<std::string>().rfind("Erro ao abrir query do indicador: ", 0), 0u);
    EXPECT_EQ(toasts[0]["ms"], 8000);
    EXPECT_EQ(tabCaptions(), std::vector<std::string>{"Quebrada"});
    EXPECT_TRUE(ts_.eval([&] { return tabAt(0)->children().empty(); }));
    EXPECT_EQ(tabField(0, "N"), "(sem query)");
}

// Sul's branches are 10 and 11 in ID order, so point 1 of the level-1 chart is branch 11. The
// event goes to the chart element, named after the component plus "_grafico".
TEST_F(DrillDownTest, ClicksInsideTheWindowOpenTheNextLevelFromTheShownTabOnly) {
    drill(11, "", "Sul");
    const std::string branches = componentIn(0);
    ASSERT_EQ(branches.rfind("Chart", 0), 0u) << branches;
    ts_.fire(branches + "_grafico", "seriesclick", {.data = {{"series", 0}, {"point", 1}}});
    EXPECT_EQ(tabCaptions(), (std::vector<std::string>{"Filiais da região", "Detalhe"}));
    EXPECT_EQ(tabField(1, "P_REGIAO"), "Sul");
    EXPECT_EQ(tabField(1, "P_FILIAL"), "11");
    const std::string detail = componentIn(1);
    EXPECT_NE(detail, branches);

    // The first tab is no longer shown: its chart opens nothing.
    ts_.fire(branches + "_grafico", "seriesclick", {.data = {{"series", 0}, {"point", 0}}});
    // The click on the tab that is no longer shown adds no tab.
    EXPECT_EQ(tabCaptions().size(), 2u);

    // A table drills from its grouping column only.
    ts_.run([&] { findWindow()->close(); });
    ts_.settle();
    drill(21, "", "Sul");
    const std::string table = componentIn(0);
    ASSERT_EQ(table.rfind("Table", 0), 0u) << table;
    // Column 1 is N, not the grouping column, so no tab is added; column 0 of row 1 is FILIAL 11.
    ts_.fire(table, "cellclick", {.data = {{"key", 1}, {"col", 1}}});
    EXPECT_EQ(tabCaptions().size(), 1u);
    ts_.fire(table, "cellclick", {.data = {{"key", 1}, {"col", 0}}});
    EXPECT_EQ(tabCaptions(), (std::vector<std::string>{"Tabela de filiais", "Detalhe"}));
    EXPECT_EQ(tabField(1, "P_FILIAL"), "11");
    EXPECT_EQ(tabField(1, "NOMES"), "Curitiba");

    // A closed tab takes its query along; the next level is named apart from every earlier one.
    ts_.run([&] { findWindow()->pageControl().closePage(*tabAt(1)); });
    // After tab 1 is closed, row 0 (branch 10) opens a new second tab whose component name differs
    // from the closed one's.
    ts_.fire(table, "cellclick", {.data = {{"key", 0}, {"col", 0}}});
    EXPECT_EQ(tabField(1, "NOMES"), "Porto Alegre");
    EXPECT_NE(componentIn(1), detail);
}

// The sheet names of an .xlsx workbook, as its workbook part lists them.
std::string workbookPart(const fs::path& file) {
    // Prints xl/workbook.xml from the archive using Python's zipfile module; the path is wrapped
    // in single quotes for the shell.
    const std::string command =
        "python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
        ".read('xl/workbook.xml').decode())\" '" +
        file.string() + "'";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0; the text stays empty when popen fails.
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The context menu opens a popup at the click's coordinates, and its ExpExcel item sends a
// download named after the indicator. Table 16 exports .xlsx, while chart 12 and card 22 export
// .xls.
TEST_F(DrillDownTest, TheContextMenuExportsTablesAsXlsxAndChartsAndCardsAsXls) {
    struct Case {
        std::int64_t indicator;
        const char* fileName;
    };
    for (const Case c :
         {Case{21, "Tabela de filiais.xlsx"}, Case{11, "Filiais da região.xls"}, Case{23, "Resumo.xls"}}) {
        SCOPED_TRACE(c.fileName);
        drill(c.indicator, "", "Sul");
        const std::string component = componentIn(0);
        ASSERT_FALSE(component.empty());
        ts_.fire(component, "contextmenu", {.data = {{"x", 120}, {"y", 80}}});
        const Json popup = ts_.lastOp("call");
        EXPECT_EQ(popup["m"], "popup");
        EXPECT_EQ(popup["a"], Json::array({120, 80}));
        ts_.fire("UniPopupMenu", "click", {.data = {{"id", "ExpExcel"}}});
        const Json download = ts_.lastOp("download");
        ASSERT_FALSE(download.is_null());
        EXPECT_EQ(download["filename"], c.fileName);
        const std::string name = c.fileName;
        if (name.ends_with(".xlsx")) {  // the sheet is named by the table's title, as on the viewer
            const std::string url = download["url"];
            // The file key is the part of the URL after the last slash.
            const auto file = ts_.session().files().download(url.substr(url.rfind('/') + 1));
            ASSERT_TRUE(file.has_value());
            // Drops the 5 characters of ".xlsx" to get the expected sheet name, for example
            // "Tabela de filiais".
            EXPECT_NE(workbookPart(file->path).find("name=\"" + name.substr(0, name.size() - 5) + "\""),
                      std::string::npos);
        }
        ts_.run([&] { findWindow()->close(); });
        ts_.settle();
    }
}

}  // namespace
