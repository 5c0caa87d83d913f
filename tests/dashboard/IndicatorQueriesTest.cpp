#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/DashboardFilters.hpp"
#include "db/ConnectionPool.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::dashboard;
using namespace std::chrono_literals;
using framework::DataEvent;
using framework::TUniQuery;

namespace {

using Texts = std::vector<std::string>;

std::string eventName(DataEvent event) {
    switch (event) {
        case DataEvent::Opened:
            return "Opened";
        case DataEvent::Closed:
            return "Closed";
        case DataEvent::Refreshed:
            return "Refreshed";
        default:
            return "other";
    }
}

// What the page's controls and afterOpen handlers saw, in order, and whether all of it happened on the
// session's own thread.
struct Journal {
    Texts entries;
    std::thread::id sessionThread;
    bool offThread = false;

    // From here on, on this thread.
    void restart() {
        entries.clear();
        sessionThread = std::this_thread::get_id();
        offThread = false;
    }
    void add(std::string entry) {
        offThread = offThread || std::this_thread::get_id() != sessionThread;
        entries.push_back(std::move(entry));
    }
};

class RecordingLink : public framework::DataLink {
  public:
    RecordingLink(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}

  private:
    void dataEvent(DataEvent event) override { journal_.add(name_ + " " + eventName(event)); }
    Journal& journal_;
    std::string name_;
};

// A page of indicator queries on a session whose pool's links carry an application name of their own, so the
// test can count the backends the page keeps busy. The session may run 3 queries at once.
class IndicatorQueriesTest : public ::testing::Test {
  protected:
    static constexpr int kPerSession = 3;

    void start(std::chrono::milliseconds statementTimeout = 0ms) {
        pool_ = std::make_unique<db::ConnectionPool>(
            db::ConnectionSettings{db_.settings().address + " application_name=" + appName_, "", "",
                                   statementTimeout},
            8);
        config_.connectionsPerSession = kPerSession;
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_, *pool_);
            module_ = module.get();
            ts_.session().setModule(std::move(module));
            page_ = &ts_.session().createRoot<framework::TUniPage>("fmDashboard");
        });
    }

    // An indicator query; shown (through a page data source a control follows) unless told otherwise.
    TUniQuery& addQuery(const std::string& name, const std::string& sql, bool shown = true) {
        return *ts_.eval([&] {
            auto& query = page_->own<TUniQuery>(name, module_->UniConnection());
            query.setSql(sql);
            query.afterOpen = [this, name](db::Query&) { journal_.add("afterOpen " + name); };
            if (shown) {
                auto& source = page_->own<PageDataSource>("ds" + name, &query);
                links_.push_back(std::make_unique<RecordingLink>(journal_, "ds" + name));
                links_.back()->setDataSource(&source);
            }
            return &query;
        });
    }

    Texts run(const std::vector<TUniQuery*>& queries) {
        return ts_.eval([&] {
            journal_.restart();
            return runIndicatorQueries(*page_, queries);
        });
    }

    // Backends of the page running a statement, for at least minAgeMs.
    int activeBackends(db::Connection& connection, int minAgeMs = 0) {
        return std::stoi(
            std::string(connection
                            .execute("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = "
                                     ":A AND state = 'active' AND query_start < clock_timestamp() - "
                                     "make_interval(secs => :MS / 1000.0)",
                                     {{"A", appName_}, {"MS", std::int64_t{minAgeMs}}})
                            .value(0, 0)));
    }

    // Every link the page borrowed is back in the pool, and no parallel slot is held.
    void expectEverythingReturned() {
        EXPECT_EQ(pool_->parallelInUse(), 0u);
        EXPECT_EQ(pool_->idleLinks(), pool_->openLinks());
    }

    bool isOpen(TUniQuery& query) {
        return ts_.eval([&] { return query.isOpen(); });
    }

    test::TestDatabase db_;
    const std::string appName_ = "indicadores_" + db_.schema();
    std::unique_ptr<db::ConnectionPool> pool_;
    server::ServerConfig config_;
    test::TestSession ts_;
    session::TUniMainModule* module_ = nullptr;
    framework::Widget* page_ = nullptr;
    Journal journal_;
    std::vector<std::unique_ptr<RecordingLink>> links_;
};

