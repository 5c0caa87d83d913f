/*
 * Builds a dashboard viewer page from the "painel" start parameter. The dashboard is drawn into a
 * scrollable, absolutely laid-out panel, and its filter controls go into a horizontal bar above it
 * and are applied once. Chart series clicks and table cell clicks both go to drill. drill hands
 * the indicator, field, value, dashboard id and the bar's filter state at click time to the
 * viewer's drill-down. build_ carries the member kind and both event callbacks into
 * buildDashboard, so they are filled in before it runs.
 */
#include "fmDrillLab.hpp"

#include "dashboard/DashboardFilters.hpp"
#include "dashboard/DrillDown.hpp"
#include "session/MainModule.hpp"

namespace corvane::e2e {

using namespace framework;

TfmDrillLab::TfmDrillLab(Session& session)
    : TUniPage(session, "fmDrillLab"),
      dashboardId_(std::stoll("0" + session.info().startParam("painel"))),
      bar_(create<TUniPanel>("pnlFiltros")),
      page_(create<TUniPanel>("pnlCentral")),
      barQuery_(own<TUniQuery>("qFiltrosLab", session::UniMainModule(session).UniConnection())) {
    setCaption("Laboratório de drill-down");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    bar_.setLayout(Layout::Horizontal);
    bar_.setBorder(false);
    page_.setLayout(Layout::Absolute);
    page_.setScrollable(true);
    page_.setFlex(1);
    build_.member = dashboard::PageMember::Desktop;
    // A series click has no field, so the drill gets an empty field and the clicked category as
    // its value.
    build_.events.seriesClick = [this](components::TpanelBI& chart, const components::SeriesClick& click) {
        drill(chart.idIndicador(), {}, click.category);
    };
    // A cell click passes the clicked column's field name and the cell's text.
    build_.events.cellClick = [this](components::TTableBI& table, const std::string& field,
                                     const std::string& value) { drill(table.idIndicador(), field, value); };
    dashboard::buildDashboard(page_, dashboardId_, build_);
    const std::string& userKey = session::UniMainModule(session).UserKey;
    // Filter controls are built after the dashboard, since they are tied to page_, and
    // applyFilters then runs them once over what was built.
    dashboard::buildFilterControls(dashboardId_, userKey, bar_, barQuery_, page_);
    dashboard::applyFilters(bar_, barQuery_, page_);
}

void TfmDrillLab::drill(const std::string& indicatorId, const std::string& field, const std::string& value) {
    // The filter state is collected from the bar at each click, so a drill sees the filters as
    // they stand then, not as they were at build time.
    dashboard::drillDownFromViewer(session(), std::stoll(indicatorId), field, value, dashboardId_,
                                   dashboard::collectDrillFilterState(bar_, dashboardId_));
}

}  // namespace corvane::e2e
