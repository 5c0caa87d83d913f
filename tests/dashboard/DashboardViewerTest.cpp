/*
 * Tests the dashboard viewer at four levels: the refresh interval taken from a dashboard's TIMER
 * minutes, the list of active filters read from a filter bar, the per-user saved-filter list, and
 * the whole TfmDashboard frame against a migrated test database. The database fixtures run the
 * schema migration, then seed tables with raw SQL through `sql`. Widgets are only created, changed
 * and read inside `ts_.run` or `ts_.eval`, and client events are sent with `fireHandle`, `fire` or
 * `ajax`. Each fixture owns a TestDatabase, a ServerConfig pointing at it and a TestSession, and
 * each `open` builds a fresh root page, so several viewers can live in one session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "components/TCardBI.hpp"
#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/SavedFilterList.hpp"
#include "dashboard/fmDashboard.hpp"
#include "db/SharedRuns.hpp"
#include "framework/Files.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

namespace corvane::dashboard {
// Lets gtest print ActiveFilter values as "label: value" when an EXPECT_EQ on filter vectors
// fails, instead of raw bytes.
void PrintTo(const ActiveFilter& filter, std::ostream* out) {
    *out << filter.label << ": " << filter.value;
}
}  // namespace corvane::dashboard

using namespace corvane;
using namespace corvane::dashboard;
using framework::ListItem;
namespace fs = std::filesystem;

namespace {

// Each TIMER string maps to an interval of minutes × 60000 ms, so "2.5" gives 150000. Zero, empty,
// below one minute, negative, non-numeric and "nan" give no interval. "1e12" is far beyond int and
// gives INT_MAX.
TEST(DashboardViewerTimer, IntervalFromTheDashboardsMinutes) {
    const struct {
        const char* timer;
        std::optional<int> interval;
    } cases[] = {
        {"5", 300000},         {"1", 60000},          {"2.5", 150000},      {"0", std::nullopt},
        {"", std::nullopt},    {"0.9", std::nullopt}, {"-5", std::nullopt}, {"cinco", std::nullopt},
        {"nan", std::nullopt}, {"1e12", INT_MAX},  // a huge TIMER stays a valid browser interval
    };
    // Streaming the TIMER text makes a failing case name its input.
    for (const auto& c : cases) EXPECT_EQ(refreshIntervalMs(c.timer), c.interval) << "TIMER " << c.timer;
}

// Depth-first, pre-order search: each child is tested before the search descends into it. The
// first TUniEdit found wins, and nullptr comes back when the subtree has none.
framework::TUniEdit* firstEdit(framework::Widget& widget) {
    for (const auto& child : widget.children()) {
        if (auto* edit = dynamic_cast<framework::TUniEdit*>(child.get())) return edit;
        if (auto* edit = firstEdit(*child)) return edit;
    }
    return nullptr;
}

// A filter bar as buildFilterControls makes it, without a database: a region list, a branch multi-select
// and two dates; and a page with the realtime filter card of the dashboard filter 55, as the builder makes
// it.
class ActiveFilterTest : public ::testing::Test {
  protected:
    // The region texts hold double quotes, an apostrophe, an ampersand and a percent sign, and a
    // branch text holds "; ". The tests check that these reach the filter texts unchanged and that
    // joining does not split on them.
    void SetUp() override {
        ts_.run([&] {
            auto& screen = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            page_ = &screen.create<framework::TUniPanel>("panelCentral");
            auto& card = page_->create<components::TCardBI>("CardFiltro7_55");
            card.setIDIndicador("55");
            card.setTituloIndicador("Produto contém");
            card.setIndicadorFiltro(1);
            // The edit exists only once the card is drawn in realtime mode, so `firstEdit` must
            // run after this call or `typed_` would stay null.
            card.DrawCardRealTime();
            typed_ = firstEdit(card);
            bar_ = &screen.create<framework::TUniPanel>("containerFiltro");
            region_ = &bar_->create<FilterLookupList>("combo1_1");
            region_->setFieldLabel("Região de venda");
            region_->setItems(
                {{"N", "Norte"}, {"S", "São Paulo \"capital\""}, {"O", "O'Brien & filhos (50%)"}});
            branches_ = &bar_->create<components::TUniCheckComboBoxBI>("combo2_2");
            branches_->setFieldLabel("Filial");
            branches_->setItems({{"1", "Centro"}, {"2", "Praia; norte"}, {"3", "Serra"}});
            from_ = &bar_->create<framework::TUniDatePicker>("dataPicker3_3");
            from_->setFieldLabel("Data inicial");
            to_ = &bar_->create<framework::TUniDatePicker>("dataPicker4_4");
            to_->setFieldLabel("Data final");
        });
    }
    // Passes the bar first and the page second; the expected vectors rely on bar filters coming
    // before the realtime card's typed text.
    std::vector<ActiveFilter> active() {
        return ts_.eval([&] { return activeFilters(*bar_, *page_); });
    }

    // The raw widget pointers below point into the tree owned by this session and are valid only
    // while `ts_` lives.
    test::TestSession ts_;
    framework::Widget* page_ = nullptr;
    framework::TUniEdit* typed_ = nullptr;
    framework::Widget* bar_ = nullptr;
    FilterLookupList* region_ = nullptr;
    components::TUniCheckComboBoxBI* branches_ = nullptr;
    framework::TUniDatePicker* from_ = nullptr;
    framework::TUniDatePicker* to_ = nullptr;
};

// Checks that only controls holding a value are reported, in the bar's order, with the realtime
// card's text last.
TEST_F(ActiveFilterTest, OnlyControlsWithAValueInBarOrder) {
    // A fresh bar has no filters, and the text for an empty list is the empty string, not the bare
    // "Filtro(s) ativos: " prefix.
    EXPECT_EQ(active(), std::vector<ActiveFilter>{});
    EXPECT_EQ(activeFilterText({}), "");

    ts_.run([&] {
        region_->setValue("O");
        // The branches are selected as "3","2", but the expected text is "Praia; norte, Serra":
        // texts follow the list's item order and are joined with ", ".
        branches_->setSelected({"3", "2"});
        // Only the end date is set, so "Data inicial" must not appear at all.
        to_->setText("31/12/2024");
    });
    const std::vector<ActiveFilter> expected{{"Região de venda", "O'Brien & filhos (50%)"},
                                             {"Filial", "Praia; norte, Serra"},
                                             {"Data final", "31/12/2024"}};
    EXPECT_EQ(active(), expected);

    // Text typed on a realtime filter card is a filter too, after the bar's.
    ASSERT_NE(typed_, nullptr);
    // Typed text is appended after the three bar filters.
    ts_.run([&] { typed_->setText("café"); });
    auto withTyped = expected;
    withTyped.push_back({"Produto contém", "café"});
    EXPECT_EQ(active(), withTyped);
    // Emptying the typed text drops its entry again rather than reporting an empty value.
    ts_.run([&] { typed_->setText(""); });
    EXPECT_EQ(active(), expected);
    // The format is the prefix, then "label: value" pairs joined by " | ".
    EXPECT_EQ(activeFilterText(expected),
              "Filtro(s) ativos: Região de venda: O'Brien & filhos (50%) | Filial: Praia; norte, Serra | "
              "Data final: 31/12/2024");
}

// A later run replaces the earlier values: the cleared region and the emptied start date vanish,
// and only the new branch remains.
TEST_F(ActiveFilterTest, ASecondChoiceReplacesTheFirst) {
    ts_.run([&] {
        region_->setValue("S");
        from_->setText("01/01/2024");
    });
    ts_.run([&] {
        region_->clear();
        from_->setText("");
        branches_->setSelected({"1"});
    });
    EXPECT_EQ(activeFilterText(active()), "Filtro(s) ativos: Filial: Centro");
    // A typed text that is no entry of the list is no choice.
    ts_.run([&] { region_->set("text", "Nor"); });
    EXPECT_EQ(activeFilterText(active()), "Filtro(s) ativos: Filial: Centro");
}

// Saved filters of users 42 and 43 on dashboards 1 and 2.
class SavedFilterListTest : public ::testing::Test {
  protected:
    // The migration writes logs into a temporary folder named after this test's schema, and the
    // folder is removed right after the migration.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-sfl-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        // Points the main module built below at the same test database the SQL seeds.
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1), (2, 'Outro', "
            "1)");
        sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD) VALUES (101, 'REGIAO', 1), (201, 'REGIAO', "
            "2)");
        // User 42 owns 11 and 12 on dashboard 1 (12 is the default) and 14 on dashboard 2; user 43
        // owns default 13. Row 12's description holds an escaped apostrophe and double quotes.
        sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
            "(12, '42', 1, 'Sul d''água \"já\"', 1), (11, '42', 1, 'Norte', 0), (13, '43', 1, 'Dele', 1), "
            "(14, '42', 2, 'Outro painel', 0)");
        // Values are stored with their own quotes: the literal '''Norte''' stores 'Norte'. Filter
        // 14 has no items.
        sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
            "(1, 11, 101, '''Norte'''), (2, 12, 101, '''Sul'''), (3, 13, 101, '''Sul''')");
        ts_.run([&] {
            ts_.session().setModule(std::make_unique<session::TUniMainModule>(ts_.session(), config_));
            auto& page = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            // The list under test is for user "42" on dashboard 1 only.
            list_ = std::make_unique<SavedFilterList>(page, "42", 1);
        });
    }
    void sql(const std::string& statement) { db_.connection().execute(statement); }
    // Returns the first column of the first row as text, for checks made directly against the
    // tables.
    std::string scalar(const std::string& statement) {
        return std::string(db_.connection().execute(statement).value(0, 0));
    }
    // Calls `open` before each read, so every call reloads the list from the database.
    std::vector<ListItem> entries() {
        return ts_.eval([&] {
            list_->open();
            return list_->entries();
        });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    std::unique_ptr<SavedFilterList> list_;
};

TEST_F(SavedFilterListTest, ListsOnlyTheUsersFiltersOfTheDashboard) {
    // Only user 42's dashboard-1 filters appear, and row 12's description comes back with its
    // quotes unescaped.
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}, {"12", "Sul d'água \"já\""}}));
    EXPECT_EQ(ts_.eval([&] { return list_->defaultId(); }), "12");
    EXPECT_TRUE(ts_.eval([&] { return list_->isDefault("12"); }));
    // Neither a non-default id nor an empty id counts as the default.
    EXPECT_FALSE(ts_.eval([&] { return list_->isDefault("11") || list_->isDefault(""); }));
}

TEST_F(SavedFilterListTest, RemovingEveryFilterLeavesTheListEmptyAndOthersAlone) {
    // Removing default filter 12 leaves no default, so `defaultId` becomes empty.
    ts_.run([&] { list_->remove("12"); });
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}}));
    EXPECT_EQ(ts_.eval([&] { return list_->defaultId(); }), "");
    ts_.run([&] { list_->remove("11"); });
    EXPECT_EQ(entries(), std::vector<ListItem>{});
    // The items went with their filters; other users' and dashboards' filters stay.
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',' ORDER BY ID) FROM FILTRO_USUARIO"), "13,14");
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',' ORDER BY ID) FROM FILTRO_USUARIO_ITENS"), "3");
    // An id that is gone, or no id at all, is no error.
    EXPECT_NO_THROW(ts_.run([&] {
        list_->remove("11");
        // An id made of quote and statement text removes nothing. The count query below still
        // finds the table, holding its two rows.
        list_->remove("x');DROP TABLE FILTRO_USUARIO;--");
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO"), "2");
}

// Two lists for the same user on different dashboards, each on its own page, keep separate
// entries. `entries` reopens the first list, but the second is opened only once.
TEST_F(SavedFilterListTest, EachViewerKeepsItsOwnList) {
    std::unique_ptr<SavedFilterList> other;
    ts_.run([&] {
        auto& page = ts_.session().createRoot<framework::TUniPage>("fmDashboard2");
        other = std::make_unique<SavedFilterList>(page, "42", 2);
        other->open();
    });
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}, {"12", "Sul d'água \"já\""}}));
    EXPECT_EQ(ts_.eval([&] { return other->entries(); }), (std::vector<ListItem>{{"14", "Outro painel"}}));
}

}  // namespace

namespace {

using framework::Json;
using framework::Widget;
using Texts = std::vector<std::string>;

// Sales in three regions (one named with a quote) behind a card; dashboard 1 refreshes every 5 minutes and
// filters by region; dashboard 2 never refreshes and its region filter excludes the ticked regions;
// dashboard 3's indicator query fails.
class DashboardViewerFrameTest : public ::testing::Test {
  protected:
    // VT totals are Sul 10+5=15, Norte 7 and O'BRIEN 100, which adds up to 122 unfiltered. These
    // are the figures every `total` check below is built from.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-dv-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        sql("CREATE TABLE VT (REGIAO VARCHAR(20), VALOR NUMERIC(12, 2))");
        sql("INSERT INTO VT VALUES ('Sul', 10), ('Sul', 5), ('Norte', 7), ('O''BRIEN', 100)");
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        // Query 10 carries the macro &REGIAO, which the filter's CODIGO replaces. Query 11 feeds
        // the region list with distinct regions. Query 12 reads a table that does not exist, so
        // dashboard 3 fails to load.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES "
            "(10, 'Total', 'SELECT COALESCE(SUM(VALOR), 0) AS TOTAL FROM VT WHERE 1=1 &REGIAO', 1, 0), "
            "(11, 'Regiões', 'SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VT ORDER BY 1', 1, 1), "
            "(12, 'Quebrada', 'SELECT TOTAL FROM TABELA_QUE_NAO_EXISTE', 1, 0)");
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO) VALUES "
            "(100, 10, 'TOTAL', 'Total', 'numero'), (101, 12, 'TOTAL', 'Total', 'numero')");
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) VALUES "
            "(20, 'Total vendido', 'Card', 10, 1), (21, 'Quebrado', 'Card', 12, 1)");
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD) "
            "VALUES (200, 20, 'TOTAL', 1, 0, 10, 'R$'), (201, 21, 'TOTAL', 1, 0, 10, 'R$')");
        // TIMER 5 means a 5-minute refresh, 0 means no refresh, and NULL is dashboard 3, which
        // fails anyway.
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA, TIMER) VALUES (1, 'Painel', 1, 5), "
            "(2, 'Outro', 1, 0), (3, 'Quebrado', 1, NULL)");
        // Dashboard 1's card sits at left 40 with width 300; the page width check later expects 40
        // + 300 + 5.
        sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "
            "\"left\") VALUES (300, 1, 20, 0, 145, 300, 0, 40), (301, 2, 20, 0, 145, 300, 0, 0), "
            "(302, 3, 21, 0, 145, 300, 0, 0)");
        // Both filters use list query 11 and put the ticked regions into {R}. Dashboard 1 keeps
        // those regions (IN) and dashboard 2 drops them (NOT IN).
        sql("INSERT INTO DASHFILTROS (ID, MACRO, DESC_MACRO, ID_DASHBOARD, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, ID_CONSULTA, CODIGO, VISIVEL, ID_ORDENACAO, REALTIME) VALUES "
            "(101, 'REGIAO', 'Região', 1, 1, 'TEXTO', 1, 11, 'AND REGIAO IN ({R})', 1, 10, 0), "
            "(201, 'REGIAO', 'Região', 2, 1, 'TEXTO', 1, 11, 'AND REGIAO NOT IN ({R})', 1, 10, 0)");
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            // UserKey "42" is the SEQ_PLA_USUARIO that the saved-filter rows of the tests are
            // stored under.
            module->UserKey = "42";
            ts_.session().setModule(std::move(module));
        });
    }
    void sql(const std::string& statement) { db_.connection().execute(statement); }
    std::string scalar(const std::string& statement) {
        return std::string(db_.connection().execute(statement).value(0, 0));
    }

    // The viewer as the menu opens it, in a page of its own.
    TfmDashboard& open(std::int64_t dashboard) {
        TfmDashboard* frame = nullptr;
        ts_.run([&] {
            auto& module = session::UniMainModule(ts_.session());
            module.SelectedDashboardId = std::to_string(dashboard);
            module.SelectedOptionCaption = "Painel d'água \"já\"";
            // `pages_` gives each opened viewer a distinct root name, so earlier frames stay alive
            // beside it.
            auto& root = ts_.session().createRoot<framework::TUniPage>("MainForm" + std::to_string(++pages_));
            frame = &root.create<TfmDashboard>();
        });
        return *frame;
    }
    template <typename W = Widget>
    W& in(TfmDashboard& frame, const std::string& name) {
        return dynamic_cast<W&>(*frame.findChild(name));
    }
    // Reads TOTAL from the first query component of panelCentral that has that field. It returns
    // "<sem consulta>" when there is none, so a missing query fails the comparison visibly.
    std::string total(TfmDashboard& frame) {
        return ts_.eval([&] {
            for (const auto& component : in(frame, "panelCentral").components())
                if (auto* query = dynamic_cast<framework::TUniQuery*>(component.get()))
                    if (query->findField("TOTAL")) return query->field("TOTAL").asString();
            return std::string("<sem consulta>");
        });
    }
    // Ticks the regions of the frame's region list and presses "Filtrar".
    void filter(TfmDashboard& frame, const std::string& list, const Texts& regions) {
        // The list is ticked on the server side first, then the two clicks open the filter panel
        // and press its filter button.
        ts_.run([&] { in<framework::TUniCheckList>(frame, list).setSelected(regions); });
        ts_.fireHandle(in(frame, "imgFiltro").handle(), "click");  // the panel's buttons work while it shows
        ts_.fireHandle(in(frame, "btnFiltro").handle(), "click");
        ts_.maskReady();
    }
    // Each entry is "childName|caption of its first child", matching how the active-filter bar
    // nests a label in each panel.
    Texts children(TfmDashboard& frame, const std::string& name) {
        return ts_.eval([&] {
            Texts names;
            for (const auto& child : in(frame, name).children())
                names.push_back(child->name() + "|" +
                                framework::textOf(child->children().front()->get("caption")));
            return names;
        });
    }
    std::string savedChoice(TfmDashboard& frame) {
        return ts_.eval([&] { return in<framework::TUniLookupList>(frame, "cbFiltroSalvo").value(); });
    }
    Texts savedList(TfmDashboard& frame) {
        return ts_.eval([&] {
            Texts ids;
            for (const auto& item : in<framework::TUniLookupList>(frame, "cbFiltroSalvo").items())
                ids.push_back(item.value + "|" + item.text);
            return ids;
        });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    int pages_ = 0;
};

// Dashboard 1 (TIMER 5) gets an enabled timer at 5 × 60000 = 300000 ms. Dashboard 2 (TIMER 0)
// keeps the timer off at its default interval.
TEST_F(DashboardViewerFrameTest, OpensWithTitleTimerAndWidenedPage) {
    const struct {
        std::int64_t dashboard;
        bool refreshes;
        int interval;
    } cases[] = {{1, true, 300000}, {2, false, framework::TUniTimer::kDefaultInterval}};
    for (const auto& c : cases) {
        auto& frame = open(c.dashboard);
        ts_.run([&] {
            EXPECT_TRUE(frame.loaded());
            EXPECT_EQ(in<framework::TUniLabel>(frame, "labelTituloDash").get("caption"),
                      "Painel d'água \"já\"");
            auto& timer = in<framework::TUniTimer>(frame, "UniTimer1");
            EXPECT_EQ(timer.enabled(), c.refreshes) << c.dashboard;
            EXPECT_EQ(timer.interval(), c.interval) << c.dashboard;
            EXPECT_FALSE(in(frame, "panelFiltro").visible());
            EXPECT_FALSE(in(frame, "PanelShare").visible());
        });
    }
    auto& frame = open(1);
    // panelCentral is widened to the card's left plus width plus 5: 40 + 300 + 5 = 345.
    EXPECT_EQ(ts_.eval([&] { return in(frame, "panelCentral").get("width"); }), Json(40 + 300 + 5));
    // The one-shot timer draws the active-filter bar a moment after the page is ready.
    EXPECT_TRUE(ts_.eval([&] { return in(frame, "UniTimer2").enabled(); }));
}

// Checks that each "Filtrar" applies only the current ticks, replacing the previous choice rather
// than adding to it.
TEST_F(DashboardViewerFrameTest, FiltrarAppliesTheBarAndDescribesOnlyTheLastChoice) {
    auto& frame = open(1);
    // Unfiltered sum: 15 + 7 + 100 = 122.
    EXPECT_EQ(total(frame), "122.00");
    filter(frame, "combo1_101", {"O'BRIEN", "Sul"});
    // O'BRIEN plus Sul: 100 + 15 = 115, and the caption joins both region texts with ", ".
    EXPECT_EQ(total(frame), "115.00");
    EXPECT_EQ(ts_.eval([&] { return frame.activeFilterCaption(); }),
              "Filtro(s) ativos: Região: O'BRIEN, Sul");
    EXPECT_EQ(children(frame, "panelFiltrosAtivos"), Texts{"panel_filtro_Região|Região: O'BRIEN, Sul"});

    // The second choice replaces the first: Norte alone gives 7, and the bar shows only Norte.
    filter(frame, "combo1_101", {"Norte"});
    EXPECT_EQ(total(frame), "7.00");
    EXPECT_EQ(children(frame, "panelFiltrosAtivos"), Texts{"panel_filtro_Região|Região: Norte"});

    // No tick means no filter: the total is back to 122, the caption is empty, and the bar shows
    // its "no filter" panel.
    filter(frame, "combo1_101", {});
    EXPECT_EQ(total(frame), "122.00");
    EXPECT_EQ(ts_.eval([&] { return frame.activeFilterCaption(); }), "");
    EXPECT_EQ(children(frame, "panelFiltrosAtivos"),
              Texts{"panel_filtro_sem_filtro|não há filtro(s) ativo(s)"});

    // The label's width report sizes its own panel, and nothing else.
    ts_.ajax("label_Filtro_sem_filtro", "findSize", {{"w", "180.4"}, {"id", "panel_filtro_sem_filtro_id"}});
    ts_.ajax("label_Filtro_sem_filtro", "findSize", {{"w", "99999999"}, {"id", "panelCentral_id"}});
    EXPECT_EQ(ts_.eval([&] { return in(frame, "panel_filtro_sem_filtro").get("width"); }), Json(190));
    EXPECT_EQ(ts_.eval([&] { return in(frame, "panelCentral").get("width"); }), Json(345));
}

// The bar's defaults reach the indicator query before it first runs: opening runs it once, already
// filtered, and each "Filtrar" once more.
TEST_F(DashboardViewerFrameTest, OpensFilteredByTheBarsDefaultsRunningEachQueryOnce) {
    // Each run of query 10 calls NEXTVAL once, so the sequence's LAST_VALUE counts how often the
    // indicator query ran.
    sql("CREATE SEQUENCE RODADAS");
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT COALESCE(SUM(VALOR), 0) AS TOTAL, MAX(R.N) AS RODADA FROM "
        "VT, "
        "(SELECT NEXTVAL(''rodadas'') AS N) R WHERE 1=1 &REGIAO' WHERE ID = 10");
    // The default ticks O'BRIEN and Norte, so the first run must already give 100 + 7 = 107.
    sql("UPDATE DASHFILTROS SET VALOR_PADRAO = 'O''BRIEN,Norte' WHERE ID = 101");
    const auto runs = [&] { return scalar("SELECT LAST_VALUE FROM RODADAS"); };
    auto& frame = open(1);
    EXPECT_EQ(total(frame), "107.00");
    // One run on open shows the query was not also run unfiltered before the defaults were
    // applied.
    EXPECT_EQ(runs(), "1");
    filter(frame, "combo1_101", {"Sul"});
    EXPECT_EQ(total(frame), "15.00");
    // The "Filtrar" for Sul (15) is the second run.
    EXPECT_EQ(runs(), "2");

    // Without a default the list is read side by side with the page's queries, and filled after them.
    sql("UPDATE DASHFILTROS SET VALOR_PADRAO = NULL WHERE ID = 101");
    // A new viewer with no default runs the query once more, unfiltered, and still fills the list
    // in query order.
    auto& plain = open(1);
    EXPECT_EQ(total(plain), "122.00");
    EXPECT_EQ(runs(), "3");
    EXPECT_EQ(ts_.eval([&] {
        Texts items;
        for (const auto& item : in<framework::TUniCheckList>(plain, "combo1_101").items())
            items.push_back(item.text);
        return items;
    }),
              (Texts{"Norte", "O'BRIEN", "Sul"}));
}

// Two viewers of different dashboards filter by the same region. Each must apply its own filter
// code to its own query.
TEST_F(DashboardViewerFrameTest, TwoViewersEachFilterWithTheirOwnDashboardsFilters) {
    auto& first = open(1);
    auto& second = open(2);
    filter(first, "combo1_101", {"Sul"});
    EXPECT_EQ(total(first), "15.00");  // a bar query shared with the second viewer would exclude Sul
    filter(second, "combo1_201", {"Sul"});
    // Dashboard 2 excludes Sul: 122 − 15 = 107. The first viewer's 15 is unchanged afterwards.
    EXPECT_EQ(total(second), "107.00");
    EXPECT_EQ(total(first), "15.00");
}

// User 42 has default 51 (Sul) and 52 (Norte). User 43's row must not be listed. The items'
// literals store quoted values, with O''BRIEN escaped once more inside the quotes.
TEST_F(DashboardViewerFrameTest, SavedFiltersPresetTheDefaultAndRemovingTheLastEmptiesTheList) {
    sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
        "(51, '42', 1, 'Só o Sul', 1), (52, '42', 1, 'Norte d''água', 0), (53, '43', 1, 'Dele', 1)");
    sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
        "(1, 51, 101, '''Sul'''), (2, 52, 101, '''Norte'''), (3, 53, 101, '''O''''BRIEN''')");
    auto& frame = open(1);
    EXPECT_EQ(savedList(frame), (Texts{"51|Só o Sul", "52|Norte d'água"}));
    // The default saved filter is preselected, its default checkbox is ticked, and its Sul filter
    // is applied (total 15).
    EXPECT_EQ(savedChoice(frame), "51");
    EXPECT_TRUE(ts_.eval([&] { return in<framework::TUniCheckBox>(frame, "UniDBCheckBox1").checked(); }));
    EXPECT_EQ(total(frame), "15.00");

    const auto removeChosen = [&] {
        // Trigger index 1 removes the chosen saved filter; index 0 is also fired below and must
        // change nothing.
        ts_.fireHandle(in(frame, "cbFiltroSalvo").handle(), "trigger", {.data = {{"index", 1}}});
    };
    ts_.fireHandle(in(frame, "cbFiltroSalvo").handle(), "trigger", {.data = {{"index", 0}}});
    EXPECT_EQ(savedList(frame).size(), 2u);  // "Pesquisar" does nothing
    removeChosen();
    EXPECT_EQ(savedList(frame), Texts{"52|Norte d'água"});
    // After 51 goes, the choice moves to the remaining 52, and the checkbox clears because 52 is
    // not a default.
    EXPECT_EQ(savedChoice(frame), "52");
    EXPECT_FALSE(ts_.eval([&] { return in<framework::TUniCheckBox>(frame, "UniDBCheckBox1").checked(); }));
    removeChosen();
    EXPECT_EQ(savedList(frame), Texts{});
    EXPECT_EQ(savedChoice(frame), "");
    // Only user 43's filter 53 and its item 3 remain after both of 42's filters are removed.
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',') FROM FILTRO_USUARIO"), "53");
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',') FROM FILTRO_USUARIO_ITENS"), "3");
}

// Dashboard 3's indicator query reads a missing table. `rfind(prefix, 0) == 0` is a starts-with
// check on the dialog text.
TEST_F(DashboardViewerFrameTest, ALoadFailureIsShownOnceAndNothingRefreshes) {
    auto& frame = open(3);
    const std::string shown = ts_.lastDialog().value("text", "");
    EXPECT_EQ(shown.rfind("Erro ao carregar dashboard: 'Erro ao abrir query do indicador: ", 0), 0u) << shown;
    ts_.run([&] {
        // A failed load leaves the frame unloaded with both timers off, so nothing retries it.
        EXPECT_FALSE(frame.loaded());
        EXPECT_FALSE(in(frame, "UniTimer1").enabled());
        EXPECT_FALSE(in(frame, "UniTimer2").enabled());
    });
}

// A bar whose state cannot be read (a number filter ticking text) still builds the page with the queries'
// defaults; the ready step then says why the filters failed.
TEST_F(DashboardViewerFrameTest, ABarThatCannotFilterLeavesThePageUnfilteredAndSaysWhy) {
    // The list query returns a single entry whose id is that same non-numeric text. The NUMERO
    // filter below defaults to it, so reading the bar fails.
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT ''1) OR (1=1'' AS ID, ''Lojas'' AS DESCRICAO' WHERE ID = 11");
    sql("UPDATE DASHFILTROS SET TIPO_FILTRO = 'NUMERO', VALOR_PADRAO = '1) OR (1=1' WHERE ID = 101");
    auto& frame = open(1);
    EXPECT_EQ(ts_.lastDialog().value("text", ""),
              "Erro ao filtrar dashboard: Erro na rotina de filtros: ''1) OR (1=1' não é um número'");
    // The page is still built and loaded, with the indicator unfiltered at 122.
    EXPECT_EQ(total(frame), "122.00");
    EXPECT_TRUE(ts_.eval([&] { return frame.loaded(); }));
}

// A second card on dashboard 1 counts the sales up to a date filter's day: a day that is no date (a saved
// default "3l/12/2026", typed with a letter) makes its query fail, and only its.
class DashboardViewerFailureTest : public DashboardViewerFrameTest {
  protected:
    // Card 22 at left 400 counts VT rows, checking `:DATA_VENDA` through TO_DATE. Saved default 51
    // sets that date to a text TO_DATE rejects, while saved 52 only sets the region.
    void SetUp() override {
        DashboardViewerFrameTest::SetUp();
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES (13, 'Até o dia', "
            "'SELECT COUNT(*) AS N FROM VT WHERE COALESCE(TO_DATE(:DATA_VENDA, ''DD/MM/YYYY''), "
            "CURRENT_DATE) "
            "IS NOT NULL', 1, 0)");
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO) VALUES "
            "(102, 13, 'N', 'Vendas', 'numero')");
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) VALUES "
            "(22, 'Vendas até o dia', 'Card', 13, 1)");
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD) VALUES (202, 22, 'N', 1, 0, 10, '')");
        sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "
            "\"left\") VALUES (303, 1, 22, 0, 145, 300, 0, 400)");
        sql("INSERT INTO DASHFILTROS (ID, MACRO, DESC_MACRO, ID_DASHBOARD, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, VISIVEL, ID_ORDENACAO, REALTIME) VALUES "
            "(102, 'DATA_VENDA', 'Até', 1, 0, 'DATA', 0, 1, 20, 0)");
        sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
            "(51, '42', 1, 'Dia ruim', 1), (52, '42', 1, 'Norte', 0)");
        sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
            "(1, 51, 102, '3l/12/2026'), (2, 52, 101, '''Norte''')");
    }
    // What the card of indicator 22 shows over its figures.
    std::string failureShown(TfmDashboard& frame) {
        return ts_.eval([&] {
            for (const auto& child : in(frame, "panelCentral").children())
                if (child->name().ends_with("_22")) return framework::textOf(child->get("failure"));
            return std::string("<sem card>");
        });
    }
};

// A bad default saved filter leaves the page built and working: the other card filtered, the saved filter
// listed (so the user can drop it), the active-filter bar and the timer; the failing card says why.
TEST_F(DashboardViewerFailureTest, AFilterThatFailsOneIndicatorLeavesThePageWorking) {
    // Opening applies default 51. The dialog starts with the filter-error prefix and quotes the
    // database's "MM" complaint.
    auto& frame = open(1);
    const std::string shown = ts_.lastDialog().value("text", "");
    EXPECT_EQ(shown.rfind("Erro ao filtrar dashboard: Erro na rotina de filtros: '", 0), 0u) << shown;
    EXPECT_NE(shown.find("\"MM\""), std::string::npos) << shown;  // the database says which part is wrong
    // Filter 51 has no region item, so card 20 stays unfiltered at 122.
    EXPECT_EQ(total(frame), "122.00");
    EXPECT_EQ(savedChoice(frame), "51");
    EXPECT_EQ(failureShown(frame).rfind("Erro ao abrir query do indicador: ", 0), 0u) << failureShown(frame);
    ts_.run([&] {
        EXPECT_TRUE(frame.loaded());
        EXPECT_TRUE(in(frame, "UniTimer1").enabled());
        EXPECT_TRUE(in(frame, "UniTimer2").enabled());
    });
    // Firing the one-shot UniTimer2 draws the active-filter bar; its caption lists the bad date as
    // chosen.
    ts_.fireHandle(in(frame, "UniTimer2").handle(), "timer");
    EXPECT_EQ(ts_.eval([&] { return frame.activeFilterCaption(); }), "Filtro(s) ativos: Até: 3l/12/2026");

    // The user drops the bad filter and clears the bar: the card shows its figures again.
    ts_.fireHandle(in(frame, "cbFiltroSalvo").handle(), "trigger", {.data = {{"index", 1}}});
    EXPECT_EQ(savedList(frame), Texts{"52|Norte"});
    ts_.fireHandle(in(frame, "imgLimpaFiltro").handle(), "click");
    ts_.maskReady();
    EXPECT_EQ(failureShown(frame), "");
}

// The filter bar that cannot be built (its list query fails, whether or not a default needed its rows)
// still leaves the indicators on the page, unfiltered, and says why.
TEST_F(DashboardViewerFrameTest, AFilterListThatFailsLeavesTheIndicatorsOnThePage) {
    // Both with no default and with a default 'Sul', the failing list query must still leave the
    // card running unfiltered at 122.
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT * FROM NAO_EXISTE' WHERE ID = 11");
    for (const char* defaultRegion : {"NULL", "'Sul'"}) {
        sql(std::string("UPDATE DASHFILTROS SET VALOR_PADRAO = ") + defaultRegion + " WHERE ID = 101");
        auto& frame = open(1);
        const std::string shown = ts_.lastDialog().value("text", "");
        EXPECT_EQ(shown.rfind("Erro ao criar filtros: 'Erro ao abrir query do filtro: '", 0), 0u) << shown;
        // The database reports the table name in lower case, so the search is for "nao_existe".
        EXPECT_NE(shown.find("nao_existe"), std::string::npos) << shown;
        EXPECT_EQ(total(frame), "122.00") << defaultRegion;
    }
}

// A query that fails during a refresh (here its table is briefly gone) runs again at every later tick: its
// card says why while it fails, the user is told once, and the card recovers by itself.
TEST_F(DashboardViewerFrameTest, ARefreshThatFailsOnceRecoversOnTheNextTick) {
    auto& frame = open(1);
    // The card is found by its "Card" name prefix and kept by handle, so it can be looked up again
    // through the session after refreshes.
    const std::string card = ts_.eval([&] {
        for (const auto& child : in(frame, "panelCentral").children())
            if (child->name().rfind("Card", 0) == 0) return child->handle();
        return std::string();
    });
    const auto failureShown = [&] {
        return ts_.eval([&] { return framework::textOf(ts_.session().findByHandle(card)->get("failure")); });
    };
    const auto tick = [&] { ts_.fireHandle(in(frame, "UniTimer1").handle(), "timer"); };
    sql("ALTER TABLE VT RENAME TO VT_FORA");
    // Clears recorded toasts and ops, so the counts below cover only this tick.
    ts_.clear();
    tick();
    // Exactly one toast carries the refresh error, and the card shows the query failure.
    ASSERT_EQ(ts_.toasts().size(), 1u);
    EXPECT_NE(ts_.toasts().front().dump().find("Erro ao aplicar ao atualizar dados: "), std::string::npos);
    EXPECT_EQ(failureShown().rfind("Erro ao abrir query do indicador: ", 0), 0u) << failureShown();
    // While the query ran the card was told that it works, in a batch of its own before the result.
    std::vector<bool> busy;
    // The card's "set" ops with a "busy" flag must be true, then false: one marks it busy before
    // the query and one clears it after.
    for (const auto& op : ts_.ops("set"))
        if (op["w"] == card && op["p"].contains("busy")) busy.push_back(op["p"]["busy"].get<bool>());
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));

    // A manual refresh plus another tick while the table is still gone adds no second toast.
    ts_.fireHandle(in(frame, "imgRefresh").handle(), "click");
    tick();
    EXPECT_EQ(ts_.toasts().size(), 1u);  // still failing: told once
    sql("ALTER TABLE VT_FORA RENAME TO VT");
    // With the table back, the next tick clears the card's failure, and the total is 122 again.
    tick();
    EXPECT_EQ(failureShown(), "");
    EXPECT_EQ(total(frame), "122.00");
}

// With the cache on, a viewer opening the dashboard the same way takes the figures kept from the first and
// says how old they are; "Atualizar", and a timer quicker than the cache's window, read afresh.
TEST_F(DashboardViewerFrameTest, TheCacheServesTheNextOpenAndAtualizarOrAQuickTimerReadAfresh) {
    // Enables the shared-run cache for one hour and 64u << 20 = 64 MiB. The destructor resets the
    // limits to defaults on any exit from this test, so other tests run without the cache.
    struct CacheOn {
        CacheOn() { db::sharedRuns().setCacheLimits({std::chrono::hours(1), 64u << 20, 1000}); }
        ~CacheOn() { db::sharedRuns().setCacheLimits({}); }
    } cacheOn;
    const auto age = [&](TfmDashboard& frame) {
        return ts_.eval([&] {
            auto& label = in<framework::TUniLabel>(frame, "labelIdadeDados");
            return label.visible() ? framework::textOf(label.get("caption")) : std::string();
        });
    };
    auto& first = open(1);
    EXPECT_EQ(total(first), "122.00");
    EXPECT_EQ(age(first), "");
    // The new row (+1000) is inserted after the first viewer ran. A second viewer of dashboard 1
    // is still served the cached 122 and shows the cache-age label.
    sql("INSERT INTO VT VALUES ('Sul', 1000)");
    auto& second = open(1);
    EXPECT_EQ(total(second), "122.00");
    EXPECT_EQ(age(second).rfind("Dados em cache de ", 0), 0u) << age(second);

    // "Atualizar" bypasses the cache: 122 + 1000 = 1122, and the age label hides.
    ts_.fireHandle(in(second, "imgRefresh").handle(), "click");
    EXPECT_EQ(total(second), "1122.00");
    EXPECT_EQ(age(second), "");
    // Dashboard 1 refreshes every 5 minutes, within the hour the cache keeps a result.
    sql("INSERT INTO VT VALUES ('Sul', 1000)");
    // Another +1000. The 5-minute timer tick reads afresh as well: 1122 + 1000 = 2122.
    ts_.fireHandle(in(first, "UniTimer1").handle(), "timer");
    EXPECT_EQ(total(first), "2122.00");
}

// Without a default saved filter "Limpar filtros" returns the bar to the filters' defaults and keeps the
// saved filter chosen.
TEST_F(DashboardViewerFrameTest, LimparFiltrosReturnsTheBarToItsDefaultsAndKeepsTheChosenSavedFilter) {
    // The filter default is Sul, and saved filter 52 (Norte) is not a default. The bar is then
    // ticked to Norte and O'BRIEN, and 52 is chosen through a client "change" carrying the list's
    // new value.
    sql("UPDATE DASHFILTROS SET VALOR_PADRAO = 'Sul' WHERE ID = 101");
    sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
        "(52, '42', 1, 'Norte', 0)");
    sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
        "(2, 52, 101, '''Norte''')");
    auto& frame = open(1);
    filter(frame, "combo1_101", {"Norte", "O'BRIEN"});
    ts_.fireHandle(in(frame, "cbFiltroSalvo").handle(), "change",
                   {.states = {{"cbFiltroSalvo", {{"value", "52"}}}}});
    ts_.maskReady();
    ASSERT_EQ(savedChoice(frame), "52");
    // Clearing restores the default Sul (total 15) while the saved choice stays 52.
    ts_.fireHandle(in(frame, "imgLimpaFiltro").handle(), "click");
    ts_.maskReady();
    EXPECT_EQ(savedChoice(frame), "52");
    EXPECT_EQ(ts_.eval([&] { return in<framework::TUniCheckList>(frame, "combo1_101").selected(); }),
              Texts{"Sul"});
    EXPECT_EQ(total(frame), "15.00");
}

// A failure of "Limpar filtros" or of choosing a saved filter is shown, not only logged.
TEST_F(DashboardViewerFrameTest, LimparFiltrosAndChoosingASavedFilterShowTheirErrors) {
    sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
        "(52, '42', 1, 'Norte', 0)");
    auto& frame = open(1);
    // Renaming the item table makes both clearing and choosing a saved filter fail when they read
    // the items.
    sql("ALTER TABLE FILTRO_USUARIO_ITENS RENAME TO FUI_FORA");
    const std::function<void()> actions[] = {
        [&] { ts_.fireHandle(in(frame, "imgLimpaFiltro").handle(), "click"); },
        [&] {
            ts_.fireHandle(in(frame, "cbFiltroSalvo").handle(), "change",
                           {.states = {{"cbFiltroSalvo", {{"value", "52"}}}}});
        },
    };
    // Each action, after a fresh clear, must raise exactly one toast naming the table in lower
    // case.
    for (const auto& action : actions) {
        ts_.clear();
        action();
        ASSERT_EQ(ts_.toasts().size(), 1u);
        EXPECT_NE(ts_.toasts().front().dump().find("filtro_usuario_itens"), std::string::npos)
            << ts_.toasts().front();
    }
}

TEST_F(DashboardViewerFrameTest, ACardsContextMenuExportsItsQueryAsXls) {
    auto& frame = open(1);
    // Takes the first "Card" child's name, which `fire` uses to address the widget.
    const std::string card = ts_.eval([&] {
        for (const auto& child : in(frame, "panelCentral").children())
            if (child->name().rfind("Card", 0) == 0) return child->name();
        return std::string();
    });
    // The right-click opens the card's popup menu, and its ExpExcel item starts the export.
    ts_.fire(card, "contextmenu", {.data = {{"x", 120}, {"y", 80}}});
    ts_.fire("UniPopupMenu", "click", {.data = {{"id", "ExpExcel"}}});
    const Json download = ts_.lastOp("download");
    ASSERT_TRUE(download.is_object());
    // The file name is the indicator's description plus ".xls".
    EXPECT_EQ(download["filename"], "Total vendido.xls");
    const std::string url = download["url"];
    // The last URL segment is the key under which the session's file store holds the download.
    const auto file = ts_.session().files().download(url.substr(url.rfind('/') + 1));
    ASSERT_TRUE(file.has_value());
    std::ifstream in(file->path, std::ios::binary);
    char bof[4] = {};
    in.read(bof, 4);
    // The file's first four bytes must equal this fixed header.
    EXPECT_EQ(std::string(bof, 4), std::string("\x09\x00\x04\x00", 4));
    // The hidden grid was bound for the export only.
    EXPECT_EQ(ts_.eval([&] {
        return dynamic_cast<framework::TUniDBGrid&>(*frame.findChild("UniDBGridExport")).dataSource();
    }),
              nullptr);
}

}  // namespace
