/*
 * Serves file uploads into a session and downloads out of it over HTTP, and tracks the temporary
 * files a session owns. An upload names a live session and a widget handle in its path. The
 * widget's size limit is asked on that session's queue, and the file is taken from a multipart or
 * raw body and written to a new temp file. It is then reported back to the widget as a "completed"
 * event. Downloads are registered in SessionFiles under a random token and served by session id
 * and token. SessionFiles guards its maps with a mutex and deletes its owned files, plus downloads
 * inside its temp folder, when cleared or destroyed.
 */
#include "framework/Files.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "framework/Random.hpp"
#include "framework/SessionRegistry.hpp"
#include "framework/Widget.hpp"
#include "framework/http/HttpServer.hpp"
#include "framework/http/StaticFiles.hpp"

namespace corvane::framework {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kTempNameBytes = 16;
// How long an upload waits for its session to look at the widget; a session busy for longer than the
// browser's own request timeout has lost the upload anyway.
constexpr auto kSessionAnswerTimeout = std::chrono::seconds(80);

void plain(http::HttpResponse& response, int status, std::string text) {
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(text);
}

// "<session>/<rest>" after the route's prefix.
bool splitTarget(std::string_view path, std::string_view prefix, std::string& session, std::string& rest) {
    // Takes exactly two non-empty segments: "/p/abc/h1" with prefix "/p/" gives session "abc" and
    // rest "h1", while "abc/", "/h1", "abc" or "abc/h1/x" fail.
    if (!path.starts_with(prefix)) return false;
    path.remove_prefix(prefix.size());
    const auto slash = path.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return false;
    session = path.substr(0, slash);
    rest = path.substr(slash + 1);
    return rest.find('/') == std::string::npos;
}

struct UploadedFile {
    std::string name;
    std::string_view content;
};

std::string headerParameter(std::string_view header, std::string_view key) {
    // Reads after the first occurrence of key; a quoted value runs to the next quote, a bare one
    // to a semicolon, space or carriage return, and a missing key gives empty.
    const auto at = header.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view value = header.substr(at + key.size());
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return std::string(value.substr(0, value.find('"')));
    }
    return std::string(value.substr(0, value.find_first_of("; \r")));
}

// The first part of a multipart/form-data body that carries a file name.
std::optional<UploadedFile> fileFromMultipart(std::string_view body, std::string_view contentType) {
    const std::string boundary = headerParameter(contentType, "boundary=");
    if (boundary.empty()) return std::nullopt;
    const std::string delimiter = "--" + boundary;
    // Content ends at CRLF plus the delimiter, so the CRLF before the next boundary is not kept in
    // the file.
    const std::string partEnd = "\r\n" + delimiter;
    auto at = body.find(delimiter);
    while (at != std::string_view::npos) {
        const std::string_view rest = body.substr(at + delimiter.size());
        if (rest.starts_with("--")) break;  // the closing delimiter
        const auto headersEnd = rest.find("\r\n\r\n");
        // A part cut short, without a header end or a following delimiter, ends the search with no
        // file.
        if (headersEnd == std::string_view::npos) break;
        const std::string_view headers = rest.substr(0, headersEnd);
        const std::string_view content = rest.substr(headersEnd + 4);
        const auto contentEnd = content.find(partEnd);
        if (contentEnd == std::string_view::npos) break;
        // Parts without filename=, such as plain form fields, are skipped; the first file part is
        // returned and later ones are never read.
        if (headers.find("filename=") != std::string_view::npos)
            return UploadedFile{headerParameter(headers, "filename="), content.substr(0, contentEnd)};
        // The search resumes where this part's content ends, which is where its closing delimiter
        // starts.
        at = body.find(delimiter, static_cast<std::size_t>(content.data() - body.data()) + contentEnd);
    }
    return std::nullopt;
}

std::optional<UploadedFile> fileFromRequest(const http::HttpRequest& request) {
    const std::string contentType = request.header("Content-Type");
    if (contentType.starts_with("multipart/form-data")) return fileFromMultipart(request.body, contentType);
    // A body that is not multipart is taken whole as the file, named by the "name" query
    // parameter.
    return UploadedFile{request.queryParam("name"), request.body};
}

