#pragma once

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
    // no more than the session's parallel limit. Each borrows on its first statement and gives its link
    // back when its lease ends, which must be within the event.
    std::vector<ConnectionPool::Lease> parallelConnections(std::size_t wanted) const;

    // Thread-safe: asks the server to cancel the statement the session is running, if it holds a link.
    // True when a request was sent.
    bool cancelRunningStatement() { return connection_.cancel(); }

  private:
    ConnectionPool& pool_;
    const std::size_t parallelLimit_;
    Connection connection_{pool_};
};

}  // namespace corvane::db
