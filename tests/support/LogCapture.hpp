/*
 * Adds a ring-buffer sink to spdlog's default logger when constructed and removes that same sink
 * when destroyed. While the object lives, text() joins the formatted messages the sink keeps.
 */
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <string>

namespace corvane::test {

// Collects what the server log receives while it lives.
class LogCapture {
  public:
    // The ring keeps only the last 1000 formatted messages, so older ones drop out of text().
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = spdlog::default_logger()->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }

    std::string text() const {
        std::string all;
        for (const auto& line : sink_->last_formatted()) all += line;
        return all;
    }

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace corvane::test
