#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// A failed update or delete of SESSION_CONTROL, carrying its fixed text with the database's message.
class SessionRegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The registry of logged-in sessions (SESSION_CONTROL). The routines below work on a server connection of
// their own (one lease per call), so they may run on any thread; errors of the inserts and queries arrive
// as db::DbError, the fixed-text failures as SessionRegistryError.

// Inserts the row of the module's session for the user, then ends the user's oldest other active session.
// The count that decides whether to look for one includes closed rows, so from the user's second login on
// every login ends the oldest other active session (three open sessions and a fourth login keep three).
// The logins of one user take turns (an advisory lock on the user key for the transaction), so two at the
// same moment cannot both end the same older session and both survive.
void registerSession(TUniMainModule& module, const std::string& userKey);

// Marks the session's row closed ("Erro ao deletar sessão: '%s'").
void closeSessionRecord(const std::string& sessionId);

// Closes every active row but the caller's and ends those framework sessions, on whichever node holds them
// ("Erro ao editar tabela de sessao: '%s'" stops at the failing row). The caller re-reads its own lists.
void endOtherSessions(const std::string& sessionId);

// Closes the session's row and ends the session on whichever node holds it, its browser told the reason.
void endSessionOnItsNode(const std::string& sessionId, const std::string& reason = {});

// Asks the live framework session with that id to end, its browser told the reason (none: it just starts
// again at the login page); an unknown id does nothing.
void terminateFrameworkSession(const std::string& sessionId, const std::string& reason = {});

// Writes the message as the only line of a new file Log/Log_sessao_<dd_mm_yyyy hhmmss>.txt. A second event
// within the same second gets "_2", "_3"... before ".txt" instead of overwriting the first. The folder is
// not created here: without it this throws std::filesystem::filesystem_error.
void writeSessionLog(const std::string& message);

// The administration lists of the session's registry screen, on the session's own connection.
class TModelControleSessao : public DataModule {
  public:
    explicit TModelControleSessao(TUniMainModule& module);

    db::Query& qSessionControl() { return qSessionControl_; }  // the active rows
    db::Query& qSessionLog() { return qSessionLog_; }          // "Ultimo acesso a: N dias." per login name
    framework::DataSource& dsSessionControl() { return dsSessionControl_; }
    framework::DataSource& dsSessionLog() { return dsSessionLog_; }

    void openRegistryLists();   // opens whichever list is closed
    void closeRegistryLists();  // closes whichever list is open
    // Deletes the active row with that ID, leaving its browser session alive ("Erro ao deletar registro:
    // '%s'"). An ID not in the list does nothing.
    void deleteSessionRecord(std::int64_t rowId);

  private:
    db::Query qSessionControl_;
    db::Query qSessionLog_;
    framework::DataSource dsSessionControl_;
    framework::DataSource dsSessionLog_;
};

}  // namespace corvane::session
