#pragma once

#include <memory>
#include <string>

#include "db/ConnectionPool.hpp"
#include "framework/Application.hpp"
#include "framework/ControlPanel.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// What every browser session runs: its main module, the URL login or the login page, then the main page.
// Browser close and timeout close the session's registry row.
class SessionApplication : public framework::Application {
  public:
    // The configuration and the pool must outlive the application (they are the server module's).
    SessionApplication(const server::ServerConfig& config, db::ConnectionPool& pool)
        : config_(config), pool_(&pool), storedQueryPool_(&pool) {}
    // With the stored queries on a pool of their own (the data source).
    SessionApplication(const server::ServerConfig& config, db::ConnectionPool& pool,
                       db::ConnectionPool& storedQueryPool)
        : config_(config), pool_(&pool), storedQueryPool_(&storedQueryPool) {}
    // With a pool of its own, built from the configuration.
    explicit SessionApplication(const server::ServerConfig& config);

    void sessionStarted(framework::Session& session) override;
    void sessionEnded(framework::Session& session, framework::Session::EndReason reason) override;
    // The login page: what a session shows first unless its start URL logs in.
    framework::Json firstScreen(framework::WorkerPool& workers, bool phone) override;

  private:
    const server::ServerConfig& config_;
    std::shared_ptr<db::ConnectionPool> ownPool_;
    db::ConnectionPool* pool_;
    db::ConnectionPool* storedQueryPool_;
};

// ---- the main module's hooks ----

// Session start: the browser options (no context menu, no refresh key). When the database cannot be
// reached the user is told and the session goes on unconnected; no link is held for the session.
void UniGUIMainModuleCreate(TUniMainModule& module);

// Logs in with the start URL's usuario and senha, when both are given; keeps iddashboard as UrlDashboardId.
// True when the user was accepted (the login page is skipped). A failure counts in UrlLoginFailures, and
// more than 3 of them end the session. The URL's credentials are never logged, and the browser is told to
// drop them from its address bar.
bool UniGUIMainModuleBeforeLogin(TUniMainModule& module);

// Both close the session's registry row when the session had logged in.
void UniGUIMainModuleBrowserClose(TUniMainModule& module);
void UniGUIMainModuleSessionTimeout(TUniMainModule& module);

// Adds the "Session Control" tab, the rows of SESSION_CONTROL, to the control panel, and lets the panel list
// and end the sessions other nodes hold.
void UniGUIMainModuleServerMonitorCreate(framework::ControlPanel& panel, db::ConnectionPool& server,
                                         const std::string& nodeName);

// What an accepted login does before the main page opens: stores the user key, seeds the fixed menus,
// grants the administrator's options (on the server connection) and registers the session. UrlDashboardId
// stays for the start page, which opens it only when it is granted (openUrlDashboard). A database failure of
// the registration goes to the session log and the login goes on; any other failure propagates with the
// module logged out again.
void completeLogin(TUniMainModule& module, const std::string& userKey);

}  // namespace corvane::session
