/*
 * Drives the query catalog screens through a test session: the query list frame, with its buttons,
 * column filters, row selection and delete, and the editor opened from it by UniButton2, with its
 * SQL text, run, field discovery and field grid. The fixture migrates a private schema, links the
 * demo tables, inserts two categories and query 100 with fields C1 to C3 ordered 10, 20 and 30,
 * then signs in a module whose user key is "1". Events are fired by widget name; queries owned by
 * the frames are read only inside ts_.run or ts_.eval on the session's queue, and results are
 * checked both on screen and with direct SQL.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/fmCadastrarConsultas.hpp"
#include "catalog/fmCriaConsultas.hpp"
#include "framework/Dialogs.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniSqlEditor.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::Json;
using framework::TUniDBGrid;

namespace {

// A migrated private schema with two categories and the query "Vendas por mês" (id 100) of three fields,
// and an administrator's session showing the query list.
class QueryScreensTest : public ::testing::Test {
  protected:
    QueryScreensTest() {
        // The log folder is named after the private schema and deleted once migration ends.
        const auto logs = std::filesystem::temp_directory_path() / ("corvane-queries-" + db_.schema());
        server::Atualizador(conn(), logs).runSchemaMigration();
        std::filesystem::remove_all(logs);
        db_.linkDemoTables();
        exec("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Comercial'), (2, 'Financeiro')");
        addQuery(100, "Vendas por mês", 1);
        for (int n = 1; n <= 3; ++n) addField(100, "C" + std::to_string(n), n * 10);
        config_.databaseAddress = db_.settings().address;
        // On the session's queue the module is installed first, then given its user key, then the
        // session is signed in.
        ts_.run([&] {
            ts_.session().setModule(std::make_unique<session::TUniMainModule>(ts_.session(), config_));
            module().UserKey = "1";
            ts_.session().signIn(true);
        });
    }

    db::Connection& conn() { return db_.connection(); }
    void exec(const std::string& sql) { conn().execute(sql); }
    // scalar returns the first column of the first row as text; count takes a table name or any
    // text valid after FROM.
    std::string scalar(const std::string& sql) { return std::string(conn().execute(sql).value(0, 0)); }
    int count(const std::string& sql) { return std::stoi(scalar("SELECT COUNT(*) FROM " + sql)); }
    void addQuery(int id, const std::string& description, int category, const std::string& sql = "SELECT 1") {
        conn().execute(
            "INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES (:ID, :D, :Q, :C)",
            {{"ID", id}, {"D", description}, {"Q", sql}, {"C", category}});
    }
    void addField(int queryId, const std::string& name, int order) {
        // Ids come from lastFieldId_, so fields get 1001, 1002 and so on; the description repeats
        // the name.
        conn().execute(
            "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, ID_ORDENACAO) "
            "VALUES (:ID, :Q, :N, :N, :O)",
            {{"ID", ++lastFieldId_}, {"Q", queryId}, {"N", name}, {"O", order}});
    }
    session::TUniMainModule& module() { return session::UniMainModule(ts_.session()); }

    // Builds the list frame on a fresh MainForm root page and keeps a pointer to its qConsultas
    // query.
    void openList() {
        ts_.run([&] {
            ts_.session()
                .createRoot<framework::TUniPage>("MainForm")
                .create<catalog::TfmCadastrarConsultas>();
        });
        list_ = framework::findQueryByName("qConsultas", &ts_.widget("fmCadastrarConsultas"));
    }
    // Only on the session's queue.
    db::Query& listQuery() { return *list_; }
    // Walks the list query from its first record, so the result reflects any filter the grid
    // applied.
    std::vector<std::string> listedDescriptions() {
        return ts_.eval([&] {
            std::vector<std::string> texts;
            auto& query = listQuery();
            for (query.first(); !query.eof(); query.next())
                texts.push_back(query.field("DESCRICAO").asString());
            return texts;
        });
    }
    // Clicks the list row of the query.
    void clickQuery(int id) {
        // The grid keys rows by record number, so the query is located by ID and its recNo is sent
        // as the cellclick key.
        const int key = ts_.eval([&] {
            listQuery().locate("ID", id);
            return listQuery().recNo();
        });
        ts_.fire("gridTelasDisponiveis", "cellclick", {.data = {{"key", key}, {"col", 1}}});
    }
    template <typename W>
    void typeInto(const std::string& name, const std::string& text) {
        auto& field = ts_.widget<W>(name);
        ts_.run([&] { field.setText(text); });
    }
    // A widget with no enabled property counts as enabled; only an explicit false disables it.
    bool enabled(const std::string& name) { return ts_.widget(name).get("enabled") != false; }
    std::string dialogText() { return ts_.lastDialog()["text"]; }

    // The editor for the query, opened from the list.
    void openEditor(int id) {
        // A row must be clicked first, since UniButton2 stays disabled until then.
        openList();
        clickQuery(id);
        ts_.fire("UniButton2", "click");
    }
    // A control of the editor (the list has controls of the same names).
    framework::Widget& inEditor(const std::string& name) {
        // Searching under the editor's root avoids the list's lblTitulo and btnSalvar.
        return *ts_.widget("fmCriaConsultas").findChild(name);
    }
    // Only on the session's queue, while the editor is open.
    db::Query& fieldsQuery() { return *framework::findQueryByName("qCampos", editor_); }
    // CAMPO=ID_ORDENACAO in the grid's order.
    std::vector<std::string> fieldOrder() {
        // The editor is looked up before eval because fieldsQuery finds qCampos under editor_.
        editor_ = &ts_.widget("fmCriaConsultas");
        return ts_.eval([&] {
            std::vector<std::string> rows;
            auto& query = fieldsQuery();
            for (query.first(); !query.eof(); query.next())
                rows.push_back(query.field("CAMPO").asString() + "=" +
                               query.field("ID_ORDENACAO").asString());
            return rows;
        });
    }
    // Simulates dragging a row within the same grid: src is the grid's own handle, read on the
    // session queue, keys holds the dragged row and the row lands before toKey.
    void dropField(int fromKey, int toKey) {
        auto& target = ts_.widget("UniDBGrid1");
        const std::string grid = ts_.eval([&] { return target.handle(); });
        ts_.fire(
            "UniDBGrid1", "drop",
            {.data = {{"src", grid}, {"keys", Json::array({fromKey})}, {"to", toKey}, {"pos", "before"}}});
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    int lastFieldId_ = 1000;
    db::Query* list_ = nullptr;
    framework::Widget* editor_ = nullptr;
};

// The list opens with nothing editable and UniButton2 off; Novo enables Salvar, description and
// category while disabling itself, and Cancelar (UniButton1) reverses that.
TEST_F(QueryScreensTest, ListShowsItsControlsAndButtonStatesFollowTheEdit) {
    openList();
    EXPECT_EQ(ts_.widget("lblTitulo").get("caption"), "Cadastro de consultas");
    std::vector<std::string> captions;
    for (const char* name : {"btnNovo", "btnSalvar", "btnEditar", "UniButton1", "btnExcluir", "UniButton2"})
        captions.push_back(ts_.widget<framework::TUniButton>(name).caption());
    EXPECT_EQ(captions, (std::vector<std::string>{"Novo", "Salvar", "Editar", "Cancelar", "Excluir",
                                                  "Alterar consulta"}));
    auto& grid = ts_.widget<TUniDBGrid>("gridTelasDisponiveis");
    EXPECT_EQ(grid.get("title"), "Consultas Cadastradas");
    EXPECT_EQ(grid.columns().size(), 3u);
    EXPECT_TRUE(grid.columns()[1]->filter() && grid.columns()[2]->filter());
    EXPECT_FALSE(enabled("UniButton2"));
    EXPECT_TRUE(enabled("btnNovo"));
    EXPECT_FALSE(enabled("btnSalvar"));
    EXPECT_FALSE(enabled("edtDescricao"));

    ts_.fire("btnNovo", "click");
    EXPECT_FALSE(enabled("btnNovo"));
    EXPECT_TRUE(enabled("btnSalvar"));
    EXPECT_TRUE(enabled("edtDescricao"));
    EXPECT_TRUE(enabled("cbxCategoria"));
    ts_.fire("UniButton1", "click");
    EXPECT_TRUE(enabled("btnNovo"));
    EXPECT_FALSE(enabled("edtDescricao"));
}

// No id is typed, so the saved row's id comes from the database; a save without category fails
// with the fixed prefix plus the database text, leaves two rows and cancels the insert, which
// re-enables Novo.
TEST_F(QueryScreensTest, NewQueryIsSavedWithASequenceIdAndAMissingCategoryFails) {
    openList();
    ts_.fire("btnNovo", "click");
    ts_.run([&] { listQuery().field("ID_CATEGORIA").setValue(2); });
    typeInto<framework::TUniDBEdit>("edtDescricao", "Contas a receber");
    ts_.fire("btnSalvar", "click");
    EXPECT_EQ(dialogText(), "Registro salvo!");
    EXPECT_EQ(scalar("SELECT ID_CATEGORIA FROM CADCONSULTA WHERE DESCRICAO = 'Contas a receber'"), "2");
    EXPECT_FALSE(enabled("btnSalvar"));

    ts_.fire("btnNovo", "click");
    typeInto<framework::TUniDBEdit>("edtDescricao", "Sem categoria");
    ts_.fire("btnSalvar", "click");
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(dialogText().rfind("Erro ao salvar registro! ", 0), 0u) << dialogText();
    EXPECT_GT(dialogText().size(), std::string("Erro ao salvar registro! ").size())
        << "carries the database error";
    EXPECT_EQ(count("CADCONSULTA"), 2);
    EXPECT_TRUE(enabled("btnNovo")) << "the failed insert was cancelled";
}

// Filters on description and category combine: "vend" matches two rows and adding "FINAN" leaves
// one; clearfilters brings back all three, and the case folding also covers the accented Ê.
TEST_F(QueryScreensTest, ColumnFiltersIgnoreCaseAndClearingShowsEverything) {
    addQuery(101, "VENDEDOR do mês", 2);
    addQuery(102, "Contas a pagar", 2);
    openList();
    auto& grid = ts_.widget<TUniDBGrid>("gridTelasDisponiveis");
    ts_.fire("gridTelasDisponiveis", "colfilter",
             {.data = {{"col", grid.columns()[1]->index()}, {"value", "vend"}}});
    EXPECT_EQ(listedDescriptions().size(), 2u);
    ts_.fire("gridTelasDisponiveis", "colfilter",
             {.data = {{"col", grid.columns()[2]->index()}, {"value", "FINAN"}}});
    EXPECT_EQ(listedDescriptions(), std::vector<std::string>{"VENDEDOR do mês"});
    ts_.fire("gridTelasDisponiveis", "clearfilters");
    EXPECT_EQ(listedDescriptions().size(), 3u);
    ts_.fire("gridTelasDisponiveis", "colfilter",
             {.data = {{"col", grid.columns()[1]->index()}, {"value", "DO MÊS"}}});
    EXPECT_EQ(listedDescriptions(), std::vector<std::string>{"VENDEDOR do mês"}) << "accents ignore case too";
}

// The click stores id and description in the module, enables the editor button and previews the
// SQL; a query with empty SQL shows the placeholder text instead.
TEST_F(QueryScreensTest, RowClickSelectsTheQueryAndShowsItsSql) {
    addQuery(101, "Sem SQL", 1, "");
    openList();
    clickQuery(100);
    EXPECT_EQ(module().SelectedQueryId, "100");
    EXPECT_EQ(module().SelectedQueryDescription, "Vendas por mês");
    EXPECT_TRUE(enabled("UniButton2"));
    EXPECT_EQ(ts_.widget<framework::TUniSqlEditor>("sqlPreview").text(), "SELECT 1");
    clickQuery(101);
    EXPECT_EQ(ts_.widget<framework::TUniSqlEditor>("sqlPreview").text(), "Preview da consulta");
}

struct DeleteCase {
    const char* name;
    // Empty text means nothing extra is inserted.
    const char* blocker;  // what still refers to query 100
    const char* message;
    int queriesLeft;
    int fieldsLeft;
};

class QueryDeleteTest : public QueryScreensTest, public ::testing::WithParamInterface<DeleteCase> {};

// After confirming, an unreferenced query loses its three fields and itself; a reference from an
// indicator gives a specific refusal, one from a dashboard filter the generic error, and in both
// cases all three fields remain.
TEST_P(QueryDeleteTest, DeletesFieldsAndQueryTogetherOrNothing) {
    if (*GetParam().blocker) exec(GetParam().blocker);
    openList();
    clickQuery(100);
    ts_.fire("btnExcluir", "click");
    EXPECT_EQ(dialogText(), "Excluir registro?");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(dialogText(), GetParam().message);
    ts_.pressDialogButton("OK");
    EXPECT_EQ(count("CADCONSULTA"), GetParam().queriesLeft);
    EXPECT_EQ(count("CONSULTACAMPO"), GetParam().fieldsLeft);
    EXPECT_EQ(listedDescriptions().size(), static_cast<std::size_t>(GetParam().queriesLeft));
    EXPECT_TRUE(enabled("btnNovo"));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, QueryDeleteTest,
    ::testing::Values(
        DeleteCase{"Unused", "", "Registro excluido!", 0, 0},
        DeleteCase{
            "UsedByAnIndicator",
            "INSERT INTO CADINDICADOR (ID, DESCRICAO, ID_CONSULTA, ID_CATEGORIA) VALUES (1, 'I', 100, 1)",
            "Consulta vinculada a um indicador não pode ser excluída", 1, 3},
        DeleteCase{"UsedByADashboardFilter",
                   "WITH D AS (INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'D', 1)) "
                   "INSERT INTO DASHFILTROS (ID, MACRO, ID_CONSULTA, ID_DASHBOARD) VALUES (1, 'M', 100, 1)",
                   "Erro ao excluir registro!", 1, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing the editor clears the module's selection; UniButton2 still accepts the click afterwards
// and answers with a dialog instead of opening the editor.
TEST_F(QueryScreensTest, EditorNeedsASelectionAndClearsItWhenClosed) {
    openList();
    EXPECT_FALSE(enabled("UniButton2")) << "no row clicked yet";
    clickQuery(100);
    ts_.fire("UniButton2", "click");
    auto& editor = ts_.widget<catalog::TfmCriaConsultas>("fmCriaConsultas");
    EXPECT_EQ(editor.get("caption"), "Criação de consultas");
    EXPECT_EQ(inEditor("lblTitulo").get("caption"), "Vendas por mês");
    EXPECT_EQ(ts_.widget<framework::TUniSqlEditor>("sqlConsulta").text(), "SELECT 1");
    EXPECT_EQ(fieldOrder(), (std::vector<std::string>{"C1=10", "C2=20", "C3=30"}));

    // settle lets the close finish before the module is read.
    ts_.run([&] { editor.close(); });
    ts_.settle();
    EXPECT_TRUE(module().SelectedQueryId.empty());
    EXPECT_TRUE(module().SelectedQueryDescription.empty());
    ts_.fire("UniButton2", "click");
    EXPECT_EQ(dialogText(), "Nenhuma consulta selecionada!");
}

// The editor's Salvar is fired by handle because the list has a button of the same name; after
// closing, the list's copy of QUERY is reread.
TEST_F(QueryScreensTest, SavingStoresTheEditedSql) {
    openEditor(100);
    typeInto<framework::TUniSqlEditor>("sqlConsulta", "SELECT 2 AS DOIS");
    ts_.fireHandle(inEditor("btnSalvar").handle(), "click");
    EXPECT_EQ(dialogText(), "Registro salvo!");
    EXPECT_EQ(scalar("SELECT QUERY FROM CADCONSULTA WHERE ID = 100"), "SELECT 2 AS DOIS");

    auto& editor = ts_.widget<catalog::TfmCriaConsultas>("fmCriaConsultas");
    ts_.run([&] { editor.close(); });
    ts_.settle();
    EXPECT_EQ(ts_.eval([&] {
        listQuery().locate("ID", 100);
        return listQuery().field("QUERY").asString();
    }),
              "SELECT 2 AS DOIS")
        << "the list refreshes when the editor closes";
}

// Each run shows a mask before the toast; VALOR_MIN gets its default 0, so the first statement
// succeeds.
TEST_F(QueryScreensTest, ExecutingTheSqlBindsDefaultsAndReportsFailures) {
    openEditor(100);
    const auto execute = [&](const std::string& sql) {
        typeInto<framework::TUniSqlEditor>("sqlConsulta", sql);
        ts_.fire("btnExecutar", "click");
        EXPECT_EQ(ts_.lastOp("mask")["text"], "Executando SQL...");
        ts_.maskReady();
        return ts_.toasts().back();
    };
    auto ok = execute("SELECT 1 WHERE CAST(:VALOR_MIN AS NUMERIC) = 0");
    EXPECT_EQ(ok["text"], "Comando executado!");
    // Successes show for 3000 ms, failures for 8000 ms.
    EXPECT_EQ(ok["ms"], 3000);
    auto failed = execute("SELECT * FROM TABELA_QUE_NAO_EXISTE");
    // The prefix, a separator and the database message's first line; the statement and caret lines only
    // in the folded details.
    EXPECT_EQ(failed["text"],
              "Erro ao executar comando! ERROR: relation \"tabela_que_nao_existe\" does not exist");
    EXPECT_NE(failed["details"].get<std::string>().find("LINE 1: SELECT * FROM TABELA_QUE_NAO_EXISTE"),
              std::string::npos);
    EXPECT_EQ(failed["ms"], 8000);
}

// Discovery uses the unsaved editor text: C1 to C3 keep their numbers even though C2 and C3 are
// gone, NOVO is appended at 40, and the stored SQL stays untouched.
TEST_F(QueryScreensTest, LoadingFieldsDiscoversTheUnsavedTextAndDeletingThemEmptiesTheGrid) {
    openEditor(100);
    typeInto<framework::TUniSqlEditor>("sqlConsulta", "SELECT 1 AS C1, 2 AS NOVO");
    ts_.fire("btnCarregaCampo", "click");
    EXPECT_EQ(fieldOrder(), (std::vector<std::string>{"C1=10", "C2=20", "C3=30", "NOVO=40"}));
    EXPECT_EQ(scalar("SELECT QUERY FROM CADCONSULTA WHERE ID = 100"), "SELECT 1") << "the text is not saved";

    typeInto<framework::TUniSqlEditor>("sqlConsulta", "SELECT * FROM NADA_AQUI");
    ts_.fire("btnCarregaCampo", "click");
    EXPECT_EQ(ts_.toasts().back()["text"].get<std::string>().rfind(
                  "Erro ao carregar campos, verifique a consulta", 0),
              0u);
    EXPECT_EQ(ts_.toasts().back()["ms"], 8000);

    // Only query 100 has fields, so emptying its grid leaves CONSULTACAMPO empty.
    ts_.fire("btnExcluiCampos", "click");
    EXPECT_EQ(dialogText(), "Excluir todos os registro?");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_TRUE(fieldOrder().empty());
    EXPECT_EQ(count("CONSULTACAMPO"), 0);
}

// The last column holds a delete action and column 2 offers four types; key 1 is the second row,
// C2, and the others keep their numbers.
TEST_F(QueryScreensTest, TheRowActionDeletesOneFieldAfterConfirmation) {
    openEditor(100);
    auto& grid = ts_.widget<TUniDBGrid>("UniDBGrid1");
    EXPECT_EQ(grid.columns().back()->actions().at(0).hint, "Excluir registro");
    EXPECT_EQ(grid.columns()[2]->editorItems(),
              (std::vector<std::string>{"texto", "inteiro", "numero", "data"}));
    ts_.fire("UniDBGrid1", "action",
             {.data = {{"key", 1}, {"col", grid.columns().back()->index()}, {"btn", 0}}});
    EXPECT_EQ(dialogText(), "Deseja Excluir o campo?");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(fieldOrder(), (std::vector<std::string>{"C1=10", "C3=30"}));
}

// The edit is written to CONSULTACAMPO at once, with no save button.
TEST_F(QueryScreensTest, TypingAFieldInTheGridStoresItAtOnce) {
    openEditor(100);
    auto& grid = ts_.widget<TUniDBGrid>("UniDBGrid1");
    ts_.fire("UniDBGrid1", "edit",
             {.data = {{"key", 1}, {"col", grid.findColumn("TIPO_CAMPO")->index()}, {"value", "numero"}}});
    EXPECT_EQ(scalar("SELECT TIPO_CAMPO FROM CONSULTACAMPO WHERE CAMPO = 'C2'"), "numero");
}

struct DropCase {
    const char* name;
    // From and to are grid row keys, so key 0 is C1 and key 3 is C4.
    int from;
    int to;
    std::vector<std::string> order;
};

class FieldDropTest : public QueryScreensTest, public ::testing::WithParamInterface<DropCase> {};

// A fourth field makes room for moves in both directions; after the drop the rows are renumbered
// 10, 20, 30, 40 in their new order, both in the grid and in the table.
TEST_P(FieldDropTest, RenumbersTheFieldsInStepsOfTen) {
    addField(100, "C4", 40);
    openEditor(100);
    dropField(GetParam().from, GetParam().to);
    editor_ = &ts_.widget("fmCriaConsultas");
    EXPECT_EQ(ts_.eval([&] { return fieldsQuery().field("CAMPO").asString(); }),
              "C" + std::to_string(GetParam().from + 1))
        << "the dragged row stays current";
    EXPECT_EQ(fieldOrder(), GetParam().order);
    std::string stored;
    // Joined with commas to match the STRING_AGG output below.
    for (const auto& row : GetParam().order) stored += (stored.empty() ? "" : ",") + row;
    EXPECT_EQ(
        scalar(
            "SELECT STRING_AGG(CAMPO || '=' || ID_ORDENACAO, ',' ORDER BY ID_ORDENACAO) FROM CONSULTACAMPO"),
        stored)
        << "every change is saved at once";
}

// For example, dropping key 3 before key 0 puts C4 first at 10 and pushes C1 to C3 to 20, 30 and
// 40.
INSTANTIATE_TEST_SUITE_P(
    Renumbering, FieldDropTest,
    ::testing::Values(DropCase{"LastOntoFirst", 3, 0, {"C4=10", "C1=20", "C2=30", "C3=40"}},
                      DropCase{"FirstOntoThird", 0, 2, {"C2=10", "C1=20", "C3=30", "C4=40"}},
                      DropCase{"ThirdOntoSecond", 2, 1, {"C1=10", "C3=20", "C2=30", "C4=40"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
