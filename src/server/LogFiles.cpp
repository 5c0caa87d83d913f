#include "server/LogFiles.hpp"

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

}  // namespace corvane::server
