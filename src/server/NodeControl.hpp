#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/Connection.hpp"
#include "server/Config.hpp"

namespace corvane::server {

// This process as one node of several on the same system database. A thread of its own, on a link of its
// own (outside the pool), listens for "end this session" messages addressed to any node, writes the node's
// heartbeat and closes the registry rows of nodes that fell silent (crashed) for longer than the deadline.
//
// A message names a session id; the node that holds it ends it. A node that lost its link may have missed
// messages: when the link is back it ends every live session of its own whose registry row was closed
// meanwhile (the row is always closed before the message is sent, in the same transaction).
class NodeControl {
  public:
    struct Hooks {
        // Ends the session with that id if it lives here, its browser told the reason.
        std::function<void(const std::string& sessionId, const std::string& reason)> endSession;
        // The ids of the sessions living here.
        std::function<std::vector<std::string>()> liveSessionIds;
    };

    static constexpr const char* kChannel = "corvane_sessoes";

    NodeControl(db::ConnectionSettings database, NodeSettings settings, Hooks hooks);
    ~NodeControl();
    NodeControl(const NodeControl&) = delete;
    NodeControl& operator=(const NodeControl&) = delete;

    // Starts the thread; its first heartbeat is written before this returns when the database answers.
    void start();
    // Stops the thread and removes the node's heartbeat row.
    void stop();

    const std::string& name() const { return settings_.name; }

    // Closes the node's active registry rows, and those no node owns (from before nodes were named).
    static void closeSessionsOf(db::Connection& connection, const std::string& node);

    // Tells whichever node holds the session to end it (delivered when the caller's transaction commits).
    static void announceSessionEnd(db::Connection& connection, const std::string& sessionId,
                                   const std::string& reason);

  private:
    void stopThread();
    void run();
    bool connect();
    void disconnect();
    void beat();
    void warnIfNameInUse();
    void closeRowsOfSilentNodes();
    void catchUp();
    void deliverNotifications();
    void waitForWork(std::chrono::milliseconds timeout);

    db::ConnectionSettings database_;
    NodeSettings settings_;
    Hooks hooks_;
    pg_conn* link_ = nullptr;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    bool firstBeat_ = true;
    // Since when this node's own beats have been written without a break: only a node that has itself been
    // connected for the whole deadline may judge another node's silence (after a database outage every node
    // is silent for a while).
    std::chrono::steady_clock::time_point healthySince_{};
    bool healthy_ = false;
    std::thread thread_;
};

}  // namespace corvane::server
