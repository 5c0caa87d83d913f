#include "server/ServerLog.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace corvane::server {

void initServerLog(const std::filesystem::path& logFolder) {
    std::filesystem::create_directories(logFolder);
    constexpr std::size_t kFileBytes = 10u << 20;
    constexpr std::size_t kFiles = 5;
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                                            (logFolder / "corvanebi.log").string(), kFileBytes, kFiles),
                                        std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
    auto logger = std::make_shared<spdlog::logger>("corvanebi", sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
}

}  // namespace corvane::server