// The upload limit of the widget, asked on the session's queue; nullopt when the handle names no enabled,
// visible upload widget (or the session is gone).
std::optional<std::size_t> uploadLimit(Session& session, const std::string& handle) {
    // The promise is shared so that it stays alive in the posted task even after this function has
    // stopped waiting.
    auto answer = std::make_shared<std::promise<std::optional<std::size_t>>>();
    auto limit = answer->get_future();
    session.post([&session, handle, answer] {
        Widget* widget = session.findByHandle(handle);
        // Widget state is read only inside the posted task, on the session's queue, not on the
        // HTTP thread.
        if (!widget || std::string_view(widget->kind()) != "upload" || !widget->acceptsEvents())
            return answer->set_value(std::nullopt);
        const Json& maxBytes = widget->get("maxBytes");
        // A non-negative integer maxBytes is the limit, and any other value falls back to
        // kDefaultUploadLimit.
        answer->set_value(maxBytes.is_number_integer() && maxBytes >= 0 ? maxBytes.get<std::size_t>()
                                                                        : kDefaultUploadLimit);
    });
    // A session that does not answer within the timeout is treated as gone; the task may still run
    // later and set a value nobody reads.
    if (limit.wait_for(kSessionAnswerTimeout) != std::future_status::ready) return std::nullopt;
    try {
        return limit.get();
    } catch (const std::future_error&) {  // the session ended before it answered
        return std::nullopt;
    }
}

bool writeFile(const fs::path& path, std::string_view content) {
    std::error_code error;
    // A failure to create the folders is ignored here: it surfaces as the stream failing, and only
    // the flush result decides success.
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return static_cast<bool>(out.flush());
}

// The completion handler runs as an event of the session, like any browser event.
void reportCompleted(Session& session, const std::string& handle, Json data) {
    // The task looks the widget up by handle, so a widget removed in the meantime is skipped and
    // gets no event.
    session.post([&session, handle, data = std::move(data)] {
        Widget* widget = session.findByHandle(handle);
        if (!widget || !widget->acceptsEvents()) return;
        EventArgs args;
        args.event = "completed";
        args.data = data;
        widget->dispatch(args);
    });
}

bool isPlainAscii(unsigned char c) {
    // Bytes kept as they are in the quoted fallback name: printable ASCII except quote, backslash
    // and percent.
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%';
}

