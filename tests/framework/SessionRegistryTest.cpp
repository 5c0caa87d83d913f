/*
 * Tests SessionRegistry's session lifecycle and the per-session event queue, using a real
 * WorkerPool. RecordingApplication records sessionStarted and sessionEnded under a mutex and hands
 * out futures, so a test can wait for an end that happens on a worker thread. Inbox plays the
 * browser: it parses every message a session sends and shows its last operation. The SessionEvents
 * tests run TestSessions on one shared pool to show that a blocked handler delays only its own
 * session, and that each session runs its events in order and one at a time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <numeric>
#include <regex>
#include <thread>

#include "framework/SessionRegistry.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;

namespace {

// Upper bound on every wait; it is reached only when a test fails.
constexpr auto kPatience = std::chrono::seconds(10);

// Records the sessions it saw start and end.
class RecordingApplication : public Application {
  public:
    void sessionStarted(Session& session) override {
        std::lock_guard lock(mutex_);
        started_.push_back(session.id());
    }
    void sessionEnded(Session& session, Session::EndReason reason) override {
        std::lock_guard lock(mutex_);
        ended_.emplace_back(session.id(), reason);
        // Wakes a test that is already waiting for this session to end.
        if (auto it = waiting_.find(session.id()); it != waiting_.end()) it->second.set_value(reason);
    }
    // Also for a session that ended already: a short timeout can end it before the test asks.
    std::future<Session::EndReason> endOf(const std::string& id) {
        std::lock_guard lock(mutex_);
        // The index operator creates the promise on first use; a promise gives only one future, so
        // endOf is asked once per id.
        auto future = waiting_[id].get_future();
        for (const auto& [endedId, reason] : ended_) {
            if (endedId == id) waiting_[id].set_value(reason);
        }
        return future;
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> started_;
    std::vector<std::pair<std::string, Session::EndReason>> ended_;
    std::map<std::string, std::promise<Session::EndReason>> waiting_;
};

// What a browser would have received.
class Inbox {
  public:
    Session::Sink sink() {
        // Messages arrive from worker threads, hence the lock.
        return [this](std::string message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(Json::parse(message));
        };
    }
    Json lastOp() {
        std::lock_guard lock(mutex_);
        // An empty Json when nothing has arrived or the last message has no operations.
        return messages_.empty() || messages_.back()["ops"].empty() ? Json() : messages_.back()["ops"].back();
    }

  private:
    std::mutex mutex_;
    std::vector<Json> messages_;
};

class SessionRegistryTest : public ::testing::Test {
  protected:
    ~SessionRegistryTest() override {
        // The registry and its sessions go first, then the workers are stopped, while the inboxes
        // they deliver to are still alive.
        registry.reset();
        workers.stop();
    }
    void makeRegistry(SessionRegistry::Options options = {}) {
        registry = std::make_unique<SessionRegistry>(workers, application, options);
    }

    WorkerPool workers{4};
    std::shared_ptr<RecordingApplication> application = std::make_shared<RecordingApplication>();
    std::unique_ptr<SessionRegistry> registry;
    // The browsers' inboxes outlive the workers, which may still be delivering to them when a test ends.
    Inbox inbox;
    Inbox otherInbox;
};

TEST_F(SessionRegistryTest, CreatesFindsListsAndEndsSessions) {
    makeRegistry();
    Inbox& inboxA = inbox;
    Inbox& inboxB = otherInbox;
    SessionInfo info;
    info.remoteAddress = "10.0.0.7";
    info.userAgent = "Mozilla/5.0 (iPhone)";
    info.phone = true;
    info.startParams = {{"usuario", "ana"}};
    auto a = registry->create(info, inboxA.sink());
    auto b = registry->create({}, inboxB.sink());

    // Session ids are 64 lowercase hex characters.
    const std::regex hex64("[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(a->id(), hex64)) << a->id();
    EXPECT_NE(a->id(), b->id());
    EXPECT_EQ(registry->find(a->id()), a);
    EXPECT_EQ(registry->find("desconhecida"), nullptr);
    EXPECT_EQ(registry->list().size(), 2u);
    EXPECT_EQ(registry->find(a->id())->info().startParam("usuario"), "ana");
    EXPECT_TRUE(a->isPhone());

    auto ended = application->endOf(a->id());
    EXPECT_TRUE(registry->end(a->id(), "Sessão encerrada"));
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), Session::EndReason::Ended);
    // Ending sends the browser an end operation with the message and timeout false.
    EXPECT_EQ(inboxA.lastOp(), (Json{{"op", "end"}, {"message", "Sessão encerrada"}, {"timeout", false}}));
    EXPECT_EQ(registry->find(a->id()), nullptr);
    EXPECT_EQ(registry->size(), 1u);
    // A second end of the same id returns false.
    EXPECT_FALSE(registry->end(a->id(), "de novo"));
    const auto started = application->started();
    EXPECT_NE(std::find(started.begin(), started.end(), a->id()), started.end()) << "started before it ended";
}

TEST_F(SessionRegistryTest, IdleSessionsEndWithTimeoutAndActiveOnesStay) {
    // The hour-long sweep interval leaves only the explicit sweep() below; the 1 ms timeout has
    // passed after the 5 ms sleep.
    makeRegistry({.timeout = std::chrono::hours(1), .sweepInterval = std::chrono::hours(1)});
    Inbox& idleInbox = inbox;
    Inbox& activeInbox = otherInbox;
    auto idle = registry->create({}, idleInbox.sink());
    auto active = registry->create({}, activeInbox.sink());
    idle->setTimeout(std::chrono::milliseconds(1));
    auto ended = application->endOf(idle->id());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    registry->sweep();
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), Session::EndReason::Timeout);
    // A timeout end tells the browser so through timeout true.
    EXPECT_EQ(idleInbox.lastOp()["timeout"], true) << "the browser restarts";
    EXPECT_EQ(registry->find(idle->id()), nullptr);
    EXPECT_EQ(registry->find(active->id()), active);
}

TEST_F(SessionRegistryTest, TheSweeperRunsOnItsOwn) {
    // With a 1 ms timeout and a 10 ms interval, the background sweep ends the session without any
    // sweep() call.
    makeRegistry({.timeout = std::chrono::milliseconds(1),
                  .sweepInterval = std::chrono::milliseconds(10),
                  .tempFolder = {}});
    auto session = registry->create({}, inbox.sink());
    auto ended = application->endOf(session->id());
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), Session::EndReason::Timeout);
}

// Runs the code on the session's queue and waits for it.
void onQueue(Session& session, std::function<void()> code) {
    std::promise<void> done;
    // Session state such as signIn is changed only from the session's own queue; the wait makes
    // the change visible before the test goes on.
    session.post([&] {
        code();
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST_F(SessionRegistryTest, AnonymousSessionsAreCappedPerAddressAndInAllUntilTheySignInOrEnd) {
    // At most 2 anonymous sessions per address and 3 in total; a refused create returns null.
    makeRegistry({.anonymousPerAddress = 2, .anonymousTotal = 3});
    const auto from = [&](const char* address) {
        SessionInfo info;
        info.remoteAddress = address;
        return registry->create(std::move(info), inbox.sink());
    };
    auto first = from("10.0.0.1");
    auto second = from("10.0.0.1");
    EXPECT_EQ(from("10.0.0.1"), nullptr) << "the address's cap";
    auto other = from("10.0.0.2");
    EXPECT_EQ(from("10.0.0.3"), nullptr) << "the server's cap";
    EXPECT_EQ(registry->size(), 3u) << "a refused hello leaves nothing behind";

    onQueue(*first, [&] { first->signIn(false); });
    EXPECT_FALSE(first->anonymous());
    EXPECT_NE(from("10.0.0.1"), nullptr) << "a signed-in session no longer counts";
    EXPECT_EQ(from("10.0.0.3"), nullptr);
    auto ended = application->endOf(other->id());
    other->requestEnd("");
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(from("10.0.0.3"), nullptr) << "nor does an ended one";
}

TEST_F(SessionRegistryTest, AnAnonymousSessionEndsSoonAfterItsBrowserWentAndASignedInOneWaits) {
    // 300 ms of grace for anonymous sessions, against an hour for the others.
    makeRegistry({.timeout = std::chrono::hours(1), .anonymousGrace = std::chrono::milliseconds(300)});
    auto signedIn = registry->create({}, inbox.sink());
    auto anonymous = registry->create({}, inbox.sink());
    auto connected = registry->create({}, inbox.sink());
    onQueue(*signedIn, [&] { signedIn->signIn(true); });
    // signIn(true) gives the session error details.
    EXPECT_TRUE(signedIn->seesErrorDetails());
    auto ended = application->endOf(anonymous->id());
    signedIn->disconnect();
    anonymous->disconnect();
    ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(ended.get(), Session::EndReason::Timeout);
    // Both sessions have been disconnected for longer than the grace, yet the signed-in one stays,
    // as does the one whose browser never went.
    registry->sweep();  // the grace has passed for both
    EXPECT_EQ(registry->find(signedIn->id()), signedIn);
    EXPECT_EQ(registry->find(connected->id()), connected);
}

// A page with one button whose click runs `onClick`.
void addButton(test::TestSession& ts, std::function<void(const EventArgs&)> onClick) {
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        page.create<TUniButton>("btnAcao").on("click", std::move(onClick));
    });
}

TEST(SessionEvents, ASlowHandlerHoldsUpOnlyItsOwnSession) {
    WorkerPool workers(4);
    {
        // Two sessions on one pool of 4 workers.
        test::TestSession slow({.workers = &workers});
        test::TestSession quick({.workers = &workers});
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> slowClicks = 0, quickClicks = 0;
        addButton(slow, [&](const EventArgs&) {
            // The first slow click blocks until release, so the second waits in that session's
            // queue.
            if (++slowClicks == 1) released.wait();
        });
        addButton(quick, [&](const EventArgs&) { ++quickClicks; });
        const Json click{{"t", "ev"}, {"w", slow.widget("btnAcao").handle()}, {"e", "click"}};

        // receive takes the raw message a browser sends: an event ("t" "ev") on widget "w" named
        // "e".
        slow.session().receive(click.dump());  // blocks its session
        slow.session().receive(click.dump());  // waits behind it
        quick.fire("btnAcao", "click");
        quick.fire("btnAcao", "click");
        EXPECT_EQ(quickClicks, 2);
        // The slow session has run at most its first, blocked click.
        EXPECT_LE(slowClicks, 1);

        release.set_value();
        // After release, settle waits until the queued second click has run.
        slow.settle();
        EXPECT_EQ(slowClicks, 2);
    }
    workers.stop();
}

TEST(SessionEvents, EachSessionHandlesItsEventsInOrderOneAtATime) {
    // 6 sessions each receive 200 clicks, each session from its own thread; every session must see
    // 0 to 199 in order and never run two handlers at once.
    constexpr int kSessions = 6, kEvents = 200;
    WorkerPool workers(4);
    {
        std::vector<std::unique_ptr<test::TestSession>> sessions;
        std::vector<std::vector<int>> seen(kSessions);
        std::atomic<int> overlaps = 0;
        // Sized once, because atomics cannot be moved and the vector must not grow.
        std::vector<std::atomic<bool>> busy(kSessions);
        for (int s = 0; s < kSessions; ++s) {
            sessions.push_back(
                std::make_unique<test::TestSession>(test::TestSession::Options{.workers = &workers}));
            addButton(*sessions.back(), [&, s](const EventArgs& args) {
                // exchange returns the old flag, so true means another handler for the same
                // session was still running.
                if (busy[s].exchange(true)) ++overlaps;
                // Yielding widens the window in which an overlap would show.
                std::this_thread::yield();
                seen[s].push_back(std::stoi(args.param("n")));
                busy[s] = false;
            });
        }
        std::vector<std::thread> browsers;
        for (int s = 0; s < kSessions; ++s) {
            browsers.emplace_back([&, s] {
                const std::string handle = sessions[s]->widget("btnAcao").handle();
                for (int n = 0; n < kEvents; ++n) {
                    sessions[s]->session().receive(
                        Json{{"t", "ev"}, {"w", handle}, {"e", "click"}, {"p", {{"n", std::to_string(n)}}}}
                            .dump());
                }
            });
        }
        for (auto& browser : browsers) browser.join();
        std::vector<int> expected(kEvents);
        std::iota(expected.begin(), expected.end(), 0);
        for (int s = 0; s < kSessions; ++s) {
            sessions[s]->settle();
            EXPECT_EQ(seen[s], expected) << "session " << s;
        }
        EXPECT_EQ(overlaps, 0);
    }
    // Stopped only after the sessions above were destroyed at the end of the block.
    workers.stop();
}

}  // namespace
