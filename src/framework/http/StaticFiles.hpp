#pragma once

#include <filesystem>
#include <string_view>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework::http {

// Content-Type for a file name, by its extension (any letter case).
std::string_view contentTypeFor(const std::filesystem::path& file);

// Answers a request for `relativePath` under `root`, with caching headers and 304 on a matching
// If-None-Match. Anything that is not a regular file inside root (after resolving "..", symbolic links and
// absolute paths) is 404.
void serveStaticFile(const std::filesystem::path& root, std::string_view relativePath,
                     const HttpRequest& request, HttpResponse& response);

}  // namespace corvane::framework::http