// RFC 6266: a plain fallback name and the exact UTF-8 name.
std::string attachmentDisposition(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string fallback, encoded;
    // Works byte by byte, so a two-byte UTF-8 letter gives two underscores in the fallback and two
    // %XX escapes in the encoded name; "a b" reads filename="a b"; filename*=UTF-8''a%20b.
    for (unsigned char c : name) {
        fallback += isPlainAscii(c) ? static_cast<char>(c) : '_';
        if (std::isalnum(c) ||
            std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            // High nibble first, in uppercase hex: byte 0xC3 becomes %C3.
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0xF];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace

// ---- SessionFiles ----

SessionFiles::SessionFiles(fs::path tempFolder) : tempFolder_(std::move(tempFolder)) {}

SessionFiles::~SessionFiles() {
    // Runs on destruction as well, so the session's files are removed even if removeAll is never
    // called.
    removeAll();
}

std::string SessionFiles::addDownload(fs::path file, std::string downloadName) {
    // The random token is made before the lock is taken; emplace never overwrites an existing
    // entry.
    std::string token = randomHex(kTokenBytes);
    std::lock_guard lock(mutex_);
    downloads_.emplace(token, DownloadFile{std::move(file), std::move(downloadName)});
    return token;
}

std::optional<DownloadFile> SessionFiles::download(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(token);
    if (it == downloads_.end()) return std::nullopt;
    // Returns a copy, so the caller keeps the path and name after the lock is released.
    return it->second;
}

fs::path SessionFiles::newTempFile() {
    // Only names the file and records it as owned; nothing is created, and removeAll ignores the
    // error for a file never written.
    fs::path file = tempFolder_ / ("cv_" + randomHex(kTempNameBytes));
    std::lock_guard lock(mutex_);
    owned_.push_back(file);
    return file;
}

bool SessionFiles::insideTempFolder(const fs::path& file) const {
    std::error_code error;
    // weakly_canonical resolves ".." segments and links on both paths before they are compared.
    const fs::path folder = fs::weakly_canonical(tempFolder_, error);
    const fs::path candidate = fs::weakly_canonical(file, error);
    if (error) return false;
    auto [folderEnd, candidateAt] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    // The candidate must start with every part of the folder and have at least one more part, so
    // the folder itself does not count.
    return folderEnd == folder.end() && candidateAt != candidate.end();
}

void SessionFiles::removeAll() {
    std::vector<fs::path> doomed;
    {
        std::lock_guard lock(mutex_);
        // Paths are gathered under the lock and deleted after it is released, so no file system
        // call holds the mutex.
        doomed.swap(owned_);
        for (auto& [token, file] : downloads_) {
            // Only downloads inside the temp folder are deleted; files registered from elsewhere
            // stay on disk.
            if (insideTempFolder(file.path)) doomed.push_back(std::move(file.path));
        }
        downloads_.clear();
    }
    for (const auto& file : doomed) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

// ---- helpers ----

std::string readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads in binary mode; a file that cannot be opened throws, and the message names only its
    // file name.
    if (!in) throw std::runtime_error("Arquivo não encontrado: " + file.filename().string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string uploadUrl(const Widget& upload) {
    // Builds kUploadPath, session id, "/" and handle: the exact shape splitTarget takes apart on
    // the upload route.
    return std::string(kUploadPath) + upload.session().id() + "/" + upload.handle();
}

std::string clientFileName(std::string_view name) {
    // Keeps what follows the last slash or backslash, so "C:\dir\a.txt" gives "a.txt".
    const auto separator = name.find_last_of("/\\");
    return std::string(separator == std::string_view::npos ? name : name.substr(separator + 1));
}

// ---- HTTP ----

void FileTransfers::install(http::HttpServer& server) {
    // Besides the handler, the upload route gets uploadBodyLimit, which sizes the accepted body
    // from the request head.
    server.route(
        std::string(kUploadPath), [this](const auto& request, auto& response) { upload(request, response); },
        [this](const http::HttpRequest& head) { return uploadBodyLimit(head); });
    server.route(std::string(kDownloadPath),
                 [this](const auto& request, auto& response) { download(request, response); });
}

void FileTransfers::upload(const http::HttpRequest& request, http::HttpResponse& response) const {
    // The browser shows these texts to the user.
    if (request.method != "POST") return plain(response, 405, "Envio de arquivo inválido.");
    std::string sessionId, handle;
    std::shared_ptr<Session> session;
    // The session is looked up only when the path splits cleanly, so a bad path and an unknown
    // session both answer 404.
    if (splitTarget(request.path, kUploadPath, sessionId, handle)) session = sessions_.find(sessionId);
    if (!session) return plain(response, 404, "Envio de arquivo indisponível.");
    // Blocks this request until the session's queue answers or the timeout passes.
    const auto limit = uploadLimit(*session, handle);
    if (!limit) return plain(response, 404, "Envio de arquivo indisponível.");
    const auto file = fileFromRequest(request);
    if (!file) return plain(response, 400, "Envio de arquivo inválido.");
    // The limit applies to the file's bytes, not to the whole request body.
    if (file->content.size() > *limit)
        return plain(response, 413, "O arquivo excede o tamanho máximo permitido.");

    // The temp file is recorded as owned by the session, so it is deleted along with the session's
    // files.
    const fs::path stored = session->files().newTempFile();
    if (!writeFile(stored, file->content)) {
        logSession(spdlog::level::err, *session, "upload: não foi possível gravar {}", stored.string());
        return plain(response, 500, "Falha ao gravar o arquivo.");
    }
    Json data{
        {"name", clientFileName(file->name)}, {"size", file->content.size()}, {"path", stored.string()}};
    response.contentType = "application/json";
    response.body = Json{{"name", data["name"]}, {"size", data["size"]}}.dump();
    // Posted after the response is filled; the handler runs later on the session's queue.
    reportCompleted(*session, handle, std::move(data));
}

// Only a live session's upload widget takes a body, and no more than its limit plus the multipart framing.
std::size_t FileTransfers::uploadBodyLimit(const http::HttpRequest& head) const {
    // 64 KiB (64 << 10 = 65536 bytes) allowed for boundaries and part headers on top of the file
    // limit.
    constexpr std::size_t kMultipartFraming = 64u << 10;
    std::string sessionId, handle;
    std::shared_ptr<Session> session;
    if (splitTarget(head.path, kUploadPath, sessionId, handle)) session = sessions_.find(sessionId);
    // Zero for an unknown session, or for a handle that names no usable upload widget.
    if (!session) return 0;
    const auto limit = uploadLimit(*session, handle);
    return limit ? *limit + kMultipartFraming : 0;
}

void FileTransfers::download(const http::HttpRequest& request, http::HttpResponse& response) const {
    if (request.method != "GET") return plain(response, 405, "Method Not Allowed");
    std::string sessionId, token;
    std::optional<DownloadFile> file;
    if (splitTarget(request.path, kDownloadPath, sessionId, token)) {
        if (auto session = sessions_.find(sessionId)) file = session->files().download(token);
    }
    // A bad path, an unknown session and an unknown token all give the same 404.
    if (!file) return plain(response, 404, "Not Found");
    response.file = file->path;
    // The body is sent from the stored path, while the content type and attachment name come from
    // the download name.
    response.contentType = std::string(http::contentTypeFor(file->name));
    response.headers.emplace_back("Content-Disposition", attachmentDisposition(file->name));
    response.headers.emplace_back("Cache-Control", "no-store");
}

}  // namespace corvane::framework
