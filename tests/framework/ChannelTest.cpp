/*
 * Runs the WebSocket channel end to end: each fixture builds a worker pool, a session registry
 * around a test application, and the channel installed on a loopback HTTP server, and the tests
 * drive it with real socket clients. A client sends a hello and receives a reset batch carrying
 * the session id and ops. It then sends events, interrupts or bye, and reads the batches that come
 * back. The registry is the shared state the tests inspect: they find sessions by id, count them
 * and end them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "db/DbError.hpp"
#include "framework/Channel.hpp"
#include "framework/SessionRegistry.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/LogCapture.hpp"
#include "support/TestDatabase.hpp"
#include "support/WebSocketClient.hpp"

using namespace corvane;
using namespace corvane::framework;
using test::WebSocketClient;

namespace {

http::HttpServer::Options loopback() {
    http::HttpServer::Options options;
    options.address = "127.0.0.1";
    return options;
}

// Upper bound for every wait on another thread, so a slow machine still passes as long as the
// event comes within ten seconds.
constexpr auto kPatience = std::chrono::seconds(10);

// Every session gets a page "MainForm" holding one button "btnAcao". Clicking it sets the caption
// to "clicado", which the event tests look for in the returned set op.
class ButtonApplication : public Application {
  public:
    void sessionStarted(Session& session) override {
        auto& page = session.createRoot<TUniPage>("MainForm");
        auto& button = page.create<TUniButton>("btnAcao");
        button.onClick([&button] { button.setCaption("clicado"); });
    }
    // The atomic exchange lets only the first ending session set the promise. A promise may be set
    // once, so a second set_value would throw when teardown ends the remaining sessions.
    void sessionEnded(Session&, Session::EndReason reason) override {
        if (!anyEnded.exchange(true)) ended.set_value(reason);
    }
    std::atomic<bool> anyEnded = false;
    std::promise<Session::EndReason> ended;  // of the first session that ends
};

class ChannelTest : public ::testing::Test {
  protected:
    // The channel is installed before the server starts accepting, and the port is read only after
    // start.
    ChannelTest() {
        channel.install(server);
        server.start();
        port = server.port();
    }
    // The server stops first so no new message reaches a session. All sessions are then ended with
    // an empty message, and only after that are the workers that run them stopped.
    ~ChannelTest() override {
        server.stop();
        registry.endAll("");
        workers.stop();
    }

    // Says hello and returns the session's id from the reset batch, and the reset batch itself.
    Json hello(WebSocketClient& client, Json message = {{"t", "hello"}, {"url", ""}}) {
        // Sends the message and returns the first reply, parsed. By default it asks for a new
        // session with an empty start URL.
        client.send(message.dump());
        return nextJson(client);
    }
    // An empty optional from receive means the socket closed. It becomes a null Json, which
    // callers treat as the end of the stream.
    static Json nextJson(WebSocketClient& client) {
        auto text = client.receive();
        return text ? Json::parse(*text) : Json();
    }
    // Skips batches until one holds an op of that kind (for that widget name, when given).
    static Json nextOp(WebSocketClient& client, const std::string& kind, const std::string& name = {}) {
        // Loops until an op matches. A null batch means the socket closed, and that null is
        // returned so the caller's expectation fails instead of looping forever. Example:
        // nextOp(client, "create", "btnAcao") skips the page's create op and returns the button's.
        for (;;) {
            Json batch = nextJson(client);
            if (batch.is_null()) return batch;
            for (const auto& op : batch["ops"]) {
                if (op["op"] == kind && (name.empty() || op["name"] == name)) return op;
            }
        }
    }
    // Waits for something another thread does; the wait is no assertion of speed.
    template <class Condition>
    static bool eventually(Condition condition) {
        // Polls every 2 ms. If the condition still fails after kPatience (10 s), it returns false
        // so the ASSERT reports a failure instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Members are built in declaration order, so the pool exists before the registry and server
    // that use it. They are destroyed in reverse order after the destructor body has already
    // stopped the server, sessions and workers.
    WorkerPool workers{4};
    std::shared_ptr<ButtonApplication> application = std::make_shared<ButtonApplication>();
    SessionRegistry registry{workers, application, {}};
    Channel channel{registry};
    http::HttpServer server{loopback(), workers};
    std::uint16_t port = 0;
};

TEST_F(ChannelTest, HelloStartsASessionWithWhatTheBrowserToldAndNeverLogsTheStartUrl) {
    // Captures the log so the test can check afterwards that nothing of the start parameters
    // reached it.
    test::LogCapture log;
    // The user agent travels on the WebSocket upgrade request, and the session takes it and its
    // phone flag from there.
    WebSocketClient client(port, {{"User-Agent", "Mozilla/5.0 (Linux; Android 13) Mobile"}});
    // The start URL holds percent-encoded bytes and a '+'. The expected startParams below show
    // both decoded, with '+' as a space.
    const Json reset = hello(client, {{"t", "hello"}, {"url", "?usuario=ana&senha=s%C3%A9gredo+1"}});
    EXPECT_EQ(reset["reset"], true);
    const std::string sid = reset["sid"];
    EXPECT_EQ(sid.size(), 64u);
    // The first batch after the reset creates the application's page, whose id is its name
    // followed by "_id".
    EXPECT_EQ(nextOp(client, "create")["id"], "MainForm_id") << "the application's first page";

    const auto session = registry.find(sid);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->info().remoteAddress, "127.0.0.1");
    EXPECT_EQ(session->info().userAgent, "Mozilla/5.0 (Linux; Android 13) Mobile");
    EXPECT_TRUE(session->isPhone());
    EXPECT_EQ(session->info().startParams,
              (std::vector<std::pair<std::string, std::string>>{{"usuario", "ana"}, {"senha", "ségredo 1"}}));
    // No parameter name, no fragment of a value and no name=value pair may appear anywhere in the
    // captured log.
    for (const char* secret : {"gredo", "senha", "usuario=ana"})
        EXPECT_EQ(log.text().find(secret), std::string::npos);
}

TEST(Channel, PhoneFlagFollowsTheUserAgent) {
    const std::pair<const char*, bool> cases[] = {
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)", true},
        {"Mozilla/5.0 (iPad; CPU OS 16_0)", true},
        {"Mozilla/5.0 (Linux; Android 14)", true},
        {"Mozilla/5.0 Mobi", true},
        {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120", false},
    };
    // isPhone is a static check on the user agent: phone and tablet agents and a bare "Mobi" token
    // count as phone, and a desktop agent does not.
    for (const auto& [agent, phone] : cases) EXPECT_EQ(Channel::isPhone(agent), phone) << agent;
}

TEST_F(ChannelTest, EventsReachTheSessionAndItsBatchComesBack) {
    WebSocketClient client(port);
    hello(client);
    // The client addresses a widget by the handle "w" from its create op, not by its name.
    const std::string handle = nextOp(client, "create", "btnAcao")["w"];
    client.send(Json{{"t", "ev"}, {"w", handle}, {"e", "click"}}.dump());
    // The click runs the application's handler on the session, and the reply batch carries a set
    // op with only the changed property.
    EXPECT_EQ(nextOp(client, "set"), (Json{{"op", "set"}, {"w", handle}, {"p", {{"caption", "clicado"}}}}));
}

TEST_F(ChannelTest, InterruptSkipsTheBusyQueueCancelsTheStatementAndTheSessionGoesOn) {
    test::TestDatabase db;
    WebSocketClient client(port);
    const auto session = registry.find(hello(client)["sid"]);
    ASSERT_TRUE(session);
    const std::string handle = nextOp(client, "create", "btnAcao")["w"];
    // The session runs this hook when an interrupt message arrives. Here it cancels the statement
    // running on the test connection.
    session->setInterruptHook([&] { db.connection().cancel(); });

    std::promise<std::string> outcome;
    std::atomic<bool> running = false;
    // Posting queues the job on the session, so the session stays busy while the statement sleeps,
    // and the interrupt has to reach the hook without waiting behind it.
    session->post([&] {
        try {
            running = true;
            db.connection().execute("SELECT pg_sleep(60)");
            outcome.set_value("not cancelled");
        } catch (const db::DbError& e) {
            outcome.set_value(e.what());
        }
    });
    ASSERT_TRUE(eventually([&] { return running && db.connection().isOpen(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the statement reaches the server
    client.send(R"({"t":"interrupt"})");
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
    // A cancelled statement surfaces as a DbError with this message. Had it finished, the outcome
    // would read "not cancelled".
    EXPECT_EQ(result.get(), "Comando cancelado pelo usuário");

    // After the interrupt, the session still handles events and queued jobs, and the same
    // connection runs new statements.
    client.send(Json{{"t", "ev"}, {"w", handle}, {"e", "click"}}.dump());
    EXPECT_EQ(nextOp(client, "set")["p"]["caption"], "clicado");
    std::promise<std::string> after;
    session->post([&] { after.set_value(std::string(db.connection().execute("SELECT 'ok'").value(0, 0))); });
    EXPECT_EQ(after.get_future().get(), "ok");
    // The hook captures db by reference, and db is gone when the test body ends while the session
    // lives on until teardown, so the hook is cleared first.
    session->setInterruptHook({});
}

TEST_F(ChannelTest, ADroppedSocketLeavesTheSessionWaitingAndHelloResumesItWithTheWholeTree) {
    std::string sid;
    {
        WebSocketClient client(port);
        sid = hello(client)["sid"];
        nextOp(client, "create");
        // Closing without a bye leaves the session in the registry, only disconnected.
        client.close();
    }
    const auto session = registry.find(sid);
    ASSERT_TRUE(session);
    // The disconnect is noticed on a server thread, so the check polls.
    ASSERT_TRUE(eventually([&] { return !session->connected(); }));
    EXPECT_EQ(registry.size(), 1u);

    WebSocketClient again(port);
    // A hello with the known sid resumes the same session. Its reset batch redraws the whole tree:
    // 2 ops, the page and then the button.
    const Json reset = hello(again, {{"t", "hello"}, {"sid", sid}, {"url", ""}});
    EXPECT_EQ(reset["sid"], sid);
    EXPECT_EQ(reset["reset"], true);
    ASSERT_EQ(reset["ops"].size(), 2u) << "page and button, drawn again";
    EXPECT_EQ(reset["ops"][1]["id"], "btnAcao_id");
    EXPECT_EQ(registry.size(), 1u);
}

TEST_F(ChannelTest, AnUnknownSessionIdStartsANewSession) {
    WebSocketClient client(port);
    // A well-formed but unknown id is not adopted, and the channel starts a new session with its
    // own id.
    const Json reset = hello(client, {{"t", "hello"}, {"sid", std::string(64, 'a')}});
    EXPECT_NE(reset["sid"], std::string(64, 'a'));
    EXPECT_TRUE(registry.find(reset["sid"]));
}

TEST_F(ChannelTest, ASecondTabTakesTheSessionAndTheFirstRestarts) {
    WebSocketClient first(port);
    const std::string sid = hello(first)["sid"];
    const std::string handle = nextOp(first, "create", "btnAcao")["w"];

    WebSocketClient second(port);
    EXPECT_EQ(hello(second, {{"t", "hello"}, {"sid", sid}})["sid"], sid);
    // The first socket gets an end op marked as a timeout and is then closed.
    const Json restart = nextOp(first, "end");
    EXPECT_EQ(restart["timeout"], true);
    EXPECT_EQ(first.receive(), std::nullopt) << "closed after the restart";

    // The older socket's closing does not disconnect the session from the newer one.
    second.send(Json{{"t", "ev"}, {"w", handle}, {"e", "click"}}.dump());
    EXPECT_EQ(nextOp(second, "set")["p"]["caption"], "clicado");
}

TEST_F(ChannelTest, EndingTheSessionClosesItsSocketAfterTheMessage) {
    WebSocketClient client(port);
    const std::string sid = hello(client)["sid"];
    // Ending through the registry sends an end op with the message and timeout false before
    // closing, so receive reads the message and only then reports the closed socket.
    registry.end(sid, "Até logo");
    EXPECT_EQ(nextOp(client, "end"), (Json{{"op", "end"}, {"message", "Até logo"}, {"timeout", false}}));
    EXPECT_EQ(client.receive(), std::nullopt);
}

TEST_F(ChannelTest, ByeEndsTheSessionAsTheBrowserClosed) {
    WebSocketClient client(port);
    const std::string sid = hello(client)["sid"];
    auto ended = application->ended.get_future();
    // Unlike a dropped socket, a bye ends the session at once, with the reason BrowserClosed, and
    // removes it from the registry.
    client.send(R"({"t":"bye"})");
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), Session::EndReason::BrowserClosed);
    EXPECT_EQ(registry.find(sid), nullptr);
}

TEST_F(ChannelTest, AConnectionMustStartWithHelloAndComeFromThisSite) {
    WebSocketClient client(port);
    // A first message other than hello closes the connection and creates no session.
    client.send(R"({"t":"ev","w":"w1","e":"click"})");
    EXPECT_EQ(client.receive(), std::nullopt);
    EXPECT_EQ(registry.size(), 0u);

    // A foreign Origin header makes the upgrade fail, so the client constructor throws. An Origin
    // naming the server's own host and port is accepted.
    EXPECT_ANY_THROW(WebSocketClient(port, {{"Origin", "http://evil.example"}}));
    WebSocketClient sameSite(port, {{"Origin", "http://127.0.0.1:" + std::to_string(port)}});
    EXPECT_EQ(hello(sameSite)["reset"], true);
}

}  // namespace
