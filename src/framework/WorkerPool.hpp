#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::framework {

// Ceiling of the server's worker pool: HTTP commands, handlers and session events all run there.
inline constexpr std::size_t kServerWorkerThreads = 600;

// Bounded pool of threads where all blocking work runs (database calls, file reads, ...), so the I/O
// threads never wait.
//
// Threads are started on demand, when a task finds every started thread busy, up to `threads`; an idle
// server therefore costs a handful of threads, not the ceiling. A thread idle for `idleRetirement` leaves
// (the first kKeptThreads stay); the first to idle that long after work hands the memory the load left
// behind back to the system.
// A task that throws is logged and dropped; the worker carries on.
class WorkerPool {
  public:
    static constexpr std::size_t kKeptThreads = 2;
    static constexpr std::chrono::milliseconds kIdleRetirement{30000};

    // Throws std::invalid_argument when threads is 0.
    explicit WorkerPool(std::size_t threads, std::chrono::milliseconds idleRetirement = kIdleRetirement);
    ~WorkerPool();  // stop()

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Thread-safe. After stop() has returned, tasks are discarded unrun (their captures are released).
    void post(std::function<void()> task);
    std::size_t threadCount();  // started and not retired

    // Runs every task already queued (and those they post), then joins the threads. Idempotent.
    // Must not be called from a task of this pool.
    void stop();

  private:
    void workerLoop();
    void startThreadIfAllBusy();
    bool retire();
    void trimAfterLoad(std::unique_lock<std::mutex>& lock);
    void joinRetired(std::unique_lock<std::mutex>& lock);

    const std::size_t maxThreads_;
    const std::chrono::milliseconds idleRetirement_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::deque<std::function<void()>> tasks_;
    std::list<std::thread> threads_;
    std::vector<std::thread::id> retired_;  // left their loop; joined by the next post() or stop()
    std::size_t idleThreads_ = 0;
    bool ranSinceTrim_ = false;
    bool stopping_ = false;
    bool stopped_ = false;
};

// Runs its tasks one at a time, in the order posted, on a WorkerPool; different queues run in parallel.
// A queue occupies at most one worker and hands it back after every task, so a busy queue cannot starve
// the others. Tasks already posted still run after the SerialQueue object is destroyed.
class SerialQueue {
  public:
    explicit SerialQueue(WorkerPool& pool);

    void post(std::function<void()> task);  // thread-safe

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace corvane::framework
