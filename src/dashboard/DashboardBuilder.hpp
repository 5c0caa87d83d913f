#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/TTableBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "db/Query.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Widget.hpp"
#include "framework/widgets/TUniPanel.hpp"

// Turns a dashboard's placements into live components on a page: one indicator query per stored query per
// page (shared by every indicator on it, opened side by side), one component per placement, named and placed
// as the viewers and the designer expect.
namespace corvane::dashboard {

// Which screen the page belongs to: it decides layout, order and which handlers are attached.
enum class PageMember {
    Desktop,   // absolute placement, context menu and drill-down, page widened to its rightmost component
    Mobile,    // stacked in build order, no handlers, no exporter
    Detail,    // one indicator filling a drill-down tab
    Designer,  // the desktop's placements on the designer's canvas: every component moves and resizes, cards
               // and rings without a border, tables not paged
};

// What the owning screen does when a built component raises an event; empty ones are not attached.
struct IndicatorEvents {
    // A right-button press on a chart panel, card, table or progress circle, at page position x, y.
    std::function<void(framework::Widget& component, int x, int y)> contextMenu;
    std::function<void(components::TpanelBI& chart, const components::SeriesClick& click)> seriesClick;
    std::function<void(components::TTableBI& table, const std::string& field, const std::string& value)>
        cellClick;
};

// One CADINDICADOR row with its stored query's text.
struct IndicatorRow {
    std::int64_t id = 0;
    std::int64_t queryId = 0;        // ID_CONSULTA
    std::string kind;                // TP_INDICADOR: "Card", "Grafico", "Progress", "Tabela"
    std::string description;         // DESCRICAO
    std::string sql;                 // CADCONSULTA.QUERY
    bool drillDown = false;          // DRILLDOWN = 1
    std::int64_t drillTargetId = 0;  // ID_IND_DRILLDOWN
    // Every column of the row by upper-case name, as its text ("" for null).
    std::map<std::string, std::string> columns;
    const std::string& text(const std::string& column) const;
};

// The screen state the builder keeps: the placement counter, which only grows for the life of the screen.
struct PageBuild {
    PageMember member = PageMember::Desktop;
    int placementCounter = 0;
    IndicatorEvents events;
    // The filter bar's state the page's new queries open with, so that the viewer need not run them all a
    // second time to apply its bar; none: they open with their defaults. The builder drops it when a query
    // cannot take it.
    std::optional<FilterState> filterState;
    // The database's texts of the queries that failed to open with a filterState that holds a value; their
    // indicators are built all the same and show the failure.
    std::vector<std::string> openingFailures;
};

// Builds every placement of the dashboard on the page. Throws with the database message when the placements
// or indicators cannot be read, and "Erro ao abrir query do indicador: " + the database text when an
// indicator query cannot be opened without the bar's values (the components built before stay); one that
// fails with them is kept in openingFailures.
void buildDashboard(framework::Widget& page, std::int64_t dashboardId, PageBuild& build);

// The viewer's filters after the build: applied now to a page that opened without the bar's state; for one
// that opened with it, the first opening failure as applyFilters reports it ("Erro na rotina de filtros:
// '%s'").
void finishOpeningFilters(framework::Widget& bar, db::Query& barQuery, framework::Widget& page,
                          const PageBuild& build);

// The word a component's name starts with, by indicator kind ("Chart", "Card", "Table", "Progress"); empty
// for any other kind.
const char* componentWord(const std::string& kind);

// The component of the indicator's kind on `owner`, named `name`, shown over `source` (a query of `owner`,
// already open); nullptr for a kind that member does not build. Used by the builder and by the chart detail
// window for each drill-down tab.
framework::Widget* createIndicatorComponent(framework::Widget& owner, const IndicatorRow& indicator,
                                            PageDataSource& source, const std::string& name,
                                            const PageBuild& build);

// One indicator on the page over a query of its own, opened now with the build's filter state (none: the
// defaults), named `name`, at its default size. Throws "Erro ao abrir query do indicador: " when the query
// cannot be opened (the query leaves the page again); nullptr for a kind that member does not build.
framework::Widget* createOwnQueryIndicator(framework::Widget& page, const IndicatorRow& indicator,
                                           const std::string& name, int n, const PageBuild& build);

// The card of a realtime filter (a DASHFILTROS row whose TIPO_REALTIME is "Card") on `owner`, named `name`,
// at its default place; nullptr for a filter that is gone or of another kind.
framework::Widget* createFilterCardComponent(framework::Widget& owner, std::int64_t filterId,
                                             const std::string& name, const PageBuild& build);

// The client events that let the user move and size a component within its container; the component
// answers the move and resize reports it then receives.
void makeMovable(framework::Widget& component);

// The side panel of a page's filter controls: hidden until asked for, the controls in a scrolling container
// above a button bar (the page adds its buttons).
struct FilterSidePanel {
    framework::TUniPanel& panel;
    framework::TUniPanel& controls;
    framework::TUniContainerPanel& buttons;
};
FilterSidePanel createFilterSidePanel(framework::Widget& body, const std::string& caption);

// Draws the page's indicators afresh after their queries ran again (components::redrawIndicator).
void redrawIndicators(framework::Widget& page);

}  // namespace corvane::dashboard
