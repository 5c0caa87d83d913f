#include "framework/http/StaticFiles.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>

namespace corvane::framework::http {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCacheControl = "public, max-age=3600";

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void setNotFound(HttpResponse& response) {
    response.status = 404;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Not Found";
}

bool isInside(const fs::path& root, const fs::path& candidate) {
    auto [rootEnd, candidateAt] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

// The canonical path of a regular file inside root, or an empty path.
fs::path resolveInside(const fs::path& root, std::string_view relativePath) {
    const fs::path relative(relativePath);
    if (relativePath.empty() || relative.is_absolute() || relativePath.find('\0') != std::string_view::npos)
        return {};
    std::error_code error;
    const fs::path canonicalRoot = fs::canonical(root, error);
    if (error) return {};
    const fs::path file = fs::canonical(canonicalRoot / relative, error);
    if (error || !isInside(canonicalRoot, file) || !fs::is_regular_file(file, error)) return {};
    return file;
}

std::string httpDate(fs::file_time_type time) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            fs::file_time_type::clock::to_sys(time)));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string entityTag(std::uintmax_t size, fs::file_time_type time) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%jx-%llx\"", size,
                  static_cast<unsigned long long>(time.time_since_epoch().count()));
    return text;
}

// If-None-Match holds "*" or a comma-separated list of tags; weak tags (W/"...") compare by their value.
bool matchesIfNoneMatch(std::string_view ifNoneMatch, std::string_view tag) {
    std::size_t start = 0;
    while (start <= ifNoneMatch.size()) {
        std::size_t end = std::min(ifNoneMatch.find(',', start), ifNoneMatch.size());
        std::string_view candidate = ifNoneMatch.substr(start, end - start);
        while (!candidate.empty() && candidate.front() == ' ') candidate.remove_prefix(1);
        while (!candidate.empty() && candidate.back() == ' ') candidate.remove_suffix(1);
        if (candidate.starts_with("W/")) candidate.remove_prefix(2);
        if (candidate == "*" || candidate == tag) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string_view contentTypeFor(const fs::path& file) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "application/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".pdf", "application/pdf"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".xls", "application/vnd.ms-excel"},
        {".woff", "application/font"},
        {".woff2", "application/font"},
        {".ttf", "application/font"},
    };
    const std::string extension = lowerCase(file.extension().string());
    for (const auto& [known, type] : kTypes)
        if (extension == known) return type;
    return "application/octet-stream";
}

void serveStaticFile(const fs::path& root, std::string_view relativePath, const HttpRequest& request,
                     HttpResponse& response) {
    const fs::path file = resolveInside(root, relativePath);
    std::error_code error;
    const auto size = file.empty() ? 0 : fs::file_size(file, error);
    const auto modified = file.empty() ? fs::file_time_type{} : fs::last_write_time(file, error);
    if (file.empty() || error) return setNotFound(response);

    const std::string tag = entityTag(size, modified);
    response.headers = {
        {"Cache-Control", std::string(kCacheControl)}, {"ETag", tag}, {"Last-Modified", httpDate(modified)}};
    if (matchesIfNoneMatch(request.header("If-None-Match"), tag)) {
        response.status = 304;
        response.contentType.clear();
        return;
    }
    response.contentType = contentTypeFor(file);
    response.file = file;
}

}  // namespace corvane::framework::http
