/*
 * Builds the indicator list screen: a title, the record buttons, inputs for description, category
 * and stored query, a button that opens the designer form, and a filtered grid over CADINDICADOR
 * joined to CADCATEGORIA. A grid cell click copies the row's id and description into the session
 * module, where the designer reads them; the designer button stays disabled until then. Deleting
 * removes the indicator's value ranges, then its items, then the row in one transaction, and
 * refuses indicators placed on a dashboard. Each grid filter sets one LIKE parameter of the main
 * query and re-reads it.
 */
#include "indicators/fmCadIndicador.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::indicators {

using namespace corvane::framework;

namespace {

// An indicator without kind compares as "%", so only an empty kind filter lists it.
constexpr const char* kIndicatorSql =
    "SELECT\n"
    "CA.ID,\n"
    "CA.DESCRICAO,\n"
    "CA.ID_CONSULTA, \n"
    "CA.ID_CATEGORIA,\n"
    "CT.DESCRICAO AS DESC_CATEGORIA,\n"
    "CA.TP_INDICADOR\n"
    "FROM CADINDICADOR CA, CADCATEGORIA CT\n"
    "WHERE \n"
    "CA.ID_CATEGORIA = CT.ID AND\n"
    "UPPER(CA.DESCRICAO) LIKE UPPER (:DESCRICAO) AND\n"
    "UPPER(CT.DESCRICAO) LIKE UPPER (:DESC_CATEGORIA) AND\n"
    "COALESCE(UPPER(CA.TP_INDICADOR),'%') LIKE UPPER(:TP_INDICADOR)";
constexpr const char* kCategorySql = "SELECT ID, DESCRICAO FROM CADCATEGORIA";
// Filter queries only feed dashboard filters; an indicator draws from the others.
constexpr const char* kOfferedQuerySql =
    "SELECT * FROM CADCONSULTA\n"
    "WHERE \n"
    "COALESCE(FILTRO,0) <> 1  AND \n"
    "UPPER(DESCRICAO) LIKE :DESCRICAO";

// Each name is both a filterable grid column's field and a parameter of kIndicatorSql, so a column
// filter can set the parameter named after its column.
constexpr const char* kFilteredFields[] = {"DESCRICAO", "TP_INDICADOR", "DESC_CATEGORIA"};
constexpr const char* kDesignerForm = "fmCriaIndicador";

// A failed step of the delete, carrying the text the user sees.
class DeleteFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs one delete step; any exception is logged with its own text and replaced by a DeleteFailure
// holding failureText, so the user sees which step failed rather than the database message.
template <typename Step>
void deleteStep(const char* failureText, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        spdlog::warn("Falha ao excluir indicador: {}", e.what());
        throw DeleteFailure(failureText);
    }
}

// The session keeps ids as text; an empty one matches nothing.
db::Value idParam(const std::string& id) {
    return id.empty() ? db::Value{} : db::Value(id);
}

// Both lookups key on ID and show DESCRICAO, so each list query must return those two columns.
TUniDBLookupComboBox& lookupOf(Widget& container, const char* name, const char* label, DataSource& bound,
                               const char* field, DataSource& list) {
    auto& lookup = container.create<TUniDBLookupComboBox>(name);
    lookup.setFieldLabel(label);
    lookup.setAnyMatch(true);
    lookup.setListSource(&list);
    lookup.setKeyField("ID");
    lookup.setListField("DESCRICAO");
    lookup.setDataSource(&bound);
    lookup.setDataField(field);
    return lookup;
}

}  // namespace

