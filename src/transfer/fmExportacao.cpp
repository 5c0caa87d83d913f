/*
 * Builds the dashboard export and import screen. A query of dashboards joined with their
 * categories feeds a multi-select grid whose column filters rewrite the query's LIKE parameters.
 * The export button writes one file per selected dashboard and sends it to the browser. The import
 * button opens an upload, and the completed upload runs importDashboardFile with the rename text,
 * the user key and a callback that adds a menu option. After each import the grid is refreshed.
 */
#include "transfer/fmExportacao.hpp"

#include <filesystem>
#include <fstream>

#include "framework/Dialogs.hpp"
#include "framework/Files.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/Menus.hpp"
#include "transfer/DashboardExport.hpp"
#include "transfer/DashboardImport.hpp"

namespace corvane::transfer {

using namespace corvane::framework;

namespace {

constexpr const char* kDashboardsSql =
    "SELECT\n"
    "CD.ID,\n"
    "CD.DESCRICAO,\n"
    "CD.ID_CATEGORIA,\n"
    "CC.DESCRICAO AS CATEGORIA,\n"
    "CD.TIMER\n"
    "FROM CADDASHBOARD CD, CADCATEGORIA CC\n"
    "WHERE \n"
    "CD.ID_CATEGORIA = CC.ID AND\n"
    "UPPER(CD.DESCRICAO) LIKE UPPER(:DESCRICAO) AND\n"
    "UPPER(CC.DESCRICAO) LIKE UPPER(:CATEGORIA)";

// Used when clearing the filters. A lone % matches any description or category in LIKE.
constexpr const char* kAnyText = "%";

}  // namespace

TfmExportacao::TfmExportacao(Widget& parent)
    : TUniFrame(parent, "fmExportacao"),
      module_(session::UniMainModule(session())),
      qDashboards_(own<TUniQuery>("qDashboards", module_.UniConnection())),
      dsDashboards_("dsDashboards", &qDashboards_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    qDashboards_.setSql(kDashboardsSql);
    // A doubled % matches everything, like kAnyText.
    qDashboards_.setParam("DESCRICAO", "%%");
    qDashboards_.setParam("CATEGORIA", "%%");

    createScreenTitle(*this, "Exportação de painéis");
    buildPanel(*this);
    buildGrid(*this);
    UniFileUpload1_ = &create<TUniFileUpload>("UniFileUpload1");
    UniFileUpload1_->setCaption("Upload");
    UniFileUpload1_->setAccept(".txt,.json");
    // The widget's limit is the same one importDashboardFile applies again on the server.
    UniFileUpload1_->setMaxBytes(module_.config().importLimitBytes);
    UniFileUpload1_->onCompleted([this](const std::string&, const std::string& path, std::uint64_t) {
        UniFileUpload1Completed(path);
    });

    // Opened after the grid is bound, so its first rows fill the grid.
    dsDashboards_.open();
}

TfmExportacao::~TfmExportacao() {
    // The dataset is closed while the query it points at is still alive.
    dsDashboards_.close();
}

void TfmExportacao::buildPanel(Widget& container) {
    auto& panel = createFieldGroup(container, "UniPanel1", Layout::Horizontal);
    UniEdit3_ = &panel.create<TUniEdit>("UniEdit3");
    UniEdit3_->setFieldLabel("Troca nome da dashboard?");
    UniEdit3_->setFieldLabelAlign(LabelAlign::Top);
    UniEdit3_->setFlex(1);
    auto& importButton = panel.create<TUniButton>("UniButton2");
    importButton.setCaption("Importa Dashboard(s)");
    importButton.onClick([this] { UniButton2Click(); });
    auto& exportButton = panel.create<TUniButton>("UniButton1");
    exportButton.setCaption("Exporta Dashboard");
    exportButton.onClick([this] { UniButton1Click(); });
    chkExportaId_ = &panel.create<TUniCheckBox>("UniCheckBox1");
    chkExportaId_->setCaption("Exporta ID ?");
}

void TfmExportacao::buildGrid(Widget& container) {
    grid_ = &container.create<TUniDBGrid>("gridTelasDisponiveis");
    grid_->setTitle("Telas disponíveis");
    grid_->setCls("panel-header-bi x-panel-title-bi");
    grid_->setFlex(1);
    grid_->setCheckboxSelect(true);
    grid_->setMultiSelect(true);
    grid_->setDataSource(&dsDashboards_);
    grid_->addColumn("ID", "ID").setWidth(70);
    grid_->addColumn("DESCRICAO", "Descricao").setFlex(2).setFilter(ColumnFilter("Descricao"));
    grid_->addColumn("CATEGORIA", "Categoria").setFlex(1).setFilter(ColumnFilter("Categoria"));
    grid_->onColumnFilter = [this](GridColumn& column, const std::string& text) {
        gridTelasDisponiveisColumnFilter(column.fieldName(), text);
    };
    grid_->onClearFilters = [this] { gridTelasDisponiveisClearFilters(); };
}

// Database errors stop the export of the dashboards after the failing one; files already sent stay sent.
void TfmExportacao::UniButton1Click() {
    const bool exportIds = chkExportaId_->checked();
    // The lambda reads the query's current row, which forEachSelected moves to each selected
    // dashboard in turn.
    grid_->forEachSelected([&] {
        const std::string description = qDashboards_.field("DESCRICAO").asString();
        const auto exported =
            exportDashboard(module_.UniConnection(), qDashboards_.field("ID").asInteger(), exportIds);
        // A dashboard that exportDashboard returns nothing for is skipped without a message.
        if (!exported) return;
        try {
            const auto file = session().files().newTempFile();
            std::ofstream out(file, std::ios::binary);
            out << exported->text;
            out.close();
            // Checked after close, so a failed flush also counts as a failed write.
            if (!out) throw std::runtime_error("gravação do arquivo");
            session().sendFile(file, exported->fileName);
        } catch (const std::exception&) {
            alertError(session(), "Falha na exportação do painel: " + description + " !");
        }
    });
}

void TfmExportacao::UniButton2Click() {
    UniFileUpload1_->execute();
}

void TfmExportacao::UniFileUpload1Completed(const std::string& path) {
    ImportOptions options;
    options.userKey = module_.UserKey;
    // An empty text keeps the file's dashboard name.
    options.newName = UniEdit3_->text();
    options.createMenuOption = [this](const std::string& description, std::int64_t dashboardId) {
        session::ensureDashboardOption(module_, description, dashboardId);
    };
    try {
        importDashboardFile(module_.UniConnection(), path, module_.config().importLimitBytes, options);
    } catch (const ImportError& e) {
        alertError(session(), e.what());
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    dsDashboards_.refresh();
}

void TfmExportacao::gridTelasDisponiveisColumnFilter(const std::string& fieldName, const std::string& text) {
    // Only DESCRICAO and CATEGORIA are query parameters, so filters on other columns are ignored.
    // For example, typing "ven" sets DESCRICAO to %ven%.
    if (!qDashboards_.hasParam(fieldName)) return;
    qDashboards_.setParam(fieldName, "%" + text + "%");
    dsDashboards_.refresh();
}

void TfmExportacao::gridTelasDisponiveisClearFilters() {
    qDashboards_.setParam("DESCRICAO", kAnyText);
    qDashboards_.setParam("CATEGORIA", kAnyText);
    dsDashboards_.refresh();
}

}  // namespace corvane::transfer
