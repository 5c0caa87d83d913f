/*
 * Runs one browser session. Every task goes through a serial queue, and the widget changes it
 * makes are collected as operations and sent as one numbered batch after the task. Widgets report
 * creation, property changes, client calls and removal through private hooks. takeBatch turns
 * these into JSON, dropping operations for widgets that are gone by then. connect replaces the
 * pending batch with a full reset tree. end runs once: it sends a final operation, flushes, runs
 * the close hook and removes the session's files.
 */
#include "framework/Session.hpp"

#include <algorithm>

#include "framework/Files.hpp"
#include "framework/Random.hpp"

namespace corvane::framework {

// This is a linear search. A repeated name returns its first value, and an absent name returns an
// empty string, which looks the same as an empty value.
std::string SessionInfo::startParam(std::string_view name) const {
    for (const auto& [key, value] : startParams) {
        if (key == name) return value;
    }
    return {};
}

// disconnectedSince_ starts at construction time, so a session whose browser never connects counts
// as disconnected from the start. It reads lastActivity_, which works because that member is
// declared earlier and so initialized first.
Session::Session(std::string id, SessionInfo info, WorkerPool& workers, std::filesystem::path tempFolder)
    : id_(std::move(id)),
      logTag_(logTagOf(id_)),
      info_(std::move(info)),
      workers_(workers),
      queue_(workers),
      lastActivity_(std::chrono::steady_clock::now()),
      disconnectedSince_(lastActivity_.load()),
      files_(std::make_unique<SessionFiles>(tempFolder.empty() ? std::filesystem::temp_directory_path()
                                                               : std::move(tempFolder))) {}

// Members are destroyed in reverse declaration order, which would free module_ before roots_.
// Clearing the roots first keeps the module alive while the widgets are destroyed.
Session::~Session() {
    roots_.clear();
    module_.reset();
}

// ---- signing in ----

void Session::signIn(bool seesErrorDetails) {
    seesErrorDetails_ = seesErrorDetails;
    signedIn_ = true;
    anonymousSlot_.reset();
}

// ---- threading ----

void Session::setInterruptHook(std::function<void()> hook) {
    std::lock_guard lock(interruptMutex_);
    interruptHook_ = std::move(hook);
}

void Session::interrupt() {
    // The hook runs on the worker pool, not on the session queue, which the work being interrupted
    // is holding. shared_from_this keeps the session alive until the hook has run.
    workers_.post([self = shared_from_this()] {
        std::lock_guard lock(self->interruptMutex_);
        if (self->interruptHook_) self->interruptHook_();
    });
}

void Session::post(std::function<void()> task) {
    // Each task is followed by a flush and the after-event hook, even when it throws a
    // std::exception, which is logged. Tasks reached after the session ended are skipped entirely.
    queue_.post([self = shared_from_this(), task = std::move(task)] {
        if (self->ended_) return;
        try {
            task();
        } catch (const std::exception& e) {
            logSession(spdlog::level::err, *self, "{}", e.what());
        }
        self->flush();
        self->runAfterEvent();
    });
}

void Session::runAfterEvent() {
    if (!afterEvent_) return;
    try {
        afterEvent_();
    } catch (const std::exception& e) {
        logSession(spdlog::level::err, *this, "{}", e.what());
    }
}

void Session::receive(std::string message) {
    lastActivity_ = std::chrono::steady_clock::now();
    ++backlog_;
    // backlog_ goes up on the caller's thread and down when the task runs, so it counts messages
    // still waiting in the queue.
    post([this, message = std::move(message)] {
        --backlog_;
        Json parsed = parseUntrusted(message);
        // Anything that does not parse to a JSON object is ignored.
        if (parsed.is_object()) handleMessage(parsed);
    });
}

// ---- the browser connection ----

void Session::connect(Sink sink) {
    // The sink is installed as a queue task, so it never changes in the middle of another task.
    // The full tree follows at once.
    post([this, sink = std::move(sink)]() mutable {
        {
            std::lock_guard lock(sinkMutex_);
            sink_ = std::move(sink);
        }
        sendFullTree();
    });
}

void Session::disconnect() {
    std::lock_guard lock(sinkMutex_);
    // disconnectedSince_ moves only when a browser was actually connected, so repeated disconnects
    // keep the first time.
    if (sink_) disconnectedSince_ = std::chrono::steady_clock::now();
    sink_ = nullptr;
}

bool Session::connected() const {
    std::lock_guard lock(sinkMutex_);
    return static_cast<bool>(sink_);
}

// ---- widgets ----

std::string Session::registerWidget(Widget& widget) {
    // Handles run w1, w2, w3 in creation order and are never reused within a session.
    std::string handle = "w" + std::to_string(++nextHandle_);
    widgets_[handle] = &widget;
    return handle;
}

void Session::unregisterWidget(Widget& widget, bool tellBrowser) {
    const std::string& handle = widget.handle();
    widgets_.erase(handle);
    pendingSet_.erase(handle);
    // A widget born and gone within one batch never reaches the browser.
    if (createdInBatch_.erase(handle) == 0 && tellBrowser)
        operations_.push_back({Operation::Remove, handle, {}});
}

void Session::widgetAttached(Widget& widget) {
    // Only the handle is queued. The properties are read when the batch is taken, so changes made
    // later in the same task travel with the creation.
    operations_.push_back({Operation::Create, widget.handle(), {}});
    createdInBatch_.insert(widget.handle());
}

void Session::propertyChanged(Widget& widget, std::string_view key, const Json& value) {
    const std::string& handle = widget.handle();
    if (createdInBatch_.count(handle)) return;  // its creation carries the latest properties
    // All changes to one widget within a batch merge into a single set operation, placed where its
    // first change was queued; pendingSet_ holds that index. Example: on w7, key a and then key b
    // produce one set carrying both keys.
    if (auto it = pendingSet_.find(handle); it != pendingSet_.end()) {
        operations_[it->second].data[std::string(key)] = value;
        return;
    }
    pendingSet_[handle] = operations_.size();
    operations_.push_back({Operation::Set, handle, Json{{std::string(key), value}}});
}

void Session::forgetAfterBatch(Widget& widget, std::string_view key) {
    // flush erases the property from the widget after the batch is taken, so the value goes out in
    // this batch only and is not kept on the widget.
    forgottenAfterBatch_.emplace_back(widget.handle(), key);
}

void Session::clientCall(Widget& widget, Json call) {
    operations_.push_back({Operation::Call, widget.handle(), std::move(call)});
}

void Session::addRoot(std::unique_ptr<Widget> root) {
    Widget& added = *root;
    roots_.push_back(std::move(root));
    added.attach();
}

void Session::destroyRoot(Widget& root) {
    auto it = std::find_if(roots_.begin(), roots_.end(), [&](const auto& r) { return r.get() == &root; });
    // A widget that is not a root is ignored, so a second destroyRoot for the same form does
    // nothing. Erasing the unique_ptr frees the widget and its subtree.
    if (it != roots_.end()) roots_.erase(it);
}

Widget* Session::findByHandle(const std::string& handle) const {
    auto it = widgets_.find(handle);
    return it == widgets_.end() ? nullptr : it->second;
}

Widget* Session::findByName(std::string_view name) const {
    // Roots are checked in creation order, each before its subtree, and the first match wins.
    for (const auto& root : roots_) {
        if (root->name() == name) return root.get();
        if (Widget* found = root->findChild(name)) return found;
    }
    return nullptr;
}

// ---- output ----

void Session::sendScript(std::string javascript) {
    scripts_.push_back(std::move(javascript));
}

void Session::sendOperation(Json operation) {
    operations_.push_back({Operation::Framework, {}, std::move(operation)});
}

void Session::sendFile(const std::filesystem::path& file, const std::string& downloadName) {
    const std::string token = files_->addDownload(file, downloadName);
    sendOperation(Json{{"op", "download"},
                       {"url", std::string(kDownloadPath) + id_ + "/" + token},
                       {"filename", downloadName}});
}

std::string Session::registerCallback(std::function<void(const Json&)> callback) {
    // Callback ids run c1, c2, c3. handleMessage erases a callback when it fires, so each one runs
    // at most once.
    std::string id = "c" + std::to_string(++nextCallback_);
    callbacks_[id] = std::move(callback);
    return id;
}

Json Session::takeBatch() {
    Json ops = Json::array();
    for (auto& op : operations_) {
        // Each widget operation is resolved by handle at batch time. Creates, sets and calls for a
        // widget freed since are dropped, while removes are always sent.
        Widget* widget = op.kind == Operation::Framework ? nullptr : findByHandle(op.handle);
        switch (op.kind) {
            case Operation::Create:
                if (widget) ops.push_back(widget->describe());
                break;
            case Operation::Set:
                if (widget) ops.push_back(Json{{"op", "set"}, {"w", op.handle}, {"p", std::move(op.data)}});
                break;
            case Operation::Remove:
                ops.push_back(Json{{"op", "remove"}, {"w", op.handle}});
                break;
            case Operation::Call:
                if (widget) {
                    ops.push_back(
                        Json{{"op", "call"}, {"w", op.handle}, {"m", op.data["m"]}, {"a", op.data["a"]}});
                }
                break;
            case Operation::Framework:
                ops.push_back(std::move(op.data));
                break;
        }
    }
    operations_.clear();
    createdInBatch_.clear();
    pendingSet_.clear();
    // An empty batch returns null without using a sequence number, so seq rises by one per
    // non-empty batch.
    if (ops.empty() && scripts_.empty()) return nullptr;
    Json batch{{"seq", ++sequence_}, {"ops", std::move(ops)}, {"js", scripts_}};
    scripts_.clear();
    return batch;
}

void Session::deliver(Json batch) {
    std::lock_guard lock(sinkMutex_);
    // With no browser connected the batch is discarded; the next connect sends the whole tree
    // instead.
    if (sink_) sink_(batch.dump());
}

void Session::beforeFlush(std::function<void()> task) {
    beforeFlush_.push_back(std::move(task));
}

void Session::runBeforeFlush() {
    while (!beforeFlush_.empty()) {  // a task may queue another
        // The list is moved out before running, so tasks queued meanwhile land in a fresh list.
        // The next pass runs them in the same flush, before the batch is taken.
        auto tasks = std::move(beforeFlush_);
        beforeFlush_.clear();
        for (auto& task : tasks) {
            try {
                task();
            } catch (const std::exception& e) {
                logSession(spdlog::level::err, *this, "{}", e.what());
            }
        }
    }
}

void Session::flush() {
    // After the end, pending before-flush work is dropped rather than run, but the batch carrying
    // the end operation still goes out.
    if (ended_)
        beforeFlush_.clear();
    else
        runBeforeFlush();
    Json batch = takeBatch();
    // Forgotten properties are erased only after takeBatch described new widgets, so a creation in
    // this batch still carries them.
    for (const auto& [handle, key] : forgottenAfterBatch_) {
        if (Widget* widget = findByHandle(handle)) widget->props_.erase(key);
    }
    forgottenAfterBatch_.clear();
    if (!batch.is_null()) deliver(std::move(batch));
}

void Session::describeSubtree(const Widget& widget, Json& ops) const {
    ops.push_back(widget.describe());
    for (const auto& child : widget.children()) describeSubtree(*child, ops);
}

void Session::sendFullTree() {
    // Pending widget operations are dropped because the reset tree describes every widget as it is
    // now. Framework operations such as dialogs and downloads stay queued for the next batch.
    operations_.erase(std::remove_if(operations_.begin(), operations_.end(),
                                     [](const Operation& op) { return op.kind != Operation::Framework; }),
                      operations_.end());
    createdInBatch_.clear();
    pendingSet_.clear();
    Json ops = Json::array();
    for (const auto& root : roots_) describeSubtree(*root, ops);
    deliver(Json{
        {"seq", ++sequence_}, {"reset", true}, {"sid", id_}, {"ops", std::move(ops)}, {"js", Json::array()}});
}

// ---- browser messages ----

void Session::handleMessage(const Json& message) {
    // Browser-side states are applied before the message is handled, so an event handler sees the
    // values the browser sent with it.
    applyClientStates(message.value("s", Json::object()));
    const std::string type = message.value("t", "");
    if (type == "ev") {
        handleEvent(message);
    } else if (type == "cb") {
        auto it = callbacks_.find(message.value("c", ""));
        if (it == callbacks_.end()) return;
        // The callback is moved out and erased before it runs. It therefore runs at most once and
        // may register new callbacks without invalidating the iterator.
        auto callback = std::move(it->second);
        callbacks_.erase(it);
        callback(message.value("r", Json()));
    } else if (type == "bye") {
        end("", EndReason::BrowserClosed);
    }
}

void Session::applyClientStates(const Json& states) {
    if (!states.is_object()) return;
    for (const auto& [handle, state] : states.items()) {
        if (Widget* widget = findByHandle(handle); widget && state.is_object())
            widget->applyClientState(state);
    }
}

void Session::handleEvent(const Json& message) {
    Widget* widget = findByHandle(message.value("w", ""));
    EventArgs args;
    args.event = message.value("e", "");
    // An event is ignored if its handle is unknown, or if the widget does not accept events or
    // this particular browser event.
    if (!widget || !widget->acceptsEvents() || !widget->acceptsBrowserEvent(args.event)) return;
    args.name = message.value("n", "");
    if (const auto params = message.value("p", Json::object()); params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            // Non-string parameters arrive as their JSON text: the number 5 becomes "5", and an
            // object becomes its serialized form.
            args.params[key] = value.is_string() ? value.get<std::string>() : value.dump();
        }
    }
    args.data = message.value("d", Json());
    widget->dispatch(args);
}

// ---- life ----

void Session::end(const std::string& message, EndReason reason) {
    // exchange lets only the first call proceed, so a later call, even one made from the close
    // hook, returns at once.
    if (ended_.exchange(true)) return;
    sendOperation(Json{{"op", "end"}, {"message", message}, {"timeout", reason == EndReason::Timeout}});
    // ended_ is already set, so this flush drops before-flush work but still delivers the end
    // operation before the sink is cut.
    flush();
    anonymousSlot_.reset();
    if (onEnd_) {
        try {
            onEnd_(*this, reason);
        } catch (const std::exception& e) {
            logSession(spdlog::level::err, *this, "ao encerrar: {}", e.what());
        }
    }
    files_->removeAll();
    disconnect();
}

void Session::requestEnd(std::string message, EndReason reason) {
    // The task goes straight onto the queue, bypassing post's flush and after-event hook; end does
    // its own flush.
    queue_.post(
        [self = shared_from_this(), message = std::move(message), reason] { self->end(message, reason); });
}

}  // namespace corvane::framework
