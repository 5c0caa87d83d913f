/*
 * Runs the timer pass threadNotificacaoTimer in-process, and then two whole server processes on
 * one database, to check which rules a pass sends and how failures are handled. The first test
 * calls passes directly with chosen instants and one shared RuleFailureMemo, and counts
 * NOTIFICACAO_LOG rows and captured server log text. The second spawns the server binary twice,
 * each with its own CONFIG.INI, and polls the log until the work is done. It then stops both and
 * checks that every due rule was sent exactly once.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "NotificationFixture.hpp"
#include "framework/Random.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/NotificationSchedule.hpp"
#include "support/LogCapture.hpp"
#include "support/PeerProcess.hpp"

// Passed to posix_spawn so the server processes inherit this environment.
extern char** environ;

using namespace corvane;
using namespace corvane::notifications;
using test::PeerProcess;

namespace {

// Extra addRule columns for a whole-day window with the hourly timer; kAllDayValues fills them.
constexpr const char* kAllDay = ", HORA_INICIO, HORA_FIM, TIMER_HORAS";
constexpr const char* kAllDayValues = ", '00:00:00', '23:59:59', 1";

class NotificationScheduler : public test::NotificationFixture {
  protected:
    // where is pasted into the SQL as written.
    int count(const std::string& where) {
        return std::stoi(scalar("SELECT COUNT(*) FROM NOTIFICACAO_LOG WHERE " + where));
    }
    // Polls with a generous bound; the machine may be loaded.
    bool eventually(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (std::chrono::steady_clock::now() < deadline) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // One last check after the deadline, so a condition met during the final sleep still
        // counts.
        return condition();
    }
};

}  // namespace

TEST_F(NotificationScheduler, OneRulesFailureNeitherStopsThePassNorFloodsTheLog) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    useSmtp(smtp.port());
    // The passes take their connections from a pool of four.
    db::ConnectionPool pool(db_.settings(), 4);
    server::NotificationSettings settings;
    settings.caFile = PeerProcess::caFile().string();
    // Kept across passes; the checks at the end show it lets the skipped-rule message through only
    // once.
    RuleFailureMemo failures;
    // Sends log their own instant, so the passes run at the real one (the rules are due all day, every day).
    const auto now = localNow();
    // The pass returns 0 here, and 1 below when rule 2 is sent.
    EXPECT_EQ(threadNotificacaoTimer(pool, settings, now, failures), 0) << "no active rules";
    EXPECT_EQ(count("1=1"), 0);

    // Rule 1's HORA_INICIO 'xx' cannot be read, so each pass skips it; rule 3 has no timer, which
    // leaves rule 2 as the only rule due.
    addRule(1, "Email", 1, "<p>1</p>", kAllDay, ", 'xx', '23:59:59', 1");
    addRule(2, "Email", 1, "<p>2</p>", kAllDay, kAllDayValues);
    addRule(3, "Email", 1, "<p>3</p>", ", TIMER_DIARIO, TIMER_HORAS", ", 0, 0");
    addRecipient(2, "1");
    addRecipient(3, "1");
    test::LogCapture serverLog;
    EXPECT_EQ(threadNotificacaoTimer(pool, settings, now, failures), 1);
    EXPECT_EQ(threadNotificacaoTimer(pool, settings, now + std::chrono::minutes(1), failures), 0)
        << "sent less than an hour ago";
    // An hour counts from the logged send, which a slow machine logs some time after `now`.
    db::Query sent(conn());
    sent.setSql("SELECT MAX(DATA_EXECUCAO) FROM NOTIFICACAO_LOG WHERE ID_NOTIFICACAO = 2");
    sent.open();
    const auto hourAfterSend = sent.field(0).asDateTime() + std::chrono::hours(1);
    EXPECT_EQ(threadNotificacaoTimer(pool, settings, hourAfterSend - std::chrono::minutes(1), failures), 0);
    EXPECT_EQ(threadNotificacaoTimer(pool, settings, hourAfterSend, failures), 1);
    // Two successes for rule 2 and nothing logged for rules 1 and 3: the skipped rule is reported
    // in the server log, not in NOTIFICACAO_LOG.
    EXPECT_EQ(count("ID_NOTIFICACAO = 2 AND STATUS = 'SUCESSO'"), 2);
    EXPECT_EQ(count("ID_NOTIFICACAO <> 2"), 0) << "rule 3 has no timer: only sent by hand";
    const auto received = smtp.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& record : received) {
        const auto mail = test::decodeMail(record);
        EXPECT_EQ(test::decodeHeaderWords(mail.header("Subject")), "Resumo de preços € “hoje” 🚀");
        EXPECT_EQ(test::decodeHeaderWords(mail.header("From")), "Relatórios Ação");
    }
    const std::string logged = serverLog.text();
    const auto first = logged.find("Notificação 1 ignorada");
    ASSERT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find("Notificação 1 ignorada", first + 1), std::string::npos) << "once a day";
}

TEST_F(NotificationScheduler, TwoServersOnOneDatabaseSendADueRuleOnce) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    useSmtp(smtp.port());
    constexpr int kRules = 12;
    for (int id = 1; id <= kRules; ++id) {
        addRule(id, "Email", 1, "<p>" + std::to_string(id) + "</p>", kAllDay, kAllDayValues);
        addRecipient(id, "1");
    }
    // Fails at every pass: its entries show that both servers keep passing.
    addRule(99, "Email", 1, "", kAllDay, kAllDayValues);

    // Each node gets its own home folder under a root with a random suffix.
    const auto root = std::filesystem::temp_directory_path() / ("corvane-nodes-" + framework::randomHex(4));
    std::vector<pid_t> nodes;
    for (const char* node : {"a", "b"}) {
        const auto home = root / node;
        std::filesystem::create_directories(home);
        // Both nodes use the test database address, notifications switched on, a 50 ms interval so
        // that passes come quickly, and the test CA.
        std::ofstream(home / "CONFIG.INI")
            << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=" << db_.settings().address
            << "\nNotificacaoAtiva=S\nNotificacaoIntervaloMs=50\nArquivoCA=" << PeerProcess::caFile().string()
            << "\nSmtpTempoLimite=20\n";
        std::string binary = std::string(CORVANE_BINARY_DIR) + "/corvanebi";
        std::string homeFlag = "--home", homeText = home.string();
        char* argv[] = {binary.data(), homeFlag.data(), homeText.data(), nullptr};
        pid_t pid = -1;
        // A node that fails to spawn is not added, which the started check below catches.
        if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ) == 0) nodes.push_back(pid);
    }
    // A node that did not start fails the test below; the ones that did are stopped in every case.
    const bool started = nodes.size() == 2;
    // The && keeps eventually from running when a node is missing.
    const bool allSent = started && eventually([&] { return count("STATUS = 'SUCESSO'") >= kRules; });
    const int passesSoFar = count("ID_NOTIFICACAO = 99");
    // Ten more passes after all the sends leave time for any second send of a rule to show up.
    const bool keptPassing =
        started && eventually([&] { return count("ID_NOTIFICACAO = 99") >= passesSoFar + 10; });
    // Both nodes are stopped and reaped before any assertion, so a failed assertion leaves no
    // process running.
    for (pid_t pid : nodes) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(root);
    ASSERT_TRUE(started && allSent && keptPassing);
    // Twelve successes over twelve distinct rules and twelve mails: no rule was sent by both
    // nodes.
    EXPECT_EQ(count("STATUS = 'SUCESSO'"), kRules) << "each rule once";
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT ID_NOTIFICACAO) FROM NOTIFICACAO_LOG WHERE STATUS = 'SUCESSO'"),
              std::to_string(kRules));
    EXPECT_EQ(smtp.received().size(), static_cast<std::size_t>(kRules));
}