// Six slow queries: the busiest moment, sampled from outside, shows as many backends as the session's limit
// allows, fewer when the server's limit has fewer slots, one when it has none.
TEST_F(IndicatorQueriesTest, NeverRunsMoreAtOnceThanTheSessionAndServerLimits) {
    start();
    std::vector<TUniQuery*> queries;
    for (int i = 1; i <= 6; ++i)
        queries.push_back(&addQuery("Query" + std::to_string(i),
                                    "SELECT " + std::to_string(i) + " AS N, pg_sleep(0.25) AS PAUSA"));
    struct Case {
        std::size_t serverLimit;
        int most;
    };
    db::Connection monitor(db_.settings());
    for (const auto& c : {Case{6, kPerSession}, Case{2, 2}, Case{0, 1}}) {
        pool_->setParallelLimit(c.serverLimit);
        std::atomic<bool> done{false};
        int most = 0;
        std::thread sampler([&] {
            while (!done) most = std::max(most, activeBackends(monitor));
        });
        const Texts errors = run(queries);
        done = true;
        sampler.join();
        EXPECT_EQ(errors, Texts(6));
        EXPECT_EQ(most, c.most) << "server limit " << c.serverLimit;
        for (TUniQuery* query : queries) EXPECT_TRUE(isOpen(*query));
        expectEverythingReturned();
    }
}

// Whether the queries run side by side or one after another, the page sees the same: each query's rows
// taken, its afterOpen run and its controls told right after, as it arrives, on the session's thread; an open
// query is refreshed and keeps its record, a closed one is opened.
TEST_F(IndicatorQueriesTest, PublishesEachAsItArrivesOnTheSessionThreadLikeTheSequentialPath) {
    start();
    db_.connection().execute("CREATE TABLE LOJAS (NOME VARCHAR(40))");
    db_.connection().execute("INSERT INTO LOJAS VALUES ('Belém'), ('O''Brien & Cia'), ('São Paulo')");
    auto& first = addQuery("QueryA", "SELECT N FROM generate_series(1, 3) AS N");
    auto& second = addQuery("QueryB", "SELECT NOME FROM LOJAS ORDER BY NOME");
    auto& unseen = addQuery("QueryC", "SELECT COUNT(*) AS N FROM LOJAS WHERE NOME LIKE :P", false);
    ts_.run([&] { unseen.setParam("P", "%&%"); });
    for (const std::size_t serverLimit : {6u, 0u}) {
        pool_->setParallelLimit(serverLimit);
        ts_.run([&] {
            first.close();
            second.open();
            second.moveTo(1);
        });
        db_.connection().execute("INSERT INTO LOJAS VALUES ('Aracaju')");
        EXPECT_EQ(run({&first, &second, &unseen}), Texts(3));
        Texts entries = journal_.entries;
        for (const auto& [taken, told] : {std::pair{"afterOpen QueryA", "dsQueryA Opened"},
                                          std::pair{"afterOpen QueryB", "dsQueryB Refreshed"}}) {
            const auto at = std::find(entries.begin(), entries.end(), taken);
            ASSERT_TRUE(at != entries.end() && at + 1 != entries.end()) << taken;
            EXPECT_EQ(*(at + 1), told) << "server limit " << serverLimit;
        }
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (Texts{"afterOpen QueryA", "afterOpen QueryB", "afterOpen QueryC",
                                  "dsQueryA Opened", "dsQueryB Refreshed"}))
            << "server limit " << serverLimit;
        EXPECT_FALSE(journal_.offThread);
        EXPECT_EQ(ts_.eval([&] { return first.recordCount(); }), 3);
        EXPECT_EQ(ts_.eval([&] { return second.field("NOME").asString(); }), "O'Brien & Cia");
        EXPECT_EQ(ts_.eval([&] { return unseen.field("N").asString(); }), "1");
        db_.connection().execute("DELETE FROM LOJAS WHERE NOME = 'Aracaju'");
    }
}

