/*
 * Lends libpq links from a bounded set. lend takes an idle link or reserves a slot under mutex_,
 * then checks or connects with the lock released, so slow network work never blocks other
 * borrowers. takeBack puts reusable links back on the idle list and frees the slot of dead ones,
 * waking one waiter either way. open_ counts idle, lent and connecting links, so every path that
 * drops a link decrements it. Parallel leases also hold a slot counted against parallelLimit_,
 * which the lease destructor gives back.
 */
#include "db/ConnectionPool.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <utility>

#include "db/DbError.hpp"

namespace corvane::db {

namespace {

constexpr auto kProbeInterval = std::chrono::seconds(1);

// An idle link has nothing to say: anything readable is the server's goodbye (a termination notice, the end
// of the stream) or something unexpected, and either way the link is not lent again.
bool idleLinkHealthy(pg_conn* link) {
    if (PQstatus(link) != CONNECTION_OK || PQtransactionStatus(link) != PQTRANS_IDLE) return false;
    // A zero timeout makes poll only peek: 0 means nothing is pending, while a readable socket or
    // an error both reject the link.
    pollfd pending{PQsocket(link), POLLIN, 0};
    return poll(&pending, 1, 0) == 0;
}

}  // namespace

ConnectionPool::Lease::Lease(Lease&& other) noexcept
    : connection_(std::move(other.connection_)),
      parallelSlotOf_(std::exchange(other.parallelSlotOf_, nullptr)) {}

ConnectionPool::Lease::~Lease() {
    // The connection is released first (rolling back and returning its link), then the parallel
    // slot.
    if (connection_) connection_->release();
    if (parallelSlotOf_) parallelSlotOf_->releaseParallelSlot();
}

ConnectionPool::ConnectionPool(ConnectionSettings settings, std::size_t size, std::chrono::milliseconds wait)
    : settings_(std::move(settings)),
      size_(size == 0 ? 1 : size),
      wait_(wait),
      parallelLimit_(parallelCeiling()) {}

ConnectionPool::~ConnectionPool() {
    for (pg_conn* link : idle_) PQfinish(link);
}

pg_conn* ConnectionPool::lend() {
    std::unique_lock lock(mutex_);
    for (;;) {
        pg_conn* link = takeIdleOrReserve(lock);
        if (!link) {
            lock.unlock();
            return connectReserved();
        }
        lock.unlock();
        if (idleLinkHealthy(link)) return link;
        // The dead link is closed without the lock; its slot is then given up and the loop
        // retries, possibly reserving room for a fresh link.
        PQfinish(link);
        lock.lock();
        --open_;
    }
}

// An idle link (nullptr with a slot reserved for a new one when there is none but room for it).
pg_conn* ConnectionPool::takeIdleOrReserve(std::unique_lock<std::mutex>& lock) {
    // The predicate is rechecked after each wakeup; this fails only once wait_ has passed with no
    // idle link and open_ at size_.
    if (!available_.wait_for(lock, wait_, [&] { return !idle_.empty() || open_ < size_; })) {
        spdlog::warn("Nenhuma conexão com o banco de dados livre em {} ms", wait_.count());
        throw DbError(kConnectionFailed);
    }
    if (!idle_.empty()) {
        pg_conn* link = idle_.back();
        idle_.pop_back();
        return link;
    }
    // Reserving before connecting keeps concurrent lenders from opening more than size_ links
    // between them.
    ++open_;
    return nullptr;
}

pg_conn* ConnectionPool::connectReserved() {
    try {
        pg_conn* link = connectLink(settings_);
        std::lock_guard lock(mutex_);
        failedLast_ = false;
        return link;
    } catch (const DbError& error) {
        {
            std::lock_guard lock(mutex_);
            // Gives back the slot takeIdleOrReserve reserved and wakes a waiter, which may then
            // try connecting itself.
            --open_;
            failedLast_ = true;
            lastFailure_ = std::chrono::steady_clock::now();
        }
        available_.notify_one();
        spdlog::error("Conexão com o banco de dados: {}", error.what());
        throw DbError(kConnectionFailed, error.sqlstate());
    }
}

void ConnectionPool::takeBack(pg_conn* link) {
    const bool reusable = PQstatus(link) == CONNECTION_OK && PQtransactionStatus(link) == PQTRANS_IDLE;
    if (!reusable) PQfinish(link);
    {
        std::lock_guard lock(mutex_);
        if (reusable)
            idle_.push_back(link);
        else
            --open_;
    }
    available_.notify_one();
}

std::vector<ConnectionPool::Lease> ConnectionPool::acquireParallel(std::size_t wanted) {
    std::vector<Lease> leases;
    leases.reserve(wanted);
    while (leases.size() < wanted) {
        Lease lease(*this);
        // When no slot is free, the lease is destroyed at break with parallelSlotOf_ still null,
        // so it releases its connection but no slot.
        if (!takeParallelSlot()) break;
        lease.parallelSlotOf_ = this;
        leases.push_back(std::move(lease));
    }
    return leases;
}

bool ConnectionPool::takeParallelSlot() {
    std::lock_guard lock(mutex_);
    if (parallelInUse_ >= parallelLimit_) return false;
    ++parallelInUse_;
    return true;
}

void ConnectionPool::releaseParallelSlot() {
    std::lock_guard lock(mutex_);
    --parallelInUse_;
}

void ConnectionPool::setParallelLimit(std::size_t links) {
    std::lock_guard lock(mutex_);
    // With size 32 the ceiling is 32 - 35/4 = 24, so setParallelLimit(40) stores 24.
    parallelLimit_ = std::min(links, parallelCeiling());
}

std::size_t ConnectionPool::parallelLimit() const {
    std::lock_guard lock(mutex_);
    return parallelLimit_;
}

std::size_t ConnectionPool::parallelInUse() const {
    std::lock_guard lock(mutex_);
    return parallelInUse_;
}

bool ConnectionPool::reachable() {
    // probe_ serializes probes: during an outage, concurrent callers wait for one attempt and then
    // see failedLast_ within the interval.
    std::lock_guard probing(probe_);
    {
        std::lock_guard lock(mutex_);
        if (open_ > 0) return true;
        if (failedLast_ && std::chrono::steady_clock::now() - lastFailure_ < kProbeInterval) return false;
    }
    try {
        // With no link open this connects a new one, which stays on the idle list afterwards.
        takeBack(lend());
        return true;
    } catch (const DbError&) {
        return false;
    }
}

std::size_t ConnectionPool::openLinks() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t ConnectionPool::idleLinks() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace corvane::db