// Members are declared in this same order: module_ first because the queries take its connection,
// then the queries, then the data sources that hold their addresses.
TfmCadIndicador::TfmCadIndicador(Widget& parent)
    : TUniFrame(parent, "fmCadIndicador"),
      module_(session::UniMainModule(session())),
      qIndicadores_(own<TUniQuery>("qIndicadores", module_.UniConnection())),
      qCategorias_(own<TUniQuery>("qCategorias", module_.UniConnection())),
      qConsultas_(own<TUniQuery>("qConsultas", module_.UniConnection())),
      dsIndicadores_("dsIndicadores", &qIndicadores_),
      dsCategorias_("dsCategorias", &qCategorias_),
      dsConsultas_("dsConsultas", &qConsultas_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    createScreenTitle(*this, "Cadastro de indicadores");

    buttons_ = createRecordButtons(*this);
    buttons_.excluir->onClick([this] { btnExcluirClick(); });
    // The inputs come before attachRecordActions, which receives edDescricao_ as the focus target.
    buildInputs();
    // TP_INDICADOR stays empty on save: the designer sets it.
    attachRecordActions(buttons_, dsIndicadores_, *edDescricao_, [this] { applyButtonStates(); });
    buildGrid();

    qIndicadores_.setSql(kIndicatorSql);
    qIndicadores_.setUpdateTable("CADINDICADOR");
    // A single "%" matches every description and category and, through the COALESCE, indicators
    // without kind too.
    for (const char* field : kFilteredFields) qIndicadores_.setParam(field, "%");
    qCategorias_.setSql(kCategorySql);
    qConsultas_.setSql(kOfferedQuerySql);
    qConsultas_.setParam("DESCRICAO", "%%");
    // Opened after all SQL is set; applyButtonStates then refreshes the category list, so it comes
    // after dsCategorias_ is open.
    dsIndicadores_.open();
    dsCategorias_.open();
    dsConsultas_.open();
    applyButtonStates();
}

TfmCadIndicador::~TfmCadIndicador() {
    dsIndicadores_.close();
    dsCategorias_.close();
    dsConsultas_.close();
}

void TfmCadIndicador::buildInputs() {
    auto& inputs = createFieldGroup(*this, "pnlCampos", Layout::Vertical);

    edDescricao_ = &inputs.create<TUniDBEdit>("edDescricao");
    edDescricao_->setFieldLabel("Descrição:");
    edDescricao_->setDataSource(&dsIndicadores_);
    edDescricao_->setDataField("DESCRICAO");
    cbCategoria_ =
        &lookupOf(inputs, "cbCategoria", "Categoria:", dsIndicadores_, "ID_CATEGORIA", dsCategorias_);
    cbConsulta_ = &lookupOf(inputs, "cbConsulta", "Consultas", dsIndicadores_, "ID_CONSULTA", dsConsultas_);

    btnDesigner_ = &inputs.create<TUniButton>("UniButton2");
    btnDesigner_->setCaption("Incluir / Alterar Indicadores");
    // Disabled until a grid click has put an id and a description into the session module.
    btnDesigner_->setEnabled(false);
    btnDesigner_->onClick([this] { UniButton2Click(); });
}

void TfmCadIndicador::buildGrid() {
    auto& grid = create<TUniDBGrid>("gridIndicadoresDisponiveis");
    grid.setTitle("Indicadores cadastrados");
    grid.setCls("panel-header-bi x-panel-title-bi");
    grid.setFlex(1);
    grid.setDataSource(&dsIndicadores_);
    grid.addColumn("ID", "ID").setWidth(80);
    grid.addColumn("DESCRICAO", "Descrição").setFlex(2).setFilter(ColumnFilter("Descrição"));
    grid.addColumn("TP_INDICADOR", "Tipo Indicador").setFlex(1).setFilter(ColumnFilter("Tipo Indicador"));
    grid.addColumn("DESC_CATEGORIA", "Categoria").setFlex(1).setFilter(ColumnFilter("Categoria"));
    grid.onCellClick = [this](const std::string&, const std::string&) {
        gridIndicadoresDisponiveisCellClick();
    };
    grid.onColumnFilter = [this](GridColumn& column, const std::string& typed) {
        gridIndicadoresDisponiveisColumnFilter(column, typed);
    };
    grid.onClearFilters = [this] { gridIndicadoresDisponiveisClearFilters(); };
}

void TfmCadIndicador::btnExcluirClick() {
    // The modal dialog keeps the tab, and so this screen, open until it is answered.
    confirm(session(), "Excluir registro?", [this](bool yes) {
        // The list is re-read and the buttons reset whether or not the user confirmed.
        if (yes) deleteIndicator();
        dsIndicadores_.refresh();
        applyButtonStates();
    });
}

