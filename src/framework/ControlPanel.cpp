/*
 * Serves the administrator's panel at /server as plain HTML. A random cookie token names a panel
 * session in panels_, which tracks login attempts and whether the login succeeded. handle routes
 * each request under mutex_, and it copies the tabs or the other-node hooks and releases the lock
 * before running queries or ending remote sessions. Logins pass through the shared login throttle
 * and then the application's check. Ending a session tries this node's registry first and asks the
 * other nodes only when the id is not found here.
 */
#include "framework/ControlPanel.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "framework/HtmlText.hpp"
#include "framework/LoginThrottle.hpp"
#include "framework/Random.hpp"
#include "framework/SessionRegistry.hpp"
#include "framework/UrlQuery.hpp"

namespace corvane::framework {

namespace {

// Random bytes behind each panel cookie token.
constexpr std::size_t kTokenBytes = 32;
// A panel session idle longer than this is dropped when it is looked up, or before a new one is
// made.
constexpr auto kPanelIdle = std::chrono::minutes(30);
// At this many stored panel sessions, the least recently used one is evicted to make room.
constexpr std::size_t kMaxPanelSessions = 1000;
constexpr const char* kEndedByPanel = "Sessão encerrada pelo administrador.";

// Takes the first cookie whose name matches exactly, because the name must be followed by '='; a
// cookie named "corvane_panelx" does not match. Returns empty when the cookie is absent.
std::string cookieValue(const http::HttpRequest& request, std::string_view name) {
    const std::string cookies = request.header("Cookie");
    std::string_view rest = cookies;
    while (!rest.empty()) {
        const auto end = rest.find(';');
        std::string_view pair = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        if (pair.starts_with(name) && pair.substr(name.size()).starts_with('='))
            return std::string(pair.substr(name.size() + 1));
    }
    return {};
}

// Reads the body as a URL-encoded form and uses the first match. A missing field and an empty
// field both give an empty string.
std::string formValue(const http::HttpRequest& request, std::string_view name) {
    for (const auto& [key, value] : decodeQuery(request.body)) {
        if (key == name) return value;
    }
    return {};
}

// Converts a steady-clock instant to wall-clock time by subtracting the steady time elapsed since
// then from the system clock's now. An activity 90 s ago becomes now minus 90 s.
std::string localTime(std::chrono::steady_clock::time_point at) {
    const auto wallClock =
        std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::steady_clock::now() - at);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(wallClock);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

// Wraps an already escaped body in the panel's page, so callers must escape any text they insert.
std::string page(const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"UTF-8\">"
           "<title>CorvaneBI - Painel de controle</title><style>"
           "body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
           "td,th{border:1px solid #ccc;padding:4px 8px;text-align:left}.erro{color:#b00}"
           "</style></head><body><h1>Painel de controle</h1>\n" +
           body + "</body></html>\n";
}

std::string loginForm(const std::string& message) {
    std::string body;
    if (!message.empty()) body += "<p class=\"erro\">" + escapeHtml(message) + "</p>\n";
    body +=
        "<form method=\"post\" action=\"/server/login\">"
        "<p><label>Usuário <input name=\"user\" autocomplete=\"username\"></label></p>"
        "<p><label>Senha <input name=\"password\" type=\"password\" "
        "autocomplete=\"current-password\"></label></p>"
        "<p><button type=\"submit\">Entrar</button></p></form>\n";
    return page(body);
}

void html(http::HttpResponse& response, int status, std::string body) {
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(body);
}

// 303 turns a POST into a GET of the panel, so reloading the page does not resend the form.
void redirectToPanel(http::HttpResponse& response) {
    response.status = 303;
    response.headers.emplace_back("Location", ControlPanel::kPath);
}

// The id is escaped because it goes inside a quoted attribute.
std::string endButton(const std::string& id) {
    return "<form method=\"post\" action=\"/server/end\"><input type=\"hidden\" name=\"id\" value=\"" +
           escapeHtml(id) + "\"><button type=\"submit\">Encerrar</button></form>";
}

std::string tableHtml(const ControlPanelTable& table) {
    std::string html = "<table><tr>";
    for (const auto& column : table.columns) html += "<th>" + escapeHtml(column) + "</th>";
    html += "</tr>\n";
    for (const auto& row : table.rows) {
        html += "<tr>";
        for (const auto& cell : row) html += "<td>" + escapeHtml(cell) + "</td>";
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

std::string tabPage(const std::string& navigation, const std::string& caption,
                    const ControlPanel::TabContent& content) {
    std::string body = navigation + "<h2>" + escapeHtml(caption) + "</h2>\n";
    // The tab's content runs here, outside the panel's lock, and a failure shows its message in
    // place of the table.
    try {
        body += tableHtml(content());
    } catch (const std::exception& e) {
        body += "<p class=\"erro\">" + escapeHtml(e.what()) + "</p>\n";
    }
    return page(body);
}

// With expire and an empty token, Max-Age=0 deletes the browser's cookie.
void setCookie(http::HttpResponse& response, const std::string& token, bool expire = false) {
    response.headers.emplace_back("Set-Cookie", std::string(ControlPanel::kCookie) + "=" + token +
                                                    "; Path=/server; HttpOnly; SameSite=Strict" +
                                                    (expire ? "; Max-Age=0" : ""));
}

}  // namespace

ControlPanel::ControlPanel(SessionRegistry& sessions, LoginCheck check)
    : sessions_(sessions), check_(std::move(check)) {}

void ControlPanel::install(http::HttpServer& server) {
    server.route(kPath, [this](const auto& request, auto& response) { handle(request, response); });
}

void ControlPanel::handle(const http::HttpRequest& request, http::HttpResponse& response) {
    // An administrator's page: never cached, never framed, no scripts.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                                  "frame-ancestors 'none'");
    const std::string token = cookieValue(request, kCookie);
    std::unique_lock lock(mutex_);
    const std::string& path = request.path;
    if (path == kPath && request.method == "GET") {
        const PanelSession* panel = panelSession(token);
        // An unknown or expired cookie gets a fresh token and the login form.
        if (!panel) {
            newPanelSession(response);
            return html(response, 200, loginForm(""));
        }
        if (!panel->loggedIn) return html(response, 200, loginForm(""));
        if (request.queryParam("tab").empty()) {
            const std::string links = navigation();
            // A copy, so the hooks stay valid after unlocking even if setOtherNodes replaces them
            // meanwhile.
            const OtherNodes others = otherNodes_;
            lock.unlock();  // the other nodes' sessions come from a query
            return html(response, 200, sessionsPage(links, others));
        }
        const Tab* tab = requestedTab(request);
        if (!tab) return html(response, 404, page("<p>Página não encontrada.</p>"));
        // The tab may take its time (a query): it runs on a copy, without holding up the other panels.
        const Tab shown = *tab;
        const std::string links = navigation();
        lock.unlock();
        return html(response, 200, tabPage(links, shown.caption, shown.content));
    }
    // Any other GET path, and every method other than GET or POST, ends here as 404.
    if (request.method != "POST") return html(response, 404, page("<p>Página não encontrada.</p>"));
    if (path == "/server/login") return login(token, request, response);
    if (path == "/server/end") {
        const PanelSession* panel = panelSession(token);
        // Without a logged-in panel session, nothing is ended.
        if (!panel || !panel->loggedIn) return redirectToPanel(response);
        const OtherNodes others = otherNodes_;
        lock.unlock();  // ending a session of another node writes to the database
        return endSession(request, response, others);
    }
    html(response, 404, page("<p>Página não encontrada.</p>"));
}

// Runs with the panel's lock held. The attempt counter goes up before the check, so the first
// attempt is passed as 1.
void ControlPanel::login(const std::string& token, const http::HttpRequest& request,
                         http::HttpResponse& response) {
    PanelSession* panel = panelSession(token);
    // No attempt counts without a panel session: dropping the cookie does not reset the count for free.
    if (!panel) {
        newPanelSession(response);
        return html(response, 200, loginForm(""));
    }
    const std::string user = formValue(request, "user");
    auto& throttle = loginThrottle();
    // A throttled attempt is checked as an empty one: refused, and counted like any other.
    const bool allowed = throttle.allows(request.remoteAddress, user);
    // A throttled attempt reaches the check with an empty user and password, but its attempt
    // number still goes up.
    const auto outcome = check_(allowed ? user : std::string(),
                                allowed ? formValue(request, "password") : std::string(), ++panel->attempts);
    // The throttle hears the outcome of every attempt, throttled ones included.
    if (outcome == ControlPanelLogin::Valid)
        throttle.succeeded(user);
    else
        throttle.failed(request.remoteAddress, user);
    switch (outcome) {
        case ControlPanelLogin::Valid:
            panel->loggedIn = true;
            return redirectToPanel(response);
        case ControlPanelLogin::Invalid:
            return html(response, 200, loginForm("Usuário ou senha inválidos."));
        // The panel session and its cookie are removed, so later requests start a new panel
        // session.
        case ControlPanelLogin::Ended:
            panels_.erase(token);
            setCookie(response, "", true);
            return html(response, 403, page("<p class=\"erro\">Login Failed</p>\n"));
    }
}

// Tries this node's registry first. Only when it does not end the id, the end hook is set and the
// id is not empty, is another node asked. The response always redirects to the panel.
void ControlPanel::endSession(const http::HttpRequest& request, http::HttpResponse& response,
                              const OtherNodes& others) {
    const std::string id = formValue(request, "id");
    if (!sessions_.end(id, kEndedByPanel) && others.end && !id.empty()) {
        try {
            others.end(id, kEndedByPanel);
        } catch (const std::exception&) {
            // the list shows the session still active; the administrator may try again
        }
    }
    redirectToPanel(response);
}

void ControlPanel::addTab(std::string caption, TabContent content) {
    std::lock_guard lock(mutex_);
    // A tab's number in the URL is its position plus one.
    tabs_.push_back({std::move(caption), std::move(content)});
}

void ControlPanel::setOtherNodes(OtherNodes otherNodes) {
    std::lock_guard lock(mutex_);
    otherNodes_ = std::move(otherNodes);
}

// Compares the text exactly, so "0", "01" or a number past the last tab matches nothing and gives
// 404.
const ControlPanel::Tab* ControlPanel::requestedTab(const http::HttpRequest& request) const {
    const std::string number = request.queryParam("tab");
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (number == std::to_string(i + 1)) return &tabs_[i];
    }
    return nullptr;
}

std::string ControlPanel::navigation() const {
    if (tabs_.empty()) return {};
    std::string links = "<p><a href=\"/server\">Sessões</a>";
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        links += " | <a href=\"/server?tab=" + std::to_string(i + 1) + "\">" + escapeHtml(tabs_[i].caption) +
                 "</a>";
    }
    return links + "</p>\n";
}

// Stale sessions are dropped first, so the cap counts only live ones and the new entry always
// fits.
std::string ControlPanel::newPanelSession(http::HttpResponse& response) {
    dropStalePanelSessions();
    std::string token = randomHex(kTokenBytes);
    panels_[token].lastUse = std::chrono::steady_clock::now();
    setCookie(response, token);
    return token;
}

// Lookup erases an entry idle past kPanelIdle, and each hit refreshes lastUse, so every request
// extends the session by another 30 minutes.
ControlPanel::PanelSession* ControlPanel::panelSession(const std::string& token) {
    auto it = panels_.find(token);
    if (it == panels_.end()) return nullptr;
    const auto now = std::chrono::steady_clock::now();
    if (now - it->second.lastUse > kPanelIdle) {
        panels_.erase(it);
        return nullptr;
    }
    it->second.lastUse = now;
    return &it->second;
}

void ControlPanel::dropStalePanelSessions() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(panels_, [&](const auto& entry) { return now - entry.second.lastUse > kPanelIdle; });
    // Still at the cap after dropping stale sessions: one oldest is evicted. With 1000 entries
    // that leaves 999, and the insert that follows brings the count back to 1000.
    if (panels_.size() < kMaxPanelSessions) return;
    auto oldest = std::min_element(panels_.begin(), panels_.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
    });
    panels_.erase(oldest);
}

