// Load generator for the session channel: starts corvane_e2e_server on loopback with a home of its own, opens
// many WebSocket sessions on its load page (?tela=carga) and measures what the budgets of design.md §7 speak
// of: server memory per idle session, and the event round trip (click sent -> batch received) while every
// session is connected. It stops by itself: after the run, or at the --timeout-s deadline.
//
//   corvane_bench_load [--server PATH] [--sessions 1000] [--active 500] [--events 20] [--think-ms 200]
//                      [--timeout-s 300] [--database pool] [--hellos 10000]
//
// Without --database the page needs no database, so the server is pointed at none (its start-up migration
// fails and says so in its own log, which stays out of this output).
//
// With --database (CORVANE_TEST_DSN names the database; the server works in a schema of its own, dropped
// afterwards) every session gets the application's main module and first runs one statement, as a login
// does; the active sessions then click a button that runs one statement each. It reports how many database
// connections the server held (sampled from pg_stat_activity) for the sessions, which borrow from the
// server's shared pool as the application's do. It finally floods the server with --hellos anonymous
// sessions (each opened and closed) and reports whether the database saw any of them.
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

constexpr double kIdleSessionBudgetKiB = 1024;  // 1 MiB per idle session
constexpr double kRoundTripBudgetMs = 5;        // p95 with 500 active sessions
constexpr int kSequentialClicks = 200;
constexpr int kOpenConcurrency = 32;
constexpr auto kSettle = std::chrono::seconds(2);  // lets the server finish what the opening left behind

struct Options {
    fs::path server;
    int sessions = 1000;
    int active = 500;
    int events = 20;
    int thinkMs = 200;
    int timeoutSeconds = 300;
    std::string database;  // "" or "pool"
    int hellos = 10000;

    static Options parse(int argc, char** argv) {
        Options options;
        options.server = fs::read_symlink("/proc/self/exe").parent_path() / "corvane_e2e_server";
        for (int i = 1; i < argc; ++i) {
            const std::string name = argv[i];
            if (i + 1 >= argc) throw std::invalid_argument("missing value for " + name);
            const std::string value = argv[++i];
            if (name == "--server") {
                options.server = value;
            } else if (name == "--sessions") {
                options.sessions = std::stoi(value);
            } else if (name == "--active") {
                options.active = std::stoi(value);
            } else if (name == "--events") {
                options.events = std::stoi(value);
            } else if (name == "--think-ms") {
                options.thinkMs = std::stoi(value);
            } else if (name == "--timeout-s") {
                options.timeoutSeconds = std::stoi(value);
            } else if (name == "--database") {
                options.database = value;
            } else if (name == "--hellos") {
                options.hellos = std::stoi(value);
            } else {
                throw std::invalid_argument("unknown option " + name);
            }
        }
        if (options.sessions < 1 || options.active < 1 || options.active > options.sessions ||
            options.events < 1)
            throw std::invalid_argument("need 1 <= --active <= --sessions and --events >= 1");
        if (!options.database.empty() && options.database != "pool")
            throw std::invalid_argument("--database takes pool");
        return options;
    }
};

// Every session holds a socket on both sides of loopback.
void raiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The benchmark's own schema in the test database, dropped at the end, and the count of the server's links.
class Database {
  public:
    Database() {
        const char* dsn = std::getenv("CORVANE_TEST_DSN");
        if (!dsn || !*dsn) throw std::runtime_error("--database needs CORVANE_TEST_DSN");
        dsn_ = dsn;
        schema_ = "bench_load_" + std::to_string(getpid());
        conn_ = PQconnectdb(dsn);
        if (PQstatus(conn_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn_));
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);  // the schema's drop lists every table
        run("CREATE SCHEMA " + schema_);
    }
    ~Database() {
        run("DROP SCHEMA " + schema_ + " CASCADE");
        PQfinish(conn_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The server's address: the schema alone on its search path, an application name of its own.
    std::string serverAddress() const {
        return dsn_ + " options='-csearch_path=" + schema_ + "' application_name=" + schema_;
    }
    int serverLinks() {
        const std::string sql =
            "SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '" + schema_ + "'";
        PGresult* result = PQexec(conn_, sql.c_str());
        const int count =
            PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(result, 0, 0)) : -1;
        PQclear(result);
        return count;
    }

  private:
    void run(const std::string& sql) { PQclear(PQexec(conn_, sql.c_str())); }

    std::string dsn_;
    std::string schema_;
    PGconn* conn_ = nullptr;
};

