#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

// The page at "/": it loads the application's own files, the browser libraries and the runtime, which
// then opens the session channel. Built once; every request gets the same text.
class PageShell {
  public:
    // The files every page loads, in order (paths relative to the page).
    static const std::vector<std::string_view>& files();

    PageShell();
    const std::string& html() const { return html_; }
    void serve(const http::HttpRequest& request, http::HttpResponse& response) const;

  private:
    std::string html_;
};

}  // namespace corvane::framework
