/*
 * Keeps this process registered as a node on a shared PostgreSQL database and relays session-end
 * messages between nodes. start writes a first heartbeat, then a thread loops on its own libpq
 * link: it reconnects after failures, beats every heartbeatMs, and between beats polls the link
 * and an eventfd, handing each NOTIFY on kChannel to endSession. The static helpers run on a
 * caller's connection, so their effects follow that caller's transaction.
 */
#include "server/NodeControl.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "db/DbError.hpp"

namespace corvane::server {

namespace {

// Heartbeats and their deadline compare times written by the database's clock in UTC, so nodes in other
// time zones or with skewed clocks agree.
constexpr const char* kNow = "(CURRENT_TIMESTAMP AT TIME ZONE 'UTC')";
constexpr auto kRetryAfterFailure = std::chrono::seconds(1);

// Runs one statement with text parameters; throws with the database's message when it fails.
void exec(pg_conn* link, const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const auto& value : params) values.push_back(value.c_str());
    PGresult* result = PQexecParams(link, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    // The text is copied before PQclear frees it; LISTEN and INSERT give COMMAND_OK, SELECT gives
    // TUPLES_OK.
    const auto status = PQresultStatus(result);
    std::string message = PQresultErrorMessage(result);
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(message);
}

std::vector<std::string> firstColumn(pg_conn* link, const std::string& sql,
                                     const std::vector<std::string>& params) {
    std::vector<const char*> values;
    for (const auto& value : params) values.push_back(value.c_str());
    PGresult* result = PQexecParams(link, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        std::string message = PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error(message);
    }
    std::vector<std::string> column;
    for (int row = 0; row < PQntuples(result); ++row) column.emplace_back(PQgetvalue(result, row, 0));
    PQclear(result);
    return column;
}

std::string joined(const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids) text += (text.empty() ? "" : ",") + id;
    return text;
}

}  // namespace

NodeControl::NodeControl(db::ConnectionSettings database, NodeSettings settings, Hooks hooks)
    : database_(std::move(database)), settings_(std::move(settings)), hooks_(std::move(hooks)) {
    // Bounds every statement on this link by the heartbeat deadline.
    database_.statementTimeout = std::chrono::milliseconds(settings_.deadlineMs);
    // Writing here wakes the thread's poll, so stop need not wait out an interval.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::runtime_error("eventfd");
}

NodeControl::~NodeControl() {
    stopThread();
    disconnect();
    ::close(wakeFd_);
}

void NodeControl::start() {
    if (thread_.joinable()) return;
    // Synchronous first beat, so the row exists before start returns; a failure is retried by the
    // thread.
    if (connect()) beat();
    thread_ = std::thread([this] { run(); });
}

void NodeControl::stopThread() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) spdlog::warn("Nó {}: falha ao acordar a escuta", name());
    thread_.join();
}

void NodeControl::stop() {
    stopThread();
    try {
        // The thread is gone, so the link is free here; if the row stays, other nodes delete it
        // once the deadline passes.
        if (link_ || connect()) exec(link_, "DELETE FROM NODE_HEARTBEAT WHERE NODE = $1", {name()});
    } catch (const std::exception& e) {
        spdlog::warn("Nó {}: batimento não removido: {}", name(), e.what());
    }
}

void NodeControl::closeSessionsOf(db::Connection& connection, const std::string& node) {
    // Rows with a null NODE are closed too, whatever node is passed.
    connection.execute(
        "UPDATE SESSION_CONTROL SC SET ACTIVE = 0, LOGOUT_TIME = LOCALTIMESTAMP WHERE SC.ACTIVE = 1 AND "
        "(SC.NODE "
        "= :NODE OR SC.NODE IS NULL)",
        {{"NODE", node}});
}

void NodeControl::announceSessionEnd(db::Connection& connection, const std::string& sessionId,
                                     const std::string& reason) {
    // Payload is the session id, a newline, then the reason; deliverNotifications splits it at the
    // first newline.
    connection.execute("SELECT pg_notify(:CHANNEL, :PAYLOAD)",
                       {{"CHANNEL", std::string(kChannel)}, {"PAYLOAD", sessionId + "\n" + reason}});
}

void NodeControl::run() {
    // start already beat once, so the next beat is due one interval from now.
    auto nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.heartbeatMs);
    while (!stopping_) {
        if (!link_ && !connect()) {
            waitForWork(kRetryAfterFailure);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextBeat) {
            beat();
            nextBeat = now + std::chrono::milliseconds(settings_.heartbeatMs);
            // Loop again so stopping_ and a link lost by beat are checked before waiting.
            continue;
        }
        waitForWork(std::chrono::duration_cast<std::chrono::milliseconds>(nextBeat - now));
        deliverNotifications();
    }
}

bool NodeControl::connect() {
    try {
        link_ = db::connectLink(database_);
        // LISTEN precedes catchUp: a message committed later is queued on the link, an earlier one
        // shows as a closed row.
        exec(link_, std::string("LISTEN ") + kChannel);
        catchUp();
        return true;
    } catch (const std::exception& e) {
        spdlog::warn("Nó {}: sem ligação com o banco de dados: {}", name(), e.what());
        disconnect();
        return false;
    }
}

void NodeControl::disconnect() {
    if (link_) PQfinish(link_);
    link_ = nullptr;
    healthy_ = false;
}

