#include "framework/SessionRegistry.hpp"

#include <spdlog/spdlog.h>

#include "framework/Random.hpp"

namespace corvane::framework {

namespace {

constexpr std::size_t kSessionIdBytes = 32;

}  // namespace

SessionRegistry::SessionRegistry(WorkerPool& workers, std::shared_ptr<Application> application,
                                 Options options)
    : workers_(workers),
      application_(std::move(application)),
      options_(std::move(options)),
      sweeper_(options_.sweepInterval, [this] { sweep(); }) {
    sweeper_.setEnabled(true);
}

SessionRegistry::~SessionRegistry() {
    sweeper_.setEnabled(false);
}

std::shared_ptr<Session> SessionRegistry::create(SessionInfo info, Session::Sink sink) {
    auto session =
        std::make_shared<Session>(randomHex(kSessionIdBytes), std::move(info), workers_, options_.tempFolder);
    session->setTimeout(options_.timeout);
    session->setOnEnd([application = application_, table = std::weak_ptr<Table>(table_)](
                          Session& ended, Session::EndReason reason) {
        // Out of the list first: what the application does on the end sees the session gone.
        auto live = table.lock();
        if (live) {
            std::lock_guard lock(live->mutex);
            live->sessions.erase(ended.id());
        }
        try {
            application->sessionEnded(ended, reason);
        } catch (const std::exception& e) {
            spdlog::error("Sessão {} ao encerrar: {}", ended.logTag(), e.what());
        }
        if (live && live->endObserver) live->endObserver(ended);
    });
    {
        std::lock_guard lock(table_->mutex);
        table_->sessions.emplace(session->id(), session);
    }
    // Connected first, so whatever the start sends (a dialog, a script) reaches the browser.
    session->connect(std::move(sink));
    session->post(
        [application = application_, &started = *session] { application->sessionStarted(started); });
    return session;
}

std::shared_ptr<Session> SessionRegistry::find(const std::string& id) const {
    std::lock_guard lock(table_->mutex);
    auto it = table_->sessions.find(id);
    return it == table_->sessions.end() || it->second->ended() ? nullptr : it->second;
}

bool SessionRegistry::end(const std::string& id, const std::string& message) {
    auto session = find(id);
    if (!session) return false;
    session->requestEnd(message);
    return true;
}

void SessionRegistry::endAll(const std::string& message) {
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
    for (const auto& session : list()) {
        if (now - session->lastActivity() > session->timeout())
            session->requestEnd("", Session::EndReason::Timeout);
    }
}

}  // namespace corvane::framework
