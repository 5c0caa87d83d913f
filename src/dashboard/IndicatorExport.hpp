#pragma once

#include <string>

#include "components/TTableBI.hpp"
#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"

// The spreadsheets a user downloads from an indicator's context menu, the same on the viewer and in the
// chart detail window.
namespace corvane::dashboard {

// The table as .xlsx with its groups and summaries, the file and its sheet named by the table's title (its
// component name when untitled).
void sendTableExport(components::TTableBI& table);

// Every column of the query through the screen's hidden export grid, as .xls (.xlsx when too long for it),
// named by the title (`fallbackName` when empty); nothing for a closed query. The grid and the source are
// bound only while it is written, so nothing of the export stays on the query its indicators show.
void sendQueryExport(framework::TUniDBGrid& grid, framework::DataSource& source, db::Query& query,
                     const std::string& title, const std::string& fallbackName);

}  // namespace corvane::dashboard
