/*
 * Checks ConnectionPool and SessionConnection against a real PostgreSQL test database. Each pool
 * adds an application_name built from the test schema, so counting or terminating rows of
 * pg_stat_activity touches only that pool's backends and never the fixture's own connection. The
 * cases cover lending limits and rollback of transactions left open, replacing links the server
 * dropped without running a commit twice, and caching an unreachable state. They also cover
 * sessions that hold a link only inside an event, cancelling from another thread, and parallel
 * leases capped by a session limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "db/ConnectionPool.hpp"
#include "db/DbError.hpp"
#include "db/SessionConnection.hpp"
#include "support/TestDatabase.hpp"

namespace corvane::db {
namespace {

using namespace std::chrono_literals;

// The pool's links carry an application name of their own, so the test can find (and end) exactly them.
class ConnectionPoolTest : public ::testing::Test {
  protected:
    // db_ is declared before appName_ and settings_, so it is already built when these
    // initialisers call db_.schema() and db_.settings().
    ConnectionPoolTest()
        : appName_("pooltest_" + db_.schema()),
          settings_{db_.settings().address + " application_name=" + appName_, "", ""} {}

    std::string scalar(const std::string& sql) {
        return std::string(db_.connection().execute(sql).value(0, 0));
    }
    int backends() {
        return std::stoi(
            scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" + appName_ + "'"));
    }
    // What a database restart does to the pool's idle links.
    void terminateBackends() {
        db_.connection().execute(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + appName_ +
            "'");
        // pg_terminate_backend only signals the backends, and their rows leave pg_stat_activity
        // later. The test therefore polls up to 100 × 20 ms before going on.
        for (int i = 0; i < 100 && backends() > 0; ++i) std::this_thread::sleep_for(20ms);
    }

    test::TestDatabase db_;
    const std::string appName_;
    const ConnectionSettings settings_;
};

TEST_F(ConnectionPoolTest, LeasesHoldALinkOnlyForAStatementOrATransactionAndNeverMoreThanTheSize) {
    // The pool lends at most two links. A lease by itself holds nothing until it runs a statement
    // or begins a transaction.
    ConnectionPool pool(settings_, 2, 300ms);
    {
        auto a = pool.acquire();
        auto b = pool.acquire();
        EXPECT_EQ(pool.openLinks(), 0u);  // no statement, no link
        a->execute("SELECT 1");
        b->execute("SELECT 1");
        // a gave its link back after its statement, and b borrowed that same link, so only one was
        // ever opened.
        EXPECT_EQ(pool.openLinks(), 1u) << "each statement gave its link back";
        a->begin();
        b->begin();
        // begin() keeps a link across statements, so two open transactions hold two backends.
        EXPECT_EQ(backends(), 2);
        auto c = pool.acquire();
        try {
            // Both links are taken by open transactions, so the third lease's statement fails with
            // the pool's connection error.
            c->execute("SELECT 1");
            FAIL() << "a third link was lent";
        } catch (const DbError& e) {
            EXPECT_STREQ(e.what(), "Falha ao conectar no banco de dados!");
        }
    }
    // The leases above were destroyed with their transactions still open. Twenty statements that
    // follow open no third link, so the two links came back and were rolled back rather than
    // closed.
    for (int i = 0; i < 20; ++i) pool.acquire()->execute("SELECT 1");
    EXPECT_EQ(pool.openLinks(), 2u);
    EXPECT_EQ(pool.idleLinks(), 2u) << "the transactions left open were rolled back and their links kept";
}

TEST_F(ConnectionPoolTest, LinksTheServerDroppedAreReplacedButACommitInDoubtIsNeverRunAgain) {
    db_.connection().execute("CREATE TABLE T (N INTEGER)");
    ConnectionPool pool(settings_, 4);
    auto lease = pool.acquire();
    {
        // While lease holds one link in its transaction, other has to open a second, which leaves
        // two idle links once both are done.
        auto other = pool.acquire();
        lease->begin();
        other->execute("SELECT 1");
        lease->commit();
    }
    EXPECT_EQ(pool.idleLinks(), 2u);
    terminateBackends();
    // The idle links are dead now. The statement still runs, on a fresh link, and openLinks of 1
    // shows that the dead ones were dropped.
    lease->execute("INSERT INTO T VALUES (1)");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM T"), "1");
    EXPECT_EQ(pool.openLinks(), 1u);

    lease->begin();
    lease->execute("INSERT INTO T VALUES (2)");
    terminateBackends();
    // The server may or may not have applied a commit whose link died, so the commit throws
    // instead of running again. The count of 1 shows that row 2 was never written.
    EXPECT_THROW(lease->commit(), DbError);
    EXPECT_FALSE(lease->inTransaction());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM T"), "1");
    EXPECT_EQ(lease->execute("SELECT COUNT(*) FROM T").value(0, 0), "1");  // and the lease goes on
}

TEST_F(ConnectionPoolTest, AnUnreachableDatabaseIsOneFailureAndReachableAsksNoMoreThanOnceASecond) {
    ConnectionPool down({"host=127.0.0.1 port=1 dbname=nada connect_timeout=2", "", ""}, 4);
    // Port 1 refuses at once, so acquiring and running give one DbError and leave no link behind.
    EXPECT_THROW(down.acquire()->execute("SELECT 1"), DbError);
    const auto start = std::chrono::steady_clock::now();
    // Fifty calls within 900 ms show that reachable() answers from the last failure and does not
    // dial again each time.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(down.reachable());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);  // answered from the last failure
    EXPECT_EQ(down.openLinks(), 0u);

    ConnectionPool up(settings_, 4);
    EXPECT_TRUE(up.reachable());
    // Two calls in a row leave one backend, so the second did not open another link.
    EXPECT_TRUE(up.reachable());
    EXPECT_EQ(backends(), 1);  // the probe's link waits idle for the next borrower
}

TEST_F(ConnectionPoolTest, ASessionHoldsALinkOnlyWithinAnEventAndRollsBackWhatTheEventLeftOpen) {
    db_.connection().execute("CREATE TABLE T (N INTEGER)");
    // A single link is shared by both sessions, so the second can only get it once the first gives
    // it back.
    ConnectionPool pool(settings_, 1);
    SessionConnection first(pool);
    SessionConnection second(pool);
    first.connection().begin();
    first.connection().execute("INSERT INTO T VALUES (1)");
    // Ending the event rolls back the open transaction and returns the link. The second session's
    // count of 0 confirms the insert was undone.
    first.endEvent();
    EXPECT_FALSE(first.connection().inTransaction());
    // One link for both: the second session gets it as soon as the first event ended.
    EXPECT_EQ(second.connection().execute("SELECT COUNT(*) FROM T").value(0, 0), "0");
    second.endEvent();
    EXPECT_EQ(pool.idleLinks(), 1u);
}

TEST_F(ConnectionPoolTest, AnotherThreadCancelsTheStatementASessionRuns) {
    ConnectionPool pool(settings_, 2);
    SessionConnection session(pool);
    EXPECT_FALSE(session.cancelRunningStatement());  // nothing borrowed, nothing to cancel
    // The sleep runs on the session's link in another thread, and a cancelled statement yields its
    // SQLSTATE in place of "finished".
    auto running = std::async(std::launch::async, [&] {
        try {
            session.connection().execute("SELECT pg_sleep(30)");
            return std::string("finished");
        } catch (const DbError& e) {
            return e.sqlstate();
        }
    });
    bool sent = false;
    // Polls up to 200 × 20 ms until the sleep is active on the server, because a cancel sent
    // before the statement starts has nothing to stop.
    for (int i = 0; i < 200 && !sent; ++i) {
        std::this_thread::sleep_for(20ms);
        if (std::stoi(scalar("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" + appName_ +
                             "' AND query LIKE 'SELECT pg_sleep%' AND state = 'active'")) > 0)
            sent = session.cancelRunningStatement();
    }
    ASSERT_TRUE(sent);
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(running.get(), "57014");  // query_canceled
    session.endEvent();
}

TEST_F(ConnectionPoolTest, ASessionRunsSideBySideOnNoMoreConnectionsThanItsLimit) {
    ConnectionPool pool(settings_, 8);
    SessionConnection session(pool, 3);
    // Asking for five parallel leases returns only the session's limit of three.
    auto parallel = session.parallelConnections(5);
    ASSERT_EQ(parallel.size(), 3u);
    std::vector<std::future<std::string>> results;
    for (auto& lease : parallel)
        results.push_back(std::async(std::launch::async, [&lease] {
            // Each lease runs on its own thread. Three different backend pids show that they
            // really are three links.
            return std::string(lease->execute("SELECT pg_backend_pid()::text").value(0, 0));
        }));
    std::set<std::string> pids;
    for (auto& result : results) pids.insert(result.get());
    EXPECT_EQ(pids.size(), 3u);
    // Dropping the leases returns all three links to the pool as idle.
    parallel.clear();
    EXPECT_EQ(pool.idleLinks(), 3u);
}

}  // namespace
}  // namespace corvane::db
