#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "db/Connection.hpp"
#include "db/Value.hpp"

namespace corvane::notifications {

// The columns of a rule (NOTIFICACAO) that decide when the scheduler sends it.
struct RuleSchedule {
    std::string id;
    std::array<bool, 7> weekdays{};  // DOMINGO .. SABADO
    std::string horaInicio;
    std::string horaFim;
    std::string horaEspecifica;
    bool timerDiario = false;
    bool timerHoras = false;
};

// Weekday names, which are also the rule's flag columns, from Sunday on.
inline constexpr std::array<const char*, 7> kWeekdayNames = {"DOMINGO", "SEGUNDA", "TERCA", "QUARTA",
                                                             "QUINTA",  "SEXTA",   "SABADO"};

// A time of day written HH:MM:SS (or HH:MM); throws std::invalid_argument naming the text otherwise.
std::chrono::seconds parseTimeOfDay(std::string_view text);

// Whether the rule's daily window holds t: HORA_INICIO to HORA_FIM inclusive, or 05:59:00 to 18:01:00 when
// HORA_INICIO is empty. HORA_FIM is read only once t has reached the start.
bool isInsideWindow(const RuleSchedule& rule, std::chrono::seconds t);

// The timer's permission judged from the rule's latest successful send: a daily rule once per calendar day,
// an hourly rule once a whole hour has passed; any rule that never succeeded at once.
bool timerPermits(const RuleSchedule& rule, std::optional<db::DateTime> lastSuccess, db::DateTime instant);

// Whether the scheduler sends the rule at that instant, given the timer's permission. A rule with neither
// timer flag is never due: it goes out only from the definition screen.
bool isRuleDue(const RuleSchedule& rule, db::DateTime instant, bool permission);

// The timer's permission read from the notification log on the connection.
bool enviaNotificacao(const std::string& ruleId, db::DateTime instant, db::Connection& connection);

// The current date and time of the server's zone.
db::DateTime localNow();

}  // namespace corvane::notifications
