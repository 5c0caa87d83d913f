/*
 * Keeps the shared table of live sessions and enforces the anonymous-session caps. create takes an
 * anonymous slot for the client address and builds a session with a random id. It then adds the
 * session to the table and installs an end hook that removes it, tells the application and then
 * calls the end observer. The table sits behind a shared pointer, so slots and end hooks reach it
 * through weak pointers and skip the table work once it is gone. A timer thread calls sweep to end
 * idle and abandoned sessions, and every table access takes the table's mutex.
 */
#include "framework/SessionRegistry.hpp"

#include <algorithm>

#include "framework/Random.hpp"

namespace corvane::framework {

namespace {

// Bytes of randomness asked of randomHex for each session id.
constexpr std::size_t kSessionIdBytes = 32;

}  // namespace

// Counted while it lives; the session holds it until it is signed in or ends.
class SessionRegistry::AnonymousSlot {
  public:
    AnonymousSlot(std::weak_ptr<Table> table, std::string address)
        : table_(std::move(table)), address_(std::move(address)) {}
    // Gives back both counts taken by takeAnonymousSlot, or nothing when the table is gone. The
    // address entry is erased when its count reaches zero, so the per-address map holds only
    // addresses with live slots.
    ~AnonymousSlot() {
        auto table = table_.lock();
        if (!table) return;
        std::lock_guard lock(table->mutex);
        --table->anonymous;
        if (auto it = table->anonymousByAddress.find(address_);
            it != table->anonymousByAddress.end() && --it->second == 0)
            table->anonymousByAddress.erase(it);
    }
    // Not copyable: each slot stands for exactly one increment of each count.
    AnonymousSlot(const AnonymousSlot&) = delete;
    AnonymousSlot& operator=(const AnonymousSlot&) = delete;

  private:
    std::weak_ptr<Table> table_;
    std::string address_;
};

// Sweep period example: a 30000 ms grace and a 10000 ms interval give 10000 ms, because half the
// grace (15000) is capped by the interval. A 100 ms grace gives 100 ms, the floor.
SessionRegistry::SessionRegistry(WorkerPool& workers, std::shared_ptr<Application> application,
                                 Options options)
    : workers_(workers),
      application_(std::move(application)),
      options_(std::move(options)),
      // Often enough that an anonymous session outlives its grace by a fraction of it at most.
      sweeper_(std::min(std::max(options_.anonymousGrace / 2, std::chrono::milliseconds(100)),
                        options_.sweepInterval),
               [this] { sweep(); }) {
    // Enabled only once every member is built, since sweep reads options_ and table_; the first
    // sweep comes one period later.
    sweeper_.setEnabled(true);
}

// Disabling stops further ticks; a tick already running finishes when sweeper_, destroyed first as
// the last member, joins its thread.
SessionRegistry::~SessionRegistry() {
    sweeper_.setEnabled(false);
}

std::shared_ptr<SessionRegistry::AnonymousSlot> SessionRegistry::takeAnonymousSlot(
    const std::string& address) {
    std::lock_guard lock(table_->mutex);
    // operator[] inserts a zero entry for a new address; a refused request erases it again so it
    // leaves nothing behind.
    auto& ofAddress = table_->anonymousByAddress[address];
    // A cap of 0 skips that check. Example: with anonymousPerAddress 2, an address already holding
    // 2 is full even while the total is under its cap.
    const bool full = (options_.anonymousTotal > 0 && table_->anonymous >= options_.anonymousTotal) ||
                      (options_.anonymousPerAddress > 0 && ofAddress >= options_.anonymousPerAddress);
    if (full) {
        if (ofAddress == 0) table_->anonymousByAddress.erase(address);
        return nullptr;
    }
    ++ofAddress;
    ++table_->anonymous;
    // The slot keeps only a weak pointer to the table, so it may be released after the registry is
    // destroyed.
    return std::make_shared<AnonymousSlot>(table_, address);
}

std::shared_ptr<Session> SessionRegistry::create(SessionInfo info, Session::Sink sink) {
    // Taken before anything else, so a refused request builds no session and draws no id.
    auto slot = takeAnonymousSlot(info.remoteAddress);
    if (!slot) return nullptr;
    auto session =
        std::make_shared<Session>(randomHex(kSessionIdBytes), std::move(info), workers_, options_.tempFolder);
    session->holdAnonymousSlot(std::move(slot));
    session->setTimeout(options_.timeout);
    // Captures the application by shared pointer and the table weakly. Once the registry is gone,
    // the table removal and the end observer are skipped, but the application is still told.
    session->setOnEnd([application = application_, table = std::weak_ptr<Table>(table_)](
                          Session& ended, Session::EndReason reason) {
        // Out of the list first: what the application does on the end sees the session gone.
        auto live = table.lock();
        if (live) {
            std::lock_guard lock(live->mutex);
            live->sessions.erase(ended.id());
        }
        // A throwing sessionEnded is logged and swallowed so the end observer still runs.
        try {
            application->sessionEnded(ended, reason);
        } catch (const std::exception& e) {
            logSession(spdlog::level::err, ended, "ao encerrar: {}", e.what());
        }
        if (live && live->endObserver) live->endObserver(ended);
    });
    {
        // In the list before connect and the posted start run, so find and list already return it
        // by then.
        std::lock_guard lock(table_->mutex);
        table_->sessions.emplace(session->id(), session);
    }
    // Connected first, so whatever the start sends (a dialog, a script) reaches the browser.
    session->connect(std::move(sink));
    // Posted rather than called, so sessionStarted runs on the session's own queue; the session is
    // captured by reference.
    session->post(
        [application = application_, &started = *session] { application->sessionStarted(started); });
    return session;
}

std::shared_ptr<Session> SessionRegistry::find(const std::string& id) const {
    std::lock_guard lock(table_->mutex);
    auto it = table_->sessions.find(id);
    // A session still in the map but already ended, because its hook has not yet removed it,
    // counts as absent.
    return it == table_->sessions.end() || it->second->ended() ? nullptr : it->second;
}

bool SessionRegistry::end(const std::string& id, const std::string& message) {
    // Through find, so an unknown id and an ending session both give false.
    auto session = find(id);
    if (!session) return false;
    session->requestEnd(message);
    return true;
}

void SessionRegistry::endAll(const std::string& message) {
    // Works on the copy from list(), so the mutex is not held while requestEnd runs and end hooks
    // can erase entries meanwhile.
    for (const auto& session : list()) session->requestEnd(message);
}

std::vector<std::shared_ptr<Session>> SessionRegistry::list() const {
    std::lock_guard lock(table_->mutex);
    std::vector<std::shared_ptr<Session>> sessions;
    sessions.reserve(table_->sessions.size());
    for (const auto& [id, session] : table_->sessions) sessions.push_back(session);
    return sessions;
}

std::size_t SessionRegistry::size() const {
    std::lock_guard lock(table_->mutex);
    return table_->sessions.size();
}

void SessionRegistry::sweep() {
    const auto now = std::chrono::steady_clock::now();
    // Snapshot as in endAll. Example: timeout 600000 ms and last activity 601 s ago gives idle. An
    // anonymous session disconnected 31 s ago under a 30000 ms grace gives abandoned.
    for (const auto& session : list()) {
        const bool idle = now - session->lastActivity() > session->timeout();
        const bool abandoned = session->anonymous() && !session->connected() &&
                               now - session->disconnectedSince() > options_.anonymousGrace;
        if (idle || abandoned) session->requestEnd("", Session::EndReason::Timeout);
    }
}

}  // namespace corvane::framework
