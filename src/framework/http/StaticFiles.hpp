#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework::http {

// Content-Type for a file name, by its extension (any letter case).
std::string_view contentTypeFor(const std::filesystem::path& file);

// Whether an Accept-Encoding header admits gzip (by name or by "*", with a quality above zero).
bool acceptsGzip(std::string_view acceptEncoding);

// A short hash of the file's content, for version query strings ("?v=..."). Computed once per file and
// kept while its size and modification time stay the same; empty when the file cannot be read.
std::string contentVersion(const std::filesystem::path& file);

// Answers a request for `relativePath` under `root`, with caching headers and 304 on a matching
// If-None-Match. A request whose "v" parameter is the file's contentVersion may be cached for good; any
// other is revalidated by its entity tag. When the client accepts gzip and a pre-compressed copy
// ("name.gz", not older than the file) lies beside the file, that copy is sent. Anything that is not a
// regular file inside root (after resolving "..", symbolic links and absolute paths) is 404.
void serveStaticFile(const std::filesystem::path& root, std::string_view relativePath,
                     const HttpRequest& request, HttpResponse& response);

}  // namespace corvane::framework::http
