#include "framework/PageShell.hpp"

namespace corvane::framework {

const std::vector<std::string_view>& PageShell::files() {
    static const std::vector<std::string_view> kFiles = {
        // jQuery first: the application's files include jQuery UI and plug-ins built on it.
        "files/vendor/jquery/jquery.min.js",
        // The application's own files, in the order the application lists them. Its html2canvas.js and
        // jquery-ui.min.js are the libraries themselves, so the vendor folder's copies are not loaded.
        "files/js/html2canvas.js",
        "files/css/menuMobile.css",
        "files/css/corvaneBI.css",
        "files/js/jquery-ui.min.js",
        "files/js/jquery.debouncedresize.js",
        "files/js/widget_circle.min.js",
        "files/js/BadgeText.js",
        // Browser libraries the widget kinds are drawn with.
        "files/vendor/jquery-ui/jquery-ui.min.css",
        "files/vendor/font-awesome/css/font-awesome.min.css",
        "files/vendor/tabulator/tabulator.min.css",
        "files/vendor/tabulator/tabulator.min.js",
        "files/vendor/echarts/echarts.min.js",
        "files/vendor/echarts/i18n/langPT-br.js",
        "files/vendor/flatpickr/flatpickr.min.css",
        "files/vendor/flatpickr/flatpickr.min.js",
        "files/vendor/flatpickr/l10n/pt.js",
        "files/vendor/tom-select/tom-select.default.min.css",
        "files/vendor/tom-select/tom-select.complete.min.js",
        "files/vendor/codemirror/codemirror.css",
        "files/vendor/codemirror/codemirror.js",
        "files/vendor/codemirror/mode/sql/sql.js",
        "files/vendor/codemirror/addon/hint/show-hint.css",
        "files/vendor/codemirror/addon/hint/show-hint.js",
        "files/vendor/codemirror/addon/hint/sql-hint.js",
        "files/vendor/codemirror/addon/edit/matchbrackets.js",
        // The runtime last: it finds every library in place.
        "files/css/corvane-runtime.css",
        "files/js/corvane.js",
        "files/js/corvane-grid.js",
    };
    return kFiles;
}

namespace {

std::string tagFor(std::string_view file) {
    // Deferred scripts still run in document order, after the page is parsed.
    if (file.ends_with(".css")) return "<link rel=\"stylesheet\" href=\"" + std::string(file) + "\">\n";
    return "<script defer src=\"" + std::string(file) + "\"></script>\n";
}

}  // namespace

PageShell::PageShell() {
    html_ =
        "<!DOCTYPE html>\n"
        "<html lang=\"pt-BR\">\n<head>\n"
        "<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>CorvaneBI</title>\n"
        "<link rel=\"icon\" type=\"image/png\" href=\"files/Images/favicon.png\">\n";
    for (std::string_view file : files()) html_ += tagFor(file);
    html_ +=
        "</head>\n<body>\n"
        "<noscript>O CorvaneBI precisa de JavaScript.</noscript>\n"
        "</body>\n</html>\n";
}

void PageShell::serve(const http::HttpRequest& request, http::HttpResponse& response) const {
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "Method Not Allowed";
        return;
    }
    response.contentType = "text/html; charset=utf-8";
    // The shell names the runtime's files; a cached copy could pair an old page with a new runtime.
    response.headers.emplace_back("Cache-Control", "no-cache");
    // No other site may frame the application and trick its users into clicks.
    response.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.body = html_;
}

}  // namespace corvane::framework
