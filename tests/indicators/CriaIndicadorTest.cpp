/*
 * Drives the indicator designer form against a freshly migrated test database. `SetUp` seeds a
 * category, a stored query over an inline VALUES table, three described fields of that query and
 * indicator 100, then installs the main module built from the test config. `open()` selects
 * indicator 100 on the module and shows the designer modally. Tests then act only through
 * browser-style events, such as combo changes, check boxes, drops, cell clicks and button clicks
 * that carry widget state. They check widget enablement, dialogs, toasts and the rows the form
 * writes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/Dialogs.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniComboBox.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "indicators/fmCriaIndicador.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::Json;
using framework::TUniDBGrid;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;
using Rows = std::vector<Texts>;

// A migrated private schema with a stored query over fixed rows, its three described fields and one
// indicator on it, and a session with the designer open on that indicator.
class CriaIndicadorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name carries the schema name, so each test database gets its own log folder;
        // the folder is removed once the migration has run.
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-cria-" + db_.schema());
        server::Atualizador(conn(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        // The doubled quotes escape the literals inside the stored query text; the query yields
        // rows (Sul, 10.5, 2) and (Norte, 20, 3).
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO) VALUES (10, 'Vendas', "
            "'SELECT REGIAO, TOTAL, QTD FROM (VALUES (''Sul'', 10.5, 2), (''Norte'', 20, 3)) "
            "AS V(REGIAO, TOTAL, QTD)', 1, 0)");
        // ID_ORDENACAO 10, 20 and 30 fix the field order REGIAO, TOTAL, QTD.
        sql("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) VALUES "
            "(11, 10, 'REGIAO', 'Região', 'texto', 10), (12, 10, 'TOTAL', 'Total', 'numero', 20), "
            "(13, 10, 'QTD', 'Quantidade', 'inteiro', 30)");
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, ID_CONSULTA, ID_CATEGORIA) "
            "VALUES (100, 'Vendas por região', 10, 1)");
        ts_.run([&] {
            // The module is built with `config_`, which was pointed at the test database address
            // just above.
            ts_.session().setModule(std::make_unique<session::TUniMainModule>(ts_.session(), config_));
        });
    }

    void open() {
        ts_.run([&] {
            auto& module = session::UniMainModule(ts_.session());
            // These are set on the module before the form is created, because the form opens on
            // whichever indicator the module names.
            module.SelectedIndicatorId = "100";
            module.SelectedIndicatorDescription = "Vendas por região";
            ts_.session().createRoot<indicators::TfmCriaIndicador>().showModal();
        });
    }

    db::Connection& conn() { return db_.connection(); }
    void sql(const std::string& statement) { conn().execute(statement); }
    // Every value is read as text, row by row, so results compare against string tables such as
    // "0.00".
    Rows rows(const std::string& statement) {
        const db::Result result = conn().execute(statement);
        Rows all;
        for (int row = 0; row < result.rowCount(); ++row) {
            Texts texts;
            for (int column = 0; column < result.columnCount(); ++column)
                texts.emplace_back(result.value(row, column));
            all.push_back(std::move(texts));
        }
        return all;
    }
    // `at()` throws when the statement returns no rows or no columns.
    std::string scalar(const std::string& statement) { return rows(statement).at(0).at(0); }

    bool enabled(const std::string& widget) {
        auto& control = ts_.widget(widget);
        // The widget is looked up first and its `enabled()` is then read on the session's side
        // through `eval`.
        return ts_.eval([&] { return control.enabled(); });
    }
    std::string text(const std::string& widget) { return framework::textOf(ts_.widget(widget).get("text")); }
    void chooseKind(const std::string& kind) {
        // Sends a change event with the combo's new text as its state, as the browser does when
        // the user picks an entry.
        ts_.fire("comboIndicador", "change", {.states = {{"comboIndicador", {{"text", kind}}}}});
    }
    void check(const std::string& box, bool checked) {
        ts_.fire(box, "change", {.states = {{box, {{"checked", checked}}}}});
    }
    // The grid's key of the row whose field holds the text.
    int keyOf(const std::string& grid, const std::string& value, const char* field = "CAMPO") {
        auto& query = *ts_.widget<TUniDBGrid>(grid).dataSet();
        return ts_.eval([&] {
            EXPECT_TRUE(query.locate(field, db::Value(value))) << value;
            return query.recNo();
        });
    }
    // Rows of `from` dragged onto `to`: dropped below the last row, or on the row of `onto`.
    void drag(const std::string& from, const Texts& fields, const std::string& to,
              const std::string& onto = {}) {
        // Keys are looked up in the source grid in the given order; a null "to" means a drop below
        // the last row. "pos" is always "before".
        Json keys = Json::array();
        for (const auto& field : fields) keys.push_back(keyOf(from, field));
        const Json target = onto.empty() ? Json() : Json(keyOf(to, onto));
        ts_.fire(
            to, "drop",
            {.data = {
                 {"src", ts_.widget(from).handle()}, {"keys", keys}, {"to", target}, {"pos", "before"}}});
    }
    // `marker` is a column name such as SERIE or AGRUPADOR spliced into the SQL, and it must equal
    // 1 for the row to count; rows come out by order, then by ID.
    Rows items(const char* marker) {
        return rows(std::string("SELECT CAMPO, ID_ORDENACAO FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = 100 "
                                "AND ") +
                    marker + " = 1 ORDER BY ID_ORDENACAO, ID");
    }
    void clickSeries(const std::string& field) {
        // A click on column 0 of the series row, which selects that series for the detail
        // controls.
        ts_.fire("gridSeries", "cellclick", {.data = {{"key", keyOf("gridSeries", field)}, {"col", 0}}});
    }
    std::string lastMessage() {
        const Json dialog = ts_.lastDialog();
        // "(no dialog)" takes the place of a missing dialog, so a failed comparison shows that no
        // dialog appeared.
        return dialog.is_object() ? framework::textOf(dialog["text"]) : std::string("(no dialog)");
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

TEST_F(CriaIndicadorTest, EachKindEnablesItsTabAndGroupersAsItsRuleSays) {
    open();
    EXPECT_FALSE(enabled("gridSeries")) << "no kind yet";
    EXPECT_FALSE(enabled("gridAgrupador"));
    // Until a kind is chosen, the series grid refuses drops with a non-empty reason.
    EXPECT_NE(framework::textOf(ts_.widget("gridSeries").get("dropRefusal")), "");

    struct Case {
        std::string kind;
        bool drillDown;
        std::string tab;
        bool groupers;
    };
    // Each case gives the kind, the drill-down box, the one tab besides "Geral" that must be
    // enabled, and whether the grouper grid must be usable.
    const std::vector<Case> cases{
        {"Grafico", false, "Gráfico", true},     {"Card", false, "Card", false},
        {"Card", true, "Card", false},           {"Tabela", false, "Tabela", false},
        {"Tabela", true, "Tabela", true},        {"Progress", false, "ProgressBar", false},
        {"Progress", true, "ProgressBar", true},
    };
    auto& tabs = ts_.widget<framework::TUniPageControl>("pgcOpcoes");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + (c.drillDown ? " with drill-down" : ""));
        // Drill-down is set before the kind, so each kind change happens with that case's
        // drill-down setting in place.
        check("ckDrillDown", c.drillDown);
        chooseKind(c.kind);
        Texts usableTabs;
        for (auto* tab : ts_.eval([&] { return tabs.pages(); }))
            if (ts_.eval([&] { return tab->enabled(); }))
                usableTabs.push_back(framework::textOf(tab->get("caption")));
        EXPECT_EQ(usableTabs, (Texts{"Geral", c.tab}));
        EXPECT_TRUE(enabled("gridSeries"));
        EXPECT_EQ(enabled("gridAgrupador"), c.groupers);
        // The grouper grid's drop refusal is empty exactly when groupers are allowed.
        EXPECT_EQ(framework::textOf(ts_.widget("gridAgrupador").get("dropRefusal")).empty(), c.groupers);
        EXPECT_EQ(enabled("cbDrillDown"), c.drillDown);
    }
    // Choosing kinds alone leaves TP_INDICADOR null in the table.
    EXPECT_EQ(scalar("SELECT COALESCE(TP_INDICADOR, '-') FROM CADINDICADOR"), "-") << "stored by Salvar only";
}

TEST_F(CriaIndicadorTest, GroupingTotalizerAndRangeKindRules) {
    open();
    chooseKind("Tabela");
    check("ckAgrupaLinhas", true);
    EXPECT_TRUE(enabled("cbCampoAgrupamento"));
    EXPECT_TRUE(enabled("ckTotalGrupo"));
    ts_.fire("cbCampoAgrupamento", "change", {.states = {{"cbCampoAgrupamento", {{"value", "REGIAO"}}}}});
    check("ckTotalGrupo", true);
    // Unchecking grouping disables its field and total controls; the save below shows that it also
    // clears the field and the total flag chosen before.
    check("ckAgrupaLinhas", false);
    EXPECT_FALSE(enabled("cbCampoAgrupamento"));
    EXPECT_FALSE(enabled("ckTotalGrupo"));
    ts_.fire("btnSalvar", "click");
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(
        rows("SELECT AGRUP_TABELA, TABELA_TOTAL_GRUPO, COALESCE(AGRUP_CAMPO_TABELA, '-') FROM CADINDICADOR"),
        (Rows{{"0", "0", "-"}}));

    drag("gridCampos", {"TOTAL"}, "gridSeries");
    clickSeries("TOTAL");
    // The totalizer type stays disabled until its check box is ticked.
    EXPECT_FALSE(enabled("cbTipoTotalizador"));
    check("ckAtivaTotalizador", true);
    EXPECT_TRUE(enabled("cbTipoTotalizador"));

    // Ranges: browsing disables the inputs; "IGUAL" takes no initial value.
    EXPECT_FALSE(enabled("edVlrInicial"));
    EXPECT_TRUE(enabled("UniBitBtn2"));
    ts_.fire("UniBitBtn2", "click");
    EXPECT_FALSE(enabled("UniBitBtn2"));
    EXPECT_TRUE(enabled("UniBitBtn4"));
    // The initial value "5" sent with "IGUAL" is cleared and disabled, and the equals text is
    // enabled; switching to "FAIXA" swaps them back.
    ts_.fire("cbTipoFaixa", "change",
             {.states = {{"cbTipoFaixa", {{"text", "IGUAL"}}}, {"edVlrInicial", {{"text", "5"}}}}});
    EXPECT_FALSE(enabled("edVlrInicial"));
    EXPECT_EQ(text("edVlrInicial"), "");
    EXPECT_TRUE(enabled("edTextoIgual"));
    ts_.fire("cbTipoFaixa", "change", {.states = {{"cbTipoFaixa", {{"text", "FAIXA"}}}}});
    EXPECT_TRUE(enabled("edVlrInicial"));
    EXPECT_FALSE(enabled("edTextoIgual"));
}

TEST_F(CriaIndicadorTest, ItemsTheirOrderAndRangesAreWrittenAsTheyChange) {
    open();
    chooseKind("Grafico");
    drag("gridCampos", {"REGIAO", "TOTAL", "QTD"}, "gridSeries");
    // The dropped fields get ID_ORDENACAO values in steps of 10.
    EXPECT_EQ(items("SERIE"), (Rows{{"REGIAO", "10"}, {"TOTAL", "20"}, {"QTD", "30"}}));
    drag("gridCampos", {"TOTAL", "QTD"}, "gridSeries");
    // Dropping the same fields again appends duplicates at 40 and 50 rather than being refused.
    EXPECT_EQ(items("SERIE"),
              (Rows{{"REGIAO", "10"}, {"TOTAL", "20"}, {"QTD", "30"}, {"TOTAL", "40"}, {"QTD", "50"}}));

    // The fourth row dragged onto the first.
    auto& series = *ts_.widget<TUniDBGrid>("gridSeries").dataSet();
    // Finds the second TOTAL, the row at ID_ORDENACAO 40.
    const int moved = ts_.eval([&] {
        series.locate("ID_ORDENACAO", db::Value(std::int64_t{40}));
        return series.recNo();
    });
    ts_.fire(
        "gridSeries", "drop",
        {.data = {
             {"src", ts_.widget("gridSeries").handle()}, {"keys", {moved}}, {"to", 0}, {"pos", "before"}}});
    // The moved row goes first and the others keep their order, renumbered 10 to 50: TOTAL,
    // REGIAO, TOTAL, QTD, QTD.
    EXPECT_EQ(items("SERIE"),
              (Rows{{"TOTAL", "10"}, {"REGIAO", "20"}, {"TOTAL", "30"}, {"QTD", "40"}, {"QTD", "50"}}));

    drag("gridCampos", {"REGIAO"}, "gridAgrupador");
    drag("gridAgrupador", {"REGIAO"}, "gridAgrupador");
    // Dropping a grouper onto its own grid with no target row adds a second REGIAO at 20.
    EXPECT_EQ(items("AGRUPADOR"), (Rows{{"REGIAO", "10"}, {"REGIAO", "20"}}))
        << "a second grouper, same field";

    // A range of the first series of a table, then the series deleted with it.
    chooseKind("Tabela");
    clickSeries("REGIAO");
    ts_.fire("UniBitBtn2", "click");
    ts_.fire("cbTipoFaixa", "change", {.states = {{"cbTipoFaixa", {{"text", "IGUAL"}}}}});
    // The end value typed as "1.500,5", with "." grouping thousands and "," as the decimal mark,
    // is stored as 1500.50; the unused initial value is stored as 0.00.
    ts_.fire("UniBitBtn4", "click",
             {.states = {{"edTextoIgual", {{"text", "Sul"}}}, {"edVlrFinal", {{"text", "1.500,5"}}}}});
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(rows("SELECT TIPO, VALOR_INI, VALOR_FIM, TXT_IGUAL FROM IND_ITENS_PARAM"),
              (Rows{{"IGUAL", "0.00", "1500.50", "Sul"}}));
    // The action button of column 2 asks for confirmation and then deletes the series together
    // with its ranges.
    ts_.fire("gridSeries", "action",
             {.data = {{"key", keyOf("gridSeries", "REGIAO")}, {"col", 2}, {"btn", 0}}});
    EXPECT_EQ(lastMessage(), "Deseja Excluir o campo?");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IND_ITENS_PARAM"), "0");
    EXPECT_EQ(items("SERIE").size(), 4u);
}

TEST_F(CriaIndicadorTest, ClearingSeriesOfAGroupedTableTurnsTheGroupingOff) {
    sql("UPDATE CADINDICADOR SET TP_INDICADOR = 'Tabela', AGRUP_TABELA = 1, AGRUP_CAMPO_TABELA = 'REGIAO'");
    open();
    // The indicator starts as a table grouped on REGIAO, set in the database before the form
    // opens.
    drag("gridCampos", {"REGIAO", "TOTAL"}, "gridSeries");
    clickSeries("TOTAL");
    ts_.fire("UniBitBtn2", "click");
    ts_.fire("UniBitBtn4", "click",
             {.states = {{"edVlrInicial", {{"text", "1"}}}, {"edVlrFinal", {{"text", "9"}}}}});
    ASSERT_EQ(scalar("SELECT COUNT(*) FROM IND_ITENS_PARAM"), "1");
    ts_.fire("btnLimpaSerie", "click");
    EXPECT_EQ(lastMessage(), "Excluir todos os registro?");
    ts_.pressDialogButton(framework::kConfirmYes);
    EXPECT_TRUE(items("SERIE").empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM IND_ITENS_PARAM"), "0");
    // Clearing every series also switches grouping off and clears the grouping field.
    EXPECT_EQ(rows("SELECT AGRUP_TABELA, COALESCE(AGRUP_CAMPO_TABELA, '-') FROM CADINDICADOR"),
              (Rows{{"0", "-"}}));
}

TEST_F(CriaIndicadorTest, SalvarWritesEachSeriesItsChartTypeAndKeepsWhatWasTypedOnAFailure) {
    open();
    chooseKind("Grafico");
    drag("gridCampos", {"TOTAL", "QTD"}, "gridSeries");
    // Each Salvar sends the chart type and colour chosen for the series selected just before.
    for (const auto& [field, type] : {std::pair{"TOTAL", "Linhas"}, std::pair{"QTD", "Colunas"}}) {
        clickSeries(field);
        ts_.fire("btnSalvar", "click",
                 {.states = {{"cbTipoGrafico", {{"text", type}}}, {"paletteSerie", {{"value", "#EA4335"}}}}});
        EXPECT_EQ(lastMessage(), "Registro salvo!");
    }
    EXPECT_EQ(rows("SELECT CAMPO, TP_GRAFICO, COR_SERIE FROM CADINDICADOR_ITENS ORDER BY ID_ORDENACAO"),
              (Rows{{"TOTAL", "Linhas", "$003543EA"}, {"QTD", "Colunas", "$003543EA"}}));
    EXPECT_EQ(rows("SELECT TP_INDICADOR, GRAF_LEGEND FROM CADINDICADOR"), (Rows{{"Grafico", "1"}}));

    chooseKind("Card");
    clickSeries("TOTAL");
    const std::string tooLong(300, 'x');
    ts_.fire("btnSalvar", "click", {.states = {{"edTituloTexto", {{"text", tooLong}}}}});
    // `rfind(…, 0) == 0` checks only that the message starts with the error text; the
    // 300-character title makes the save fail.
    EXPECT_EQ(lastMessage().rfind("Erro ao salvar registro!", 0), 0u) << lastMessage();
    EXPECT_EQ(text("edTituloTexto"), tooLong) << "what was typed stays";
    // After the failure, a second Salvar with a shorter title succeeds.
    ts_.fire("btnSalvar", "click", {.states = {{"edTituloTexto", {{"text", "Total vendido"}}}}});
    EXPECT_EQ(lastMessage(), "Registro salvo!");
    EXPECT_EQ(rows("SELECT TP_INDICADOR FROM CADINDICADOR"), (Rows{{"Card"}}));
    EXPECT_EQ(scalar("SELECT TXT_CARD FROM CADINDICADOR_ITENS WHERE CAMPO = 'TOTAL'"), "Total vendido");
}

TEST_F(CriaIndicadorTest, PreviewFollowsTheChosenKindAndSurvivesAFailingQuery) {
    sql("UPDATE CADINDICADOR SET TP_INDICADOR = 'Grafico'");
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT * FROM TABELA_QUE_NAO_EXISTE'");
    open();
    drag("gridCampos", {"TOTAL"}, "gridSeries");
    chooseKind("Progress");
    // Clicking twice must not leave two previews in the panel.
    for (int round = 0; round < 2; ++round) ts_.fire("UniButton2", "click");
    auto& preview = ts_.widget<framework::TUniPanel>("pnlPreview");
    const Texts children = ts_.eval([&] {
        Texts names;
        for (const auto& child : preview.children()) names.push_back(child->name());
        return names;
    });
    EXPECT_EQ(children, (Texts{"Progress"})) << "one preview at a time, of the chosen kind";
    const auto toasts = ts_.toasts();
    ASSERT_FALSE(toasts.empty());
    // The failing stored query shows up as a toast with this prefix instead of breaking the
    // preview.
    EXPECT_EQ(toasts.back()["text"].get<std::string>().rfind("Erro na consulta do indicador: ", 0), 0u)
        << toasts.back().dump();
}

}  // namespace
