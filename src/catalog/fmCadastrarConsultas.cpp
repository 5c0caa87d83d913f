/*
 * Lists the stored queries with their category names and edits them through the fields bound to
 * dsConsultas_. The grid's column filters narrow the list through the two LIKE parameters of
 * kListSql. A row click stores the selected query's id and description in the main module.
 * TfmCriaConsultas reads that selection when it opens and clears it when it closes. After every
 * action, applyButtonStates switches the buttons and editors between browsing and editing, based
 * on whether dsConsultas_ is editing.
 */
#include "catalog/fmCadastrarConsultas.hpp"

#include "catalog/fmCriaConsultas.hpp"
#include "framework/Dialogs.hpp"
#include "framework/RecordButtons.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniContainer.hpp"
#include "framework/widgets/TUniDBCheckBox.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniSqlEditor.hpp"

namespace corvane::catalog {

using namespace corvane::framework;

namespace {

// The join drops any stored query whose category row is missing. Both LIKE tests compare
// upper-cased text, so filtering ignores case. The parameter names match the grid's field names
// DESCRICAO and DESC_CATEGORIA, which lets column filters reach them by field name.
constexpr const char* kListSql =
    "SELECT\n"
    " CC.ID,\n"
    " CC.DESCRICAO,\n"
    " CC.QUERY,\n"
    " CC.ID_CATEGORIA,\n"
    " CA.DESCRICAO AS DESC_CATEGORIA,\n"
    " CC.FILTRO\n"
    "FROM CADCONSULTA CC, CADCATEGORIA CA\n"
    "WHERE \n"
    "CC.ID_CATEGORIA = CA.ID AND\n"
    "UPPER(CC.DESCRICAO) LIKE UPPER(:DESCRICAO) AND\n"
    "UPPER(CA.DESCRICAO) LIKE UPPER(:DESC_CATEGORIA) ";

// Under LIKE, "%" matches every row, so the list starts unfiltered, and clearing the filters
// restores this value.
constexpr const char* kAnyText = "%";
constexpr const char* kEmptyPreview = "Preview da consulta";

}  // namespace

// module_ is initialised first because the queries need its connection. This works because module_
// is declared before the queries in the class.
TfmCadastrarConsultas::TfmCadastrarConsultas(Widget& parent)
    : TUniFrame(parent, "fmCadastrarConsultas"),
      module_(session::UniMainModule(session())),
      qConsultas_(own<TUniQuery>("qConsultas", module_.UniConnection())),
      qCategorias_(own<TUniQuery>("qCategorias", module_.UniConnection())),
      dsConsultas_("dsConsultas", &qConsultas_),
      dsCategorias_("dsCategorias", &qCategorias_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    qConsultas_.setSql(kListSql);
    // Posts from the joined result are written to CADCONSULTA only. DESC_CATEGORIA, which comes
    // from the join, is shown but not stored.
    qConsultas_.setUpdateTable("CADCONSULTA");
    qConsultas_.setParam("DESCRICAO", kAnyText);
    qConsultas_.setParam("DESC_CATEGORIA", kAnyText);
    qCategorias_.setSql("SELECT ID, DESCRICAO FROM CADCATEGORIA");

    createScreenTitle(*this, "Cadastro de consultas");
    buildToolbar(*this);
    buildEditors(*this);
    auto& body = create<TUniContainerPanel>("pnlConsultas");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);
    buildGrid(body);
    // The preview sits beside the grid in the horizontal body, taking 40% against the grid's 60%.
    // It is read-only and disabled, so it only shows the selected query's SQL.
    sqlPreview_ = &body.create<TUniSqlEditor>("sqlPreview");
    sqlPreview_->setWidth("40%");
    sqlPreview_->setReadOnly(true);
    sqlPreview_->setEnabled(false);
    sqlPreview_->set("fontName", "Courier New");

    // UniFrameCreate
    dsConsultas_.open();
    dsCategorias_.open();
    applyButtonStates();
}

TfmCadastrarConsultas::~TfmCadastrarConsultas() {
    dsConsultas_.close();
    dsCategorias_.close();
}

void TfmCadastrarConsultas::buildToolbar(Widget& container) {
    const RecordButtons buttons = createRecordButtons(container);
    // The wrapper binds a member handler to a button and returns the button, so the caller can
    // keep it. The cancel button is not kept, because applyButtonStates never changes it.
    const auto attach = [this](TUniButton* button, void (TfmCadastrarConsultas::*handler)()) {
        button->onClick([this, handler] { (this->*handler)(); });
        return button;
    };
    btnNovo_ = attach(buttons.novo, &TfmCadastrarConsultas::btnNovoClick);
    btnSalvar_ = attach(buttons.salvar, &TfmCadastrarConsultas::btnSalvarClick);
    btnEditar_ = attach(buttons.editar, &TfmCadastrarConsultas::btnEditarClick);
    attach(buttons.cancelar, &TfmCadastrarConsultas::UniButton1Click);
    btnExcluir_ = attach(buttons.excluir, &TfmCadastrarConsultas::btnExcluirClick);
}

