#include "session/ControleSessao.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "db/DbError.hpp"
#include "framework/Dialogs.hpp"
#include "server/LogFiles.hpp"
#include "server/ServerModule.hpp"

namespace corvane::session {

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kUpdateError = "Erro ao dar update na sessao: '%s'";
constexpr const char* kCloseError = "Erro ao deletar sessão: '%s'";
constexpr const char* kEditError = "Erro ao editar tabela de sessao: '%s'";
constexpr const char* kDeleteError = "Erro ao deletar registro: '%s'";
// What the browser of a session ended by the same user's newer login is told.
constexpr const char* kEndedByNewerLogin =
    "Sua sessão foi encerrada: este usuário entrou em outro dispositivo.";

// The first key of the advisory locks that serialise one user's logins (the second: the user key's hash).
constexpr int kLoginLockClass = 0x4C4F474E;  // "LOGN"

// Column sizes of SESSION_CONTROL that browser-supplied texts must fit.
constexpr std::size_t kNameChars = 200;
constexpr std::size_t kUserAgentChars = 200;

constexpr const char* kCloseSession =
    "UPDATE SESSION_CONTROL SC SET ACTIVE = 0, LOGOUT_TIME = LOCALTIMESTAMP WHERE SC.SESSION_ID = "
    ":SESSION_ID";

// The message carries the database text's first line; the whole text goes to the server log.
SessionRegistryError registryError(const char* format, const std::exception& cause) {
    std::string text = framework::failureText(format, cause.what());
    spdlog::warn("{}\n{}", text, cause.what());
    return SessionRegistryError(std::move(text));
}

db::ConnectionPool::Lease serverConnection() {
    return server::UniServerModule().UniConnectionServer().acquire();
}

// At most maxChars UTF-8 characters, never cutting one in half (the columns count characters).
std::string truncateChars(const std::string& text, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool startsChar = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (startsChar && chars++ == maxChars) return text.substr(0, i);
    }
    return text;
}

std::tm localCalendar(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// The machine's local date and time, as TIMESTAMP columns hold it.
db::DateTime localDateTime(Clock::time_point when) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(when);
    const auto seconds = std::chrono::floor<std::chrono::seconds>(micros);
    const std::tm local = localCalendar(Clock::to_time_t(seconds));
    return db::makeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                            static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min, local.tm_sec) +
           (micros - seconds);
}

// The framework keeps activity on the steady clock; the table wants the wall clock of that moment.
db::DateTime wallClockOf(std::chrono::steady_clock::time_point activity) {
    const auto age = std::chrono::steady_clock::now() - activity;
    return localDateTime(Clock::now() - std::chrono::duration_cast<Clock::duration>(age));
}

void insertSessionRow(TUniMainModule& module, db::Connection& connection, const std::string& userKey) {
    const framework::Session& session = module.session();
    connection.execute(
        "INSERT INTO SESSION_CONTROL (ID, SEQ_PLA_USUARIO, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, "
        "USER_AGENT, ACTIVE, NODE) VALUES (:ID, :SEQ_PLA_USUARIO, :NOME_USUARIO, :SESSION_ID, :IP, "
        ":LAST_TIME, "
        ":USER_AGENT, 1, :NODE)",
        {{"ID", nextSequenceId(module)},
         {"SEQ_PLA_USUARIO", userKey},
         {"NOME_USUARIO", truncateChars(module.LoginName, kNameChars)},
         {"SESSION_ID", module.SessionId},
         {"IP", session.info().remoteAddress},
         {"LAST_TIME", wallClockOf(session.lastActivity())},
         {"USER_AGENT", truncateChars(session.info().userAgent, kUserAgentChars)},
         {"NODE", server::UniServerModule().config().node.name}});
}

// The session id of the user's oldest (by LAST_TIME) active row other than the new one, once the user has
// more than one row of any state; empty otherwise. The new row is left out by its id rather than by its
// LAST_TIME: two logins at the same moment may have their activity times in either order.
std::string oldestOtherActiveSessionOfRepeatUser(db::Connection& connection, const std::string& userKey,
                                                 const std::string& newSessionId) {
    const auto rows = connection.execute(
        "SELECT COUNT(*) FROM SESSION_CONTROL SC WHERE SC.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO",
        {{"SEQ_PLA_USUARIO", userKey}});
    if (std::stoll(std::string(rows.value(0, 0))) <= 1) return {};
    const auto oldest = connection.execute(
        "SELECT SC.SESSION_ID FROM SESSION_CONTROL SC WHERE SC.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
        "AND SC.ACTIVE = 1 AND SC.SESSION_ID <> :SESSION_ID ORDER BY SC.LAST_TIME, SC.ID FETCH FIRST 1 ROWS "
        "ONLY",
        {{"SEQ_PLA_USUARIO", userKey}, {"SESSION_ID", newSessionId}});
    return oldest.rowCount() == 0 ? std::string() : std::string(oldest.value(0, 0));
}

void markSessionClosed(db::Connection& connection, const std::string& sessionId, const char* errorFormat) {
    try {
        connection.execute(kCloseSession, {{"SESSION_ID", sessionId}});
    } catch (const db::DbError& e) {
        throw registryError(errorFormat, e);
    }
}

// A session another node holds learns of its end when the caller's transaction commits; one of this node's is
// ended by the caller afterwards.
void announceIfElsewhere(db::Connection& connection, const std::string& sessionId,
                         const std::string& reason) {
    if (server::UniServerModule().sessions().find(sessionId)) return;
    server::NodeControl::announceSessionEnd(connection, sessionId, reason);
}

}  // namespace