void NodeControl::beat() {
    try {
        const std::string now = kNow;
        // Checked before the first insert, which would make this node's own row look recent.
        if (firstBeat_) warnIfNameInUse();
        // The first beat resets STARTED; later beats touch only LAST_BEAT, and both create a
        // missing row.
        exec(link_,
             firstBeat_
                 ? "INSERT INTO NODE_HEARTBEAT (NODE, STARTED, LAST_BEAT) VALUES ($1, " + now + ", " + now +
                       ") ON CONFLICT (NODE) DO UPDATE SET STARTED = EXCLUDED.STARTED, LAST_BEAT = "
                       "EXCLUDED.LAST_BEAT"
                 : "INSERT INTO NODE_HEARTBEAT (NODE, STARTED, LAST_BEAT) VALUES ($1, " + now + ", " + now +
                       ") ON CONFLICT (NODE) DO UPDATE SET LAST_BEAT = EXCLUDED.LAST_BEAT",
             {name()});
        firstBeat_ = false;
        if (!healthy_) healthySince_ = std::chrono::steady_clock::now();
        healthy_ = true;
        // With deadlineMs 30000, a node reconnected at t=0 judges others only from beats at t>=30
        // s.
        if (std::chrono::steady_clock::now() - healthySince_ >=
            std::chrono::milliseconds(settings_.deadlineMs))
            closeRowsOfSilentNodes();
        // libpq queues notifications it read during the statement; poll would not report them, so
        // they are handed over now.
        deliverNotifications();
    } catch (const std::exception& e) {
        spdlog::warn("Nó {}: falha no batimento: {}", name(), e.what());
        disconnect();
    }
}

// Two nodes of one name would close each other's rows and end each other's sessions: say so at start.
void NodeControl::warnIfNameInUse() {
    // A row of this name that beat within the deadline ($2 ms divided by 1000.0: 10000 gives 10 s)
    // means another live process.
    const auto recent =
        firstColumn(link_,
                    std::string("SELECT NODE FROM NODE_HEARTBEAT WHERE NODE = $1 AND LAST_BEAT > ") + kNow +
                        " - make_interval(secs => $2::int / 1000.0)",
                    {name(), std::to_string(settings_.deadlineMs)});
    if (!recent.empty())
        spdlog::warn("Nó {}: outro processo com este nome deu sinal há pouco; NomeNo deve ser único por nó",
                     name());
}

void NodeControl::closeRowsOfSilentNodes() {
    // One statement deletes other nodes' rows older than the deadline, closes those nodes' active
    // sessions and returns their names.
    const auto gone = firstColumn(
        link_,
        std::string("WITH GONE AS (DELETE FROM NODE_HEARTBEAT WHERE NODE <> $1 AND LAST_BEAT < ") + kNow +
            " - make_interval(secs => $2::int / 1000.0) RETURNING NODE), CLOSED AS (UPDATE SESSION_CONTROL "
            "SET "
            "ACTIVE = 0, LOGOUT_TIME = LOCALTIMESTAMP WHERE ACTIVE = 1 AND NODE IN (SELECT NODE FROM GONE)) "
            "SELECT NODE FROM GONE",
        {name(), std::to_string(settings_.deadlineMs)});
    for (const auto& node : gone) spdlog::warn("Nó {} sem sinal: suas sessões foram fechadas", node);
}

void NodeControl::catchUp() {
    const auto live = hooks_.liveSessionIds ? hooks_.liveSessionIds() : std::vector<std::string>{};
    if (live.empty()) return;
    // A session counts as ended only with a closed row and no active one.
    const auto closed = firstColumn(
        link_,
        "SELECT DISTINCT SC.SESSION_ID FROM SESSION_CONTROL SC WHERE SC.ACTIVE = 0 AND SC.SESSION_ID = "
        "ANY(string_to_array($1, ',')) AND NOT EXISTS (SELECT 1 FROM SESSION_CONTROL A WHERE A.SESSION_ID = "
        "SC.SESSION_ID AND A.ACTIVE = 1)",
        {joined(live)});
    // The message itself was missed, so no reason is passed.
    for (const auto& id : closed) hooks_.endSession(id, "");
}

void NodeControl::deliverNotifications() {
    if (!link_) return;
    // Zero means the link failed; the thread reconnects on its next pass.
    if (PQconsumeInput(link_) == 0) {
        spdlog::warn("Nó {}: ligação de escuta perdida: {}", name(), PQerrorMessage(link_));
        disconnect();
        return;
    }
    while (PGnotify* notice = PQnotifies(link_)) {
        const std::string payload = notice->extra;
        PQfreemem(notice);
        // A payload without a newline is all id, with an empty reason.
        const auto newline = payload.find('\n');
        const std::string id = payload.substr(0, newline);
        const std::string reason = newline == std::string::npos ? std::string() : payload.substr(newline + 1);
        if (hooks_.endSession) hooks_.endSession(id, reason);
    }
}

void NodeControl::waitForWork(std::chrono::milliseconds timeout) {
    // poll skips the -1 descriptor, so with no link it waits on the eventfd alone; a negative
    // timeout becomes zero.
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {link_ ? PQsocket(link_) : -1, POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
}

}  // namespace corvane::server
