/*
 * Tests the timer rules that decide whether a notification rule is due. timerPermits weighs the
 * last success against the timer kind, isRuleDue adds weekday flags and the time window,
 * parseTimeOfDay reads HH:MM[:SS] texts, and enviaNotificacao takes the last success from
 * NOTIFICACAO_LOG. The table test builds RuleSchedule values in memory and feeds each case's
 * permission into isRuleDue, so both functions are checked together; the last test runs against a
 * migrated TestDatabase.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "notifications/NotificationSchedule.hpp"
#include "server/Atualizador.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;
using notifications::RuleSchedule;

namespace {

// 2026-12-14 is a Monday.
db::DateTime monday(int h, int m, int s = 0) {
    return db::makeDateTime(2026, 12, 14, h, m, s);
}

// Every weekday flag on; diario and horas choose the timer kind.
RuleSchedule everyDay(bool diario, bool horas) {
    RuleSchedule rule;
    rule.weekdays.fill(true);
    rule.timerDiario = diario;
    rule.timerHoras = horas;
    return rule;
}

struct DueCase {
    const char* what;
    RuleSchedule rule;
    db::DateTime instant;
    std::optional<db::DateTime> lastSuccess;
    bool due;
};

// rule is taken by value, so the shared daily and hourly bases stay unchanged between cases.
RuleSchedule with(RuleSchedule rule, const std::function<void(RuleSchedule&)>& change) {
    change(rule);
    return rule;
}

}  // namespace

TEST(NotificationSchedule, DueRuleTable) {
    const RuleSchedule daily = everyDay(true, false);
    const RuleSchedule hourly = everyDay(false, true);
    const auto window = [](RuleSchedule& r) {
        r.horaInicio = "08:00:00";
        r.horaFim = "18:00:00";
    };
    const auto at0930 = [&](RuleSchedule& r) {
        window(r);
        r.horaEspecifica = "09:30:00";
    };
    // Read from the cases: without HORA_INICIO the window is 05:59 to 18:01, and with it
    // HORA_INICIO to HORA_FIM, both inclusive. Daily needs HORA_ESPECIFICA reached and no success
    // on the same day. Hourly needs 60 minutes since the last success.
    const std::vector<DueCase> cases = {
        {"daily, never sent, default window", daily, monday(10, 0), std::nullopt, true},
        {"only Monday's flag is read on a Monday",
         with(daily, [](RuleSchedule& r) { r.weekdays.fill(false), r.weekdays[1] = true; }), monday(10, 0),
         std::nullopt, true},
        {"Monday's flag off", with(daily, [](RuleSchedule& r) { r.weekdays[1] = false; }), monday(10, 0),
         std::nullopt, false},
        {"no weekday flag at all", with(daily, [](RuleSchedule& r) { r.weekdays.fill(false); }),
         monday(10, 0), std::nullopt, false},
        {"default window start is inclusive", daily, monday(5, 59), std::nullopt, true},
        {"one second before the default window", daily, monday(5, 58, 59), std::nullopt, false},
        {"default window end is inclusive", daily, monday(18, 1), std::nullopt, true},
        {"one second after the default window", daily, monday(18, 1, 1), std::nullopt, false},
        {"HORA_FIM ignored without HORA_INICIO", with(daily, [](RuleSchedule& r) { r.horaFim = "07:00:00"; }),
         monday(10, 0), std::nullopt, true},
        {"window start inclusive", with(daily, window), monday(8, 0), std::nullopt, true},
        {"window end inclusive", with(daily, window), monday(18, 0), std::nullopt, true},
        {"one second before the window", with(daily, window), monday(7, 59, 59), std::nullopt, false},
        {"one second after the window", with(daily, window), monday(18, 0, 1), std::nullopt, false},
        {"a window never spans midnight",
         with(daily, [](RuleSchedule& r) { r.horaInicio = "22:00:00", r.horaFim = "02:00:00"; }),
         monday(23, 0), std::nullopt, false},
        {"daily before HORA_ESPECIFICA", with(daily, at0930), monday(9, 29, 59), std::nullopt, false},
        {"daily at HORA_ESPECIFICA", with(daily, at0930), monday(9, 30), std::nullopt, true},
        {"daily after today's success", with(daily, at0930), monday(11, 0), monday(9, 30), false},
        {"daily after yesterday's 23:59 success", with(daily, at0930), monday(9, 31),
         db::makeDateTime(2026, 12, 13, 23, 59), true},
        {"daily without HORA_ESPECIFICA, sent today", daily, monday(17, 0), monday(6, 0), false},
        {"hourly 59 minutes after its success", hourly, monday(10, 59), monday(10, 0), false},
        {"hourly 60 minutes after its success", hourly, monday(11, 0), monday(10, 0), true},
        {"hourly ignores HORA_ESPECIFICA",
         with(hourly, [](RuleSchedule& r) { r.horaEspecifica = "17:00:00"; }), monday(10, 0), std::nullopt,
         true},
        {"neither timer flag: only sent by hand", everyDay(false, false), monday(10, 0), std::nullopt, false},
    };
    // The permission is computed first and passed in, so a case fails if either function disagrees
    // with it.
    for (const auto& c : cases) {
        const bool permission = notifications::timerPermits(c.rule, c.lastSuccess, c.instant);
        EXPECT_EQ(notifications::isRuleDue(c.rule, c.instant, permission), c.due) << c.what;
    }
}

TEST(NotificationSchedule, UnreadableTimesFailOnlyWhereTheyAreRead) {
    // Seconds are optional, and the result counts seconds since midnight: 09:30:15 gives 34215.
    EXPECT_EQ(notifications::parseTimeOfDay("09:30:15"), std::chrono::seconds(9 * 3600 + 30 * 60 + 15));
    EXPECT_EQ(notifications::parseTimeOfDay("09:30"), std::chrono::seconds(9 * 3600 + 30 * 60));
    // Rejected: empty, a one-digit hour, hour 24, minute 60, letters, and trailing text.
    for (const char* bad : {"", "9:30:00", "24:00:00", "09:60:00", "ab:cd:ef", "09:30:00x"}) {
        EXPECT_THROW(notifications::parseTimeOfDay(bad), std::invalid_argument) << bad;
    }
    RuleSchedule rule = everyDay(true, false);
    rule.horaInicio = "12:00:00";
    rule.horaFim = "xx";
    EXPECT_FALSE(notifications::isRuleDue(rule, monday(10, 0), true)) << "HORA_FIM not read before the start";
    EXPECT_THROW(notifications::isRuleDue(rule, monday(13, 0), true), std::invalid_argument);
}

TEST(NotificationSchedule, PermissionComesFromTheLatestSuccessInTheLog) {
    test::TestDatabase db;
    db::Connection& conn = db.connection();
    server::Atualizador(conn, std::filesystem::temp_directory_path()).runSchemaMigration();
    // Rule 1 is daily and rule 2 hourly; neither sets HORA_ESPECIFICA or a window.
    conn.execute(
        "INSERT INTO NOTIFICACAO (ID, DESCRICAO, TIPO, ATIVO, TIMER_DIARIO, TIMER_HORAS) VALUES "
        "(1, 'diaria', 'Email', 1, 1, 0), (2, 'horaria', 'Email', 1, 0, 1)");
    // Log ids come from MAX(ID)+1, and the time is cast from text.
    const auto log = [&](int rule, const char* status, const char* when) {
        conn.execute(
            "INSERT INTO NOTIFICACAO_LOG (ID, MENSAGEM, TIPO_NOTIFICACAO, STATUS, ID_NOTIFICACAO, "
            "DATA_EXECUCAO) "
            "VALUES ((SELECT COALESCE(MAX(ID), 0) + 1 FROM NOTIFICACAO_LOG), 'm', 'Email', :S, :R, "
            "CAST(:W AS TIMESTAMP))",
            {{"S", status}, {"R", rule}, {"W", when}});
    };
    EXPECT_TRUE(notifications::enviaNotificacao("1", monday(10, 0), conn)) << "never sent";
    log(1, "ERRO", "2026-12-14 09:00:00");
    // The status compares exactly, so the mixed-case Sucesso is not a success.
    log(1, "Sucesso", "2026-12-14 09:00:00");
    EXPECT_TRUE(notifications::enviaNotificacao("1", monday(10, 0), conn)) << "only SUCESSO counts";
    log(1, "SUCESSO", "2026-12-13 09:00:00");
    log(1, "SUCESSO", "2026-12-14 08:00:00");
    // The latest success is today's 08:00, so the daily rule is not permitted again today.
    EXPECT_FALSE(notifications::enviaNotificacao("1", monday(10, 0), conn)) << "the newest success is today";
    log(2, "SUCESSO", "2026-12-14 09:30:00");
    // The later ERRO does not restart the hour, which counts from the 09:30 success: 10:29 is too
    // early, and 10:30 is exactly 60 minutes.
    log(2, "ERRO", "2026-12-14 10:00:00");
    EXPECT_FALSE(notifications::enviaNotificacao("2", monday(10, 29), conn));
    EXPECT_TRUE(notifications::enviaNotificacao("2", monday(10, 30), conn));
    EXPECT_THROW(notifications::enviaNotificacao("1 OR 1=1", monday(10, 0), conn), std::runtime_error);
}
