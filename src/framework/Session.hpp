#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/Json.hpp"
#include "framework/SessionLog.hpp"
#include "framework/Widget.hpp"
#include "framework/WorkerPool.hpp"

namespace corvane::framework {

class SessionFiles;

// What the browser told when the session started.
struct SessionInfo {
    std::string remoteAddress;
    std::string userAgent;
    bool phone = false;
    std::vector<std::pair<std::string, std::string>> startParams;  // the start URL's query, decoded

    std::string startParam(std::string_view name) const;
};

// The application's per-session state (the main module); the session owns and frees it.
class SessionModule {
  public:
    virtual ~SessionModule() = default;
};

// One browser session: its widgets, its event queue and the batch of changes for the browser. Every event
// of a session runs on its queue, one at a time; a slow handler holds up only its own session.
class Session : public std::enable_shared_from_this<Session> {
  public:
    enum class EndReason { Ended, Timeout, BrowserClosed };

    static constexpr std::chrono::milliseconds kDefaultTimeout{2000000};
    using Sink = std::function<void(std::string message)>;

    // Uploads and generated files go to tempFolder (empty: the system's temporary folder).
    Session(std::string id, SessionInfo info, WorkerPool& workers, std::filesystem::path tempFolder = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Never logged (framework/SessionLog.hpp names the session in logs).
    const std::string& id() const { return id_; }
    const SessionInfo& info() const { return info_; }
    bool isPhone() const { return info_.phone; }

    // ---- threading ----
    // Runs the task on the session's queue, then sends what it changed. Thread-safe.
    void post(std::function<void()> task);
    // Like post, for a message that came from the browser (counts as activity).
    void receive(std::string message);
    // Messages received and not yet handled.
    std::size_t backlog() const { return backlog_.load(); }
    // Runs on the queue after every task (the application gives back what it borrowed for the event).
    void setAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }
    std::chrono::steady_clock::time_point lastActivity() const { return lastActivity_.load(); }
    std::chrono::milliseconds timeout() const { return timeout_; }
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // ---- signing in ----
    // A session starts anonymous; the application signs it in once a user logged in. An anonymous session
    // counts against the registry's caps and ends soon after its browser goes; a signed-in one waits for
    // its timeout. seesErrorDetails: the failures it is shown carry the database's details (the statement,
    // its context), which ordinary users must not read. On the session's queue.
    void signIn(bool seesErrorDetails);
    bool anonymous() const { return !signedIn_; }
    bool seesErrorDetails() const { return seesErrorDetails_; }
    // The registry's share of its caps for anonymous sessions, given back at the sign-in or the end.
    void holdAnonymousSlot(std::shared_ptr<void> slot) { anonymousSlot_ = std::move(slot); }
    // Since when no browser is connected (the start, until the first one is).
    std::chrono::steady_clock::time_point disconnectedSince() const { return disconnectedSince_.load(); }

    // ---- interrupting ----
    // Stops what the session's queue is busy with (the application cancels its running statement). The
    // hook runs on a worker, never on the queue, which that very work is holding; clearing it waits for a
    // hook that is running.
    void setInterruptHook(std::function<void()> hook);
    // Thread-safe; returns at once.
    void interrupt();

    // ---- the browser connection ----
    // A (re)connected browser: it receives the whole tree afresh (a "reset" batch that also carries the
    // session id as "sid"), then every later batch.
    void connect(Sink sink);
    void disconnect();
    bool connected() const;

    // ---- widgets ----
    template <typename W, typename... Args>
    W& createRoot(Args&&... args) {
        auto widget = std::make_unique<W>(*this, std::forward<Args>(args)...);
        W& created = *widget;
        addRoot(std::move(widget));
        return created;
    }
    void destroyRoot(Widget& root);
    const std::vector<std::unique_ptr<Widget>>& roots() const { return roots_; }
    Widget* findByHandle(const std::string& handle) const;
    Widget* findByName(std::string_view name) const;

    // ---- output ----
    void sendScript(std::string javascript);  // runs in the browser after the current batch
    // Appends a framework operation for the browser (dialogs, downloads...) in order.
    void sendOperation(Json operation);
    // Sends the pending batch now (normally done at the end of every event).
    void flush();
    // Runs the task on the queue just before the pending batch is taken, once: what several changes in one
    // event would each redo (a grid's page after its rows changed) is done once for the batch.
    void beforeFlush(std::function<void()> task);

