#include "framework/WorkerPool.hpp"

#include <spdlog/spdlog.h>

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

WorkerPool::WorkerPool(std::size_t threads) : maxThreads_(threads) {
    if (threads == 0) throw std::invalid_argument("WorkerPool needs at least one thread");
}

WorkerPool::~WorkerPool() {
    stop();
}

void WorkerPool::post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    // While stopping, tasks posted by running tasks still join the queue and run.
    if (stopped_) return;
    tasks_.push_back(std::move(task));
    startThreadIfAllBusy();
    lock.unlock();
    wakeUp_.notify_one();
}

void WorkerPool::startThreadIfAllBusy() {
    if (stopping_ || tasks_.size() <= idleThreads_ || threads_.size() >= maxThreads_) return;
    threads_.emplace_back([this] { workerLoop(); });
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleThreads_;
        wakeUp_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        --idleThreads_;
        if (tasks_.empty()) return;  // stopping and drained
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        runLogged(task);
        task = nullptr;  // captures are released outside the lock
        lock.lock();
    }
}

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads = std::move(threads_);
        threads_.clear();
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
