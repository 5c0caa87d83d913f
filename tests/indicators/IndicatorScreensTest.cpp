/*
 * These tests drive the indicator and category catalogue screens through a test session by firing
 * browser events and reading widget state and the database. The shared fixture migrates a private
 * schema and seeds categories and stored queries. It then installs the main module, and each
 * subclass opens one screen and names its grid. Helpers read the grid's dataset, apply column
 * filters, click rows and answer the delete confirmation. Tests then check which controls are
 * enabled, the dialog messages shown and the rows left in the tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "indicators/fmCadAgrupador.hpp"
#include "indicators/fmCadIndicador.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::Json;
using framework::TUniButton;
using framework::TUniDBGrid;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// A migrated private schema with two categories, a stored query and a filter query, and a session whose main
// module works on that schema with one catalogue screen open.
class IndicatorScreensTest : public ::testing::Test {
  protected:
    // The migration writes its logs to a folder named after the private schema, so parallel runs
    // do not share it; the folder is removed once migration ends.
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-ind-" + db_.schema());
        server::Atualizador(conn(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas'), (2, 'Financeiro')");
        // Query 11 has FILTRO = 1, which keeps it out of the indicator screen's query list.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES "
            "(10, 'Vendas por mês', 'SELECT 1', 1, 0), (11, 'Filtro de região', 'SELECT 1', 1, 1)");
        // The main module is installed through ts_.run so that it belongs to the session before
        // any screen is created.
        ts_.run([&] {
            ts_.session().setModule(std::make_unique<session::TUniMainModule>(ts_.session(), config_));
        });
    }

    // Each screen is created inside a new "MainForm" root page, which is its owner in the session.
    template <typename Screen>
    void open() {
        ts_.run([&] { ts_.session().createRoot<framework::TUniPage>("MainForm").create<Screen>(); });
    }

    db::Connection& conn() { return db_.connection(); }
    void sql(const std::string& statement) { conn().execute(statement); }
    // Only the first column of the first row is returned, as text.
    std::string scalar(const std::string& statement) {
        return std::string(conn().execute(statement).value(0, 0));
    }
    // An empty kind is stored as NULL rather than '', which the filter and save tests rely on.
    // Every indicator uses stored query 10.
    void addIndicator(int id, const std::string& description, const std::string& kind, int category = 1) {
        conn().execute(
            "INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) "
            "VALUES (:ID, :DESCRICAO, :TIPO, 10, :CATEGORIA)",
            {{"ID", id},
             {"DESCRICAO", description},
             {"TIPO", kind.empty() ? db::Value{} : db::Value(kind)},
             {"CATEGORIA", category}});
    }

    // Each subclass names the grid of the screen it opens, and all the helpers below work on that
    // grid.
    virtual const char* gridName() const = 0;

    // The DESCRICAO of every listed row, sorted.
    Texts listed() {
        // The dataset is walked inside ts_.eval, and the cursor is moved row by row through the
        // grid's own query. Sorting is by raw bytes, so "Água" (first byte 0xC3) sorts after
        // "Vendas".
        auto& query = *ts_.widget<TUniDBGrid>(gridName()).dataSet();
        return ts_.eval([&] {
            Texts texts;
            for (int row = 0; row < query.recordCount(); ++row) {
                query.moveTo(row);
                texts.push_back(query.field("DESCRICAO").asString());
            }
            std::sort(texts.begin(), texts.end());
            return texts;
        });
    }
    void filter(int column, const std::string& typed) {
        ts_.fire(gridName(), "colfilter", {.data = {{"col", column}, {"value", typed}}});
    }
    // A click on the first row whose field holds the value.
    void clickRow(const db::Value& value, const char* field = "DESCRICAO") {
        auto& query = *ts_.widget<TUniDBGrid>(gridName()).dataSet();
        // locate moves the grid's cursor to the row, and its record number then serves as the key
        // that the cellclick event sends.
        const int key = ts_.eval([&] {
            EXPECT_TRUE(query.locate(field, value)) << field;
            return query.recNo();
        });
        ts_.fire(gridName(), "cellclick", {.data = {{"key", key}, {"col", 1}}});
    }
    // kConfirmNo lets a test check that declining leaves every row in place.
    void confirmDelete(const char* answer = framework::kConfirmYes) {
        ts_.fire("btnExcluir", "click");
        ASSERT_EQ(ts_.lastDialog()["text"], "Excluir registro?");
        ts_.pressDialogButton(answer);
    }
    std::string lastMessage() { return ts_.lastDialog()["text"].get<std::string>(); }
    bool enabled(const std::string& widget) {
        auto& control = ts_.widget(widget);
        return ts_.eval([&] { return control.enabled(); });
    }
    // Which of the record buttons and inputs can be used.
    Texts usable(const Texts& widgets) {
        // The result keeps the order of the given names, so it can be compared with the lists
        // below.
        Texts result;
        for (const auto& name : widgets)
            if (enabled(name)) result.push_back(name);
        return result;
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

// UniButton1 is the cancel button, and it stays usable in both states.
const Texts kIndicatorControls{"btnNovo",    "btnSalvar",   "btnEditar",   "UniButton1",
                               "btnExcluir", "edDescricao", "cbCategoria", "cbConsulta"};
const Texts kIndicatorBrowsing{"btnNovo", "btnEditar", "UniButton1", "btnExcluir"};
// While editing, only saving, cancelling and the three inputs can be used.
const Texts kIndicatorEditing{"btnSalvar", "UniButton1", "edDescricao", "cbCategoria", "cbConsulta"};

// Four indicators are spread over both categories. 103 has no kind, and 104 has a lower-case kind,
// for the case-insensitive filter.
class IndicatorListTest : public IndicatorScreensTest {
  protected:
    void SetUp() override {
        IndicatorScreensTest::SetUp();
        addIndicator(101, "Vendas por região", "Tabela");
        addIndicator(102, "Margem mensal", "Grafico", 2);
        addIndicator(103, "Metas da equipe", "");
        addIndicator(104, "Tabela de preços", "tabela", 2);
        open<indicators::TfmCadIndicador>();
    }
    const char* gridName() const override { return "gridIndicadoresDisponiveis"; }

    session::TUniMainModule& module() { return session::UniMainModule(ts_.session()); }
    // The browser's values of the three inputs, sent with the click on "Salvar".
    void saveTyped(const std::string& description, const std::string& category, const std::string& query) {
        ts_.fire("btnSalvar", "click",
                 {.states = {{"edDescricao", {{"text", description}}},
                             {"cbCategoria", {{"value", category}}},
                             {"cbConsulta", {{"value", query}}}}});
    }
};

// The filter query 11 is not offered. UniButton2 stays disabled until a row is clicked.
TEST_F(IndicatorListTest, ShowsItsControlsAndOffersOnlyQueriesThatAreNoFilters) {
    EXPECT_EQ(ts_.widget("lblTitulo").get("caption"), "Cadastro de indicadores");
    EXPECT_EQ(ts_.widget("lblTitulo").get("cls"), "titulosTelas");
    Texts captions;
    for (const auto& button : ts_.widget("pnlBotoes").children())
        captions.push_back(dynamic_cast<TUniButton&>(*button).caption());
    EXPECT_EQ(captions, (Texts{"Novo", "Salvar", "Editar", "Cancelar", "Excluir"}));

    auto& grid = ts_.widget<TUniDBGrid>(gridName());
    EXPECT_EQ(grid.get("title"), "Indicadores cadastrados");
    Texts titles, filtered;
    for (const auto& column : grid.columns()) {
        titles.push_back(column->title());
        if (column->filter()) filtered.push_back(column->fieldName());
    }
    EXPECT_EQ(titles, (Texts{"ID", "Descrição", "Tipo Indicador", "Categoria"}));
    EXPECT_EQ(filtered, (Texts{"DESCRICAO", "TP_INDICADOR", "DESC_CATEGORIA"}));

    auto& queries = ts_.widget<framework::TUniLookupList>("cbConsulta");
    const auto offered = ts_.eval([&] { return queries.items(); });
    EXPECT_EQ(offered, (std::vector<framework::ListItem>{{"10", "Vendas por mês"}}));
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorBrowsing);
    EXPECT_FALSE(enabled("UniButton2"));
    EXPECT_EQ(listed().size(), 4u);
}

TEST_F(IndicatorListTest, SavesANewIndicatorWithoutKindAndRefusesOneWithoutCategory) {
    ts_.fire("btnNovo", "click");
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorEditing);
    // Category and query go as their ids in text. No kind is chosen, so TP_INDICADOR is saved as
    // NULL.
    saveTyped("Ticket médio", "2", "10");
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM CADINDICADOR WHERE DESCRICAO = 'Ticket médio' AND ID_CATEGORIA = 2 "
               "AND ID_CONSULTA = 10 AND TP_INDICADOR IS NULL"),
        "1");
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorBrowsing);
    EXPECT_EQ(listed().size(), 5u) << "the new row is listed under its category";

    ts_.fire("btnNovo", "click");
    // An empty category makes the save fail. Nothing is inserted, and the screen still goes back
    // to browsing.
    saveTyped("Sem categoria", "", "10");
    EXPECT_EQ(lastMessage(), "Erro ao salvar registro!");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CADINDICADOR"), "5");
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorBrowsing);
}

TEST_F(IndicatorListTest, EditsAndCancels) {
    clickRow("Margem mensal");
    ts_.fire("btnEditar", "click");
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorEditing);
    // The typed description goes with the cancel click but is dropped; the list still shows
    // "Margem mensal".
    ts_.fire("UniButton1", "click", {.states = {{"edDescricao", {{"text", "Descartado"}}}}});
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorBrowsing);
    EXPECT_EQ(listed(), (Texts{"Margem mensal", "Metas da equipe", "Tabela de preços", "Vendas por região"}));

    clickRow("Margem mensal");
    ts_.fire("btnEditar", "click");
    saveTyped("Margem bruta", "1", "10");
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(scalar("SELECT DESCRICAO || '/' || ID_CATEGORIA FROM CADINDICADOR WHERE ID = 102"),
              "Margem bruta/1");
}

TEST_F(IndicatorListTest, ColumnFiltersIgnoreCaseAndAnEmptyKindOnlyPassesAnEmptyFilter) {
    // Columns are 1 description, 2 kind and 3 category. Case is ignored, so "tab" matches both
    // "Tabela" and "tabela", but accents are not stripped, so "tabelá" matches nothing. Indicator
    // 103, with no kind, never passes a kind filter.
    const struct {
        int column;
        std::string typed;
        Texts expected;
    } cases[] = {
        {2, "tab", {"Tabela de preços", "Vendas por região"}},
        {1, "METAS", {"Metas da equipe"}},
        {3, "financ", {"Margem mensal", "Tabela de preços"}},
        {1, "preç", {"Tabela de preços"}},
        {1, "PREÇOS", {"Tabela de preços"}},
        {2, "tabelá", {}},
    };
    for (const auto& c : cases) {
        filter(c.column, c.typed);
        EXPECT_EQ(listed(), c.expected) << c.typed;
        // Filters are cleared after each case so that cases do not add up.
        ts_.fire(gridName(), "clearfilters");
        EXPECT_EQ(listed().size(), 4u) << "clearing lists every indicator again";
    }
}

TEST_F(IndicatorListTest, ARowClickSelectsTheIndicatorForTheDesigner) {
    clickRow("Margem mensal");
    // The selected id is held as text, and both values are read inside ts_.eval.
    EXPECT_EQ(
        ts_.eval([&] { return module().SelectedIndicatorId + "|" + module().SelectedIndicatorDescription; }),
        "102|Margem mensal");
    EXPECT_TRUE(enabled("UniButton2"));

    // The row is inserted straight into the database, so the grid does not show it until it reads
    // again.
    sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, ID_CONSULTA, ID_CATEGORIA) VALUES (105, '', 10, 1)");
    ts_.fire(gridName(), "clearfilters");  // reads the list again
    clickRow(105, "ID");
    EXPECT_EQ(ts_.eval([&] { return module().SelectedIndicatorId; }), "105");
    EXPECT_FALSE(enabled("UniButton2")) << "an indicator without description cannot be designed";
}

class IndicatorDeleteTest : public IndicatorListTest {
  protected:
    // Three items, the second with two value ranges.
    void addItemsWithRanges(int indicator) {
        // Item ids are indicator * 10 + n, so indicator 101 gets items 1011 to 1013, and both
        // ranges go on 1012.
        for (int item = 1; item <= 3; ++item)
            conn().execute("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO) VALUES (:ID, :IND, 'C')",
                           {{"ID", indicator * 10 + item}, {"IND", indicator}});
        conn().execute(
            "INSERT INTO IND_ITENS_PARAM (ID, ID_IND_ITENS, TIPO) VALUES (1, :ITEM, 'FAIXA'), "
            "(2, :ITEM, 'FAIXA')",
            {{"ITEM", indicator * 10 + 2}});
    }
    std::string remaining(int indicator) {
        const std::string id = std::to_string(indicator);
        // Yields "indicator rows/item rows/range rows". The last count covers the whole
        // IND_ITENS_PARAM table, so the freshly seeded state reads "1/3/2".
        return scalar("SELECT (SELECT COUNT(*) FROM CADINDICADOR WHERE ID = " + id +
                      ") || '/' || "
                      "(SELECT COUNT(*) FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = " +
                      id +
                      ") || '/' || "
                      "(SELECT COUNT(*) FROM IND_ITENS_PARAM)");
    }
};

TEST_F(IndicatorDeleteTest, RemovesTheRangesTheItemsAndTheIndicatorAfterConfirmation) {
    addItemsWithRanges(101);
    clickRow("Vendas por região");
    // Declining the confirmation deletes nothing.
    confirmDelete(framework::kConfirmNo);
    EXPECT_EQ(remaining(101), "1/3/2");

    // After confirming, the ranges, items and indicator are all gone ("0/0/0"), and the grid drops
    // to three rows.
    confirmDelete();
    EXPECT_EQ(lastMessage(), "Registro excluido!");
    EXPECT_EQ(remaining(101), "0/0/0");
    EXPECT_EQ(listed().size(), 3u);
    EXPECT_EQ(usable(kIndicatorControls), kIndicatorBrowsing);
}

// A link in DASHINDICADOR blocks the delete before anything is removed, so items and ranges are
// kept as well.
TEST_F(IndicatorDeleteTest, AnIndicatorOnADashboardIsRefusedWithEverythingKept) {
    addItemsWithRanges(101);
    sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Comercial', 1)");
    sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR) VALUES (1, 1, 101)");
    clickRow("Vendas por região");
    confirmDelete();
    EXPECT_EQ(lastMessage(), "Indicador vinculado a uma dashboard não pode ser excluído");
    EXPECT_EQ(remaining(101), "1/3/2");
    EXPECT_EQ(listed().size(), 4u);
}

// The trigger fails the last step. Since "1/3/2" remains, the items and ranges deleted before it
// must have been undone with it.
TEST_F(IndicatorDeleteTest, AFailingRowDeleteRollsTheItemsBack) {
    addItemsWithRanges(101);
    clickRow("Vendas por região");
    // The database refuses the row itself, after its items and ranges were already deleted.
    sql("CREATE FUNCTION RECUSA_EXCLUSAO() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'recusado'; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER TG_RECUSA BEFORE DELETE ON CADINDICADOR FOR EACH ROW EXECUTE FUNCTION "
        "RECUSA_EXCLUSAO()");
    confirmDelete();
    EXPECT_EQ(lastMessage(), "Erro ao excluir registro!");
    EXPECT_EQ(remaining(101), "1/3/2");
}

// Category 3 is not used by any query, indicator or dashboard, so it can be renamed and deleted.
class CategoryScreenTest : public IndicatorScreensTest {
  protected:
    void SetUp() override {
        IndicatorScreensTest::SetUp();
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (3, 'Estoque')");
        open<indicators::TfmCadAgrupador>();
    }
    const char* gridName() const override { return "gridTelasDisponiveis"; }
};

const Texts kCategoryControls{"btnNovo", "btnSalvar", "btnEditar", "UniButton1", "btnExcluir", "edDescricao"};

TEST_F(CategoryScreenTest, ShowsItsControlsAndFiltersIgnoringCase) {
    EXPECT_EQ(ts_.widget("lblTitulo").get("caption"), "Cadastro de Categorias");
    auto& grid = ts_.widget<TUniDBGrid>(gridName());
    EXPECT_EQ(grid.get("title"), "Categorias cadastradas");
    ASSERT_EQ(grid.columns().size(), 1u);
    // The only column shows the raw field name as its title.
    EXPECT_EQ(grid.columns()[0]->title(), "DESCRICAO");
    EXPECT_EQ(usable(kCategoryControls), (Texts{"btnNovo", "btnEditar", "UniButton1", "btnExcluir"}));

    sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (4, 'Operações Logísticas'), (5, 'Água')");
    // Typed as people type: lower case, accented letters, LIKE's own wildcard as a plain letter.
    const struct {
        std::string typed;
        Texts expected;
    } cases[] = {
        {"vend", {"Vendas"}}, {"operaç", {"Operações Logísticas"}},     {"água", {"Água"}},
        {"ÁGUA", {"Água"}},   {"LOGÍSTICAS", {"Operações Logísticas"}}, {"ç", {"Operações Logísticas"}},
    };
    for (const auto& c : cases) {
        filter(0, c.typed);
        EXPECT_EQ(listed(), c.expected) << c.typed;
    }
    ts_.fire(gridName(), "clearfilters");
    // The byte-wise sort in listed() puts "Água" last.
    EXPECT_EQ(listed(), (Texts{"Estoque", "Financeiro", "Operações Logísticas", "Vendas", "Água"}));
}

TEST_F(CategoryScreenTest, InsertsRenamesAndDeletesAnUnusedCategory) {
    ts_.fire("btnNovo", "click");
    EXPECT_EQ(usable(kCategoryControls), (Texts{"btnSalvar", "UniButton1", "edDescricao"}));
    ts_.fire("btnSalvar", "click", {.states = {{"edDescricao", {{"text", "Compras"}}}}});
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(listed(), (Texts{"Compras", "Estoque", "Financeiro", "Vendas"}));

    clickRow("Estoque");
    ts_.fire("btnEditar", "click");
    ts_.fire("btnSalvar", "click", {.states = {{"edDescricao", {{"text", "Logística"}}}}});
    EXPECT_EQ(scalar("SELECT DESCRICAO FROM CADCATEGORIA WHERE ID = 3"), "Logística");

    clickRow("Logística");
    confirmDelete();
    EXPECT_EQ(lastMessage(), "Registro excluido!");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CADCATEGORIA WHERE ID = 3"), "0");
}

// Vendas is used by both stored queries, Financeiro by indicator 101 and Estoque by the dashboard.
// Each delete fails with the same message, and all three categories remain.
TEST_F(CategoryScreenTest, ACategoryStillInUseIsRefusedAndKept) {
    const struct {
        const char* category;
        const char* user;
    } cases[] = {{"Vendas", "a stored query"}, {"Financeiro", "an indicator"}, {"Estoque", "a dashboard"}};
    addIndicator(101, "Margem", "", 2);
    sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Comercial', 3)");
    for (const auto& c : cases) {
        clickRow(c.category);
        confirmDelete();
        EXPECT_EQ(lastMessage(), "Erro ao excluir registro!") << c.user;
    }
    EXPECT_EQ(listed(), (Texts{"Estoque", "Financeiro", "Vendas"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CADCATEGORIA"), "3");
}

}  // namespace
