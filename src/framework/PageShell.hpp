#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

// The page at "/": it loads jQuery, the application's own small files and the runtime, which then opens the
// session channel. The heavy browser libraries are not on it: the runtime fetches each one when the first
// widget that needs it is created, from the list the page carries. Every file is named with its content
// version ("?v=..."), so browsers may keep it for good. Built once; every request gets the same text
// (gzip-compressed when the browser accepts it).
class PageShell {
  public:
    struct Library {
        std::string_view name;
        std::vector<std::string_view> files;  // style sheets and scripts, scripts in the order they run
    };

    // The files every page loads, in order (paths relative to the page).
    static const std::vector<std::string_view>& files();
    // The libraries the runtime may fetch later.
    static const std::vector<Library>& libraries();

    // `filesDir` is the folder served as "files/": the versions are hashes of its files' contents.
    explicit PageShell(const std::filesystem::path& filesDir);
    const std::string& html() const { return html_; }
    void serve(const http::HttpRequest& request, http::HttpResponse& response) const;

  private:
    std::string html_;
    std::string compressedHtml_;
};

}  // namespace corvane::framework
