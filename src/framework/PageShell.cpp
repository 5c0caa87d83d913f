#include "framework/PageShell.hpp"

#include "framework/Json.hpp"
#include "framework/http/Gzip.hpp"
#include "framework/http/StaticFiles.hpp"

namespace corvane::framework {

namespace fs = std::filesystem;

const std::vector<std::string_view>& PageShell::files() {
    static const std::vector<std::string_view> kFiles = {
        // jQuery first: the application's files and the runtime build on it.
        "files/vendor/jquery/jquery.min.js",
        // The application's own small files, in the order the application lists them. Its html2canvas.js and
        // jquery-ui.min.js are libraries like the others below and come when a widget needs them.
        "files/css/menuMobile.css",
        "files/css/corvaneBI.css",
        "files/js/jquery.debouncedresize.js",
        "files/js/widget_circle.min.js",
        "files/js/BadgeText.js",
        "files/vendor/font-awesome/css/font-awesome.min.css",
        // The runtime last: it finds every file above in place.
        "files/css/corvane-runtime.css",
        "files/js/corvane.js",
        "files/js/corvane-grid.js",
        "files/js/corvane-chart.js",
    };
    return kFiles;
}

const std::vector<PageShell::Library>& PageShell::libraries() {
    static const std::vector<Library> kLibraries = {
        {"jquery-ui", {"files/vendor/jquery-ui/jquery-ui.min.css", "files/js/jquery-ui.min.js"}},
        {"html2canvas", {"files/js/html2canvas.js"}},
        {"tabulator",
         {"files/vendor/tabulator/tabulator.min.css", "files/vendor/tabulator/tabulator.min.js"}},
        {"echarts", {"files/vendor/echarts/echarts.min.js", "files/vendor/echarts/i18n/langPT-br.js"}},
        {"flatpickr",
         {"files/vendor/flatpickr/flatpickr.min.css", "files/vendor/flatpickr/flatpickr.min.js",
          "files/vendor/flatpickr/l10n/pt.js"}},
        {"tom-select",
         {"files/vendor/tom-select/tom-select.default.min.css",
          "files/vendor/tom-select/tom-select.complete.min.js"}},
        {"codemirror",
         {"files/vendor/codemirror/codemirror.css", "files/vendor/codemirror/codemirror.js",
          "files/vendor/codemirror/mode/sql/sql.js", "files/vendor/codemirror/addon/hint/show-hint.css",
          "files/vendor/codemirror/addon/hint/show-hint.js", "files/vendor/codemirror/addon/hint/sql-hint.js",
          "files/vendor/codemirror/addon/edit/matchbrackets.js"}},
    };
    return kLibraries;
}

namespace {

constexpr std::string_view kServedPrefix = "files/";

// The page's name for a file, with the version of its content when the file is there.
std::string versioned(const fs::path& filesDir, std::string_view file) {
    const std::string version = http::contentVersion(filesDir / file.substr(kServedPrefix.size()));
    return version.empty() ? std::string(file) : std::string(file) + "?v=" + version;
}

std::string tagFor(std::string_view file, const std::string& url) {
    // Deferred scripts still run in document order, after the page is parsed.
    if (file.ends_with(".css")) return "<link rel=\"stylesheet\" href=\"" + url + "\">\n";
    return "<script defer src=\"" + url + "\"></script>\n";
}

// The runtime reads the libraries from this element: {"name": ["files/...?v=...", ...], ...}.
std::string librariesElement(const fs::path& filesDir) {
    Json libraries = Json::object();
    for (const auto& library : PageShell::libraries()) {
        Json urls = Json::array();
        for (std::string_view file : library.files) urls.push_back(versioned(filesDir, file));
        libraries[std::string(library.name)] = std::move(urls);
    }
    return "<script type=\"application/json\" id=\"cv-libraries\">" + libraries.dump() + "</script>\n";
}

}  // namespace

PageShell::PageShell(const fs::path& filesDir) {
    html_ =
        "<!DOCTYPE html>\n"
        "<html lang=\"pt-BR\">\n<head>\n"
        "<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>CorvaneBI</title>\n"
        "<link rel=\"icon\" type=\"image/png\" href=\"files/Images/favicon.png\">\n";
    html_ += librariesElement(filesDir);
    for (std::string_view file : files()) html_ += tagFor(file, versioned(filesDir, file));
    html_ +=
        "</head>\n<body>\n"
        "<noscript>O CorvaneBI precisa de JavaScript.</noscript>\n"
        "</body>\n</html>\n";
    compressedHtml_ = http::gzip(html_);
}

void PageShell::serve(const http::HttpRequest& request, http::HttpResponse& response) const {
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "Method Not Allowed";
        return;
    }
    response.contentType = "text/html; charset=utf-8";
    // The shell names the versions of the runtime's files; a cached copy could pair an old page with a new
    // runtime.
    response.headers.emplace_back("Cache-Control", "no-cache");
    // No other site may frame the application and trick its users into clicks.
    response.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Vary", "Accept-Encoding");
    const bool compressed = http::acceptsGzip(request.header("Accept-Encoding"));
    if (compressed) response.headers.emplace_back("Content-Encoding", "gzip");
    response.body = compressed ? compressedHtml_ : html_;
}

}  // namespace corvane::framework
