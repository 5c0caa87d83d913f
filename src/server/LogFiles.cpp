/*
 * Helpers for the server's log files: a stamp for file names, and a folder and files whose
 * owner-only modes are set explicitly after creation, so an existing folder or file is narrowed
 * too.
 */
#include "server/LogFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace corvane::server {

std::string logFileStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d_%m_%Y %H%M%S", &local);
    return text;
}

void createLogFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // replace, not add, so group and other bits already on the folder are removed.
    std::filesystem::permissions(folder, kLogFolderPerms, std::filesystem::perm_options::replace);
}

LogFile openLogFile(const std::filesystem::path& file, bool exclusive) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(file.c_str(), flags, static_cast<mode_t>(kLogFilePerms));
    if (fd < 0) return {nullptr, &std::fclose};
    // An existing file keeps its mode through open: a file left by an older version is narrowed too.
    LogFile out(fchmod(fd, static_cast<mode_t>(kLogFilePerms)) == 0 ? fdopen(fd, "w") : nullptr,
                &std::fclose);
    // The unique_ptr does not own the descriptor until fdopen succeeds, so it is closed here.
    if (!out) ::close(fd);
    return out;
}

void restrictLogFile(std::FILE* file) {
    fchmod(fileno(file), static_cast<mode_t>(kLogFilePerms));
}

}  // namespace corvane::server
