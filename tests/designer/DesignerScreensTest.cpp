/*
 * Drives the dashboard designer canvas and the dashboard list screens through a test session on a
 * freshly migrated database, checking both what the screens show and what reaches the tables.
 * DesignerScreensTest seeds the shared rows and installs a main module for user 7 that is editing
 * dashboard 100. CanvasTest opens the designer on top of that, and DashboardListTest opens the
 * list inside a MainForm page. Widget work runs on the session through run and eval, while browser
 * actions arrive through ajax and fire. Some tests change the schema or the rows mid-test so that
 * the next drop, save or delete fails or succeeds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "designer/fmCadDashBoard.hpp"
#include "designer/fmCriaDashboard.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "support/MigratedSchema.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::TUniDBGrid;

namespace {

using Texts = std::vector<std::string>;

// A migrated private schema with the fixed menus, dashboard 100 placing a card over a one-row query, a chart
// and an indicator the designer has not given a kind yet, and a session logged in as user 7.
class DesignerScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::migrateWithMenus(db_, "corvane-designer-");
        // A failed migration leaves no schema to insert into, so stopping here keeps the first
        // failure the only one reported.
        if (HasFatalFailure()) return;
        // Points the module created below at the test database.
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        // Indicators 20 to 23 all read this one query, which returns a single row with TOTAL 42
        // and REGIAO 'Sul'.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES "
            "(10, 'Um', 'SELECT 42 AS TOTAL, ''Sul'' AS REGIAO', 1)");
        // Indicator 22 has a NULL TP_INDICADOR, which the designer refuses on drop; 21 and 23 are
        // the chart and table the canvas tests drop.
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) VALUES "
            "(20, 'Total', 'Card', 10, 1), (21, 'Por região', 'Grafico', 10, 1), (22, 'Sem tipo', NULL, 10, "
            "1), (23, 'Regiões', 'Tabela', 10, 1)");
        sql("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, "
            "TXT_CARD, "
            "TP_GRAFICO) VALUES (30, 20, 'TOTAL', 1, 0, 10, 'Total', NULL), (31, 21, 'REGIAO', 0, 1, 10, "
            "NULL, "
            "NULL), (32, 21, 'TOTAL', 1, 0, 20, NULL, 'Barras'), (33, 23, 'REGIAO', 1, 0, 10, NULL, NULL)");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (100, 'Painel', 1)");
        // "left" is quoted because LEFT is an SQL keyword; this row is the card every canvas test
        // starts with, at 10,10 and 300x200.
        sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, TOP, \"left\", LARGURA, "
            "ALTURA) VALUES (40, 100, 20, 0, 10, 10, 300, 200)");
        // The module is built on the session's own thread and handed to it, so the screens created
        // later find user 7 and dashboard 100 there.
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = "7";
            module->EditedDashboardId = "100";
            module->SelectedOptionCaption = "Painel";
            ts_.session().setModule(std::move(module));
        });
    }

    db::Connection& conn() { return db_.connection(); }
    void sql(const std::string& statement) { conn().execute(statement); }
    // Takes the first column of every row as text, in result order; an empty result gives an empty
    // list.
    Texts column(const std::string& statement) {
        const db::Result result = conn().execute(statement);
        Texts texts;
        for (int row = 0; row < result.rowCount(); ++row) texts.emplace_back(result.value(row, 0));
        return texts;
    }
    // Uses the same "id@left,top WxH" form as canvas(), so stored and shown placements compare
    // directly.
    Texts placements() {
        return column(
            "SELECT ID_INDICADOR || '@' || \"left\" || ',' || TOP || ' ' || LARGURA || 'x' || ALTURA FROM "
            "DASHINDICADOR WHERE ID_DASHBOARD = 100 ORDER BY ID");
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

class CanvasTest : public DesignerScreensTest {
  protected:
    void SetUp() override {
        DesignerScreensTest::SetUp();
        ts_.run([&] {
            // The designer opens dashboard 100 from the module, so the card of indicator 20 is
            // already on the canvas.
            designer_ = &ts_.session().createRoot<designer::TfmCriaDashboard>();
            designer_->showModal();
        });
        ts_.settle();
    }
    // The indicator's row dragged from the list and dropped at the browser's coordinates.
    void drop(std::int64_t indicatorId, const std::string& x, const std::string& y) {
        // The drop names the grid row by its record number, not by ID, so the indicator is first
        // located in the grid's dataset and its recNo is sent as "key".
        auto& grid = ts_.widget<TUniDBGrid>("UniDBGrid1");
        const int key = ts_.eval([&] {
            EXPECT_TRUE(grid.dataSet()->locate("ID", db::Value(indicatorId)));
            return grid.dataSet()->recNo();
        });
        ts_.ajax("ContainerCentral", "dropped",
                 {{"name", "UniDBGrid1"}, {"key", std::to_string(key)}, {"w", x}, {"y", y}});
        // Waits for the loading mask to clear, so the new component or the refusal toast is in
        // place before the test checks.
        ts_.maskReady();
    }
    // Name (without its number) and bounds of every component on the canvas, in child order.
    Texts canvas() {
        // Read inside eval because the canvas belongs to the session's thread.
        return ts_.eval([&] {
            Texts shown;
            const auto rows = designer::canvasPlacements(designer_->canvas());
            for (const auto& row : rows)
                shown.push_back(std::to_string(row.indicatorId) + "@" + std::to_string(row.left) + "," +
                                std::to_string(row.top) + " " + std::to_string(row.width) + "x" +
                                std::to_string(row.height));
            return shown;
        });
    }
    std::string lastToast() {
        const auto toasts = ts_.toasts();
        // Gives an empty string when no toast has been shown, so the comparison fails plainly.
        return toasts.empty() ? std::string() : toasts.back()["text"].get<std::string>();
    }

    designer::TfmCriaDashboard* designer_ = nullptr;
};

// Drops land where the pointer was, rounded halves to even; the same indicator twice gives two components;
// "Salvar" writes them all in canvas order with their default sizes.
TEST_F(CanvasTest, DropsLandAtThePointerAndSaveWritesEveryComponent) {
    EXPECT_EQ(canvas(), Texts{"20@10,10 300x200"});
    // 300.6 rounds to 301 and 420.2 to 420; in the next drop 12.5 goes down to the even 12 and
    // 13.5 up to the even 14.
    drop(21, "300.6", "420.2");
    drop(21, "12.5", "13.5");
    // Each chart drop gets 600x400, while the card keeps its stored 300x200.
    EXPECT_EQ(canvas(), (Texts{"20@10,10 300x200", "21@301,420 600x400", "21@12,14 600x400"}));
    ts_.fire("btnSalvar", "click");
    EXPECT_EQ(lastToast(), "Dashboard salva!");
    EXPECT_EQ(placements(), (Texts{"20@10,10 300x200", "21@301,420 600x400", "21@12,14 600x400"}));
}

TEST_F(CanvasTest, ARefusedDropSaysWhyAndPlacesNothing) {
    // The NULL TP_INDICADOR of indicator 22 makes the load fail, and the toast gives the reason
    // after the fixed prefix.
    drop(22, "5", "5");
    EXPECT_EQ(lastToast(),
              "Erro ao carregar indicador: o indicador ainda não tem tipo; defina-o no designer de "
              "indicadores");
    // The grid's dataset was read before these deletes and still holds row 21, so the next drop
    // asks for an indicator the database no longer has.
    sql("DELETE FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = 21");
    sql("DELETE FROM CADINDICADOR WHERE ID = 21");
    drop(21, "5", "5");
    EXPECT_EQ(lastToast(), "Erro ao carregar indicador: o indicador não existe mais");
    EXPECT_EQ(canvas(), Texts{"20@10,10 300x200"});
}

// A failed save leaves the placements as they were and the canvas as the user left it.
TEST_F(CanvasTest, AFailedSaveKeepsTheCanvasAndTheStoredPlacements) {
    drop(21, "50", "60");
    // From here on, any insert for indicator 21 raises mid-save. The stored placements then stay
    // at the card alone, which shows the whole save is undone and not just the failing row.
    sql("CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'sem "
        "espaço'; "
        "END $$");
    sql("CREATE TRIGGER refuse BEFORE INSERT ON DASHINDICADOR FOR EACH ROW WHEN (NEW.ID_INDICADOR = 21) "
        "EXECUTE FUNCTION refuse_row()");
    ts_.fire("btnSalvar", "click");
    // rfind from position 0 can only match at the start, so this checks the prefix; the database's
    // message follows it.
    EXPECT_EQ(lastToast().rfind("Erro: ", 0), 0u);
    EXPECT_NE(lastToast().find("sem espaço"), std::string::npos);
    EXPECT_EQ(placements(), Texts{"20@10,10 300x200"});
    EXPECT_EQ(canvas(), (Texts{"20@10,10 300x200", "21@50,60 600x400"}));
}

TEST_F(CanvasTest, MovesResizesDeletionAndClearing) {
    drop(21, "50", "60");
    // Component names are made at drop time, so the chart's name is read from the canvas's last
    // child.
    const std::string chart = ts_.eval([&] { return designer_->canvas().children().back()->name(); });
    // The move's x of 70.5 rounds to the even 70; in the resize, 300.5 rounds to 300 and x repeats
    // the position already set.
    ts_.ajax(chart, "move", {{"x", "70.5"}, {"y", "80"}});
    ts_.ajax(chart, "resize", {{"w", "640"}, {"h", "300.5"}, {"x", "70"}});
    EXPECT_EQ(canvas(), (Texts{"20@10,10 300x200", "21@70,80 640x300"}));

    const std::string card = ts_.eval([&] { return designer_->canvas().children().front()->name(); });
    // A right-click opens the popup, and its DeletaIndicador entry removes that component from the
    // canvas only.
    ts_.fire(card, "contextmenu", {.data = {{"x", 5}, {"y", 5}}});
    ts_.fire("UniPopupMenu", "click", {.data = {{"id", "DeletaIndicador"}}});
    EXPECT_EQ(canvas(), Texts{"21@70,80 640x300"});
    EXPECT_EQ(placements(), Texts{"20@10,10 300x200"}) << "nothing is written before \"Salvar\"";

    ts_.fire("btnLimpar", "click");
    EXPECT_EQ(ts_.lastDialog()["text"], "Deseja excluir todos os indicadores da tela?");
    ts_.pressDialogButton(framework::kConfirmNo);
    EXPECT_EQ(canvas(), Texts{"21@70,80 640x300"});
    // A table drop gets 600x350.
    drop(23, "700", "10");
    EXPECT_EQ(canvas(), (Texts{"21@70,80 640x300", "23@700,10 600x350"}));
    ts_.fire("btnLimpar", "click");
    // Unlike the single delete, a confirmed clear also empties the stored placements at once,
    // without a save.
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(canvas(), Texts{});
    EXPECT_EQ(placements(), Texts{});
    EXPECT_EQ(ts_.eval([&] {
        return designer_->canvas().components().size() + designer_->canvas().children().size();
    }),
              0u)
        << "the removed components' queries and hidden panels go with them";
}

class DashboardListTest : public DesignerScreensTest {
  protected:
    void SetUp() override {
        DesignerScreensTest::SetUp();
        ts_.run([&] {
            // The list screen is created inside a page named MainForm rather than as a root of its
            // own.
            ts_.session().createRoot<framework::TUniPage>("MainForm").create<designer::TfmCadDashBoard>();
        });
    }
    void saveTyped(const std::string& description, const std::string& timer) {
        // Sends the typed description, category 1 and timer as widget states along with the click.
        ts_.fire("btnSalvar", "click",
                 {.states = {{"editDescricao", {{"text", description}}},
                             {"cbCategoria", {{"value", "1"}}},
                             {"editTimer", {{"text", timer}}}}});
    }
    Texts options() {
        // Only options tied to a dashboard are listed, so the fixed menus from the migration stay
        // out.
        return column("SELECT NOME_OPCAO FROM MENU_OPCOES WHERE ID_DASHBOARD IS NOT NULL ORDER BY 1");
    }
};

// A new dashboard gets its menu option by its description, a new description renames it, and a refused save
// keeps what was typed for the next try.
TEST_F(DashboardListTest, SavingKeepsTheMenuOptionInStepAndAFailureKeepsTheTyping) {
    ts_.fire("btnNovo", "click");
    // A blank description is refused; the dialog text only has to start with the error prefix.
    saveTyped(" ", "5");
    EXPECT_EQ(ts_.lastDialog()["text"].get<std::string>().rfind("Erro ao salvar registro!", 0), 0u);
    auto& edit = ts_.widget("editTimer");
    // After the refusal the form stays in edit mode, so the next save retries the same new record.
    EXPECT_TRUE(ts_.eval([&] { return edit.enabled(); })) << "still editing";
    saveTyped("Metas", "5");
    EXPECT_EQ(ts_.lastDialog()["text"], "Registro salvo!");
    EXPECT_EQ(column("SELECT DESCRICAO || ':' || TIMER FROM CADDASHBOARD WHERE DESCRICAO = 'Metas'"),
              Texts{"Metas:5"});
    EXPECT_EQ(options(), Texts{"Metas"});

    // Editing the saved record with a new description renames the existing option instead of
    // adding one.
    ts_.fire("btnEditar", "click");
    saveTyped("Metas do ano", "5");
    EXPECT_EQ(options(), Texts{"Metas do ano"});
}

TEST_F(DashboardListTest, ADashboardInTheUsersOwnMenuIsNotDeleted) {
    // Option 60 puts dashboard 100 into menu 1, and item 61 gives it to user '7', the user the
    // module logs in as.
    sql("INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ID_DASHBOARD) VALUES (60, 1, 'Painel', "
        "'fmDashboard', 100)");
    sql("INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (61, 60, '7')");
    auto& grid = ts_.widget<TUniDBGrid>("gridTelasDisponiveis");
    const int key = ts_.eval([&] {
        grid.dataSet()->locate("ID", db::Value(100));
        return grid.dataSet()->recNo();
    });
    // Clicking a cell of the located row makes dashboard 100 the current record for btnExcluir.
    ts_.fire("gridTelasDisponiveis", "cellclick", {.data = {{"key", key}, {"col", 1}}});
    ts_.fire("btnExcluir", "click");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(ts_.lastDialog()["text"],
              "Dashboard vinculada a um usuário, não foi possível realizar a exclusão.");
    EXPECT_EQ(column("SELECT COUNT(*) FROM CADDASHBOARD WHERE ID = 100"), Texts{"1"});

    // Once it belongs to user 8, the dashboard is no longer in the logged-in user's menu, so the
    // delete goes through.
    sql("UPDATE MENU_ITENS SET SEQ_PLA_USUARIO = '8'");
    ts_.fire("btnExcluir", "click");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(column("SELECT COUNT(*) FROM CADDASHBOARD WHERE ID = 100"), Texts{"0"});
    // The delete also removes the menu item that pointed at the dashboard's option.
    EXPECT_EQ(column("SELECT COUNT(*) FROM MENU_ITENS"), Texts{"0"});
}

}  // namespace
