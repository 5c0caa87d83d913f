/*
 * Dialog that shows and edits the filter rows of the dashboard being edited, read from the main
 * module's EditedDashboardId. The grid is bound through dsFiltros_ to qFiltros_, whose edits are
 * written to DASHFILTROS. TFiltrosGrid turns stored codes into the texts the user picks from and
 * back. The toolbar buttons run loadFilters or delete every filter, the action column deletes one
 * row, and dropping a dragged row runs moveFilter. After each change the dataset is refreshed so
 * the grid shows the stored state, and any failure is shown as a toast instead of being thrown.
 */
#include "designer/fmAddFiltros.hpp"

#include <string>
#include <utility>
#include <vector>

#include "designer/DashboardDesign.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::designer {

using namespace corvane::framework;

namespace {

// Kept in the order the filter bar shows them.
constexpr const char* kFiltersSql =
    "SELECT DA.*, CA.DESCRICAO\n"
    "FROM DASHFILTROS DA LEFT JOIN CADCONSULTA CA ON DA.ID_CONSULTA = CA.ID\n"
    "WHERE DA.ID_DASHBOARD = :ID_DASHBOARD\n"
    "ORDER BY DA.ID_ORDENACAO, DA.ID";
// Only queries flagged FILTRO = 1 can feed a filter's value list. Their descriptions are the
// choices of the "Consulta" column.
constexpr const char* kFilterQueriesSql =
    "SELECT ID, DESCRICAO FROM CADCONSULTA WHERE FILTRO = 1 ORDER BY DESCRICAO";
constexpr const char* kDeleteAllSql = "DELETE FROM DASHFILTROS DA WHERE DA.ID_DASHBOARD = :ID_DASHBOARD";

// These exact texts are the editor choices of the flag columns. editedValue stores 1 only for
// kYes, so any other text stores 0.
constexpr const char* kYes = "Sim";
constexpr const char* kNo = "Não";
const char* const kFlagFields[] = {"MULTISELECAO", "VISIVEL", "REALTIME"};

bool isFlag(const std::string& field) {
    for (const char* flag : kFlagFields)
        if (field == flag) return true;
    return false;
}

// Shows the flags as "Sim"/"Não", the kind of a filter as "Macro"/"Param" and a list query by its
// description, and stores what was picked as the column's own value.
class TFiltrosGrid : public TUniDBGrid {
  public:
    using TUniDBGrid::TUniDBGrid;

    // The filter list queries (ID, DESCRICAO) the "Consulta" column offers.
    void setListQueries(std::vector<std::pair<std::string, std::string>> queries) {
        queries_ = std::move(queries);
    }
    std::vector<std::string> queryDescriptions() const {
        std::vector<std::string> descriptions;
        for (const auto& query : queries_) descriptions.push_back(query.second);
        return descriptions;
    }

  protected:
    std::string cellText(const GridColumn& column, const db::Field& field) override {
        const std::string& name = column.fieldName();
        // Any kind other than "1", including 0 or an empty value, is shown as "Param".
        if (name == "TP_MACRO_PARAM") return field.asString() == "1" ? "Macro" : "Param";
        if (isFlag(name)) return field.asString() == "1" ? kYes : kNo;
        // An id that is not among the listed queries, such as a query no longer flagged FILTRO,
        // shows as an empty cell.
        if (name == "ID_CONSULTA") return descriptionOf(field.asString());
        return TUniDBGrid::cellText(column, field);
    }

    db::Value editedValue(const GridColumn& column, const std::string& text) override {
        const std::string& name = column.fieldName();
        if (isFlag(name)) return db::Value(text == kYes ? 1 : 0);
        // The id is kept as the text read from the result. If no listed query has that
        // description, the stored value becomes null.
        if (name == "ID_CONSULTA") return idOfDescription(text);
        return TUniDBGrid::editedValue(column, text);
    }

