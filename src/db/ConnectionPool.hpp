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
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

      private:
        friend class ConnectionPool;
        std::unique_ptr<Connection> connection_;
        ConnectionPool* parallelSlotOf_ = nullptr;  // the pool whose parallel slot this lease holds
    };

    ConnectionPool(ConnectionSettings settings, std::size_t size = kDefaultSize,
                   std::chrono::milliseconds wait = kDefaultWait);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    Lease acquire() { return Lease(*this); }

    // Leases for work run side by side (a page's queries): `wanted` of them, but no more than the slots the
    // server-wide parallel limit has free, possibly none; each holds its slot until it ends. Never waits.
    std::vector<Lease> acquireParallel(std::size_t wanted);
    // Links the whole server may use side by side: by default the pool's size less a reserve (a quarter,
    // at least one), so logins and plain session work always find a link; never more than that.
    void setParallelLimit(std::size_t links);
    std::size_t parallelLimit() const;
    std::size_t parallelInUse() const;
    const ConnectionSettings& settings() const { return settings_; }

    // A live link; waits up to `wait` while every link is in use. Throws DbError(kConnectionFailed) when
    // the database cannot be reached or no link came free in time.
    pg_conn* lend() override;
    void takeBack(pg_conn* link) override;
    const ConnectionSettings& linkSettings() const override { return settings_; }

    // Whether the database answers, without opening a link when one is open already; after a failure it
    // tries again at most once a second, so a flood of callers never turns into a flood of attempts.
    bool reachable();

    std::size_t openLinks() const;
    std::size_t idleLinks() const;

  private:
    pg_conn* takeIdleOrReserve(std::unique_lock<std::mutex>& lock);
    pg_conn* connectReserved();
    std::size_t parallelCeiling() const { return size_ - (size_ + 3) / 4; }
    bool takeParallelSlot();
    void releaseParallelSlot();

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
    std::size_t parallelLimit_;  // under mutex_, as is parallelInUse_
    std::size_t parallelInUse_ = 0;
};

}  // namespace corvane::db
