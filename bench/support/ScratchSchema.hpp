#pragma once

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "support/Measure.hpp"

namespace corvane::bench {

// A schema of the benchmark's own in the bench database, first on the search path with public (the demo
// sales) behind it; dropped again at the end.
class ScratchSchema {
  public:
    explicit ScratchSchema(const std::string& prefix)
        : name_(prefix + std::to_string(getpid())), admin_({benchDsn(), "", ""}) {
        admin_.execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
        admin_.execute("CREATE SCHEMA " + name_);
    }
    ~ScratchSchema() { admin_.execute("DROP SCHEMA " + name_ + " CASCADE"); }
    db::ConnectionSettings settings() const {
        return {std::string(benchDsn()) + " options='-csearch_path=" + name_ + ",public'", "", ""};
    }

  private:
    std::string name_;
    db::Connection admin_;
};

inline double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median time of `work` over `runs` runs, `before` run untimed ahead of each.
inline double medianOf(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before) before();
        const auto start = Clock::now();
        work();
        times.push_back(msSince(start));
    }
    return median(times);
}

}  // namespace corvane::bench
