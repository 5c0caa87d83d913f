// A table indicator's grand totals (count, integer sum, average) over 1 000 000 sales: held in memory and
// pushed into SQL, against a plain C++ loop over the same values and the same aggregate sent raw through
// libpq, in one run. Each figure is the median of several runs.
// First, a table alone on a whole-table statement: its first page against a raw cursor's FETCH 25.
//
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_table   (after scripts/demo-data
//   corvanebi --big)
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "components/TTableBI.hpp"
#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "support/Measure.hpp"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds both the statement's ID range and, in held mode, the query's row cap.
constexpr int kRows = 1000000;
constexpr int kRuns = 5;

// :PRODUTO is bound to "%%", which LIKE matches against any non-null text, so the filter keeps
// every row but the statement still carries a parameter.
const std::string kStatement =
    "SELECT ID, PRODUTO, QUANTIDADE, VALOR FROM VENDAS WHERE ID <= " + std::to_string(kRows) +
    " AND PRODUTO LIKE :PRODUTO ORDER BY ID";

// Three items keyed "10", "20" and "30": a count on ID, a sum on QUANTIDADE and an average on
// VALOR, the same three figures the baseline checksum holds in that order.
constexpr const char* kItems =
    R"j({"10":[{"CAMPO":"ID","DESC_CAMPO":"Venda","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Contador",)j"
    R"j("TIPO_CAMPO":"INTEIRO","ATIVA_MEMO":"0","ID_INDICADOR":"1","SERIE":"1"}],)j"
    R"j("20":[{"CAMPO":"QUANTIDADE","DESC_CAMPO":"Quantidade","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Soma",)j"
    R"j("TIPO_CAMPO":"INTEIRO","ATIVA_MEMO":"0","ID_INDICADOR":"1","SERIE":"1"}],)j"
    R"j("30":[{"CAMPO":"VALOR","DESC_CAMPO":"Valor","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Media",)j"
    R"j("TIPO_CAMPO":"NUMERO","ATIVA_MEMO":"0","ID_INDICADOR":"1","SERIE":"1"}]})j";

double msOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Five timed runs, sorted; the result is the third, times[2].
double median(const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) times.push_back(msOf(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Every statement passed here must take exactly one parameter, $1, bound to "%%"; any result that
// is not rows ends the process with status 3, and the caller owns the returned result.
PGresult* execute(PGconn* conn, const char* sql) {
    const char* pattern = "%%";
    PGresult* result = PQexecParams(conn, sql, 1, nullptr, &pattern, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(conn));
        std::exit(3);
    }
    return result;
}

// The same figures the table shows, computed by hand: over values already in memory, and by the database.
struct Baselines {
    double loopMs = 0;
    double libpqMs = 0;
    std::string checksum;
};

// Rows are fetched and parsed once, before timing, so the loop figure counts only the summing over
// values already in memory.
Baselines baselines() {
    PGconn* conn = PQconnectdb(bench::benchDsn());
    PGresult* rows =
        execute(conn, ("SELECT ID, QUANTIDADE, VALOR FROM VENDAS WHERE ID <= " + std::to_string(kRows) +
                       " AND PRODUTO LIKE $1 ORDER BY ID")
                          .c_str());
    const int n = PQntuples(rows);
    std::vector<double> quantities(static_cast<std::size_t>(n)), values(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
        quantities[static_cast<std::size_t>(r)] = std::atof(PQgetvalue(rows, r, 1));
        values[static_cast<std::size_t>(r)] = std::atof(PQgetvalue(rows, r, 2));
    }
    PQclear(rows);

    Baselines b;
    double quantity = 0, value = 0;
    std::size_t count = 0;
    // The sums are reset on each of the five runs so the last run's totals feed the checksum.
    b.loopMs = median([&] {
        quantity = value = 0;
        count = quantities.size();
        for (std::size_t i = 0; i < count; ++i) {
            quantity += quantities[i];
            value += values[i];
        }
    });
    // Count and sum with no decimals, average with two; an empty result gives an average of 0
    // instead of dividing by zero.
    b.checksum = components::summaryNumberText(static_cast<double>(count), 0) + " " +
                 components::summaryNumberText(quantity, 0) + " " +
                 components::summaryNumberText(count ? value / static_cast<double>(count) : 0, 2);
    // Only the time is kept: the database returns count and two sums, and the result is cleared
    // unread.
    b.libpqMs = median([&] {
        PQclear(execute(
            conn, ("SELECT count(*), SUM(QUANTIDADE::float8), SUM(VALOR::float8) FROM VENDAS WHERE ID <= " +
                   std::to_string(kRows) + " AND PRODUTO LIKE $1")
                      .c_str()));
    });
    PQfinish(conn);
    return b;
}

// The table's totals after its data changed: the layout recomputed, held rows or SQL.
struct TableRun {
    double ms = 0;
    std::string checksum;
    bool windowed = false;
};

// With inMemory, setWindowAbove(0) and setRowCap(kRows) are applied before setSql and open;
// without it the query keeps its own settings, and windowed() is read afterwards to flag that
// case.
TableRun tableTotals(bool inMemory) {
    db::Connection connection(db::ConnectionSettings{bench::benchDsn(), "", ""});
    connection.open();
    test::GridSession s;
    db::Query query(connection);
    framework::DataSource source("ds", &query);
    components::TTableBI* table = nullptr;
    s.run([&] {
        table = &s.root().create<components::TTableBI>("Table1_1", "0", "1", "", kItems);
        table->setDataSource(&source);
        if (inMemory) {
            query.setWindowAbove(0);
            query.setRowCap(kRows);
        }
        query.setSql(kStatement);
        query.setParam("PRODUTO", "%%");
        source.open();
    });
    TableRun run;
    // Each timed run sends a Refreshed event and then asks the table for its layout, so the totals
    // are recomputed from the current data.
    run.ms = median([&] {
        s.run([&] {
            source.notify(framework::DataEvent::Refreshed);
            table->layout();
        });
    });
    s.run([&] {
        const auto& texts = table->layout().totalTexts;
        // Compared as text with the baseline checksum, so the three total texts must come out as
        // count, sum, average, formatted the same way.
        run.checksum = texts[0]->text + " " + texts[1]->text + " " + texts[2]->text;
        run.windowed = query.windowed();
    });
    return run;
}

// A table alone on `SELECT * FROM VENDAS`, opened as a dashboard opens its queries (side by side, its window
// asked first): time to its first page, against a raw libpq cursor reading the same 25 rows.
double tableFirstPageMs() {
    db::Connection connection(db::ConnectionSettings{bench::benchDsn(), "", ""});
    connection.open();
    test::GridSession s;
    db::Query query(connection);
    framework::DataSource source("ds", &query);
    components::TTableBI* table = nullptr;
    s.run([&] {
        table = &s.root().create<components::TTableBI>("Table1_1", "0", "1", "", kItems);
        // Pages of 25 rows, matching the cursor's FETCH 25.
        table->setPaging(true, 25);
        table->setDataSource(&source);
        query.setSql("SELECT * FROM VENDAS");
    });
    return median([&] {
        s.run([&] {
            auto fetch = query.prepareFetch();
            fetch.run(connection);
            query.takeFetched(std::move(fetch));
            int rows = 0;
            table->readRows(0, 25, [&](int, const auto&) { ++rows; });
            // Exits with status 4 unless exactly 25 rows are read and the query reports itself
            // windowed.
            if (rows != 25 || !query.windowed()) std::exit(4);
        });
    });
}

double cursorFirstPageMs() {
    PGconn* conn = PQconnectdb(bench::benchDsn());
    const double ms = median([&] {
        // A cursor declared without WITH HOLD only lives inside a transaction, hence the BEGIN and
        // COMMIT around it; result statuses are not checked.
        PQclear(PQexec(conn, "BEGIN"));
        PQclear(PQexec(conn, "DECLARE c NO SCROLL CURSOR FOR SELECT * FROM VENDAS"));
        PQclear(PQexec(conn, "FETCH 25 FROM c"));
        PQclear(PQexec(conn, "COMMIT"));
    });
    PQfinish(conn);
    return ms;
}

}  // namespace

int main() {
    const double cursorMs = cursorFirstPageMs();
    const double pageMs = tableFirstPageMs();
    std::printf("libpq cursor, FETCH 25 of SELECT *       %9.2f ms\n", cursorMs);
    std::printf("table alone on SELECT *, first page      %9.2f ms   ratio %.1f\n", pageMs,
                pageMs / cursorMs);
    const Baselines b = baselines();
    std::printf("plain C++ loop over %d held values      %9.2f ms   (%s)\n", kRows, b.loopMs,
                b.checksum.c_str());
    std::printf("libpq: the aggregate sent raw           %9.2f ms\n", b.libpqMs);
    const TableRun held = tableTotals(true);
    std::printf("table totals, rows held in memory       %9.2f ms   (%s)\n", held.ms, held.checksum.c_str());
    const TableRun pushed = tableTotals(false);
    std::printf("table totals, pushed into SQL           %9.2f ms   (%s)%s\n", pushed.ms,
                pushed.checksum.c_str(), pushed.windowed ? "" : "  NOT WINDOWED");
    // Ratios above 1 mean the table took longer than its baseline.
    std::printf("  ratio held/loop: %.1f   pushed/libpq: %.2f   held/pushed: %.2f\n", held.ms / b.loopMs,
                pushed.ms / b.libpqMs, held.ms / pushed.ms);
    // Exits 0 only when both table runs produce the baseline's checksum.
    return held.checksum == b.checksum && pushed.checksum == b.checksum ? 0 : 1;
}