void TfmCadIndicador::UniButton2Click() {
    // The designer works on the session's selected indicator, so without a grid click it is not
    // opened; a designer form not registered with the screens is skipped without a message.
    if (module_.SelectedIndicatorId.empty()) return showMessage(session(), "Nenhum indicador selecionado!");
    if (!screens().hasForm(kDesignerForm)) return;
    // On close, whatever the result, the list is re-read to show what the designer saved.
    screens().openForm(kDesignerForm, session()).showModal([this](ModalResult) {
        dsIndicadores_.refresh();
        applyButtonStates();
    });
}

void TfmCadIndicador::gridIndicadoresDisponiveisCellClick() {
    // Both values come from the current row of the indicator query and stay in the session module
    // for the designer.
    module_.SelectedIndicatorId = qIndicadores_.field("ID").asString();
    module_.SelectedIndicatorDescription = qIndicadores_.field("DESCRICAO").asString();
    btnDesigner_->setEnabled(!module_.SelectedIndicatorId.empty() &&
                             !module_.SelectedIndicatorDescription.empty());
}

void TfmCadIndicador::gridIndicadoresDisponiveisColumnFilter(const GridColumn& column,
                                                             const std::string& typed) {
    // The column's field name is the parameter name, e.g. typing "card" under Tipo Indicador sets
    // TP_INDICADOR to "%card%".
    qIndicadores_.setParam(column.fieldName(), "%" + typed + "%");
    dsIndicadores_.refresh();
}

void TfmCadIndicador::gridIndicadoresDisponiveisClearFilters() {
    for (const char* field : kFilteredFields) qIndicadores_.setParam(field, "%");
    dsIndicadores_.refresh();
}

// The selected indicator's value ranges and items go with its row, all or nothing.
void TfmCadIndicador::deleteIndicator() {
    // The dashboard check and the child deletes key on the session's selected id, set by the grid
    // click; the row removed at the end is the data source's current row.
    if (placedOnDashboard())
        return alertError(session(), "Indicador vinculado a uma dashboard não pode ser excluído");
    if (!qIndicadores_.hasCurrentRecord()) return alertError(session(), "Não há registro para excluir!");

    db::Connection& connection = module_.UniConnection();
    const db::NamedValues indicator{{"ID", idParam(module_.SelectedIndicatorId)}};
    try {
        // Commit is the last action of the third step, so a failure in any step never reaches it
        // and is reported through its DeleteFailure text.
        db::Transaction transaction(connection);
        // Ranges go first: they are found through CADINDICADOR_ITENS, which the next step empties.
        deleteStep("Erro ao excluir parâmetros das faixas", [&] {
            connection.execute(
                "DELETE FROM IND_ITENS_PARAM WHERE ID_IND_ITENS IN "
                "(SELECT ID FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = :ID)",
                indicator);
        });
        deleteStep("Erro ao excluir serie/agrupador", [&] {
            connection.execute("DELETE FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = :ID", indicator);
        });
        deleteStep("Erro ao excluir registro!", [&] {
            dsIndicadores_.remove();
            transaction.commit();
        });
    } catch (const DeleteFailure& failure) {
        return alertError(session(), failure.what());
    }
    alertSuccess(session(), "Registro excluido!");
}

bool TfmCadIndicador::placedOnDashboard() {
    const auto placements =
        module_.UniConnection().execute("SELECT COUNT(*) FROM DASHINDICADOR WHERE ID_INDICADOR = :ID",
                                        {{"ID", idParam(module_.SelectedIndicatorId)}});
    // COUNT(*) arrives as text, so any count but "0", e.g. "2", means the indicator is placed; a
    // null id counts no rows.
    return std::string(placements.value(0, 0)) != "0";
}

// The category list is read again so categories added meanwhile (on the category screen) are offered.
void TfmCadIndicador::applyButtonStates() {
    const bool editing = dsIndicadores_.editing();
    buttons_.applyStates(editing);
    // The casts give the brace list one element type, Widget*, across the three different control
    // types.
    for (Widget* input : {static_cast<Widget*>(edDescricao_), static_cast<Widget*>(cbCategoria_),
                          static_cast<Widget*>(cbConsulta_)})
        input->setEnabled(editing);
    dsCategorias_.refresh();
}

}  // namespace corvane::indicators
