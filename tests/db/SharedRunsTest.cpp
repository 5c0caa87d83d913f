/*
 * Checks that identical statements issued at the same time by separate connections run once on the
 * server, that every caller gets the whole result or the same error, and that a result cache
 * serves small results. The fixture holds an exclusive advisory lock while the callers start, so
 * each statement blocks on its shared lock until the test releases it. Each run takes the next
 * value of a sequence, so the run number a caller reads tells whether it shared a run or got a
 * cached one. Calls go through fetch, usually batched by together, and the fixture turns the cache
 * off before and after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/ConnectionPool.hpp"
#include "db/DbError.hpp"
#include "db/Query.hpp"
#include "db/SharedRuns.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::db;
using namespace std::chrono_literals;

namespace {

// Each run of the statement draws the next number of a sequence, so equal numbers mean one shared run; it
// waits for the test's advisory lock, so the callers can all line up behind the first run.
constexpr const char* kCountedRun =
    "SELECT N, RUN FROM generate_series(1, :ROWS) AS N, "
    "(SELECT nextval('RUNS') AS RUN, pg_advisory_xact_lock_shared(2811) AS GATE) AS R WHERE :USUARIO = "
    ":USUARIO";
// Every row divides by zero, so the statement fails after it passes the same gate, and callers
// that joined its run should all receive that one error.
constexpr const char* kFailingRun =
    "SELECT N / (N - N) AS X FROM generate_series(1, 3) AS N, "
    "(SELECT pg_advisory_xact_lock_shared(2811) AS GATE) AS R";

class SharedRunsTest : public ::testing::Test {
  protected:
    // The sequence makes the first run read 1, the next 2, and so on; empty cache limits turn the
    // cache off so only tests that set limits see cached results.
    SharedRunsTest() {
        db_.connection().execute("CREATE SEQUENCE RUNS");
        sharedRuns().setCacheLimits({});
    }
    // Turning the cache off again keeps limits and kept results set by one test out of the next.
    ~SharedRunsTest() override { sharedRuns().setCacheLimits({}); }

    struct Outcome {
        // Stays -1 when takeFetched throws, which the failing-run checks rely on.
        int rows = -1;
        std::string run;  // the sequence number every row carries
        std::string error;
        // Read from cachedAsOf before the fetch is handed over, since takeFetched consumes it.
        bool fromCache = false;
    };

    // One fetch of the statement on a connection of its own, as a page of one session would run it.
    Outcome fetch(const std::string& sql, const std::string& user = "MARIA", int rows = 20000,
                  bool fresh = false) {
        // Each call takes its own pooled connection, so concurrent calls are separate sessions and
        // cannot share a run through one connection.
        Connection connection(pool_);
        Query query(connection);
        query.setSql(sql);
        // Parameters are set only when present, since kFailingRun has neither ROWS nor USUARIO.
        if (query.hasParam("ROWS")) query.setParam("ROWS", rows);
        if (query.hasParam("USUARIO")) query.setParam("USUARIO", user);
        Query::Fetch fetch = query.prepareFetch();
        fetch.setFresh(fresh);
        fetch.run(connection);
        Outcome outcome;
        outcome.fromCache = fetch.cachedAsOf().has_value();
        try {
            // A failure of the run, shared or not, surfaces here as a DbError; rows then stay -1
            // and run stays empty.
            query.takeFetched(std::move(fetch));
        } catch (const DbError& error) {
            outcome.error = error.what();
            return outcome;
        }
        outcome.rows = query.recordCount();
        // Every row carries the same RUN from the one-row subselect, so reading the last row is
        // enough.
        query.last();
        outcome.run = query.field("RUN").asString();
        return outcome;
    }

    // Runs the calls at the same time, held behind the advisory lock until `lined` says they are lined up.
    std::vector<Outcome> together(const std::vector<std::function<Outcome()>>& calls,
                                  const std::function<bool()>& lined) {
        // The gate uses its own connection, not the pool, so all 16 pooled connections stay free
        // for the callers.
        Connection gate(db_.settings());
        gate.execute("SELECT pg_advisory_lock(2811)");
        std::vector<Outcome> outcomes(calls.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < calls.size(); ++i)
            threads.emplace_back([&, i] { outcomes[i] = calls[i](); });
        // Polls at most 600 times 50 ms, about 30 seconds; the lock is released even if lined
        // never holds, so a stuck wait ends in failed expectations instead of a hang.
        for (int tries = 0; tries < 600 && !lined(); ++tries) std::this_thread::sleep_for(50ms);
        gate.execute("SELECT pg_advisory_unlock(2811)");
        for (auto& thread : threads) thread.join();
        return outcomes;
    }

    // Counts sessions blocked on advisory key 2811, which is how a test without shared runs knows
    // all its callers reached the gate.
    int waitingBackends() {
        Connection probe(db_.settings());
        return std::stoi(std::string(
            probe
                .execute("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND "
                         "objid = 2811")
                .value(0, 0)));
    }

    // A value of "1" after six callers means nextval was evaluated once, so only one statement
    // reached the server.
    std::string lastRun() {
        return std::string(db_.connection().execute("SELECT last_value FROM RUNS").value(0, 0));
    }

    corvane::test::TestDatabase db_;
    // Sixteen connections cover the six concurrent callers plus the follow-up fetches.
    ConnectionPool pool_{db_.settings(), 16};
};

TEST_F(SharedRunsTest, IdenticalStatementsAtTheSameTimeRunOnceAndEveryCallerGetsTheWholeResultOrTheError) {
    constexpr int kCallers = 6;
    const auto joined = sharedRuns().joinedRuns();
    std::vector<std::function<Outcome()>> calls(kCallers, [&] { return fetch(kCountedRun); });
    // The first caller starts the run and the other five join it, so lining up means joinedRuns
    // grew by kCallers - 1 = 5.
    const auto lined = [&] { return sharedRuns().joinedRuns() - joined == kCallers - 1; };
    for (const Outcome& outcome : together(calls, lined)) {
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.rows, 20000);
        EXPECT_EQ(outcome.run, "1");
    }
    EXPECT_EQ(lastRun(), "1");

    const auto failingJoined = sharedRuns().joinedRuns();
    std::vector<std::function<Outcome()>> failing(kCallers, [&] { return fetch(kFailingRun); });
    const auto failingLined = [&] { return sharedRuns().joinedRuns() - failingJoined == kCallers - 1; };
    for (const Outcome& outcome : together(failing, failingLined)) {
        EXPECT_EQ(outcome.error, "ERROR:  division by zero");
        EXPECT_EQ(outcome.rows, -1);
    }
    // Nothing is left behind: the next run is a run of its own.
    EXPECT_EQ(fetch(kCountedRun).run, "2");
}

TEST_F(SharedRunsTest, DifferentUsersValuesOrDatabasesNeverShareARun) {
    // Only application_name differs from the main settings, and the test expects that to keep its
    // run apart from the others.
    ConnectionPool otherDatabase{
        ConnectionSettings{db_.settings().address + " application_name=outra", "", "", 0ms}, 4};
    const auto onOtherDatabase = [&] {
        Connection connection(otherDatabase);
        Query query(connection);
        query.setSql(kCountedRun);
        query.setParam("ROWS", 20000);
        query.setParam("USUARIO", "MARIA");
        Query::Fetch fetch = query.prepareFetch();
        fetch.run(connection);
        query.takeFetched(std::move(fetch));
        query.last();
        return Outcome{query.recordCount(), query.field("RUN").asString(), "", false};
    };
    const std::vector<std::function<Outcome()>> calls = {
        [&] { return fetch(kCountedRun, "MARIA"); },
        [&] { return fetch(kCountedRun, "JOAO"); },
        [&] { return fetch(kCountedRun, "MARIA", 10); },
        onOtherDatabase,
    };
    // None of the four calls may join another, so each blocks in its own backend and lining up
    // means four waiting on the lock.
    const auto outcomes = together(calls, [&] { return waitingBackends() == 4; });
    EXPECT_EQ(outcomes[0].rows, 20000);
    EXPECT_EQ(outcomes[1].rows, 20000);
    EXPECT_EQ(outcomes[2].rows, 10);
    EXPECT_EQ(outcomes[3].rows, 20000);
    std::vector<std::string> runs;
    for (const Outcome& outcome : outcomes) runs.push_back(outcome.run);
    std::sort(runs.begin(), runs.end());
    // The order in which the four runs draw from the sequence depends on lock grants, so the
    // numbers are sorted before comparing.
    EXPECT_EQ(runs, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(SharedRunsTest, TheCacheKeepsSmallResultsForItsWindowAndAFreshRunReadsAgain) {
    const auto noWait = [] { return true; };
    // Even a single call goes through together, so it passes the gate the same way; noWait
    // releases the lock at once.
    const auto alone = [&](const std::function<Outcome()>& call) { return together({call}, noWait).front(); };
    // A window of an hour, 64 MiB and at most 1000 rows: the 500-row results fit, while 1001 rows
    // go over the row bound.
    sharedRuns().setCacheLimits({1h, 64u << 20, 1000});
    struct Step {
        const char* what;
        std::function<Outcome()> call;
        std::string run;
        bool fromCache;
    };
    const Step steps[] = {
        {"first open runs", [&] { return fetch(kCountedRun, "MARIA", 500); }, "1", false},
        {"the next open is served from the cache", [&] { return fetch(kCountedRun, "MARIA", 500); }, "1",
         true},
        {"another user runs their own", [&] { return fetch(kCountedRun, "JOAO", 500); }, "2", false},
        {"a fresh run reads again", [&] { return fetch(kCountedRun, "MARIA", 500, true); }, "3", false},
        {"and is kept in turn", [&] { return fetch(kCountedRun, "MARIA", 500); }, "3", true},
        {"a result over the row limit is not kept", [&] { return fetch(kCountedRun, "MARIA", 1001); }, "4",
         false},
        {"so it runs again", [&] { return fetch(kCountedRun, "MARIA", 1001); }, "5", false},
    };
    // The steps share the cache and the sequence, so they must run in the listed order; the
    // expected run numbers count nextval calls across steps.
    for (const Step& step : steps) {
        const Outcome outcome = alone(step.call);
        EXPECT_EQ(outcome.run, step.run) << step.what;
        EXPECT_EQ(outcome.fromCache, step.fromCache) << step.what;
    }

    // Within a memory bound that holds one result, the least recently used goes first.
    sharedRuns().setCacheLimits({1h, 0, 1000});
    // The test comment says 40 KiB holds one 500-row result, so caching B evicts A; B is then
    // served from the cache and A must run again.
    sharedRuns().setCacheLimits({1h, 40u << 10, 1000});
    alone([&] { return fetch(kCountedRun, "A", 500); });
    alone([&] { return fetch(kCountedRun, "B", 500); });
    EXPECT_TRUE(alone([&] { return fetch(kCountedRun, "B", 500); }).fromCache);
    EXPECT_FALSE(alone([&] { return fetch(kCountedRun, "A", 500); }).fromCache);
    EXPECT_LE(sharedRuns().cachedBytes(), std::size_t{40u << 10});

    // Off: nothing is kept, and what was kept goes.
    sharedRuns().setCacheLimits({});
    // Turning the cache off also drops what it held, leaving zero bytes and forcing the next fetch
    // of A to run.
    EXPECT_EQ(sharedRuns().cachedBytes(), 0u);
    EXPECT_FALSE(alone([&] { return fetch(kCountedRun, "A", 500); }).fromCache);
}

}  // namespace
