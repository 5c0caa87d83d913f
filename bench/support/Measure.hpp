#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace corvane::bench {

using Clock = std::chrono::steady_clock;
// A measurement's named figures (milliseconds, megabytes, ratios...).
using Figures = std::map<std::string, double>;

// The database a benchmark reads (CORVANE_BENCH_DSN); the process ends when it is not set.
const char* benchDsn();

// Resident and peak resident memory of this process, in MB.
double rssMb();
double peakMb();
double msSince(Clock::time_point start);

// Runs the measurement in a fresh child process, so its peak memory is its own, and returns its figures.
Figures inChild(const std::function<Figures()>& measure);

// The median of each figure over `runs` runs, each in a fresh child process: millisecond figures swing from
// one run to the next on a busy machine.
Figures medianInChildren(int runs, const std::function<Figures()>& measure);

// One line: the name, then every figure as key=value.
void print(const std::string& name, const Figures& figures);

}  // namespace corvane::bench
