/*
 * Installs the process-wide default spdlog logger: entries go both to a size-rotated file in the
 * owner-only log folder and to standard error, and each rotation file is narrowed to owner-only as
 * it opens.
 */
#include "server/ServerLog.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "server/LogFiles.hpp"

namespace corvane::server {

void initServerLog(const std::filesystem::path& logFolder) {
    createLogFolder(logFolder);
    // Up to five files of 10 MiB each are kept.
    constexpr std::size_t kFileBytes = 10u << 20;
    constexpr std::size_t kFiles = 5;
    spdlog::file_event_handlers events;
    // Every file of the rotation, the first one and those opened later, whatever the umask.
    events.after_open = [](const spdlog::filename_t&, std::FILE* file) { restrictLogFile(file); };
    std::vector<spdlog::sink_ptr> sinks{
        std::make_shared<spdlog::sinks::rotating_file_sink_mt>((logFolder / "corvanebi.log").string(),
                                                               kFileBytes, kFiles, false, events),
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
    auto logger = std::make_shared<spdlog::logger>("corvanebi", sinks.begin(), sinks.end());
    // Flushed at every info message or above, so entries reach the file at once.
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
}

}  // namespace corvane::server