// The e2e server in a temporary home, listening on a port the system picks. Ended (and its home removed)
// when this goes.
class ServerProcess {
  public:
    ServerProcess(const fs::path& executable, std::string databaseAddress)
        : home_(makeHome()), databaseAddress_(std::move(databaseAddress)) {
        try {
            writeConfig();
            start(executable);
            port_ = readPort();
        } catch (...) {
            cleanUp();
            throw;
        }
    }
    ~ServerProcess() { cleanUp(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    unsigned short port() const { return port_; }

    // Resident memory of the server process.
    double rssKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
        }
        throw std::runtime_error("no VmRSS for the server");
    }

  private:
    static fs::path makeHome() {
        std::string pattern = (fs::temp_directory_path() / "corvane-load-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        return pattern;
    }

    // Standard output comes back through a pipe (for the port); the server's log goes to a file of the home.
    void start(const fs::path& executable) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        stdout_ = out[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string errors = (home_ / "server-output.txt").string();
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const std::string exe = executable.string();
        const std::string home = home_.string();
        char* args[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("--home"),
                        const_cast<char*>(home.c_str()), nullptr};
        const int spawned = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            pid_ = 0;
            throw std::runtime_error("cannot start " + exe + ": " + std::strerror(spawned));
        }
    }

    // Every session comes from 127.0.0.1 and none logs in: no per-address or anonymous-session limit.
    void writeConfig() const {
        std::ofstream config(home_ / "CONFIG.INI");
        config << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor="
               << (databaseAddress_.empty() ? "127.0.0.1:1/nenhum" : databaseAddress_)
               << "\nNotificacaoAtiva=N\nConexoesPorEndereco=0\nSessoesAnonimasPorEndereco="
                  "0\nSessoesAnonimas=0\n";
    }