  private:
    std::string descriptionOf(const std::string& id) const {
        for (const auto& query : queries_)
            if (query.first == id) return query.second;
        return {};
    }
    // When two queries share a description, the first one in the list wins.
    db::Value idOfDescription(const std::string& description) const {
        for (const auto& query : queries_)
            if (query.second == description) return db::Value(query.first);
        return {};
    }

    std::vector<std::pair<std::string, std::string>> queries_;
};

}  // namespace

// dashboardId_ is read from module_, so it depends on module_ being initialised before it. A
// missing or non-numeric id becomes 0.
TfmAddFiltros::TfmAddFiltros(Session& session)
    : TUniForm(session, "fmAddFiltros"),
      module_(session::UniMainModule(session)),
      dashboardId_(idFromText(module_.EditedDashboardId)),
      qFiltros_(own<TUniQuery>("qFiltros", module_.UniConnection())),
      dsFiltros_("dsFiltros", &qFiltros_) {
    setCaption("Configuração dos filtros");
    set("maximizable", true);
    setWidth("96vw");
    setHeight("90vh");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    // The query, its parameter and its update table are all set before the grid is built. The
    // dataset is opened only after that, once the grid is bound.
    qFiltros_.setSql(kFiltersSql);
    qFiltros_.setParam("ID_DASHBOARD", dashboardId_);
    qFiltros_.setUpdateTable("DASHFILTROS");
    buildToolbar();
    buildGrid();
    dsFiltros_.open();
}

TfmAddFiltros::~TfmAddFiltros() {
    dsFiltros_.close();
}

void TfmAddFiltros::buildToolbar() {
    auto& bar = createToolbar(*this, "pnlBotoes");
    auto& reload = bar.create<TUniButton>("btnReload");
    reload.setCaption("Carrega filtros");
    reload.setIcon(fontAwesome("refresh"));
    reload.onClick([this] { btnReloadClick(); });
    auto& excluir = bar.create<TUniButton>("btnExcluir");
    excluir.setCaption("Excluir filtros");
    excluir.setIcon(fontAwesome("trash"));
    excluir.onClick([this] { btnExcluirClick(); });
}

void TfmAddFiltros::buildGrid() {
    auto& grid = create<TFiltrosGrid>("UniDBGrid1");
    UniDBGrid1_ = &grid;
    // The list queries are read once, when the form is built. A query flagged later appears only
    // in a newly built form.
    const db::Result queries = module_.UniConnection().execute(kFilterQueriesSql);
    std::vector<std::pair<std::string, std::string>> listQueries;
    for (int row = 0; row < queries.rowCount(); ++row)
        listQueries.emplace_back(std::string(queries.value(row, 0)), std::string(queries.value(row, 1)));
    grid.setListQueries(std::move(listQueries));
    grid.setFlex(1);
    grid.setDataSource(&dsFiltros_);
    grid.setRowDragDrop(true);
    grid.setEmptyText("Nenhum filtro: \"Carrega filtros\" lê os das consultas da dashboard");
    grid.addActionColumn("Ações").addActionButton("Excluir registro", "fa fa-trash");
    grid.addColumn("TP_MACRO_PARAM", "Macro").setWidth(70).setSortable(false);
    grid.addColumn("MACRO", "Macro").setWidth(120).setEditable(true).setSortable(false);
    grid.addColumn("DESC_MACRO", "Descrição").setFlex(1).setEditable(true).setSortable(false);
    grid.addColumn("ID_CONSULTA", "Consulta")
        .setWidth(170)
        .setEditorItems(grid.queryDescriptions())
        .setSortable(false);
    grid.addColumn("CODIGO", "Codigo").setWidth(120).setEditable(true).setSortable(false);
    grid.addColumn("MULTISELECAO", "Multi Seleção?")
        .setWidth(110)
        .setEditorItems({kYes, kNo})
        .setSortable(false);
    grid.addColumn("TIPO_FILTRO", "Tipo Filtro")
        .setWidth(100)
        .setEditorItems({"DATA", "TEXTO", "NUMERO"})
        .setSortable(false);
    grid.addColumn("VLR_PADRAO_DATA", "Filtro Data")
        .setWidth(150)
        .setEditorItems({"Data Atual", "Primeiro dia do mes", "Ultimo dia do mes", "Primeiro dia do ano",
                         "Ultimo dia do ano", "15 dias"})
        .setSortable(false);
    grid.addColumn("VALOR_PADRAO", "Valor Padrão").setWidth(120).setEditable(true).setSortable(false);
    grid.addColumn("VISIVEL", "Visível").setWidth(80).setEditorItems({kYes, kNo}).setSortable(false);
    grid.addColumn("REALTIME", "Tempo Real?").setWidth(100).setEditorItems({kYes, kNo}).setSortable(false);
    grid.addColumn("TIPO_REALTIME", "Tipo Componente")
        .setWidth(130)
        .setEditorItems({"Card"})
        .setSortable(false);
    // The column and row arguments are ignored, and the action works on qFiltros_'s current
    // record.
    grid.onColumnAction = [this](GridColumn&, int) { UniDBGrid1ColumnAction(); };
    grid.onDropRows = [this](const RowDrop& drop) { UniDBGrid1DropRows(drop); };
}

