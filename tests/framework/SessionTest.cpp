/*
 * Tests of Session on a real worker pool. Harness connects a sink that parses each outgoing
 * message into JSON, posts each task as a session event, then posts a second event that fulfils a
 * promise and blocks on it. The tests check three things: how property changes of one event are
 * merged into a batch, that events for unknown, hidden or disabled widgets reach no handler, and
 * that error lines name the session by a tag instead of its id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

#include "framework/Random.hpp"
#include "framework/Session.hpp"
#include "support/LogCapture.hpp"

using namespace corvane::framework;

namespace {

class Box : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "panel"; }
};

// Runs tasks on a real session and collects what it sends.
class Harness {
  public:
    // The sink is connected before any event runs, so the first batch is already recorded.
    Harness() : session_(std::make_shared<Session>("s1", SessionInfo{}, pool_)) {
        session_->connect([this](std::string message) {
            std::lock_guard lock(mutex_);
            sent_.push_back(Json::parse(message));
        });
        // An empty event, so construction ends only after the session has processed one event.
        run([] {});
    }
    ~Harness() { pool_.stop(); }

    // Runs the task as an event of the session and waits until its batch went out.
    void run(std::function<void()> task) {
        std::promise<void> done;
        session_->post(std::move(task));
        // done lives on this frame, and the wait below holds the frame until this lambda has
        // called set_value.
        session_->post([&] { done.set_value(); });
        done.get_future().wait();
    }
    void receive(const Json& message) {
        session_->receive(message.dump());
        // The empty run lets the checks that follow see what handling the message did.
        run([] {});
    }
    Json last() {
        std::lock_guard lock(mutex_);
        return sent_.back();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }
    Session& session() { return *session_; }

  private:
    // Declared before session_, so the pool exists when session_ is built with it. The destructor
    // stops it.
    WorkerPool pool_{4};
    std::shared_ptr<Session> session_;
    std::mutex mutex_;
    std::vector<Json> sent_;
};

TEST(Session, ChangesOfOneEventGoOutAsOneBatchInOrder) {
    Harness h;
    Box* root = nullptr;
    Box* child = nullptr;
    h.run([&] {
        root = &h.session().createRoot<Box>("pnlRaiz");
        child = &root->create<Box>("pnlFilho");
        child->set("caption", "a");
        child->set("caption", "b");
        h.session().sendScript("alert(1)");
    });
    Json batch = h.last();
    // Two ops only: the two caption sets fold into the child's create props with the final "b",
    // and the script travels under js rather than as an op.
    ASSERT_EQ(batch["ops"].size(), 2u);
    EXPECT_EQ(batch["ops"][0]["op"], "create");
    EXPECT_EQ(batch["ops"][0]["id"], "pnlRaiz_id");
    EXPECT_EQ(batch["ops"][1]["parent"], root->handle());
    EXPECT_EQ(batch["ops"][1]["props"]["caption"], "b");
    EXPECT_EQ(batch["js"][0], "alert(1)");

    const auto before = h.count();
    h.run([&] {
        child->set("caption", "b");  // unchanged: nothing to send
    });
    EXPECT_EQ(h.count(), before);

    h.run([&] {
        child->set("caption", "c");
        child->set("width", 10);
        child->set("caption", "d");
    });
    batch = h.last();
    ASSERT_EQ(batch["ops"].size(), 1u);
    // Three sets make one set op: caption "c" is replaced by "d", and width joins the same p
    // object.
    EXPECT_EQ(batch["ops"][0]["p"], (Json{{"caption", "d"}, {"width", 10}}));

    h.run([&] {
        child->set("caption", "e");
        // The pending caption change dies with the widget, so only the remove goes out.
        root->destroyChild(*child);
    });
    batch = h.last();
    ASSERT_EQ(batch["ops"].size(), 1u) << "changes to a removed widget are not sent";
    EXPECT_EQ(batch["ops"][0]["op"], "remove");
}

TEST(Session, EventsForUnknownHiddenOrDisabledWidgetsAreIgnored) {
    Harness h;
    int clicks = 0;
    Box* parent = nullptr;
    Box* button = nullptr;
    h.run([&] {
        parent = &h.session().createRoot<Box>("pnl");
        button = &parent->create<Box>("btn");
        button->on("click", [&](const EventArgs&) { ++clicks; });
    });
    const Json click{{"t", "ev"}, {"w", button->handle()}, {"e", "click"}};
    h.receive(click);
    EXPECT_EQ(clicks, 1);
    // Hiding the parent is enough to drop the button's click.
    h.run([&] { parent->setVisible(false); });
    h.receive(click);
    h.run([&] {
        parent->setVisible(true);
        button->setEnabled(false);
    });
    h.receive(click);
    // A handle no widget has, so the count must stay at 1.
    h.receive(Json{{"t", "ev"}, {"w", "w999"}, {"e", "click"}});
    EXPECT_EQ(clicks, 1);
}

TEST(Session, ErrorLinesNameTheSessionByATagThatDoesNotRevealItsId) {
    // Created before the Harness, so lines the session logs from its first event are captured.
    corvane::test::LogCapture log;
    Harness h;
    std::atomic<int> afterEvents = 0;
    h.session().setAfterEvent([&] { ++afterEvents; });
    h.run([] { throw std::runtime_error("falhou"); });
    EXPECT_GE(afterEvents, 1) << "the failed task is followed by the after-event hook too";
    const std::string text = log.text();
    const std::string tag = corvane::framework::logTagOf(h.session().id());
    EXPECT_NE(text.find("Sessão " + tag + ": falhou"), std::string::npos) << text;
    EXPECT_EQ(text.find(h.session().id()), std::string::npos) << text;
    EXPECT_EQ(tag.size(), 8u);
    EXPECT_NE(tag, h.session().id());
}

}  // namespace
