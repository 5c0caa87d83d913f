#include "framework/WorkerPool.hpp"

#include <malloc.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace corvane::framework {

namespace {

void runLogged(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& error) {
        spdlog::error("Worker task failed: {}", error.what());
    } catch (...) {
        spdlog::error("Worker task failed with a non-standard exception");
    }
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::chrono::milliseconds idleRetirement)
    : maxThreads_(threads), idleRetirement_(idleRetirement) {
    if (threads == 0) throw std::invalid_argument("WorkerPool needs at least one thread");
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // While stopping, tasks posted by running tasks still join the queue and run.
    if (stopped_) return;
    joinRetired(lock);
    tasks_.push_back(std::move(task));
    startThreadIfAllBusy();
    lock.unlock();
    wakeUp_.notify_one();
}

void WorkerPool::startThreadIfAllBusy() {
    if (stopping_ || tasks_.size() <= idleThreads_ || threads_.size() >= maxThreads_) return;
    threads_.emplace_back([this] { workerLoop(); });
}

std::size_t WorkerPool::threadCount() {
    std::unique_lock lock(mutex_);
    joinRetired(lock);
    return threads_.size();
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        const bool woken =
            wakeUp_.wait_for(lock, idleRetirement_, [this] { return stopping_ || !tasks_.empty(); });
        --idleThreads_;
        if (!woken && retire()) return;
        if (!woken) {
            trimAfterLoad(lock);
            continue;
        }
        if (tasks_.empty()) return;  // stopping and drained
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        ranSinceTrim_ = true;
        lock.unlock();
        runLogged(task);
        task = nullptr;  // captures are released outside the lock
        lock.lock();
    }
}

// An idle thread beyond the kept ones leaves (called with the mutex held).
bool WorkerPool::retire() {
    if (stopping_ || threads_.size() - retired_.size() <= kKeptThreads) return false;
    retired_.push_back(std::this_thread::get_id());
    return true;
}

// Once the load has passed, glibc keeps what it freed (sessions, results, the I/O threads' buffers) in its
// arenas; a kept thread idle for a while hands it back, once per load, whether or not any thread retired.
void WorkerPool::trimAfterLoad(std::unique_lock<std::mutex>& lock) {
    if (!ranSinceTrim_ || stopping_) return;
    ranSinceTrim_ = false;
    lock.unlock();
    malloc_trim(0);
    lock.lock();
}

// Joins the threads that retired; they have left their loop, so the join is short.
void WorkerPool::joinRetired(std::unique_lock<std::mutex>& lock) {
    if (retired_.empty()) return;
    std::vector<std::thread> leaving;
    for (const auto id : retired_) {
        auto it =
            std::find_if(threads_.begin(), threads_.end(), [&](const auto& t) { return t.get_id() == id; });
        if (it == threads_.end()) continue;
        leaving.push_back(std::move(*it));
        threads_.erase(it);
    }
    retired_.clear();
    lock.unlock();
    for (auto& thread : leaving) thread.join();
    lock.lock();
}

void WorkerPool::stop() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
        threads_.clear();
        retired_.clear();
    }
    wakeUp_.notify_all();
    for (auto& thread : threads) thread.join();
    std::deque<std::function<void()>> lateTasks;  // posted after the last worker left
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        lateTasks.swap(tasks_);
    }
}

struct SerialQueue::State : std::enable_shared_from_this<State> {
    explicit State(WorkerPool& pool) : pool(pool) {}

    void post(std::function<void()> task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        if (!scheduled) {
            scheduled = true;
            schedule();
        }
    }

    // Runs the oldest task, then goes to the back of the pool's queue if more are waiting.
    void runNext() {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex);
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        runLogged(task);
        task = nullptr;
        std::lock_guard lock(mutex);
        if (tasks.empty())
            scheduled = false;
        else
            schedule();
    }

    void schedule() {
        pool.post([self = shared_from_this()] { self->runNext(); });
    }

    WorkerPool& pool;
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool scheduled = false;  // a runNext() is queued or running
};

SerialQueue::SerialQueue(WorkerPool& pool) : state_(std::make_shared<State>(pool)) {}

void SerialQueue::post(std::function<void()> task) {
    state_->post(std::move(task));
}

}  // namespace corvane::framework