void TfmCadastrarConsultas::buildEditors(Widget& container) {
    auto& editors = createFieldGroup(container, "pnlCampos", Layout::Horizontal);

    edtDescricao_ = &editors.create<TUniDBEdit>("edtDescricao");
    edtDescricao_->setFieldLabel("Descrição:");
    edtDescricao_->setDataSource(&dsConsultas_);
    edtDescricao_->setDataField("DESCRICAO");
    edtDescricao_->setFlex(1);

    cbxCategoria_ = &editors.create<TUniDBLookupComboBox>("cbxCategoria");
    cbxCategoria_->setFieldLabel("Categoria:");
    cbxCategoria_->setDataSource(&dsConsultas_);
    cbxCategoria_->setDataField("ID_CATEGORIA");
    cbxCategoria_->setListSource(&dsCategorias_);
    cbxCategoria_->setKeyField("ID");
    cbxCategoria_->setListField("DESCRICAO");
    cbxCategoria_->setAnyMatch(true);
    cbxCategoria_->setFlex(1);

    chkFiltro_ = &editors.create<TUniDBCheckBox>("chkFiltro");
    chkFiltro_->setCaption("Consulta para filtro?");
    chkFiltro_->setDataSource(&dsConsultas_);
    chkFiltro_->setDataField("FILTRO");
    // The checkbox stores "1" when checked and "0" when unchecked in FILTRO.
    chkFiltro_->setValues("1", "0");

    btnAlterarConsulta_ = &editors.create<TUniButton>("UniButton2");
    btnAlterarConsulta_->setCaption("Alterar consulta");
    // The button stays disabled until a row click stores a non-empty selection.
    btnAlterarConsulta_->setEnabled(false);
    btnAlterarConsulta_->onClick([this] { UniButton2Click(); });
}

void TfmCadastrarConsultas::buildGrid(Widget& container) {
    grid_ = &container.create<TUniDBGrid>("gridTelasDisponiveis");
    grid_->setTitle("Consultas Cadastradas");
    grid_->setCls("panel-header-bi x-panel-title-bi");
    grid_->setWidth("60%");
    grid_->setDataSource(&dsConsultas_);
    grid_->addColumn("ID", "ID").setWidth(70);
    grid_->addColumn("DESCRICAO", "Descrição").setFlex(2).setFilter(ColumnFilter("Descrição"));
    grid_->addColumn("DESC_CATEGORIA", "Categoria").setFlex(1).setFilter(ColumnFilter("Categoria"));
    // The click arguments are unused. The handler reads whichever record the grid has made
    // current.
    grid_->onCellClick = [this](const std::string&, const std::string&) { UniDBGrid1CellClick(); };
    // The filter is passed on by field name. Only columns whose field is also a parameter of
    // kListSql have any effect.
    grid_->onColumnFilter = [this](GridColumn& column, const std::string& text) {
        gridTelasDisponiveisColumnFilter(column.fieldName(), text);
    };
    grid_->onClearFilters = [this] { gridTelasDisponiveisClearFilters(); };
}

// Browsing enables New, Edit and Delete. Editing enables Save and the three editors instead. The
// categories are re-read each time, so the combo shows categories added since the screen opened.
void TfmCadastrarConsultas::applyButtonStates() {
    const bool browsing = !dsConsultas_.editing();
    btnNovo_->setEnabled(browsing);
    btnEditar_->setEnabled(browsing);
    btnExcluir_->setEnabled(browsing);
    btnSalvar_->setEnabled(!browsing);
    edtDescricao_->setEnabled(!browsing);
    cbxCategoria_->setEnabled(!browsing);
    chkFiltro_->setEnabled(!browsing);
    dsCategorias_.refresh();
}

// The description editor is emptied and focused so the new record starts blank.
void TfmCadastrarConsultas::btnNovoClick() {
    newRecord(dsConsultas_);
    applyButtonStates();
    edtDescricao_->setText("");
    edtDescricao_->setFocus();
}

void TfmCadastrarConsultas::btnEditarClick() {
    editRecord(dsConsultas_, session());
    applyButtonStates();
}

