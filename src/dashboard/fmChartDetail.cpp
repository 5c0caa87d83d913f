/*
 * Runs the drill-down window, one tab per drill level. showDrill sizes the window and opens the
 * first level from the session module's Drill* values. A series or cell click in the shown tab
 * goes through drillFrom, which looks up the indicator's drill link and calls buildDrillTab to add
 * the next tab. That tab's query is filtered by filterState_, the state every level adds to.
 * drillPaths_, keyed by tab handle, holds the click trail shown in the caption on each tab change
 * and close; the context menu records a component name and tab handle that the Excel export
 * resolves again when chosen.
 */
#include "dashboard/fmChartDetail.hpp"

#include <charconv>

#include "catalog/QueryModel.hpp"
#include "components/TCardBI.hpp"
#include "dashboard/DrillDown.hpp"
#include "dashboard/IndicatorExport.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"

namespace corvane::dashboard {

using namespace corvane::framework;
using components::TpanelBI;
using components::TTableBI;

namespace {

constexpr const char* kCaption = "Análise detalhada";
constexpr const char* kQueryFailure = "Erro ao abrir query do indicador: ";
constexpr const char* kExportFailure = "Erro ao exportar excel: ";
// A share of the browser's window, as wide and as high.
constexpr const char* kWindowWidth = "80vw";
constexpr const char* kWindowHeight = "80vh";

// Parses the whole text as a base-10 integer, else 0: "42" gives 42 and "-5" gives -5, while
// "42a", "" and out-of-range text give 0.
std::int64_t integerOr0(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

// Walks from the component itself up through its parents; the first tab sheet met is the answer,
// nullptr when there is none.
TUniTabSheet* tabOf(Widget& component) {
    for (Widget* widget = &component; widget; widget = widget->parent())
        if (auto* tab = dynamic_cast<TUniTabSheet*>(widget)) return tab;
    return nullptr;
}

// The first TUniQuery among the tab's owned components; openTabQuery gives each tab one and
// destroys it again when it fails to open, so then this gives nullptr.
TUniQuery* queryOf(const TUniTabSheet& tab) {
    for (const auto& component : tab.components())
        if (auto* query = dynamic_cast<TUniQuery*>(component.get())) return query;
    return nullptr;
}

// Charts and cards give their indicator title; any other component gives an empty title.
std::string titleOf(const Widget& component) {
    if (auto* chart = dynamic_cast<const TpanelBI*>(&component)) return chart->tituloIndicador();
    if (auto* card = dynamic_cast<const components::TCardBI*>(&component)) return card->tituloIndicador();
    return {};
}

}  // namespace

TfmChartDetail::TfmChartDetail(Session& session, std::string name)
    : TUniForm(session, std::move(name)),
      module_(session::UniMainModule(session)),
      uniPageControl_(create<TUniPageControl>("uniPageControl")),
      dsExport_(own<PageDataSource>("dsExport", nullptr)),
      UniDBGridExport_(create<TUniDBGrid>("UniDBGridExport")),
      UniPopupMenu_(create<TUniPopupMenu>("UniPopupMenu")) {
    setCaption(kCaption);
    set("maximizable", true);
    setLayout(Layout::Fit);
    setCls("fm-chart-detail");
    uniPageControl_.setWidth("100%");
    uniPageControl_.setHeight("100%");
    UniDBGridExport_.setVisible(false);
    UniPopupMenu_.addItem(
        "ExpExcel", "Exportar excel", [this] { ExpExcelClick(); }, fontAwesome("file-excel-o"));
    uniPageControl_.onChange([this] { showDrillPath(); });
    // Returning true lets the tab close; its trail is dropped first so the map holds only tabs
    // still open.
    uniPageControl_.onCloseQuery([this](TUniTabSheet& tab) {
        drillPaths_.erase(tab.handle());
        // After the close, when another tab is the active one.
        this->session().post(whileAlive<TfmChartDetail>(*this, [](auto& window) { window.showDrillPath(); }));
        return true;
    });
    // UniFormCreate
    filterState_ = parseDrillState(module_.DrillFilterState);
}

// The window says what was clicked to reach the shown tab: "Análise detalhada — Região: Sul › Filial: X".
void TfmChartDetail::showDrillPath() {
    const TUniTabSheet* tab = uniPageControl_.activePage();
    // No active page, or a tab without a recorded trail, leaves the plain caption.
    const auto path = tab ? drillPaths_.find(tab->handle()) : drillPaths_.end();
    setCaption(path == drillPaths_.end() ? std::string(kCaption)
                                         : kCaption + std::string(" — ") + path->second);
}

void TfmChartDetail::showDrill() {
    UniFormShow();
    // Whatever the modal result, closing clears the filter state and two Drill* values.
    showModal([this](ModalResult) { UniFormClose(); });
}

void TfmChartDetail::UniFormShow() {
    setWidth(kWindowWidth);
    setHeight(kWindowHeight);
    // The indicator id goes through integerOr0, so unreadable text becomes 0.
    buildDrillTab(module_.DrillParamName, module_.DrillParamValue, integerOr0(module_.DrillIndicatorId));
}

// The tabs' queries go with the window, right after this.
void TfmChartDetail::UniFormClose() {
    // Only the indicator id and parameter value are cleared from the module; the parameter name
    // and dashboard id stay.
    filterState_ = {};
    module_.DrillIndicatorId.clear();
    module_.DrillParamValue.clear();
}

PageBuild TfmChartDetail::detailBuild() {
    PageBuild build;
    build.member = PageMember::Detail;
    // Clicks and right-button presses on this tab's components come back into this window, not
    // into the dashboard.
    build.events.seriesClick = [this](TpanelBI& chart, const components::SeriesClick& click) {
        serieClick(chart, click);
    };
    build.events.cellClick = [this](TTableBI& table, const std::string& field, const std::string& value) {
        chamaDrillDownGrid(table, field, value);
    };
    build.events.contextMenu = [this](Widget& component, int x, int y) { showContextMenu(component, x, y); };
    return build;
}

void TfmChartDetail::buildDrillTab(const std::string& paramName, const std::string& value,
                                   std::int64_t clickedIndicatorId) {
    // The parent tab's trail is looked up before addPage, since the new tab becomes the active one
    // at setActivePage.
    const TUniTabSheet* from = uniPageControl_.activePage();
    const auto fromPath = from ? drillPaths_.find(from->handle()) : drillPaths_.end();
    auto& tab = uniPageControl_.addPage("", true);
    tab.setLayout(Layout::Vertical);
    tab.setAlign(BoxAlign::Stretch);
    tab.setWidth("100%");
    tab.setHeight("100%");
    tab.setFlex(1);
    uniPageControl_.setActivePage(tab);

    db::Connection& connection = module_.UniConnection();
    // The value joins filterState_ before the new query opens, so this level and every later one
    // are filtered by it.
    putDrillValue(filterState_, paramName, value,
                  filterFragment(connection, integerOr0(module_.DrillDashboardId), paramName));

    const auto clicked = readIndicator(connection, clickedIndicatorId);
    const std::string step = drillStepText(connection, clicked ? clicked->queryId : 0, paramName, value);
    // With the parent's trail "Região: Sul" and this step "Filial: X", the new tab's trail becomes
    // "Região: Sul › Filial: X"; a tab with no recorded parent keeps the step alone.
    drillPaths_[tab.handle()] = fromPath == drillPaths_.end() ? step : fromPath->second + " › " + step;
    showDrillPath();
    const auto target = clicked ? readIndicator(connection, clicked->drillTargetId) : std::nullopt;
    // Without a clicked indicator or its drill target the tab stays empty and uncaptioned, yet its
    // trail is already recorded.
    if (!target) return;
    tab.setCaption(target->description);
    // Counted before openTabQuery, whose query and source names take it as suffix: the first
    // target tab gets qDrillDown1 and dsDrillDown1.
    ++tabCounter_;

    PageDataSource* source = openTabQuery(tab, *target);
    if (!source) return;
    // Names stay unique in the window however many tabs came and went.
    const int n = static_cast<int>(components().size()) + tabCounter_;
    const std::string name =
        componentWord(target->kind) + std::to_string(n) + "_" + std::to_string(target->id);
    createIndicatorComponent(tab, *target, *source, name, detailBuild());
}

PageDataSource* TfmChartDetail::openTabQuery(TUniTabSheet& tab, const IndicatorRow& target) {
    const std::string suffix = std::to_string(tabCounter_);
    // Owned by the tab, so the query and its source go when the tab is destroyed.
    auto& query = tab.own<TUniQuery>("qDrillDown" + suffix, module_.DataConnection());
    auto& source = tab.own<PageDataSource>("dsDrillDown" + suffix, &query);
    try {
        catalog::prepareStoredQuery(query, target.queryId, target.sql, {}, module_.UserKey,
                                    &module_.UniConnection());
        // The filter state goes into the prepared query before it opens; sort indexes are added
        // only after the open succeeds.
        applyFilterState(query, filterState_);
        source.open();
        catalog::addSortIndexes(query);
        return &source;
    } catch (const std::exception& error) {
        // The source is destroyed before the query it reads from; nullptr then tells buildDrillTab
        // to add no component.
        tab.destroyComponent(source);
        tab.destroyComponent(query);
        toastFailure(session(), kQueryFailure, error.what());
        return nullptr;
    }
}

void TfmChartDetail::serieClick(TpanelBI& chart, const components::SeriesClick& click) {
    // A chart click carries no field, only its category as the value.
    drillFrom(chart, chart.idIndicador(), {}, click.category);
}

void TfmChartDetail::chamaDrillDownGrid(TTableBI& table, const std::string& field, const std::string& value) {
    drillFrom(table, table.idIndicador(), field, value);
}

// Only the shown tab drills; the next level joins as a further tab.
void TfmChartDetail::drillFrom(Widget& component, const std::string& indicatorId, const std::string& field,
                               const std::string& value) {
    // Components in tabs behind the active one do not drill.
    if (tabOf(component) != uniPageControl_.activePage()) return;
    const std::int64_t clickedId = integerOr0(indicatorId);
    const auto link = findDrillLink(module_.UniConnection(), clickedId);
    // A missing drill link, or one with no parameter for this field, ends the click with nothing
    // opened.
    const auto name = link ? link->paramName(field) : std::nullopt;
    if (!name) return;
    buildDrillTab(*name, value, clickedId);
}

void TfmChartDetail::showContextMenu(Widget& component, int x, int y) {
    TUniTabSheet* tab = tabOf(component);
    if (!tab) return;
    // Names and handles rather than pointers: the export looks both up again and does nothing if
    // the tab has closed meanwhile.
    menuComponent_ = component.name();
    menuTab_ = tab->handle();
    UniPopupMenu_.popup(x, y);
}

void TfmChartDetail::ExpExcelClick() {
    auto* tab = dynamic_cast<TUniTabSheet*>(session().findByHandle(menuTab_));
    Widget* component = tab ? tab->findChild(menuComponent_) : nullptr;
    if (!component) return;
    try {
        // Tables export themselves; any other component exports its tab's query through the hidden
        // grid and export source, titled by titleOf.
        if (auto* table = dynamic_cast<TTableBI*>(component)) return sendTableExport(*table);
        if (TUniQuery* query = queryOf(*tab))
            sendQueryExport(UniDBGridExport_, dsExport_, *query, titleOf(*component), component->name());
    } catch (const std::exception& error) {
        toastFailure(session(), kExportFailure, error.what());
    }
}

}  // namespace corvane::dashboard
