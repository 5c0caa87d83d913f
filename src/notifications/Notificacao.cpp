/*
 * Runs the notification rules. The timer pass decides which active rules are due, claims them with
 * advisory locks so servers sharing the database do not send a rule twice, sends each one by
 * e-mail or push, and logs every outcome in NOTIFICACAO_LOG. A pass reads the schedule columns and
 * keeps the due rules. It then takes the locks inside a transaction on a separate lease, reads the
 * taken rules again in full, checks them again and delivers each through deliverRule. The
 * successes it logs feed the next pass's decision. The same delivery also serves a single manual
 * send, and the file also holds the read marks and the unread count of a user's log entries.
 */
#include "notifications/Notificacao.hpp"

#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <sstream>
#include <stdexcept>

#include "db/Dialect.hpp"
#include "db/Query.hpp"
#include "framework/Utf8.hpp"
#include "notifications/NotificationComposer.hpp"
#include "notifications/NotificationSchedule.hpp"
#include "notifications/PushDelivery.hpp"

namespace corvane::notifications {

namespace {

// The MENSAGEM column holds at most this many characters of a log message.
constexpr std::size_t kMessageColumnChars = 200;
// The first key of the advisory locks a pass holds on the rules it sends: "NOTI".
constexpr std::int64_t kSendLockClass = 0x4E4F5449;

// The active rules with their latest successful send, in one statement rather than one log lookup per rule:
// all of them (IDS null) or the listed ones.
std::string activeRulesSql(const char* columns) {
    // The left join leaves ULTIMO_SUCESSO null for a rule never sent successfully; casting :IDS to
    // TEXT lets the null test work whatever the parameter's type.
    return std::string("SELECT ") + columns +
           ", L.ULTIMO_SUCESSO\n"
           "FROM NOTIFICACAO N\n"
           "LEFT JOIN (SELECT ID_NOTIFICACAO, MAX(DATA_EXECUCAO) AS ULTIMO_SUCESSO FROM NOTIFICACAO_LOG\n"
           "           WHERE STATUS = 'SUCESSO' GROUP BY ID_NOTIFICACAO) L ON L.ID_NOTIFICACAO = N.ID\n"
           "WHERE N.ATIVO = 1\n"
           "  AND (CAST(:IDS AS TEXT) IS NULL OR N.ID IN (SELECT UNNEST(CAST(:IDS AS NUMERIC[]))))\n"
           "ORDER BY N.ID";
}

// What deciding needs: the schedule's columns.
constexpr const char* kScheduleColumns =
    "N.ID, N.DOMINGO, N.SEGUNDA, N.TERCA, N.QUARTA, N.QUINTA, N.SEXTA, N.SABADO, N.HORA_INICIO, N.HORA_FIM, "
    "N.HORA_ESPECIFICA, N.TIMER_DIARIO, N.TIMER_HORAS";

// The date PROXIMA_EXECUCAO holds for a failed run: the zero of the old date type.
const db::DateTime kNoNextRun = db::makeDateTime(1899, 12, 30);

// "a,b," gives "a", "b" and an empty last part, "a,,b" keeps the empty middle part, and an empty
// text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    if (text.back() == separator) parts.emplace_back();
    return parts;
}

std::string upper(std::string text) {
    // The cast to unsigned char keeps bytes above 0x7F out of toupper's undefined range.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

db::DateTime runStartInstant() {
    // Cut to whole seconds, so DATA_EXECUCAO has no fraction.
    return std::chrono::floor<std::chrono::seconds>(localNow());
}

struct LogEntry {
    std::string status;
    std::string message;
};

std::optional<LogEntry> sendEmailRule(db::Query& rule, const std::vector<LinkedQuery>& queries,
                                      db::Connection& connection, db::Connection& data,
                                      const server::NotificationSettings& settings) {
    try {
        // USER_DEST 1 sends one body to everyone; any other value composes a body for each
        // recipient's address.
        const bool sharedBody = rule.field("USER_DEST").asInteger() == 1;
        const auto addresses = split(
            buildRecipientList(rule.field("ID").asString(), sharedBody, queries, connection, data), ',');
        // An empty recipient list is logged as an error rather than skipped in silence.
        if (addresses.empty()) return LogEntry{kStatusError, kEmptyRecipientList};
        const std::string bodyTemplate = rule.field("CORPO_MENSAGEM").asString();
        // The shared body is the same for every recipient: composed once.
        const std::string shared = sharedBody ? composeSharedBody(queries, bodyTemplate, data) : "";
        // An exception for any address ends the loop, so later addresses are not tried while
        // earlier ones were already sent; the error entry carries that exception's message.
        for (const auto& address : addresses) {
            const std::string body =
                sharedBody ? shared : composeRecipientBody(queries, bodyTemplate, address, data);
            sendNotificationEmail(rule.field("ASSUNTO").asString(), rule.field("NOME_EMAIL").asString(),
                                  address, body, connection, settings);
        }
        return LogEntry{kStatusSuccess, kEmailSent};
    } catch (const std::exception& e) {
        return LogEntry{kStatusError, e.what()};
    }
}

std::optional<LogEntry> sendMobileRule(db::Query& rule, const std::vector<LinkedQuery>& queries,
                                       db::Connection& connection, db::Connection& data,
                                       const server::NotificationSettings& settings) {
    PushMessage message;
    try {
        // collectDeviceTokens joins the tokens with ';', and they are split back here.
        message.tokens = split(collectDeviceTokens(rule.field("ID").asString(), connection), ';');
        message.body = composeMobileBody(queries, rule.field("CORPO_MENSAGEM_MOBILE").asString(), data);
        // An empty composed body sends nothing and, being nullopt, logs nothing.
        if (message.body.empty()) return std::nullopt;
        message.title = rule.field("DESCRICAO").asString();
        message.idDashboard = rule.field("PARAM_MOBILE_ID_DASH").asString();
    } catch (const std::exception&) {
        // Failures while reading or composing are logged with the generic push message, and their
        // detail is dropped.
        return LogEntry{kStatusError, kPushFailed};
    }
    try {
        deliverPush(message, settings);
        return LogEntry{kStatusSuccess, kPushSent};
    } catch (const HttpTransportError& e) {
        // Transport errors keep their detail after the generic message; other delivery errors are
        // logged with their own text.
        return LogEntry{kStatusError, std::string(kPushFailed) + ": " + e.what()};
    } catch (const std::exception& e) {
        return LogEntry{kStatusError, e.what()};
    }
}

RuleSchedule scheduleOf(db::Query& rules) {
    RuleSchedule rule;
    rule.id = rules.field("ID").asString();
    for (std::size_t day = 0; day < kWeekdayNames.size(); ++day) {
        // Each weekday column is read by its name in kWeekdayNames; the value 1 turns that day on.
        rule.weekdays[day] = rules.field(kWeekdayNames[day]).asInteger() == 1;
    }
    rule.horaInicio = rules.field("HORA_INICIO").asString();
    rule.horaFim = rules.field("HORA_FIM").asString();
    rule.horaEspecifica = rules.field("HORA_ESPECIFICA").asString();
    rule.timerDiario = rules.field("TIMER_DIARIO").asInteger() == 1;
    rule.timerHoras = rules.field("TIMER_HORAS").asInteger() == 1;
    return rule;
}

// Delivers the rule of the query's current record and logs the outcome.
void deliverRule(db::Query& rule, const std::vector<LinkedQuery>& queries, db::Connection& connection,
                 db::Connection& data, const server::NotificationSettings& settings) {
    // Taken before sending, so the log records when the attempt began even if the send takes long.
    const db::DateTime runStart = runStartInstant();
    const bool mobile = upper(rule.field("TIPO").asString()) == "MOBILE";
    const auto entry = mobile ? sendMobileRule(rule, queries, connection, data, settings)
                              : sendEmailRule(rule, queries, connection, data, settings);
    if (!entry) return;
    const bool success = entry->status == kStatusSuccess;
    // A success sets PROXIMA_EXECUCAO 1440 minutes, one day, after the start; a failure writes
    // kNoNextRun.
    writeNotificationLog(entry->status, entry->message, mobile ? kKindMobile : kKindEmail,
                         success ? runStart + std::chrono::minutes(1440) : kNoNextRun, runStart,
                         rule.field("ID").asString(), connection);
}

// One pool link lent for a whole pass, so its many small statements do not borrow and return one each; a
// link found dead goes back and the next statement borrows another.
class PassLink : public db::LinkLender {
  public:
    explicit PassLink(db::ConnectionPool& pool) : pool_(pool) {}
    ~PassLink() override {
        // The connection lends through this object, so it is released before the link goes back to
        // the pool.
        connection_.release();
        if (link_) pool_.takeBack(link_);
    }
    PassLink(const PassLink&) = delete;
    PassLink& operator=(const PassLink&) = delete;

    pg_conn* lend() override {
        // Borrowed on first use; every later statement of the pass gets the same link.
        if (!link_) link_ = pool_.lend();
        return link_;
    }
    void takeBack(pg_conn* link) override {
        // A healthy idle link stays held for the pass; a broken one, or one left inside a
        // transaction, goes back now, and the next lend borrows another.
        if (PQstatus(link) == CONNECTION_OK && PQtransactionStatus(link) == PQTRANS_IDLE) return;
        link_ = nullptr;
        pool_.takeBack(link);
    }
    const db::ConnectionSettings& linkSettings() const override { return pool_.linkSettings(); }
    db::Connection& connection() { return connection_; }

  private:
    db::ConnectionPool& pool_;
    pg_conn* link_ = nullptr;
    // Declared last, so pool_ and link_ are set up before the connection that lends through *this.
    db::Connection connection_{*this};
};

void reportRuleFailure(const std::string& ruleId, const std::exception& error, db::DateTime instant,
                       RuleFailureMemo& failures) {
    // Only the first failure of a rule on a given day reaches the log.
    if (failures.firstToday(ruleId, instant)) {
        spdlog::error("Notificação {} ignorada nesta passagem: {}", ruleId, error.what());
    }
}

// Opens the active rules (all, or only the listed ones) with their latest success.
void openActiveRules(db::Query& rules, const char* columns,
                     const std::optional<std::vector<std::string>>& ids) {
    rules.setSql(activeRulesSql(columns));
    // A null IDS opens every active rule.
    rules.setParam("IDS", ids ? db::Value(idArray(*ids)) : db::Value{});
    openWhole(rules);
}

// The ids of the rules of the query that are due at the instant. A rule that cannot be judged is reported
// once a day and left out.
std::vector<std::string> dueRuleIds(db::Query& rules, db::DateTime instant, RuleFailureMemo& failures) {
    std::vector<std::string> due;
    // A rule whose schedule or last success cannot be read is skipped without stopping the walk
    // over the others.
    for (rules.first(); !rules.eof(); rules.next()) {
        const std::string ruleId = rules.field("ID").asString();
        try {
            const RuleSchedule rule = scheduleOf(rules);
            const db::Field last = rules.field("ULTIMO_SUCESSO");
            const auto lastSuccess = last.isNull() ? std::nullopt : std::optional(last.asDateTime());
            // timerPermits judges the interval since the last success, and isRuleDue weighs it
            // with the days and hours.
            if (isRuleDue(rule, instant, timerPermits(rule, lastSuccess, instant))) due.push_back(ruleId);
        } catch (const std::exception& e) {
            reportRuleFailure(ruleId, e, instant, failures);
        }
    }
    return due;
}

// The rules of the list this server now holds, each under a transaction-scoped advisory lock on the
// holding connection: a server sharing the database skips them until that transaction ends.
std::vector<std::string> takeRules(const std::vector<std::string>& ruleIds, db::Connection& holding) {
    db::Query lock(holding);
    lock.setSql(
        "SELECT R.ID FROM UNNEST(CAST(:IDS AS NUMERIC[])) AS R(ID)\n"
        "WHERE pg_try_advisory_xact_lock(CAST(:CLASSE AS INTEGER), CAST(R.ID AS INTEGER))");
    lock.setParam("IDS", idArray(ruleIds));
    lock.setParam("CLASSE", kSendLockClass);
    openWhole(lock);
    std::vector<std::string> taken;
    for (lock.first(); !lock.eof(); lock.next()) taken.push_back(lock.field("ID").asString());
    return taken;
}

}  // namespace

void writeNotificationLog(const std::string& status, const std::string& message, const std::string& kind,
                          db::DateTime nextRun, db::DateTime runStart, const std::string& ruleId,
                          db::Connection& connection) {
    // The key comes from the sequence within the insert: one statement per entry.
    connection.execute(
        "INSERT INTO NOTIFICACAO_LOG (ID, DATA_EXECUCAO, PROXIMA_EXECUCAO, MENSAGEM, TIPO_NOTIFICACAO, "
        "STATUS, "
        "ID_NOTIFICACAO) VALUES ((" +
            connection.dialect().nextSequenceValue("SEQUENCIA_ID") +
            "), :DATA_EXECUCAO, :PROXIMA_EXECUCAO, :MENSAGEM, :TIPO, :STATUS, :ID_NOTIFICACAO)",
        {{"DATA_EXECUCAO", runStart},
         {"PROXIMA_EXECUCAO", nextRun},
         {"MENSAGEM", framework::firstChars(message, kMessageColumnChars)},
         {"TIPO", kind},
         {"STATUS", status},
         {"ID_NOTIFICACAO", ruleId}});
}

void sendNotificationEmail(MailMessage message, db::Connection& connection,
                           const server::NotificationSettings& settings) {
    try {
        const SmtpServer smtp = readSmtpServer(connection, settings);
        // The sender address always comes from the parameters and replaces any address the message
        // had.
        message.senderAddress = smtp.senderAddress;
        transmitMail(smtp, message);
    } catch (const MailError& e) {
        // A failure during the send gets a second prefix; one before the hand-over gets only the
        // first.
        throw std::runtime_error(std::string("Erro na rotina de email:") +
                                 (e.duringSend() ? "Erro no envio do email:" : "") + e.what());
    } catch (const std::exception& e) {
        // Any other failure, such as a port that is no number, gets the routine's prefix only.
        throw std::runtime_error(std::string("Erro na rotina de email:") + e.what());
    }
}

void sendNotificationEmail(const std::string& subject, const std::string& senderName,
                           const std::string& recipient, const std::string& htmlBody,
                           db::Connection& connection, const server::NotificationSettings& settings) {
    MailMessage message;
    message.subject = subject;
    message.senderName = senderName;
    message.recipient = recipient;
    message.htmlBody = htmlBody;
    sendNotificationEmail(std::move(message), connection, settings);
}

std::string collectDeviceTokens(const std::string& ruleId, db::Connection& connection) {
    try {
        db::Query query(connection);
        query.setSql(
            "SELECT TOKEN\n"
            "FROM USER_DEVICE UD JOIN NOTIFICACAO_USER NU ON UD.SEQ_PLA_USUARIO = NU.SEQ_PLA_USUARIO\n"
            "WHERE NU.ID_NOTIFICACAO = :ID\n"
            "GROUP BY TOKEN\n"
            "ORDER BY TOKEN");
        // GROUP BY makes each token appear once; the tokens are sorted and joined with ';', and
        // the text is empty when the rule has none.
        query.setParam("ID", ruleId);
        query.open();
        std::string tokens;
        for (query.first(); !query.eof(); query.next()) {
            tokens += (tokens.empty() ? "" : ";") + query.field("TOKEN").asString();
        }
        return tokens;
    } catch (const std::exception&) {
        // Any failure is replaced by a fixed message.
        throw std::runtime_error("Erro ao recuperar tokens");
    }
}

std::int64_t countUnreadNotifications(const std::string& logEntryId, const std::string& userKey,
                                      db::Connection& connection) {
    // An empty entry id skips the marking, and the call only counts.
    if (!logEntryId.empty()) {
        try {
            // The reader's own mark; STATUS_RECEBIDA is still written for whatever reads the entry's mark.
            connection.execute(
                "INSERT INTO NOTIFICACAO_LEITURA (ID, ID_LOG, SEQ_PLA_USUARIO, DATA_LEITURA)\n"
                "SELECT (" +
                    connection.dialect().nextSequenceValue("SEQUENCIA_ID") +
                    "), NL.ID, CAST(:USUARIO AS VARCHAR(100)), CURRENT_TIMESTAMP\n"
                    "FROM NOTIFICACAO_LOG NL\n"
                    "WHERE NL.ID = :ID_LOG AND NOT EXISTS (SELECT 1 FROM NOTIFICACAO_LEITURA L\n"
                    "  WHERE L.ID_LOG = NL.ID AND L.SEQ_PLA_USUARIO = :USUARIO)",
                {{"ID_LOG", logEntryId}, {"USUARIO", userKey}});
            // NOT EXISTS keeps repeated calls from adding a second mark for the same reader and
            // entry; the status update runs each time.
            connection.execute("UPDATE NOTIFICACAO_LOG SET STATUS_RECEBIDA = 1 WHERE ID = :ID",
                               {{"ID", logEntryId}});
        } catch (const std::exception&) {
            throw std::runtime_error("Erro ao atualizar a notificação");
        }
    }
    // Counts the successful entries of the rules the user receives for which the read condition
    // does not hold.
    db::Query count(connection);
    count.setSql(
        "SELECT COUNT(*) AS QUANTIDADE\n"
        "FROM NOTIFICACAO_LOG NL\n"
        "JOIN NOTIFICACAO N ON NL.ID_NOTIFICACAO = N.ID\n"
        "JOIN NOTIFICACAO_USER NU ON NU.ID_NOTIFICACAO = N.ID\n"
        "WHERE UPPER(NL.STATUS) = 'SUCESSO' AND NU.SEQ_PLA_USUARIO = :USUARIO\n"
        "AND NOT " +
        std::string(kReadByRecipient));
    count.setParam("USUARIO", userKey);
    count.open();
    return count.field("QUANTIDADE").asInteger();
}

void sendNotification(const std::string& ruleId, db::Connection& connection,
                      const server::NotificationSettings& settings, db::Connection* storedQueries) {
    // A manual send: no schedule check and no advisory lock.
    db::Query rule(connection);
    rule.setSql("SELECT * FROM NOTIFICACAO WHERE ID = :ID");
    rule.setParam("ID", ruleId);
    openWhole(rule);
    // An unknown id sends nothing and logs nothing.
    if (rule.isEmpty()) return;
    deliverRule(rule, readLinkedQueries(ruleId, connection), connection,
                storedQueries ? *storedQueries : connection, settings);
}

bool RuleFailureMemo::firstToday(const std::string& ruleId, db::DateTime instant) {
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    // The memo is shared by every pass and guarded by its mutex.
    std::lock_guard guard(lock_);
    auto [it, inserted] = reported_.try_emplace(ruleId, day);
    // False only when the rule was already reported on the same day; failures at 08:00 and 14:00
    // give true, then false, and one at 00:05 the next day gives true again.
    if (!inserted && it->second == day) return false;
    it->second = day;
    return true;
}

int threadNotificacaoTimer(db::ConnectionPool& server, const server::NotificationSettings& settings,
                           db::DateTime instant, RuleFailureMemo& failures,
                           db::ConnectionPool* storedQueryPool) {
    PassLink link(server);
    db::Connection& work = link.connection();
    // The data source's link is borrowed only once a linked query runs.
    PassLink dataLink(storedQueryPool ? *storedQueryPool : server);
    // Data gets its own link only when a stored-query pool is given and is not the server pool;
    // otherwise linked queries run on the work connection, and dataLink never borrows.
    db::Connection& data = storedQueryPool && storedQueryPool != &server ? dataLink.connection() : work;
    db::Query rules(work);
    openActiveRules(rules, kScheduleColumns, std::nullopt);
    const auto due = dueRuleIds(rules, instant, failures);
    // With nothing due, no lease or transaction is taken.
    if (due.empty()) return 0;
    // The locks are held until every send of the pass is logged: its log entries are committed by then.
    auto holdingLease = server.acquire();
    // The advisory locks are scoped to this transaction, so they last until the commit below.
    db::Transaction holding(*holdingLease);
    const auto taken = takeRules(due, *holdingLease);
    // When other servers already hold every due rule, the pass sends nothing.
    if (taken.empty()) return 0;
    // Read again under the locks, in a statement of its own so it sees what was committed before they were
    // taken: a rule another server sent a moment ago is no longer due.
    openActiveRules(rules, "N.*", taken);
    const auto stillDue = dueRuleIds(rules, instant, failures);
    // The linked queries of every rule still due are read in one go, keyed by rule id.
    const auto linked = readLinkedQueries(stillDue, work);
    int sent = 0;
    for (const auto& ruleId : stillDue) {
        try {
            // locate makes the rule the current record, which deliverRule reads; a rule not found
            // is skipped.
            if (!rules.locate("ID", ruleId)) continue;
            const auto queries = linked.find(ruleId);
            // A rule with no linked queries gets an empty list.
            deliverRule(rules, queries == linked.end() ? std::vector<LinkedQuery>{} : queries->second, work,
                        data, settings);
            // Counts each rule whose delivery returned without throwing, whether it logged a
            // success, an error or nothing.
            ++sent;
        } catch (const std::exception& e) {
            reportRuleFailure(ruleId, e, instant, failures);
        }
    }
    // The commit ends the transaction, and every lock of the pass is released with it.
    holding.commit();
    return sent;
}

}  // namespace corvane::notifications
