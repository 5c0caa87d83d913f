#include "db/ConnectionPool.hpp"

#include "db/DbError.hpp"

namespace corvane::db {

ConnectionPool::Lease::~Lease() {
    if (connection_) pool_->release(std::move(connection_));
}

ConnectionPool::ConnectionPool(ConnectionSettings settings, std::size_t size)
    : settings_(std::move(settings)), size_(size) {}

ConnectionPool::Lease ConnectionPool::acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || created_ < size_; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++created_;
    return Lease(*this, std::make_unique<Connection>(settings_));
}

void ConnectionPool::release(std::unique_ptr<Connection> connection) {
    // A connection left inside a transaction by a failed caller must not leak it to the next one.
    try {
        if (connection->inTransaction()) connection->rollback();
    } catch (const DbError&) {
        connection->close();
    }
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(connection));
    }
    available_.notify_one();
}

}  // namespace corvane::db
