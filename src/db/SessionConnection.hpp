#pragma once

#include <mutex>
#include <vector>

#include "db/ConnectionPool.hpp"

namespace corvane::db {

// The database handle of one browser session. Its connection borrows a link from the pool for a statement
// (or a transaction) and gives it back; endEvent() rolls back a transaction the event left open, so no link
// outlives its event and an idle or anonymous session holds none at all.
class SessionConnection {
  public:
    static constexpr std::size_t kDefaultParallelLimit = 4;

    explicit SessionConnection(ConnectionPool& pool, std::size_t parallelLimit = kDefaultParallelLimit)
        : pool_(pool), parallelLimit_(parallelLimit == 0 ? 1 : parallelLimit) {}
    ~SessionConnection();
    SessionConnection(const SessionConnection&) = delete;
    SessionConnection& operator=(const SessionConnection&) = delete;

    Connection& connection() { return connection_; }
    void endEvent() { connection_.release(); }
    ConnectionPool& pool() const { return pool_; }

    // Connections for statements the session runs side by side (a page's queries): `wanted` of them, but
    // no more than the session's parallel limit and the slots the server's limit has free (possibly none:
    // the session then runs them one after another on its own connection). Each borrows on its first
    // statement and gives its link back when its lease ends, which must be within the event.
    std::vector<ConnectionPool::Lease> parallelConnections(std::size_t wanted) const;

    // While one lives, cancelRunningStatement also reaches the statements of these side-by-side
    // connections.
    class CancelReach {
      public:
        CancelReach(SessionConnection& session, const std::vector<ConnectionPool::Lease>& leases);
        ~CancelReach();
        CancelReach(const CancelReach&) = delete;
        CancelReach& operator=(const CancelReach&) = delete;

      private:
        SessionConnection& session_;
    };

    // Thread-safe: asks the server to cancel the statements the session is running, on its connection and
    // on its side-by-side ones, where they hold a link. True when a request was sent.
    bool cancelRunningStatement();

  private:
    ConnectionPool& pool_;
    const std::size_t parallelLimit_;
    Connection connection_{pool_};
    std::mutex sideBySideMutex_;
    std::vector<Connection*> sideBySide_;  // under sideBySideMutex_
};

}  // namespace corvane::db
