#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Session.hpp"

namespace corvane::test {

using framework::Json;

// A page root for the controls under test.
class Root : public framework::Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "panel"; }
};

// A live session whose batches are recorded, driven the way the browser drives it.
class GridSession {
  public:
    GridSession() : session_(std::make_shared<framework::Session>("s1", framework::SessionInfo{}, pool_)) {
        session_->connect([this](std::string message) {
            const auto now = std::chrono::steady_clock::now();
            {
                std::lock_guard lock(mutex_);
                if (batches_.empty()) firstDelivery_ = now;
                batches_.push_back(Json::parse(message));
            }
            arrived_.notify_all();
        });
        run([this] { root_ = &session_->createRoot<Root>("pnlRaiz"); });
    }
    ~GridSession() { pool_.stop(); }

    framework::Session& session() { return *session_; }
    framework::Widget& root() { return *root_; }

    // Runs the task as an event of the session and waits until its batch went out.
    void run(std::function<void()> task) {
        std::promise<void> done;
        session_->post(std::move(task));
        session_->post([&] { done.set_value(); });
        done.get_future().wait();
    }

    // An event of a widget as the browser sends it, with the browser states that travel with it.
    void fire(const framework::Widget& widget, const std::string& event, Json data = Json::object(),
              Json states = Json::object()) {
        Json message{{"t", "ev"}, {"w", widget.handle()}, {"e", event}, {"d", std::move(data)}};
        if (!states.empty()) message["s"] = std::move(states);
        session_->receive(message.dump());
        run([] {});
    }

    void clear() {
        std::lock_guard lock(mutex_);
        batches_.clear();
    }

    // When the first batch since the last clear went out (was handed to the browser's connection).
    std::chrono::steady_clock::time_point firstDelivery() {
        std::lock_guard lock(mutex_);
        return firstDelivery_;
    }

    // The arguments of the last call of a browser-side method of the widget since the last clear.
    Json lastCall(const framework::Widget& widget, const std::string& method) {
        std::lock_guard lock(mutex_);
        return lastCallLocked(widget, method);
    }

    // Waits until a batch brings a call of the browser-side method of the widget (since the last clear) and
    // returns its arguments: woken by the batch itself, so the wait ends when the batch goes out.
    Json waitForCall(const framework::Widget& widget, const std::string& method) {
        std::unique_lock lock(mutex_);
        Json found;
        arrived_.wait(lock, [&] {
            found = lastCallLocked(widget, method);
            return !found.is_null();
        });
        return found;
    }

    // The last value sent for a property of the widget since the last clear (null: none sent).
    Json lastProp(const framework::Widget& widget, const std::string& key) {
        std::lock_guard lock(mutex_);
        return lastPropLocked(widget, key);
    }

    // Waits until a batch brings a value for the property of the widget (since the last clear) and returns
    // it: woken by the batch itself.
    Json waitForProp(const framework::Widget& widget, const std::string& key) {
        std::unique_lock lock(mutex_);
        Json found;
        arrived_.wait(lock, [&] {
            found = lastPropLocked(widget, key);
            return !found.is_null();
        });
        return found;
    }

    // Every operation sent since the last clear, in order.
    std::vector<Json> ops() {
        std::vector<Json> all;
        forEachOp([&](const Json& op) { all.push_back(op); });
        return all;
    }

    // The texts of the toasts shown since the last clear.
    std::vector<std::string> toasts() {
        std::vector<std::string> texts;
        forEachOp([&](const Json& op) {
            if (op["op"] == "toast") texts.push_back(op["text"].get<std::string>());
        });
        return texts;
    }

  private:
    void forEachOp(const std::function<void(const Json&)>& visit) {
        std::lock_guard lock(mutex_);
        forEachOpLocked(visit);
    }
    void forEachOpLocked(const std::function<void(const Json&)>& visit) {
        for (const auto& batch : batches_) {
            for (const auto& op : batch["ops"]) visit(op);
        }
    }
    Json lastPropLocked(const framework::Widget& widget, const std::string& key) {
        Json found;
        forEachOpLocked([&](const Json& op) {
            if (op["w"] != widget.handle()) return;
            const Json* props = op["op"] == "set" ? &op["p"] : op["op"] == "create" ? &op["props"] : nullptr;
            if (props && props->contains(key)) found = (*props)[key];
        });
        return found;
    }
    Json lastCallLocked(const framework::Widget& widget, const std::string& method) {
        Json found;
        forEachOpLocked([&](const Json& op) {
            if (op["op"] == "call" && op["w"] == widget.handle() && op["m"] == method) found = op["a"];
        });
        return found;
    }

    framework::WorkerPool pool_{2};
    std::shared_ptr<framework::Session> session_;
    framework::Widget* root_ = nullptr;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Json> batches_;
    std::chrono::steady_clock::time_point firstDelivery_;
};

}  // namespace corvane::test
