#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/Application.hpp"
#include "framework/Json.hpp"
#include "framework/Session.hpp"
#include "framework/SessionRegistry.hpp"
#include "framework/WorkerPool.hpp"

namespace corvane::test {

using framework::Json;

// What a browser event carries besides its name. States are keyed by widget name. (Default initializers
// let callers name only what they set: {.data = ...}.)
struct BrowserEvent {
    std::map<std::string, std::string> params = {};
    Json data = {};
    std::map<std::string, Json> states = {};
};

// A real session without a browser: it runs on a real worker pool, records every batch it would send, and
// lets a test run code on its queue, fire browser events and answer dialogs. Screen tests look like:
//
//   test::TestSession ts;
//   ts.run([&] { framework::screens().openForm("fmX", ts.session()).showModal(); });
//   ts.fire("btnSalvar", "click");
//   EXPECT_EQ(ts.lastDialog()["text"], "Registro salvo!");
//
// Every call waits until the session has handled it (and the tasks it posted, two levels deep) and its
// batch is recorded. Never call it from the session's own queue.
class TestSession {
  public:
    struct Options {
        std::shared_ptr<framework::Application> application = {};  // none: the session starts empty
        framework::SessionInfo info = {};
        framework::WorkerPool* workers = nullptr;  // none: a pool of the session's own
    };

    using Event = BrowserEvent;

    TestSession();
    explicit TestSession(Options options);
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    framework::Session& session() { return *session_; }
    framework::SessionRegistry& registry() { return *registry_; }
    const std::filesystem::path& tempFolder() const { return tempFolder_; }

    // ---- running code ----
    // Runs the code as one task of the session and waits for its batch; rethrows what it threw.
    void run(std::function<void()> code);
    template <typename F>
    auto eval(F code) -> std::invoke_result_t<F> {
        std::optional<std::invoke_result_t<F>> result;
        run([&] { result.emplace(code()); });
        return std::move(*result);
    }
    // The widget of that name (on any root); fails the lookup with std::runtime_error when there is none.
    template <typename W = framework::Widget>
    W& widget(const std::string& name) {
        return dynamic_cast<W&>(findWidget(name));
    }
    // Waits until the tasks already posted to the session have run.
    void settle();

    // ---- the browser's side ----
    void fire(const std::string& widgetName, const std::string& event, Event extra = {});
    void fireHandle(const std::string& handle, const std::string& event, Event extra = {});
    // An ajaxRequest(sender, name, ["k=v", ...]) of the widget.
    void ajax(const std::string& widgetName, const std::string& ajaxName,
              std::map<std::string, std::string> params = {});
    // Answers a callback (a dialog, the wait mask) the way the browser does.
    void answer(const std::string& callback, Json reply);
    // Presses a button ("OK", "SIM", "NÃO") of the last dialog that asked for an answer.
    void pressDialogButton(const std::string& caption);
    // The browser says the last wait mask is up: the masked procedure runs.
    void maskReady();
    // Any browser message, as the channel would pass it on.
    void send(const Json& message);

    // ---- what the browser received ----
    std::vector<Json> batches() const;
    // Every op of every batch, optionally only those of one kind ("create", "set", "dialog", "mask"...).
    std::vector<Json> ops(std::string_view kind = {}) const;
    Json lastOp(std::string_view kind) const;  // null when there is none
    Json lastDialog() const { return lastOp("dialog"); }
    std::vector<Json> toasts() const { return ops("toast"); }
    std::vector<std::string> scripts() const;
    // Forgets what was recorded so far.
    void clear();

  private:
    framework::Widget& findWidget(const std::string& name);
    std::string handleOf(const std::string& widgetName);
    Json statesByHandle(const std::map<std::string, Json>& states);
    void record(std::string message);

    std::filesystem::path tempFolder_;
    std::unique_ptr<framework::WorkerPool> ownWorkers_;
    std::unique_ptr<framework::SessionRegistry> registry_;
    std::shared_ptr<framework::Session> session_;
    mutable std::mutex mutex_;
    std::vector<Json> batches_;
};

}  // namespace corvane::test
