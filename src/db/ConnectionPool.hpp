#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "db/Connection.hpp"

namespace corvane::db {

// The server-wide database links. Sessions and server-level work (registry, HTTP commands, notifications)
// borrow a link for one piece of work and give it back, so the number of open links follows the work in
// progress, never the number of sessions; at most `size` exist.
//
// A link is checked when lent: one the server dropped while it sat idle (a restart, a terminated backend)
// is closed and replaced, so the first request after a database restart succeeds.
class ConnectionPool : public LinkLender {
  public:
    static constexpr std::size_t kDefaultSize = 32;
    static constexpr std::chrono::milliseconds kDefaultWait{30000};
    static constexpr const char* kConnectionFailed = "Falha ao conectar no banco de dados!";

    // A connection of its own that borrows from the pool for each statement or transaction; a transaction
    // still open when the lease ends is rolled back.
    class Lease {
      public:
        explicit Lease(ConnectionPool& pool) : connection_(std::make_unique<Connection>(pool)) {}
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

      private:
        std::unique_ptr<Connection> connection_;
    };

    ConnectionPool(ConnectionSettings settings, std::size_t size = kDefaultSize,
                   std::chrono::milliseconds wait = kDefaultWait);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    Lease acquire() { return Lease(*this); }
    const ConnectionSettings& settings() const { return settings_; }

    // A live link; waits up to `wait` while every link is in use. Throws DbError(kConnectionFailed) when
    // the database cannot be reached or no link came free in time.
    pg_conn* lend() override;
    void takeBack(pg_conn* link) override;

    // Whether the database answers, without opening a link when one is open already; after a failure it
    // tries again at most once a second, so a flood of callers never turns into a flood of attempts.
    bool reachable();

    std::size_t openLinks() const;
    std::size_t idleLinks() const;

  private:
    pg_conn* takeIdleOrReserve(std::unique_lock<std::mutex>& lock);
    pg_conn* connectReserved();

    const ConnectionSettings settings_;
    const std::size_t size_;
    const std::chrono::milliseconds wait_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::vector<pg_conn*> idle_;
    std::size_t open_ = 0;  // idle, lent, or being connected
    std::chrono::steady_clock::time_point lastFailure_{};
    bool failedLast_ = false;
    std::mutex probe_;
};

}  // namespace corvane::db