    // The browser downloads the file under downloadName. A file under the temporary folder is removed when
    // the session ends.
    void sendFile(const std::filesystem::path& file, const std::string& downloadName);
    SessionFiles& files() const { return *files_; }

    // A callback for a later answer from the browser (a dialog button, the wait mask): returns its id.
    std::string registerCallback(std::function<void(const Json& answer)> callback);

    // ---- life ----
    // On the session's queue: the browser shows the message and the session is over.
    void end(const std::string& message, EndReason reason = EndReason::Ended);
    // From any thread.
    void requestEnd(std::string message, EndReason reason = EndReason::Ended);
    bool ended() const { return ended_; }
    // Runs once, on the session's queue, when the session ends (the application's close hooks).
    void setOnEnd(std::function<void(Session&, EndReason)> onEnd) { onEnd_ = std::move(onEnd); }

    void setModule(std::unique_ptr<SessionModule> module) { module_ = std::move(module); }
    template <typename M>
    M& module() const {
        return dynamic_cast<M&>(*module_);
    }
    bool hasModule() const { return module_ != nullptr; }

  private:
    friend class Widget;
    friend void detail::writeSessionLine(spdlog::level::level_enum, const Session&, std::string_view);
    // What logs name the session by: the id itself would let a log reader take the session over.
    const std::string& logTag() const { return logTag_; }
    struct Operation {
        enum Kind { Create, Set, Remove, Call, Framework } kind;
        std::string handle;
        Json data;
    };

    std::string registerWidget(Widget& widget);
    void unregisterWidget(Widget& widget, bool tellBrowser);
    void widgetAttached(Widget& widget);
    void propertyChanged(Widget& widget, std::string_view key, const Json& value);
    void clientCall(Widget& widget, Json call);
    void forgetAfterBatch(Widget& widget, std::string_view key);
    void addRoot(std::unique_ptr<Widget> root);

    void runAfterEvent();
    void runBeforeFlush();
    void handleMessage(const Json& message);
    void handleEvent(const Json& message);
    void applyClientStates(const Json& states);
    void sendFullTree();
    void describeSubtree(const Widget& widget, Json& ops) const;
    Json takeBatch();
    void deliver(Json batch);

    const std::string id_;
    const std::string logTag_;
    const SessionInfo info_;
    WorkerPool& workers_;
    SerialQueue queue_;
    std::mutex interruptMutex_;
    std::function<void()> interruptHook_;
    std::atomic<std::chrono::steady_clock::time_point> lastActivity_;
    std::atomic<std::size_t> backlog_ = 0;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    std::atomic<bool> signedIn_ = false;
    std::atomic<bool> seesErrorDetails_ = false;
    std::shared_ptr<void> anonymousSlot_;
    std::atomic<std::chrono::steady_clock::time_point> disconnectedSince_;

    mutable std::mutex sinkMutex_;
    Sink sink_;
    std::uint64_t sequence_ = 0;

    std::vector<std::unique_ptr<Widget>> roots_;
    std::unordered_map<std::string, Widget*> widgets_;
    std::uint64_t nextHandle_ = 0;
    std::vector<Operation> operations_;
    std::unordered_set<std::string> createdInBatch_;
    std::unordered_map<std::string, std::size_t> pendingSet_;
    std::vector<std::string> scripts_;
    std::vector<std::function<void()>> beforeFlush_;
    std::vector<std::pair<std::string, std::string>> forgottenAfterBatch_;  // handle, property
    std::unordered_map<std::string, std::function<void(const Json&)>> callbacks_;
    std::uint64_t nextCallback_ = 0;

    std::unique_ptr<SessionModule> module_;
    std::unique_ptr<SessionFiles> files_;
    std::function<void(Session&, EndReason)> onEnd_;
    std::function<void()> afterEvent_;
    std::atomic<bool> ended_ = false;
};

// A task for later (posted, after a wait mask, at the end of the batch) that runs the action on the widget
// unless its screen freed it by then: the widget is found again by its handle when the task runs.
template <typename W>
std::function<void()> whileAlive(W& widget, std::function<void(W&)> action) {
    return [&session = widget.session(), handle = widget.handle(), action = std::move(action)] {
        if (auto* alive = dynamic_cast<W*>(session.findByHandle(handle))) action(*alive);
    };
}

}  // namespace corvane::framework
