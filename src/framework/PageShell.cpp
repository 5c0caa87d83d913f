#include "framework/PageShell.hpp"

#include <fstream>
#include <iterator>

#include "framework/Channel.hpp"
#include "framework/EarlyScreen.hpp"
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
        "files/js/corvane-share.js",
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
        {"codemirror-html",
         {"files/vendor/codemirror/mode/xml/xml.js", "files/vendor/codemirror/mode/javascript/javascript.js",
          "files/vendor/codemirror/mode/css/css.js", "files/vendor/codemirror/mode/htmlmixed/htmlmixed.js"}},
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

constexpr std::string_view kOwnStyles = "files/css/";

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Our own style sheets (small, without url()s that would resolve against the page instead) come inside the
// page, so the first paint waits for no other request. A library's sheet loads without holding the paint
// back: its place in the document keeps the cascade order.
std::string styleTag(const fs::path& filesDir, std::string_view file) {
    if (file.starts_with(kOwnStyles))
        return "<style>\n" + fileText(filesDir / file.substr(kServedPrefix.size())) + "</style>\n";
    return "<link rel=\"stylesheet\" href=\"" + versioned(filesDir, file) +
           "\" media=\"print\" onload=\"this.media='all'\">\n";
}

// The page's scripts, in order, for kScriptRunner.
std::string scriptsElement(const fs::path& filesDir) {
    Json urls = Json::array();
    for (std::string_view file : PageShell::files())
        if (file.ends_with(".js")) urls.push_back(versioned(filesDir, file));
    return "<script type=\"application/json\" id=\"cv-scripts\">" + urls.dump() + "</script>\n";
}

// Fetches and runs the scripts in order once the page has been painted (in a hidden tab, which paints
// nothing, at once): fetched earlier, their download and compiling held the first paint of an early screen
// back on a busy machine. "corvane-scripts" tells the runtime that the last one ran (or failed).
constexpr std::string_view kScriptRunner =
    "<script>{"
    "const run = () => {"
    " const urls = JSON.parse(document.getElementById('cv-scripts').textContent);"
    " urls.forEach((url, i) => {"
    "  const script = document.createElement('script');"
    "  script.src = url;"
    "  script.async = false;"
    "  if (i === urls.length - 1) {"
    "   const ran = () => dispatchEvent(new Event('corvane-scripts'));"
    "   script.addEventListener('load', ran);"
    "   script.addEventListener('error', ran);"
    "  }"
    "  document.head.append(script);"
    " });"
    "};"
    "if (document.visibilityState === 'hidden') run(); else requestAnimationFrame(() => setTimeout(run));"
    "}</script>\n";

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

// After an early screen: a tab that resumes its session (a reload) shows that session's screen instead;
// upper-case fields turn what is typed to upper case as the runtime's do; a button pressed before the runtime
// came is pressed again on the session's own button.
constexpr std::string_view kEarlyScreenScript =
    "<script>{"
    "const early = document.querySelector('[data-cv-early]');"
    "if (sessionStorage.getItem('corvane.sid')) early.remove();"
    "early.addEventListener('input', ({target}) => {"
    " if (!target.classList.contains('cv-upper')) return;"
    " const [start, end] = [target.selectionStart, target.selectionEnd];"
    " target.value = target.value.toUpperCase();"
    " target.setSelectionRange(start, end);"
    "});"
    "early.addEventListener('click', (e) => {"
    " const pressed = e.target.closest('.cv-btn');"
    " if (pressed) early.dataset.pressed = pressed.closest('.cv-widget').id;"
    "});"
    "}</script>\n";

std::string bodyWith(const std::string& earlyMarkup) {
    return "</head>\n<body>\n"
           "<noscript>O CorvaneBI precisa de JavaScript.</noscript>\n" +
           (earlyMarkup.empty() ? std::string() : earlyMarkup + std::string(kEarlyScreenScript)) +
           std::string(kScriptRunner) + "</body>\n</html>\n";
}

}  // namespace

PageShell::PageShell(const fs::path& filesDir) : PageShell(filesDir, EarlyScreens{}) {}

PageShell::PageShell(const fs::path& filesDir, const EarlyScreens& early) {
    std::string head =
        "<!DOCTYPE html>\n"
        "<html lang=\"pt-BR\">\n<head>\n"
        "<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>CorvaneBI</title>\n"
        "<link rel=\"icon\" type=\"image/png\" href=\"files/Images/favicon.png\">\n";
    head += librariesElement(filesDir);
    for (std::string_view file : files())
        if (file.ends_with(".css")) head += styleTag(filesDir, file);
    head += scriptsElement(filesDir);
    plain_ = variant(head, bodyWith({}));
    desktop_ = variant(head, bodyWith(earlyScreenMarkup(early.desktop)));
    phone_ = variant(head, bodyWith(earlyScreenMarkup(early.phone)));
    differsByDevice_ = phone_.html != desktop_.html;
}

PageShell::Variant PageShell::variant(const std::string& head, const std::string& body) {
    std::string html = head + body;
    std::string compressed = http::gzip(html);
    return {std::move(html), std::move(compressed)};
}

const PageShell::Variant& PageShell::variantFor(const http::HttpRequest& request) const {
    if (!request.query.empty()) return plain_;
    return Channel::isPhone(request.header("User-Agent")) ? phone_ : desktop_;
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
    response.headers.emplace_back("Vary",
                                  differsByDevice_ ? "Accept-Encoding, User-Agent" : "Accept-Encoding");
    const Variant& page = variantFor(request);
    const bool compressed = http::acceptsGzip(request.header("Accept-Encoding"));
    if (compressed) response.headers.emplace_back("Content-Encoding", "gzip");
    response.body = compressed ? page.compressed : page.html;
}

}  // namespace corvane::framework
