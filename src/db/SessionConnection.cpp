#include "db/SessionConnection.hpp"

#include <libpq-fe.h>

namespace corvane::db {

SessionConnection::~SessionConnection() {
    connection_.close();
}

pg_conn* SessionConnection::lend() {
    pg_conn* link = pool_.lend();
    std::lock_guard lock(cancelMutex_);
    cancel_ = PQgetCancel(link);
    return link;
}

void SessionConnection::takeBack(pg_conn* link) {
    {
        std::lock_guard lock(cancelMutex_);
        PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    pool_.takeBack(link);
}

std::vector<ConnectionPool::Lease> SessionConnection::parallelConnections(std::size_t wanted) const {
    std::vector<ConnectionPool::Lease> leases;
    for (std::size_t i = 0; i < std::min(wanted, parallelLimit_); ++i) leases.push_back(pool_.acquire());
    return leases;
}

bool SessionConnection::cancelRunningStatement() {
    std::lock_guard lock(cancelMutex_);
    if (!cancel_) return false;
    char error[256];
    return PQcancel(cancel_, error, sizeof error) == 1;
}

}  // namespace corvane::db
