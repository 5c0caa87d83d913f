// The real server process on loopback under hostile clients and database faults. Every flood is bounded in
// count and time; every wait gives up after a few seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/HttpClient.hpp"
#include "support/TestDatabase.hpp"
#include "support/WebSocketClient.hpp"

// The spawned server gets this process's environment unchanged through posix_spawn.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// This bounds readPort's polling of the log. The wait ends sooner if the server exits, because the
// loop also checks alive().
constexpr auto kStartPatience = 60s;
// Every WebSocket test opens with this message, and sayHello counts any reply to it as the
// session's page arriving.
constexpr const char* kHello = R"({"t":"hello","url":""})";

// build/corvanebi with a home of its own, on a private schema whose links carry an application name of
// their own (so the test counts and ends exactly this server's database connections).
class ServerProcess {
  public:
    // The home directory is named after the test schema, so each test gets its own. The database
    // address line gets application_name appended as one more space-separated key=value, which is
    // how pg_stat_activity rows are filtered later. Caller lines are written after the fixed keys,
    // and start() runs only once the file is complete.
    ServerProcess(const test::TestDatabase& db, const std::string& appName,
                  const std::vector<std::string>& config)
        : home_(fs::temp_directory_path() / ("corvane-hostile-" + db.schema())) {
        fs::create_directories(home_);
        std::ofstream ini(home_ / "CONFIG.INI");
        ini << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=" << db.settings().address
            << " application_name=" << appName << "\n";
        for (const auto& line : config) ini << line << "\n";
        // Closing flushes the file before the server is spawned and reads it.
        ini.close();
        start();
    }
    // Sends SIGTERM, then polls up to 100 times at 50 ms (about 5 s) for an exit. A server still
    // running after that is killed with SIGKILL and reaped with a blocking waitpid. The home, log
    // included, is removed afterwards.
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(50ms);
            if (waitpid(pid_, nullptr, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        fs::remove_all(home_);
    }

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }
    // waitpid with WNOHANG returns 0 only while the child still runs. Once it has been reaped, the
    // call returns the pid or -1, so this turns false for good.
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The server's resident memory.
    long residentKb() const {
        // std::stol skips leading whitespace and stops at the unit, so a line such as "VmRSS:
        // 12345 kB" yields 12345. The result is -1 if the file can't be read or lacks that line.
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
        return -1;
    }

