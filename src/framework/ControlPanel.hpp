#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/http/HttpServer.hpp"

namespace corvane::framework {

class SessionRegistry;

enum class ControlPanelLogin { Valid, Invalid, Ended };

// The administrator's page at /server (plain HTML, outside any widget session): a login form, then the
// list of live sessions, each of which can be ended. Login attempts are counted per panel session (a
// random HttpOnly, SameSite=Strict cookie); the check decides, and Ended closes the panel session with
// "Login Failed".
class ControlPanel {
  public:
    using LoginCheck =
        std::function<ControlPanelLogin(const std::string& user, const std::string& password, int attempt)>;
    static constexpr const char* kPath = "/server";
    static constexpr const char* kCookie = "corvane_panel";

    ControlPanel(SessionRegistry& sessions, LoginCheck check);

    void install(http::HttpServer& server);
    void handle(const http::HttpRequest& request, http::HttpResponse& response);

  private:
    struct PanelSession {
        int attempts = 0;
        bool loggedIn = false;
        std::chrono::steady_clock::time_point lastUse;
    };

    void login(const std::string& token, const http::HttpRequest& request, http::HttpResponse& response);
    void endSession(const std::string& token, const http::HttpRequest& request, http::HttpResponse& response);
    std::string newPanelSession(http::HttpResponse& response);
    // The panel session named by the request's cookie, if it is live; refreshes its last use.
    PanelSession* panelSession(const std::string& token);
    void dropStalePanelSessions();
    std::string sessionsPage() const;

    SessionRegistry& sessions_;
    LoginCheck check_;
    std::mutex mutex_;
    std::unordered_map<std::string, PanelSession> panels_;
};

}  // namespace corvane::framework
