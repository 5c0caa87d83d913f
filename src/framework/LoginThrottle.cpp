/*
 * Counts attempts per key over a fixed window, and pairs two such counters, one by client address
 * and one by upper-cased login, into the login throttle. Both throttles are function-local statics
 * shared by the whole process. Callers ask allows before an attempt, report failed after a wrong
 * password and succeeded after a right one, which forgets only the login's count.
 */
#include "framework/LoginThrottle.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::framework {

namespace {

constexpr int kLogoutsPerAddress = 60;
constexpr std::chrono::seconds kLogoutWindow{60};

// No login name is this long; cutting longer ones keeps a flood of huge made-up names from filling memory.
constexpr std::size_t kMaxLoginKey = 128;

// The name is cut to kMaxLoginKey bytes, then each byte goes through toupper, so "ana" and "ANA"
// share one count.
std::string loginKey(std::string login) {
    login.resize(std::min(login.size(), kMaxLoginKey));
    std::transform(login.begin(), login.end(), login.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return login;
}

}  // namespace

bool AttemptThrottle::allows(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return true;
    // An expired entry is dropped here. With limit 10 and a 900 s window, once ten failures fall
    // within 900 s of the first, allows is false until those 900 s pass.
    if (std::chrono::steady_clock::now() - it->second.since >= window_) {
        entries_.erase(it);
        return true;
    }
    return it->second.attempts < limit_;
}

void AttemptThrottle::count(const std::string& key) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // When every stored key is still in its window, the new key goes uncounted rather than
        // pushing out a live count.
        if (!makeRoom(now)) return;
        it = entries_.emplace(key, Entry{0, now}).first;
    } else if (now - it->second.since >= window_) {
        // The window restarts at the first failure after it expired; it does not slide.
        it->second = Entry{0, now};
    }
    ++it->second.attempts;
}

void AttemptThrottle::clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    entries_.erase(key);
}

// Keys already counted stay counted: a flood of made-up keys must not wipe a real one's count.
bool AttemptThrottle::makeRoom(std::chrono::steady_clock::time_point now) {
    if (entries_.size() < kMaxKeys) return true;
    std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.since >= window_; });
    return entries_.size() < kMaxKeys;
}

bool LoginThrottle::allowsAddress(const std::string& address) {
    return byAddress_.allows(address);
}

bool LoginThrottle::allows(const std::string& address, const std::string& login) {
    // Short-circuit: the login counter is consulted only when the address passes.
    return allowsAddress(address) && byLogin_.allows(loginKey(login));
}

void LoginThrottle::failed(const std::string& address, const std::string& login) {
    byAddress_.count(address);
    byLogin_.count(loginKey(login));
}

void LoginThrottle::succeeded(const std::string& login) {
    byLogin_.clear(loginKey(login));
}

LoginThrottle& loginThrottle() {
    static LoginThrottle throttle;
    return throttle;
}

AttemptThrottle& logoutThrottle() {
    static AttemptThrottle throttle(kLogoutsPerAddress, kLogoutWindow);
    return throttle;
}

}  // namespace corvane::framework