    // What the server wrote to its log so far.
    std::string log() const {
        std::ifstream file(home_ / "output.txt");
        // Reads the whole file each call and returns an empty string if the file does not exist
        // yet.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

  private:
    // Its output goes to a file, never to a pipe nobody reads (a full pipe would stall the server).
    void start() {
        // The server binary is looked for in the same directory as the running test executable.
        const fs::path binary = fs::read_symlink("/proc/self/exe").parent_path() / "corvanebi";
        const std::string output = (home_ / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is opened on output.txt, truncated on every start, and the next action
        // copies it onto standard error, so both streams land in the one file that log() and
        // readPort() read.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const std::string homeText = home_.string();
        // posix_spawn takes non-const char pointers, hence the casts. The strings they point into
        // outlive the spawn call.
        std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("--home"),
                                const_cast<char*>(homeText.c_str()), nullptr};
        // On failure this ASSERT returns from start(), so readPort is never reached.
        ASSERT_EQ(posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        readPort();
    }

    // Every 50 ms it searches the whole log for the listening line and takes the captured number
    // as port_. It stops at the first match, when the server dies, or when kStartPatience runs
    // out. Without a match FAIL records the log, and port_ stays 0.
    void readPort() {
        const std::regex listening("ouvindo na porta (\\d+)");
        const auto deadline = Clock::now() + kStartPatience;
        while (Clock::now() < deadline && alive()) {
            const std::string seen = log();
            if (std::smatch match; std::regex_search(seen, match, listening)) {
                port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        FAIL() << "the server did not start:\n" << log();
    }

    fs::path home_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

// A TCP connection to the server from the given loopback address.
class RawSocket {
  public:
    RawSocket(std::uint16_t port, const char* from = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    ~RawSocket() { close(fd_); }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // MSG_NOSIGNAL makes a send to a socket the server already closed return an error instead of
    // raising SIGPIPE, which would end the test process. A partial send still counts as true.
    bool send(const std::string& text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) >= 0; }
    // What arrives until the server closes or `patience` passes.
    std::string receive(std::chrono::milliseconds patience) {
        std::string got;
        const auto deadline = Clock::now() + patience;
        for (auto left = patience; left > 0ms;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            char chunk[4096];
            const auto n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closedByPeer_ = true;
                break;
            }
            got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }
    bool connected() const { return connected_; }
    bool closedByPeer() const { return closedByPeer_; }

  private:
    int fd_;
    bool connected_ = false;
    bool closedByPeer_ = false;
};

// How long until the server ends the WebSocket (the client gives up after 10 s of silence).
std::chrono::milliseconds timeUntilClosed(test::WebSocketClient& ws) {
    // Reads until receive() reports the end or throws, so the result covers both a clean close and
    // an abrupt one.
    const auto start = Clock::now();
    try {
        while (ws.receive()) {
        }
    } catch (const std::exception&) {
        // a closed socket without a close frame
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class HostileClientsTest : public ::testing::Test {
  protected:
    // appName_ can use db_.schema() here because db_ is declared before appName_ and so is built
    // first.
    HostileClientsTest() : appName_("hostile_" + db_.schema()) { db_.createLoginUsers(); }

    void startServer(const std::vector<std::string>& config = {}) {
        server_ = std::make_unique<ServerProcess>(db_, appName_, config);
    }
    // Counts the database links whose application name is this test's, which are the server's
    // links.
    int backends() {
        return std::stoi(
            std::string(db_.connection()
                            .execute("SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = :A",
                                     {{"A", appName_}})
                            .value(0, 0)));
    }
    // Used at the end of tests as the check that the server still serves its page.
    long pageStatus() { return test::httpExchange("GET", server_->url("/")).status; }

    test::TestDatabase db_;
    const std::string appName_;
    std::unique_ptr<ServerProcess> server_;
};

// The handle of the login page's button, from the batches that draw the page.
std::string loginButtonHandle(test::WebSocketClient& ws) {
    // Takes the first handle, of the form w followed by digits, whose "kind" directly follows it
    // in the JSON. Messages are read until one matches or receive() yields none, in which case the
    // result is an empty string.
    const std::regex button(R"re("w":"(w\d+)","kind":"button")re");
    std::smatch found;
    for (auto message = ws.receive(); message; message = ws.receive())
        if (std::regex_search(*message, found, button)) return found[1];
    return {};
}

// The live sessions the control panel counts (it logs in once, as "painel").
class SessionCounter {
  public:
    explicit SessionCounter(const ServerProcess& server) : server_(server) {
        const auto first = test::httpExchange("GET", server_.url("/server"));
        // Only the name=value part before the first ';' is kept as the cookie that the login and
        // every later page request send.
        cookie_ = first.header("set-cookie").substr(0, first.header("set-cookie").find(';'));
        test::httpExchange("POST", server_.url("/server/login"), "user=painel&password=segredo",
                           {{"Cookie", cookie_}, {"Content-Type", "application/x-www-form-urlencoded"}});
    }
    int live() const {
        const auto page = test::httpExchange("GET", server_.url("/server"), {}, {{"Cookie", cookie_}});
        std::smatch found;
        // The result is -1 when the page lacks the count, for example if the login did not take.
        return std::regex_search(page.body, found, std::regex("Sessões ativas: (\\d+)")) ? std::stoi(found[1])
                                                                                         : -1;
    }
    // Polls until the count is `expected`; the count last seen.
    int waitFor(int expected) const {
        // Polls at 50 ms for up to 10 s and returns the last value seen, so a failed expectation
        // shows the actual count.
        int seen = live();
        for (const auto deadline = Clock::now() + 10s; seen != expected && Clock::now() < deadline;
             seen = live())
            std::this_thread::sleep_for(50ms);
        return seen;
    }

  private:
    const ServerProcess& server_;
    std::string cookie_;
};

// A hello; true when its session's page came (a refused one is closed unanswered).
bool sayHello(test::WebSocketClient& ws) {
    ws.send(kHello);
    try {
        // A refused session closes without a reply, so receive() either returns nothing or throws.
        // Both count as false.
        return ws.receive().has_value();
    } catch (const std::exception&) {
        return false;
    }
}

TEST_F(HostileClientsTest, AnonymousSessionsAreCappedPerAddressAndEndSoonAfterTheirSocketsClose) {
    constexpr int kCap = 40;
    startServer({"ConexoesPorEndereco=0", "SessoesAnonimasPorEndereco=" + std::to_string(kCap),
                 "EsperaReconexaoMs=1000", "PainelUsuario=painel", "PainelSenha=segredo"});
    const SessionCounter sessions(*server_);
    std::vector<std::unique_ptr<test::WebSocketClient>> held;
    int accepted = 0;
    for (int i = 0; i < kCap + 20; ++i) {
        held.push_back(std::make_unique<test::WebSocketClient>(server_->port()));
        accepted += sayHello(*held.back()) ? 1 : 0;
    }
    EXPECT_EQ(accepted, kCap);
    EXPECT_EQ(sessions.live(), kCap);
    // Destroying the clients closes their sockets. The panel must then report 0 sessions within
    // waitFor's 10 s.
    held.clear();
    EXPECT_EQ(sessions.waitFor(0), 0) << "ended within the grace after their sockets closed";

    // A flood of hellos, each socket closed at once: sessions and memory stay bounded.
    constexpr int kHellos = 1500;
    // Each WebSocket below is destroyed at the end of its iteration, so its socket closes right
    // after its hello.
    const long memoryBefore = server_->residentKb();
    int most = 0;
    for (int i = 0; i < kHellos; ++i) {
        test::WebSocketClient ws(server_->port());
        sayHello(ws);
        // The count is sampled on every 100th hello, 15 samples in all. Peaks between samples go
        // unseen.
        if (i % 100 == 99) most = std::max(most, sessions.live());
    }
    const long grownKb = server_->residentKb() - memoryBefore;
    std::cout << kHellos << " hellos: at most " << most << " sessions, memory +" << grownKb << " KB\n";
    EXPECT_LE(most, kCap);
    // The limit is 8 MB, under the 17 MB that 1500 sessions at 11.5 KB each would need.
    EXPECT_LT(grownKb, 8 * 1024) << "11.5 KB a session would be 17 MB unbounded";
    EXPECT_EQ(sessions.waitFor(0), 0);
    EXPECT_EQ(pageStatus(), 200);
}

TEST_F(HostileClientsTest, ADeeplyNestedEventIsDroppedAndTheServerLivesOn) {
    startServer();
    test::WebSocketClient ws(server_->port());
    ws.send(kHello);
    // Aimed at a widget that takes clicks, so every member of the event would be read.
    const std::string handle = loginButtonHandle(ws);
    ASSERT_FALSE(handle.empty());
    // Each frame nests 60000 '[' and then 60000 ']' under one member name, 120000 bracket
    // characters in all. One frame is sent for each of s, d and p.
    const int kDepth = 60000;
    for (const char* member : {"s", "d", "p"}) {
        ws.send(R"({"t":"ev","w":")" + handle + R"(","e":"click",")" + member +
                "\":" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}");
    }
    std::this_thread::sleep_for(1s);  // the frames are read on the session's queue, after this thread goes on
    // A fresh client that still gets its page shows the server kept accepting sessions after the
    // nested frames.
    test::WebSocketClient other(server_->port());
    other.send(kHello);
    EXPECT_TRUE(other.receive());
    EXPECT_TRUE(server_->alive());
    EXPECT_EQ(pageStatus(), 200);
}

TEST_F(HostileClientsTest, AnonymousSessionsBorrowNoDatabaseConnection) {
    startServer({"ConexoesPorEndereco=0", "SessoesAnonimasPorEndereco=0"});
    // The baseline is taken after start, so links the server opened at startup are already counted
    // in it.
    const int before = backends();
    std::vector<std::unique_ptr<test::WebSocketClient>> anonymous;
    for (int i = 0; i < 200; ++i) {
        anonymous.push_back(std::make_unique<test::WebSocketClient>(server_->port()));
        anonymous.back()->send(kHello);
        // ASSERT inside the loop stops the test at the first client that gets no page.
        ASSERT_TRUE(anonymous.back()->receive());  // the session exists: its login page came
    }
    anonymous.clear();
    // An equal count means the 200 sessions neither held links while alive nor left any behind
    // after closing.
    EXPECT_EQ(backends(), before);
}

TEST_F(HostileClientsTest, BigFramesAndBodiesAreRefusedBeforeTheyAreRead) {
    startServer();
    test::WebSocketClient ws(server_->port());
    ws.send(kHello);
    ASSERT_TRUE(ws.receive());
    try {
        // The payload is 1u << 20 = 1048576 bytes, and the send may throw if the server closes
        // partway through.
        ws.send(R"({"t":"event","s":")" + std::string(1u << 20, 'x') + "\"}");
    } catch (const std::exception&) {
        // the server refused the frame from its header and closed while the rest was still being written
    }
    // The close must come well before the client's own 10 s of silence, so it shows the server
    // ended the socket.
    EXPECT_LT(timeUntilClosed(ws), 5s);

    // Only the head of a 60 MB body goes out: the answer must not wait for the rest. An upload to no live
    // session's widget is not there at all.
    const std::pair<const char*, const char*> answers[] = {{"/", "HTTP/1.1 413"},
                                                           {"/validalogin", "HTTP/1.1 413"},
                                                           {"/upload/nada/w1", "HTTP/1.1 404"},
                                                           {"/server/login", "HTTP/1.1 413"}};
    for (const auto& [path, status] : answers) {
        RawSocket post(server_->port());
        // Only headers claiming 60,000,000 bytes are sent, never a body. A server that waited for
        // the body would give no answer within 3 s, receive would return an empty string, and
        // starts_with would fail.
        post.send(std::string("POST ") + path +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 60000000\r\n\r\n");
        EXPECT_TRUE(post.receive(3s).starts_with(status)) << path;
    }
    EXPECT_EQ(pageStatus(), 200);
}

TEST_F(HostileClientsTest, OneAddressHoldsNoMoreThanItsConnectionsAndSilentWebSocketsAreClosed) {
    startServer({"ConexoesPorEndereco=20", "PrazoHelloMs=300"});
    std::vector<std::unique_ptr<RawSocket>> halfOpen;
    for (int i = 0; i < 40; ++i) {
        halfOpen.push_back(std::make_unique<RawSocket>(server_->port()));
        halfOpen.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");  // never finished
    }
    int closed = 0;
    for (auto& socket : halfOpen) {
        // Each socket gets 50 ms. Sockets later in the list have had longer since they connected.
        socket->receive(50ms);
        closed += socket->closedByPeer() ? 1 : 0;
    }
    EXPECT_GE(closed, 20);
    RawSocket fromElsewhere(server_->port(), "127.0.0.2");
    fromElsewhere.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(fromElsewhere.receive(3s).starts_with("HTTP/1.1 200"));
    halfOpen.clear();

    // This client never sends a hello. It must still be closed within 5 s.
    test::WebSocketClient silent(server_->port());
    EXPECT_LT(timeUntilClosed(silent), 5s);
}

TEST_F(HostileClientsTest, TheWholeOriginMustMatch) {
    startServer();
    const std::string host = "127.0.0.1:" + std::to_string(server_->port());
    // Each rejected origin starts with the server's real host:port, so only a comparison of the
    // whole origin refuses them all.
    for (const std::string& origin : {"http://" + host + ".evil.com", "http://" + host + "evil",
                                      "http://" + host + "@evil.com", std::string("http://evil.com")}) {
        // The client constructor throws when the handshake is refused, and EXPECT_THROW relies on
        // that.
        EXPECT_THROW(test::WebSocketClient(server_->port(), {{"Origin", origin}}), std::exception) << origin;
    }
    EXPECT_NO_THROW(test::WebSocketClient(server_->port(), {{"Origin", "http://" + host}}));
    const auto page = test::httpExchange("GET", server_->url("/"));
    EXPECT_EQ(page.header("content-security-policy"), "frame-ancestors 'none'");
}

TEST_F(HostileClientsTest, TheFirstLoginAfterTheDatabaseEndedTheServersConnectionsSucceeds) {
    startServer();
    const auto login = [&] {
        return test::httpExchange("GET", server_->url("/validalogin?usuario=ADMIN&senha=admin123"));
    };
    ASSERT_EQ(login().status, 200);
    // The first login must have left the server with at least one link for the termination below
    // to matter.
    ASSERT_GT(backends(), 0);
    db_.connection().execute(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = :A",
        {{"A", appName_}});
    // Waits up to 100 × 20 ms = 2 s for the terminated links to disappear from pg_stat_activity.
    for (int i = 0; i < 100 && backends() > 0; ++i) std::this_thread::sleep_for(20ms);
    const auto after = login();
    EXPECT_EQ(after.status, 200);
    // The body is compared exactly, so a login that answers 200 with a failed result would not
    // pass.
    EXPECT_EQ(after.body, R"({"seq_pla_usuario":"1","bResponse":"true"})");
}

TEST_F(HostileClientsTest, FailedLoginsAreThrottledPerNameAndANulInANameIsRefused) {
    startServer();
    const auto validaLogin = [&](const std::string& query) {
        return test::httpExchange("GET", server_->url("/validalogin?" + query)).status;
    };
    // %00 decodes to a NUL byte inside the name, and the request must be refused even with the
    // right password.
    EXPECT_EQ(validaLogin("usuario=ADMIN%00xyz&senha=admin123"), 500);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(validaLogin("usuario=maria&senha=chute" + std::to_string(i)), 500);
    // Ten wrong passwords for "maria" make the correct password for "MARIA" fail as well, so the
    // two case spellings share one count.
    EXPECT_EQ(validaLogin("usuario=MARIA&senha=maria123"), 500) << "the name is throttled";
    EXPECT_EQ(validaLogin("usuario=ADMIN&senha=admin123"), 200) << "other names are not";
}

// The database's UPPER folds "ı" into "I" (and "ſ" into "S"): such spellings log in as the plain name, so
// they must share its count.
TEST_F(HostileClientsTest, LookAlikeSpellingsOfANameShareItsLoginThrottle) {
    startServer();
    const auto validaLogin = [&](const std::string& name, const std::string& password) {
        return test::httpExchange("GET", server_->url("/validalogin?usuario=" + name + "&senha=" + password))
            .status;
    };
    // This is the UTF-8 percent-encoding of U+0131, the dotless i named in the comment above.
    const std::string dotlessI = "%C4%B1";
    ASSERT_EQ(validaLogin("ADM" + dotlessI + "N", "admin123"), 200) << "the database folds it to ADMIN";
    for (int i = 0; i < 10; ++i) {
        // The ten failures alternate between uppercase and lowercase spellings, so both fold into
        // one count.
        const std::string spelling = i % 2 ? "MAR" + dotlessI + "A" : "mar" + dotlessI + "a";
        EXPECT_EQ(validaLogin(spelling, "chute" + std::to_string(i)), 500);
    }
    EXPECT_EQ(validaLogin("MARIA", "maria123"), 500) << "the account is throttled, whatever the spelling";
    // The look-alike spelling with the right password is refused too.
    EXPECT_EQ(validaLogin("MAR" + dotlessI + "A", "maria123"), 500);
    EXPECT_EQ(validaLogin("ADMIN", "admin123"), 200) << "other accounts are not";
}

TEST_F(HostileClientsTest, LogoutIsLoggedThrottledAndCanRequireAnActiveDeviceOfTheUser) {
    startServer({"LogoutExigeImei=S"});
    // Seeds an active session for user 1 and three devices: an active one and an inactive one for
    // user 1, and an active one for user 2.
    db_.connection().execute(
        "INSERT INTO SESSION_CONTROL (ID, SEQ_PLA_USUARIO, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, "
        "USER_AGENT, "
        "ACTIVE) VALUES (1, '1', 'ADMIN', 'sessao-do-admin', 'ip', LOCALTIMESTAMP, 'ua', 1)");
    db_.connection().execute(
        "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI, PLATAFORMA, ATIVO) VALUES "
        "(1, '1', 't', 'ATIVO-1', 'android', 1), (2, '1', 't', 'INATIVO-2', 'android', 0), "
        "(3, '2', 't', 'DA-MARIA', 'android', 1)");
    const auto logout = [&](const std::string& query) {
        return test::httpExchange("GET", server_->url("/logout?" + query));
    };
    // These are calls 1 to 3: no IMEI, an inactive device, and another user's device. The accepted
    // call is the 4th.
    for (const char* refused : {"idUsuario=1", "idUsuario=1&IMEI=INATIVO-2", "idUsuario=1&IMEI=DA-MARIA"})
        EXPECT_EQ(logout(refused).status, 500) << refused;
    const auto accepted = logout("idUsuario=1&IMEI=ATIVO-1");
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, R"({"seq_pla_usuario":"1","sessionid":"sessao-do-admin","bResponse":"true"})");
    EXPECT_NE(server_->log().find("/logout pedido por 127.0.0.1"), std::string::npos);

    // Calls 5 to 60 bring the total from this address to 60.
    for (int call = 4; call < 60; ++call) logout("idUsuario=9&IMEI=x");  // 60 calls in a minute: the limit
    // Marking the session active again means the 61st call would succeed like the 4th if it were
    // not limited.
    db_.connection().execute("UPDATE SESSION_CONTROL SET ACTIVE = 1");
    EXPECT_EQ(logout("idUsuario=1&IMEI=ATIVO-1").status, 500) << "the address made too many calls";
    EXPECT_NE(server_->log().find("/logout recusado para 127.0.0.1: chamadas demais"), std::string::npos);
}

}  // namespace
}  // namespace corvane
