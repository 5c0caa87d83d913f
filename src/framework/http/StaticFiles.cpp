/*
 * Answers a static-file request by resolving a relative path to a canonical regular file inside
 * the canonical root. It then picks a `.gz` sibling that is no older than the file when the client
 * accepts gzip, and fills in the caching headers. An entity tag built from size, modification time
 * and encoding lets If-None-Match answer 304. Asking for the file's content hash in the `v` query
 * parameter earns a year-long immutable cache instead of one hour. The hashes are cached for the
 * whole process under a mutex, keyed by path and rehashed when size or modification time changes.
 * The response names the file to send rather than carrying its bytes.
 */
#include "framework/http/StaticFiles.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace corvane::framework::http {

namespace fs = std::filesystem;

namespace {

// Used when the `v` parameter is absent or does not match the current content: clients may reuse
// the file for an hour, then revalidate with the ETag.
constexpr std::string_view kRevalidatedCaching = "public, max-age=3600";
// A versioned URL names one content for good: a new content gets a new URL.
constexpr std::string_view kPinnedCaching = "public, max-age=31536000, immutable";
// Appended to the whole file name, so the copy of "app.js" is "app.js.gz".
constexpr std::string_view kCompressedSuffix = ".gz";

// The cast to unsigned char keeps bytes above 0x7F out of tolower's undefined range.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every failure (bad path, outside root, not a regular file, failed stat) gets this same answer,
// so the client cannot tell them apart.
void setNotFound(HttpResponse& response) {
    response.status = 404;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Not Found";
}

// Compares whole path elements, not characters, so "/srv/www" does not contain "/srv/www2/a". Both
// paths must already be canonical, or ".." elements would slip through.
bool isInside(const fs::path& root, const fs::path& candidate) {
    auto [rootEnd, candidateAt] = std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
    return rootEnd == root.end();
}

// The canonical path of a regular file inside root, or an empty path.
fs::path regularFileInside(const fs::path& canonicalRoot, const fs::path& candidate) {
    // canonical resolves symlinks and "..", so a link inside root that points outside fails
    // isInside, and a missing file fails here with an error.
    std::error_code error;
    const fs::path file = fs::canonical(candidate, error);
    if (error || !isInside(canonicalRoot, file) || !fs::is_regular_file(file, error)) return {};
    return file;
}

// An absolute path is refused because root / absolute would discard root. "../x" passes this check
// but canonicalizes outside root and is refused below.
fs::path resolveInside(const fs::path& canonicalRoot, std::string_view relativePath) {
    const fs::path relative(relativePath);
    if (relativePath.empty() || relative.is_absolute() || relativePath.find('\0') != std::string_view::npos)
        return {};
    return regularFileInside(canonicalRoot, canonicalRoot / relative);
}

// The pre-compressed copy beside `file`, unless it is missing, outside root or older than the file (a
// file changed after the build must not be answered with its old content).
fs::path compressedCopy(const fs::path& canonicalRoot, const fs::path& file, fs::file_time_type modified) {
    // The copy goes through the same containment check, so a ".gz" symlink leading out of root is
    // ignored.
    const fs::path copy = regularFileInside(canonicalRoot, file.string() + std::string(kCompressedSuffix));
    if (copy.empty()) return {};
    std::error_code error;
    const auto copyModified = fs::last_write_time(copy, error);
    // Equal times count as fresh.
    return !error && copyModified >= modified ? copy : fs::path{};
}

std::string httpDate(fs::file_time_type time) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Converts the file clock to the system clock, truncating to seconds, and formats the result
    // in UTC as the fixed-width day-name date HTTP expects.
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

// Each encoding of a file is a representation of its own, with a tag of its own.
std::string entityTag(std::uintmax_t size, fs::file_time_type time, bool compressed) {
    // The quotes belong to the tag. For example, size 1234 compressed gives "\"4d2-<ticks in
    // hex>-gz\"", where 1234 is 0x4d2.
    char text[48];
    std::snprintf(text, sizeof text, "\"%jx-%llx%s\"", size,
                  static_cast<unsigned long long>(time.time_since_epoch().count()), compressed ? "-gz" : "");
    return text;
}

// If-None-Match holds "*" or a comma-separated list of tags; weak tags (W/"...") compare by their value.
bool matchesIfNoneMatch(std::string_view ifNoneMatch, std::string_view tag) {
    // With `<=`, an empty header still yields one empty candidate, which never equals a quoted
    // tag. The loop ends once start passes the end.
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

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The q parameter of one Accept-Encoding entry ("gzip;q=0.5"); 1 when absent, 0 when unreadable.
double quality(std::string_view parameters) {
    // A later q overrides an earlier one. For ";q=0" the first parameter is empty and skipped, the
    // second gives 0. "q=" alone is too short and keeps 1.
    double value = 1;
    std::size_t start = 0;
    while (start < parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', start), parameters.size());
        const std::string_view parameter = trimmed(parameters.substr(start, end - start));
        if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
            const auto text = parameter.substr(2);
            if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) return 0;
        }
        start = end + 1;
    }
    return value;
}

