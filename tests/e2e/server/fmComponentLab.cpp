#include "fmComponentLab.hpp"

#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/fmFiltroUsuario.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniButton.hpp"

namespace corvane::e2e {

using namespace framework;

TfmComponentLab::TfmComponentLab(Session& session, db::Connection& connection)
    : TUniPage(session, "fmComponentLab"), connection_(connection) {
    setCaption("Laboratório de componentes");
    setLayout(Layout::Auto);
    setPadding("8 8 8 8");
    lblEventos_ = &create<TUniLabel>("lblEventos");
    lblEventos_->setCaption("-");
    lblEventos_->setFontBold(true);
    buildCards();
    buildTables();
    buildCharts();
    buildProgress();
    buildMultiSelect();
}

TUniPanel& TfmComponentLab::section(const std::string& name, const std::string& caption) {
    auto& panel = create<TUniPanel>(name);
    panel.setCaption(caption);
    panel.setLayout(Layout::Auto);
    panel.setMargins("8 0 0 0");
    panel.setPadding("6 6 6 6");
    return panel;
}

// ---- cards ----

void TfmComponentLab::buildCards() {}

// ---- tables ----

void TfmComponentLab::buildTables() {}

// ---- charts ----

void TfmComponentLab::buildCharts() {}

// ---- progress circles ----

void TfmComponentLab::buildProgress() {}

// ---- multi-select lists ----

// The region list a dashboard's multi-select filter would show; ticking reports the ticked regions.
void TfmComponentLab::buildMultiSelect() {
    auto& panel = section("pnlMultiSelecao", "Lista de seleção múltipla");
    auto& regions = own<TUniQuery>("QueryFiltro_Regioes", connection_);
    regions.setSql("SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VENDAS ORDER BY 1");
    regions.open();
    auto& list = panel.create<components::TUniCheckComboBoxBI>("comboRegioes");
    list.setFieldLabel("Região");
    list.setFieldLabelAlign(LabelAlign::Top);
    list.setClearButton(true);
    list.setWidth(360);
    list.setDataset(&regions);
    list.setItems(dashboard::listEntries(regions));
    list.onChange([this, &list] { lblEventos_->setCaption("Regiões: " + list.text()); });

    // The ticked regions saved as a user filter of dashboard 1, as the viewer's "Salvar filtro" does.
    auto& save = panel.create<TUniButton>("btnSalvarFiltro");
    save.setCaption("Salvar filtro");
    save.onClick([this, &list] {
        auto& module = session::UniMainModule(session());
        module.SaveFilterDashboardId = "1";
        module.SaveFilterValues =
            dashboard::savedValuesText({{"1", dashboard::sqlLiteralList(list.selected())}});
        session().createRoot<dashboard::TfmFiltroUsuario>().showModal(
            [this](ModalResult) { showLastSavedFilter(); });
    });
}

void TfmComponentLab::showLastSavedFilter() {
    const db::Result last = connection_.execute(
        "SELECT FU.DESCRICAO, FU.PADRAO, COALESCE(FUI.VALOR_FILTRO, '') FROM FILTRO_USUARIO FU "
        "LEFT JOIN FILTRO_USUARIO_ITENS FUI ON FUI.ID_FILTRO_USER = FU.ID ORDER BY FU.ID DESC FETCH FIRST 1 "
        "ROWS ONLY");
    if (last.rowCount() == 0) return;
    lblEventos_->setCaption("Filtro salvo: " + std::string(last.value(0, 0)) + " | padrão " +
                            std::string(last.value(0, 1)) + " | " + std::string(last.value(0, 2)));
}

}  // namespace corvane::e2e
