// Big results: time to a grid's first page and the server's peak memory on a 3 M-row SELECT *, field
// discovery and the query editor's test run, a 1 M-row spreadsheet export at 100 k and 1 M rows, and the
// memory kept after a big result is freed. Each figure is taken in a fresh child process (its own peak),
// against libpq on the same statement in the same run, on a link set up as the server sets up its own.
//
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_data [--no-export] [--warm] [--runs
//   N] (after scripts/demo-data corvanebi --big; --warm: every link has read the table once before, as the
//   server's pooled links have)
#include <libpq-fe.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "catalog/QueryModel.hpp"
#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/data/XlsxExport.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "support/Measure.hpp"

using namespace corvane;
using namespace corvane::bench;

namespace {

db::ConnectionSettings settings() {
    return {benchDsn(), "", ""};
}

// Medians over children that each run the measurement twice: the times of the second run, the memory of the
// first. The server answering a user is a long-running process: its code is paged in, its worker threads and
// allocator arenas exist, which a fresh child's are not; memory, though, is what a process with nothing to
// reuse takes. Every run opens a link of its own, so the measured one is as cold or warm as --warm asks, on
// both sides of a ratio.
Figures medianOfSecondRuns(int runs, const std::function<Figures()>& measure) {
    return medianInChildren(runs, [&] {
        const Figures first = measure();
        Figures second = measure();
        if (auto peak = first.find("peak_above_idle_mb"); peak != first.end())
            second[peak->first] = peak->second;
        return second;
    });
}

// ---- libpq alone ----

// Warm: a link that has read the table before, each side its own way (as the server's pooled links have
// read through its datasets), so the server's caches hold the table's description and the statements it
// takes; cold: a fresh link. Both sides of a ratio run the same way.
bool warm = false;
constexpr const char* kWarmUp = "SELECT * FROM VENDAS LIMIT 1";

// A link set up as the server's are (date style, time zone).
PGconn* linkLikeOurs() {
    PGconn* conn = db::connectLink(settings());
    if (warm) PQclear(PQexec(conn, kWarmUp));
    return conn;
}

void openLikeOurs(db::Connection& connection) {
    connection.open();
    if (!warm) return;
    db::Query query(connection);
    query.setSql(kWarmUp);
    query.open();
}

Figures libpqFirstPage(const std::string& sql, int rows) {
    const double idle = rssMb();
    const auto start = Clock::now();
    PGconn* conn = linkLikeOurs();
    const double connected = msSince(start);
    const auto run = Clock::now();
    PQsendQuery(conn, sql.c_str());
    PQsetSingleRowMode(conn);
    int seen = 0;
    double firstPage = 0;
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) == PGRES_SINGLE_TUPLE && ++seen == rows) {
            firstPage = msSince(run);
            PGcancel* cancel = PQgetCancel(conn);
            char error[256];
            PQcancel(cancel, error, sizeof error);
            PQfreeCancel(cancel);
        }
        PQclear(result);
    }
    PQfinish(conn);
    return {{"connect_ms", connected}, {"first_page_ms", firstPage}, {"peak_above_idle_mb", peakMb() - idle}};
}

Figures libpqDescribe(const std::string& sql) {
    PGconn* conn = linkLikeOurs();
    const auto start = Clock::now();
    PQclear(PQprepare(conn, "", sql.c_str(), 0, nullptr));
    PGresult* described = PQdescribePrepared(conn, "");
    const double ms = msSince(start);
    PQclear(described);
    PQfinish(conn);
    return {{"ms", ms}};
}

// ---- CorvaneBI ----

// The grid of a screen over the statement, paged 25 rows at a time: from opening to the batch that brings
// the browser the first page.
Figures gridFirstPage(const std::string& sql) {
    db::Connection connection(settings());
    test::GridSession s;
    db::Query query(connection);
    framework::DataSource source("ds", &query);
    framework::TUniDBGrid* grid = nullptr;
    s.run([&] {
        grid = &s.root().create<framework::TUniDBGrid>("grid");
        grid->setDataSource(&source);
        grid->setPaging(true, 25);
        query.setSql(sql);
    });
    // The link is opened (and warmed) last, as libpq's is: a link left idle answers its next statement
    // slower.
    openLikeOurs(connection);
    const double idle = rssMb();
    const auto start = Clock::now();
    s.clear();
    s.session().post([&] { source.open(); });
    // Timed when the page's batch goes out to the browser's connection (later events, such as the row
    // count, are not waited for).
    const bool answered = s.waitForProp(*grid, "reload")["first"]["rows"].size() == 25;
    const double firstPage = std::chrono::duration<double, std::milli>(s.firstDelivery() - start).count();
    s.run([] {});
    return {{"first_page_ms", firstPage}, {"peak_above_idle_mb", peakMb() - idle}, {"answered", answered}};
}

std::vector<db::FieldDef> discoverFields(db::Query& query) {
    return query.describeFields();
}

