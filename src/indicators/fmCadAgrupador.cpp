/*
 * Builds the category maintenance screen: a title, the record button row, one description input
 * and a grid, all bound to one data source over a CADCATEGORIA query. The shared record actions
 * handle Novo, Editar, Salvar and Cancelar, while this screen handles Excluir itself. The grid is
 * filtered by re-running the query with a new LIKE parameter. After every action the buttons and
 * the input switch between browsing and editing.
 */
#include "indicators/fmCadAgrupador.hpp"

#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/MainModule.hpp"

namespace corvane::indicators {

using namespace corvane::framework;

namespace {

constexpr const char* kCategorySql =
    "SELECT\n"
    " ID,\n"
    " DESCRICAO\n"
    "FROM CADCATEGORIA\n"
    "WHERE UPPER(DESCRICAO) LIKE UPPER(:DESCRICAO)";
// Two LIKE wildcards, so the filter matches every description that is not null.
constexpr const char* kAnyDescription = "%%";

}  // namespace

TfmCadAgrupador::TfmCadAgrupador(Widget& parent)
    : TUniFrame(parent, "fmCadAgrupador"),
      qCategorias_(own<TUniQuery>("qCategorias", session::UniMainModule(session()).UniConnection())),
      dsCategorias_("dsCategorias", &qCategorias_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    createScreenTitle(*this, "Cadastro de Categorias");

    buttons_ = createRecordButtons(*this);
    buttons_.excluir->onClick([this] { btnExcluirClick(); });

    auto& inputs = createFieldGroup(*this, "pnlCampos", Layout::Vertical);
    edDescricao_ = &inputs.create<TUniDBEdit>("edDescricao");
    edDescricao_->setFieldLabel("Descrição:");
    edDescricao_->setDataSource(&dsCategorias_);
    edDescricao_->setDataField("DESCRICAO");
    // Runs after edDescricao_ exists, since that input is the focus target for Novo.
    attachRecordActions(buttons_, dsCategorias_, *edDescricao_, [this] { applyButtonStates(); });

    auto& grid = create<TUniDBGrid>("gridTelasDisponiveis");
    grid.setTitle("Categorias cadastradas");
    grid.setFlex(1);
    grid.setDataSource(&dsCategorias_);
    grid.addColumn("DESCRICAO", "DESCRICAO").setFlex(1).setFilter(ColumnFilter("DESCRICAO"));
    grid.onColumnFilter = [this](GridColumn&, const std::string& typed) {
        gridTelasDisponiveisColumnFilter(typed);
    };
    grid.onClearFilters = [this] { gridTelasDisponiveisClearFilters(); };

    // The query is set up after the widgets are bound, and opened last so applyButtonStates reads
    // the state of an open source.
    qCategorias_.setSql(kCategorySql);
    qCategorias_.setUpdateTable("CADCATEGORIA");
    qCategorias_.setParam("DESCRICAO", kAnyDescription);
    dsCategorias_.open();
    applyButtonStates();
}

TfmCadAgrupador::~TfmCadAgrupador() {
    dsCategorias_.close();
}

// The record actions refuse a category still in use: its foreign keys make the delete fail.
void TfmCadAgrupador::btnExcluirClick() {
    confirmDeleteRecord(dsCategorias_, session());
    dsCategorias_.refresh();
    applyButtonStates();
}

// The database upper-cases both sides: it knows the accented letters ("operaç" finds "Operações").
void TfmCadAgrupador::gridTelasDisponiveisColumnFilter(const std::string& typed) {
    // Typed "cat" becomes "%cat%", matching the text anywhere in the description.
    qCategorias_.setParam("DESCRICAO", "%" + typed + "%");
    dsCategorias_.refresh();
}

void TfmCadAgrupador::gridTelasDisponiveisClearFilters() {
    qCategorias_.setParam("DESCRICAO", kAnyDescription);
    dsCategorias_.refresh();
}

void TfmCadAgrupador::applyButtonStates() {
    const bool editing = dsCategorias_.editing();
    buttons_.applyStates(editing);
    edDescricao_->setEnabled(editing);
}

}  // namespace corvane::indicators
