/*
 * Tests of ThreadTimer, which calls its callback every interval while enabled. One test checks
 * that the timer starts disabled, ticks after setEnabled(true), stops within one tick of
 * setEnabled(false), and holds lock() for the whole tick. The other checks that a throwing tick
 * does not end ticking.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/ThreadTimer.hpp"

using corvane::framework::ThreadTimer;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::function<bool()>& condition) {
    // Polls up to 500 times, 10ms apart (about five seconds), then checks once more.
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(ThreadTimer, TicksOnlyWhileEnabledAndHoldsItsLockDuringATick) {
    std::atomic<int> ticks{0};
    std::atomic<bool> lockFreeDuringTick{false};
    ThreadTimer* self = nullptr;
    ThreadTimer timer(5ms, [&] {
        // The probe runs on another thread so that try_lock tests whether the ticking thread holds
        // the lock, not whether one thread may take it twice.
        std::thread other([&] {
            if (self->lock().try_lock()) {
                lockFreeDuringTick = true;
                self->lock().unlock();
            }
        });
        other.join();
        ++ticks;
    });
    // The timer is created disabled, so no tick reads self before it is set here.
    self = &timer;
    EXPECT_FALSE(timer.enabled());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks, 0) << "created disabled";

    timer.setEnabled(true);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    timer.setEnabled(false);
    const int stoppedAt = ticks;
    std::this_thread::sleep_for(50ms);
    EXPECT_LE(ticks, stoppedAt + 1);  // a tick already under way may finish
    EXPECT_FALSE(lockFreeDuringTick);
}

TEST(ThreadTimer, AFailingTickDoesNotStopTheTimer) {
    std::atomic<int> ticks{0};
    ThreadTimer timer(5ms, [&] {
        ++ticks;
        throw std::runtime_error("falhou");
    });
    timer.setEnabled(true);
    EXPECT_TRUE(waitFor([&] { return ticks >= 2; }));
}

}  // namespace
