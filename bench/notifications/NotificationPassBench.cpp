// A notification pass over 1 000 active rules of which 100 are due, each with one linked stored query,
// against the same work sent raw through libpq in the same run: the rule list, then for each due rule its
// stored query and one log insert. The due rules' query finds no recipient, so each pass logs one "ERRO"
// per due rule and the next run finds them due again; no SMTP server takes part.
//
// Then a session's event round trip (a click whose handler runs one statement on the session's connection,
// from the event sent to its batch recorded) with no pass running and while passes run back to back on
// their own thread over the same pool: the pass must not slow the sessions down.
//
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_notifications   (in a schema of its
//   own, dropped afterwards)
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/ConnectionPool.hpp"
#include "framework/Random.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/NotificationSchedule.hpp"
#include "server/Atualizador.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "support/Measure.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRules = 1000;
constexpr int kDue = 100;
constexpr int kRuns = 15;
constexpr int kPassesDuringClicks = 10;
constexpr const char* kStoredQuery = "SELECT EMAIL FROM USUARIOS WHERE EMAIL = 'ninguem@example.com'";

double msOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double percentile(std::vector<double> times, double fraction) {
    std::sort(times.begin(), times.end());
    return times[static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1))];
}

double median(std::vector<double> times) {
    return percentile(std::move(times), 0.5);
}

void prepare(db::Connection& conn) {
    server::Atualizador(conn, std::filesystem::temp_directory_path()).runSchemaMigration();
    conn.execute(
        "CREATE TABLE USUARIOS (SEQ_PLA_USUARIO VARCHAR(10) PRIMARY KEY, NOME_USUARIO VARCHAR(100), "
        "EMAIL VARCHAR(100))");
    conn.execute(
        "INSERT INTO USUARIOS SELECT G::TEXT, 'U' || G, 'u' || G || '@example.com' "
        "FROM GENERATE_SERIES(1, 500) G");
    conn.execute("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Geral')");
    conn.execute("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES (1, 'q', :Q, 1)",
                 {{"Q", kStoredQuery}});
    // Due: every weekday, all day, hourly. Not due: no weekday.
    conn.execute(
        "INSERT INTO NOTIFICACAO (ID, DESCRICAO, TIPO, USER_DEST, ATIVO, TIMER_HORAS, HORA_INICIO, HORA_FIM, "
        "DOMINGO, SEGUNDA, TERCA, QUARTA, QUINTA, SEXTA, SABADO) "
        "SELECT G, 'regra ' || G, 'Email', 0, 1, 1, '00:00:00', '23:59:59', F, F, F, F, F, F, F "
        "FROM (SELECT G, CASE WHEN G <= :DUE THEN 1 ELSE 0 END AS F FROM GENERATE_SERIES(1, :N) G) R",
        {{"DUE", kDue}, {"N", kRules}});
    conn.execute(
        "INSERT INTO NOTIFICACAO_QUERY (ID, ID_NOTIFICACAO, ID_CONSULTA) SELECT G, G, 1 "
        "FROM GENERATE_SERIES(1, :N) G",
        {{"N", kRules}});
}

void exec(PGconn* link, const char* sql, const std::vector<const char*>& values = {}) {
    PGresult* result =
        PQexecParams(link, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "%s\n", PQerrorMessage(link));
        std::exit(1);
    }
    PQclear(result);
}

// The rule list, then per due rule its stored query and one log entry, as plain statements.
void rawPass(PGconn* link) {
    exec(link, "SELECT * FROM NOTIFICACAO WHERE ATIVO = 1");
    for (int rule = 1; rule <= kDue; ++rule) {
        const std::string id = std::to_string(rule);
        exec(link, kStoredQuery);
        exec(link,
             "INSERT INTO NOTIFICACAO_LOG (ID, DATA_EXECUCAO, PROXIMA_EXECUCAO, MENSAGEM, TIPO_NOTIFICACAO, "
             "STATUS, "
             "ID_NOTIFICACAO) VALUES (NEXTVAL('SEQUENCIA_ID'), LOCALTIMESTAMP, LOCALTIMESTAMP, "
             "'Lista de email vazia', 'Email', 'ERRO', $1)",
             {id.c_str()});
    }
}

