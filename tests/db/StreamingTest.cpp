#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "db/DbError.hpp"
#include "db/Query.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::db;
using namespace std::chrono_literals;

namespace {

// A result far too big to read whole: the server makes its rows one at a time.
constexpr const char* kHugeResult = "SELECT generate_series(1, 100000000) AS n";

class StreamingTest : public ::testing::Test {
  protected:
    Connection& conn() { return db_.connection(); }
    std::string scalar(const std::string& sql) { return std::string(conn().execute(sql).value(0, 0)); }

    corvane::test::TestDatabase db_;
};

TEST_F(StreamingTest, RowCapKeepsTheFirstRowsAndSaysWhereTheResultWasCut) {
    struct Case {
        std::int64_t cap;
        int rows;
        int kept;
        std::string notice;
    };
    const Case cases[] = {
        {3, 10, 3, "O resultado foi cortado em 3 linhas: refine os filtros da consulta para ver o restante."},
        {10, 10, 10, ""},  // exactly at the cap: nothing was cut
        {1234567, 5, 5, ""},
    };
    for (const auto& c : cases) {
        Query q(conn());
        q.setRowCap(c.cap);
        q.setSql("SELECT n, 'ação ' || n AS texto FROM generate_series(1, :N) AS n");
        q.setParam("N", c.rows);
        q.open();
        EXPECT_EQ(q.recordCount(), c.kept) << c.cap;
        EXPECT_EQ(q.truncated(), !c.notice.empty()) << c.cap;
        EXPECT_EQ(q.truncationNotice(), c.notice);
        q.last();
        EXPECT_EQ(q.field("TEXTO").asString(), "ação " + std::to_string(c.kept));
    }
    Query huge(conn());
    huge.setRowCap(1500000);
    huge.setSql(kHugeResult);
    huge.open();
    EXPECT_EQ(huge.recordCount(), 1500000);
    EXPECT_EQ(
        huge.truncationNotice(),
        "O resultado foi cortado em 1.500.000 linhas: refine os filtros da consulta para ver o restante.");
    EXPECT_EQ(scalar("SELECT 'ainda utilizável'"), "ainda utilizável");
}

TEST_F(StreamingTest, CompactRowsKeepNullsEmptyTextsAndLongValuesApart) {
    Query q(conn());
    q.setSql(
        "SELECT * FROM (VALUES (1, NULL, ''), (2, repeat('x', 3000000), 'O''Brien \"(50%)\" & $'), "
        "(3, '', NULL)) AS t(id, a, b) ORDER BY id");
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    EXPECT_TRUE(q.field("A").isNull());
    EXPECT_FALSE(q.field("B").isNull());
    EXPECT_EQ(q.field("B").asString(), "");
    q.next();
    EXPECT_EQ(q.field("A").asString().size(), 3000000u) << "a row bigger than a block";
    EXPECT_EQ(q.field("B").asString(), "O'Brien \"(50%)\" & $");
    q.next();
    EXPECT_FALSE(q.field("A").isNull());
    EXPECT_TRUE(q.field("B").isNull());
}

TEST_F(StreamingTest, StoppingAStreamCancelsTheRestAndTheConnectionGoesOn) {
    int seen = 0;
    const Result description = conn().stream(kHugeResult, {}, [&](const Result& rows, int row) {
        EXPECT_EQ(rows.value(row, 0), std::to_string(++seen));
        return seen < 10;
    });
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(description.columnName(0), "n") << "described though the end never came";
    EXPECT_EQ(scalar("SELECT 40 + 2"), "42");

    // Inside a transaction the rest is read and dropped: a cancel would abort the transaction.
    conn().execute("CREATE TABLE T (N INTEGER)");
    // A command with rows is no query a cursor takes: it still streams, and runs once.
    std::string returned;
    conn().stream("INSERT INTO T VALUES (0) RETURNING N + 40", {}, [&](const Result& rows, int row) {
        returned = rows.value(row, 0);
        return true;
    });
    EXPECT_EQ(returned, "40");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM T"), "1");

    Transaction transaction(conn());
    conn().execute("INSERT INTO T VALUES (1)");
    seen = 0;
    conn().stream("SELECT generate_series(1, 20000)", {}, [&](const Result&, int) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
    conn().execute("INSERT INTO T VALUES (2)");
    transaction.commit();
    EXPECT_EQ(scalar("SELECT SUM(N) FROM T"), "3");
}

TEST_F(StreamingTest, AStreamInsideAStreamLeavesTheOuterOneWhole) {
    std::vector<std::string> pairs;
    conn().stream("SELECT generate_series(1, 3000)", {}, [&](const Result& outer, int row) {
        const std::string n(outer.value(row, 0));
        int inner = 0;
        conn().stream(kHugeResult, {}, [&](const Result&, int) { return ++inner < 2; });
        pairs.push_back(n + ":" + std::to_string(inner));
        return pairs.size() < 300;
    });
    ASSERT_EQ(pairs.size(), 300u);
    EXPECT_EQ(pairs.back(), "300:2");
    EXPECT_EQ(scalar("SELECT 'fim'"), "fim");
}

TEST_F(StreamingTest, AnErrorAfterTheFirstRowsStillSurfaces) {
    int seen = 0;
    try {
        conn().stream("SELECT 10 / (n - 5) FROM generate_series(1, 10) AS n", {}, [&](const Result&, int) {
            ++seen;
            return true;
        });
        FAIL() << "division by zero not reported";
    } catch (const DbError& e) {
        EXPECT_EQ(e.sqlstate(), "22012");
    }
    EXPECT_LE(seen, 4);
    EXPECT_EQ(scalar("SELECT 1"), "1");
    // A row handler's own failure stops the statement and reaches the caller.
    EXPECT_THROW(
        conn().stream(kHugeResult, {}, [](const Result&, int) -> bool { throw std::runtime_error("x"); }),
        std::runtime_error);
    EXPECT_EQ(scalar("SELECT 2"), "2");
}

// A caller that takes at most a batch of rows gets them with the cursor opened and ended in one go: no
// cursor or transaction stays behind, whether the result is shorter, exact or longer, inside another stream
// too; an error in those rows and a failing handler still reach the caller.
TEST_F(StreamingTest, AStreamBoundToOneBatchEndsWithIt) {
    struct Case {
        int rows;
        std::int64_t atMost;
    };
    const Case cases[] = {{0, 5}, {4, 5}, {5, 5}, {6, 5}, {100000, 101}, {2000, 1000}, {2000, 1001}};
    const auto streamed = [&](int rows, std::int64_t atMost) {
        std::int64_t seen = 0;
        conn().stream(
            "SELECT n, 'ação ' || n FROM generate_series(1, $1) AS n", {Value(rows)},
            [&](const Result& batch, int row) {
                EXPECT_EQ(batch.value(row, 1), "ação " + std::to_string(++seen));
                return seen < atMost;
            },
            atMost);
        return seen;
    };
    const auto cursorsLeft = [&] {
        return scalar("SELECT COUNT(*) FROM pg_cursors WHERE name LIKE 'corvane%'");
    };
    for (const auto& c : cases) {
        EXPECT_EQ(streamed(c.rows, c.atMost), std::min<std::int64_t>(c.rows, c.atMost)) << c.rows;
        EXPECT_EQ(cursorsLeft(), "0") << c.rows;
        EXPECT_FALSE(conn().inTransaction());
    }

    std::vector<std::int64_t> inner;
    conn().stream("SELECT generate_series(1, 3)", {}, [&](const Result&, int) {
        inner.push_back(streamed(10, 2));
        return true;
    });
    EXPECT_EQ(inner, (std::vector<std::int64_t>{2, 2, 2}));
    EXPECT_EQ(cursorsLeft(), "0");

    EXPECT_THROW(conn().stream(
                     "SELECT 10 / (generate_series(1, 100000000) - 5)", {},
                     [](const Result&, int) { return true; }, 101),
                 DbError);
    EXPECT_THROW(conn().stream(
                     kHugeResult, {}, [](const Result&, int) -> bool { throw std::runtime_error("x"); }, 3),
                 std::runtime_error);
    EXPECT_EQ(cursorsLeft(), "0");
    EXPECT_FALSE(conn().inTransaction());
}

// A grid's dataset reads only the rows of its first page when more follow; any use beyond them reads the
// statement as it was opened again, held up to the window size, else as a window.
TEST_F(StreamingTest, AnOpenLeftUndecidedDecidesWhenTheRowsAreUsed) {
    struct Case {
        int rows;
        bool undecided;
        bool windowed;
        int held;
    };
    const Case cases[] = {{2, false, false, 2},
                          {3, false, false, 3},
                          {4, true, false, 4},
                          {10, true, false, 10},
                          {11, true, true, 10}};
    for (const auto& c : cases) {
        Query q(conn());
        q.setWindowAbove(10, 3);
        q.setSql("SELECT n, 'ação ' || n AS texto FROM generate_series(1, :N) AS n");
        q.setParam("N", c.rows);
        q.open();
        EXPECT_EQ(q.undecided(), c.undecided) << c.rows;
        if (c.undecided) {
            Query::FirstRowsHold hold(q);
            EXPECT_TRUE(q.windowed());
            EXPECT_EQ(q.recordCount(), 3);
            q.moveTo(2);
            EXPECT_EQ(q.field("TEXTO").asString(), "ação 3");
            q.first();
        }
        q.setParam("N", 1);  // not opened again: the decision reads what was opened
        int walked = 0;
        for (q.first(); !q.eof(); q.next()) ++walked;
        EXPECT_FALSE(q.undecided());
        EXPECT_EQ(q.windowed(), c.windowed) << c.rows;
        EXPECT_EQ(walked, c.held) << c.rows;
        EXPECT_EQ(q.recordCount(), c.held) << c.rows;
    }

    // A dataset with an order (or a filter) of its own holds its rows as before.
    Query sorted(conn());
    sorted.setWindowAbove(10, 3);
    sorted.addIndex("desc", "N", true);
    sorted.setIndexName("desc");
    sorted.setSql("SELECT n FROM generate_series(1, 8) AS n");
    sorted.open();
    EXPECT_FALSE(sorted.undecided());
    EXPECT_EQ(sorted.field("N").asString(), "8");
}

TEST_F(StreamingTest, DescribingTellsTheColumnsWithoutRunningTheStatement) {
    Query q(conn());
    q.setSql("SELECT 1 / 0 AS total, CAST(:NOME AS text) AS nome, CURRENT_DATE AS \"Dia\" FROM pg_sleep(30)");
    q.setParam("NOME", "x");
    const auto started = std::chrono::steady_clock::now();
    const auto fields = q.describeFields();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the statement ran";
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "TOTAL");
    EXPECT_EQ(fields[0].kind, FieldKind::Integer);
    EXPECT_EQ(fields[1].name, "NOME");
    EXPECT_EQ(fields[2].name, "Dia");
    EXPECT_FALSE(q.isOpen());

    q.setSql("SELECT NO_SUCH_COLUMN FROM pg_class");
    EXPECT_THROW(q.describeFields(), DbError);
    EXPECT_EQ(scalar("SELECT 3"), "3");
}

TEST_F(StreamingTest, CancelAndTimeoutStopALongStatementAndTheConnectionGoesOn) {
    // Cancelled from another thread, as the session's interrupt does. A request that reaches the server
    // before the statement does is dropped there, so it is repeated until the statement ends.
    std::atomic<bool> finished{false};
    std::thread canceller([&] {
        while (!finished) {
            std::this_thread::sleep_for(100ms);
            if (!finished) conn().cancel();
        }
    });
    std::string error = "not cancelled";
    try {
        conn().execute("SELECT pg_sleep(60)");
    } catch (const DbError& e) {
        error = e.what();
    }
    finished = true;
    canceller.join();
    EXPECT_EQ(error, "Comando cancelado pelo usuário");
    EXPECT_EQ(scalar("SELECT 'depois'"), "depois");
    conn().cancel();  // nothing runs: harmless, and the next statement is not hit
    EXPECT_EQ(scalar("SELECT 'ok'"), "ok");

    ConnectionSettings limited = db_.settings();
    limited.statementTimeout = 200ms;
    Connection timed(limited);
    try {
        timed.execute("SELECT pg_sleep(60)");
        FAIL() << "no timeout";
    } catch (const DbError& e) {
        EXPECT_STREQ(e.what(), "Tempo limite do comando esgotado");
    }
    EXPECT_EQ(std::string(timed.execute("SELECT 5").value(0, 0)), "5");
}

}  // namespace
