#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace corvane::framework {

// A timer with a thread of its own. Each tick runs the handler while holding the timer's lock, so work that
// must not overlap a tick (a send started from a screen) takes the same lock. Created disabled; the first
// tick comes one interval after enabling.
class ThreadTimer {
  public:
    ThreadTimer(std::chrono::milliseconds interval, std::function<void()> onTimer);
    ~ThreadTimer();
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;

    void setEnabled(bool enabled);
    bool enabled() const;
    // Takes effect from the next enabling or tick.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const;
    std::mutex& lock() { return tickLock_; }

  private:
    void run();

    std::chrono::milliseconds interval_;
    std::function<void()> onTimer_;
    mutable std::mutex stateLock_;
    std::condition_variable changed_;
    bool enabled_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point nextTick_;
    std::mutex tickLock_;
    std::thread thread_;
};

}  // namespace corvane::framework
