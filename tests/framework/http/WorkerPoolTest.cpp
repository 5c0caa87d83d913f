/*
 * Tests that WorkerPool runs no more tasks at once than its size, survives tasks that throw,
 * drains queued work on stop and then drops new posts, and lets extra threads retire when idle;
 * they also test that SerialQueue runs its own tasks in order, one at a time, while separate
 * queues overlap. Rendezvous makes tasks block until enough of them run together, so parallelism
 * is proven by arrival and not by timing. Its timeout turns a missing overlap into a failed
 * expectation instead of a hung test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/WorkerPool.hpp"

namespace corvane::framework {
namespace {

// Upper bound for every wait in these tests; 10 s is far longer than any task here needs.
constexpr auto kPatience = std::chrono::seconds(10);

// Lets tasks wait until a number of them arrived; a wait that would deadlock gives up and reports false.
class Rendezvous {
  public:
    explicit Rendezvous(int expected) : expected_(expected) {}

    // Returns true once expected_ callers have arrived, or false after kPatience. The notify wakes
    // earlier arrivals so they re-check the count: with expected 3, the third caller's notify
    // releases the two already waiting. Callers beyond expected_ return at once because the
    // predicate stays true.
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, kPatience, [this] { return arrived_ >= expected_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    const int expected_;
};

TEST(WorkerPool, RunsUpToItsSizeInParallelAndNoMore) {
    constexpr int kThreads = 3;
    WorkerPool pool(kThreads);
    Rendezvous allStarted(kThreads);
    std::atomic<int> running{0}, mostRunning{0}, metOthers{0};
    // Six tasks on three threads: only the first three meet at the rendezvous, and they all
    // succeed only if the three run together. The peak tracked in mostRunning shows that no fourth
    // task ever runs alongside them.
    for (int i = 0; i < 2 * kThreads; ++i) {
        pool.post([&, i] {
            const int now = ++running;
            int seen = mostRunning.load();
            // Raises mostRunning to now only if now is higher; a failed exchange reloads seen and
            // the loop re-tests.
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
            }
            if (i < kThreads && allStarted.arriveAndWait()) ++metOthers;
            --running;
        });
    }
    pool.stop();

    EXPECT_EQ(metOthers, kThreads);
    EXPECT_EQ(mostRunning, kThreads);
}

TEST(WorkerPool, ThrowingTaskLeavesTheWorkerAlive) {
    WorkerPool pool(1);
    std::promise<void> ran;
    // One std::exception and one non-exception type are thrown; the single worker must survive
    // both for the third task to run.
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([] { throw 42; });
    pool.post([&] { ran.set_value(); });

    EXPECT_EQ(ran.get_future().wait_for(kPatience), std::future_status::ready);
}

TEST(WorkerPool, StopRunsQueuedTasksIncludingThosePostedMeanwhileThenDiscards) {
    WorkerPool pool(2);
    std::atomic<int> ran{0};
    // Each task posts one more task from inside a worker, so the count reaches 200 only if stop
    // also drains tasks posted while it runs.
    for (int i = 0; i < 100; ++i) {
        pool.post([&] {
            ++ran;
            pool.post([&] { ++ran; });
        });
    }
    pool.stop();
    EXPECT_EQ(ran, 200);

    // After stop the post is dropped, and a second stop returns without running it.
    pool.post([&] { ++ran; });
    pool.stop();
    EXPECT_EQ(ran, 200);
}

TEST(SerialQueue, RunsItsTasksOneAtATimeInOrder) {
    WorkerPool pool(4);
    std::vector<int> order;
    std::atomic<bool> inside{false};
    std::atomic<bool> overlapped{false};
    {
        SerialQueue queue(pool);
        for (int i = 0; i < 500; ++i) {
            queue.post([&, i] {
                if (inside.exchange(true)) overlapped = true;
                order.push_back(i);
                inside = false;
                // Throws after the bookkeeping, so task 3 is still recorded and the tasks after it
                // must still run.
                if (i == 3) throw std::runtime_error("a failing task does not stall the queue");
            });
        }
    }  // the queue object goes; its tasks still run
    pool.stop();

    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 500u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(SerialQueue, DifferentQueuesRunInParallel) {
    WorkerPool pool(2);
    SerialQueue first(pool), second(pool);
    Rendezvous both(2);
    std::atomic<int> met{0};
    // With two threads, both tasks return true only if the two queues' tasks run at the same time.
    first.post([&] { met += both.arriveAndWait(); });
    second.post([&] { met += both.arriveAndWait(); });
    pool.stop();

    EXPECT_EQ(met, 2);
}

}  // namespace
TEST(WorkerPool, ThreadsStartedForALoadRetireOnceIdleAndComeBackForTheNext) {
    constexpr int kLoad = 8;
    // Up to 16 threads, with 100 ms passed as the second constructor argument. Eight tasks that
    // must all meet at once force the pool to grow to at least eight threads. Each round then
    // polls for up to 3 s until the pool shrinks back to kKeptThreads. The second round checks
    // that the pool can grow again.
    WorkerPool pool(16, std::chrono::milliseconds(100));
    for (int round = 0; round < 2; ++round) {
        Rendezvous all(kLoad);
        std::atomic<int> met = 0;
        for (int i = 0; i < kLoad; ++i) pool.post([&] { met += all.arriveAndWait() ? 1 : 0; });
        // Polls for up to 5 s until every task has met the others.
        for (int i = 0; i < 500 && met < kLoad; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(met, kLoad) << "round " << round;
        for (int i = 0; i < 300 && pool.threadCount() > WorkerPool::kKeptThreads; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pool.threadCount(), WorkerPool::kKeptThreads) << "round " << round;
    }
}

}  // namespace corvane::framework