Figures fieldDiscovery(const std::string& sql) {
    db::Connection connection(settings());
    openLikeOurs(connection);
    db::Query query(connection);
    query.setSql(sql);
    catalog::bindDefaultParams(query, "1");
    const double idle = rssMb();
    const auto start = Clock::now();
    const auto fields = discoverFields(query);
    return {{"ms", msSince(start)},
            {"fields", static_cast<double>(fields.size())},
            {"peak_above_idle_mb", peakMb() - idle}};
}

Figures testRun(const std::string& sql) {
    db::Connection connection(settings());
    openLikeOurs(connection);
    db::Query query(connection);
    const double idle = rssMb();
    const auto start = Clock::now();
    catalog::testRun(query, sql, "1");
    return {{"ms", msSince(start)}, {"peak_above_idle_mb", peakMb() - idle}};
}

Figures gridExport(int rows) {
    db::Connection connection(settings());
    connection.open();
    test::GridSession s;
    db::Query query(connection);
    framework::DataSource source("ds", &query);
    framework::TUniDBGrid* grid = nullptr;
    const auto file =
        std::filesystem::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()) + ".xlsx");
    s.run([&] {
        grid = &s.root().create<framework::TUniDBGrid>("grid");
        grid->setDataSource(&source);
        for (const char* field : {"ID", "DATA_VENDA", "REGIAO", "ESTADO", "CIDADE", "FILIAL", "VENDEDOR",
                                  "PRODUTO", "QUANTIDADE", "VALOR"})
            grid->addColumn(field, field);
        query.setSql("SELECT * FROM VENDAS WHERE ID <= :N ORDER BY ID");
        query.setParam("N", rows);
    });
    const double idle = rssMb();
    const auto start = Clock::now();
    s.run([&] {
        source.open();
        framework::writeGridXlsx(*grid, file);
    });
    const double ms = msSince(start);
    const double bytes = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
    return {{"ms", ms}, {"peak_above_idle_mb", peakMb() - idle}, {"file_mb", bytes / 1048576}};
}

// A dataset holding a big result (a chart's or a card's), then freed: what stays resident.
Figures memoryReturned(const std::string& sql, std::int64_t rows) {
    db::Connection connection(settings());
    connection.open();
    const double idle = rssMb();
    double held = 0;
    {
        db::Query query(connection);
        query.setRowCap(rows);
        query.setSql(sql);
        query.open();
        held = rssMb() - idle;
        query.close();
    }
    return {{"held_mb", held}, {"after_free_mb", rssMb() - idle}};
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);  // the allocator as the server sets it at start
    mallopt(M_ARENA_MAX, 4);
    bool withExport = true;
    int runs = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--no-export") withExport = false;
        if (option == "--warm") warm = true;
        if (option == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    }
    std::printf("%s links, timings are medians of %d runs\n\n", warm ? "warm" : "cold", runs);
    const std::string all = "SELECT * FROM VENDAS";
    const std::string editorSql =
        "SELECT REGIAO, ESTADO, CIDADE, VENDEDOR, PRODUTO, QUANTIDADE, VALOR FROM VENDAS WHERE VENDEDOR LIKE "
        ":VENDEDOR";
    const std::string editorSqlLiteral =
        "SELECT REGIAO, ESTADO, CIDADE, VENDEDOR, PRODUTO, QUANTIDADE, VALOR FROM VENDAS WHERE VENDEDOR LIKE "
        "'%%'";

    const Figures libpq = medianOfSecondRuns(runs, [&] { return libpqFirstPage(all, 25); });
    print("libpq single-row, first 25 rows", libpq);
    const Figures grid = medianOfSecondRuns(runs, [&] { return gridFirstPage(all); });
    print("grid over SELECT * FROM VENDAS, first page", grid);
    std::printf("  ratio first page time grid/libpq: %.2f\n\n",
                grid.at("first_page_ms") / libpq.at("first_page_ms"));

    const Figures describe = medianOfSecondRuns(runs, [&] { return libpqDescribe(editorSqlLiteral); });
    print("libpq describe", describe);
    const Figures discovery = medianOfSecondRuns(runs, [&] { return fieldDiscovery(editorSql); });
    print("field discovery (Carrega campos)", discovery);
    const Figures run = medianOfSecondRuns(runs, [&] { return testRun(editorSql); });
    print("test run (Executar SQL)", run);
    std::printf("  ratio discovery/describe: %.2f, test run/describe: %.2f\n\n",
                discovery.at("ms") / describe.at("ms"), run.at("ms") / describe.at("ms"));

    print("memory kept after 1 M rows freed",
          inChild([&] { return memoryReturned(all + " WHERE ID <= 1000000", 1000000); }));
    if (withExport) {
        for (int rows : {100000, 1000000})
            print("xlsx export of " + std::to_string(rows) + " rows",
                  inChild([&] { return gridExport(rows); }));
    }
    return 0;
}
