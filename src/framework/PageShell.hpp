#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Json.hpp"
#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

// The page at "/": it loads jQuery, the application's own small files and the runtime (run after the page's
// first paint), which then opens the session channel. The heavy browser libraries are not on it: the runtime
// fetches each one when the first widget that needs it is created, from the list the page carries. Every file
// is named with its content version ("?v=..."), so browsers may keep it for good. Built once; every request
// gets the same text (gzip-compressed when the browser accepts it).
//
// With an early screen (the create operations of the screen a new session shows first, for desktops and for
// phones) the page also carries that screen already drawn: a plain visit sees the form before the runtime
// and the session are there (framework/EarlyScreen.hpp). A start URL with parameters may skip that screen,
// so such a visit gets the page without it.
class PageShell {
  public:
    struct EarlyScreens {
        Json desktop = Json::array();
        Json phone = Json::array();
    };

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
    PageShell(const std::filesystem::path& filesDir, const EarlyScreens& early);
    // The page without an early screen.
    const std::string& html() const { return plain_.html; }
    // The page a request gets.
    const std::string& htmlFor(const http::HttpRequest& request) const { return variantFor(request).html; }
    void serve(const http::HttpRequest& request, http::HttpResponse& response) const;

  private:
    struct Variant {
        std::string html;
        std::string compressed;
    };
    static Variant variant(const std::string& head, const std::string& body);
    const Variant& variantFor(const http::HttpRequest& request) const;

    Variant plain_;
    Variant desktop_;
    Variant phone_;
    bool differsByDevice_ = false;
};

}  // namespace corvane::framework