    std::string serverOutput() const {
        std::ifstream file(home_ / "server-output.txt");
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    unsigned short readPort() const {
        const std::regex portLine("e2e server port (\\d+)");
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::string text;
        std::smatch match;
        while (!std::regex_search(text, match, portLine)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{stdout_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the server did not start:\n" + serverOutput());
            char chunk[256];
            const ssize_t got = read(stdout_, chunk, sizeof chunk);
            if (got <= 0) throw std::runtime_error("the server exited at start:\n" + serverOutput());
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return static_cast<unsigned short>(std::stoi(match[1]));
    }

    bool waitForExit(std::chrono::seconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    void cleanUp() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!waitForExit(std::chrono::seconds(10))) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            pid_ = 0;
        }
        if (stdout_ >= 0) close(stdout_);
        stdout_ = -1;
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    fs::path home_;
    std::string databaseAddress_;
    pid_t pid_ = 0;
    int stdout_ = -1;
    unsigned short port_ = 0;
};

// One browser session seen from the wire: a reader drains every batch; a click waits for the batch that
// answers it.
struct Session {
    explicit Session(asio::io_context& io) : ws(io), answered(io) {}

    websocket::stream<beast::tcp_stream> ws;
    std::string click;  // the event message of the load page's button
    std::string query;  // the event message of its database button (with --database)
    asio::steady_timer answered;
    Clock::time_point sentAt;
    bool waiting = false;
    bool closed = false;
    double lastMs = 0;
};

// The handle of the widget with that name, when a create operation of the batch draws it.
std::optional<std::string> createdHandle(const nlohmann::json& batch, const std::string& name) {
    for (const auto& op : batch.value("ops", nlohmann::json::array())) {
        if (op.value("op", "") == "create" && op.value("name", "") == name)
            return op.at("w").get<std::string>();
    }
    return std::nullopt;
}

awaitable<void> readBatches(Session& s) {
    beast::flat_buffer buffer;
    beast::error_code error;
    while (!error) {
        co_await s.ws.async_read(buffer, asio::redirect_error(use_awaitable, error));
        buffer.consume(buffer.size());
        if (!error && s.waiting) {
            s.lastMs = std::chrono::duration<double, std::milli>(Clock::now() - s.sentAt).count();
            s.waiting = false;
            s.answered.cancel();
        }
    }
    s.closed = true;
    s.answered.cancel();
}

// The load page, with the database button when the session has a database handle (banco = pool; empty:
// none).
awaitable<void> openPage(Session& s, tcp::endpoint server, const std::string& banco) {
    co_await beast::get_lowest_layer(s.ws).async_connect(server, use_awaitable);
    beast::get_lowest_layer(s.ws).expires_never();
    co_await s.ws.async_handshake("127.0.0.1:" + std::to_string(server.port()), "/ws", use_awaitable);
    const std::string url = banco.empty() ? "?tela=carga" : "?tela=carga&banco=" + banco;
    const nlohmann::json hello{{"t", "hello"}, {"url", url}, {"ua", "corvane-bench-load"}};
    co_await s.ws.async_write(asio::buffer(hello.dump()), use_awaitable);
    // The page arrives with the first batches: the empty tree of the new session, then its start.
    std::optional<std::string> button, queryButton;
    while (!button) {
        beast::flat_buffer batch;
        co_await s.ws.async_read(batch, use_awaitable);
        const auto parsed = nlohmann::json::parse(beast::buffers_to_string(batch.data()));
        button = createdHandle(parsed, "btnContar");
        queryButton = createdHandle(parsed, "btnConsultar");
    }
    s.click = nlohmann::json{{"t", "ev"}, {"w", *button}, {"e", "click"}}.dump();
    if (queryButton) s.query = nlohmann::json{{"t", "ev"}, {"w", *queryButton}, {"e", "click"}}.dump();
}

awaitable<double> clickOnce(Session& s, const std::string& message);

// Opens the page; with a database handle, runs the one statement a login would.
awaitable<void> open(Session& s, tcp::endpoint server, const std::string& banco) {
    co_await openPage(s, server, banco);
    asio::co_spawn(s.ws.get_executor(), readBatches(s), asio::detached);
    if (!banco.empty()) co_await clickOnce(s, s.query);
}

// Milliseconds from sending the event to the batch that answers it.
awaitable<double> clickOnce(Session& s, const std::string& message) {
    if (s.closed) throw std::runtime_error("a session lost its connection");
    s.waiting = true;
    s.sentAt = Clock::now();
    s.answered.expires_at(Clock::time_point::max());
    co_await s.ws.async_write(asio::buffer(message), use_awaitable);
    beast::error_code woken;
    co_await s.answered.async_wait(asio::redirect_error(use_awaitable, woken));
    if (s.waiting) throw std::runtime_error("a session lost its connection while waiting");
    co_return s.lastMs;
}

// Runs body(i) for i in [0, count) on `lanes` coroutines at a time and returns once all are done.
template <typename Body>
awaitable<void> forEach(int count, int lanes, Body body) {
    auto executor = co_await asio::this_coro::executor;
    auto next = std::make_shared<int>(0);
    const int started = std::min(count, lanes);
    auto running = std::make_shared<int>(started);
    auto allDone = std::make_shared<asio::steady_timer>(executor, Clock::time_point::max());
    auto failure = std::make_shared<std::exception_ptr>();
    for (int lane = 0; lane < started; ++lane) {
        asio::co_spawn(
            executor,
            [=]() -> awaitable<void> {
                for (int i = (*next)++; i < count && !*failure; i = (*next)++) co_await body(i);
            },
            [=](std::exception_ptr error) {
                if (error && !*failure) *failure = error;
                if (--*running == 0) allDone->cancel();
            });
    }
    beast::error_code ignored;
    co_await allDone->async_wait(asio::redirect_error(use_awaitable, ignored));
    if (*failure) std::rethrow_exception(*failure);
}

double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::max(0.0, share * static_cast<double>(values.size()) - 1));
    return values[std::min(rank, values.size() - 1)];
}

