/*
 * Loads the demo dashboards twice into a schema left by a server start and the default menus, then
 * checks the result. It checks that the second load adds nothing and that the demo files equal the
 * exporter's output. It checks that stored queries describe their fields and run with and without
 * filters, and that indicators, drill chains and placements link up. It also checks favourites
 * after a reload and the menus that each user sees. `filterMacros` builds the macro expansions the
 * filter bar would give, and `openStoredQuery` prepares a stored query and returns its row count.
 * `menuFor` builds the menu tree in a throwaway session.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "db/Query.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "indicators/IndicatorModel.hpp"
#include "server/ServerModule.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "support/DemoDashboards.hpp"
#include "support/ServerOnSchema.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"
#include "transfer/DashboardExport.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Demo rows use ids in this range; the text is appended directly after "ID" in the queries.
constexpr const char* kDemoIds = " BETWEEN 99000 AND 99999";
constexpr const char* kAdmin = "1";
constexpr const char* kMaria = "2";

// A schema as a server start and a first login leave it, with the demo tables, then the demo loaded twice.
class DemoDashboardsTest : public ::testing::Test {
  protected:
    // The constructor starts the server and links the demo tables. It expects `seedDefaultMenus`
    // to report nothing. Copying the database address into `config_` lets the main modules built
    // in `menuFor` reach the test database.
    DemoDashboardsTest() : home_(fs::temp_directory_path() / ("corvane-demo-" + db_.schema())) {
        server_ = test::startServerOnSchema(db_, home_);
        db_.linkDemoTables();
        EXPECT_TRUE(session::seedDefaultMenus(conn()).empty());
        config_.databaseAddress = db_.settings().address;
    }
    ~DemoDashboardsTest() override {
        // The server is reset first, so it is shut down before its home folder is deleted.
        server_.reset();
        fs::remove_all(home_);
    }

    void SetUp() override {
        test::loadDemoDashboards(db_);
        // The counts between the two loads are what `SecondLoadDuplicatesNothing` compares
        // against.
        countsAfterFirstLoad_ = rowCounts();
        test::loadDemoDashboards(db_);
    }

    db::Connection& conn() { return db_.connection(); }
    std::vector<std::string> column(const std::string& sql) {
        const auto result = conn().execute(sql);
        std::vector<std::string> values;
        for (int row = 0; row < result.rowCount(); ++row) values.emplace_back(result.value(row, 0));
        return values;
    }
    std::int64_t count(const std::string& sql) { return std::stoll(column(sql).at(0)); }

    std::map<std::string, std::int64_t> rowCounts() {
        std::map<std::string, std::int64_t> counts;
        for (const char* table : {"CADCATEGORIA", "CADCONSULTA", "CONSULTACAMPO", "CADINDICADOR",
                                  "CADINDICADOR_ITENS", "IND_ITENS_PARAM", "CADDASHBOARD", "DASHFILTROS",
                                  "DASHINDICADOR", "MENU_OPCOES", "MENU_ITENS", "FAVORITOS"})
            counts[table] = count(std::string("SELECT COUNT(*) FROM ") + table);
        return counts;
    }

    // The macro expansions the filter bar gives for these values: each filter's fragment with its value token
    // replaced by the values as SQL literals.
    db::MacroValues filterMacros(const std::map<std::string, std::string>& literals) {
        db::MacroValues macros;
        const auto filters = conn().execute(
            "SELECT MACRO, CODIGO FROM DASHFILTROS WHERE TP_MACRO_PARAM = 1 "
            "AND ID" +
            std::string(kDemoIds));
        for (int row = 0; row < filters.rowCount(); ++row) {
            std::string fragment(filters.value(row, 1));
            // The token is the fragment's first `{...}`; every occurrence of it is replaced by the
            // literal given for the filter's MACRO name. `literals.at` throws when a demo filter's
            // name has no entry in the map.
            const auto open = fragment.find('{');
            const auto close = fragment.find('}', open);
            const std::string token = fragment.substr(open, close - open + 1);
            for (auto at = fragment.find(token); at != std::string::npos; at = fragment.find(token))
                fragment.replace(at, token.size(), literals.at(std::string(filters.value(row, 0))));
            macros[std::string(filters.value(row, 0))] = fragment;
        }
        return macros;
    }

    // Opens the stored query as a dashboard page does before its filters run: macros empty, default
    // parameters; then the given macros and parameter values on top.
    int openStoredQuery(const std::string& id, const db::MacroValues& macros = {},
                        const std::map<std::string, std::string>& params = {}) {
        db::Query query(conn());
        // The query is prepared as user 2. Parameters are set only where the query has them, so
        // one map can serve every stored query.
        catalog::prepareStoredQuery(query, std::stoll(id),
                                    column("SELECT QUERY FROM CADCONSULTA WHERE ID = " + id).at(0), macros,
                                    kMaria);
        for (const auto& [name, value] : params) {
            if (query.hasParam(name)) query.setParam(name, value);
        }
        query.open();
        return query.recordCount();
    }

    std::vector<std::string> menuFor(const std::string& userKey) {
        // Each call uses a fresh session whose main module has the given user key. Top-level menus
        // become lines as they are, their options become lines indented by two spaces, and the
        // page is destroyed afterwards.
        test::TestSession ts;
        ts.run([&] {
            ts.session().setModule(std::make_unique<session::TUniMainModule>(ts.session(), config_));
            session::UniMainModule(ts.session()).UserKey = userKey;
        });
        return ts.eval([&] {
            auto& page = ts.session().createRoot<framework::TUniPage>("pgArvore");
            auto& tree = page.create<framework::TUniTreeMenu>("arvore");
            session::buildMenuTree(tree, session::UniMainModule(ts.session()));
            std::vector<std::string> lines;
            for (const auto& menu : tree.get("nodes")) {
                lines.push_back(menu["text"].get<std::string>());
                for (const auto& option : menu["children"])
                    lines.push_back("  " + option["text"].get<std::string>());
            }
            ts.session().destroyRoot(page);
            return lines;
        });
    }

    test::TestDatabase db_;
    fs::path home_;
    std::unique_ptr<server::TUniServerModule> server_;
    server::ServerConfig config_;
    std::map<std::string, std::int64_t> countsAfterFirstLoad_;
};

TEST_F(DemoDashboardsTest, SecondLoadDuplicatesNothing) {
    EXPECT_EQ(rowCounts(), countsAfterFirstLoad_);
    EXPECT_EQ(countsAfterFirstLoad_["CADDASHBOARD"], 2);
    // Four users see two dashboards; the administrator also has the five options of "Cadastros".
    EXPECT_EQ(count("SELECT COUNT(*) FROM MENU_ITENS"), 4 * 2 + 5);
    // Equal counts with and without DISTINCT mean no option is given twice to the same user.
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT DISTINCT ID_MENUOPCAO, SEQ_PLA_USUARIO FROM MENU_ITENS) G"),
              count("SELECT COUNT(*) FROM MENU_ITENS"));
}

// The files are what the exporter writes for the loaded dashboards (with their ids): the demo follows the
// format.
TEST_F(DemoDashboardsTest, TheDemoFilesAreTheExportOfTheLoadedDashboards) {
    // Three `parent_path` steps go from this source file past `tests/server` and `tests` to the
    // folder that holds `scripts/demo`.
    const auto demo = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts/demo";
    for (const std::int64_t id : {99650, 99651}) {
        const auto exported = transfer::exportDashboard(conn(), id, true);
        ASSERT_TRUE(exported);
        // Reading in binary mode compares the exported text byte for byte.
        std::ifstream file(demo / exported->fileName, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(exported->text, text.str()) << exported->fileName;
    }
}

TEST_F(DemoDashboardsTest, FieldsAreTheColumnsEveryStoredQueryReturns) {
    const auto ids = column("SELECT ID FROM CADCONSULTA WHERE ID" + std::string(kDemoIds) + " ORDER BY ID");
    // The demo holds ten stored queries.
    ASSERT_EQ(ids.size(), 10u);
    for (const auto& id : ids) {
        db::Query query(conn());
        query.setSql(column("SELECT QUERY FROM CADCONSULTA WHERE ID = " + id).at(0));
        // Default parameters are bound so the query can be described without user values; the
        // columns are compared in ID_ORDENACAO order.
        catalog::bindDefaultParams(query, kMaria);
        std::vector<std::string> columns;
        for (const auto& field : query.describeFields()) columns.push_back(field.name);
        EXPECT_EQ(columns, column("SELECT CAMPO FROM CONSULTACAMPO WHERE ID_CONSULTA = " + id +
                                  " ORDER BY ID_ORDENACAO"))
            << "stored query " << id;
    }
}

TEST_F(DemoDashboardsTest, EveryStoredQueryRunsUnfilteredAndThroughEveryFilter) {
    // FILTRO = 0 keeps the queries behind indicators and leaves out the filter queries.
    const auto indicatorQueries =
        column("SELECT ID FROM CADCONSULTA WHERE FILTRO = 0 AND ID" + std::string(kDemoIds) + " ORDER BY ID");
    // The values a user picks: quotes in a product search stay inside their literal.
    const auto macros = filterMacros({{"REGIOES", "'Sul','Norte'"}, {"FILIAIS", "'Curitiba - Batel'"}});
    const std::map<std::string, std::string> params = {{"DATA_INI", "01/01/2026"},
                                                       {"DATA_FIM", "17/12/2026"},
                                                       {"REGIAO", "Sul"},
                                                       {"FILIAL", "Curitiba - Batel"},
                                                       {"PRODUTO", "mouse"}};
    for (const auto& id : indicatorQueries) {
        EXPECT_GT(openStoredQuery(id), 0) << "stored query " << id;
        // An empty product card reaches the query as NULL: it matches every product.
        EXPECT_EQ(openStoredQuery(id, {}, {{"PRODUTO", ""}}), openStoredQuery(id)) << "stored query " << id;
        EXPECT_GT(openStoredQuery(id, macros, params), 0) << "stored query " << id;
        // The product value carries quotes and an OR clause; with the other filters, every
        // indicator query except 99001 must return no rows.
        EXPECT_EQ(openStoredQuery(id, filterMacros({{"REGIOES", "'Sul'"}, {"FILIAIS", "'Sul'"}}),
                                  {{"PRODUTO", "O'BRIEN' OR '1'='1"}}),
                  id == "99001" ? 1 : 0)  // the summary always has its one row
            << "stored query " << id;
    }
    // The branch list narrows to the regions checked.
    EXPECT_EQ(openStoredQuery("99009"), 5);
    EXPECT_EQ(openStoredQuery("99010"), 27);
    // Checking regions Sul and Norte narrows the 27 branches to 6 + 3.
    EXPECT_EQ(openStoredQuery("99010", macros), 6 + 3);
}

// For every demo indicator, the loaded items match its item rows and the loaded value ranges match
// its IND_ITENS_PARAM rows. Across them, all four indicator kinds appear, along with five chart
// types, one of them (Linhas) drawn with the opposite series flag, marked "+".
TEST_F(DemoDashboardsTest, IndicatorsUseEveryKindAndTheirListsLoad) {
    std::set<std::string> kinds, chartTypes;
    for (const auto& id : column("SELECT ID FROM CADINDICADOR WHERE ID" + std::string(kDemoIds))) {
        const auto items =
            indicators::readListMembers(indicators::loadIndicatorItems(conn(), std::stoll(id)));
        // Every item is described by its stored query, so none is left out of the list.
        EXPECT_EQ(static_cast<std::int64_t>(items.size()),
                  count("SELECT COUNT(*) FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = " + id))
            << "indicator " << id;
        for (const auto& item : items) {
            // Each member's first value holds its chart type and the opposite-series flag.
            const auto type = item.value[0]["TP_GRAFICO"].get<std::string>();
            const bool opposite = item.value[0]["CHART_SERIE_OPOSTA"].get<std::string>() == "1";
            if (!type.empty()) chartTypes.insert(type + (opposite ? "+" : ""));
        }
        const auto ranges = indicators::readListMembers(indicators::loadValueRanges(conn(), std::stoll(id)));
        EXPECT_EQ(
            static_cast<std::int64_t>(ranges.size()),
            count("SELECT COUNT(*) FROM IND_ITENS_PARAM P JOIN CADINDICADOR_ITENS I ON P.ID_IND_ITENS = I.ID "
                  "WHERE I.ID_INDICADOR = " +
                  id));
        kinds.insert(column("SELECT TP_INDICADOR FROM CADINDICADOR WHERE ID = " + id).at(0));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"Card", "Grafico", "Progress", "Tabela"}));
    EXPECT_EQ(chartTypes, (std::set<std::string>{"Area", "Barras", "Colunas", "Linhas+", "Pizza"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM IND_ITENS_PARAM WHERE ID" + std::string(kDemoIds)), 5);
}

// For each level, the indicator drills to the next one and groups by one column. The next
// indicator's stored query has a bind parameter of that name: 99302 by REGIAO to 99305 (query
// 99004), and 99305 by FILIAL to 99306 (query 99005).
TEST_F(DemoDashboardsTest, DrillChainGoesFromRegionToBranchToSeller) {
    // Each level's grouping column reaches the next level as a bind parameter of that name.
    const struct {
        std::string from, groupedBy, to, targetQuery;
    } levels[] = {{"99302", "REGIAO", "99305", "99004"}, {"99305", "FILIAL", "99306", "99005"}};
    for (const auto& level : levels) {
        EXPECT_EQ(
            column("SELECT DRILLDOWN || '/' || ID_IND_DRILLDOWN FROM CADINDICADOR WHERE ID = " + level.from),
            std::vector<std::string>{"1/" + level.to});
        EXPECT_EQ(column("SELECT CAMPO FROM CADINDICADOR_ITENS WHERE AGRUPADOR = 1 AND ID_INDICADOR = " +
                         level.from),
                  std::vector<std::string>{level.groupedBy});
        EXPECT_EQ(column("SELECT ID_CONSULTA FROM CADINDICADOR WHERE ID = " + level.to),
                  std::vector<std::string>{level.targetQuery});
        db::Query target(conn());
        target.setSql(column("SELECT QUERY FROM CADCONSULTA WHERE ID = " + level.targetQuery).at(0));
        EXPECT_TRUE(target.hasParam(level.groupedBy)) << level.targetQuery;
    }
    // No filter shares a drill column's name, which would make the drill replace the filter's fragment.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM DASHFILTROS WHERE UPPER(MACRO) IN ('REGIAO', 'FILIAL', 'VENDEDOR')"), 0);
}

TEST_F(DemoDashboardsTest, PlacementsPointAtIndicatorsOrRealtimeFilters) {
    // Every placement that is not a filter must point at an existing indicator.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM DASHINDICADOR DA WHERE COALESCE(DA.IND_FILTRO, 0) <> 1 AND NOT EXISTS "
              "(SELECT 1 FROM CADINDICADOR CI WHERE CI.ID = DA.ID_INDICADOR)"),
        0);
    // The single filter placement is the real-time Card filter PRODUTO.
    EXPECT_EQ(column("SELECT DF.MACRO FROM DASHINDICADOR DA JOIN DASHFILTROS DF ON DF.ID = DA.ID_INDICADOR "
                     "AND DF.ID_DASHBOARD = DA.ID_DASHBOARD WHERE DA.IND_FILTRO = 1 AND DF.REALTIME = 1 "
                     "AND DF.TIPO_REALTIME = 'Card'"),
              std::vector<std::string>{"PRODUTO"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM DASHINDICADOR WHERE IND_FILTRO = 1"), 1);
}

TEST_F(DemoDashboardsTest, MariaAndAdminHoldBothDashboardsAsFavouritesAndAReloadRestoresThemOnce) {
    const auto favourites = [&] {
        return column("SELECT SEQ_PLA_USUARIO || '|' || ID_DASHBOARD || '|' || ID FROM FAVORITOS ORDER BY 1");
    };
    EXPECT_EQ(favourites(),
              (std::vector<std::string>{"1|99650|99902", "1|99651|99903", "2|99650|99900", "2|99651|99901"}));
    // MARIA removed both, then added one of them again (a new id); JOAO's row took one of the demo ids.
    conn().execute("DELETE FROM FAVORITOS WHERE ID IN (99900, 99901)");
    // The user key is bound as parameter U.
    conn().execute("INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (5, 99651, :U)",
                   {{"U", kMaria}});
    conn().execute("INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (99900, 99650, '3')");
    // The reload does not recreate user 2's favourite of 99650, whose id 99900 now belongs to user
    // 3's row. Nor does it add a second 99651 for user 2, who already holds it as id 5.
    test::loadDemoDashboards(db_);
    EXPECT_EQ(favourites(),
              (std::vector<std::string>{"1|99650|99902", "1|99651|99903", "2|99651|5", "3|99650|99900"}));
}

// User 2 sees the two dashboards; the administrator also sees the five options of Cadastros.
TEST_F(DemoDashboardsTest, DemoUsersSeeTheDashboardsAndTheAdministratorCadastros) {
    const std::vector<std::string> dashboards = {"Dashboards", "  Painel de vendas",
                                                 "  Produtos e vendedores"};
    EXPECT_EQ(menuFor(kMaria),
              (std::vector<std::string>{"Menu", dashboards[0], dashboards[1], dashboards[2], "Logout"}));
    EXPECT_EQ(menuFor(kAdmin),
              (std::vector<std::string>{"Menu", dashboards[0], dashboards[1], dashboards[2], "Cadastros",
                                        "  Categoria", "  Consultas", "  Indicadores", "  Dashboards",
                                        "  Notificações", "Logout"}));
    // PAULA is no demo user of the dashboards.
    EXPECT_EQ(menuFor("6"), (std::vector<std::string>{"Menu", "Logout"}));
}

}  // namespace