// The page's statements start slowest first, by what they took when they last ran, and a filter list never
// before an indicator query: one after another, they arrive in that order.
TEST_F(IndicatorQueriesTest, StartsTheSlowestFirstAndTheFilterListsLast) {
    start();
    pool_->setParallelLimit(0);
    auto& list = addQuery("QueryFiltro1", "SELECT 'lista' AS T");
    auto& quick = addQuery("QueryA", "SELECT 1 AS N");
    auto& slow = addQuery("QueryB", "SELECT 2 AS N, pg_sleep(0.5) AS P");
    const std::vector<TUniQuery*> queries{&list, &quick, &slow};
    run(queries);  // learns how long each takes
    run(queries);
    Texts taken;
    for (const auto& entry : journal_.entries)
        if (entry.starts_with("afterOpen ")) taken.push_back(entry);
    EXPECT_EQ(taken, (Texts{"afterOpen QueryB", "afterOpen QueryA", "afterOpen QueryFiltro1"}));
}

// A failing query gives its database text and is left closed, its controls told; the others open; and no
// connection or slot stays behind, on the parallel path as on the sequential one.
TEST_F(IndicatorQueriesTest, AFailingQueryGivesItsErrorAndTheOthersOpen) {
    start();
    db_.connection().execute("CREATE TABLE NAO_EXISTE (X INTEGER)");
    auto& good = addQuery("QueryA", "SELECT 'ação' AS T");
    auto& bad = addQuery("QueryB", "SELECT * FROM NAO_EXISTE");
    auto& later = addQuery("QueryC", "SELECT 1 / 0 AS X");
    auto& last = addQuery("QueryD", "SELECT 2 AS N");
    ts_.run([&] { bad.open(); });
    db_.connection().execute("DROP TABLE NAO_EXISTE");
    // Refreshed while open, then opened while closed: both fail alike.
    for (const std::size_t serverLimit : {6u, 0u}) {
        pool_->setParallelLimit(serverLimit);
        const Texts errors = run({&good, &bad, &later, &last});
        ASSERT_EQ(errors.size(), 4u);
        EXPECT_EQ(errors[0], "");
        EXPECT_NE(errors[1].find("nao_existe"), std::string::npos) << errors[1];
        EXPECT_NE(errors[2].find("division by zero"), std::string::npos) << errors[2];
        EXPECT_EQ(errors[3], "");
        EXPECT_TRUE(isOpen(good));
        EXPECT_FALSE(isOpen(bad));
        EXPECT_FALSE(isOpen(later));
        EXPECT_TRUE(isOpen(last));
        EXPECT_NE(std::find(journal_.entries.begin(), journal_.entries.end(), "dsQueryB Closed"),
                  journal_.entries.end());
        expectEverythingReturned();
    }
}

// A statement past the statement timeout fails alone with the message for it.
TEST_F(IndicatorQueriesTest, ATimedOutQueryFailsAlone) {
    start(300ms);
    auto& quick = addQuery("QueryA", "SELECT 1 AS N");
    auto& slow = addQuery("QueryB", "SELECT pg_sleep(5) AS P");
    auto& after = addQuery("QueryC", "SELECT 3 AS N");
    EXPECT_EQ(run({&quick, &slow, &after}), (Texts{"", "Tempo limite do comando esgotado", ""}));
    EXPECT_TRUE(isOpen(quick));
    EXPECT_FALSE(isOpen(slow));
    EXPECT_TRUE(isOpen(after));
    expectEverythingReturned();
}

// The user's cancel (it arrives outside the session's queue) reaches a statement running on a side-by-side
// connection: that query fails with the cancel message, the others open.
TEST_F(IndicatorQueriesTest, TheUsersCancelReachesTheSideBySideStatements) {
    start();
    auto& quick = addQuery("QueryA", "SELECT 1 AS N");
    auto& slow = addQuery("QueryB", "SELECT pg_sleep(30) AS P");
    db::Connection monitor(db_.settings());
    std::atomic<bool> sent{false};
    std::thread canceller([&] {
        for (int i = 0; i < 200 && !sent; ++i) {
            std::this_thread::sleep_for(25ms);
            if (activeBackends(monitor, 100) > 0)
                sent = module_->sessionConnection().cancelRunningStatement();
        }
    });
    const Texts errors = run({&quick, &slow});
    canceller.join();
    ASSERT_TRUE(sent);
    EXPECT_EQ(errors, (Texts{"", "Comando cancelado pelo usuário"}));
    EXPECT_TRUE(isOpen(quick));
    EXPECT_FALSE(isOpen(slow));
    expectEverythingReturned();
}

}  // namespace