const char* verdict(bool within) {
    return within ? "within budget" : "OVER budget";
}

void reportRoundTrips(const std::string& title, const std::vector<double>& ms, double seconds,
                      bool budgeted) {
    const double p95 = percentile(ms, 0.95);
    std::printf("%s: p50 %.3f ms, p95 %.3f ms, p99 %.3f ms, max %.3f ms (%zu events, %.0f events/s)",
                title.c_str(), percentile(ms, 0.50), p95, percentile(ms, 0.99), percentile(ms, 1.0),
                ms.size(), static_cast<double>(ms.size()) / seconds);
    if (budgeted)
        std::printf(" -- budget p95 <= %.0f ms: %s", kRoundTripBudgetMs, verdict(p95 <= kRoundTripBudgetMs));
    std::printf("\n");
}

// The most links the server held while an awaited step ran (pg_stat_activity, sampled every 20 ms).
template <typename Step>
awaitable<int> peakLinks(Database* database, Step step) {
    if (!database) {
        co_await step();
        co_return 0;
    }
    auto executor = co_await asio::this_coro::executor;
    auto peak = std::make_shared<int>(database->serverLinks());
    auto running = std::make_shared<bool>(true);
    asio::co_spawn(
        executor,
        [=]() -> awaitable<void> {
            asio::steady_timer tick(executor);
            while (*running) {
                *peak = std::max(*peak, database->serverLinks());
                tick.expires_after(std::chrono::milliseconds(20));
                co_await tick.async_wait(use_awaitable);
            }
        },
        asio::detached);
    co_await step();
    *running = false;
    co_return std::max(*peak, database->serverLinks());
}

// Opens and closes `count` anonymous sessions, `kOpenConcurrency` at a time.
awaitable<void> floodHellos(asio::io_context& io, tcp::endpoint endpoint, int count) {
    co_await forEach(count, kOpenConcurrency, [&](int) -> awaitable<void> {
        Session s(io);
        co_await openPage(s, endpoint, "pool");
        beast::error_code ignored;
        co_await s.ws.async_close(websocket::close_code::going_away,
                                  asio::redirect_error(use_awaitable, ignored));
    });
}

