#include "notifications/Notificacao.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <sstream>
#include <stdexcept>

#include "db/Query.hpp"
#include "framework/Utf8.hpp"
#include "notifications/NotificationComposer.hpp"
#include "notifications/NotificationSchedule.hpp"
#include "notifications/PushDelivery.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::notifications {

namespace {

constexpr std::size_t kMessageColumnChars = 200;
// The first key of the advisory lock a server holds while it sends a rule: "NOTI".
constexpr std::int64_t kSendLockClass = 0x4E4F5449;

constexpr const char* kActiveRulesSql =
    "SELECT N.*, L.ULTIMO_SUCESSO\n"
    "FROM NOTIFICACAO N\n"
    "LEFT JOIN (SELECT ID_NOTIFICACAO, MAX(DATA_EXECUCAO) AS ULTIMO_SUCESSO FROM NOTIFICACAO_LOG\n"
    "           WHERE STATUS = 'SUCESSO' GROUP BY ID_NOTIFICACAO) L ON L.ID_NOTIFICACAO = N.ID\n"
    "WHERE N.ATIVO = 1\n"
    "ORDER BY N.ID";

// The date PROXIMA_EXECUCAO holds for a failed run: the zero of the old date type.
const db::DateTime kNoNextRun = db::makeDateTime(1899, 12, 30);

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
    if (text.back() == separator) parts.emplace_back();
    return parts;
}

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

db::DateTime runStartInstant() {
    return std::chrono::floor<std::chrono::seconds>(localNow());
}

struct LogEntry {
    std::string status;
    std::string message;
};

std::optional<LogEntry> sendEmailRule(const std::string& ruleId, db::Query& rule, db::Connection& connection,
                                      const server::NotificationSettings& settings) {
    try {
        const auto addresses = split(buildRecipientList(ruleId, connection), ',');
        if (addresses.empty()) return LogEntry{kStatusError, kEmptyRecipientList};
        const std::string bodyTemplate = rule.field("CORPO_MENSAGEM").asString();
        const bool sharedBody = rule.field("USER_DEST").asInteger() == 1;
        // The shared body is the same for every recipient: composed once.
        const std::string shared = sharedBody ? composeSharedBody(ruleId, bodyTemplate, connection) : "";
        for (const auto& address : addresses) {
            const std::string body =
                sharedBody ? shared : composeRecipientBody(ruleId, bodyTemplate, address, connection);
            sendNotificationEmail(rule.field("ASSUNTO").asString(), rule.field("NOME_EMAIL").asString(),
                                  address, body, connection, settings);
        }
        return LogEntry{kStatusSuccess, kEmailSent};
    } catch (const std::exception& e) {
        return LogEntry{kStatusError, e.what()};
    }
}

std::optional<LogEntry> sendMobileRule(const std::string& ruleId, db::Query& rule, db::Connection& connection,
                                       const server::NotificationSettings& settings) {
    PushMessage message;
    try {
        message.tokens = split(collectDeviceTokens(ruleId, connection), ';');
        message.body = composeMobileBody(ruleId, rule.field("CORPO_MENSAGEM_MOBILE").asString(), connection);
        if (message.body.empty()) return std::nullopt;
        message.title = rule.field("DESCRICAO").asString();
        message.idDashboard = rule.field("PARAM_MOBILE_ID_DASH").asString();
    } catch (const std::exception&) {
        return LogEntry{kStatusError, kPushFailed};
    }
    try {
        deliverPush(message, settings);
        return LogEntry{kStatusSuccess, kPushSent};
    } catch (const HttpTransportError& e) {
        return LogEntry{kStatusError, std::string(kPushFailed) + ": " + e.what()};
    } catch (const std::exception& e) {
        return LogEntry{kStatusError, e.what()};
    }
}

RuleSchedule scheduleOf(db::Query& rules) {
    RuleSchedule rule;
    rule.id = rules.field("ID").asString();
    for (std::size_t day = 0; day < kWeekdayNames.size(); ++day) {
        rule.weekdays[day] = rules.field(kWeekdayNames[day]).asInteger() == 1;
    }
    rule.horaInicio = rules.field("HORA_INICIO").asString();
    rule.horaFim = rules.field("HORA_FIM").asString();
    rule.horaEspecifica = rules.field("HORA_ESPECIFICA").asString();
    rule.timerDiario = rules.field("TIMER_DIARIO").asInteger() == 1;
    rule.timerHoras = rules.field("TIMER_HORAS").asInteger() == 1;
    return rule;
}

// Sends a due rule unless another server holds it; under the lock the log is read again, so a rule another
// server sent a moment ago is not sent twice. Returns whether this pass sent it.
bool sendUnlessTaken(const std::string& ruleId, db::ConnectionPool& server,
                     const server::NotificationSettings& settings, db::DateTime instant) {
    auto lockLease = server.acquire();
    db::Connection& lockConnection = *lockLease;
    db::Transaction holding(lockConnection);
    db::Query lock(lockConnection);
    lock.setSql("SELECT pg_try_advisory_xact_lock(CAST(:CLASSE AS INTEGER), CAST(:ID AS INTEGER)) AS TOMADO");
    lock.setParam("CLASSE", kSendLockClass);
    lock.setParam("ID", ruleId);
    lock.open();
    if (!lock.field("TOMADO").asBoolean()) return false;
    auto lease = server.acquire();
    if (!enviaNotificacao(ruleId, instant, *lease)) return false;
    sendNotification(ruleId, *lease, settings);
    holding.commit();
    return true;
}

}  // namespace

