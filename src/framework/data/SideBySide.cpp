#include "framework/data/SideBySide.hpp"

#include <atomic>
#include <condition_variable>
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

}  // namespace

void runSideBySide(db::SessionConnection& session, std::vector<db::Query::Fetch>& fetches) {
    if (fetches.empty()) return;
    // Inside a transaction the session's own connection is the one that sees its work.
    const bool alone = fetches.size() < 2 || session.connection().inTransaction();
    auto leases =
        alone ? std::vector<db::ConnectionPool::Lease>{} : session.parallelConnections(fetches.size());
    const db::SessionConnection::CancelReach reach(session, leases);
    std::atomic<std::size_t> next{0};
    const auto runLane = [&](db::Connection& connection) {
        for (std::size_t i = next++; i < fetches.size(); i = next++) fetches[i].run(connection);
    };
    if (leases.size() < 2) return runLane(leases.empty() ? session.connection() : *leases.front());
    LaneCount lanes;
    try {
        for (std::size_t lane = 1; lane < leases.size(); ++lane) {
            auto hold = std::make_shared<LaneCount::Hold>(lanes);
            laneWorkers().post([&runLane, &connection = *leases[lane], hold] { runLane(connection); });
        }
    } catch (const std::exception&) {
        // A lane that could not start leaves its fetches to the others.
    }
    runLane(*leases.front());
    lanes.waitForNone();
}

}  // namespace corvane::framework
