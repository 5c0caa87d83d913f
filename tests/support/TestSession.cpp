/*
 * Drives a real framework::Session without a browser. The constructor makes a temporary folder,
 * uses a worker pool of its own (4 threads) unless one is given, and builds a SessionRegistry with
 * one session. Every outgoing message from that session is parsed into batches_ under mutex_. Each
 * browser-side call builds a JSON message, passes it to Session::receive, then settles: it waits
 * until a chain of tasks posted to the session's queue has run, so the reactions are recorded
 * before the call returns. The query methods read a copy of the batches.
 */
#include "support/TestSession.hpp"

#include <stdlib.h>

#include <chrono>
#include <exception>
#include <future>
#include <stdexcept>

namespace corvane::test {

namespace fs = std::filesystem;
using framework::Session;
using framework::Widget;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);
// Hops of the settle marker: each lets the tasks posted by the previous round run first.
constexpr int kSettleHops = 3;

class EmptyApplication : public framework::Application {
  public:
    void sessionStarted(Session&) override {}
};

fs::path makeTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvane-session-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void postHops(Session& session, int hops, std::shared_ptr<std::promise<void>> done) {
    // With 3 hops, hop 3 posts hop 2, which posts hop 1, which sets the promise. Each repost goes
    // behind whatever the previous round queued.
    session.post([&session, hops, done = std::move(done)] {
        if (hops <= 1)
            done->set_value();
        else
            postHops(session, hops - 1, done);
    });
}

}  // namespace

TestSession::TestSession() : TestSession(Options{}) {}

TestSession::TestSession(Options options) : tempFolder_(makeTempFolder()) {
    framework::WorkerPool* workers = options.workers;
    if (!workers) {
        ownWorkers_ = std::make_unique<framework::WorkerPool>(4);
        workers = ownWorkers_.get();
    }
    auto application = options.application ? options.application : std::make_shared<EmptyApplication>();
    framework::SessionRegistry::Options registryOptions;
    registryOptions.tempFolder = tempFolder_;
    registry_ =
        std::make_unique<framework::SessionRegistry>(*workers, std::move(application), registryOptions);
    // The callback records each outgoing message; record, batches() and clear() all take mutex_.
    session_ = registry_->create(std::move(options.info),
                                 [this](std::string message) { record(std::move(message)); });
    // The constructor returns only after the tasks already posted to the new session have run.
    settle();
}

TestSession::~TestSession() {
    // Only a session that has not ended is asked to end. The registry is freed before the own pool
    // stops, and the folder is deleted last.
    if (!session_->ended()) {
        session_->requestEnd("");
        settle();
    }
    registry_.reset();
    if (ownWorkers_) ownWorkers_->stop();
    std::error_code ignored;
    fs::remove_all(tempFolder_, ignored);
}

void TestSession::settle() {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // An ended session runs no more tasks: the promise is then dropped unset, so no copy stays here.
    postHops(*session_, kSettleHops, std::move(done));
    // Gives up after 30 s with an exception rather than hanging the test.
    if (future.wait_for(kPatience) != std::future_status::ready)
        throw std::runtime_error("a sessão não terminou a tempo");
    // A dropped promise makes get() throw future_error, which is swallowed, so an ended session
    // counts as settled.
    try {
        future.get();
    } catch (const std::future_error&) {
    }
}

void TestSession::run(std::function<void()> code) {
    std::exception_ptr failure;
    // Exceptions are caught inside the task and carried to the test thread through failure,
    // instead of escaping on the session's queue.
    session_->post([&] {
        try {
            code();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    settle();
    if (failure) std::rethrow_exception(failure);
}

Widget& TestSession::findWidget(const std::string& name) {
    Widget* found = nullptr;
    // The widget lookup runs as a session task, so the widget tree is read on the session's queue.
    run([&] { found = session_->findByName(name); });
    if (!found) throw std::runtime_error("nenhum widget '" + name + "'");
    return *found;
}

std::string TestSession::handleOf(const std::string& widgetName) {
    return findWidget(widgetName).handle();
}

Json TestSession::statesByHandle(const std::map<std::string, Json>& states) {
    Json byHandle = Json::object();
    // Each name costs one lookup task. The result maps each handle to its state, e.g. {"<handle>":
    // state}.
    for (const auto& [name, state] : states) byHandle[handleOf(name)] = state;
    return byHandle;
}

void TestSession::fire(const std::string& widgetName, const std::string& event, Event extra) {
    fireHandle(handleOf(widgetName), event, std::move(extra));
}

void TestSession::fireHandle(const std::string& handle, const std::string& event, Event extra) {
    // For example, fire("btnSalvar", "click") sends {"t":"ev","w":"<handle>","e":"click"}. The
    // keys p, d and s are added only when there is something to carry.
    Json message{{"t", "ev"}, {"w", handle}, {"e", event}};
    if (!extra.params.empty()) message["p"] = extra.params;
    if (!extra.data.is_null()) message["d"] = std::move(extra.data);
    if (!extra.states.empty()) message["s"] = statesByHandle(extra.states);
    send(message);
}

void TestSession::ajax(const std::string& widgetName, const std::string& ajaxName,
                       std::map<std::string, std::string> params) {
    Json message{{"t", "ev"}, {"w", handleOf(widgetName)}, {"e", "ajax"}, {"n", ajaxName}};
    // The params are always sent, even an empty map, which goes out as {}.
    message["p"] = std::move(params);
    send(message);
}

void TestSession::answer(const std::string& callback, Json reply) {
    send(Json{{"t", "cb"}, {"c", callback}, {"r", std::move(reply)}});
}

void TestSession::pressDialogButton(const std::string& caption) {
    const auto dialogs = ops("dialog");
    // Searches from the newest dialog backwards and skips those without a callback id "c",
    // answering with the caption text.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
        if (it->contains("c")) return answer((*it)["c"], caption);
    }
    throw std::runtime_error("nenhum diálogo esperando resposta");
}

void TestSession::maskReady() {
    const auto masks = ops("mask");
    for (auto it = masks.rbegin(); it != masks.rend(); ++it) {
        // Same newest-first search as for dialogs, replying "ready" to the first mask that has a
        // callback id.
        if (it->contains("c")) return answer((*it)["c"], "ready");
    }
    throw std::runtime_error("nenhuma máscara de espera");
}

void TestSession::send(const Json& message) {
    session_->receive(message.dump());
    settle();
}

void TestSession::record(std::string message) {
    std::lock_guard lock(mutex_);
    batches_.push_back(Json::parse(message));
}

std::vector<Json> TestSession::batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
}

std::vector<Json> TestSession::ops(std::string_view kind) const {
    std::vector<Json> found;
    for (const auto& batch : batches()) {
        for (const auto& op : batch["ops"]) {
            // An empty kind matches every op.
            if (kind.empty() || op["op"] == kind) found.push_back(op);
        }
    }
    return found;
}

Json TestSession::lastOp(std::string_view kind) const {
    auto found = ops(kind);
    // A default Json is null, which is what callers get when no op matched.
    return found.empty() ? Json() : found.back();
}

std::vector<std::string> TestSession::scripts() const {
    std::vector<std::string> found;
    for (const auto& batch : batches()) {
        for (const auto& script : batch["js"]) found.push_back(script);
    }
    return found;
}

void TestSession::clear() {
    std::lock_guard lock(mutex_);
    // Later queries then see only batches recorded after this call.
    batches_.clear();
}

}  // namespace corvane::test
