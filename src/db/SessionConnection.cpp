#include "db/SessionConnection.hpp"

#include <algorithm>

namespace corvane::db {

SessionConnection::~SessionConnection() {
    connection_.close();
}

std::vector<ConnectionPool::Lease> SessionConnection::parallelConnections(std::size_t wanted) const {
    std::vector<ConnectionPool::Lease> leases;
    for (std::size_t i = 0; i < std::min(wanted, parallelLimit_); ++i) leases.push_back(pool_.acquire());
    return leases;
}

}  // namespace corvane::db
