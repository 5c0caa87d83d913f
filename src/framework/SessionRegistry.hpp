#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/Application.hpp"
#include "framework/Session.hpp"
#include "framework/ThreadTimer.hpp"
#include "framework/WorkerPool.hpp"

namespace corvane::framework {

// The server-wide list of live sessions: creates them (with ids nobody can guess), finds and ends them by
// id, and ends those idle for longer than their timeout. A session leaves the list when it ends.
// Thread-safe.
class SessionRegistry {
  public:
    struct Options {
        std::chrono::milliseconds timeout = Session::kDefaultTimeout;
        std::chrono::milliseconds sweepInterval{10000};  // how often idle sessions are looked for
        std::filesystem::path tempFolder = {};           // uploads and generated files; empty: the system's
        // Anonymous sessions (Session::signIn) one client address and all addresses together may hold; 0:
        // no limit. One whose browser went ends after the grace, time enough for a reconnect.
        std::size_t anonymousPerAddress = 0;
        std::size_t anonymousTotal = 0;
        std::chrono::milliseconds anonymousGrace{30000};
    };

    SessionRegistry(WorkerPool& workers, std::shared_ptr<Application> application, Options options);
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // A new session connected to `sink`; the application's start runs on its queue right after. Null, with
    // nothing allocated, when the address or the server holds as many anonymous sessions as it may.
    std::shared_ptr<Session> create(SessionInfo info, Session::Sink sink);
    std::shared_ptr<Session> find(const std::string& id) const;  // null when unknown or ending
    // Asks the session to end with the message; false when there is no such session.
    bool end(const std::string& id, const std::string& message);
    void endAll(const std::string& message);
    // The live sessions, in no particular order.
    std::vector<std::shared_ptr<Session>> list() const;
    std::size_t size() const;

    // Ends (EndReason::Timeout) every session idle for longer than its timeout, and every anonymous one
    // without a browser for longer than the grace; the sweeper calls it.
    void sweep();
    // Called on the session's queue after a session ended (the channel closes its socket).
    // Set it before the first session starts.
    void setEndObserver(std::function<void(Session&)> observer) { table_->endObserver = std::move(observer); }

  private:
    // Shared with the sessions' end hooks, which may run after the registry is gone.
    struct Table {
        mutable std::mutex mutex;
        std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
        std::function<void(Session&)> endObserver;
        std::unordered_map<std::string, std::size_t> anonymousByAddress;
        std::size_t anonymous = 0;
    };
    class AnonymousSlot;

    // A share of the anonymous caps for the address, or null when either cap is reached.
    std::shared_ptr<AnonymousSlot> takeAnonymousSlot(const std::string& address);

    WorkerPool& workers_;
    std::shared_ptr<Application> application_;
    const Options options_;
    std::shared_ptr<Table> table_ = std::make_shared<Table>();
    ThreadTimer sweeper_;  // last: its thread calls sweep() until it is destroyed
};

}  // namespace corvane::framework
