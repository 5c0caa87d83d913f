/*
 * Opens the phone dashboard viewer in two passes: the constructor lays out the widgets and runs
 * the before-ready pass at once, then posts the ready pass as a later session task. The
 * before-ready pass builds the filter controls, then the indicators, then fills the filter lists.
 * The ready pass wires cascading and realtime filters and, under the wait mask, applies the
 * opening filters and redraws. Each opening step goes through attempt, which keeps the first
 * failing step's prefix and message in failurePrefix_ and failure_; openingError and the alerts
 * read them. Later filtering through the button only toasts its failures and leaves the kept
 * opening failure alone.
 */
#include "dashboard/fmDashboardMobile.hpp"

#include <charconv>
#include <exception>
#include <tuple>
#include <utility>

#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"

namespace corvane::dashboard {

using namespace framework;

namespace {

constexpr const char* kMaskText = "Aplicando filtros..";
constexpr const char* kFilterImage = "/files/Images/filter-phone.svg";

// A session value that is not a whole number names no dashboard.
std::int64_t dashboardIdFrom(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    return error == std::errc() && end == text.data() + text.size() ? id : 0;
}

}  // namespace

// Members are built in their declaration order, which the initialisers rely on: module_ before
// dashboardId_ and filterBarQuery_, and panelFiltrosAtivos before activeFilterBar_, which is built
// on it.
TfmDashboardMobile::TfmDashboardMobile(Widget& parent)
    : TUniFrame(parent, "fmDashboardMobile"),
      module_(session::UniMainModule(session())),
      dashboardId_(dashboardIdFrom(module_.SelectedDashboardIdMobile)),
      filterBarQuery_(module_.UniConnection()),
      build_{PageMember::Mobile, 0, {}, std::nullopt, {}},
      panelTopo(create<TUniContainerPanel>("panelTopo")),
      labelTituloDash(panelTopo.create<TUniLabel>("labelTituloDash")),
      UniImage2(panelTopo.create<TUniImage>("UniImage2")),
      panelFiltrosAtivos(create<TUniContainerPanel>("panelFiltrosAtivos")),
      activeFilterBar_(panelFiltrosAtivos),
      panelCorpo(create<TUniContainerPanel>("panelCorpo")),
      ContainerCentral(panelCorpo.create<TUniContainerPanel>("ContainerCentral")),
      panelCentral(ContainerCentral.create<TUniContainerPanel>("panelCentral")),
      panelFiltro(panelCorpo.create<TUniPanel>("panelFiltro")),
      containerFiltro(panelFiltro.create<TUniContainerPanel>("containerFiltro")),
      btnFiltro(panelFiltro.create<TUniButton>("btnFiltro")) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setCls("dashMobile");

    panelTopo.setLayout(Layout::Horizontal);
    panelTopo.setAlign(BoxAlign::Center);
    panelTopo.setCls("dashMobileTopo");
    labelTituloDash.setCls("titulosTelas");
    labelTituloDash.setFlex(1);
    UniImage2.setUrl(kFilterImage);
    UniImage2.setHint("Filtros");
    UniImage2.setWidth(36);
    UniImage2.setHeight(36);
    UniImage2.setCls("dashMobileFiltroBotao");
    UniImage2.onClick([this] { UniImage2Click(); });

    // One line of chips that scrolls sideways when they do not fit.
    panelFiltrosAtivos.setLayout(Layout::Horizontal);
    panelFiltrosAtivos.setAlign(BoxAlign::Stretch);
    panelFiltrosAtivos.setHeight(34);
    panelFiltrosAtivos.setPadding("2 4 2 4");
    panelFiltrosAtivos.setScrollable(true);
    panelFiltrosAtivos.setCls("fm-dashboard-active-filters dashMobileFiltrosAtivos");
    // Tapping the chip bar closes the filter panel, as tapping the page does.
    panelFiltrosAtivos.onClick([this] { showFilterPanel(false); });

    panelCorpo.setLayout(Layout::Fit);
    panelCorpo.setFlex(1);
    panelCorpo.setCls("dashMobileCorpo");
    ContainerCentral.setScrollable(true);
    ContainerCentral.setCls("dashMobileRolagem");
    ContainerCentral.onClick([this] { ContainerCentralClick(); });
    panelCentral.setLayout(Layout::Auto);
    panelCentral.setCls("dashMobilePagina");

    panelFiltro.setCaption("Filtros");
    panelFiltro.setLayout(Layout::Vertical);
    panelFiltro.setAlign(BoxAlign::Stretch);
    panelFiltro.setCls("dashMobileFiltro");
    containerFiltro.setLayout(Layout::Vertical);
    containerFiltro.setAlign(BoxAlign::Center);
    containerFiltro.setScrollable(true);
    containerFiltro.setFlex(1);
    btnFiltro.setCaption("Filtrar");
    btnFiltro.setIcon(fontAwesome("filter"));
    btnFiltro.onClick([this] { btnFiltroClick(); });
    // The panel starts hidden; UniFrameReady hides it again once the filters are wired.
    showFilterPanel(false);

    UniFrameBeforeReady();
    // Posting the ready pass lets the constructor return before it runs; whileAlive skips it if
    // the viewer has closed by then.
    later([](TfmDashboardMobile& viewer) { viewer.UniFrameReady(); });
}

