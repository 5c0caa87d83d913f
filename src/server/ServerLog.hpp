#pragma once

#include <filesystem>

namespace corvane::server {

// The server log: Log/corvanebi.log (rotated) and standard error.
void initServerLog(const std::filesystem::path& logFolder);

}  // namespace corvane::server
