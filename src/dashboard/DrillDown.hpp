#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dashboard/DashboardBuilder.hpp"
#include "db/Connection.hpp"
#include "framework/Session.hpp"

// Drill-down from a dashboard: a click on a chart point or on a table cell of the grouping column opens the
// detail window ("Análise detalhada") with the indicator's drill-down target, filtered by the dashboard's
// filters and the clicked category.
namespace corvane::dashboard {

// A click on the desktop viewer. `clickedField` is empty for a chart point and the column's field name for a
// table cell; `clickedValue` is the point's category or the cell's text. Does nothing when the indicator does
// not drill down, its target is gone, or a table click is outside its grouping column.
void drillDownFromViewer(framework::Session& session, std::int64_t indicatorId,
                         const std::string& clickedField, const std::string& clickedValue,
                         std::int64_t dashboardId, const std::string& drillFilterState);

// Where a click on an indicator leads: its drill-down target and the category column it drills by.
struct DrillLink {
    std::int64_t indicatorId = 0;
    std::int64_t targetId = 0;
    std::string groupField;  // CAMPO of the indicator's first grouping item

    // The name the clicked value goes under: the grouping field for a chart point (no field), the cell's
    // field for a table cell of the grouping column; none for any other column.
    std::optional<std::string> paramName(const std::string& clickedField) const;
};

// None when the indicator is gone, does not drill down (DRILLDOWN other than 1), its target is gone, or it
// has no grouping item.
std::optional<DrillLink> findDrillLink(db::Connection& connection, std::int64_t indicatorId);

// The indicator with its stored query's text; none when either is gone.
std::optional<IndicatorRow> readIndicator(db::Connection& connection, std::int64_t indicatorId);
// How a drill level reads in the window's title: the clicked field's caption in the stored query (its
// name when it has none) and the clicked value, "Região: Sul".
std::string drillStepText(db::Connection& connection, std::int64_t queryId, const std::string& field,
                          const std::string& value);

// The fragment (CODIGO) of the dashboard's first filter named exactly so; empty when there is none.
std::string filterFragment(db::Connection& connection, std::int64_t dashboardId, const std::string& macro);

// Hands the drill to a new detail window under the wait mask "Carregando drilldown....": the four values go
// to the session's Drill* values and the window opens modally. The caller sets DrillIndicatorId first.
void callDetalhamento(framework::Session& session, const std::string& sNameParam,
                      const std::string& sParamFiltro, const std::string& sIDDashboard,
                      const std::string& sFiltro);

}  // namespace corvane::dashboard
