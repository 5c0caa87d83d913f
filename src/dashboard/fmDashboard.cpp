/*
 * Runs the dashboard screen: a title bar with saved filters and action images, a strip of active
 * filters, a scrollable absolute page of indicators, and filter and share side panels. The
 * constructor builds the widgets, then UniFrameBeforeReady opens the filter bar query and builds
 * the filter controls before the dashboard, so indicator queries open already filtered. It then
 * fills the lists and saved filters, and a failing step ends the load with its message in
 * loadError_. UniFrameReady, posted for after the page is drawn, wires cascading filters, starts
 * the refresh timer and redraws. Later filter changes, refreshes, exports and drill-downs delegate
 * to free builder functions and report errors as toasts or alerts.
 */
#include "dashboard/fmDashboard.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <stdexcept>

#include "components/IndicatorPanel.hpp"
#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DrillDown.hpp"
#include "dashboard/IndicatorExport.hpp"
#include "db/SharedRuns.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDatePicker.hpp"

namespace corvane::dashboard {

using namespace corvane::framework;

namespace {

constexpr const char* kBackground = "#F4F6F9";
constexpr const char* kApplyingFilters = "Aplicando filtros..";
constexpr const char* kTimerSql = "SELECT * FROM CADDASHBOARD WHERE ID = :ID";
constexpr int kMsPerMinute = 60000;
constexpr int kTitleRefreshDelayMs = 1000;
constexpr int kPageExtraWidth = 5;
// The page keeps its placements' proportions and fills the width of its scroll box, down to this width
// (or its own, when narrower), below which the box scrolls sideways.
constexpr int kNarrowestPage = 900;

// std::stoll reads a leading number and ignores the rest: "12" and "12abc" give 12, while text
// without a leading number, or beyond the long long range, throws and gives 0.
std::int64_t idOf(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

// The lower edge of the page's lowest component: an absolute layout takes no height from its children.
int bottomEdge(const Widget& page) {
    // A missing or non-numeric top or height counts as 0.
    const auto number = [](const Widget& widget, const char* key) {
        const Json& value = widget.get(key);
        return value.is_number() ? value.get<int>() : 0;
    };
    int edge = 0;
    // A child at top 100 with height 250 puts the edge at 350 unless another reaches lower; a page
    // without children gives 0.
    for (const auto& child : page.children())
        edge = std::max(edge, number(*child, "top") + number(*child, "height"));
    return edge;
}

}  // namespace

// Turns the dashboard's TIMER text, in minutes, into milliseconds: "2.5" gives 150000 and "1"
// gives 60000. Text stod cannot read, or a value under one minute, gives no interval, and the
// result is capped at INT_MAX.
std::optional<int> refreshIntervalMs(std::string_view timerMinutes) {
    double minutes = 0;
    try {
        minutes = std::stod(std::string(timerMinutes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Written as a negation so that NaN, which compares false with everything, is refused as well.
    if (!(minutes >= 1)) return std::nullopt;
    const double ms = std::round(minutes * kMsPerMinute);
    // Rounded first, then clamped so the cast to int cannot overflow.
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

// UniFrameCreate, then the build of UniFrameBeforeReady; UniFrameReady runs as the session's next task,
// once the page is drawn.
TfmDashboard::TfmDashboard(Widget& parent)
    : TUniFrame(parent, "fmDashboard"),
      module_(session::UniMainModule(session())),
      dashboardId_(idOf(module_.SelectedDashboardId)),
      qFiltroBar_(own<TUniQuery>("qFiltroBar", module_.UniConnection())),
      savedFilters_(*this, module_.UserKey, dashboardId_),
      dsExport_(own<PageDataSource>("dsExport", nullptr)) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setColor(kBackground);
    setCls("fm-dashboard");
    buildTopBar();
    buildBody();
    buildNonVisual();
    labelTituloDash_->setCaption(module_.SelectedOptionCaption);
    // The FILTRO macro narrows the filter bar query to this dashboard's rows, bound through
    // ID_DASHBOARD.
    qFiltroBar_.setSql(kFilterBarSql);
    qFiltroBar_.setMacro("FILTRO", " AND DA.ID_DASHBOARD = :ID_DASHBOARD");
    qFiltroBar_.setParam("ID_DASHBOARD", dashboardId_);
    // build_ must be ready before UniFrameBeforeReady, which fills its filter state and hands it
    // to buildDashboard.
    build_.member = PageMember::Desktop;
    build_.events = indicatorEvents();
    UniFrameBeforeReady();
    // Sized in the batch that brings its components: the page fills the browser's width in proportion to
    // its own, and a later change of it would draw every chart twice.
    if (loaded_) widenPage();
    // Runs as the session's next task, after this batch reaches the browser; whileOpen binds it to
    // this frame.
    session().post(whileOpen(&TfmDashboard::UniFrameReady));
}

// ---- building the screen ----

TUniImage& TfmDashboard::imageButton(Widget& bar, const char* name, const char* hint, const char* image) {
    // Images come from files/Images; each button is 26 by 26 with a 12-pixel gap on its left.
    auto& button = bar.create<TUniImage>(name);
    button.setHint(hint);
    button.setUrl(std::string("files/Images/") + image);
    button.setWidth(26);
    button.setHeight(26);
    button.setMargins("0 0 0 12");
    button.setCls("fm-dashboard-image-button");
    return button;
}

void TfmDashboard::buildTopBar() {
    auto& panelTopo = create<TUniContainerPanel>("panelTopo");
    panelTopo.setHeight(52);
    panelTopo.setLayout(Layout::Horizontal);
    panelTopo.setAlign(BoxAlign::Center);
    panelTopo.setPadding("0 16 0 4");
    panelTopo.setCls("fm-dashboard-top");

    // Flex 1 takes the bar's free width, pushing the combo, checkbox and images to the right.
    labelTituloDash_ = &panelTopo.create<TUniLabel>("labelTituloDash");
    labelTituloDash_->setCls("titulosTelas");
    labelTituloDash_->setFlex(1);
    labelIdadeDados_ = &panelTopo.create<TUniLabel>("labelIdadeDados");
    labelIdadeDados_->setMargins("0 12 0 0");
    // Hidden until showDataAge has a cached-data notice to show.
    labelIdadeDados_->setVisible(false);

    cbFiltroSalvo_ = &panelTopo.create<TUniLookupList>("cbFiltroSalvo");
    cbFiltroSalvo_->setFieldLabel("Filtro salvo:");
    cbFiltroSalvo_->set("fieldLabelWidth", 84);
    cbFiltroSalvo_->setWidth(330);
    cbFiltroSalvo_->setAnyMatch(true);
    cbFiltroSalvo_->addTrigger("Pesquisar", fontAwesome("search"));
    cbFiltroSalvo_->addTrigger("Remover filtro", fontAwesome("trash"));
    cbFiltroSalvo_->onChange([this] { cbFiltroSalvoSelect(); });
    // The handler gets the index of the pressed trigger; cbFiltroSalvoTriggerEvent acts only on
    // index 1.
    cbFiltroSalvo_->onTrigger([this](int button) { cbFiltroSalvoTriggerEvent(button); });

    UniDBCheckBox1_ = &panelTopo.create<TUniCheckBox>("UniDBCheckBox1");
    UniDBCheckBox1_->setCaption("Padrão");
    // Read-only: it only mirrors whether the chosen saved filter is the user's default.
    UniDBCheckBox1_->setReadOnly(true);
    UniDBCheckBox1_->setMargins("0 0 0 10");

    imageButton(panelTopo, "imgFiltro", "Abrir filtros", "filtro.svg").onClick([this] {
        toggle(*panelFiltro_);
    });
    imageButton(panelTopo, "imgLimpaFiltro", "Limpar filtros", "limpa-filtro.svg").onClick([this] {
        imgLimpaFiltroClick();
    });
    imageButton(panelTopo, "imgRefresh", "Atualizar", "refresh.svg").onClick([this] { imgRefreshClick(); });
    imageButton(panelTopo, "imgCompartilha", "Compartilhar", "compartilha.svg").onClick([this] {
        // sharePanel_ is created in buildBody, which the constructor runs right after this.
        sharePanel_->imgCompartilhaClick();
    });

    panelFiltrosAtivos_ = &create<TUniContainerPanel>("panelFiltrosAtivos");
    panelFiltrosAtivos_->setLayout(Layout::Horizontal);
    panelFiltrosAtivos_->setAlign(BoxAlign::Stretch);
    panelFiltrosAtivos_->setHeight(34);
    panelFiltrosAtivos_->setPadding("2 8 2 8");
    panelFiltrosAtivos_->setCls("fm-dashboard-active-filters");
    // A click on the strip closes the filter panel.
    panelFiltrosAtivos_->onClick([this] { panelFiltro_->setVisible(false); });
    activeFilterBar_.emplace(*panelFiltrosAtivos_);
}

void TfmDashboard::buildBody() {
    auto& body = create<TUniContainerPanel>("panelConteudo");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);

    ContainerCentral_ = &body.create<TUniContainerPanel>("ContainerCentral");
    ContainerCentral_->setScrollable(true);
    ContainerCentral_->setFlex(1);
    // A click on the page area closes both side panels.
    ContainerCentral_->onClick([this] { hideSidePanels(); });
    panelCentral_ = &ContainerCentral_->create<TUniContainerPanel>("panelCentral");
    panelCentral_->setLayout(Layout::Absolute);
    panelCentral_->set("fitWidth", kNarrowestPage);

    buildFilterPanel(body);
    buildSharePanel(body);
}

void TfmDashboard::buildFilterPanel(Widget& body) {
    auto [panel, controls, buttons] = createFilterSidePanel(body, "Filtro");
    panelFiltro_ = &panel;
    containerFiltro_ = &controls;
    panelFiltro_->setCollapsible(true);

    auto& filtrar = buttons.create<TUniButton>("btnFiltro");
    filtrar.setCaption("Filtrar");
    filtrar.setIcon(fontAwesome("filter"));
    filtrar.onClick([this] { btnFiltroClick(); });
    auto& salvar = buttons.create<TUniButton>("btnFiltroUsuario");
    salvar.setHint("Salva filtro");
    salvar.setIcon(fontAwesome("floppy-o"));
    salvar.onClick([this] { btnFiltroUsuarioClick(); });
}

void TfmDashboard::buildSharePanel(Widget& body) {
    PanelShare_ = &body.create<TUniPanel>("PanelShare");
    PanelShare_->setCaption("Compartilhar");
    PanelShare_->setCollapsible(true);
    PanelShare_->setWidth(320);
    PanelShare_->setLayout(Layout::Vertical);
    PanelShare_->setPadding("8 12 8 12");
    PanelShare_->setCls("fm-dashboard-side");
    PanelShare_->setVisible(false);
    // Title and filter text are read through lambdas, so a share uses their values at the time it
    // runs, not at construction.
    sharePanel_.emplace(SharePanel::Viewer{*this, *PanelShare_, *panelCentral_, dashboardId_,
                                           [this] { return labelTituloDash_->caption(); },
                                           [this] { return activeFilterText_; }},
                        module_);
}

void TfmDashboard::buildNonVisual() {
    UniTimer1_ = &create<TUniTimer>("UniTimer1");
    // Off until the filters are applied and the dashboard's own interval is known.
    UniTimer1_->setEnabled(false);
    UniTimer1_->onTimer([this] { UniTimer1Timer(); });
    UniTimer2_ = &create<TUniTimer>("UniTimer2");
    UniTimer2_->setEnabled(false);
    // Fires once, a second after a restart, and rebuilds the active-filter strip; UniFrameReady
    // restarts it.
    UniTimer2_->setRunOnce(true);
    UniTimer2_->setInterval(kTitleRefreshDelayMs);
    UniTimer2_->onTimer([this] { buildActiveFilterBar(); });

    UniPopupMenu_ = &create<TUniPopupMenu>("UniPopupMenu");
    UniPopupMenu_->addItem(
        "ExpExcel", "Exportar excel", [this] { ExpExcelClick(); }, fontAwesome("file-excel-o"));

    UniDBGridExport_ = &create<TUniDBGrid>("UniDBGridExport");
    UniDBGridExport_->setVisible(false);
}

IndicatorEvents TfmDashboard::indicatorEvents() {
    IndicatorEvents events;
    // A chart click drills with an empty field and its category as value; a table click passes the
    // cell's field and value.
    events.contextMenu = [this](Widget& component, int x, int y) { showContextMenu(component, x, y); };
    events.seriesClick = [this](components::TpanelBI& chart, const components::SeriesClick& click) {
        drillDown(chart.idIndicador(), "", click.category);
    };
    events.cellClick = [this](components::TTableBI& table, const std::string& field,
                              const std::string& value) { drillDown(table.idIndicador(), field, value); };
    return events;
}

// ---- life cycle ----

std::function<void()> TfmDashboard::whileOpen(void (TfmDashboard::*member)()) {
    // Binds a member through whileAlive to this frame, for callbacks that run later: the ready
    // step, the wait mask's task and the saved-filter form's close.
    return whileAlive<TfmDashboard>(*this, member);
}

// A failed step keeps its message for the ready step and ends the load.
void TfmDashboard::loadStep(const char* failurePrefix, const std::function<void()>& step) {
    // The message is formatted with the step's prefix and kept in loadError_ before the exception
    // goes on to UniFrameBeforeReady's own handler.
    try {
        step();
    } catch (const std::exception& e) {
        loadError_ = failureText(failurePrefix, e.what());
        throw;
    }
}

void TfmDashboard::UniFrameBeforeReady() {
    try {
        // The filter bar query opens at most once; its failure keeps the bare error text, with no
        // prefix.
        loadStep("", [this] {
            if (!qFiltroBar_.isOpen()) qFiltroBar_.open();
        });
        // The bar comes first so that the indicator queries open once, already filtered. A bar that cannot
        // be built still leaves the indicators to show, unfiltered, before the load ends.
        std::string barFailure;
        // Not rethrown: a bar failure is set aside so the dashboard is still built.
        try {
            buildFilterControls(dashboardId_, module_.UserKey, *containerFiltro_, qFiltroBar_, *panelCentral_,
                                ListOpening::WithPage);
            build_.filterState = openingFilterState(*containerFiltro_, qFiltroBar_, *panelCentral_);
        } catch (const std::exception& e) {
            barFailure = failureText("Erro ao criar filtros: '%s'", e.what());
        }
        loadStep("Erro ao carregar dashboard: '%s'",
                 [this] { buildDashboard(*panelCentral_, dashboardId_, build_); });
        // After the indicators are built, a bar failure ends the load here, without lists,
        // realtime buttons or saved filters, and without setting loaded_.
        if (!barFailure.empty()) {
            loadError_ = barFailure;
            return;
        }
        loadStep("Erro ao criar filtros: '%s'",
                 [this] { fillFilterLists(*containerFiltro_, *panelCentral_); });
        // Realtime filter controls apply and redraw, then rebuild the active-filter strip; their
        // errors are toasted, not thrown.
        wireRealtimeButtons(
            *panelCentral_,
            [this] {
                applyAndRedraw();
                buildActiveFilterBar();
            },
            [this](const std::string& error) { toastFailure(session(), "", error); });
        loadStep("Erro ao abrir query do filtro de usuario: '%s'", [this] { openSavedFilters(); });
        loaded_ = true;
    } catch (const std::exception&) {
        // Any step that threw leaves the frame unloaded; UniFrameReady then alerts loadError_ and
        // does nothing else.
        loaded_ = false;
    }
}

// Shows a failed step's message and stops the automatic refresh; false when the step failed.
bool TfmDashboard::readyStep(const char* failurePrefix, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        alertFailure(session(), failurePrefix, e.what());
        // A failed ready step leaves no automatic refresh running.
        UniTimer1_->setEnabled(false);
        return false;
    }
}

// The indicator queries opened with the bar's state; only when the builder could not give it to them do
// they run again here. Either way the page then needs its charts, cards and rings redrawn, not a second
// run of every query. Filters that fail some indicators leave the page working: those indicators say why,
// and the refresh timer tries them again.
void TfmDashboard::UniFrameReady() {
    if (!loaded_) return alertFailure(session(), "", loadError_);
    hideSidePanels();
    if (!readyStep("Erro ao carregar filtros do filtro: ",
                   [this] { wireCascadingFilters(*containerFiltro_, qFiltroBar_, *panelCentral_); }))
        return;
    // A failure here is alerted but does not end the ready step: the timer still starts and the
    // page is redrawn.
    try {
        finishOpeningFilters(*containerFiltro_, qFiltroBar_, *panelCentral_, build_);
    } catch (const std::exception& e) {
        alertFailure(session(), "Erro ao filtrar dashboard: ", e.what());
    }
    // The && stops at the first failing step: the indicators are redrawn only when the timer step
    // succeeded.
    const bool ready =
        readyStep("Erro ao aplicar refresh automático na dashboard: ", [this] { startRefreshTimer(); }) &&
        readyStep("Erro ao aplicar ao atualizar dados: ", [this] { redrawIndicators(*panelCentral_); });
    if (!ready) return;
    showDataAge();
    labelTituloDash_->setFocus();
    // The active-filter strip is built a second later, by UniTimer2.
    UniTimer2_->restart();
}

// The builder made the page as wide as its rightmost indicator; a little more keeps its shadow in view, and
// as tall as its lowest one, so the scroll box reaches it.
void TfmDashboard::widenPage() {
    // A builder width of 1200 becomes 1205; the height is the lowest child's edge plus the same 5,
    // so 350 becomes 355.
    if (const Json& width = panelCentral_->get("width"); width.is_number())
        panelCentral_->setWidth(width.get<int>() + kPageExtraWidth);
    panelCentral_->setHeight(bottomEdge(*panelCentral_) + kPageExtraWidth);
}

void TfmDashboard::startRefreshTimer() {
    db::Query dashboard(module_.UniConnection());
    dashboard.setSql(kTimerSql);
    dashboard.setParam("ID", dashboardId_);
    dashboard.open();
    // No dashboard row, or no TIMER field, gives no interval and leaves the timer off.
    const auto timer = dashboard.isEmpty() ? std::nullopt : dashboard.findField("TIMER");
    const std::optional<int> interval = timer ? refreshIntervalMs(timer->asString()) : std::nullopt;
    if (!interval) return UniTimer1_->setEnabled(false);
    UniTimer1_->setInterval(*interval);
    UniTimer1_->restart();
}

// ---- filters ----

void TfmDashboard::applyAndRedraw() {
    // On failure the data-age label is still refreshed before the error goes on; on success the
    // indicators are redrawn first.
    try {
        applyFilters(*containerFiltro_, qFiltroBar_, *panelCentral_);
    } catch (...) {
        showDataAge();
        throw;
    }
    redrawIndicators(*panelCentral_);
    showDataAge();
}

void TfmDashboard::applyFilterBar() {
    // The filter panel closes first, whether or not the apply then succeeds.
    panelFiltro_->setVisible(false);
    applyAndRedraw();
    buildActiveFilterBar();
}

void TfmDashboard::btnFiltroClick() {
    // filterUnderMask runs under the wait mask's text through whileOpen; its errors are toasted
    // there.
    waitMask(session(), kApplyingFilters, whileOpen(&TfmDashboard::filterUnderMask));
}

void TfmDashboard::filterUnderMask() {
    try {
        applyFilterBar();
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
}

// Every control back to its default; the saved filter chosen stays unless the user has a default one.
void TfmDashboard::imgLimpaFiltroClick() {
    try {
        resetFilterControls(module_.UserKey, dashboardId_, *containerFiltro_, qFiltroBar_, *panelCentral_);
        // With a user default, that saved filter is chosen again after the reset.
        if (const std::string defaultId = savedFilters_.defaultId(); !defaultId.empty())
            selectSavedFilter(defaultId);
    } catch (const std::exception& e) {
        return toastFailure(session(), "", e.what());
    }
    // The reset controls are then applied as if Filtrar were pressed; a failed reset returns
    // before that.
    btnFiltroClick();
}

void TfmDashboard::buildActiveFilterBar() {
    const std::vector<ActiveFilter> filters = activeFilters(*containerFiltro_, *panelCentral_);
    // The text is kept for the share panel's report, which reads it through its lambda.
    activeFilterText_ = activeFilterText(filters);
    activeFilterBar_->show(filters);
}

// ---- saved filters ----

void TfmDashboard::openSavedFilters() {
    savedFilters_.open();
    showSavedFilters();
    // After the entries load, the user's default saved filter becomes the choice.
    selectSavedFilter(savedFilters_.defaultId());
}

void TfmDashboard::showSavedFilters() {
    // The current choice is read before setItems and set again, so a reload keeps it.
    const std::string chosen = cbFiltroSalvo_->value();
    cbFiltroSalvo_->setItems(savedFilters_.entries());
    selectSavedFilter(chosen);
}

void TfmDashboard::selectSavedFilter(const std::string& id) {
    cbFiltroSalvo_->setValue(id);
    // The checkbox follows the combo's value as it stands after setValue.
    UniDBCheckBox1_->setChecked(savedFilters_.isDefault(cbFiltroSalvo_->value()));
}

void TfmDashboard::cbFiltroSalvoSelect() {
    const std::string id = cbFiltroSalvo_->value();
    UniDBCheckBox1_->setChecked(savedFilters_.isDefault(id));
    // Clearing the combo only unchecks Padrão; nothing is applied.
    if (id.empty()) return;
    try {
        // The saved items fill the filter controls, then btnFiltroClick applies them under the
        // mask; a failed read toasts and applies nothing.
        applySavedItems(*containerFiltro_, readSavedFilter(module_.UniConnection(), idOf(id), dashboardId_));
    } catch (const std::exception& e) {
        return toastFailure(session(), "", e.what());
    }
    btnFiltroClick();
}

void TfmDashboard::cbFiltroSalvoTriggerEvent(int button) {
    // Only trigger 1 deletes; any other index does nothing.
    if (button == 1) deleteSavedFilter();
}

void TfmDashboard::deleteSavedFilter() {
    const std::string id = cbFiltroSalvo_->value();
    if (id.empty()) return;
    savedFilters_.remove(id);
    try {
        // A failed reload is only logged: the combo then shows whatever entries the saved filters
        // still hold.
        savedFilters_.open();
    } catch (const std::exception& e) {
        spdlog::debug("Lista de filtros salvos não relida: {}", e.what());
    }
    const auto entries = savedFilters_.entries();
    cbFiltroSalvo_->setItems(entries);
    // The last entry becomes the choice, or none when the list is empty.
    selectSavedFilter(entries.empty() ? std::string() : entries.back().value);
}

void TfmDashboard::btnFiltroUsuarioClick() {
    // The dashboard id and current filter values go to the module for the fmFiltroUsuario form to
    // read.
    module_.SaveFilterDashboardId = std::to_string(dashboardId_);
    module_.SaveFilterValues = collectFilterValues(*containerFiltro_);
    // Whatever the modal result, CallBackFilter then reloads and shows the saved filters, through
    // whileOpen.
    screens()
        .openForm("fmFiltroUsuario", session())
        .showModal([back = whileOpen(&TfmDashboard::CallBackFilter)](ModalResult) { back(); });
    panelFiltro_->setVisible(false);
}

void TfmDashboard::CallBackFilter() {
    savedFilters_.open();
    showSavedFilters();
}

// ---- panels, refresh ----

void TfmDashboard::toggle(Widget& panel) {
    panel.setVisible(!panel.visible());
}

void TfmDashboard::hideSidePanels() {
    panelFiltro_->setVisible(false);
    PanelShare_->setVisible(false);
}

// Every indicator runs again, those that failed before included; a new failure is told once, the
// indicators keep showing it until a later refresh succeeds.
void TfmDashboard::imgRefreshClick() {
    // Passes fresh as true; the timer passes it only when its interval is shorter than the cache's
    // window.
    refreshPage(true);
}

void TfmDashboard::refreshPage(bool fresh) {
    try {
        // The redraw lambda goes with the refresh; a thrown error is toasted and the data age is
        // still shown after it.
        refreshIndicators(
            *panelCentral_, [this] { redrawIndicators(*panelCentral_); }, fresh);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao aplicar ao atualizar dados: ", e.what());
    }
    showDataAge();
}

void TfmDashboard::showDataAge() {
    const std::string notice = cachedDataNotice(*panelCentral_);
    labelIdadeDados_->setCaption(notice);
    labelIdadeDados_->setVisible(!notice.empty());
}

// A timer quicker than the cache's window would only show the same kept figures again: it reads afresh.
void TfmDashboard::UniTimer1Timer() {
    // With a 1-minute timer and a 5-minute cache window, 60000 ms is under the window and the
    // refresh is fresh; with a 10-minute timer it is not.
    refreshPage(std::chrono::milliseconds(UniTimer1_->interval()) < db::sharedRuns().cacheLimits().window);
    labelTituloDash_->setFocus();
}

// ---- context menu, export, drill-down ----

void TfmDashboard::showContextMenu(Widget& component, int x, int y) {
    // Only the name is kept; ExpExcelClick finds the component again among the page's children.
    contextComponent_ = component.name();
    UniPopupMenu_->popup(x, y);
}

void TfmDashboard::ExpExcelClick() {
    Widget* component = nullptr;
    // Only direct children of the page are searched; with duplicate names the last one wins, and
    // no match leaves nullptr, which no cast below matches, so nothing is exported.
    for (const auto& child : panelCentral_->children())
        if (child->name() == contextComponent_) component = child.get();
    try {
        // Tables export themselves; charts, cards and rings export their query through the hidden
        // grid and export source.
        if (auto* table = dynamic_cast<components::TTableBI*>(component)) return sendTableExport(*table);
        if (auto* chart = dynamic_cast<components::TpanelBI*>(component))
            return exportQuery(chart->dataSource(), chart->tituloIndicador());
        if (auto* card = dynamic_cast<components::TCardBI*>(component))
            return exportQuery(card->dataConsulta(), card->tituloIndicador());
        if (auto* ring = dynamic_cast<components::TProgressCircle*>(component))
            return exportQuery(ring->dataConsulta(), ring->tituloIndicador());
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
}

void TfmDashboard::exportQuery(db::Query* query, const std::string& title) {
    // A component whose query is null exports nothing.
    if (query) sendQueryExport(*UniDBGridExport_, dsExport_, *query, title, contextComponent_);
}

void TfmDashboard::drillDown(const std::string& indicatorId, const std::string& field,
                             const std::string& value) {
    try {
        // The drill starts from the indicator's id, the clicked field and value, and the filter
        // state read from the current controls; an unreadable id becomes 0.
        drillDownFromViewer(session(), idOf(indicatorId), field, value, dashboardId_,
                            collectDrillFilterState(*containerFiltro_, dashboardId_));
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
}

}  // namespace corvane::dashboard