awaitable<void> run(asio::io_context& io, const Options& options, const ServerProcess& server,
                    Database* database) {
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server.port());
    const std::string& banco = options.database;
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i <= options.sessions; ++i) sessions.push_back(std::make_unique<Session>(io));
    asio::steady_timer pause(io);

    // One session first, so start-up costs and the first session's one-time work stay out of the figure.
    co_await open(*sessions[0], endpoint, banco);
    pause.expires_after(kSettle);
    co_await pause.async_wait(use_awaitable);
    const double before = server.rssKiB();
    const auto openStart = Clock::now();
    const int openingLinks = co_await peakLinks(database, [&] {
        return forEach(options.sessions, kOpenConcurrency,
                       [&](int i) { return open(*sessions[i + 1], endpoint, banco); });
    });
    const double openSeconds = std::chrono::duration<double>(Clock::now() - openStart).count();
    pause.expires_after(kSettle);
    co_await pause.async_wait(use_awaitable);
    const double after = server.rssKiB();
    const double perSession = (after - before) / options.sessions;
    std::printf("opened %d sessions in %.2f s\n", options.sessions, openSeconds);
    std::printf(
        "server RSS: %.1f MiB with 1 session, %.1f MiB with %d -> %.1f KiB per idle session "
        "-- budget <= %.0f KiB: %s\n",
        before / 1024, after / 1024, options.sessions + 1, perSession, kIdleSessionBudgetKiB,
        verdict(perSession <= kIdleSessionBudgetKiB));
    if (database)
        std::printf("database links (%s): at most %d while opening, %d with every session idle\n",
                    banco.c_str(), openingLinks, database->serverLinks());

    std::vector<double> sequential;
    auto start = Clock::now();
    for (int i = 0; i < kSequentialClicks; ++i)
        sequential.push_back(co_await clickOnce(*sessions[0], sessions[0]->click));
    reportRoundTrips("round trip, 1 session clicking, " + std::to_string(options.sessions + 1) + " connected",
                     sequential, std::chrono::duration<double>(Clock::now() - start).count(), false);

    // Each active session clicks `events` times, pausing a random 0..2*think ms before each click; with a
    // database, every click runs a statement.
    std::vector<double> concurrent;
    std::mt19937 random(42);
    std::uniform_int_distribution<int> think(0, 2 * options.thinkMs);
    start = Clock::now();
    const int activeLinks = co_await peakLinks(database, [&] {
        return forEach(options.active, options.active, [&](int i) -> awaitable<void> {
            asio::steady_timer wait(io);
            Session& s = *sessions[static_cast<std::size_t>(i) + 1];
            for (int e = 0; e < options.events; ++e) {
                wait.expires_after(std::chrono::milliseconds(think(random)));
                co_await wait.async_wait(use_awaitable);
                concurrent.push_back(co_await clickOnce(s, database ? s.query : s.click));
            }
        });
    });
    reportRoundTrips("round trip, " + std::to_string(options.active) + " sessions clicking" +
                         (database ? " a statement" : "") + " (pause 0.." +
                         std::to_string(2 * options.thinkMs) + " ms)",
                     concurrent, std::chrono::duration<double>(Clock::now() - start).count(), !database);
    if (database)
        std::printf("database links (%s): at most %d with %d sessions active among %d\n", banco.c_str(),
                    activeLinks, options.active, options.sessions + 1);

    for (auto& s : sessions) {
        beast::error_code ignored;
        co_await s->ws.async_close(websocket::close_code::going_away,
                                   asio::redirect_error(use_awaitable, ignored));
    }
    if (database && options.hellos > 0) {
        const int linksBefore = database->serverLinks();
        start = Clock::now();
        const int floodLinks =
            co_await peakLinks(database, [&] { return floodHellos(io, endpoint, options.hellos); });
        std::printf(
            "anonymous flood: %d sessions opened and closed in %.2f s; database links %d before, at most "
            "%d during -> %s\n",
            options.hellos, std::chrono::duration<double>(Clock::now() - start).count(), linksBefore,
            floodLinks, floodLinks <= linksBefore ? "database untouched" : "DATABASE TOUCHED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = Options::parse(argc, argv);
        raiseFileLimit();
        std::unique_ptr<Database> database;
        if (!options.database.empty()) database = std::make_unique<Database>();
        ServerProcess server(options.server, database ? database->serverAddress() : std::string());
        asio::io_context io;
        std::exception_ptr failure;
        bool finished = false;
        asio::steady_timer deadline(io, std::chrono::seconds(options.timeoutSeconds));
        deadline.async_wait([&](beast::error_code error) {
            if (!error) io.stop();
        });
        asio::co_spawn(io, run(io, options, server, database.get()), [&](std::exception_ptr error) {
            failure = error;
            finished = true;
            deadline.cancel();
            io.stop();
        });
        io.run();
        if (failure) std::rethrow_exception(failure);
        if (!finished)
            throw std::runtime_error("stopped at the deadline of " + std::to_string(options.timeoutSeconds) +
                                     " s");
    } catch (const std::exception& e) {
        std::cerr << "corvane_bench_load: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
