/*
 * Checks the page shell the server sends and the server's control panel. The PageShell tests read
 * the files folder the build produces and inspect the HTML: inlined style sheets in order, JSON
 * lists of scripts and heavy libraries with versioned URLs, and an early first screen chosen by
 * device. The ServingTest fixture writes a CONFIG.INI into a temporary folder, runs the server
 * module's startup, create and serve steps, and talks to it over HTTP and WebSocket. Panel tests
 * carry the cookie from a GET /server through login attempts, the session list, and ending local
 * or other nodes' sessions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "framework/Json.hpp"
#include "framework/PageShell.hpp"
#include "framework/http/StaticFiles.hpp"
#include "server/ServerModule.hpp"
#include "support/Gunzip.hpp"
#include "support/HttpClient.hpp"
#include "support/TestDatabase.hpp"
#include "support/WebSocketClient.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The server module serving on a free port, with control-panel credentials Admin / Segredo.
class ServingTest : public ::testing::Test {
  protected:
    // The folder name includes the test database's schema, so each test database gets its own
    // folder.
    ServingTest() {
        home = fs::temp_directory_path() / ("corvane-serving-" + db.schema());
        fs::create_directories(home);
        // The configuration points the module at the test database's address and sets the panel
        // user and password the login tests use. The port actually bound is read from the running
        // server below.
        std::ofstream(home / "CONFIG.INI")
            << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=" << db.settings().address
            << "\nPainelUsuario=Admin\nPainelSenha=Segredo\n";
        module = std::make_unique<server::TUniServerModule>(
            server::TUniServerModule::Folders{home, home / "files"});
        // The module is started by startup, then create, then startServing. base is built only
        // once the server is listening.
        module->UniGUIServerModuleServerStartup();
        module->UniGUIServerModuleCreate();
        module->startServing();
        base = "http://127.0.0.1:" + std::to_string(module->httpServer().port());
    }
    ~ServingTest() override {
        // The module is destroyed before the folder it reads from is removed.
        module.reset();
        fs::remove_all(home);
    }

    test::HttpReply get(const std::string& path, const std::string& cookie = {}) {
        return test::httpExchange("GET", base + path, {}, cookieHeader(cookie));
    }
    // Sends the form body with the URL-encoded form content type, plus the panel cookie when one
    // is given.
    test::HttpReply post(const std::string& path, const std::string& form, const std::string& cookie = {}) {
        auto headers = cookieHeader(cookie);
        headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        return test::httpExchange("POST", base + path, form, headers);
    }
    // An empty cookie sends no Cookie header at all. Otherwise another cookie comes first, so the
    // server has to pick the panel cookie out of a list by its name.
    static test::HeaderList cookieHeader(const std::string& cookie) {
        if (cookie.empty()) return {};
        return {{"Cookie", "outro=1; " + std::string(framework::ControlPanel::kCookie) + "=" + cookie}};
    }
    // The panel cookie a reply sets.
    static std::string cookieOf(const test::HttpReply& reply) {
        // The whole Set-Cookie header must match: 64 hex digits, Path=/server, HttpOnly and
        // SameSite=Strict. Any other form gives an empty string, which the tests treat as no
        // cookie.
        std::smatch match;
        const std::string header = reply.header("set-cookie");
        static const std::regex pattern(
            "corvane_panel=([0-9a-f]{64}); Path=/server; HttpOnly; SameSite=Strict");
        return std::regex_match(header, match, pattern) ? match[1].str() : std::string();
    }
    // A GET /server without a cookie starts a new panel session, and its reply must be 200
    // carrying the cookie.
    std::string newPanelSession() {
        const auto reply = get("/server");
        EXPECT_EQ(reply.status, 200);
        return cookieOf(reply);
    }

    // Declared first, so it is built before the constructor uses its schema and settings, and
    // destroyed after the module.
    test::TestDatabase db;
    fs::path home;
    std::unique_ptr<server::TUniServerModule> module;
    std::string base;
};

// The files folder the build makes, libraries included.
const fs::path kBuiltFiles = fs::path(CORVANE_BINARY_DIR) / "files";

// The versioned name the page gives a file of the build.
std::string versionedName(std::string_view file) {
    // substr(6) drops the leading "files/", since kBuiltFiles already is that folder:
    // "files/js/corvane.js" is looked up as kBuiltFiles/js/corvane.js. A file with no version
    // gives a marker text that matches no URL, so the comparison fails and names the file.
    const std::string version = framework::http::contentVersion(kBuiltFiles / file.substr(6));
    return version.empty() ? "<" + std::string(file) + " is not in the build>"
                           : std::string(file) + "?v=" + version;
}

// Libraries the page must not link itself. The runtime loads them later from the cv-libraries
// list.
const std::vector<std::string> kHeavyLibraries = {"html2canvas", "jquery-ui",  "tabulator", "echarts",
                                                  "flatpickr",   "tom-select", "codemirror"};

// Reads the built file as raw bytes, with the same "files/" prefix dropped. A missing file gives
// an empty string.
std::string builtText(std::string_view file) {
    std::ifstream in(kBuiltFiles / file.substr(6), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The JSON array or object of the page's element with that id.
framework::Json pageList(const std::string& html, const std::string& id) {
    // Finds the JSON script element by its exact opening tag and parses the text up to the next
    // closing script tag. A missing element gives null, which the is_array and is_object
    // assertions reject.
    const std::string opening = "<script type=\"application/json\" id=\"" + id + "\">";
    const auto begin = html.find(opening);
    if (begin == std::string::npos) return nullptr;
    const auto from = begin + opening.size();
    return framework::Json::parse(html.substr(from, html.find("</script>", from) - from));
}

// Our own style sheets are inside the page and the icon font's sheet is linked where it stands in the list,
// so the cascade keeps the list's order; the scripts are listed for the runner, in order, each by its
// version.
TEST(PageShell, CarriesItsStyleSheetsInOrderAndListsJqueryTheApplicationsScriptsAndTheRuntimeByVersion) {
    const framework::PageShell shell(kBuiltFiles);
    const std::string& html = shell.html();
    EXPECT_NE(html.find("<html lang=\"pt-BR\">"), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\">"), std::string::npos);
    EXPECT_NE(html.find("<title>CorvaneBI</title>"), std::string::npos);
    const std::vector<std::string> sheetsInOrder = {
        "<style>\n" + builtText("files/css/menuMobile.css") + "</style>",
        "<style>\n" + builtText("files/css/corvaneBI.css") + "</style>",
        "<link rel=\"stylesheet\" href=\"" +
            versionedName("files/vendor/font-awesome/css/font-awesome.min.css") +
            "\" media=\"print\" onload=\"this.media='all'\">",
        "<style>\n" + builtText("files/css/corvane-runtime.css") + "</style>",
    };
    // Each sheet is searched from the end of the previous match, so a sheet that appears only
    // earlier fails the test. That is how the order is checked.
    std::size_t at = 0;
    for (const auto& sheet : sheetsInOrder) {
        const auto found = html.find(sheet, at);
        ASSERT_NE(found, std::string::npos) << sheet.substr(0, 120) << " missing or out of order";
        at = found + sheet.size();
    }
    const framework::Json scripts = pageList(html, "cv-scripts");
    ASSERT_TRUE(scripts.is_array());
    std::vector<std::string> expected;
    // jQuery comes first, then its plugins and helper scripts, then the application's own scripts,
    // each by its versioned name.
    for (const char* file :
         {"files/vendor/jquery/jquery.min.js", "files/js/jquery.debouncedresize.js",
          "files/js/widget_circle.min.js", "files/js/BadgeText.js", "files/js/corvane.js",
          "files/js/corvane-grid.js", "files/js/corvane-chart.js", "files/js/corvane-share.js"})
        expected.push_back(versionedName(file));
    EXPECT_EQ(scripts, framework::Json(expected));
    // Every href of a link element is checked against the heavy library names. A match means the
    // page loads that library itself.
    static const std::regex linked("<link [^>]*href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), linked); it != std::sregex_iterator(); ++it)
        for (const auto& library : kHeavyLibraries)
            EXPECT_EQ((*it)[1].str().find(library), std::string::npos)
                << library << " is loaded by the page itself";
}

// The runtime fetches each library later from the list the page carries: every file of it in the build,
// named by its version, scripts in the order they must run.
TEST(PageShell, ListsEveryHeavyLibraryWithItsVersionedFilesForTheRuntime) {
    const auto listed = pageList(framework::PageShell(kBuiltFiles).html(), "cv-libraries");
    ASSERT_TRUE(listed.is_object());
    for (const auto& library : kHeavyLibraries) EXPECT_TRUE(listed.contains(library)) << library;
    // For each library the shell declares, the page lists one URL per file, in the same order,
    // each with its versioned name.
    for (const auto& library : framework::PageShell::libraries()) {
        const auto& urls = listed.at(std::string(library.name));
        ASSERT_EQ(urls.size(), library.files.size()) << library.name;
        for (std::size_t i = 0; i < urls.size(); ++i)
            EXPECT_EQ(urls[i], versionedName(library.files[i])) << library.name;
    }
    // The codemirror core script must be listed before the SQL mode file, since scripts are listed
    // in the order they must run.
    const auto& codemirror = listed.at("codemirror");
    EXPECT_LT(std::find(codemirror.begin(), codemirror.end(),
                        versionedName("files/vendor/codemirror/codemirror.js")),
              std::find(codemirror.begin(), codemirror.end(),
                        versionedName("files/vendor/codemirror/mode/sql/sql.js")));
}

// With an early screen a plain visit gets the first screen drawn, the phone's on a phone; a start URL with
// parameters (it may log in and skip that screen) gets the page without it.
TEST(PageShell, CarriesTheEarlyScreenOfTheDeviceOnlyOnAVisitWithoutParameters) {
    // Builds a one-op create list for a page named Login, with a width that tells the two screens
    // apart: 35% and 80%.
    const auto page = [](const char* width) {
        return framework::Json::array({{{"op", "create"},
                                        {"w", "w1"},
                                        {"kind", "page"},
                                        {"name", "Login"},
                                        {"id", "Login_id"},
                                        {"props", {{"width", width}}}}});
    };
    // The first early screen serves desktop agents and the second serves phone agents, as the
    // checks below show.
    const framework::PageShell shell(kBuiltFiles, {page("35%"), page("80%")});
    // Serves a GET with the given agent and gzip accepted, optionally with a query parameter. The
    // response must carry exactly one Vary header naming both inputs, and its gunzipped body must
    // equal htmlFor for the same request.
    const auto served = [&](const char* userAgent, bool withQuery) {
        framework::http::HttpRequest request;
        request.method = "GET";
        request.headers = {{"User-Agent", userAgent}, {"Accept-Encoding", "gzip"}};
        if (withQuery) request.query = {{"usuario", "ana"}};
        framework::http::HttpResponse response;
        shell.serve(request, response);
        EXPECT_EQ(std::count(response.headers.begin(), response.headers.end(),
                             std::pair<std::string, std::string>{"Vary", "Accept-Encoding, User-Agent"}),
                  1);
        const std::string html = test::gunzip(response.body).value_or("<not gzip>");
        EXPECT_EQ(html, shell.htmlFor(request));
        return html;
    };
    const std::string desktop = served("Mozilla/5.0 (X11; Linux x86_64)", false);
    const std::string phone = served("Mozilla/5.0 (Linux; Android 14) Mobile", false);
    // The early screen's root element carries data-cv-early and the width from its props as an
    // inline style.
    EXPECT_NE(desktop.find("id=\"Login_id\" data-cv-early style=\"width: 35%;\""), std::string::npos)
        << desktop;
    EXPECT_NE(phone.find("id=\"Login_id\" data-cv-early style=\"width: 80%;\""), std::string::npos) << phone;
    // With a query, either device gets the plain shell with no early screen.
    for (const char* userAgent : {"Mozilla/5.0 (X11; Linux x86_64)", "Android"})
        EXPECT_EQ(served(userAgent, true), shell.html());
    EXPECT_EQ(shell.html().find("data-cv-early"), std::string::npos);
    // Everything before <body> is identical with and without the early screen. Only the body
    // differs.
    EXPECT_EQ(desktop.substr(0, desktop.find("<body>")), shell.html().substr(0, shell.html().find("<body>")));
}

TEST_F(ServingTest, RootServesThePageShellAndTheChannelStartsASession) {
    const auto page = get("/");
    EXPECT_EQ(page.status, 200);
    // The expected page is built from the module's own files folder.
    const std::string html = framework::PageShell(home / "files").html();
    EXPECT_EQ(page.body, html);
    // Without Accept-Encoding the body goes uncompressed, but Vary still names Accept-Encoding
    // because the reply depends on it.
    EXPECT_EQ(page.header("content-encoding"), "");
    EXPECT_EQ(page.header("vary"), "Accept-Encoding");
    // With gzip accepted, the same page goes compressed and marked no-cache.
    const auto compressed = test::httpExchange("GET", base + "/", {}, {{"Accept-Encoding", "gzip, deflate"}});
    EXPECT_EQ(compressed.header("content-encoding"), "gzip");
    EXPECT_EQ(compressed.header("cache-control"), "no-cache");
    EXPECT_EQ(test::gunzip(compressed.body).value_or("<not gzip>"), html);

    test::WebSocketClient client(module->httpServer().port());
    // The same server carries the channel: a hello on a WebSocket starts a session that the
    // module's registry can find.
    client.send(R"({"t":"hello","url":""})");
    const auto reset = framework::Json::parse(*client.receive());
    EXPECT_TRUE(module->sessions().find(reset["sid"]));
}

TEST_F(ServingTest, PanelLoginIgnoresCaseAndTheThirdFailureEndsThePanelSession) {
    const std::string cookie = newPanelSession();
    ASSERT_FALSE(cookie.empty());
    // The first two wrong passwords return the login page again with an error message.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto reply = post("/server/login", "user=Admin&password=errada", cookie);
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find("Usuário ou senha inválidos."), std::string::npos);
    }
    // The third failure on the same panel session answers 403 and ends that panel session.
    const auto failed = post("/server/login", "user=Admin&password=errada", cookie);
    EXPECT_EQ(failed.status, 403);
    EXPECT_NE(failed.body.find("Login Failed"), std::string::npos);

    // With the ended cookie even the right password gives a 200 page instead of the redirect, and
    // /server shows no session list.
    const auto afterwards = post("/server/login", "user=Admin&password=Segredo", cookie);
    EXPECT_EQ(afterwards.status, 200) << "the ended panel session cannot log in";
    EXPECT_EQ(get("/server", cookie).body.find("Sessões ativas"), std::string::npos);

    const std::string fresh = newPanelSession();
    // User and password are compared ignoring case: ADMIN and sEGREDO match Admin and Segredo from
    // the configuration. A successful login answers 303 to /server.
    const auto valid = post("/server/login", "user=ADMIN&password=sEGREDO", fresh);
    EXPECT_EQ(valid.status, 303);
    EXPECT_EQ(valid.header("location"), "/server");
    EXPECT_NE(get("/server", fresh).body.find("Sessões ativas"), std::string::npos);
}

TEST_F(ServingTest, APostWithoutAPanelSessionIsNoAttempt) {
    // A login post without a panel cookie is not counted as an attempt. It only starts a panel
    // session, sets its cookie and logs nobody in.
    const auto reply = post("/server/login", "user=Admin&password=Segredo");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(cookieOf(reply).empty()) << "a panel session starts instead";
    EXPECT_EQ(reply.body.find("Sessões ativas"), std::string::npos);
}

TEST_F(ServingTest, LoggedInPanelListsSessionsAndEndsOne) {
    framework::SessionInfo info;
    info.remoteAddress = "10.1.2.3";
    info.userAgent = "<b>Navegador</b>";
    // The session is created straight in the module's registry with a callback that does nothing,
    // so no socket is needed.
    const auto session = module->sessions().create(info, [](std::string) {});

    const std::string outsider = newPanelSession();
    // A panel session that never logged in also gets a redirect when it asks to end a session, but
    // its page lists no ids and the session survives.
    EXPECT_EQ(post("/server/end", "id=" + session->id(), outsider).status, 303);
    EXPECT_EQ(get("/server", outsider).body.find(session->id()), std::string::npos);

    const std::string cookie = newPanelSession();
    ASSERT_EQ(post("/server/login", "user=admin&password=segredo", cookie).status, 303);
    const std::string list = get("/server", cookie).body;
    EXPECT_NE(list.find(session->id()), std::string::npos);
    EXPECT_NE(list.find("10.1.2.3"), std::string::npos);
    // The user agent is shown HTML-escaped, and the raw tag must not appear.
    EXPECT_NE(list.find("&lt;b&gt;Navegador&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(list.find("<b>Navegador"), std::string::npos);
    EXPECT_TRUE(module->sessions().find(session->id())) << "the outsider ended nothing";

    EXPECT_EQ(post("/server/end", "id=" + session->id(), cookie).status, 303);
    // Ending happens on another thread, so this polls up to 1000 times at 5 ms, five seconds in
    // all, until the session is gone.
    for (int i = 0; i < 1000 && module->sessions().find(session->id()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(module->sessions().find(session->id()));
}

TEST_F(ServingTest, LoggedInPanelListsAndEndsTheSessionsOfOtherNodes) {
    std::vector<std::string> endedElsewhere;
    // The panel gets two functions for other nodes: one returns their sessions and one ends a
    // session given its id and a message.
    module->controlPanel().setOtherNodes({[] {
                                              return std::vector<framework::OtherNodeSession>{
                                                  {"abc123", "no2", "<MARIA>", "10.9.9.9", "hoje"}};
                                          },
                                          [&](const std::string& id, const std::string& message) {
                                              endedElsewhere.push_back(id + "|" + message);
                                          }});
    const std::string outsider = newPanelSession();
    // Without a login, the end request reaches no other node.
    EXPECT_EQ(post("/server/end", "id=abc123", outsider).status, 303);
    EXPECT_TRUE(endedElsewhere.empty());

    const std::string cookie = newPanelSession();
    ASSERT_EQ(post("/server/login", "user=admin&password=segredo", cookie).status, 303);
    const std::string list = get("/server", cookie).body;
    for (const char* text : {"Sessões em outros nós: 1", "no2", "abc123", "&lt;MARIA&gt;", "10.9.9.9"})
        EXPECT_NE(list.find(text), std::string::npos) << text;
    EXPECT_EQ(post("/server/end", "id=abc123", cookie).status, 303);
    // After login, the end is forwarded once, with the fixed administrator message.
    EXPECT_EQ(endedElsewhere, std::vector<std::string>{"abc123|Sessão encerrada pelo administrador."});
}

}  // namespace
