#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "db/Connection.hpp"
#include "db/ConnectionPool.hpp"
#include "db/Value.hpp"
#include "notifications/MailMessage.hpp"
#include "server/Config.hpp"

namespace corvane::notifications {

// Outcome texts of the notification log.
inline constexpr const char* kStatusSuccess = "SUCESSO";
inline constexpr const char* kStatusError = "ERRO";
inline constexpr const char* kKindEmail = "Email";
inline constexpr const char* kKindMobile = "Mobile";
inline constexpr const char* kEmailSent = "Email enviado com sucesso";
inline constexpr const char* kEmptyRecipientList = "Lista de email vazia";
inline constexpr const char* kPushSent = "Push enviado com sucesso";
inline constexpr const char* kPushFailed = "Erro ao enviar push";

// Inserts one log entry (NOTIFICACAO_LOG) on the connection; the message is cut to the column's 200
// characters.
void writeNotificationLog(const std::string& status, const std::string& message, const std::string& kind,
                          db::DateTime nextRun, db::DateTime runStart, const std::string& ruleId,
                          db::Connection& connection);

// Sends one e-mail through the SMTP server of PARAMETROS_BI, the sender address taken from there. Throws
// std::runtime_error "Erro na rotina de email:…" ("…Erro no envio do email:…" when the server refused the
// message itself).
void sendNotificationEmail(MailMessage message, db::Connection& connection,
                           const server::NotificationSettings& settings);
void sendNotificationEmail(const std::string& subject, const std::string& senderName,
                           const std::string& recipient, const std::string& htmlBody,
                           db::Connection& connection, const server::NotificationSettings& settings);

// The device tokens of the rule's users, each once, joined with ";". Fails with "Erro ao recuperar tokens".
std::string collectDeviceTokens(const std::string& ruleId, db::Connection& connection);

// The condition of a log entry NL that the recipient NU has read (NOTIFICACAO_LEITURA holds each
// recipient's reads).
inline constexpr const char* kReadByRecipient =
    "EXISTS (SELECT 1 FROM NOTIFICACAO_LEITURA L WHERE L.ID_LOG = NL.ID AND L.SEQ_PLA_USUARIO = "
    "NU.SEQ_PLA_USUARIO)";

// Marks the log entry read for the user (and its STATUS_RECEBIDA) when one is given, then counts the user's
// unread successful entries over every rule the user receives.
std::int64_t countUnreadNotifications(const std::string& logEntryId, const std::string& userKey,
                                      db::Connection& connection);

// Delivers one rule by e-mail or push and logs the outcome. Delivery failures become "ERRO" entries; errors
// reading the rule or writing the log escape. The caller holds the notification lock. The linked stored
// queries run on `storedQueries` (the data source) when given, else on `connection`.
void sendNotification(const std::string& ruleId, db::Connection& connection,
                      const server::NotificationSettings& settings, db::Connection* storedQueries = nullptr);

// Remembers which rules failed on which day, so a rule that fails every minute is reported once a day.
class RuleFailureMemo {
  public:
    // True the first time a rule fails on that day.
    bool firstToday(const std::string& ruleId, db::DateTime instant);

  private:
    std::mutex lock_;
    std::map<std::string, std::chrono::local_days> reported_;
};

// One scheduler pass at that instant: every active rule that is due is sent. The pass holds a database
// advisory lock on each due rule until its sends are logged, and reads the rules again once it holds them,
// so that servers sharing the database send each once (a rule another server holds waits for the next
// pass). A rule that fails on its own (an unreadable time,
// a database error) is skipped, reported in the server log once a day, and the pass goes on. The caller
// holds the notification lock. Returns the number of rules sent. The linked stored queries borrow from
// storedQueryPool when it is given and not the server's pool.
int threadNotificacaoTimer(db::ConnectionPool& server, const server::NotificationSettings& settings,
                           db::DateTime instant, RuleFailureMemo& failures,
                           db::ConnectionPool* storedQueryPool = nullptr);

}  // namespace corvane::notifications
