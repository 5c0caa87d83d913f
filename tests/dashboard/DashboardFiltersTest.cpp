/*
 * Builds the dashboard filter bar from DASHFILTROS rows in a test database and checks how its
 * controls become macros and parameters of the page's indicator queries. SetUp migrates the schema
 * and seeds stores, lookup queries, seven filters and a session module with a user key. openPage
 * then builds the bar and wires the cascade. Tests drive widgets on the session's queue through
 * ts_.run and ts_.eval, or send browser events with ts_.fire, and read results back through the
 * small helpers. saveDefault seeds per-user saved filters, which the bar reads when it is built or
 * reset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using components::TUniCheckComboBoxBI;
using framework::Json;
using framework::TUniDatePicker;
using framework::Widget;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// A string because it is both the module's UserKey and the SEQ_PLA_USUARIO column of saved
// filters; the user-key filter later surfaces it in the indicator's USUARIO column.
constexpr const char* kUser = "42";
// Dashboard whose seven DASHFILTROS rows the tests use; dashboard 2 exists only so that a saved
// default belonging to it can be shown to be ignored.
constexpr std::int64_t kDashboard = 1;

// Stores with ids 1..5 in three regions, one of them named with a quote; a dashboard whose filters cover
// every control kind: a region multi-select (macro) cascading into a store multi-select (macro, NUMERO), a
// date parameter with a named default, a NUMERO parameter picked from a list, the user-key parameter under a
// lower-case name, a second filter on the region name, and a realtime city filter.
class DashboardFiltersTest : public ::testing::Test {
  protected:
    // Migration must run first, because the inserts below fill CADCATEGORIA, CADDASHBOARD,
    // CADCONSULTA and DASHFILTROS without creating them. The log folder is named after the schema,
    // so each test database gets its own folder, and it is removed once migration is done.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-dash-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        // The module created at the end of SetUp is built from config_, so the address must be in
        // place before that ts_.run.
        config_.databaseAddress = db_.settings().address;
        sql("CREATE TABLE LOJAS (ID INTEGER, REGIAO VARCHAR(20), NOME VARCHAR(40), CIDADE VARCHAR(40))");
        // Five stores: two in Sul, two in Norte, and one in a region whose name holds a single
        // quote (doubled in the SQL literal); that region is what later shows values being quoted
        // as literals.
        sql("INSERT INTO LOJAS VALUES (1, 'Sul', 'Porto Alegre', 'POA'), (2, 'Sul', 'Curitiba', 'CWB'), "
            "(3, 'Norte', 'Manaus', 'MAO'), (4, 'Norte', 'Belém', 'BEL'), (5, 'O''BRIEN', 'Dublin', 'DUB')");
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1), (2, 'Outro', "
            "1)");
        // Query 10 lists the three regions. Query 11 lists stores and carries &REGIAO, so the
        // region filter can narrow it. Query 12 yields two rows whose VALOR is text in a regional
        // number format, '1.000,50' and '0', which filter 104 reads.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES "
            "(10, 'Regiões', 'SELECT REGIAO AS ID, REGIAO AS DESCRICAO FROM LOJAS GROUP BY REGIAO ORDER BY "
            "1', 1, 1), "
            "(11, 'Lojas', 'SELECT ID, NOME AS DESCRICAO FROM LOJAS WHERE 1=1 &REGIAO ORDER BY ID', 1, 1), "
            "(12, 'Mínimos', 'SELECT 1 AS ID, ''Mil'' AS DESCRICAO, ''1.000,50'' AS VALOR "
            "UNION ALL SELECT 2, ''Zero'', ''0''', 1, 1)");
        // TP_MACRO_PARAM 1 makes a macro filter whose CODIGO fragment replaces &MACRO; 0 makes a
        // parameter filter. ID_ORDENACAO fixes the control order, so 101..106 become
        // combo1..combo6 and dataPicker3. Filter 106 reuses the macro name REGIAO, and 107 is
        // realtime, with no bar control.
        sql("INSERT INTO DASHFILTROS (ID, MACRO, DESC_MACRO, ID_DASHBOARD, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, ID_CONSULTA, CODIGO, VALOR_PADRAO, VLR_PADRAO_DATA, VISIVEL, REALTIME, "
            "ID_ORDENACAO) "
            "VALUES "
            "(101, 'REGIAO', 'Região', 1, 1, 'TEXTO', 1, 10, 'AND REGIAO IN ({REG})', 'Sul, Norte', NULL, 1, "
            "0, 10), "
            "(102, 'LOJA', 'Loja', 1, 1, 'NUMERO', 1, 11, 'AND ID IN ({L})', NULL, NULL, 1, 0, 20), "
            "(103, 'DATA_INI', 'Desde', 1, 0, 'DATA', 0, NULL, NULL, NULL, 'Primeiro dia do ano', 1, 0, 30), "
            "(104, 'VALOR_MIN', 'Mínimo', 1, 0, 'NUMERO', 0, 12, NULL, '1', NULL, 1, 0, 40), "
            "(105, 'seq_pla_user_login', 'Usuário', 1, 0, 'TEXTO', 0, NULL, NULL, NULL, NULL, 0, 0, 50), "
            "(106, 'REGIAO', 'Região (de novo)', 1, 1, 'TEXTO', 0, 10, 'AND REGIAO = {R}', 'O''BRIEN', NULL, "
            "1, 0, 60), "
            "(107, 'CIDADE', 'Cidade', 1, 1, 'TEXTO', 0, NULL, 'AND CIDADE = {C}', NULL, NULL, 1, 1, 70)");
        // The module is created on the session's queue and handed to the session. UserKey is set
        // before any page opens, because filter 105 and the user-key macro read it.
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = kUser;
            ts_.session().setModule(std::move(module));
        });
    }

    // Runs directly on the test database, outside the session queue, so tables can change between
    // steps while a page is open.
    void sql(const std::string& statement) { db_.connection().execute(statement); }

    // A page as the viewer makes it: a filter bar, one indicator query over the stores, a realtime card.
    void openPage() {
        // Everything is built on the session queue. The card's name ends with the realtime
        // filter's id 107, and its nested edFiltro is the text box whose contents the tests later
        // see as the CIDADE macro.
        ts_.run([&] {
            auto& root = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            root_ = &root;
            page_ = &root.create<framework::TUniPanel>("pnlCentral");
            bar_ = &root.create<framework::TUniPanel>("pnlFiltros");
            auto& card = page_->create<framework::TUniPanel>("CardFiltro1_107");
            card.create<framework::TUniPanel>("LeftPanel")
                .create<framework::TUniPanel>("FLabelPanel")
                .create<framework::TUniEdit>("edFiltro");
            // barQuery_ is not a page component, so the fixture owns it. It goes with the bar and
            // page into every build, apply and reset call.
            barQuery_ = std::make_unique<db::Query>(session::UniMainModule(ts_.session()).UniConnection());
            // The indicator uses &REGIAO, &LOJA and &CIDADE plus three parameters, so every kind
            // of filter shows up as a column. The parameter values set below are sentinels: a
            // column that still shows one proves its filter left that parameter alone.
            auto& indicator = page_->own<framework::TUniQuery>(
                "Query1_7", session::UniMainModule(ts_.session()).UniConnection());
            indicator.setSql(
                "SELECT COUNT(*) AS N, COALESCE(STRING_AGG(NOME, ',' ORDER BY ID), '') AS NOMES, "
                "COALESCE(CAST(:DATA_INI AS TEXT), '-') AS DATA_INI, CAST(:VALOR_MIN AS TEXT) AS VALOR_MIN, "
                "CAST(:SEQ_PLA_USER_LOGIN AS TEXT) AS USUARIO FROM LOJAS WHERE 1=1 &REGIAO &LOJA "
                "AND CIDADE LIKE ALL (ARRAY[&CIDADE]::TEXT[])");
            indicator.setParam("DATA_INI", "31/12/1999");
            indicator.setParam("VALOR_MIN", 7.0);
            indicator.setParam("SEQ_PLA_USER_LOGIN", "ninguém");
            indicator_ = &indicator;
            // Wiring comes after building because it hooks the list controls that
            // buildFilterControls just created.
            buildFilterControls(kDashboard, kUser, *bar_, *barQuery_, *page_);
            wireCascadingFilters(*bar_, *barQuery_, *page_);
        });
    }

    // A widget of the page, from code that runs on the session's queue.
    template <typename W>
    W& find(const std::string& name) {
        // Must run inside ts_.run or ts_.eval. The reference dynamic_cast throws std::bad_cast
        // when the widget has another type.
        return dynamic_cast<W&>(*root_->findChild(name));
    }

    void apply() {
        // Reopens the page's queries with the bar's current values, on the session queue.
        ts_.run([&] { applyFilters(*bar_, *barQuery_, *page_); });
    }
    std::string indicator(const char* field) {
        // Reads the named column of the indicator's current row as text, after an apply has opened
        // it.
        return ts_.eval([&] { return indicator_->field(field).asString(); });
    }
    Texts items(const std::string& list) {
        return ts_.eval([&] {
            Texts values;
            // Keeps each item's value (the list query's ID column), not its caption; that is why
            // store lists read as "1", "2" and so on.
            for (const auto& item : framework::listItemsOf(find<Widget>(list).get("items")))
                values.push_back(item.value);
            return values;
        });
    }
    Texts ticked(const std::string& list) {
        return ts_.eval([&] { return find<framework::TUniCheckList>(list).selected(); });
    }
    std::string chosen(const std::string& list) {
        // An empty string means nothing is chosen; tests compare against "" for a cleared or unset
        // list.
        return ts_.eval([&] { return find<FilterLookupList>(list).value(); });
    }
    std::string date(const std::string& picker) {
        return ts_.eval([&] { return find<TUniDatePicker>(picker).text(); });
    }
    // What the steps threw, or empty.
    std::string failureOf(const std::function<void()>& steps) {
        try {
            steps();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    void saveDefault(const std::string& user, std::int64_t dashboard, const std::string& items) {
        // The counter is shared by every test in the process, so ids only need to be distinct
        // within one test's database. Item ids are 100 * id + row number: id 500 with two pairs
        // gives 50001 and 50002.
        static int next = 500;
        const int id = next++;
        sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES (" +
            std::to_string(id) + ", '" + user + "', " + std::to_string(dashboard) + ", 'Meu', 1)");
        // items is a VALUES list of (filter id, stored text) pairs. For example, "(101,
        // '''Sul''')" stores 'Sul' with its quotes, the form saved region values take. An empty
        // items string leaves a default with no rows.
        if (!items.empty())
            sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) "
                "SELECT 100 * " +
                std::to_string(id) + " + ROW_NUMBER() OVER (), " + std::to_string(id) +
                ", I, V FROM (VALUES " + items + ") AS T(I, V)");
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    // Raw pointers into widgets the session owns. They stay null until openPage sets them and are
    // valid only while the session keeps its root.
    Widget* root_ = nullptr;
    Widget* page_ = nullptr;
    Widget* bar_ = nullptr;
    std::unique_ptr<db::Query> barQuery_;
    framework::TUniQuery* indicator_ = nullptr;
};

TEST_F(DashboardFiltersTest, BuildsOneControlPerFilterWithItsDefaults) {
    openPage();
    const Texts names = ts_.eval([&] {
        Texts children;
        // Each entry is "name|hint". The number in a name counts the controls in order and the
        // suffix is the filter id, for example combo2_102.
        for (const auto& child : bar_->children())
            children.push_back(child->name() + "|" + framework::textOf(child->get("hint")));
        return children;
    });
    // The user-key filter is a TEXTO parameter: it gets a list, hidden; the realtime filter gets none.
    EXPECT_EQ(names, (Texts{"combo1_101|REGIAO", "combo2_102|LOJA", "dataPicker3_103|DATA_INI",
                            "combo4_104|VALOR_MIN", "combo5_105|seq_pla_user_login", "combo6_106|REGIAO"}));
    // Listed in query 10's ORDER BY order; the doubled quote of the SQL literal appears as a
    // single quote.
    EXPECT_EQ(items("combo1_101"), (Texts{"Norte", "O'BRIEN", "Sul"}));
    EXPECT_EQ(ticked("combo1_101"), (Texts{"Norte", "Sul"}));  // "Sul, Norte", in list order
    EXPECT_EQ(ticked("combo2_102"), Texts{});
    const auto today = serverToday();
    // The named default 'Primeiro dia do ano' resolves to January 1 of the server's current year.
    EXPECT_EQ(date("dataPicker3_103"), formatDate(today.year() / std::chrono::January / 1));
    // VALOR_PADRAO '1' selects the list row whose key is 1, not a row whose caption is "1".
    EXPECT_EQ(chosen("combo4_104"), "1");
    EXPECT_EQ(chosen("combo6_106"), "O'BRIEN");
    EXPECT_FALSE(ts_.eval([&] { return find<Widget>("combo5_105").visible(); }));
    // One indicator query, plus a query and a data source for each of the four filters with an
    // ID_CONSULTA: 101, 102, 104 and 106.
    EXPECT_EQ(ts_.eval([&] { return page_->components().size(); }),
              1u + 4u * 2u);  // queries and data sources
}

TEST_F(DashboardFiltersTest, AppliesTheBarToTheIndicatorQueries) {
    openPage();
    apply();
    EXPECT_EQ(indicator("NOMES"),
              "Porto Alegre,Curitiba,Manaus,Belém");  // the second REGIAO filter is ignored
    EXPECT_EQ(indicator("DATA_INI"), formatDate(serverToday().year() / std::chrono::January / 1));
    EXPECT_EQ(indicator("VALOR_MIN"), "1000.5");  // the VALOR of list row 1, read as a regional number
    // The user-key parameter is filled from the module's UserKey and replaces the sentinel text.
    EXPECT_EQ(indicator("USUARIO"), kUser);

    // A hostile region and a cleared date and number: the region is one literal, the date goes as NULL, the
    // number as 0. The realtime card's text filters too.
    ts_.run([&] {
        find<TUniCheckComboBoxBI>("combo1_101").setSelected({"O'BRIEN"});
        find<TUniDatePicker>("dataPicker3_103").setText("01/01/1899");
        find<FilterLookupList>("combo4_104").clear();
    });
    apply();
    EXPECT_EQ(indicator("NOMES"), "Dublin");
    EXPECT_EQ(indicator("DATA_INI"), "-");
    EXPECT_EQ(indicator("VALOR_MIN"), "0");
    // The region's quote is doubled inside the literal, so the whole name stays one SQL string.
    EXPECT_EQ(ts_.eval([&] { return indicator_->macros().at("REGIAO"); }), "AND REGIAO IN ('O''BRIEN')");

    ts_.run([&] {
        find<TUniCheckComboBoxBI>("combo1_101").clear();
        // With the region list cleared, only the city text limits the rows.
        find<framework::TUniEdit>("edFiltro").setText("CWB' OR '1'='1");
    });
    apply();
    // The whole typed text, quotes included, is compared as one literal; no city matches it, so
    // the count is 0.
    EXPECT_EQ(indicator("N"), "0");
    ts_.run([&] { find<framework::TUniEdit>("edFiltro").setText("CWB"); });
    apply();
    EXPECT_EQ(indicator("NOMES"), "Curitiba");
    // The typed text takes the macro's place as a literal; the filter's fragment is not used.
    EXPECT_EQ(ts_.eval([&] { return indicator_->macros().at("CIDADE"); }), "'CWB'");
    ts_.run([&] { find<framework::TUniEdit>("edFiltro").setText(""); });
    apply();
    // An empty box lifts the city filter entirely: all five stores count again.
    EXPECT_EQ(indicator("N"), "5");
}

TEST_F(DashboardFiltersTest, HiddenFiltersAndRefresh) {
    // A hidden macro filter still filters; a hidden parameter filter leaves its parameter alone.
    sql("UPDATE DASHFILTROS SET VISIVEL = 0 WHERE ID IN (101, 103)");
    openPage();
    apply();
    // Filter 101 is hidden but still contributes its default regions through &REGIAO.
    EXPECT_EQ(indicator("NOMES"), "Porto Alegre,Curitiba,Manaus,Belém");
    // Filter 103 is hidden, so the indicator keeps the sentinel date the page gave it.
    EXPECT_EQ(indicator("DATA_INI"), "31/12/1999");

    // A new Sul store added after the apply; a refresh that keeps the region macro must pick it
    // up.
    sql("INSERT INTO LOJAS VALUES (6, 'Sul', 'Pelotas', 'PEL')");
    bool redrawn = false;
    // refreshIndicators reopens the page's queries with the macros already in place, then calls
    // the redraw callback.
    ts_.run([&] { refreshIndicators(*page_, [&] { redrawn = true; }); });
    EXPECT_EQ(indicator("NOMES"), "Porto Alegre,Curitiba,Manaus,Belém,Pelotas");
    EXPECT_TRUE(redrawn);
}

// An indicator whose query fails gives the routine's message with the database's text; the queries before
// and after it reopen with the new filter all the same, and a refresh still redraws before it fails.
TEST_F(DashboardFiltersTest, AFailingIndicatorLeavesTheOthersFiltered) {
    openPage();
    // SOME_LOGO exists only while the two extra queries are set up and is dropped before the
    // apply, so only opening the failing one goes wrong.
    sql("CREATE TABLE SOME_LOGO (REGIAO VARCHAR(20))");
    framework::TUniQuery* failing = nullptr;
    framework::TUniQuery* after = nullptr;
    ts_.run([&] {
        auto& connection = session::UniMainModule(ts_.session()).UniConnection();
        // Owned after Query1_7 and before Query3_9, so the failing query sits between a working
        // query and a later one.
        failing = &page_->own<framework::TUniQuery>("Query2_8", connection);
        failing->setSql("SELECT COUNT(*) AS N FROM SOME_LOGO WHERE 1=1 &REGIAO");
        after = &page_->own<framework::TUniQuery>("Query3_9", connection);
        after->setSql("SELECT COUNT(*) AS N FROM LOJAS WHERE 1=1 &REGIAO");
    });
    sql("DROP TABLE SOME_LOGO");
    ts_.run([&] { find<TUniCheckComboBoxBI>("combo1_101").setSelected({"Norte"}); });
    const std::string failure = failureOf([&] { apply(); });
    // rfind at position 0 is a prefix check: the message must start with the routine's text.
    EXPECT_EQ(failure.rfind("Erro na rotina de filtros: '", 0), 0u) << failure;
    // The database reports the unquoted table name in lower case.
    EXPECT_NE(failure.find("some_logo"), std::string::npos) << failure;
    // The indicator before the failing query is filtered by Norte alone: two stores.
    EXPECT_EQ(indicator("NOMES"), "Manaus,Belém");
    EXPECT_EQ(ts_.eval([&] { return after->field("N").asString(); }), "2");
    // The failing query is left closed; a later refresh has nothing open to reopen there.
    EXPECT_FALSE(ts_.eval([&] { return failing->isOpen(); }));

    // The table returns just long enough to open the failing query, so that refresh tries to
    // reopen it and then fails once the table is gone again.
    sql("CREATE TABLE SOME_LOGO (REGIAO VARCHAR(20))");
    ts_.run([&] { failing->open(); });
    sql("DROP TABLE SOME_LOGO");
    // A third Norte store. The later query must show 3 even though the refresh throws on the
    // earlier one.
    sql("INSERT INTO LOJAS VALUES (6, 'Norte', 'Macapá', 'MCP')");
    bool redrawn = false;
    EXPECT_NE(failureOf([&] {
                  ts_.run([&] { refreshIndicators(*page_, [&] { redrawn = true; }); });
              }).find("some_logo"),
              std::string::npos);
    EXPECT_TRUE(redrawn);
    EXPECT_EQ(ts_.eval([&] { return after->field("N").asString(); }), "3");
}

TEST_F(DashboardFiltersTest, NumberFilterWithTextFailsWithTheFilterMessage) {
    // The store list now yields a key that is not a number, and the default below ticks it.
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT ''1) OR (1=1'' AS ID, ''Lojas'' AS DESCRICAO' WHERE ID = 11");
    sql("UPDATE DASHFILTROS SET VALOR_PADRAO = '1) OR (1=1' WHERE ID = 102");
    openPage();
    EXPECT_EQ(ticked("combo2_102"), Texts{"1) OR (1=1"});
    // The NUMERO filter rejects the ticked text before any statement runs; the message quotes the
    // value.
    EXPECT_EQ(failureOf([&] { apply(); }), "Erro na rotina de filtros: ''1) OR (1=1' não é um número'");
    EXPECT_FALSE(ts_.eval([&] { return indicator_->isOpen(); }));
}

TEST_F(DashboardFiltersTest, ListQueryThatFailsStopsTheBuild) {
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT * FROM NAO_EXISTE' WHERE ID = 11");
    // Building throws at filter 102's list query, which goes after 101 in order.
    const std::string failure = failureOf([&] { openPage(); });
    EXPECT_EQ(failure.rfind("Erro ao abrir query do filtro: '", 0), 0u) << failure;
    EXPECT_NE(failure.find("nao_existe"), std::string::npos) << failure;
    // Controls built before the failure stay on the bar with their items.
    EXPECT_EQ(items("combo1_101"), (Texts{"Norte", "O'BRIEN", "Sul"}));  // controls made before stay
}

TEST_F(DashboardFiltersTest, CascadingNarrowsTheOtherListsAndKeepsTheirTicks) {
    openPage();
    EXPECT_EQ(items("combo2_102"), (Texts{"1", "2", "3", "4", "5"}));
    // Stores 1 (Sul) and 3 (Norte) are ticked before the cascade runs.
    ts_.run([&] { find<TUniCheckComboBoxBI>("combo2_102").setSelected({"1", "3"}); });
    // The browser ticks "Sul" alone in the region list.
    ts_.fire("combo1_101", "change", {.states = {{"combo1_101", {{"selected", Json::array({"Sul"})}}}}});
    // Query 11 reruns with &REGIAO set to Sul, leaving stores 1 and 2.
    EXPECT_EQ(items("combo2_102"), (Texts{"1", "2"}));
    // Store 3 is no longer listed, so its tick is dropped; store 1 keeps its tick.
    EXPECT_EQ(ticked("combo2_102"), Texts{"1"});
    // The single-choice list on the same region list query is the changed filter's sibling: it follows too.
    EXPECT_EQ(items("combo6_106"), (Texts{"Norte", "O'BRIEN", "Sul"}));

    // An empty region selection lists every store again, but the dropped tick on 3 is not
    // restored.
    ts_.fire("combo1_101", "change", {.states = {{"combo1_101", {{"selected", Json::array()}}}}});
    EXPECT_EQ(items("combo2_102"), (Texts{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ticked("combo2_102"), Texts{"1"});
    // Only store 5 is in the quoted region, so store 1 loses its tick too.
    ts_.fire("combo1_101", "change", {.states = {{"combo1_101", {{"selected", Json::array({"O'BRIEN"})}}}}});
    EXPECT_EQ(items("combo2_102"), (Texts{"5"}));
    EXPECT_EQ(ticked("combo2_102"), Texts{});
}

// A single-choice list over a list that a cascade reruns keeps its choice while the key is still listed.
TEST_F(DashboardFiltersTest, CascadingKeepsASingleChoiceThatIsStillListed) {
    // Store filter 102 becomes a single-choice list, so the cascade acts on a FilterLookupList
    // instead of a check list.
    sql("UPDATE DASHFILTROS SET MULTISELECAO = 0 WHERE ID = 102");
    openPage();
    ts_.run([&] { find<FilterLookupList>("combo2_102").setValue("1"); });
    const struct {
        Json regions;
        Texts listed;
        std::string chosen;
    } steps[] = {
        {Json::array({"Sul"}), {"1", "2"}, "1"},
        {Json::array({"Sul", "Norte"}), {"1", "2", "3", "4"}, "1"},
        {Json::array({"Norte"}), {"3", "4"}, ""},
    };
    // Each step is traced. Sul lists 1 and 2 and keeps 1. Sul and Norte list 1 to 4 and keep 1.
    // Norte lists 3 and 4, so the choice 1 is cleared. The dumped regions name the failing step.
    for (const auto& step : steps) {
        ts_.fire("combo1_101", "change", {.states = {{"combo1_101", {{"selected", step.regions}}}}});
        EXPECT_EQ(items("combo2_102"), step.listed) << step.regions.dump();
        EXPECT_EQ(chosen("combo2_102"), step.chosen) << step.regions.dump();
    }
}

TEST_F(DashboardFiltersTest, SavedDefaultPresetsOnlyItsFilters) {
    // Another user's default and a default of another dashboard are not this user's.
    saveDefault("7", kDashboard, "(101, '''Sul''')");
    // Right user, but for dashboard 2, so it is also ignored.
    saveDefault(kUser, 2, "(101, '''Sul''')");
    // This user's default for dashboard 1. Its region text becomes 'Norte' and the quoted region's
    // literal with its quote doubled, and that text ticks two items.
    saveDefault(kUser, kDashboard, "(101, '''Norte'',''O''''BRIEN'''), (103, '15/03/2025')");
    openPage();
    EXPECT_EQ(ticked("combo1_101"), (Texts{"Norte", "O'BRIEN"}));
    EXPECT_EQ(date("dataPicker3_103"), "15/03/2025");
    EXPECT_EQ(chosen("combo4_104"), "");  // its VALOR_PADRAO does not count in saved mode
    // Filter 106's own default is ignored as well in saved mode.
    EXPECT_EQ(chosen("combo6_106"), "");

    // Back to the saved default after the user changed the bar.
    ts_.run([&] {
        find<TUniDatePicker>("dataPicker3_103").setText("01/02/2020");
        find<FilterLookupList>("combo4_104").setValue("2");
        find<TUniCheckComboBoxBI>("combo1_101").setSelected({"Sul"});
        // With a saved default present, reset brings the bar back to that default instead of the
        // filters' own defaults.
        resetFilterControls(kUser, kDashboard, *bar_, *barQuery_, *page_);
    });
    EXPECT_EQ(date("dataPicker3_103"), "15/03/2025");
    EXPECT_EQ(chosen("combo4_104"), "");
    EXPECT_EQ(ticked("combo1_101"), (Texts{"Norte", "O'BRIEN"}));

    // Another saved filter of the user, picked by id: only its filters change, multi-select lists stay.
    sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES (9, '42', "
        "1, "
        "'Mínimo zero', 0)");
    sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
        "(90, 9, 104, '2'), (91, 9, 101, '''Sul''')");
    ts_.run([&] {
        applySavedItems(
            *bar_, readSavedFilter(session::UniMainModule(ts_.session()).UniConnection(), 9, kDashboard));
    });
    // Filter 9 gives 104 the key 2. The date picker, absent from filter 9, ends empty. The region
    // list keeps its earlier ticks even though filter 9 holds a value for 101.
    EXPECT_EQ(chosen("combo4_104"), "2");
    EXPECT_EQ(date("dataPicker3_103"), "");
    EXPECT_EQ(ticked("combo1_101"), (Texts{"Norte", "O'BRIEN"}));
}

// "Limpar filtros" without a saved default: every control back to its filter's default, and the lists a
// cascade narrowed list all their rows again.
TEST_F(DashboardFiltersTest, ResetWithoutSavedDefaultReturnsEveryControlToItsDefault) {
    openPage();
    // A cascade narrows the store list before the manual changes.
    ts_.fire("combo1_101", "change", {.states = {{"combo1_101", {{"selected", Json::array({"Sul"})}}}}});
    ts_.run([&] {
        find<TUniCheckComboBoxBI>("combo2_102").setSelected({"2"});
        find<TUniDatePicker>("dataPicker3_103").setText("01/02/2020");
        find<FilterLookupList>("combo4_104").setValue("2");
        find<FilterLookupList>("combo6_106").clear();
    });
    // Precondition: the store list is still narrowed when reset runs.
    ASSERT_EQ(items("combo2_102"), (Texts{"1", "2"}));
    ts_.run([&] { resetFilterControls(kUser, kDashboard, *bar_, *barQuery_, *page_); });
    EXPECT_EQ(ticked("combo1_101"), (Texts{"Norte", "Sul"}));
    // Reset reruns the narrowed list without the region restriction, so all five stores are listed
    // again.
    EXPECT_EQ(items("combo2_102"), (Texts{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(ticked("combo2_102"), Texts{});
    EXPECT_EQ(date("dataPicker3_103"), formatDate(serverToday().year() / std::chrono::January / 1));
    EXPECT_EQ(chosen("combo4_104"), "1");
    EXPECT_EQ(chosen("combo6_106"), "O'BRIEN");
}

// Stored queries quote the user-key macro themselves ('&SEQ_PLA_USER_LOGIN'): a whole-number key goes in
// bare; any other key never reaches the statement.
TEST_F(DashboardFiltersTest, UserKeyMacroGoesInBareOnlyAsAWholeNumber) {
    // Filter 105 becomes a macro filter, so the user key is substituted as text into
    // &SEQ_PLA_USER_LOGIN.
    sql("UPDATE DASHFILTROS SET TP_MACRO_PARAM = 1 WHERE ID = 105");
    openPage();
    framework::TUniQuery* owner = nullptr;
    ts_.run([&] {
        owner = &page_->own<framework::TUniQuery>("Query4_10",
                                                  session::UniMainModule(ts_.session()).UniConnection());
        // The same macro appears once inside quotes and once bare in arithmetic, so an accepted
        // key must work both ways.
        owner->setSql("SELECT '&SEQ_PLA_USER_LOGIN' AS QUOTED, 0 + &SEQ_PLA_USER_LOGIN AS BARE");
    });
    struct Case {
        std::string key;
        bool accepted;
    };
    // "007" is accepted, with BARE giving 7. A sign, a decimal point, quotes, spaces and an empty
    // key are all rejected.
    for (const Case& c : std::vector<Case>{{"42", true},
                                           {"007", true},
                                           {"4'2", false},
                                           {"1 OR 1=1", false},
                                           {"-1", false},
                                           {"", false},
                                           {"4.2", false}}) {
        SCOPED_TRACE(c.key);
        ts_.run([&] {
            session::UniMainModule(ts_.session()).UserKey = c.key;
            // Closing first means that isOpen after a rejected key reflects this round, not the
            // previous one.
            owner->close();
        });
        const std::string failure = failureOf([&] { apply(); });
        if (!c.accepted) {
            EXPECT_EQ(failure.rfind("Erro ao cria JSON do filtro: '", 0), 0u) << failure;
            EXPECT_FALSE(ts_.eval([&] { return owner->isOpen(); }));
            continue;
        }
        ASSERT_EQ(failure, "");
        // QUOTED keeps the key exactly as given, for example "007", while BARE is its integer
        // value.
        EXPECT_EQ(ts_.eval([&] { return owner->field("QUOTED").asString(); }), c.key);
        EXPECT_EQ(ts_.eval([&] { return owner->field("BARE").asInteger(); }), std::stoll(c.key));
    }
}

TEST_F(DashboardFiltersTest, TextFormsOfTheState) {
    openPage();
    // Two regions ticked, one with a quote, in that order.
    ts_.run([&] { find<TUniCheckComboBoxBI>("combo1_101").setSelected({"O'BRIEN", "Sul"}); });
    const std::string firstOfYear = formatDate(serverToday().year() / std::chrono::January / 1);
    // Keyed by filter id, with each value in the text form that saved filters store. Filters 102,
    // 105 and 107 have no entry.
    EXPECT_EQ(ts_.eval([&] { return collectFilterValues(*bar_); }),
              R"j({"101":"'O''BRIEN','Sul'","103":")j" + firstOfYear + R"j(","104":"1","106":"O'BRIEN"})j");

    // Keyed by macro name. Each member is an array of objects, and the test reads VALOR from the
    // first object.
    const Json drill = Json::parse(ts_.eval([&] { return collectDrillFilterState(*bar_, kDashboard); }));
    Texts members;
    for (const auto& [name, entry] : drill.items())
        members.push_back(name + "=" + entry[0]["VALOR"].get<std::string>());
    // VALOR_MIN keeps list row 1's VALOR text unconverted, and the lower-case user-key filter
    // carries kUser.
    EXPECT_EQ(members, (Texts{"REGIAO=AND REGIAO IN ('O''BRIEN','Sul')", "DATA_INI=" + firstOfYear,
                              "VALOR_MIN=1.000,50", "seq_pla_user_login=42"}));
    // Every member of an entry is a string, including VISIVEL and TP_MACRO_PARAM.
    EXPECT_EQ(drill["REGIAO"][0].dump(),
              R"j({"NOME":"REGIAO","VALOR":"AND REGIAO IN ('O''BRIEN','Sul')","TIPO_FILTRO":"TEXTO",)j"
              R"j("VISIVEL":"1","TP_MACRO_PARAM":"1"})j");
}

}  // namespace
