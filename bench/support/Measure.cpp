/*
 * Supplies the helpers the benchmarks share: the database address from the environment, this
 * process's resident and peak memory read from /proc/self/status, elapsed milliseconds, and
 * one-line printing of named figures. A measurement can run in a forked child, which writes its
 * figures back over a pipe as "name value" lines that the parent reads to end of file and parses
 * again. medianInChildren repeats that for each run and takes a median per figure name.
 */
#include "support/Measure.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace corvane::bench {

namespace {

// Finds the first line starting with key (rfind at position 0 is a prefix test), reads the number
// after it with atof, and turns the kB value into MB; returns 0 when no line matches.
double statusMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    }
    return 0;
}

}  // namespace

const char* benchDsn() {
    const char* text = std::getenv("CORVANE_BENCH_DSN");
    // Unset and empty both end the process with status 2.
    if (!text || !*text) {
        std::fprintf(stderr, "CORVANE_BENCH_DSN is not set\n");
        std::exit(2);
    }
    return text;
}

double rssMb() {
    return statusMb("VmRSS:");
}

double peakMb() {
    return statusMb("VmHWM:");
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Figure names must hold no whitespace: the parent splits each line with >>, so "peak mb" would
// misparse.
Figures inChild(const std::function<Figures()>& measure) {
    int channel[2];
    if (pipe(channel) != 0) std::exit(3);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string text;
        for (const auto& [name, value] : measure()) text += name + " " + std::to_string(value) + "\n";
        // _exit ends the child without running the parent's atexit handlers or static destructors
        // a second time.
        if (write(channel[1], text.data(), text.size()) < 0) _exit(4);
        _exit(0);
    }
    // The parent closes its copy of the write end, so read returns 0 once the child has written
    // and exited.
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    waitpid(child, nullptr, 0);
    Figures figures;
    std::istringstream lines(text);
    std::string name;
    double value = 0;
    while (lines >> name >> value) figures[name] = value;
    return figures;
}

Figures medianInChildren(int runs, const std::function<Figures()>& measure) {
    std::map<std::string, std::vector<double>> samples;
    for (int run = 0; run < runs; ++run)
        for (const auto& [name, value] : inChild(measure)) samples[name].push_back(value);
    Figures medians;
    for (auto& [name, values] : samples) {
        std::sort(values.begin(), values.end());
        // With 4 samples, middle is 2 and the median is the mean of values[1] and values[2]; with
        // 5 it is values[2].
        const std::size_t middle = values.size() / 2;
        medians[name] = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }
    return medians;
}

void print(const std::string& name, const Figures& figures) {
    std::printf("%-44s", name.c_str());
    // Figures is a std::map, so keys print in alphabetical order, each with one decimal.
    for (const auto& [key, value] : figures) std::printf("  %s=%.1f", key.c_str(), value);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace corvane::bench
