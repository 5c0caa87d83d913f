#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::framework {

namespace http {
class HttpServer;
struct HttpRequest;
struct HttpResponse;
}  // namespace http

class SessionRegistry;
class Widget;

inline constexpr std::string_view kUploadPath = "/upload/";
inline constexpr std::string_view kDownloadPath = "/download/";
// Upload limit of an upload widget without a "maxBytes" property.
inline constexpr std::size_t kDefaultUploadLimit = 20u << 20;

// A file the browser may fetch, under the name the user sees.
struct DownloadFile {
    std::filesystem::path path;
    std::string name;
};

// The files of one session: downloads registered for it (by unguessable token) and the uploads stored for
// it under the temporary folder. Everything of ours under that folder is removed when the session ends;
// files elsewhere are only unregistered. Thread-safe: HTTP requests read it from worker threads.
class SessionFiles {
  public:
    explicit SessionFiles(std::filesystem::path tempFolder);
    ~SessionFiles();
    SessionFiles(const SessionFiles&) = delete;
    SessionFiles& operator=(const SessionFiles&) = delete;

    const std::filesystem::path& tempFolder() const { return tempFolder_; }

    // Returns the token of the download URL.
    std::string addDownload(std::filesystem::path file, std::string downloadName);
    std::optional<DownloadFile> download(const std::string& token) const;
    // A fresh name of ours under the temporary folder (the file is not created).
    std::filesystem::path newTempFile();
    void removeAll();

  private:
    bool insideTempFolder(const std::filesystem::path& file) const;

    const std::filesystem::path tempFolder_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, DownloadFile> downloads_;
    std::vector<std::filesystem::path> owned_;
};

// The bytes of a file; throws std::runtime_error naming the file when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

// Where the browser posts the file of an upload widget.
std::string uploadUrl(const Widget& upload);

// The client's file name without any folder, whichever separator its system uses.
std::string clientFileName(std::string_view name);

// POST /upload/<session>/<widget handle>: one file, as the raw body with the name in the query parameter
// "name", or as multipart/form-data (the first part that carries a file name). The file is stored under the
// session's temporary folder with a name of ours, then the upload widget's "completed" event runs with data
// {name, size, path}. Answers 404 for an unknown session or a widget that is no enabled, visible upload,
// 413 above the widget's "maxBytes" (default kDefaultUploadLimit).
//
// GET /download/<session>/<token>: a file registered for that session, as an attachment under its name.
class FileTransfers {
  public:
    explicit FileTransfers(SessionRegistry& sessions) : sessions_(sessions) {}

    void install(http::HttpServer& server);
    void upload(const http::HttpRequest& request, http::HttpResponse& response) const;
    std::size_t uploadBodyLimit(const http::HttpRequest& head) const;
    void download(const http::HttpRequest& request, http::HttpResponse& response) const;

  private:
    SessionRegistry& sessions_;
};

}  // namespace corvane::framework
