/*
 * Checks NodeControl against a test database. A node's hooks report which sessions it ended, and a
 * node also removes the sessions of silent nodes and clears its own rows when it stops. Each test
 * migrates the schema, seeds SESSION_CONTROL and NODE_HEARTBEAT rows, and builds a node whose
 * endSession hook records (id, reason) pairs under a mutex and whose liveSessionIds hook returns a
 * fixed list. The node is started, its background work is awaited by polling with eventually(),
 * and it is stopped before the test ends. The node's link is tagged with the schema name, so
 * pg_terminate_backend can cut that link alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "server/Atualizador.hpp"
#include "server/NodeControl.hpp"
#include "support/TestDatabase.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls until the condition holds, for at most 30 s (a loaded machine).
template <typename Condition>
bool eventually(Condition condition) {
    // Checks every 20 ms for up to 30 s, then once more after the deadline, so a condition that
    // turns true right at the end still counts.
    for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        if (condition()) return true;
    }
    return condition();
}

class NodeControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log directory exists only for the migration and is removed afterwards.
        const fs::path logs = fs::temp_directory_path() / ("corvane-log-" + db_.schema());
        server::Atualizador(conn(), logs).runSchemaMigration();
        fs::remove_all(logs);
    }

    db::Connection& conn() { return db_.connection(); }

    void addSession(const std::string& id, const std::string& node, int active) {
        // The ID is the current maximum plus 1, or 1 in an empty table. An empty node becomes NULL
        // through NULLIF.
        conn().execute(
            "INSERT INTO SESSION_CONTROL (ID, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, USER_AGENT, ACTIVE, "
            "NODE) "
            "VALUES ((SELECT COALESCE(MAX(ID), 0) + 1 FROM SESSION_CONTROL), 'U', :ID, '127.0.0.1', "
            "LOCALTIMESTAMP, 'A', :ACTIVE, NULLIF(:NODE, ''))",
            {{"ID", id}, {"ACTIVE", active}, {"NODE", node}});
    }

    std::string active(const std::string& id) {
        // Returns the first row's ACTIVE as a string, such as "0" or "1".
        return std::string(
            conn()
                .execute("SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = :ID", {{"ID", id}})
                .value(0, 0));
    }

    // The node's own link carries an application name of its own, so a test can end exactly that link.
    server::NodeControl makeNode(const std::string& name, int heartbeatMs, int deadlineMs,
                                 std::vector<std::string> live = {}) {
        db::ConnectionSettings settings = db_.settings();
        settings.address += " application_name=" + db_.schema();
        server::NodeControl::Hooks hooks;
        hooks.endSession = [this](const std::string& id, const std::string& reason) {
            std::lock_guard lock(mutex_);
            ended_.emplace_back(id, reason);
        };
        // The list is captured by value, so every call returns the same ids.
        hooks.liveSessionIds = [live] { return live; };
        return server::NodeControl(settings, {name, heartbeatMs, deadlineMs}, std::move(hooks));
    }

    bool wasEnded(const std::string& id, const std::string& reason) {
        std::lock_guard lock(mutex_);
        // Both id and reason must match exactly, and an empty reason is a value of its own.
        return std::find(ended_.begin(), ended_.end(), std::pair(id, reason)) != ended_.end();
    }

    test::TestDatabase db_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> ended_;
};

TEST_F(NodeControlTest, EndsAnnouncedSessionsAndCatchesUpOnTheOnesItMissedWhileAway) {
    addSession("closed-while-away", "a", 0);
    addSession("announced", "a", 1);
    addSession("missed", "a", 1);
    // Heartbeat 100 ms, deadline 1000 ms. "never-logged-in" is live but has no row, so the node
    // has nothing to end it for.
    auto node = makeNode("a", 100, 1000, {"closed-while-away", "announced", "missed", "never-logged-in"});
    node.start();
    // This row was already inactive before start, and the node ends it with an empty reason.
    EXPECT_TRUE(eventually([&] { return wasEnded("closed-while-away", ""); }));

    server::NodeControl::announceSessionEnd(conn(), "announced", "Motivo do fim");
    EXPECT_TRUE(eventually([&] { return wasEnded("announced", "Motivo do fim"); }));

    // Closed while the node's link is gone: no message reaches it, the row tells it once it is back.
    conn().execute("UPDATE SESSION_CONTROL SET ACTIVE = 0 WHERE SESSION_ID = 'missed'");
    // The row is changed first and the node's link cut after, so only the row can tell the node
    // about the change once the link is back.
    conn().execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = :NAME",
                   {{"NAME", db_.schema()}});
    EXPECT_TRUE(eventually([&] { return wasEnded("missed", ""); }));
    EXPECT_FALSE(wasEnded("never-logged-in", ""));
    node.stop();
}

TEST_F(NodeControlTest, SilentNodesLoseTheirRowsAndAStoppingNodeClosesOnlyItsOwn) {
    conn().execute(
        "INSERT INTO NODE_HEARTBEAT (NODE, STARTED, LAST_BEAT) SELECT 'crashed', NOW - INTERVAL '2 hours', "
        "NOW - "
        "INTERVAL '1 hour' FROM (SELECT CURRENT_TIMESTAMP AT TIME ZONE 'UTC' AS NOW) T UNION ALL SELECT "
        "'alive', "
        "NOW, NOW + INTERVAL '1 day' FROM (SELECT CURRENT_TIMESTAMP AT TIME ZONE 'UTC' AS NOW) T");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"of-crashed", "crashed"}, {"of-alive", "alive"}, {"of-this", "this"}, {"of-nobody", ""}};
    for (const auto& [id, node] : rows) addSession(id, node, 1);

    auto node = makeNode("this", 50, 300);
    node.start();
    // The crashed node's session is closed, and its heartbeat row is gone, as the count of 2 below
    // shows.
    ASSERT_TRUE(eventually([&] { return active("of-crashed") == "0"; }));
    EXPECT_EQ(conn().execute("SELECT NODE FROM NODE_HEARTBEAT ORDER BY NODE").rowCount(), 2);  // alive, this
    for (const char* id : {"of-alive", "of-this", "of-nobody"}) EXPECT_EQ(active(id), "1") << id;

    node.stop();
    // Called after stop(), it closes the rows of 'this' and the rows with no node, while 'alive'
    // keeps its session.
    server::NodeControl::closeSessionsOf(conn(), "this");
    EXPECT_EQ(active("of-this"), "0");
    EXPECT_EQ(active("of-nobody"), "0");  // rows from before nodes had names
    EXPECT_EQ(active("of-alive"), "1");
    EXPECT_EQ(conn().execute("SELECT 1 FROM NODE_HEARTBEAT WHERE NODE = 'this'").rowCount(), 0);
}

}  // namespace
}  // namespace corvane
