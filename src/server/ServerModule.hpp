#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/ConnectionPool.hpp"
#include "framework/Application.hpp"
#include "framework/Channel.hpp"
#include "framework/ControlPanel.hpp"
#include "framework/Files.hpp"
#include "framework/PageShell.hpp"
#include "framework/SessionRegistry.hpp"
#include "framework/ThreadTimer.hpp"
#include "framework/WorkerPool.hpp"
#include "framework/http/HttpServer.hpp"
#include "server/Config.hpp"
#include "server/NodeControl.hpp"

namespace corvane::server {

using ControlPanelLogin = framework::ControlPanelLogin;

// The one module of the process: configuration, the server-level connections, the notification timer, the
// HTTP command hook and the web server. Start-up runs in this order on one thread:
// UniGUIServerModuleServerStartup, UniGUIServerModuleCreate, startServing.
//
// startServing opens the web server: the HTTP command hook first, then the page shell at "/", the session
// channel at "/ws", uploads and downloads, the control panel at "/server" and the static files.
class TUniServerModule {
  public:
    static constexpr const char* kTitle = "CorvaneBI";
    static constexpr int kSessionTimeoutMs = 2000000;
    static constexpr const char* kControlPanelFailure = "Login Failed";

    struct Folders {
        std::filesystem::path home;   // CONFIG.INI, Log/ and temp/
        std::filesystem::path files;  // the static files served under /files/
    };

    explicit TUniServerModule(Folders folders);
    ~TUniServerModule();

    void UniGUIServerModuleServerStartup();
    void UniGUIServerModuleCreate();
    // What every browser session runs; set it before startServing (the default shows a placeholder page).
    void setApplication(std::shared_ptr<framework::Application> application) {
        application_ = std::move(application);
    }
    void startServing();
    // Stops the web server and ends every session.
    void UniGUIServerModuleBeforeShutdown();
    void stopServing();

    // Offered every HTTP request first; true when one of the registered commands answered it.
    bool UniGUIServerModuleHTTPCommand(const framework::http::HttpRequest& request,
                                       framework::http::HttpResponse& response);
    void addHttpCommand(framework::http::CommandHook command) { httpCommands_.push_back(std::move(command)); }

    ControlPanelLogin UniGUIServerModuleControlPanelLogin(const std::string& user,
                                                          const std::string& password, int attempt) const;

    void threadNotificacaoTimer();
    void setNotificationPass(std::function<void()> pass) { notificationPass_ = std::move(pass); }

    const ServerConfig& config() const { return config_; }
    const Folders& folders() const { return folders_; }
    std::filesystem::path logFolder() const { return folders_.home / "Log"; }
    std::filesystem::path tempFolder() const { return folders_.home / "temp"; }
    db::ConnectionPool& UniConnectionServer() { return *UniConnectionServer_; }
    // The pool the stored queries of indicators, filter lists, drill-downs, exports and notifications (and
    // the query editor's runs) borrow from: the data source's when one is configured, the system
    // database's otherwise.
    db::ConnectionPool& storedQueryPool() {
        return dataSourcePool_ ? *dataSourcePool_ : *UniConnectionServer_;
    }
    // This node among those on the database; null before startServing or without a database address.
    NodeControl* nodeControl() { return nodeControl_.get(); }
    framework::ThreadTimer& threadNotificacao() { return threadNotificacao_; }
    framework::WorkerPool& workers() { return workers_; }
    framework::http::HttpServer& httpServer() { return *httpServer_; }
    // Valid after startServing.
    framework::SessionRegistry& sessions() { return *sessions_; }
    framework::ControlPanel& controlPanel() { return *controlPanel_; }

  private:
    void startNodeControl();

    Folders folders_;
    ServerConfig config_;
    std::unique_ptr<db::ConnectionPool> UniConnectionServer_;
    std::unique_ptr<db::ConnectionPool> dataSourcePool_;
    framework::WorkerPool workers_;
    std::shared_ptr<framework::Application> application_;
    std::unique_ptr<framework::SessionRegistry> sessions_;
    std::unique_ptr<framework::Channel> channel_;
    std::unique_ptr<framework::FileTransfers> fileTransfers_;
    std::unique_ptr<framework::ControlPanel> controlPanel_;
    std::unique_ptr<framework::PageShell> pageShell_;
    std::unique_ptr<framework::http::HttpServer> httpServer_;
    std::unique_ptr<NodeControl> nodeControl_;  // after the sessions it ends: stops before they go
    std::vector<framework::http::CommandHook> httpCommands_;
    std::function<void()> notificationPass_;
    framework::ThreadTimer threadNotificacao_;
};

// The process's server module; valid while one exists.
TUniServerModule& UniServerModule();

}  // namespace corvane::server
