#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/Connection.hpp"
#include "db/RowStore.hpp"
#include "db/Value.hpp"

namespace corvane::db {

// One finished run of a statement, shared read-only by everyone who asked for it.
struct SharedRows {
    Result description;
    std::shared_ptr<const RowStore> rows;
    bool truncated = false;
    bool windowed = false;
    std::exception_ptr error;
    std::chrono::system_clock::time_point ranAt{};  // when the statement started: what the data is as of
};

// What makes two runs the same: where the statement runs (the database and user its link is opened for),
// its text in server form, each bound value with its type, and the bounds on the rows kept.
std::string statementKey(const std::string& source, const std::string& sql, const std::vector<Value>& values,
                         const std::vector<std::int64_t>& bounds);

// The server's statements of read-only page queries, run once however many ask for them at the same time.
// A run in progress is joined: every caller asking for the same key while it runs waits for it and gets its
// whole result, or its error. With a freshness window, finished results are also kept for that long and
// given to later callers, within a memory bound, the least recently used going first; results of more rows
// than the row limit, and failures, are never kept. It also remembers how long each statement last took.
class SharedRuns {
  public:
    struct Answer {
        std::shared_ptr<const SharedRows> result;
        bool fromCache = false;  // a kept result, finished before this caller asked
    };
    struct CacheLimits {
        std::chrono::seconds window{0};  // 0: nothing is kept
        std::size_t maxBytes = 256u << 20;
        std::int64_t maxRows = 100000;
    };

    // The result for `key`: a kept one unless `fresh`, else the run in progress, else a run of `produce` on
    // the calling thread. A run cancelled on its own session's request is not handed to the waiters: they
    // run the statement themselves.
    Answer run(const std::string& key, bool fresh, const std::function<SharedRows()>& produce);

    void setCacheLimits(const CacheLimits& limits);
    CacheLimits cacheLimits() const;
    // How long the statement took when it last ran here; none when it never did.
    std::optional<std::chrono::milliseconds> lastRunTime(const std::string& key) const;
    // Drops every kept result and run time (runs in progress go on).
    void clear();
    std::size_t cachedBytes() const;
    // How many callers so far waited for a run another caller had started.
    std::size_t joinedRuns() const;

  private:
    struct Flight {
        std::shared_ptr<const SharedRows> result;  // set once, under the registry's mutex
        std::condition_variable done;
    };
    struct Kept {
        std::shared_ptr<const SharedRows> result;
        std::size_t bytes = 0;
        std::list<std::string>::iterator use;
    };

    std::shared_ptr<const SharedRows> fromCache(const std::string& key);
    void keep(const std::string& key, const std::shared_ptr<const SharedRows>& result);
    void dropKept(std::unordered_map<std::string, Kept>::iterator kept);
    void noteRunTime(const std::string& key, std::chrono::milliseconds took);

    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Flight>> flights_;
    CacheLimits limits_;
    std::unordered_map<std::string, Kept> kept_;
    std::list<std::string> recentUse_;  // most recent first
    std::size_t keptBytes_ = 0;
    std::size_t joined_ = 0;
    std::unordered_map<std::size_t, std::chrono::milliseconds> runTimes_;  // by the key's hash
};

// The server's one registry: statements share runs across every session.
SharedRuns& sharedRuns();

}  // namespace corvane::db
