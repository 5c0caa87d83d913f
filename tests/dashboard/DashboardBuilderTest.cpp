/*
 * Tests for building dashboards, run against a migrated test database. The first fixture seeds
 * sales rows, stored queries, indicators, filters and placements. Each test then builds a
 * dashboard onto a fresh page with buildDashboard and checks widget names, owned queries,
 * properties, client events and raised handlers. The second fixture loads the demo definitions and
 * compares the names built on desktop and mobile. find, property and clientEvent search root_,
 * which openPage sets, so they only work after build or openPage. PageBuild state such as
 * placementCounter stays in build_ between builds in one test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TTableBI.hpp"
#include "components/TUniCheckComboBoxBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardBuilder.hpp"
#include "db/SqlText.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "support/DemoDashboards.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using components::TCardBI;
using components::TpanelBI;
using components::TProgressCircle;
using components::TTableBI;
using framework::Json;
using framework::TUniQuery;
using framework::Widget;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// User key given to the session module, and used by the detail test's parameter binding and the
// filter-bar test.
constexpr const char* kUser = "42";
// Title with markup, double quotes, an apostrophe and an ampersand, used to check descriptions
// stay plain text. Its apostrophe means it must pass through quoted() before it goes into a SQL
// literal.
constexpr const char* kHostile = "Valor <img src=x onerror=alert(1)> \"aspas\" d'água & 100% </script>";

// Thirty sales in three regions and a sequence every run of the chart query draws from, so a test can count
// the runs. Stored queries 1 (charts) and 12 (cards) tell whether the reuse is on the exact id; 13 feeds two
// tables; 14 fails; 15 feeds the progress circle.
//
// Dashboard 1 places every kind: two charts on query 1 (one at LEFT 0 width 1000, one at LEFT 500 width
// 300), three cards on query 12 (one with a hostile title), two tables on query 13 (paged and grouped / not),
// a progress circle, an indicator of an unknown kind, a realtime "Card" filter, a realtime "Combo" filter, a
// realtime placement whose filter is gone and a placement whose indicator was deleted. Dashboard 2 places a
// card, then a chart on the failing query, then a chart on query 1.
class DashboardBuilderTest : public ::testing::Test {
  protected:
    // The schema is migrated before any insert, because the CAD* and DASH* tables come from the
    // migration. The session module is created last, inside ts_.run, so it connects to the
    // database that was just seeded.
    void SetUp() override {
        // The log folder is named after the test database's schema, so each database gets its own
        // folder; it is deleted once the migration returns.
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-builder-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        // Query 1 selects NEXTVAL from this sequence in a subselect, so each execution advances it
        // by one and runs() can count executions.
        sql("CREATE SEQUENCE RODADAS");
        sql("CREATE TABLE VENDAS_T (ID INTEGER, REGIAO VARCHAR(20), VALOR NUMERIC(12,2))");
        // I % 3 picks the region: 0 is Norte, 1 is Sul, anything else is Leste. With 1..30 that
        // gives ten rows per region, and VALOR = I * 10 (I = 7 gives Sul, 70).
        sql("INSERT INTO VENDAS_T SELECT I, CASE I % 3 WHEN 0 THEN 'Norte' WHEN 1 THEN 'Sul' ELSE 'Leste' "
            "END, "
            "I * 10 FROM GENERATE_SERIES(1, 30) AS I");
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1), (2, 'Falha', "
            "1)");
        // Query 1 carries the macro &REGIAO after WHERE 1=1, where a filter's CODIGO can be
        // spliced in. Query 13 uses the bound parameter :REGIAO instead. The doubled quotes around
        // rodadas escape the sequence name inside the stored SQL literal. Query 16 returns
        // ID/DESCRICAO pairs, which makes it usable as the list for filter 303.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES "
            "(1, 'Por região', 'SELECT REGIAO, SUM(VALOR) AS TOTAL, MAX(R.N) AS RODADA FROM VENDAS_T, "
            "(SELECT NEXTVAL(''rodadas'') AS N) R WHERE 1=1 &REGIAO GROUP BY REGIAO ORDER BY REGIAO', 1), "
            "(12, 'Resumo', 'SELECT COUNT(*) AS QTD, SUM(VALOR) AS TOTAL FROM VENDAS_T', 1), "
            "(13, 'Vendas', 'SELECT ID, REGIAO, VALOR FROM VENDAS_T WHERE REGIAO LIKE :REGIAO ORDER BY ID', "
            "1), "
            "(14, 'Quebrada', 'SELECT * FROM NAO_EXISTE', 1), "
            "(15, 'Meta', 'SELECT 42 AS PERC', 1), "
            "(16, 'Regiões', 'SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VENDAS_T ORDER BY 1', "
            "1)");
        // Field 8 declares CIDADE for query 13 even though that query never selects it. The table
        // test relies on this field having a description but no column.
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO) VALUES "
            "(1, 1, 'REGIAO', 'Região', 'texto'), (2, 1, 'TOTAL', 'Total', 'numero'), "
            "(3, 12, 'QTD', 'Vendas', 'inteiro'), (4, 12, 'TOTAL', 'Total', 'numero'), "
            "(5, 13, 'ID', 'Venda', 'inteiro'), (6, 13, 'REGIAO', 'Região', 'texto'), "
            "(7, 13, 'VALOR', 'Valor', 'numero'), (8, 13, 'CIDADE', 'Cidade', 'texto'), "
            "(9, 15, 'PERC', 'Meta', 'numero')");
        // 203 has a readable colour text and 204 one that is not a colour. 209 has the kind
        // 'Mapa', which the builder does not know, and 210 takes the hostile title. The flag
        // columns feed the legend, percent label, animation, paging, grouping and total settings
        // checked later.
        sql(std::string(
                "INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, "
                "CORTOPO_CARD, GRAF_LEGEND, LABEL_PERCENT, ANIMA_PROGRESS, COR_PROGRESS, PAGINA_GRID, "
                "AGRUP_TABELA, AGRUP_CAMPO_TABELA, TABELA_TOTAL_GRUPO, TABELA_TOTAL_GERAL) VALUES "
                "(201, 'Vendas por região', 'Grafico', 1, 1, NULL, 1, 0, 0, NULL, 1, 0, NULL, 0, 0), "
                "(202, 'Participação', 'Grafico', 1, 1, NULL, 0, 1, 0, NULL, 1, 0, NULL, 0, 0), "
                "(203, 'Resumo', 'Card', 12, 1, '$000000FF', 0, 0, 0, NULL, 1, 0, NULL, 0, 0), "
                "(204, 'Acumulado', 'Card', 12, 1, 'não é cor', 0, 0, 0, NULL, 1, 0, NULL, 0, 0), "
                "(205, 'Tabela de vendas', 'Tabela', 13, 1, NULL, 0, 0, 0, NULL, 1, 1, 'REGIAO', 1, 1), "
                "(206, 'Tabela simples', 'Tabela', 13, 1, NULL, 0, 0, 0, NULL, 0, 0, NULL, 0, 0), "
                "(207, 'Meta', 'Progress', 15, 1, NULL, 0, 1, 1, 'clRed', 1, 0, NULL, 0, 0), "
                "(208, 'Quebrada', 'Grafico', 14, 1, NULL, 0, 0, 0, NULL, 1, 0, NULL, 0, 0), "
                "(209, 'Mapa', 'Mapa', 12, 1, NULL, 0, 0, 0, NULL, 1, 0, NULL, 0, 0), "
                "(210, '") +
            quoted(kHostile) + "', 'Card', 12, 1, NULL, 0, 0, 0, NULL, 1, 0, NULL, 0, 0)");
        // Per indicator, ID_ORDENACAO sets the item order. ATIVA_FILTRO_TABELA = 1 asks for a
        // filter box, which only 205's REGIAO and CIDADE items do.
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD, "
            "TP_GRAFICO, ATIVA_FILTRO_TABELA) VALUES "
            "(1, 201, 'REGIAO', 0, 1, 10, NULL, NULL, 0), (2, 201, 'TOTAL', 1, 0, 20, NULL, 'Colunas', 0), "
            "(3, 202, 'REGIAO', 0, 1, 10, NULL, NULL, 0), (4, 202, 'TOTAL', 1, 0, 20, NULL, 'Pizza', 0), "
            "(5, 203, 'QTD', 1, 0, 10, 'Vendas', NULL, 0), (6, 204, 'TOTAL', 1, 0, 10, 'Total', NULL, 0), "
            "(7, 205, 'ID', 1, 0, 10, NULL, NULL, 0), (8, 205, 'REGIAO', 1, 0, 20, NULL, NULL, 1), "
            "(9, 205, 'VALOR', 1, 0, 30, NULL, NULL, 0), (10, 205, 'CIDADE', 0, 0, 40, NULL, NULL, 1), "
            "(11, 206, 'ID', 1, 0, 10, NULL, NULL, 0), (12, 206, 'VALOR', 1, 0, 20, NULL, NULL, 0), "
            "(13, 207, 'PERC', 1, 0, 10, NULL, NULL, 0), (14, 210, 'QTD', 1, 0, 10, 'Vendas', NULL, 0)");
        // 301 is a realtime 'Card' filter and 302 a realtime 'Combo' filter. 303 is not realtime:
        // it is a multi-select list fed by query 16, whose CODIGO becomes an IN clause.
        // ID_ORDENACAO puts 303 first.
        sql("INSERT INTO DASHFILTROS (ID, MACRO, DESC_MACRO, ID_DASHBOARD, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, ID_CONSULTA, CODIGO, VISIVEL, REALTIME, TIPO_REALTIME, ID_ORDENACAO) VALUES "
            "(301, 'CIDADE', 'Cidade d''Ávila <b>', 1, 1, 'TEXTO', 0, NULL, 'AND CIDADE = {C}', 1, 1, "
            "'Card', "
            "20), "
            "(302, 'LOJA', 'Loja', 1, 1, 'TEXTO', 0, NULL, 'AND LOJA = {L}', 1, 1, 'Combo', 30), "
            "(303, 'REGIAO', 'Região', 1, 1, 'TEXTO', 1, 16, 'AND REGIAO IN ({R})', 1, 0, NULL, 10)");
        // With IND_FILTRO = 1, ID_INDICADOR holds a DASHFILTROS id: 301, 302 and 399, the last of
        // which has no row. Placement 13 points at indicator 999, which does not exist. "left" is
        // quoted as an identifier. Placements 20 to 22 make up dashboard 2: a card, the failing
        // chart, then a chart on query 1.
        sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, TOP, \"left\", LARGURA, "
            "ALTURA) VALUES "
            "(1, 1, 201, 0, 0, 0, 1000, 300), (2, 1, 202, 0, 310, 500, 300, 300), "
            "(3, 1, 203, 0, 620, 0, 200, 100), (4, 1, 204, 0, 620, 210, 200, 100), "
            "(5, 1, 210, 0, 620, 420, 200, 100), (6, 1, 205, 0, 730, 0, 600, 300), "
            "(7, 1, 206, 0, 1040, 0, 600, 300), (8, 1, 207, 0, 620, 630, 200, 100), "
            "(9, 1, 209, 0, 0, 0, 100, 100), (10, 1, 301, 1, 310, 0, 260, 150), "
            "(11, 1, 302, 1, 310, 0, 260, 150), (12, 1, 399, 1, 310, 0, 260, 150), "
            "(13, 1, 999, 0, 0, 0, 100, 100), "
            "(20, 2, 203, 0, 0, 0, 200, 100), (21, 2, 208, 0, 0, 210, 300, 300), "
            "(22, 2, 201, 0, 0, 520, 300, 300)");
        // The module is created and installed on the session thread, with the fixed user key.
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = kUser;
            ts_.session().setModule(std::move(module));
        });
    }

    // Each apostrophe is doubled in place. After the insert at `at`, the original apostrophe sits
    // at at + 1, so the next search starts at at + 2; "d'água" becomes "d''água" and the loop
    // never revisits the same quote.
    static std::string quoted(std::string text) {
        for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
            text.insert(at, 1, '\'');
        return text;
    }

    void sql(const std::string& statement) { db_.connection().execute(statement); }

    // A new root page holds pnlCentral, where indicators are placed, and pnlFiltros, where filter
    // controls go. The three non-owning pointers are refreshed on every call.
    void openPage() {
        ts_.run([&] {
            auto& root = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            root_ = &root;
            page_ = &root.create<framework::TUniPanel>("pnlCentral");
            bar_ = &root.create<framework::TUniPanel>("pnlFiltros");
        });
    }

    // Builds the dashboard on a new page; what the build threw, or empty.
    std::string build(std::int64_t dashboardId, PageMember member = PageMember::Desktop) {
        // Every build starts on a fresh page, so names from an earlier build in the same test
        // never mix with this one.
        openPage();
        build_.member = member;
        // Exceptions are caught on the session thread and turned into their message; an empty
        // string means the build finished.
        return ts_.eval([&] {
            try {
                buildDashboard(*page_, dashboardId, build_);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        });
    }

    template <typename W>
    W& find(const std::string& name) {
        // The name must exist under root_. A widget of another type makes the reference
        // dynamic_cast throw std::bad_cast.
        return dynamic_cast<W&>(*root_->findChild(name));
    }

    // The page's children that are not hidden panels, in order.
    Texts shownNames() {
        return ts_.eval([&] {
            Texts names;
            // rfind(prefix, 0) == 0 tests for a prefix, which leaves out the hidden filter panels
            // the build adds for tables.
            for (const auto& child : page_->children())
                if (child->name().rfind("THiddenPanel", 0) != 0) names.push_back(child->name());
            return names;
        });
    }
    Texts componentNames() {
        return ts_.eval([&] {
            Texts names;
            // Lists the components the page owns, such as queries and data sources, in the order
            // they were added.
            for (const auto& component : page_->components()) names.push_back(component->name());
            return names;
        });
    }
    Json property(const std::string& widget, const char* key) {
        return ts_.eval([&] { return find<Widget>(widget).get(key); });
    }
    Json clientEvent(const std::string& widget, const char* event) {
        return ts_.eval([&] { return find<Widget>(widget).get("clientEvents").value(event, Json()); });
    }
    std::int64_t runs() {
        // LAST_VALUE is the last number NEXTVAL handed out. The difference between two reads is
        // how many times query 1 ran in between.
        const db::Result last = db_.connection().execute("SELECT LAST_VALUE FROM RODADAS");
        return std::stoll(std::string(last.value(0, 0)));
    }
    Json chartCategories(const std::string& chart) {
        // The category axis of the chart's description follows the rows of its data source, in
        // query order.
        return ts_.eval([&] { return find<TpanelBI>(chart).chart().description()["categories"]; });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    // Build options passed to every buildDashboard call. member chooses the layout, events the
    // handlers, and placementCounter numbers the widgets, carrying over across builds.
    PageBuild build_;
    Widget* root_ = nullptr;
    Widget* page_ = nullptr;
    Widget* bar_ = nullptr;
};

// Dashboard 1 on desktop.
TEST_F(DashboardBuilderTest, DesktopNamesEveryPlacementAndCountsEveryRow) {
    ASSERT_EQ(build(1), "");
    // By kind, then placement: cards, charts, the unknown kind (nothing), progress, tables, then the
    // placements without an indicator: the realtime card; the "Combo" filter, the gone filter and the deleted
    // indicator place nothing but are counted.
    EXPECT_EQ(shownNames(), (Texts{"Card1_203", "Card2_204", "Card3_210", "Chart4_201", "Chart5_202",
                                   "Progress7_207", "Table8_205", "Table9_206", "CardFiltro10_301"}));
    // All 13 placements are counted, including the four that show nothing.
    EXPECT_EQ(build_.placementCounter, 13);
    // One query and one data source per stored query; the unknown kind's query is query 12's.
    EXPECT_EQ(componentNames(), (Texts{"query_12_1", "dsquery_12_1", "query_1_4", "dsquery_1_4", "query_15_7",
                                       "dsquery_15_7", "query_13_8", "dsquery_13_8"}));
    ts_.run([&] {
        for (const auto& component : page_->components()) {
            auto* query = dynamic_cast<TUniQuery*>(component.get());
            if (!query) continue;
            EXPECT_TRUE(query->isOpen()) << query->Component::name();
            // The name prefix must match the tag, so the tag holds the stored query id.
            EXPECT_EQ(query->Component::name().rfind("query_" + std::to_string(query->tag) + "_", 0), 0u);
            // Each field of an open query gets an ascending and a descending index, which sorting
            // relies on.
            for (const auto& field : query->fieldDefs())
                EXPECT_TRUE(query->hasIndex(field.name + "_index_asc") &&
                            query->hasIndex(field.name + "_index_des"))
                    << query->Component::name() << " " << field.name;
        }
        // The stored query's field types give the display formats once it opened.
        EXPECT_EQ(find<TCardBI>("Card1_203").dataConsulta()->findField("TOTAL")->def().displayFormat,
                  "###,###,#0.00");
        auto& chart4 = find<TpanelBI>("Chart4_201");
        auto& chart5 = find<TpanelBI>("Chart5_202");
        auto& card1 = find<TCardBI>("Card1_203");
        // Placements on the same stored query share one data source or dataset, while different
        // stored queries never do.
        EXPECT_EQ(chart4.dataSource(), chart5.dataSource());
        EXPECT_EQ(card1.dataConsulta(), find<TCardBI>("Card2_204").dataConsulta());
        // The cast lets a chart's data source be compared with a card's query pointer.
        EXPECT_NE(static_cast<db::Query*>(chart4.dataSource()), card1.dataConsulta());
        EXPECT_EQ(find<TTableBI>("Table8_205").dataSource(), find<TTableBI>("Table9_206").dataSource());

        EXPECT_TRUE(chart4.legenda());
        EXPECT_FALSE(chart4.vlrPorcentagem());
        EXPECT_TRUE(chart5.vlrPorcentagem());
        EXPECT_EQ(chart4.idIndicador(), "201");
        // The text '$000000FF' is read as the value 0x000000FF.
        EXPECT_EQ(card1.corTopo(), 0x000000FFu);
        EXPECT_EQ(find<TCardBI>("Card2_204").corTopo(), 0xFFFFFFu);  // unreadable colour: the card's own
        auto& progress = find<TProgressCircle>("Progress7_207");
        // LABEL_PERCENT = 1 and ANIMA_PROGRESS = 1 on indicator 207 turn into these two flags.
        EXPECT_EQ(progress.percValor(), 1);
        EXPECT_EQ(progress.rotacao(), 1);
        EXPECT_EQ(progress.corProgress(), indicators::colorFromText("clRed"));

        auto& filterCard = find<TCardBI>("CardFiltro10_301");
        // The filter card takes its id and title from DASHFILTROS row 301, with the SQL-escaped
        // apostrophe and the markup kept as text.
        EXPECT_EQ(filterCard.indicadorFiltro(), 1);
        EXPECT_EQ(filterCard.idIndicador(), "301");
        EXPECT_EQ(filterCard.tituloIndicador(), "Cidade d'Ávila <b>");
        // No seeded row sets this colour, so it comes from the builder itself.
        EXPECT_EQ(filterCard.corTopo(), 0x00B48246u);
    });
    // Position and size are copied from placement 2 as stored.
    EXPECT_EQ(property("Chart5_202", "left"), 500);
    EXPECT_EQ(property("Chart5_202", "top"), 310);
    EXPECT_EQ(property("Chart5_202", "width"), 300);
    EXPECT_EQ(property("Chart5_202", "height"), 300);
    // The rightmost edge is the first chart's (0 + 1000), not the second's (500 + 300).
    EXPECT_EQ(property("pnlCentral", "width"), 1000);
}

// Dashboard 2 places a card, then the chart on the failing query 14, then a chart on query 1.
TEST_F(DashboardBuilderTest, AFailingIndicatorQueryStopsTheBuildAndKeepsWhatWasBuilt) {
    build_.placementCounter = 40;  // the screen built before: names go on from there
    const std::string failure = build(2);
    // The message starts with the builder's prefix and then carries the database error, which
    // names the missing table in lower case.
    EXPECT_EQ(failure.rfind("Erro ao abrir query do indicador: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("nao_existe"), std::string::npos) << failure;
    // The card was numbered 41 from the preset counter.
    EXPECT_EQ(shownNames(), Texts{"Card41_203"});
    // The failing query is freed with its data source, and the page holds no query the build had not
    // reached: the chart after the failure is not built.
    EXPECT_EQ(componentNames(), (Texts{"query_12_41", "dsquery_12_41"}));
    // The counter reached 42 for the failing chart, and the chart after it was never numbered.
    EXPECT_EQ(build_.placementCounter, 42);
}

TEST_F(DashboardBuilderTest, PlacementOrIndicatorStatementFailureCarriesTheDatabaseMessage) {
    // The rename makes the builder's indicator statement fail. Desktop and mobile both report the
    // database message, which names the column in lower case.
    sql("ALTER TABLE CADINDICADOR RENAME COLUMN TP_INDICADOR TO TIPO");
    for (PageMember member : {PageMember::Desktop, PageMember::Mobile})
        EXPECT_NE(build(1, member).find("tp_indicador"), std::string::npos);
    sql("ALTER TABLE CADINDICADOR RENAME COLUMN TIPO TO TP_INDICADOR");
    // The indicator column is restored first. The query column is then renamed, so the failure
    // moves to reading the stored query text.
    sql("ALTER TABLE CADCONSULTA RENAME COLUMN QUERY TO TEXTO_SQL");
    EXPECT_NE(build(1).find("query"), std::string::npos);
    // After these failures nothing is shown and the page owns no component.
    EXPECT_EQ(shownNames(), Texts{});
    EXPECT_EQ(componentNames(), Texts{});
}

// ORDER BY REGIAO gives the alphabetical categories before any filter is applied.
TEST_F(DashboardBuilderTest, AFilterChangeRerunsASharedQueryOnceAndBothChartsFollow) {
    ASSERT_EQ(build(1), "");
    EXPECT_EQ(chartCategories("Chart4_201"), Json::array({"Leste", "Norte", "Sul"}));
    const std::int64_t before = runs();
    auto barQuery = ts_.eval([&] {
        auto query = std::make_unique<db::Query>(session::UniMainModule(ts_.session()).UniConnection());
        // Builds dashboard 1's filter controls into the bar. The combo for filter 303 is named
        // combo1_303, and selecting Sul makes applyFilters splice the filter's CODIGO into query
        // 1's &REGIAO macro.
        buildFilterControls(1, kUser, *bar_, *query, *page_);
        find<components::TUniCheckComboBoxBI>("combo1_303").setSelected({"Sul"});
        applyFilters(*bar_, *query, *page_);
        // Both charts redraw from the shared query that applyFilters already reran.
        find<TpanelBI>("Chart4_201").drawChart();
        find<TpanelBI>("Chart5_202").drawChart();
        // The query is returned from the session thread, so it stays alive in barQuery until the
        // test ends.
        return query;
    });
    // One more run for two charts shows the shared query executed only once.
    EXPECT_EQ(runs(), before + 1);
    EXPECT_EQ(chartCategories("Chart4_201"), Json::array({"Sul"}));
    EXPECT_EQ(chartCategories("Chart5_202"), Json::array({"Sul"}));
    // The table on another stored query keeps its own rows.
    EXPECT_EQ(ts_.eval([&] { return find<TTableBI>("Table8_205").layout().rowCount; }), 30);
}

TEST_F(DashboardBuilderTest, MobileStacksCardsByDescriptionThenChartsProgressAndTables) {
    // Handlers are supplied, but on mobile they must never be wired, and raised has to stay zero.
    IndicatorEvents events;
    int raised = 0;
    events.contextMenu = [&](Widget&, int, int) { ++raised; };
    events.cellClick = [&](TTableBI&, const std::string&, const std::string&) { ++raised; };
    build_.events = events;
    ASSERT_EQ(build(1, PageMember::Mobile), "");
    // Realtime cards sort as their filter's kind, without a description: last among the cards.
    const Texts expected{"Card1_204",  "Card2_203",     "Card3_210",   "CardFiltro4_301", "Chart6_202",
                         "Chart7_201", "Progress9_207", "Table10_205", "Table11_206"};
    EXPECT_EQ(shownNames(), expected);
    EXPECT_EQ(build_.placementCounter, 13);
    // Every mobile widget fills the width, has a bottom margin and no left, cannot be resized or
    // dragged, and has no context menu. Only charts get flex 1.
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(property(name, "width"), "100%");
        EXPECT_EQ(property(name, "margins"), "0 0 4 0");
        EXPECT_TRUE(property(name, "left").is_null());
        EXPECT_EQ(clientEvent(name, "added"),
                  "function added(sender, container, pos, eOpts){ sender.resizable= false; sender.draggable= "
                  "false; }");
        EXPECT_FALSE(ts_.eval([&] { return find<Widget>(name).handles("contextmenu"); }));
        EXPECT_EQ(property(name, "flex"), name.rfind("Chart", 0) == 0 ? Json(1) : Json());
    }
    // The height stays as placement 4 stores it.
    EXPECT_EQ(property("Card1_204", "height"), 100);
    EXPECT_FALSE(ts_.eval([&] { return static_cast<bool>(find<TTableBI>("Table10_205").onCellClick); }));
    // Only the desktop build sets the central panel's width.
    EXPECT_TRUE(property("pnlCentral", "width").is_null());
    EXPECT_EQ(raised, 0);
}

// Indicator 205 pages and groups by REGIAO; 206 does neither.
TEST_F(DashboardBuilderTest, TablesPageGroupAndGetTheirFilterBoxes) {
    ASSERT_EQ(build(1), "");
    EXPECT_EQ(property("Table8_205", "paging"), true);
    // A paged table shows 25 rows per page.
    EXPECT_EQ(property("Table8_205", "pageSize"), 25);
    EXPECT_EQ(property("Table9_206", "paging"), false);
    EXPECT_EQ(property("Table8_205", "groupField"), "REGIAO");
    EXPECT_EQ(property("Table8_205", "groupCollapsible"), true);
    EXPECT_EQ(ts_.eval([&] { return find<TTableBI>("Table9_206").groupField(); }), "");
    // Without paging, the table still lays out every one of the 30 rows.
    EXPECT_EQ(ts_.eval([&] { return find<TTableBI>("Table9_206").layout().rowCount; }), 30);

    // One hidden panel per table, named with a number and the indicator; a box per item asking for a filter,
    // also for CIDADE, which no column shows: it gets no column filter.
    const auto panels = ts_.eval([&] {
        std::map<std::string, Texts> boxes;
        for (const auto& child : page_->children()) {
            if (child->name().rfind("THiddenPanel", 0) != 0) continue;
            EXPECT_FALSE(child->visible());
            // The name is THiddenPanel (12 characters), a number, then _<indicator>. For
            // "THiddenPanel7_205" the suffix is "_205" and the number "7".
            const std::string suffix = child->name().substr(child->name().rfind('_'));
            const int number = std::stoi(child->name().substr(12, child->name().size() - 12 - suffix.size()));
            EXPECT_TRUE(number >= 0 && number < 3000) << child->name();
            Texts& names = boxes[suffix];
            for (const auto& box : child->children()) names.push_back(box->name());
        }
        return boxes;
    });
    // Boxes follow item order (REGIAO 20, CIDADE 40). Table 206 asks for none, yet still gets an
    // empty hidden panel.
    EXPECT_EQ(panels, (std::map<std::string, Texts>{{"_205", {"FILTER_REGIAO_205", "FILTER_CIDADE_205"}},
                                                    {"_206", {}}}));
    // The box text and placeholder both come from the field's description in CONSULTACAMPO.
    EXPECT_EQ(property("FILTER_REGIAO_205", "placeholder"), "Região");
    EXPECT_EQ(property("FILTER_REGIAO_205", "text"), "Região");
    EXPECT_EQ(property("FILTER_REGIAO_205", "clearButton"), true);
    ts_.run([&] {
        auto& table = find<TTableBI>("Table8_205");
        ASSERT_NE(table.findColumn("REGIAO"), nullptr);
        ASSERT_TRUE(table.findColumn("REGIAO")->filter().has_value());
        EXPECT_EQ(table.findColumn("REGIAO")->filter()->placeholder, "Região");
        // Typing in the column filter waits 250 ms before it applies.
        EXPECT_EQ(table.findColumn("REGIAO")->filter()->changeDelayMs, 250);
        EXPECT_FALSE(table.findColumn("ID")->filter().has_value());
        // Query 13 does not select CIDADE, so that item has a filter box but no column.
        EXPECT_EQ(table.findColumn("CIDADE"), nullptr);
    });
}

// Above the server-paging threshold a table alone on its query pages in SQL from the first open; beside a
// chart the same query holds every row. Both show the same pages, groups and totals.
TEST_F(DashboardBuilderTest, ATableAloneOnABigResultPagesInSqlWithTheHeldResultsFigures) {
    // Adds rows 31 up to kServerPagingAbove + 30 in the same region pattern, which puts query 13
    // over the threshold.
    sql("INSERT INTO VENDAS_T SELECT I, CASE I % 3 WHEN 0 THEN 'Norte' WHEN 1 THEN 'Sul' ELSE 'Leste' END, "
        "I * 10 FROM GENERATE_SERIES(31, " +
        std::to_string(TTableBI::kServerPagingAbove + 30) + ") AS I");
    sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (3, 'Tabela e gráfico', 1)");
    // Chart 211 on query 13 shares that query with table 205 on dashboard 3.
    sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, GRAF_LEGEND, "
        "PAGINA_GRID, AGRUP_TABELA) VALUES (211, 'Vendas', 'Grafico', 13, 1, 0, 0, 0)");
    sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
        "TP_GRAFICO, "
        "ATIVA_FILTRO_TABELA) VALUES (15, 211, 'REGIAO', 0, 1, 10, NULL, 0), "
        "(16, 211, 'VALOR', 1, 0, 20, 'Colunas', 0)");
    // Dashboard 3 holds the table at the top and the chart below it.
    sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, TOP, \"left\", LARGURA, "
        "ALTURA) "
        "VALUES (30, 3, 205, 0, 0, 0, 600, 300), (31, 3, 211, 0, 310, 0, 600, 300)");

    // Everything the user can see of table 205, collected so the paged build and the held build
    // can be compared field by field.
    struct Shown {
        bool windowed = false;
        int rowCount = 0;
        std::vector<std::string> groups;  // key, row count and figure texts
        std::vector<std::string> totals;
        std::vector<std::string> pages;  // the first two pages' cell texts
    };
    const auto shownBy = [&](std::int64_t dashboard) {
        EXPECT_EQ(build(dashboard), "");
        return ts_.eval([&] {
            TTableBI* found = nullptr;
            // The loop keeps the last table on indicator 205. Each dashboard places exactly one.
            for (const auto& child : page_->children()) {
                auto* table = dynamic_cast<TTableBI*>(child.get());
                if (table && table->idIndicador() == "205") found = table;
            }
            auto& grid = *found;
            Shown shown;
            shown.windowed = grid.dataSet()->windowed();
            const auto& layout = grid.layout();
            shown.rowCount = layout.rowCount;
            for (const auto& group : layout.groups) {
                shown.groups.push_back(group.key + "/" + std::to_string(group.rowCount));
                // An absent figure is recorded as "-", so missing figures still line up.
                for (const auto& text : group.texts) shown.groups.push_back(text ? text->text : "-");
            }
            for (const auto& text : layout.totalTexts) shown.totals.push_back(text ? text->text : "-");
            // 50 rows is two pages of 25. With three columns (ID, REGIAO, VALOR) that yields the
            // 150 cell texts checked below.
            grid.readRows(0, 50, [&](int, const std::vector<framework::GridCell>& cells) {
                for (const auto& cell : cells) shown.pages.push_back(cell.text);
            });
            return shown;
        });
    };
    // In dashboard 1 only tables use query 13, so table 205 pages in SQL. In dashboard 3 the chart
    // makes the query hold every row.
    const Shown paged = shownBy(1);
    const Shown held = shownBy(3);
    EXPECT_TRUE(paged.windowed);
    EXPECT_FALSE(held.windowed);
    EXPECT_EQ(paged.rowCount, TTableBI::kServerPagingAbove + 30);
    EXPECT_EQ(paged.rowCount, held.rowCount);
    EXPECT_EQ(paged.groups, held.groups);
    EXPECT_EQ(paged.groups.size(), 3u * 4u);  // three regions, each with its three column figures
    EXPECT_EQ(paged.totals, held.totals);
    EXPECT_EQ(paged.pages, held.pages);
    EXPECT_EQ(paged.pages.size(), 150u);
}

// Each handler records which widget raised it, so the order and arguments can be compared below.
TEST_F(DashboardBuilderTest, DesktopHandlersTellTheScreenWhichComponentRaisedThem) {
    Texts raised;
    build_.events.contextMenu = [&](Widget& component, int x, int y) {
        raised.push_back("menu " + component.name() + " " + std::to_string(x) + "," + std::to_string(y));
    };
    build_.events.seriesClick = [&](TpanelBI& chart, const components::SeriesClick& click) {
        raised.push_back("serie " + chart.name() + " " + click.category);
    };
    build_.events.cellClick = [&](TTableBI& table, const std::string& field, const std::string& value) {
        raised.push_back("cell " + table.name() + " " + field + "=" + value);
    };
    ASSERT_EQ(build(1), "");
    for (const char* name : {"Card1_203", "Chart4_201", "Progress7_207", "Table9_206"})
        ts_.fire(name, "contextmenu", {.data = {{"x", 12}, {"y", 34}}});
    // The series click is fired on the inner chart of Chart5, yet the handler receives Chart5.
    // Point 1 of the categories Leste, Norte, Sul is Norte.
    ts_.fire(ts_.eval([&] { return find<TpanelBI>("Chart5_202").chart().name(); }), "seriesclick",
             {.data = {{"series", 0}, {"point", 1}}});
    // Row key 2 with column 0 gives ID=3, the third row of query 13 in ORDER BY ID.
    ts_.fire("Table9_206", "cellclick", {.data = {{"key", 2}, {"col", 0}}});
    EXPECT_EQ(raised, (Texts{"menu Card1_203 12,34", "menu Chart4_201 12,34", "menu Progress7_207 12,34",
                             "menu Table9_206 12,34", "serie Chart5_202 Norte", "cell Table9_206 ID=3"}));
    // The realtime filter card has no context menu.
    EXPECT_FALSE(ts_.eval([&] { return find<Widget>("CardFiltro10_301").handles("contextmenu"); }));
}

TEST_F(DashboardBuilderTest, HostileDescriptionsStayText) {
    // Indicators 201, 205 and 207 take the hostile title too, so the chart, table and progress
    // ring each get it.
    sql(std::string("UPDATE CADINDICADOR SET DESCRICAO = '") + quoted(kHostile) +
        "' WHERE ID IN (201, 205, 207)");
    ASSERT_EQ(build(1), "");
    ts_.run([&] {
        auto& card = find<TCardBI>("Card3_210");
        EXPECT_EQ(card.tituloIndicador(), kHostile);
        auto& title = dynamic_cast<framework::TUniLabel&>(*card.findChild("FLabelTitulo_210"));
        EXPECT_EQ(title.get("caption"), kHostile);
        // The title label must not be switched to HTML rendering.
        EXPECT_NE(title.get("html"), true);
        EXPECT_EQ(find<TpanelBI>("Chart4_201").get("caption"), kHostile);
        EXPECT_EQ(find<TTableBI>("Table8_205").get("title"), kHostile);
        const std::string ring =
            framework::textOf(find<TProgressCircle>("Progress7_207").htmlFrame().get("html"));
        EXPECT_EQ(ring.find("<img"), std::string::npos) << ring;
        // The progress ring builds HTML, so its text is searched for the injected tag and the
        // closing script.
        EXPECT_EQ(ring.find("</script>"), ring.rfind("</script>")) << ring;  // only the frame's own
    });
}

// Detail builds each indicator alone in its own tab, using createIndicatorComponent directly
// instead of buildDashboard.
TEST_F(DashboardBuilderTest, DetailTabHoldsOneIndicatorFillingIt) {
    PageBuild detail;
    detail.member = PageMember::Detail;
    int menus = 0;
    detail.events.contextMenu = [&](Widget&, int, int) { ++menus; };
    openPage();
    const auto built = ts_.eval([&] {
        auto& connection = session::UniMainModule(ts_.session()).UniConnection();
        // CC.QUERY adds the stored SQL to each indicator row, so the test can open the query
        // itself.
        const db::Result rows = connection.execute(
            "SELECT CA.*, CC.QUERY FROM CADINDICADOR CA JOIN CADCONSULTA CC ON CC.ID = CA.ID_CONSULTA "
            "WHERE CA.ID IN (201, 203, 205, 207) ORDER BY CA.ID");
        std::map<std::string, bool> made;
        for (int row = 0; row < rows.rowCount(); ++row) {
            IndicatorRow indicator;
            for (int column = 0; column < rows.columnCount(); ++column)
                indicator.columns[db::toUpperAscii(rows.columnName(column))] =
                    std::string(rows.value(row, column));
            indicator.id = std::stoll(indicator.text("ID"));
            indicator.kind = indicator.text("TP_INDICADOR");
            indicator.description = indicator.text("DESCRICAO");
            auto& tab = page_->create<framework::TUniPanel>("tab" + indicator.text("ID"));
            auto& query = tab.own<TUniQuery>("qDetalhe", connection);
            query.tag = std::stoll(indicator.text("ID_CONSULTA"));
            query.setSql(indicator.text("QUERY"));
            // Binds the query's default parameters for the user before the source opens.
            catalog::bindDefaultParams(query, kUser);
            auto& source = tab.own<PageDataSource>("dsDetalhe", &query);
            source.open();
            Widget* component =
                createIndicatorComponent(tab, indicator, source, "Detalhe_" + indicator.text("ID"), detail);
            // A null component means the builder made nothing for that kind. Progress is expected
            // to give null here.
            made[indicator.kind] = component != nullptr;
        }
        return made;
    });
    EXPECT_EQ(built, (std::map<std::string, bool>{
                         {"Card", true}, {"Grafico", true}, {"Progress", false}, {"Tabela", true}}));
    // Detail widgets fill their tab both ways and keep the context menu handler.
    for (const char* name : {"Detalhe_201", "Detalhe_203", "Detalhe_205"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(property(name, "width"), "100%");
        EXPECT_EQ(property(name, "height"), "100%");
        EXPECT_EQ(property(name, "flex"), 1);
        EXPECT_TRUE(ts_.eval([&] { return find<Widget>(name).handles("contextmenu"); }));
    }
    // The chart and the card stay resizable and draggable, and post resize and move back to the
    // server.
    for (const char* name : {"Detalhe_201", "Detalhe_203"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(clientEvent(name, "added"),
                  "function added(sender, container, pos, eOpts){ sender.resizable= true; sender.draggable= "
                  "true; }");
        EXPECT_NE(clientEvent(name, "resize").get<std::string>().find("ajaxRequest(sender, \"resize\""),
                  std::string::npos);
        EXPECT_NE(clientEvent(name, "move").get<std::string>().find("ajaxRequest(sender, \"move\""),
                  std::string::npos);
    }
    EXPECT_EQ(property("Detalhe_203", "border"), false);
    // The table gets no resize event, and its filter box is created inside its own tab.
    EXPECT_TRUE(clientEvent("Detalhe_205", "resize").is_null());
    EXPECT_TRUE(ts_.eval([&] { return find<Widget>("tab205").findChild("FILTER_REGIAO_205") != nullptr; }));
    ts_.fire("Detalhe_205", "contextmenu", {.data = {{"x", 1}, {"y", 2}}});
    // One context menu raises the detail handler exactly once.
    EXPECT_EQ(menus, 1);
}

// ---- the demo dashboards ----

// The demo definitions as scripts/demo-data loads them, over the demo sales tables.
class DemoDashboardBuildTest : public ::testing::Test {
  protected:
    // Same migration steps as the first fixture, then the demo tables are linked, the default
    // menus are seeded and the demo dashboards loaded, using user key "2".
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-builder-demo-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        db_.linkDemoTables();
        // An empty result from seeding the menus is required before the demo definitions are
        // loaded.
        ASSERT_TRUE(session::seedDefaultMenus(db_.connection()).empty());  // the demo adds menu options
        test::loadDemoDashboards(db_);
        config_.databaseAddress = db_.settings().address;
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = "2";
            ts_.session().setModule(std::move(module));
        });
    }

    // The names of what the build put on a new page.
    Texts build(std::int64_t dashboardId, PageMember member) {
        // Each call makes a new root page and a fresh PageBuild, so numbering starts again for
        // every build.
        return ts_.eval([&] {
            auto& page = ts_.session()
                             .createRoot<framework::TUniPage>("fmDashboard")
                             .create<framework::TUniPanel>("pnlCentral");
            PageBuild build;
            build.member = member;
            buildDashboard(page, dashboardId, build);
            Texts names;
            for (const auto& child : page.children())
                if (child->name().rfind("THiddenPanel", 0) != 0) names.push_back(child->name());
            return names;
        });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

// On mobile, dashboard 99650 moves its realtime filter card in among the cards and swaps the two
// charts. Dashboard 99651's order is the same on both.
TEST_F(DemoDashboardBuildTest, BothDemoDashboardsBuildOnDesktopAndPhone) {
    EXPECT_EQ(build(99650, PageMember::Desktop),
              (Texts{"Card1_99300", "Card2_99301", "Chart3_99302", "Chart4_99303", "Progress5_99304",
                     "Table6_99307", "CardFiltro7_99664"}));
    EXPECT_EQ(build(99650, PageMember::Mobile),
              (Texts{"Card1_99300", "Card2_99301", "CardFiltro3_99664", "Chart4_99303", "Chart5_99302",
                     "Progress6_99304", "Table7_99307"}));
    EXPECT_EQ(build(99651, PageMember::Desktop),
              (Texts{"Card1_99308", "Chart2_99309", "Chart3_99310", "Progress4_99304", "Table5_99311"}));
    EXPECT_EQ(build(99651, PageMember::Mobile),
              (Texts{"Card1_99308", "Chart2_99309", "Chart3_99310", "Progress4_99304", "Table5_99311"}));
}

}  // namespace
