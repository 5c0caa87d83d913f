/*
 * Edits one stored query: its SQL text and its CONSULTACAMPO field rows. The query id is copied
 * from the main module's selection when the form is built and stays fixed. The form uses three
 * queries: stored queries and their fields on the definitions connection, and test runs on the
 * data connection. Field discovery and the "delete all" action write to the database directly,
 * then refresh the fields grid. Saving writes the SQL first and pending field edits second.
 * Closing the form clears the module's selection.
 */
#include "catalog/fmCriaConsultas.hpp"

#include "catalog/QueryModel.hpp"
#include "framework/Dialogs.hpp"
#include "framework/data/RowOrder.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniSqlEditor.hpp"

namespace corvane::catalog {

using namespace corvane::framework;

namespace {

constexpr int kSuccessToastMs = 3000;
// Field rows are shown in ascending ID_ORDENACAO order through this index. Drag and drop rewrites
// that column.
constexpr const char* kOrderField = "ID_ORDENACAO";
constexpr const char* kOrderIndex = "ID_ORDENACAO_index_asc";

TUniLabel& addLabel(Widget& container, const char* name, const std::string& caption) {
    auto& label = container.create<TUniLabel>(name);
    label.setCaption(caption);
    return label;
}

}  // namespace

// queryId_ copies the selection, so the id stays valid while the form is open even though the
// destructor clears the module field. The member initialisers follow the declaration order in the
// class.
TfmCriaConsultas::TfmCriaConsultas(Session& session)
    : TUniForm(session, "fmCriaConsultas"),
      module_(session::UniMainModule(session)),
      queryId_(module_.SelectedQueryId),
      qConsultas_(own<TUniQuery>("qConsultas", module_.UniConnection())),
      qCampos_(own<TUniQuery>("qCampos", module_.UniConnection())),
      qExecuta_(own<TUniQuery>("qExecuta", module_.DataConnection())),
      dsConsultas_("dsConsultas", &qConsultas_),
      dsCampos_("dsCampos", &qCampos_) {
    setCaption("Criação de consultas");
    setWidth("100%");
    setHeight("100%");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    qConsultas_.setSql("SELECT\n ID,\n DESCRICAO,\n QUERY,\n ID_CATEGORIA,\n FILTRO\nFROM CADCONSULTA");
    qConsultas_.setUpdateTable("CADCONSULTA");
    // The macro expands &FILTRO so only this query's field rows are read. ID_CONSULTA becomes 0
    // when no selection was stored.
    qCampos_.setSql("SELECT * FROM CONSULTACAMPO\nWHERE 1=1\n&FILTRO");
    qCampos_.setUpdateTable("CONSULTACAMPO");
    qCampos_.setMacro("FILTRO", "AND ID_CONSULTA = :ID_CONSULTA");
    qCampos_.setParam("ID_CONSULTA", selectedQueryId());

    auto& header = createToolbar(*this, "pnlTitulo");
    addLabel(header, "lblTitulo", module_.SelectedQueryDescription).setCls("titulosTelas");
    auto& btnSalvar = header.create<TUniButton>("btnSalvar");
    btnSalvar.setCaption("Salvar");
    btnSalvar.onClick([this] { btnSalvarClick(); });

    auto& tabs = create<TUniPageControl>("pgcConsulta");
    tabs.setFlex(1);
    buildQueryTab(tabs.addPage("Consulta", false));
    buildFieldsTab(tabs.addPage("Lista Campos", false));

    // UniFormCreate
    dsConsultas_.open();
    // The editor starts empty when the id has no CADCONSULTA row.
    if (dsConsultas_.locate("ID", selectedQueryId()))
        sqlEditor_->setText(qConsultas_.field("QUERY").asString());
    dsCampos_.open();
    qCampos_.addIndex(kOrderIndex, kOrderField, false);
    dsCampos_.setIndexName(kOrderIndex);
}

// UniFormClose
TfmCriaConsultas::~TfmCriaConsultas() {
    // The selection is cleared only on close, so it stays set while the form is open.
    dsCampos_.close();
    dsConsultas_.close();
    qExecuta_.close();
    module_.SelectedQueryId.clear();
    module_.SelectedQueryDescription.clear();
}

void TfmCriaConsultas::buildQueryTab(TUniTabSheet& page) {
    page.setLayout(Layout::Vertical);
    auto& tools = createToolbar(page, "pnlExecutar");
    addLabel(tools, "lblCodigoConsulta", "Código consulta");
    auto& btnExecutar = tools.create<TUniButton>("btnExecutar");
    btnExecutar.setCaption("Executar SQL");
    btnExecutar.onClick([this] { btnExecutarClick(); });
    sqlEditor_ = &page.create<TUniSqlEditor>("sqlConsulta");
    sqlEditor_->set("fontName", "Courier New");
    sqlEditor_->set("fontSize", 13);
    sqlEditor_->setFlex(1);
}

void TfmCriaConsultas::buildFieldsTab(TUniTabSheet& page) {
    page.setLayout(Layout::Vertical);
    auto& tools = createToolbar(page, "pnlBotoesCampos");
    addLabel(tools, "lblCamposConsulta", "Campos consulta");
    auto& btnCarrega = tools.create<TUniButton>("btnCarregaCampo");
    btnCarrega.setCaption("Carrega campos");
    btnCarrega.onClick([this] { btnCarregaCampoClick(); });
    auto& btnExclui = tools.create<TUniButton>("btnExcluiCampos");
    btnExclui.setCaption("Exclui Campos");
    btnExclui.onClick([this] { btnExcluiCamposClick(); });

    gridCampos_ = &page.create<TUniDBGrid>("UniDBGrid1");
    gridCampos_->setTitle("Lista de Campos");
    gridCampos_->setFlex(1);
    gridCampos_->setDataSource(&dsCampos_);
    gridCampos_->setRowDragDrop(true);
    gridCampos_->addColumn("CAMPO", "Campo").setFlex(1);
    gridCampos_->addColumn("DESC_CAMPO", "Descrição").setFlex(1).setEditable(true);
    gridCampos_->addColumn("TIPO_CAMPO", "Tipo")
        .setWidth(140)
        .setEditorItems({"texto", "inteiro", "numero", "data"});
    gridCampos_->addActionColumn("Ações").addActionButton("Excluir registro", "delete");
    gridCampos_->onColumnAction = [this](GridColumn&, int) { UniDBGrid1ColumnActionClick(); };
    gridCampos_->onDropRows = [this](const RowDrop& drop) { UniDBGrid1DropRowsEvent(drop); };
}

// An empty id gives 0. A non-numeric id makes std::stoll throw std::invalid_argument.
std::int64_t TfmCriaConsultas::selectedQueryId() const {
    return queryId_.empty() ? 0 : std::stoll(queryId_);
}

void TfmCriaConsultas::btnExecutarClick() {
    // The SQL is copied when the button is clicked, so the run uses that text. Failures are
    // reported as a toast and do not reach the mask.
    waitMask(session(), "Executando SQL...", [this, sql = sqlEditor_->text()] {
        try {
            testRun(qExecuta_, sql, module_.UserKey);
            toast(session(), ToastKind::Success, "Comando executado!", kSuccessToastMs);
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro ao executar comando!", e.what());
        }
    });
}

// Discovery uses the editor's text, not the saved SQL, so fields can be loaded before saving. The
// grid is re-read even after a failure, so rows inserted before it still appear.
void TfmCriaConsultas::btnCarregaCampoClick() {
    const std::string failure = discoverFields(module_, selectedQueryId(), sqlEditor_->text());
    if (!failure.empty()) toastFailure(session(), kDiscoveryFailure, failure);
    reopenFields();
}

// Deletes every field row of this query in one statement. The grid is re-read whether or not the
// delete fails.
void TfmCriaConsultas::btnExcluiCamposClick() {
    confirm(session(), "Excluir todos os registro?", [this](bool yes) {
        if (!yes) return;
        try {
            module_.UniConnection().execute("DELETE FROM CONSULTACAMPO WHERE ID_CONSULTA = :ID",
                                            {{"ID", selectedQueryId()}});
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro: ", e.what());
        }
        reopenFields();
    });
}

// The SQL text is saved first. If that fails, pending field edits are left unposted. Either
// failure cancels the edit on the data source that failed and shows the exception text.
void TfmCriaConsultas::btnSalvarClick() {
    const auto failed = [this](DataSource& source, const std::exception& e) {
        if (source.editing()) source.cancel();
        alertFailure(session(), "Erro ao salvar campos: '%s'", e.what());
    };
    try {
        // Locating moves the cursor to this query's row before editing. A missing row reaches the
        // same failure path as a database error.
        if (!dsConsultas_.locate("ID", selectedQueryId()))
            throw std::runtime_error("consulta não encontrada");
        dsConsultas_.edit();
        qConsultas_.field("QUERY").setValue(sqlEditor_->text());
        dsConsultas_.post();
    } catch (const std::exception& e) {
        return failed(dsConsultas_, e);
    }
    try {
        // Field edits made in the grid, such as descriptions and types, are posted only when a row
        // is being edited.
        if (dsCampos_.editing()) dsCampos_.post();
    } catch (const std::exception& e) {
        return failed(dsCampos_, e);
    }
    alertSuccess(session(), "Registro salvo!");
}

void TfmCriaConsultas::UniDBGrid1ColumnActionClick() {
    // The grid made the clicked row current; the dialog keeps the form open until it is answered.
    confirm(session(), "Deseja Excluir o campo?", [this](bool yes) {
        if (yes) dsCampos_.remove();
    });
}

// Drops from other grids, or onto an empty field list, are ignored. moveRecordToDrop rewrites
// ID_ORDENACAO, then the grid reloads to show the new order.
void TfmCriaConsultas::UniDBGrid1DropRowsEvent(const RowDrop& drop) {
    if (drop.source != gridCampos_ || qCampos_.isEmpty()) return;
    moveRecordToDrop(dsCampos_, drop.targetKey, kOrderField);
    gridCampos_->reload();
}

// Re-reads the field rows and redraws the grid after direct database changes.
void TfmCriaConsultas::reopenFields() {
    dsCampos_.refresh();
    gridCampos_->reload();
}

}  // namespace corvane::catalog
