#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.hpp"
#include "framework/Session.hpp"

namespace corvane::session {

// The number of the user's unread notifications. The notifications module owns the read state and installs
// its count at start-up (the start page sits below it).
using UnreadNotificationCount = std::int64_t (*)(const std::string& userKey, db::Connection& connection);
void setUnreadNotificationCount(UnreadNotificationCount count);
std::int64_t unreadNotifications(const std::string& userKey, db::Connection& connection);

// Restyles the badge of the bell named badgeName (white on red, 10px) and shows the count in it, as four
// scripts of the session's next batch.
void showNotificationBadge(framework::Session& session, const std::string& badgeName, std::int64_t count);

}  // namespace corvane::session
