/*
 * Caps the side-by-side connections a session may lease, keeps the leased ones reachable for
 * cancelling while a CancelReach lives, and sends cancel requests to the session's own connection
 * and to each reachable one, under the mutex that CancelReach also takes.
 */
#include "db/SessionConnection.hpp"

#include <algorithm>

namespace corvane::db {

SessionConnection::~SessionConnection() {
    connection_.close();
}

std::vector<ConnectionPool::Lease> SessionConnection::parallelConnections(std::size_t wanted) const {
    return pool_.acquireParallel(std::min(wanted, parallelLimit_));
}

SessionConnection::CancelReach::CancelReach(SessionConnection& session,
                                            const std::vector<ConnectionPool::Lease>& leases)
    : session_(session) {
    std::lock_guard lock(session_.sideBySideMutex_);
    for (const auto& lease : leases) session_.sideBySide_.push_back(&*lease);
}

SessionConnection::CancelReach::~CancelReach() {
    std::lock_guard lock(session_.sideBySideMutex_);
    session_.sideBySide_.clear();
}

bool SessionConnection::cancelRunningStatement() {
    bool sent = connection_.cancel();
    std::lock_guard lock(sideBySideMutex_);
    // cancel() is on the left of ||, so it runs on every connection even after an earlier request
    // was sent.
    for (Connection* connection : sideBySide_) sent = connection->cancel() || sent;
    return sent;
}

}  // namespace corvane::db
