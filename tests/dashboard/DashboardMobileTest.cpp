/*
 * Opens the phone dashboard viewer TfmDashboardMobile inside a container panel and drives it by
 * widget handle, as the browser would. SetUp seeds sales rows, two dashboards, indicator and
 * filter definitions, and a session module with a root page. open() picks the dashboard through
 * module fields, creates the viewer and, unless told not to, answers its wait mask so the first
 * filtering runs. The helpers walk the viewer's widget tree to find handles or read back cards,
 * the drawn chart, the filter panel, and the dialogs, masks and toasts the session recorded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/TCardBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/fmDashboardMobile.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using framework::Json;
using framework::Widget;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The module's UserKey for every viewer these tests open.
constexpr const char* kUser = "7";

// Sales in three regions, one named with a quote. Dashboard 1: a chart placed above two cards (the phone
// puts the cards first, by description), a region multi-select defaulting to "Sul", and a realtime card
// filtering on a minimum value. Dashboard 2: the same chart with a region filter defaulting to "Norte".
class DashboardMobileTest : public ::testing::Test {
  protected:
    // Same order as the filter tests: migrate, seed, then create the module, root page and
    // container on the session queue.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-dashm-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        // Sul totals 15 (10 + 5), Norte 7, and the quoted region 1; the expected card totals come
        // from these sums.
        sql("CREATE TABLE VT (REGIAO VARCHAR(20), VALOR NUMERIC(10,2))");
        sql("INSERT INTO VT VALUES ('Sul', 10), ('Sul', 5), ('Norte', 7), ('O''BRIEN', 1)");
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA, TIMER) VALUES (1, 'Painel', 1, 5), "
            "(2, 'Outro', 1, 0)");
        // Queries 10 and 12 both take &REGIOES and &MINIMO. The minimum goes into ARRAY[...] under
        // ALL, so the realtime card's value narrows each row.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES "
            "(10, 'Total', 'SELECT SUM(VALOR) AS TOTAL, COUNT(*) AS QTD FROM VT WHERE 1=1 &REGIOES AND VALOR "
            ">= ALL (ARRAY[&MINIMO]::NUMERIC[])', "
            "1, "
            "0), "
            "(11, 'Regiões', 'SELECT REGIAO AS ID, REGIAO AS DESCRICAO FROM VT GROUP BY REGIAO ORDER BY 1', "
            "1, "
            "1), "
            "(12, 'Por região', 'SELECT REGIAO, SUM(VALOR) AS TOTAL FROM VT WHERE 1=1 &REGIOES AND VALOR >= "
            "ALL (ARRAY[&MINIMO]::NUMERIC[]) GROUP "
            "BY REGIAO ORDER BY 1', 1, 0)");
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) VALUES "
            "(60, 10, 'TOTAL', 'Total', 'numero', 10), (61, 10, 'QTD', 'Vendas', 'inteiro', 20), "
            "(62, 12, 'REGIAO', 'Região', 'texto', 10), (63, 12, 'TOTAL', 'Total', 'numero', 20)");
        // Two cards over query 10 and one chart over query 12.
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, GRAF_LEGEND, "
            "DRILLDOWN, LABEL_PERCENT, PAGINA_GRID) VALUES "
            "(20, 'Vendas', 'Card', 10, 1, 0, 0, 0, 1), "
            "(21, 'Faturamento', 'Card', 10, 1, 0, 0, 0, 1), "
            "(22, 'Por região', 'Grafico', 12, 1, 1, 0, 0, 1)");
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD, "
            "TP_GRAFICO, COR_SERIE, CHART_SERIE_OPOSTA, ATIVA_TOTALIZADOR, ATIVA_FILTRO_TABELA, ATIVA_MEMO) "
            "VALUES "
            "(30, 20, 'QTD', 1, 0, 10, 'Vendas', NULL, NULL, 0, 0, 0, 0), "
            "(31, 21, 'TOTAL', 1, 0, 10, 'Total R$', NULL, NULL, 0, 0, 0, 0), "
            "(32, 22, 'REGIAO', 0, 1, 10, NULL, NULL, NULL, 0, 0, 0, 0), "
            "(33, 22, 'TOTAL', 1, 0, 20, NULL, 'Colunas', '$00B48246', 0, 0, 0, 0)");
        // Filter 40 is dashboard 1's region list, defaulting to Sul. Filter 41 is the realtime
        // card. Filter 42 is dashboard 2's region list, defaulting to Norte.
        sql("INSERT INTO DASHFILTROS (ID, ID_DASHBOARD, MACRO, DESC_MACRO, TP_MACRO_PARAM, TIPO_FILTRO, "
            "MULTISELECAO, ID_CONSULTA, CODIGO, VALOR_PADRAO, VISIVEL, ID_ORDENACAO, REALTIME, "
            "TIPO_REALTIME) "
            "VALUES "
            "(40, 1, 'REGIOES', 'Região', 1, 'TEXTO', 1, 11, 'AND REGIAO IN ({R})', 'Sul', 1, 10, 0, NULL), "
            "(41, 1, 'MINIMO', 'Valor mínimo', 1, 'NUMERO', 0, NULL, NULL, NULL, 1, 20, 1, 'Card'), "
            "(42, 2, 'REGIOES', 'Região', 1, 'TEXTO', 1, 11, 'AND REGIAO IN ({R})', 'Norte', 1, 10, 0, "
            "NULL)");
        // Row 53 has IND_FILTRO 1, and its ID_INDICADOR 41 is filter 41, which appears as the card
        // "Valor mínimo". The chart at top 0 is still expected last on the phone.
        sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "
            "\"left\") VALUES "
            "(50, 1, 22, 0, 300, 600, 0, 0), (51, 1, 21, 0, 145, 300, 310, 0), (52, 1, 20, 0, 145, 300, 310, "
            "310), (53, 1, 41, 1, 145, 300, 470, 0), (54, 2, 22, 0, 300, 600, 0, 0)");
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = kUser;
            ts_.session().setModule(std::move(module));
            auto& root = ts_.session().createRoot<framework::TUniPage>("MainForm");
            container_ = &root.create<framework::TUniContainerPanel>("containerMobile");
        });
    }

    void sql(const std::string& statement) { db_.connection().execute(statement); }

    // Opens the viewer as the phone menu does, and lets the browser answer the wait mask of its first
    // filtering.
    TfmDashboardMobile& open(const std::string& dashboardId, bool answerMask = true) {
        auto* viewer = ts_.eval([&] {
            auto& module = session::UniMainModule(ts_.session());
            module.SelectedDashboardIdMobile = dashboardId;
            module.SelectedOptionCaption = "Painel de vendas – Região";
            return &container_->create<TfmDashboardMobile>();
        });
        // Without this answer the viewer's first filtering stays pending; tests that pass false
        // rely on that.
        if (answerMask) ts_.maskReady();
        return *viewer;
    }

    template <typename W>
    W& child(const Widget& viewer, const std::string& name) {
        return dynamic_cast<W&>(*viewer.findChild(name));
    }
    Widget& page(const Widget& viewer) { return child<Widget>(viewer, "panelCentral"); }

    // "card:<title>", "chart" or "other:<name>" for each component of the page, top to bottom.
    Texts components(const Widget& viewer) {
        return ts_.eval([&] {
            Texts kinds;
            for (const auto& component : page(viewer).children()) {
                if (auto* card = dynamic_cast<components::TCardBI*>(component.get()))
                    kinds.push_back("card:" + card->tituloIndicador());
                else if (dynamic_cast<components::TpanelBI*>(component.get()))
                    kinds.push_back("chart");
                else
                    kinds.push_back("other:" + component->name());
            }
            return kinds;
        });
    }
    // The TOTAL the "Faturamento" card shows.
    std::string cardTotal(const Widget& viewer) {
        return ts_.eval([&] {
            for (const auto& component : page(viewer).children())
                if (auto* card = dynamic_cast<components::TCardBI*>(component.get());
                    card && card->tituloIndicador() == "Faturamento")
                    return card->dataConsulta()->field("TOTAL").asString();
            return std::string("no card");
        });
    }
    // The chart description the browser was sent last.
    std::string chartDrawn(const Widget& viewer) {
        return ts_.eval([&] {
            const Widget* chart = nullptr;
            for (const auto& component : page(viewer).children())
                if (dynamic_cast<components::TpanelBI*>(component.get()))
                    for (const auto& part : component->children())
                        if (dynamic_cast<components::TUniChartBI*>(part.get())) chart = part.get();
            return chart ? chart->get("chart").dump() : std::string("no chart");
        });
    }
    bool filterPanelShown(const Widget& viewer) {
        return ts_.eval([&] { return child<Widget>(viewer, "panelFiltro").visible(); });
    }
    // The handle of a widget of this viewer whose name starts with the prefix.
    std::string handleOf(const Widget& viewer, const std::string& prefix) {
        return ts_.eval([&] {
            std::string handle;
            const std::function<void(const Widget&)> visit = [&](const Widget& widget) {
                if (handle.empty() && widget.name().rfind(prefix, 0) == 0) handle = widget.handle();
                for (const auto& part : widget.children()) visit(*part);
            };
            visit(viewer);
            return handle;
        });
    }
    std::string nameOf(const std::string& handle) {
        return ts_.eval([&] { return ts_.session().findByHandle(handle)->name(); });
    }
    void tickRegions(const Widget& viewer, const Texts& regions) {
        const std::string list = handleOf(viewer, "combo");
        // The event goes to the list's handle, while the new state is keyed by the list's widget
        // name.
        ts_.fireHandle(list, "change", {.states = {{nameOf(list), {{"selected", regions}}}}});
    }
    // Types into the realtime card's text box and presses its button.
    void typeOnRealtimeCard(const Widget& viewer, const std::string& typed) {
        const std::string edit = handleOf(viewer, "FLabelEdit");
        // The typed text travels as the edit's state with the button's click, in one event.
        ts_.fireHandle(handleOf(viewer, "FButonFiltra"), "click",
                       {.states = {{nameOf(edit), {{"text", typed}}}}});
    }
    void filtrar(const Widget& viewer) {
        ts_.fireHandle(handleOf(viewer, "btnFiltro"), "click");
        // Clicking Filtrar raises a wait mask; the actual filtering runs only once the browser
        // answers it.
        ts_.maskReady();
    }
    Texts dialogs() {
        Texts texts;
        for (const Json& op : ts_.ops("dialog")) texts.push_back(op["text"].get<std::string>());
        return texts;
    }
    Texts maskTexts() {
        Texts texts;
        for (const Json& op : ts_.ops("mask"))
            if (op.contains("text")) texts.push_back(op["text"].get<std::string>());
        return texts;
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    framework::TUniContainerPanel* container_ = nullptr;
};

// Cards come before the chart, although the chart's row places it at the top.
TEST_F(DashboardMobileTest, OpensWithTheCardsFirstTheDefaultFilterAppliedAndThePanelHidden) {
    auto& viewer = open("1");
    EXPECT_EQ(components(viewer), (Texts{"card:Faturamento", "card:Vendas", "card:Valor mínimo", "chart"}));
    EXPECT_EQ(ts_.eval([&] { return child<framework::TUniLabel>(viewer, "labelTituloDash").caption(); }),
              "Painel de vendas – Região");
    // The default region Sul gives 10 + 5.
    EXPECT_EQ(cardTotal(viewer), "15.00");
    EXPECT_FALSE(filterPanelShown(viewer));
    // Exactly one mask, from the first filtering, and no error dialog.
    EXPECT_EQ(maskTexts(), Texts{"Aplicando filtros.."});
    EXPECT_EQ(dialogs(), Texts{});
}

TEST_F(DashboardMobileTest, FiltrarAppliesTheTickedRegionsRedrawsTheChartAndHidesThePanel) {
    auto& viewer = open("1");
    // UniImage2 opens the filter panel.
    ts_.fireHandle(handleOf(viewer, "UniImage2"), "click");
    ASSERT_TRUE(filterPanelShown(viewer));
    // The first filtering applied the Sul default, so the chart holds no Norte series.
    EXPECT_EQ(chartDrawn(viewer).find("Norte"), std::string::npos) << chartDrawn(viewer);

    tickRegions(viewer, {"Norte", "O'BRIEN"});
    filtrar(viewer);
    // Norte 7 plus the quoted region 1.
    EXPECT_EQ(cardTotal(viewer), "8.00");
    EXPECT_NE(chartDrawn(viewer).find("O'BRIEN"), std::string::npos) << chartDrawn(viewer);
    EXPECT_FALSE(filterPanelShown(viewer));
    EXPECT_EQ(ts_.toasts(), std::vector<Json>{});

    ts_.fireHandle(handleOf(viewer, "UniImage2"), "click");
    // Clicking the central container closes the panel again.
    ts_.fireHandle(handleOf(viewer, "ContainerCentral"), "click");
    EXPECT_FALSE(filterPanelShown(viewer));
}

TEST_F(DashboardMobileTest, AFailingFiltrarIsAToastAndLeavesThePanelOpen) {
    auto& viewer = open("1");
    ts_.fireHandle(handleOf(viewer, "UniImage2"), "click");
    // With the sales table gone, every query that Filtrar reopens fails.
    sql("DROP TABLE VT");
    filtrar(viewer);
    ASSERT_EQ(ts_.toasts().size(), 1u);
    EXPECT_EQ(ts_.toasts()[0]["kind"], "error");
    // One error toast shown for 8000 ms, and the panel stays open so the user can retry.
    EXPECT_EQ(ts_.toasts()[0]["ms"], 8000);
    EXPECT_TRUE(filterPanelShown(viewer));
}

TEST_F(DashboardMobileTest, TheRealtimeCardButtonFiltersAndShowsABadValueInAMessageBox) {
    auto& viewer = open("1");
    typeOnRealtimeCard(viewer, "6");
    // Minimum 6 within Sul keeps only the sale of 10.
    EXPECT_EQ(cardTotal(viewer), "10.00");
    EXPECT_EQ(dialogs(), Texts{});

    typeOnRealtimeCard(viewer, "1) OR (1=1");
    ASSERT_EQ(dialogs().size(), 1u);
    // A value that is not a number is reported in a message box, and the card keeps its last
    // total.
    EXPECT_NE(dialogs()[0].find("1) OR (1=1"), std::string::npos) << dialogs()[0];
    EXPECT_EQ(cardTotal(viewer), "10.00");
}

// What went wrong while the page was built is said once, when the viewer is ready, and nothing is filtered:
// a broken list query of the bar (the page is built all the same) or an indicator query that fails without
// the bar's values (dashboard 2 has none: its only filter is unset).
TEST_F(DashboardMobileTest, ALoadFailureIsShownOnceWhenReady) {
    // Dashboard 2's only filter now has no default, so its indicator runs without bar values.
    sql("UPDATE DASHFILTROS SET VALOR_PADRAO = NULL WHERE ID = 42");
    const struct {
        const char* queryId;
        const char* dashboardId;
        const char* message;
    } cases[] = {
        {"12", "2", "Erro ao carregar dashboard: 'Erro ao abrir query do indicador: "},
        {"11", "1", "Erro ao criar filtros: 'Erro ao abrir query do filtro: "},
    };
    // KEEP holds every stored query, so each case can break one query and then restore them all.
    sql("CREATE TABLE KEEP AS SELECT ID, QUERY FROM CADCONSULTA");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queryId);
        sql(std::string("UPDATE CADCONSULTA SET QUERY = 'SELECT ID FROM NAO_EXISTE' WHERE ID = ") +
            c.queryId);
        // Clears the recorded operations, so that each case counts only its own dialogs and masks.
        ts_.clear();
        // The mask is not answered: a load failure must be shown without any filtering.
        auto& viewer = open(c.dashboardId, false);
        sql("UPDATE CADCONSULTA C SET QUERY = K.QUERY FROM KEEP K WHERE K.ID = C.ID");
        ASSERT_EQ(dialogs().size(), 1u);
        EXPECT_EQ(dialogs()[0].rfind(c.message, 0), 0u) << dialogs()[0];
        // The viewer keeps the same text it showed.
        EXPECT_EQ(ts_.eval([&] { return viewer.openingError(); }), dialogs()[0]);
        // No mask means no filtering ran.
        EXPECT_EQ(maskTexts(), Texts{});
        // Removes the viewer before the next case opens another.
        ts_.run([&] { container_->destroyChildren(); });
    }
}

TEST_F(DashboardMobileTest, TwoViewersOfOneSessionEachFilterByTheirOwnBar) {
    auto& first = open("1");
    auto& second = open("2");
    EXPECT_EQ(cardTotal(first), "15.00");
    // The second viewer applied its own Norte default, not the first viewer's Sul.
    EXPECT_NE(chartDrawn(second).find("Norte"), std::string::npos);
    EXPECT_EQ(chartDrawn(second).find("Sul"), std::string::npos);

    ts_.fireHandle(handleOf(first, "UniImage2"), "click");
    tickRegions(first, {"Norte"});
    filtrar(first);
    // Filtering the first viewer to Norte gives 7 and raises no toast.
    EXPECT_EQ(cardTotal(first), "7.00");
    EXPECT_EQ(ts_.toasts(), std::vector<Json>{});
}

TEST_F(DashboardMobileTest, AViewerClosedBeforeItsMaskIsUpRunsNothing) {
    // The mask stays unanswered while the viewer is destroyed.
    open("1", false);
    ts_.run([&] { container_->destroyChildren(); });
    // Answering the mask afterwards must not run filtering for the destroyed viewer: no dialog and
    // no toast.
    ts_.maskReady();
    EXPECT_EQ(dialogs(), Texts{});
    EXPECT_EQ(ts_.toasts(), std::vector<Json>{});
}

}  // namespace
