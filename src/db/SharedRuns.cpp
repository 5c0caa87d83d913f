/*
 * Runs each statement key once however many callers ask at the same time, and keeps finished
 * successes in a size-bounded, least-recently-used cache. run() holds mutex_ to check the cache,
 * then either joins a Flight already registered for the key or registers its own. It calls
 * produce() without the lock, then, under the lock again, publishes the result, unregisters the
 * flight, notes the run time and caches a success, and finally wakes the waiters. kept_,
 * recentUse_ and keptBytes_ describe the same entries, and dropKept changes all three together.
 */
#include "db/SharedRuns.hpp"

#include "db/DbError.hpp"

namespace corvane::db {

namespace {

// Run times of this many distinct statements at most; past it they are forgotten together.
constexpr std::size_t kRunTimesKept = 8192;
// The server's word for a statement stopped by a cancel request or a statement timeout.
constexpr const char* kQueryCanceled = "57014";

// Each field gets a length prefix so field boundaries cannot blur: "ab","c" gives "2:ab1:c" while
// "a","bc" gives "1:a2:bc".
void appendField(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// Rethrows the stored exception to inspect its type: only a DbError carrying the cancel state
// counts, while success or any other error does not.
bool wasCancelled(const SharedRows& rows) {
    if (!rows.error) return false;
    try {
        std::rethrow_exception(rows.error);
    } catch (const DbError& error) {
        return error.sqlstate() == kQueryCanceled;
    } catch (...) {
        return false;
    }
}

std::size_t bytesOf(const SharedRows& rows) {
    return (rows.rows ? rows.rows->bytes() : 0) + sizeof(SharedRows);
}

}  // namespace

std::string statementKey(const std::string& source, const std::string& sql, const std::vector<Value>& values,
                         const std::vector<std::int64_t>& bounds) {
    std::string key;
    key.reserve(source.size() + sql.size() + 16 * values.size() + 64);
    appendField(key, source);
    appendField(key, sql);
    for (const Value& value : values) {
        // The digit for the value's type precedes its text, so equal texts of different types give
        // different keys.
        key += static_cast<char>('0' + static_cast<int>(value.type()));
        appendField(key, value.isNull() ? std::string() : value.wireText());
    }
    for (const std::int64_t bound : bounds) appendField(key, std::to_string(bound));
    return key;
}

SharedRuns::Answer SharedRuns::run(const std::string& key, bool fresh,
                                   const std::function<SharedRows()>& produce) {
    std::shared_ptr<Flight> flight;
    {
        std::unique_lock lock(mutex_);
        if (!fresh)
            if (auto kept = fromCache(key)) return {std::move(kept), true};
        // A fresh caller joins a run in progress too: it started no earlier than the caller's click.
        for (auto running = flights_.find(key); running != flights_.end(); running = flights_.find(key)) {
            const std::shared_ptr<Flight> joined = running->second;
            ++joined_;
            // wait releases mutex_ while blocked. The shared_ptr in joined keeps the Flight alive
            // after its owner erases it from flights_.
            joined->done.wait(lock, [&] { return joined->result != nullptr; });
            // A run its own session cancelled is no answer for the others: one of them runs it again.
            if (!wasCancelled(*joined->result)) return {joined->result, false};
        }
        flight = std::make_shared<Flight>();
        flights_.emplace(key, flight);
    }
    // The steady clock measures the duration, and the system clock stamps what time the data is as
    // of.
    const auto started = std::chrono::steady_clock::now();
    const auto asOf = std::chrono::system_clock::now();  // the data is as of the statement's start
    std::shared_ptr<const SharedRows> result;
    try {
        SharedRows made = produce();
        made.ranAt = asOf;
        result = std::make_shared<const SharedRows>(std::move(made));
    } catch (...) {
        auto failed = std::make_shared<SharedRows>();
        failed->error = std::current_exception();
        failed->ranAt = asOf;
        result = std::move(failed);
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    {
        std::lock_guard lock(mutex_);
        flight->result = result;
        // Erases the entry only while it still points to this flight.
        if (auto mine = flights_.find(key); mine != flights_.end() && mine->second == flight)
            flights_.erase(mine);
        if (!result->error) {
            noteRunTime(key, took);
            keep(key, result);
        }
    }
    // Notifies after the lock is released; waiters recheck result under the lock, so none can miss
    // it.
    flight->done.notify_all();
    return {result, false};
}

std::shared_ptr<const SharedRows> SharedRuns::fromCache(const std::string& key) {
    const auto found = kept_.find(key);
    if (found == kept_.end()) return nullptr;
    // Expired entries are dropped when they are looked up, not by a timer.
    if (std::chrono::system_clock::now() - found->second.result->ranAt >= limits_.window) {
        dropKept(found);
        return nullptr;
    }
    // splice moves the entry to the front without invalidating the list iterator kept in Kept.
    recentUse_.splice(recentUse_.begin(), recentUse_, found->second.use);
    return found->second.result;
}

void SharedRuns::keep(const std::string& key, const std::shared_ptr<const SharedRows>& result) {
    // An existing entry is dropped first so its bytes are not counted twice; it stays dropped even
    // when the new result is not kept.
    if (auto old = kept_.find(key); old != kept_.end()) dropKept(old);
    const std::size_t bytes = bytesOf(*result) + key.size();
    const auto rows = result->rows ? static_cast<std::int64_t>(result->rows->size()) : 0;
    if (limits_.window.count() <= 0 || rows > limits_.maxRows || result->truncated ||
        bytes > limits_.maxBytes)
        return;
    // Evicts from the least recently used end until the new entry fits: with maxBytes 100, 90 kept
    // and 30 new, entries go until at most 70 remain.
    while (keptBytes_ + bytes > limits_.maxBytes && !recentUse_.empty())
        dropKept(kept_.find(recentUse_.back()));
    recentUse_.push_front(key);
    kept_.emplace(key, Kept{result, bytes, recentUse_.begin()});
    keptBytes_ += bytes;
}

void SharedRuns::dropKept(std::unordered_map<std::string, Kept>::iterator kept) {
    keptBytes_ -= kept->second.bytes;
    recentUse_.erase(kept->second.use);
    kept_.erase(kept);
}

void SharedRuns::noteRunTime(const std::string& key, std::chrono::milliseconds took) {
    // When full, all times are forgotten at once rather than one at a time; since entries are
    // keyed by hash, two keys with equal hashes share one slot.
    if (runTimes_.size() >= kRunTimesKept) runTimes_.clear();
    runTimes_[std::hash<std::string>{}(key)] = took;
}

void SharedRuns::setCacheLimits(const CacheLimits& limits) {
    std::lock_guard lock(mutex_);
    limits_ = limits;
    while (keptBytes_ > limits_.maxBytes && !recentUse_.empty()) dropKept(kept_.find(recentUse_.back()));
    if (limits_.window.count() <= 0)
        while (!recentUse_.empty()) dropKept(kept_.find(recentUse_.back()));
}

SharedRuns::CacheLimits SharedRuns::cacheLimits() const {
    std::lock_guard lock(mutex_);
    return limits_;
}

std::optional<std::chrono::milliseconds> SharedRuns::lastRunTime(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = runTimes_.find(std::hash<std::string>{}(key));
    if (found == runTimes_.end()) return std::nullopt;
    return found->second;
}

void SharedRuns::clear() {
    std::lock_guard lock(mutex_);
    while (!recentUse_.empty()) dropKept(kept_.find(recentUse_.back()));
    runTimes_.clear();
}

std::size_t SharedRuns::cachedBytes() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
}

std::size_t SharedRuns::joinedRuns() const {
    std::lock_guard lock(mutex_);
    return joined_;
}

SharedRuns& sharedRuns() {
    // A function-local static, so it is constructed once, on first use, even when several threads
    // call at the same time.
    static SharedRuns runs;
    return runs;
}

}  // namespace corvane::db