// Runs outside the lock. It is empty without a list hook or when no other node has sessions, and a
// failing query shows its message instead of the table.
std::string ControlPanel::otherNodesTable(const OtherNodes& others) {
    if (!others.list) return {};
    std::string rows;
    std::size_t count = 0;
    try {
        for (const auto& other : others.list()) {
            ++count;
            rows += "<tr><td>" + escapeHtml(other.node) + "</td><td>" + escapeHtml(other.id) + "</td><td>" +
                    escapeHtml(other.user) + "</td><td>" + escapeHtml(other.address) + "</td><td>" +
                    escapeHtml(other.lastActivity) + "</td><td>" + endButton(other.id) + "</td></tr>\n";
        }
    } catch (const std::exception& e) {
        return "<p class=\"erro\">" + escapeHtml(e.what()) + "</p>\n";
    }
    if (count == 0) return {};  // a single node's panel stays as it was
    return "<h2>Sessões em outros nós: " + std::to_string(count) +
           "</h2>\n<table><tr><th>Nó</th><th>Sessão</th><th>Usuário</th><th>Endereço</th><th>Último "
           "acesso</th>"
           "<th></th></tr>\n" +
           rows + "</table>\n";
}

// Lists only this node's registry. The heading count is the number of sessions the registry
// listed.
std::string ControlPanel::sessionsPage(const std::string& navigation, const OtherNodes& others) const {
    const auto live = sessions_.list();
    std::string rows;
    for (const auto& session : live) {
        const auto& info = session->info();
        rows += "<tr><td>" + escapeHtml(session->id()) + "</td><td>" + escapeHtml(info.remoteAddress) +
                "</td><td>" + escapeHtml(info.userAgent) + "</td><td>" + localTime(session->lastActivity()) +
                "</td><td>" + endButton(session->id()) + "</td></tr>\n";
    }
    return page(
        navigation + "<h2>Sessões ativas: " + std::to_string(live.size()) +
        "</h2>\n<table><tr><th>Sessão</th><th>Endereço</th><th>Navegador</th><th>Última atividade</th>"
        "<th></th></tr>\n" +
        rows + "</table>\n" + otherNodesTable(others));
}

}  // namespace corvane::framework
