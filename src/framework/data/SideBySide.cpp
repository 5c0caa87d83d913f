#include "framework/data/SideBySide.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "framework/WorkerPool.hpp"

namespace corvane::framework {

namespace {

// Threads of the side-by-side connections but the callers' own. The server's parallel slots bound how many
// are busy at once; this only caps the threads a misconfigured limit could ask for.
constexpr std::size_t kLaneThreads = 64;

// Lanes only read from the database and never wait for each other, so a lane queued here always runs: a
// caller waiting for its lanes cannot deadlock the way it could on the session workers' own pool.
WorkerPool& laneWorkers() {
    static WorkerPool workers(kLaneThreads);
    return workers;
}

// The lanes of one call still holding its state: the caller returns only when none is left.
class LaneCount {
  public:
    // One per lane task, released when the task is (run, or discarded unrun at shutdown).
    class Hold {
      public:
        explicit Hold(LaneCount& count) : count_(count) {
            std::lock_guard lock(count_.mutex_);
            ++count_.held_;
        }
        ~Hold() {
            std::lock_guard lock(count_.mutex_);  // notified under the lock: the waiter may free us next
            if (--count_.held_ == 0) count_.released_.notify_all();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        LaneCount& count_;
    };

    void waitForNone() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return held_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::size_t held_ = 0;
};

// Indicator queries before background ones; within each, the one that took longest when it last ran first
// (one never run counts as the longest), so the page waits for its slowest statement as little as possible.
std::vector<std::size_t> runOrder(const db::SessionConnection& session,
                                  const std::vector<db::Query::Fetch>& fetches,
                                  const std::vector<bool>& background) {
    const std::string source = db::sourceNameOf(session.pool().linkSettings());
    std::vector<std::pair<std::size_t, std::chrono::milliseconds>> ranked;
    ranked.reserve(fetches.size());
    for (std::size_t i = 0; i < fetches.size(); ++i)
        ranked.emplace_back(i, fetches[i].lastRunTime(source).value_or(std::chrono::milliseconds::max()));
    const auto behind = [&](std::size_t i) { return i < background.size() && background[i]; };
    std::stable_sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
        if (behind(a.first) != behind(b.first)) return !behind(a.first);
        return a.second > b.second;
    });
    std::vector<std::size_t> order;
    order.reserve(ranked.size());
    for (const auto& entry : ranked) order.push_back(entry.first);
    return order;
}

// Fetches that have run, handed from the lanes to the calling thread.
class Arrivals {
  public:
    void add(std::size_t fetch) {
        {
            std::lock_guard lock(mutex_);
            done_.push_back(fetch);
        }
        arrived_.notify_one();
    }
    std::size_t next() {
        std::unique_lock lock(mutex_);
        arrived_.wait(lock, [this] { return !done_.empty(); });
        const std::size_t fetch = done_.front();
        done_.pop_front();
        return fetch;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::size_t> done_;
};

}  // namespace

void runSideBySide(db::SessionConnection& session, std::vector<db::Query::Fetch>& fetches,
                   const std::vector<bool>& background, const std::function<void(std::size_t)>& onDone) {
    if (fetches.empty()) return;
    const std::vector<std::size_t> order = runOrder(session, fetches, background);
    // Inside a transaction the session's own connection is the one that sees its work.
    const bool alone = fetches.size() < 2 || session.connection().inTransaction();
    auto leases =
        alone ? std::vector<db::ConnectionPool::Lease>{} : session.parallelConnections(fetches.size());
    const db::SessionConnection::CancelReach reach(session, leases);
    std::atomic<std::size_t> next{0};
    Arrivals arrivals;
    const auto runLane = [&](db::Connection& connection) {
        for (std::size_t i = next++; i < order.size(); i = next++) {
            fetches[order[i]].run(connection);
            if (onDone) arrivals.add(order[i]);
        }
    };
    std::exception_ptr failure;
    const auto takeArrivals = [&](std::size_t count) {
        for (std::size_t taken = 0; taken < count; ++taken) {
            const std::size_t fetch = arrivals.next();
            if (failure) continue;
            try {
                onDone(fetch);
            } catch (...) {
                failure = std::current_exception();  // the lanes still use the fetches: wait for them first
            }
        }
    };
    if (leases.size() < 2) {
        db::Connection& connection = leases.empty() ? session.connection() : *leases.front();
        for (const std::size_t i : order) {
            fetches[i].run(connection);
            if (onDone) onDone(i);
        }
        return;
    }
    // With arrivals to hand over, every lane runs on the lane threads and this thread takes what arrives.
    const std::size_t ownLane = onDone ? 0 : 1;
    LaneCount lanes;
    std::size_t started = 0;
    try {
        for (std::size_t lane = ownLane; lane < leases.size(); ++lane) {
            auto hold = std::make_shared<LaneCount::Hold>(lanes);
            laneWorkers().post([&runLane, &connection = *leases[lane], hold] { runLane(connection); });
            ++started;
        }
    } catch (const std::exception&) {
        // A lane that could not start leaves its fetches to the others.
    }
    if (!onDone || started == 0) runLane(*leases.front());
    if (onDone) takeArrivals(fetches.size());
    lanes.waitForNone();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace corvane::framework
