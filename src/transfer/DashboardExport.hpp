#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.hpp"

namespace corvane::transfer {

// One dashboard's export file: its download name and its content.
struct ExportedDashboard {
    std::string fileName;
    std::string text;
};

// The dashboard with everything it depends on (categories, stored queries and their fields, indicators with
// their drill-down targets, items, item parameters, filters and placements) as an export file. exportIds:
// every IDEXPORTA carries the object's own ID, so an import writes over the same ids. Nothing when the
// dashboard does not exist or has no placement.
std::optional<ExportedDashboard> exportDashboard(db::Connection& connection, std::int64_t dashboardId,
                                                 bool exportIds);

}  // namespace corvane::transfer