void registerSession(TUniMainModule& module, const std::string& userKey) {
    auto connection = serverConnection();
    std::string oldest;
    {
        db::Transaction transaction(*connection);
        // Two logins of the user at the same moment take turns, so the later one sees the earlier's row.
        connection->execute(
            "SELECT pg_advisory_xact_lock(CAST(:LOCK_CLASS AS INTEGER), hashtext(:SEQ_PLA_USUARIO))",
            {{"LOCK_CLASS", kLoginLockClass}, {"SEQ_PLA_USUARIO", userKey}});
        insertSessionRow(module, *connection, userKey);
        oldest = oldestOtherActiveSessionOfRepeatUser(*connection, userKey, module.SessionId);
        if (!oldest.empty()) {
            markSessionClosed(*connection, oldest, kUpdateError);
            announceIfElsewhere(*connection, oldest, kEndedByNewerLogin);
        }
        transaction.commit();
    }
    if (!oldest.empty()) terminateFrameworkSession(oldest, kEndedByNewerLogin);
}

void closeSessionRecord(const std::string& sessionId) {
    auto connection = serverConnection();
    markSessionClosed(*connection, sessionId, kCloseError);
}

void endOtherSessions(const std::string& sessionId) {
    auto connection = serverConnection();
    const auto others = connection->execute(
        "SELECT SC.ID, SC.SESSION_ID FROM SESSION_CONTROL SC WHERE SC.ACTIVE = 1 AND SC.SESSION_ID <> "
        ":SESSION_ID",
        {{"SESSION_ID", sessionId}});
    for (int row = 0; row < others.rowCount(); ++row) {
        const std::string otherId(others.value(row, 1));
        try {
            db::Transaction transaction(*connection);
            connection->execute(
                "UPDATE SESSION_CONTROL SET LOGOUT_TIME = :LOGOUT_TIME, ACTIVE = 0 WHERE ID = :ID",
                {{"LOGOUT_TIME", localDateTime(Clock::now())}, {"ID", std::string(others.value(row, 0))}});
            announceIfElsewhere(*connection, otherId, {});
            transaction.commit();
        } catch (const db::DbError& e) {
            throw registryError(kEditError, e);
        }
        terminateFrameworkSession(otherId);
    }
}

void endSessionOnItsNode(const std::string& sessionId, const std::string& reason) {
    auto connection = serverConnection();
    {
        db::Transaction transaction(*connection);
        markSessionClosed(*connection, sessionId, kCloseError);
        announceIfElsewhere(*connection, sessionId, reason);
        transaction.commit();
    }
    terminateFrameworkSession(sessionId, reason);
}

void terminateFrameworkSession(const std::string& sessionId, const std::string& reason) {
    // find holds the session list's lock only while it looks; the end is asked for afterwards.
    if (auto live = server::UniServerModule().sessions().find(sessionId)) live->requestEnd(reason);
}

void writeSessionLog(const std::string& message) {
    const std::filesystem::path folder = server::UniServerModule().logFolder();
    const std::string stamp = server::logFileStamp();
    for (int copy = 1;; ++copy) {
        const std::string suffix = copy == 1 ? std::string() : "_" + std::to_string(copy);
        const std::filesystem::path file = folder / ("Log_sessao_" + stamp + suffix + ".txt");
        // "x": never replaces an existing file, even when two sessions log at the same moment.
        server::LogFile out = server::openLogFile(file, true);
        if (!out) {
            if (errno == EEXIST) continue;
            throw std::filesystem::filesystem_error("Erro ao gravar o log de sessão", file,
                                                    std::error_code(errno, std::generic_category()));
        }
        const bool written = std::fputs((message + "\n").c_str(), out.get()) >= 0;
        if (std::fclose(out.release()) != 0 || !written) {
            throw std::filesystem::filesystem_error("Erro ao gravar o log de sessão", file,
                                                    std::error_code(EIO, std::generic_category()));
        }
        return;
    }
}

// ---- TModelControleSessao ----

TModelControleSessao::TModelControleSessao(TUniMainModule& module)
    : qSessionControl_(module.UniConnection()),
      qSessionLog_(module.UniConnection()),
      dsSessionControl_("dsSessionControl", &qSessionControl_),
      dsSessionLog_("dsSessionLog", &qSessionLog_) {
    qSessionControl_.setSql("SELECT * FROM SESSION_CONTROL WHERE COALESCE(ACTIVE,0) = 1");
    // Whole days between today and the day of the latest access of each login name.
    qSessionLog_.setSql(
        "SELECT\n"
        "  NOME_USUARIO,\n"
        " 'Ultimo acesso a: ' || (CURRENT_DATE - CAST(MAX(LAST_TIME) AS DATE)) || ' dias.' AS ULTIMO_ACESSO\n"
        "FROM SESSION_CONTROL SC\n"
        "GROUP BY SC.NOME_USUARIO");
}

void TModelControleSessao::openRegistryLists() {
    if (!dsSessionControl_.active()) dsSessionControl_.open();
    if (!dsSessionLog_.active()) dsSessionLog_.open();
}

void TModelControleSessao::closeRegistryLists() {
    if (dsSessionControl_.active()) dsSessionControl_.close();
    if (dsSessionLog_.active()) dsSessionLog_.close();
}

void TModelControleSessao::deleteSessionRecord(std::int64_t rowId) {
    if (!dsSessionControl_.active() || !dsSessionControl_.locate("ID", rowId)) return;
    try {
        dsSessionControl_.remove();
    } catch (const db::DbError& e) {
        throw registryError(kDeleteError, e);
    }
}

}  // namespace corvane::session