// The size and modification time seen when the hash was taken; a mismatch on either means the file
// changed and must be rehashed.
struct CachedVersion {
    std::uintmax_t size;
    fs::file_time_type modified;
    std::string version;
};

// FNV-1a, 64 bits: enough to tell two builds of a file apart; no secret rests on it.
std::string hashFile(const fs::path& file) {
    // An unopenable file yields an empty version, which no nonempty `v` can match.
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::uint64_t hash = 14695981039346656037ull;
    std::array<char, 1 << 16> chunk;
    // The last read is short and sets failbit, but gcount still holds its bytes, so the tail is
    // hashed before the loop stops.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)]);
            hash *= 1099511628211ull;
        }
    }
    // 16 hex digits plus the terminating NUL.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

// An explicit gzip or x-gzip entry wins over "*", and a later duplicate overrides an earlier one.
// "gzip;q=0, *" gives false; "br, *;q=0.5" gives true; an empty header gives false.
bool acceptsGzip(std::string_view acceptEncoding) {
    std::optional<bool> gzip;
    std::optional<bool> anyCoding;
    std::size_t start = 0;
    while (start < acceptEncoding.size()) {
        const std::size_t end = std::min(acceptEncoding.find(',', start), acceptEncoding.size());
        const std::string_view entry = acceptEncoding.substr(start, end - start);
        const std::size_t semicolon = std::min(entry.find(';'), entry.size());
        const std::string coding = lowerCase(std::string(trimmed(entry.substr(0, semicolon))));
        const bool accepted = quality(entry.substr(semicolon)) > 0;
        if (coding == "gzip" || coding == "x-gzip") gzip = accepted;
        if (coding == "*") anyCoding = accepted;
        start = end + 1;
    }
    return gzip.value_or(anyCoding.value_or(false));
}

// Stats the file outside the lock and hashes with the lock released, so reading one large file
// does not stall requests for others. Two threads may hash the same file at once; the later
// insert_or_assign wins.
std::string contentVersion(const fs::path& file) {
    static std::mutex mutex;
    static std::unordered_map<std::string, CachedVersion> versions;
    std::error_code error;
    const auto size = fs::file_size(file, error);
    const auto modified = error ? fs::file_time_type{} : fs::last_write_time(file, error);
    // A failed stat returns an empty version without touching the cache.
    if (error) return {};
    {
        std::lock_guard lock(mutex);
        const auto found = versions.find(file.string());
        if (found != versions.end() && found->second.size == size && found->second.modified == modified)
            return found->second.version;
    }
    std::string version = hashFile(file);
    std::lock_guard lock(mutex);
    versions.insert_or_assign(file.string(), CachedVersion{size, modified, version});
    return version;
}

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
    // Lowercased, so "LOGO.PNG" matches ".png". Only the last extension counts: "a.tar.gz" is
    // ".gz", which is unknown and gets octet-stream.
    const std::string extension = lowerCase(file.extension().string());
    for (const auto& [known, type] : kTypes)
        if (extension == known) return type;
    return "application/octet-stream";
}

void serveStaticFile(const fs::path& root, std::string_view relativePath, const HttpRequest& request,
                     HttpResponse& response) {
    std::error_code error;
    // The root is canonicalized on each request; if it does not exist, every path is 404.
    const fs::path canonicalRoot = fs::canonical(root, error);
    const fs::path file = error ? fs::path{} : resolveInside(canonicalRoot, relativePath);
    const auto size = file.empty() ? 0 : fs::file_size(file, error);
    const auto modified = file.empty() ? fs::file_time_type{} : fs::last_write_time(file, error);
    if (file.empty() || error) return setNotFound(response);

    const fs::path compressed = compressedCopy(canonicalRoot, file, modified);
    const bool sendCompressed = !compressed.empty() && acceptsGzip(request.header("Accept-Encoding"));
    const std::string version = request.queryParam("v");
    // The hash is of the uncompressed file. A stale `v` from an older build falls back to the
    // one-hour policy rather than pinning new content under an old URL.
    const bool pinned = !version.empty() && version == contentVersion(file);
    const std::string tag = entityTag(size, modified, sendCompressed);
    // Assigning replaces any headers set earlier on this response.
    response.headers = {{"Cache-Control", std::string(pinned ? kPinnedCaching : kRevalidatedCaching)},
                        {"ETag", tag},
                        {"Last-Modified", httpDate(modified)}};
    // Added whenever a compressed copy exists, even if it is not chosen, because the answer for
    // this URL depends on Accept-Encoding.
    if (!compressed.empty()) response.headers.emplace_back("Vary", "Accept-Encoding");
    // A 304 keeps the caching headers just set but leaves body and file empty.
    if (matchesIfNoneMatch(request.header("If-None-Match"), tag)) {
        response.status = 304;
        response.contentType.clear();
        return;
    }
    // The type comes from the uncompressed file, so "app.js.gz" is still sent as JavaScript,
    // marked with Content-Encoding.
    response.contentType = contentTypeFor(file);
    response.file = sendCompressed ? compressed : file;
    if (sendCompressed) response.headers.emplace_back("Content-Encoding", "gzip");
}

}  // namespace corvane::framework::http
