#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

class SessionRegistry;

enum class ControlPanelLogin { Valid, Invalid, Ended };

// What an application shows on a panel tab of its own: column captions and rows of plain text.
struct ControlPanelTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// The administrator's page at /server (plain HTML, outside any widget session): a login form, then the
// list of live sessions, each of which can be ended, and the tabs the application added. Login attempts
// are counted per panel session (a random HttpOnly, SameSite=Strict cookie); the check decides, and Ended
// closes the panel session with "Login Failed".
// A logged-in session that lives on another node of the same database.
struct OtherNodeSession {
    std::string id;
    std::string node;
    std::string user;
    std::string address;
    std::string lastActivity;
};

// How the panel reaches the sessions of the other nodes: list them (a query, run outside the panel's lock)
// and end one by id. Without it the panel knows only this node's sessions.
struct OtherNodes {
    std::function<std::vector<OtherNodeSession>()> list;
    std::function<void(const std::string& id, const std::string& message)> end;
};

class ControlPanel {
  public:
    using LoginCheck =
        std::function<ControlPanelLogin(const std::string& user, const std::string& password, int attempt)>;
    // Runs on a worker thread, outside the panel's lock, each time a logged-in administrator opens the tab.
    // Its texts are escaped; an exception shows its message instead of the table.
    using TabContent = std::function<ControlPanelTable()>;
    static constexpr const char* kPath = "/server";
    static constexpr const char* kCookie = "corvane_panel";

    ControlPanel(SessionRegistry& sessions, LoginCheck check);

    void install(http::HttpServer& server);
    void handle(const http::HttpRequest& request, http::HttpResponse& response);

    // A tab after the session list, reached at /server?tab=N (N counts the added tabs from 1).
    void addTab(std::string caption, TabContent content);
    void setOtherNodes(OtherNodes otherNodes);

  private:
    struct PanelSession {
        int attempts = 0;
        bool loggedIn = false;
        std::chrono::steady_clock::time_point lastUse;
    };
    struct Tab {
        std::string caption;
        TabContent content;
    };

    void login(const std::string& token, const http::HttpRequest& request, http::HttpResponse& response);
    void endSession(const http::HttpRequest& request, http::HttpResponse& response, const OtherNodes& others);
    std::string newPanelSession(http::HttpResponse& response);
    // The panel session named by the request's cookie, if it is live; refreshes its last use.
    PanelSession* panelSession(const std::string& token);
    void dropStalePanelSessions();
    std::string sessionsPage(const std::string& navigation, const OtherNodes& others) const;
    static std::string otherNodesTable(const OtherNodes& others);
    // The links between the session list and the added tabs (none without tabs).
    std::string navigation() const;
    // The added tab the request names, if any.
    const Tab* requestedTab(const http::HttpRequest& request) const;

    SessionRegistry& sessions_;
    LoginCheck check_;
    std::mutex mutex_;
    std::unordered_map<std::string, PanelSession> panels_;
    std::vector<Tab> tabs_;
    OtherNodes otherNodes_;
};

}  // namespace corvane::framework