void writeNotificationLog(const std::string& status, const std::string& message, const std::string& kind,
                          db::DateTime nextRun, db::DateTime runStart, const std::string& ruleId,
                          db::Connection& connection) {
    connection.execute(
        "INSERT INTO NOTIFICACAO_LOG (ID, DATA_EXECUCAO, PROXIMA_EXECUCAO, MENSAGEM, TIPO_NOTIFICACAO, "
        "STATUS, "
        "ID_NOTIFICACAO) VALUES (:ID, :DATA_EXECUCAO, :PROXIMA_EXECUCAO, :MENSAGEM, :TIPO, :STATUS, "
        ":ID_NOTIFICACAO)",
        {{"ID", server::nextSequenceId(connection)},
         {"DATA_EXECUCAO", runStart},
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
        message.senderAddress = smtp.senderAddress;
        transmitMail(smtp, message);
    } catch (const MailError& e) {
        throw std::runtime_error(std::string("Erro na rotina de email:") +
                                 (e.duringSend() ? "Erro no envio do email:" : "") + e.what());
    } catch (const std::exception& e) {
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
        query.setParam("ID", ruleId);
        query.open();
        std::string tokens;
        for (query.first(); !query.eof(); query.next()) {
            tokens += (tokens.empty() ? "" : ";") + query.field("TOKEN").asString();
        }
        return tokens;
    } catch (const std::exception&) {
        throw std::runtime_error("Erro ao recuperar tokens");
    }
}

std::int64_t countUnreadNotifications(const std::string& logEntryId, const std::string& userKey,
                                      db::Connection& connection) {
    if (!logEntryId.empty()) {
        try {
            // The reader's own mark; STATUS_RECEBIDA is still written for whatever reads the entry's mark.
            connection.execute(
                "INSERT INTO NOTIFICACAO_LEITURA (ID, ID_LOG, SEQ_PLA_USUARIO, DATA_LEITURA)\n"
                "SELECT CAST(:ID AS NUMERIC(6)), NL.ID, CAST(:USUARIO AS VARCHAR(100)), CURRENT_TIMESTAMP\n"
                "FROM NOTIFICACAO_LOG NL\n"
                "WHERE NL.ID = :ID_LOG AND NOT EXISTS (SELECT 1 FROM NOTIFICACAO_LEITURA L\n"
                "  WHERE L.ID_LOG = NL.ID AND L.SEQ_PLA_USUARIO = :USUARIO)",
                {{"ID", server::nextSequenceId(connection)}, {"ID_LOG", logEntryId}, {"USUARIO", userKey}});
            connection.execute("UPDATE NOTIFICACAO_LOG SET STATUS_RECEBIDA = 1 WHERE ID = :ID",
                               {{"ID", logEntryId}});
        } catch (const std::exception&) {
            throw std::runtime_error("Erro ao atualizar a notificação");
        }
    }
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
                      const server::NotificationSettings& settings) {
    const db::DateTime runStart = runStartInstant();
    db::Query rule(connection);
    rule.setSql("SELECT * FROM NOTIFICACAO WHERE ID = :ID");
    rule.setParam("ID", ruleId);
    rule.open();
    if (rule.isEmpty()) return;
    const bool mobile = upper(rule.field("TIPO").asString()) == "MOBILE";
    const auto entry = mobile ? sendMobileRule(ruleId, rule, connection, settings)
                              : sendEmailRule(ruleId, rule, connection, settings);
    if (!entry) return;
    const bool success = entry->status == kStatusSuccess;
    writeNotificationLog(entry->status, entry->message, mobile ? kKindMobile : kKindEmail,
                         success ? runStart + std::chrono::minutes(1440) : kNoNextRun, runStart, ruleId,
                         connection);
}

bool RuleFailureMemo::firstToday(const std::string& ruleId, db::DateTime instant) {
    const auto day = std::chrono::floor<std::chrono::days>(instant);
    std::lock_guard guard(lock_);
    auto [it, inserted] = reported_.try_emplace(ruleId, day);
    if (!inserted && it->second == day) return false;
    it->second = day;
    return true;
}

int threadNotificacaoTimer(db::ConnectionPool& server, const server::NotificationSettings& settings,
                           db::DateTime instant, RuleFailureMemo& failures) {
    auto lease = server.acquire();
    db::Query rules(*lease);
    rules.setSql(kActiveRulesSql);
    rules.open();
    int sent = 0;
    for (rules.first(); !rules.eof(); rules.next()) {
        const std::string ruleId = rules.field("ID").asString();
        try {
            const RuleSchedule rule = scheduleOf(rules);
            const db::Field last = rules.field("ULTIMO_SUCESSO");
            const auto lastSuccess = last.isNull() ? std::nullopt : std::optional(last.asDateTime());
            if (!isRuleDue(rule, instant, timerPermits(rule, lastSuccess, instant))) continue;
            if (sendUnlessTaken(ruleId, server, settings, instant)) ++sent;
        } catch (const std::exception& e) {
            if (failures.firstToday(ruleId, instant)) {
                spdlog::error("Notificação {} ignorada nesta passagem: {}", ruleId, e.what());
            }
        }
    }
    return sent;
}

}  // namespace corvane::notifications