// A schema of the bench's own, alone on the search path, dropped at the end.
struct BenchSchema {
    BenchSchema() : name("bench_notificacao_" + framework::randomHex(4)), admin({bench::benchDsn(), "", ""}) {
        admin.execute("CREATE SCHEMA " + name);
    }
    ~BenchSchema() { admin.execute("DROP SCHEMA " + name + " CASCADE"); }
    db::ConnectionSettings settings() const {
        return {std::string(bench::benchDsn()) + " options='-csearch_path=" + name + "'", "", ""};
    }
    std::string name;
    db::Connection admin;
};

// A session of the application on the pool with a page whose button runs one statement on the session's
// connection, as a screen's event does.
class ClickingSession {
  public:
    explicit ClickingSession(db::ConnectionPool& pool) {
        session_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(session_.session(), config_, pool);
            module->UserKey = "bench";
            session_.session().setModule(std::move(module));
            auto& page = session_.session().createRoot<framework::TUniPage>("MainForm");
            auto& answer = page.create<framework::TUniLabel>("lblResposta");
            page.create<framework::TUniButton>("btnConsultar").onClick([this, &answer] {
                auto& connection = session::UniMainModule(session_.session()).UniConnection();
                const auto rows = connection.execute("SELECT COUNT(*) FROM NOTIFICACAO WHERE ATIVO = 1");
                answer.setCaption(std::string(rows.value(0, 0)));
            });
        });
    }

    // Clicks as long as asked (told the clicks so far); each click's round trip, in ms.
    std::vector<double> clickWhile(const std::function<bool(std::size_t)>& goOn) {
        std::vector<double> trips;
        while (goOn(trips.size())) trips.push_back(msOf([&] { session_.fire("btnConsultar", "click"); }));
        return trips;
    }
    std::vector<double> click(std::size_t times) {
        return clickWhile([&](std::size_t clicks) { return clicks < times; });
    }

  private:
    server::ServerConfig config_;
    test::TestSession session_;
};

// The clicks' round trips while passes run one after another on a thread of their own.
std::vector<double> clicksDuringPasses(ClickingSession& session, db::ConnectionPool& pool,
                                       const server::NotificationSettings& settings,
                                       notifications::RuleFailureMemo& failures) {
    std::atomic<bool> passing = true;
    std::thread timer([&] {
        for (int pass = 0; pass < kPassesDuringClicks; ++pass) {
            notifications::threadNotificacaoTimer(pool, settings, notifications::localNow(), failures);
        }
        passing = false;
    });
    auto trips = session.clickWhile([&](std::size_t) { return passing.load(); });
    timer.join();
    return trips;
}

}  // namespace

int main() {
    BenchSchema schema;
    db::Connection setup(schema.settings());
    prepare(setup);
    db::ConnectionPool pool(schema.settings(), 8);
    server::NotificationSettings settings;
    notifications::RuleFailureMemo failures;
    PGconn* link = db::connectLink(schema.settings());

    std::vector<double> passTimes, rawTimes;
    int sent = 0;
    for (int run = 0; run < kRuns; ++run) {
        passTimes.push_back(msOf([&] {
            sent = notifications::threadNotificacaoTimer(pool, settings, notifications::localNow(), failures);
        }));
        rawTimes.push_back(msOf([&] { rawPass(link); }));
    }
    PQfinish(link);
    const double pass = median(passTimes), raw = median(rawTimes);
    bench::print("notification_pass", {{"rules", kRules},
                                       {"due_sent", sent},
                                       {"pass_ms", pass},
                                       {"raw_libpq_ms", raw},
                                       {"ratio", pass / raw}});

    ClickingSession session(pool);
    session.click(100);  // warms the session and the pool
    const auto busy = clicksDuringPasses(session, pool, settings, failures);
    const auto idle = session.click(busy.size());
    bench::print("event_round_trip", {{"clicks", static_cast<double>(busy.size())},
                                      {"passes_meanwhile", kPassesDuringClicks},
                                      {"idle_p50_ms", median(idle)},
                                      {"idle_p95_ms", percentile(idle, 0.95)},
                                      {"during_pass_p50_ms", median(busy)},
                                      {"during_pass_p95_ms", percentile(busy, 0.95)},
                                      {"ratio_p50", median(busy) / median(idle)}});
    return sent == kDue ? 0 : 1;
}
