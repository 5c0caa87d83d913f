#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::framework {

// Counts attempts per key over a fixed window; at `limit` attempts the key is refused until its window ends.
// Thread-safe; holds at most kMaxKeys keys (expired ones make room; when none has expired a new key goes
// uncounted), so a flood of made-up keys cannot grow it without bound.
class AttemptThrottle {
  public:
    static constexpr std::size_t kMaxKeys = 100000;

    AttemptThrottle(int limit, std::chrono::seconds window) : limit_(limit), window_(window) {}

    bool allows(const std::string& key);
    void count(const std::string& key);
    void clear(const std::string& key);

  private:
    struct Entry {
        int attempts = 0;
        std::chrono::steady_clock::time_point since;
    };
    bool makeRoom(std::chrono::steady_clock::time_point now);

    const int limit_;
    const std::chrono::seconds window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

// Failed logins of the login page, the app's /validalogin and the control panel, per client address and
// per login (ASCII letter case aside): guessing passwords from one address, or for one user from many, is
// slowed to a few tries per window. A refused attempt is answered like a wrong password. The caller picks
// what a login counts against (the application: the account the name resolves to).
class LoginThrottle {
  public:
    static constexpr int kFailuresPerAddress = 30;
    static constexpr int kFailuresPerLogin = 10;
    static constexpr std::chrono::seconds kWindow{900};

    // The address alone, before the login is worked out.
    bool allowsAddress(const std::string& address);
    bool allows(const std::string& address, const std::string& login);
    void failed(const std::string& address, const std::string& login);
    void succeeded(const std::string& login);

  private:
    AttemptThrottle byAddress_{kFailuresPerAddress, kWindow};
    AttemptThrottle byLogin_{kFailuresPerLogin, kWindow};
};

// The process's throttles.
LoginThrottle& loginThrottle();
// The app's /logout: calls per client address.
AttemptThrottle& logoutThrottle();

}  // namespace corvane::framework
