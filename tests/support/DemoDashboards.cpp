/*
 * Loads the demo dashboards into a test database. Every file in scripts/demo is imported in name
 * order, with missing items created. Then scripts/sql/demo-dashboards.sql runs in a single
 * transaction.
 */
#include "support/DemoDashboards.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "transfer/DashboardImport.hpp"

namespace corvane::test {

namespace fs = std::filesystem;

namespace {

fs::path scriptsFolder() {
    // Three parents up from tests/support/DemoDashboards.cpp is the folder that holds tests, and
    // scripts sits beside it.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts";
}

// The file as psql runs it: several statements in one go, all or nothing.
void runSqlFile(const TestDatabase& db, const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << file;
    PGconn* link = PQconnectdb(db.settings().address.c_str());
    // PQexec runs all the statements in one call; inside BEGIN/COMMIT, any failing statement
    // leaves nothing committed.
    PGresult* result = PQexec(link, ("BEGIN;" + text.str() + ";COMMIT;").c_str());
    // The message is copied before PQfinish releases the connection it belongs to.
    const std::string error = PQresultStatus(result) == PGRES_COMMAND_OK ? "" : PQerrorMessage(link);
    PQclear(result);
    PQfinish(link);
    ASSERT_EQ(error, "");
}

}  // namespace

void loadDemoDashboards(const TestDatabase& db) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scriptsFolder() / "demo")) files.push_back(entry.path());
    // Sorting fixes the import order, since directory iteration order is unspecified.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    db::Connection connection(db.settings());
    transfer::ImportOptions options;
    options.createMissing = true;
    // 16u << 20 is 16,777,216.
    for (const auto& file : files) transfer::importDashboardFile(connection, file, 16u << 20, options);
    runSqlFile(db, scriptsFolder() / "sql" / "demo-dashboards.sql");
}

}  // namespace corvane::test
