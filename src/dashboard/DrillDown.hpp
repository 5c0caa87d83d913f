#pragma once

#include <cstdint>
#include <string>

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

}  // namespace corvane::dashboard