void TfmAddFiltros::reopen() {
    dsFiltros_.refresh();
    UniDBGrid1_->reload();
}

// All or nothing: a statement that fails leaves the filters as they were.
void TfmAddFiltros::btnReloadClick() {
    // The returned count is discarded, and the list is reloaded whether loading succeeded or
    // failed.
    try {
        loadFilters(module_.UniConnection(), dashboardId_);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao carregar filtros: ", e.what());
    }
    reopen();
}

void TfmAddFiltros::btnExcluirClick() {
    confirm(session(), "Excluir todos os registro?", [this](bool yes) {
        if (yes) deleteAll();
    });
}

void TfmAddFiltros::deleteAll() {
    try {
        // This single statement has no transaction of its own. The list is reloaded after success
        // and after failure.
        module_.UniConnection().execute(kDeleteAllSql, {{"ID_DASHBOARD", dashboardId_}});
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao excluir filtros: ", e.what());
    }
    reopen();
}

void TfmAddFiltros::UniDBGrid1ColumnAction() {
    // The id is captured before the dialog opens, because the current record can change while it
    // is shown. On confirmation the row is located again, and if it is gone nothing is deleted.
    const std::string id = qFiltros_.field("ID").asString();
    confirm(session(), "Deseja Excluir o filtro?", [this, id](bool yes) {
        if (!yes || !dsFiltros_.locate("ID", db::Value(id))) return;
        try {
            dsFiltros_.remove();
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro ao excluir filtro: ", e.what());
        }
        reopen();
    });
}

// The row lands before the row it was dropped on, or after it when dropped on its lower half; below the
// last row it goes last.
void TfmAddFiltros::UniDBGrid1DropRows(const RowDrop& drop) {
    // Drops that come from another grid are ignored.
    if (drop.source != UniDBGrid1_) return;
    const std::string id = qFiltros_.field("ID").asString();
    // The current record is taken as the dragged row. Dropping on the lower half of row 2 gives
    // target 3, so the row lands after it. A drop below every row gives the record count, which
    // moveFilter puts last.
    const int target = !drop.targetKey ? qFiltros_.recordCount()
                                       : *drop.targetKey + (drop.position == DropPosition::After ? 1 : 0);
    try {
        moveFilter(module_.UniConnection(), dashboardId_, idFromText(id), target);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao ordenar filtros: ", e.what());
    }
    dsFiltros_.refresh();
    // The moved row is selected again, so the selection follows it to its new place.
    dsFiltros_.locate("ID", db::Value(id));
}

}  // namespace corvane::designer
