/*
 * Lists every dashboard with its category name, narrowed by two case-insensitive LIKE parameters
 * that the grid's column filters set, and edits the selected row through the shared record buttons
 * and three data-bound inputs. Saving gives a new row its ID from a sequence before posting, then
 * names the dashboard's menu option after its description. Selecting a row copies its ID and
 * description into the session module's EditedDashboardId and SelectedOptionCaption, which the
 * designer form reads and the filters form is opened against. Deleting works on that stored ID,
 * not on the grid cursor, and is refused while the dashboard sits in a user menu.
 */
#include "designer/fmCadDashBoard.hpp"

#include <stdexcept>

#include "designer/DashboardDesign.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/DataRoutines.hpp"
#include "session/Menus.hpp"

namespace corvane::designer {

using namespace corvane::framework;

namespace {

// The inner join on ID_CATEGORIA hides any dashboard whose category row is missing. A NULL
// description never matches a LIKE, so such rows stay hidden even with the "%" pattern.
constexpr const char* kDashboardSql =
    "SELECT\n"
    "CD.*,\n"
    "CC.DESCRICAO AS DESC_CATEGORIA\n"
    "FROM CADDASHBOARD CD, CADCATEGORIA CC\n"
    "WHERE\n"
    "CD.ID_CATEGORIA = CC.ID AND\n"
    "UPPER(CD.DESCRICAO) LIKE UPPER(:DESCRICAO) AND\n"
    "UPPER(CC.DESCRICAO) LIKE UPPER(:DESC_CATEGORIA)\n"
    "ORDER BY CD.ID";
constexpr const char* kCategorySql = "SELECT ID, DESCRICAO FROM CADCATEGORIA";
// These are both the query's parameter names and the grid columns' field names: onColumnFilter
// passes column.fieldName() straight to setParam, so the two must stay equal.
constexpr const char* kFilteredFields[] = {"DESCRICAO", "DESC_CATEGORIA"};
constexpr const char* kDesignerForm = "fmCriaDashboard";
constexpr const char* kFiltersForm = "fmAddFiltros";

}  // namespace

// buildInputs must run before attachRecordActions, which dereferences editDescricao_. The queries
// get their SQL only after the widgets are built and are opened last.
TfmCadDashBoard::TfmCadDashBoard(Widget& parent)
    : TUniFrame(parent, "fmCadDashBoard"),
      module_(session::UniMainModule(session())),
      qCadDashboard_(own<TUniQuery>("qCadDashboard", module_.UniConnection())),
      qCategorias_(own<TUniQuery>("qCategorias", module_.UniConnection())),
      dsCadDashboard_("dsCadDashboard", &qCadDashboard_),
      dsCategorias_("dsCategorias", &qCategorias_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    createScreenTitle(*this, "Cadastro de Dashboards");
    buttons_ = createRecordButtons(*this);
    buildInputs();
    attachRecordActions(buttons_, dsCadDashboard_, *editDescricao_, [this] { applyButtonStates(); });
    buttons_.editar->onClick([this] { btnEditarClick(); });
    buttons_.salvar->onClick([this] { btnSalvarClick(); });
    buttons_.excluir->onClick([this] { btnExcluirClick(); });
    buildGrid();

    qCadDashboard_.setSql(kDashboardSql);
    qCadDashboard_.setUpdateTable("CADDASHBOARD");
    // "%%" and "%" both match any non-NULL text, so the list opens unfiltered.
    for (const char* field : kFilteredFields) qCadDashboard_.setParam(field, "%%");
    qCategorias_.setSql(kCategorySql);
    dsCadDashboard_.open();
    dsCategorias_.open();
    applyButtonStates();
}

TfmCadDashBoard::~TfmCadDashBoard() {
    dsCadDashboard_.close();
    dsCategorias_.close();
}

void TfmCadDashBoard::buildInputs() {
    auto& inputs = createFieldGroup(*this, "pnlCampos", Layout::Vertical);

    editDescricao_ = &inputs.create<TUniDBEdit>("editDescricao");
    editDescricao_->setFieldLabel("Descrição:");
    editDescricao_->setDataSource(&dsCadDashboard_);
    editDescricao_->setDataField("DESCRICAO");
    editDescricao_->set("maxLength", 100);

    cbCategoria_ = &inputs.create<TUniDBLookupComboBox>("cbCategoria");
    cbCategoria_->setFieldLabel("Categoria:");
    cbCategoria_->setAnyMatch(true);
    cbCategoria_->setListSource(&dsCategorias_);
    cbCategoria_->setKeyField("ID");
    cbCategoria_->setListField("DESCRICAO");
    cbCategoria_->setDataSource(&dsCadDashboard_);
    cbCategoria_->setDataField("ID_CATEGORIA");

    editTimer_ = &inputs.create<TUniDBEdit>("editTimer");
    editTimer_->setFieldLabel("Timer(Min):");
    editTimer_->setDataSource(&dsCadDashboard_);
    editTimer_->setDataField("TIMER");

    auto& actions = createToolbar(inputs, "pnlAcoes");
    UniButton2_ = &actions.create<TUniButton>("UniButton2");
    UniButton2_->setCaption("Incluir / Alterar dashboard");
    UniButton2_->setIcon(fontAwesome("th-large"));
    // Both buttons start disabled; selectCurrentRow enables them once a row with a non-zero ID is
    // current.
    UniButton2_->setEnabled(false);
    UniButton2_->onClick([this] { UniButton2Click(); });
    UniButton1_ = &actions.create<TUniButton>("btnDefinirFiltros");
    UniButton1_->setCaption("Carrega Filtros");
    UniButton1_->setIcon(fontAwesome("filter"));
    UniButton1_->setEnabled(false);
    UniButton1_->onClick([this] { UniButton1Click(); });
}

void TfmCadDashBoard::buildGrid() {
    auto& grid = create<TUniDBGrid>("gridTelasDisponiveis");
    grid.setTitle("Dashboards cadastradas");
    grid.setCls("panel-header-bi x-panel-title-bi");
    grid.setFlex(1);
    grid.setDataSource(&dsCadDashboard_);
    grid.addColumn("ID", "ID").setWidth(80);
    grid.addColumn("DESCRICAO", "Descrição").setFlex(2).setFilter(ColumnFilter("Descrição"));
    grid.addColumn("DESC_CATEGORIA", "Categoria").setFlex(1).setFilter(ColumnFilter("Categoria"));
    grid.onCellClick = [this](const std::string&, const std::string&) { gridTelasDisponiveisCellClick(); };
    grid.onColumnFilter = [this](GridColumn& column, const std::string& typed) {
        // Typing "fin" sets the pattern "%fin%", a case-insensitive substring match through the
        // UPPER on both sides.
        qCadDashboard_.setParam(column.fieldName(), "%" + typed + "%");
        dsCadDashboard_.refresh();
    };
    grid.onClearFilters = [this] {
        for (const char* field : kFilteredFields) qCadDashboard_.setParam(field, "%");
        dsCadDashboard_.refresh();
    };
}

// 0 is the "no row" value: selectCurrentRow, UniButton1Click and the delete path treat it as
// nothing selected.
std::int64_t TfmCadDashBoard::currentId() {
    return qCadDashboard_.hasCurrentRecord() ? idFromText(qCadDashboard_.field("ID").asString()) : 0;
}

// A dashboard made without this screen gets its menu option when it is first edited.
void TfmCadDashBoard::btnEditarClick() {
    // editRecord may leave the dataset out of edit mode, so the option is renamed only when
    // editing actually began.
    editRecord(dsCadDashboard_, session());
    if (dsCadDashboard_.editing())
        session::setDashboardOptionName(module_, currentId(), qCadDashboard_.field("DESCRICAO").asString());
    applyButtonStates();
}

// A failed post keeps the edit open with what was typed, so the user can mend it and save again.
void TfmCadDashBoard::btnSalvarClick() {
    if (!dsCadDashboard_.editing()) return;
    try {
        // The description also names the dashboard's menu option: a blank one would leave an option without a
        // caption.
        if (qCadDashboard_.field("DESCRICAO").asString().find_first_not_of(' ') == std::string::npos)
            throw std::runtime_error("Informe a descrição da dashboard.");
        // Only inserts get an ID from the sequence; an edited row keeps its own.
        if (qCadDashboard_.state() == db::DatasetState::Insert)
            qCadDashboard_.field("ID").setValue(server::nextSequenceId(module_.UniConnection()));
        dsCadDashboard_.post();
    } catch (const std::exception& e) {
        return alertFailure(session(), "Erro ao salvar registro!", e.what());
    }
    // Read after the post, so a new row yields the sequence value it was just given.
    const std::int64_t id = currentId();
    const std::string description = qCadDashboard_.field("DESCRICAO").asString();
    try {
        // A failure here comes after a successful post: the row is saved, but the refresh,
        // relocation and reselection below are skipped.
        session::setDashboardOptionName(module_, id, description);
    } catch (const std::exception& e) {
        return alertFailure(session(), "Erro ao salvar registro!", e.what());
    }
    alertSuccess(session(), "Registro salvo!");
    // The refresh moves the cursor, so locating by ID brings it back to the saved row before the
    // session selection is updated from it.
    dsCadDashboard_.refresh();
    dsCadDashboard_.locate("ID", db::Value(id));
    selectCurrentRow();
    applyButtonStates();
}

void TfmCadDashBoard::btnExcluirClick() {
    // The ID comes from the last selected row, which can differ from the grid cursor once the user
    // has moved it without clicking.
    if (module_.EditedDashboardId.empty()) return;
    confirm(session(), "Excluir registro?", [this](bool yes) {
        if (!yes) return;
        deleteSelected();
        dsCadDashboard_.refresh();
        applyButtonStates();
    });
}

void TfmCadDashBoard::deleteSelected() {
    const std::int64_t id = idFromText(module_.EditedDashboardId);
    db::Connection& connection = module_.UniConnection();
    try {
        if (dashboardInUserMenu(connection, id, module_.UserKey))
            return alertError(session(),
                              "Dashboard vinculada a um usuário, não foi possível realizar a exclusão.");
        deleteDashboard(connection, id);
    } catch (const std::exception& e) {
        return toastFailure(session(), "Erro ao excluir registro!", e.what());
    }
    // The session selection is cleared and both buttons disabled only after a successful delete; a
    // refusal or a failure keeps them as they were.
    module_.EditedDashboardId.clear();
    module_.SelectedOptionCaption.clear();
    UniButton1_->setEnabled(false);
    UniButton2_->setEnabled(false);
}

void TfmCadDashBoard::UniButton2Click() {
    // Nothing opens unless a row was selected first, by a cell click or by an earlier call to
    // selectCurrentRow.
    if (module_.EditedDashboardId.empty()) return showMessage(session(), "Nenhuma dashboard selecionada!");
    waitMask(session(), "Carregando dashboard aguarde....",
             whileAlive<TfmCadDashBoard>(*this, [](TfmCadDashBoard& screen) {
                 // Reselecting copies the cursor row into the session just before the designer's
                 // constructor reads EditedDashboardId.
                 screen.selectCurrentRow();
                 // The designer clears the session's dashboard when it closes; the row still selected here
                 // gives it back.
                 screens()
                     .openForm(kDesignerForm, screen.session())
                     .showModal([reselect = whileAlive<TfmCadDashBoard>(screen, [](TfmCadDashBoard& list) {
                                     list.selectCurrentRow();
                                 })](ModalResult) { reselect(); });
             }));
}

void TfmCadDashBoard::UniButton1Click() {
    // The cursor row wins; with no current record, the ID selected earlier is kept.
    if (const std::int64_t id = currentId(); id != 0) module_.EditedDashboardId = std::to_string(id);
    if (module_.EditedDashboardId.empty()) return showMessage(session(), "Nenhuma dashboard selecionada!");
    screens().openForm(kFiltersForm, session()).showModal();
}

void TfmCadDashBoard::gridTelasDisponiveisCellClick() {
    selectCurrentRow();
}

void TfmCadDashBoard::selectCurrentRow() {
    const std::int64_t id = currentId();
    // With no current record both session strings become empty and both buttons are disabled.
    module_.EditedDashboardId = id == 0 ? std::string() : std::to_string(id);
    module_.SelectedOptionCaption = id == 0 ? std::string() : qCadDashboard_.field("DESCRICAO").asString();
    UniButton2_->setEnabled(id != 0);
    UniButton1_->setEnabled(id != 0);
}

// The category list is read again so categories added meanwhile are offered.
void TfmCadDashBoard::applyButtonStates() {
    // The three inputs follow the same editing state as the record buttons, so they accept input
    // only during an insert or an edit.
    const bool editing = dsCadDashboard_.editing();
    buttons_.applyStates(editing);
    for (Widget* input : {static_cast<Widget*>(editDescricao_), static_cast<Widget*>(cbCategoria_),
                          static_cast<Widget*>(editTimer_)})
        input->setEnabled(editing);
    dsCategorias_.refresh();
}

}  // namespace corvane::designer
