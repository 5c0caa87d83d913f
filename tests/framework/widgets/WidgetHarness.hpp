#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Session.hpp"
#include "framework/widgets/TUniPage.hpp"

namespace corvane::framework::testing {

// A live session with a page root "pgTeste", whose batches are kept for the test to read.
class WidgetHarness {
  public:
    WidgetHarness() : session_(std::make_shared<Session>("s1", SessionInfo{}, pool_)) {
        session_->connect([this](std::string message) {
            std::lock_guard lock(mutex_);
            sent_.push_back(Json::parse(message));
        });
        run([this] { page_ = &session_->createRoot<TUniPage>("pgTeste"); });
    }
    ~WidgetHarness() { pool_.stop(); }

    // Runs the task as an event of the session and waits until its batch went out.
    void run(std::function<void()> task) {
        std::promise<void> done;
        session_->post(std::move(task));
        session_->post([&] { done.set_value(); });
        done.get_future().wait();
    }
    // A browser event of the widget, with browser state for it when state is an object.
    void event(const Widget& widget, const std::string& name, Json data = nullptr, Json state = nullptr,
               Json params = Json::object()) {
        Json message{{"t", "ev"}, {"w", widget.handle()}, {"e", name}, {"p", std::move(params)}};
        if (!data.is_null()) message["d"] = std::move(data);
        if (state.is_object()) message["s"] = Json{{widget.handle(), std::move(state)}};
        session_->receive(message.dump());
        run([] {});
    }
    // State alone, as the browser sends it along with a message about another widget.
    void state(const Widget& widget, Json state) {
        Json message{
            {"t", "ev"}, {"w", page_->handle()}, {"e", "none"}, {"s", {{widget.handle(), std::move(state)}}}};
        session_->receive(message.dump());
        run([] {});
    }

    std::size_t batchCount() {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }
    Json lastOps() {
        std::lock_guard lock(mutex_);
        return sent_.back()["ops"];
    }
    Session& session() { return *session_; }
    TUniPage& page() { return *page_; }

  private:
    WorkerPool pool_{2};
    std::shared_ptr<Session> session_;
    TUniPage* page_ = nullptr;
    std::mutex mutex_;
    std::vector<Json> sent_;
};

}  // namespace corvane::framework::testing
