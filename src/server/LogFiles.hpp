#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane::server {

// "15_12_2020 053212": the pt-BR short date and long time of now, made fit for a file name; the text logs
// (Log_atualizacao_*, Log_sessao_*) are named with it.
std::string logFileStamp();

// Logs name users, addresses and what failed: the folder and every file in it are the server's user's only
// (0700 and 0600), a folder that already exists included.
constexpr std::filesystem::perms kLogFolderPerms = std::filesystem::perms::owner_all;
constexpr std::filesystem::perms kLogFilePerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
void createLogFolder(const std::filesystem::path& folder);

using LogFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
// Opens the file for writing with kLogFilePerms, emptied when it exists (exclusive: an existing file is an
// error, EEXIST). Null on failure, errno set.
LogFile openLogFile(const std::filesystem::path& file, bool exclusive);
// Makes a file the sink of a log opened for it (a rotating log's next file) the server's user's only.
void restrictLogFile(std::FILE* file);

}  // namespace corvane::server
