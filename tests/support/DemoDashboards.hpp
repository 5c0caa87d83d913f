#pragma once

#include "support/TestDatabase.hpp"

namespace corvane::test {

// The demo dashboards as scripts/demo-dashboards loads them into a migrated schema with the demo tables and
// the fixed menus: the export files of scripts/demo through the importer, then the options, grants and
// favourites of scripts/sql/demo-dashboards.sql. Loading again changes nothing.
void loadDemoDashboards(const TestDatabase& db);

}  // namespace corvane::test
