/*
 * Keeps an atomically stored function pointer that start-up code may install; unreadNotifications
 * calls it, or gives 0 while none is installed. showNotificationBadge builds scripts addressed to
 * a named bell in the page and queues them on the session.
 */
#include "session/NotificationBadge.hpp"

#include <atomic>

#include "framework/Json.hpp"

namespace corvane::session {

namespace {

std::atomic<UnreadNotificationCount> installedCount{nullptr};

// Wraps text in single quotes for a script, escaping quotes and backslashes: O'Neil becomes
// 'O\'Neil'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

void setUnreadNotificationCount(UnreadNotificationCount count) {
    installedCount = count;
}

std::int64_t unreadNotifications(const std::string& userKey, db::Connection& connection) {
    // Read once into a local, so the null check and the call use the same pointer even if another
    // thread installs a new one in between.
    const UnreadNotificationCount count = installedCount;
    return count ? count(userKey, connection) : 0;
}

void showNotificationBadge(framework::Session& session, const std::string& badgeName, std::int64_t count) {
    // The bell is found by its name in the page; the name is ours, never the user's.
    const std::string bell = "Corvane.byName(" + framework::Json(badgeName).dump() + ")";
    const auto style = [&](const char* key, const char* value) {
        session.sendScript(bell + ".badgeEl.setStyle({" + quoted(key) + " : " + quoted(value) + "});");
    };
    style("color", "white");
    style("background-color", "red");
    style("font-size", "10px");
    session.sendScript(bell + ".setBadgeText(" + quoted(std::to_string(count)) + ");");
}

}  // namespace corvane::session