// Save does nothing outside editing. A new record takes its ID from the sequence, and only on
// insert. The editor's current text is written to DESCRICAO explicitly before posting. On failure
// the pending edit is cancelled. Both outcomes refresh the list and reset the buttons.
void TfmCadastrarConsultas::btnSalvarClick() {
    if (!dsConsultas_.editing()) return;
    try {
        if (dsConsultas_.state() == db::DatasetState::Insert)
            qConsultas_.field("ID").setValue(session::nextSequenceId(module_));
        qConsultas_.field("DESCRICAO").setValue(edtDescricao_->text());
        dsConsultas_.post();
        alertSuccess(session(), "Registro salvo!");
    } catch (const std::exception& e) {
        dsConsultas_.cancel();
        alertFailure(session(), "Erro ao salvar registro! ", e.what());
    }
    refreshList();
    applyButtonStates();
}

// Cancel discards a pending insert or edit, then returns to browsing.
void TfmCadastrarConsultas::UniButton1Click() {
    if (dsConsultas_.editing()) dsConsultas_.cancel();
    applyButtonStates();
}

void TfmCadastrarConsultas::btnExcluirClick() {
    // The confirm callback runs after the user answers. The list is refreshed after a "no", and
    // after a "yes" once the success or error alert is dismissed.
    confirm(session(), "Excluir registro?", [this](bool yes) {
        const auto afterwards = [this] {
            refreshList();
            applyButtonStates();
        };
        if (!yes) return afterwards();
        const auto [deleted, message] = deleteSelectedQuery();
        (deleted ? alertSuccess : alertError)(session(), message, afterwards);
    });
}

// The id checked against CADINDICADOR is the one the last row click stored in the module. A query
// linked to an indicator is refused before anything is deleted. Otherwise its field rows are
// deleted, then the current record is removed. The commit runs only after both steps succeed, and
// each failing step returns its own message.
TfmCadastrarConsultas::DeleteOutcome TfmCadastrarConsultas::deleteSelectedQuery() {
    auto& connection = module_.UniConnection();
    const db::Value queryId(module_.SelectedQueryId);
    if (connection.execute("SELECT 1 FROM CADINDICADOR WHERE ID_CONSULTA = :ID", {{"ID", queryId}})
            .rowCount() > 0)
        return {false, "Consulta vinculada a um indicador não pode ser excluída"};
    if (!qConsultas_.hasCurrentRecord()) return {false, "Não há registro para excluir!"};
    // Fields and query go together: a query that cannot go (a dashboard filter still names it) keeps them.
    db::Transaction transaction(connection);
    try {
        connection.execute("DELETE FROM CONSULTACAMPO WHERE ID_CONSULTA = :ID", {{"ID", queryId}});
    } catch (const std::exception&) {
        return {false, "Erro ao excluir campo da consulta"};
    }
    try {
        dsConsultas_.remove();
        transaction.commit();
    } catch (const std::exception&) {
        return {false, "Erro ao excluir registro!"};
    }
    return {true, "Registro excluido!"};
}

// The editor needs a stored selection. Because the editor clears the selection when it closes, a
// new row click is needed before it can open again.
void TfmCadastrarConsultas::UniButton2Click() {
    if (module_.SelectedQueryId.empty()) {
        showMessage(session(), "Nenhuma consulta selecionada!");
        return;
    }
    auto& editor = session().createRoot<TfmCriaConsultas>();
    editor.showModal([this](ModalResult) {
        refreshList();
        applyButtonStates();
    });
}

// These two module fields are how TfmCriaConsultas learns which query to edit. An empty QUERY
// shows the placeholder text instead of a blank preview.
void TfmCadastrarConsultas::UniDBGrid1CellClick() {
    module_.SelectedQueryId = qConsultas_.field("ID").asString();
    module_.SelectedQueryDescription = qConsultas_.field("DESCRICAO").asString();
    btnAlterarConsulta_->setEnabled(!module_.SelectedQueryId.empty());
    const std::string sql = qConsultas_.field("QUERY").asString();
    sqlPreview_->setText(sql.empty() ? kEmptyPreview : sql);
}

// The text is wrapped for a substring match: "vend" becomes "%vend%". An empty text gives "%%",
// which matches every row.
void TfmCadastrarConsultas::gridTelasDisponiveisColumnFilter(const std::string& fieldName,
                                                             const std::string& text) {
    if (!qConsultas_.hasParam(fieldName)) return;
    qConsultas_.setParam(fieldName, "%" + text + "%");
    refreshList();
}

// Both parameters go back to "%", so the list shows every stored query again.
void TfmCadastrarConsultas::gridTelasDisponiveisClearFilters() {
    qConsultas_.setParam("DESCRICAO", kAnyText);
    qConsultas_.setParam("DESC_CATEGORIA", kAnyText);
    refreshList();
}

// Re-runs kListSql with the current parameter values.
void TfmCadastrarConsultas::refreshList() {
    dsConsultas_.refresh();
}

}  // namespace corvane::catalog
