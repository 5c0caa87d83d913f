/*
 * Runs a handler periodically on a dedicated thread. The thread waits on changed_ under stateLock_
 * until nextTick_ while enabled. It runs the handler with stateLock_ released but tickLock_ held,
 * so the setters never wait for a tick.
 */
#include "framework/ThreadTimer.hpp"

#include <spdlog/spdlog.h>

namespace corvane::framework {

ThreadTimer::ThreadTimer(std::chrono::milliseconds interval, std::function<void()> onTimer)
    : interval_(interval), onTimer_(std::move(onTimer)), thread_([this] { run(); }) {}

ThreadTimer::~ThreadTimer() {
    {
        std::lock_guard guard(stateLock_);
        stopping_ = true;
    }
    changed_.notify_all();
    // Any tick in progress finishes before the join returns.
    thread_.join();
}

void ThreadTimer::setEnabled(bool enabled) {
    {
        std::lock_guard guard(stateLock_);
        if (enabled && !enabled_) nextTick_ = std::chrono::steady_clock::now() + interval_;
        enabled_ = enabled;
    }
    changed_.notify_all();
}

bool ThreadTimer::enabled() const {
    std::lock_guard guard(stateLock_);
    return enabled_;
}

void ThreadTimer::setInterval(std::chrono::milliseconds interval) {
    std::lock_guard guard(stateLock_);
    interval_ = interval;
}

std::chrono::milliseconds ThreadTimer::interval() const {
    std::lock_guard guard(stateLock_);
    return interval_;
}

void ThreadTimer::run() {
    std::unique_lock state(stateLock_);
    while (!stopping_) {
        if (!enabled_) {
            changed_.wait(state);
            continue;
        }
        // A notify from enable, disable or stop, or a spurious wake, restarts the loop so the
        // flags are rechecked before waiting again.
        if (changed_.wait_until(state, nextTick_) != std::cv_status::timeout) continue;
        if (!enabled_ || stopping_) continue;
        // Advanced from the previous deadline rather than from now; a handler that overruns makes
        // the next wait return at once.
        nextTick_ += interval_;
        state.unlock();
        try {
            std::lock_guard tick(tickLock_);
            onTimer_();
        } catch (const std::exception& e) {
            spdlog::error("Erro no timer: {}", e.what());
        }
        state.lock();
    }
}

}  // namespace corvane::framework
