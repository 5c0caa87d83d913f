/*
 * Decides when the scheduler sends a rule. parseTimeOfDay turns the rule's HH:MM or HH:MM:SS text
 * into seconds since midnight, and isInsideWindow and isRuleDue compare that with the time of day
 * of the instant. timerPermits compares the instant with the rule's latest successful send, which
 * enviaNotificacao reads from NOTIFICACAO_LOG. isRuleDue takes that permission as an argument, so
 * it is read first. localNow builds the instant from the system clock in the local zone.
 */
#include "notifications/NotificationSchedule.hpp"

#include <charconv>
#include <ctime>
#include <stdexcept>

#include "db/Query.hpp"

namespace corvane::notifications {

namespace {

using namespace std::chrono;

// Used only when HORA_INICIO is empty; both ends are inclusive, so 05:59:00 and 18:01:00
// themselves are inside.
constexpr seconds kDefaultWindowStart = hours(5) + minutes(59);
constexpr seconds kDefaultWindowEnd = hours(18) + minutes(1);

// The newest successful log row of the rule, joined to NOTIFICACAO for its current timer flags; no
// row means the rule never succeeded.
constexpr const char* kLastSuccessSql =
    "SELECT NL.DATA_EXECUCAO, N.TIMER_DIARIO, N.TIMER_HORAS\n"
    "FROM NOTIFICACAO_LOG NL JOIN NOTIFICACAO N ON NL.ID_NOTIFICACAO = N.ID\n"
    "WHERE NL.STATUS = 'SUCESSO' AND NL.ID_NOTIFICACAO = :ID\n"
    "ORDER BY NL.DATA_EXECUCAO DESC\n"
    "FETCH FIRST 1 ROWS ONLY";

// Accepts exactly two decimal digits from 0 to max and returns -1 otherwise: "07" gives 7, while
// "24" with max 23, "7" and "7a" give -1.
int twoDigits(std::string_view text, int max) {
    int value = -1;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.size() != 2 || ec != std::errc{} || ptr != text.data() + text.size() || value < 0 ||
        value > max) {
        return -1;
    }
    return value;
}

seconds timeOfDay(db::DateTime instant) {
    return duration_cast<seconds>(instant - floor<days>(instant));
}

}  // namespace

seconds parseTimeOfDay(std::string_view text) {
    // Only lengths 5 and 8 pass, and the length test runs before text[2] is read, so shorter text
    // throws. "07:30" gives 27000 s and "07:30:15" gives 27015 s.
    const bool withSeconds = text.size() == 8 && text[5] == ':';
    if ((text.size() != 5 && !withSeconds) || text[2] != ':') {
        throw std::invalid_argument("'" + std::string(text) + "' não é um horário válido");
    }
    const int h = twoDigits(text.substr(0, 2), 23);
    const int m = twoDigits(text.substr(3, 2), 59);
    const int s = withSeconds ? twoDigits(text.substr(6, 2), 59) : 0;
    if (h < 0 || m < 0 || s < 0)
        throw std::invalid_argument("'" + std::string(text) + "' não é um horário válido");
    return hours(h) + minutes(m) + seconds(s);
}

bool isInsideWindow(const RuleSchedule& rule, seconds t) {
    if (rule.horaInicio.empty()) return kDefaultWindowStart <= t && t <= kDefaultWindowEnd;
    // When HORA_INICIO is set, an empty or malformed HORA_FIM throws invalid_argument once t has
    // reached the start.
    return parseTimeOfDay(rule.horaInicio) <= t && t <= parseTimeOfDay(rule.horaFim);
}

bool timerPermits(const RuleSchedule& rule, std::optional<db::DateTime> lastSuccess, db::DateTime instant) {
    if (!lastSuccess) return true;
    if (rule.timerDiario) return floor<days>(*lastSuccess) != floor<days>(instant);
    if (rule.timerHoras) {
        // The difference is taken in either direction and truncated to whole hours: 59 minutes
        // gives 0 and blocks, 61 minutes gives 1 and permits.
        const auto elapsed = instant > *lastSuccess ? instant - *lastSuccess : *lastSuccess - instant;
        return duration_cast<hours>(elapsed).count() != 0;
    }
    return true;
}

bool isRuleDue(const RuleSchedule& rule, db::DateTime instant, bool permission) {
    const weekday today{floor<days>(instant)};
    // c_encoding counts from Sunday = 0, the order of weekdays.
    if (!rule.weekdays.at(today.c_encoding())) return false;
    const seconds t = timeOfDay(instant);
    if (!isInsideWindow(rule, t)) return false;
    if (!permission) return false;
    // A daily rule with HORA_ESPECIFICA waits for that time of day; when both flags are set, the
    // daily branch decides.
    if (rule.timerDiario) return rule.horaEspecifica.empty() || parseTimeOfDay(rule.horaEspecifica) <= t;
    return rule.timerHoras;
}

bool enviaNotificacao(const std::string& ruleId, db::DateTime instant, db::Connection& connection) {
    try {
        db::Query query(connection);
        query.setSql(kLastSuccessSql);
        query.setParam("ID", ruleId);
        query.open();
        if (query.isEmpty()) return true;
        RuleSchedule rule;
        rule.timerDiario = query.field("TIMER_DIARIO").asInteger() == 1;
        rule.timerHoras = query.field("TIMER_HORAS").asInteger() == 1;
        return timerPermits(rule, query.field("DATA_EXECUCAO").asDateTime(), instant);
    } catch (const std::exception&) {
        // Any failure, of the query or of a field conversion, is rethrown with this fixed message
        // and the original text is dropped.
        throw std::runtime_error("Erro na função enviaNotificacao");
    }
}

db::DateTime localNow() {
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // to_time_t drops the fraction of a second, so the microseconds are added back from the clock;
    // a negative remainder becomes 0.
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()) % 1000000;
    return db::makeDateTime(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                            static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min, local.tm_sec) +
           microseconds(micros.count() < 0 ? 0 : micros.count());
}

}  // namespace corvane::notifications