void TfmDashboardMobile::UniFrameBeforeReady() {
    labelTituloDash.setCaption(module_.SelectedOptionCaption);
    // The bar comes first so that the indicator queries open once, already filtered. A bar that cannot be
    // built still leaves the indicators to show, unfiltered.
    const bool barBuilt = attempt("Erro ao criar filtros: '%s'", [this] {
        buildFilterControls(dashboardId_, module_.UserKey, containerFiltro, filterBarQuery_, panelCentral,
                            ListOpening::WithPage);
        build_.filterState = openingFilterState(containerFiltro, filterBarQuery_, panelCentral);
    });
    // When both the bar and the dashboard fail, the dashboard's failure is the one kept. When only
    // the bar fails, its failure stays in place and the filter lists are not filled.
    const auto barFailure = std::pair{failurePrefix_, failure_};
    if (!attempt("Erro ao carregar dashboard: '%s'",
                 [this] { buildDashboard(panelCentral, dashboardId_, build_); }))
        return;
    if (!barBuilt) {
        std::tie(failurePrefix_, failure_) = barFailure;
        return;
    }
    attempt("Erro ao criar filtros: '%s'", [this] { fillFilterLists(containerFiltro, panelCentral); });
}

void TfmDashboardMobile::UniFrameReady() {
    // Any failure kept from the before-ready pass short-circuits this, so the wiring is skipped
    // and that failure is shown instead.
    const bool ready = !failurePrefix_ && attempt("Erro ao carregar filtros do filtro: ", [this] {
        wireCascadingFilters(containerFiltro, filterBarQuery_, panelCentral);
    });
    if (!ready) {
        showOpeningFailure();
        return;
    }
    wireRealtimeButtons(
        panelCentral, [this] { applyRealtimeFilter(); },
        [this](const std::string& text) { alertFailure(session(), "", text); });
    showFilterPanel(false);
    // Filters that fail some indicators leave the page working: those indicators say why.
    hold([](TfmDashboardMobile& viewer) {
        try {
            finishOpeningFilters(viewer.containerFiltro, viewer.filterBarQuery_, viewer.panelCentral,
                                 viewer.build_);
        } catch (const std::exception& error) {
            alertFailure(viewer.session(), "Erro ao filtrar dashboard: ", error.what());
        }
        if (!viewer.attempt("Erro ao aplicar ao atualizar dados: ", [&viewer] { viewer.redrawPage(); }))
            viewer.showOpeningFailure();
        viewer.showActiveFilters();
        viewer.labelTituloDash.setFocus();
    });
}

// On success nothing is reset: an earlier kept failure stays in force.
bool TfmDashboardMobile::attempt(const char* prefix, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        failurePrefix_ = prefix;
        failure_ = error.what();
        return false;
    }
}

void TfmDashboardMobile::showOpeningFailure() {
    alertFailure(session(), failurePrefix_, failure_);
}

std::string TfmDashboardMobile::openingError() const {
    // Without a kept prefix there is no failure, so the text is empty.
    return failurePrefix_ ? failureText(failurePrefix_, failure_) : std::string();
}

// On failure the panel stays open so the user can change the choices, and the toast leaves
// openingError untouched.
void TfmDashboardMobile::btnFiltroClick() {
    hold([](TfmDashboardMobile& viewer) {
        try {
            applyFilters(viewer.containerFiltro, viewer.filterBarQuery_, viewer.panelCentral);
            viewer.showFilterPanel(false);
            viewer.redrawPage();
            viewer.showActiveFilters();
        } catch (const std::exception& error) {
            toastFailure(viewer.session(), "", error.what());
        }
    });
}

// No wait mask and no catch: an exception thrown here reaches whatever realtime control called it.
void TfmDashboardMobile::applyRealtimeFilter() {
    applyFilters(containerFiltro, filterBarQuery_, panelCentral);
    redrawPage();
    showActiveFilters();
}

void TfmDashboardMobile::showActiveFilters() {
    // The chips are rebuilt from the controls' current state, so they show the same filters that
    // applyFilters just used.
    activeFilterBar_.show(activeFilters(containerFiltro, panelCentral));
}

// applyFilters has just run every indicator query again: the page only needs drawing afresh, not a second
// run.
void TfmDashboardMobile::redrawPage() {
    redrawIndicators(panelCentral);
}

void TfmDashboardMobile::UniImage2Click() {
    // Tapping the filter image opens or closes the panel.
    showFilterPanel(!panelFiltro.visible());
}

void TfmDashboardMobile::ContainerCentralClick() {
    showFilterPanel(false);
}

void TfmDashboardMobile::showFilterPanel(bool show) {
    panelFiltro.setVisible(show);
}

void TfmDashboardMobile::hold(std::function<void(TfmDashboardMobile&)> procedure) {
    waitMask(session(), kMaskText, whileAlive(*this, std::move(procedure)));
}

void TfmDashboardMobile::later(std::function<void(TfmDashboardMobile&)> procedure) {
    session().post(whileAlive(*this, std::move(procedure)));
}

}  // namespace corvane::dashboard
