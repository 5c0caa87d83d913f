/*
 * Builds and runs the server module, reachable from anywhere through UniServerModule(). The
 * constructor creates the Log and temp folders, a connection pool with default settings, the
 * worker pool, a placeholder application and the notification timer, and only then registers
 * itself. Start-up reads CONFIG.INI and swaps in the configured pools and timer settings, then
 * runs the schema migration on a server connection. startServing then builds the HTTP server,
 * session registry and handlers and starts listening. Before shutdown, this node's session rows
 * are closed. The destructor disables the timer, stops serving and unregisters the module.
 */
#include "server/ServerModule.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "db/DbError.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Atualizador.hpp"
#include "server/LogFiles.hpp"

namespace corvane::server {

namespace {

// Default timer period of 60 s, kept until a readable CONFIG.INI supplies notificationIntervalMs.
constexpr std::chrono::milliseconds kNotificationInterval{60000};

// Set at the end of the constructor and cleared in the destructor; UniServerModule() throws while
// it is null.
TUniServerModule* theServerModule = nullptr;

// The sizes are checked first because this form of std::equal reads b only as far as a's length.
// Letters are folded one byte at a time, so "Admin" matches "ADMIN" but multi-byte letters must
// match exactly.
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Stands in until the application's login and main page exist.
class PlaceholderApplication : public framework::Application {
  public:
    // Each new session gets a root page named "MainForm" whose caption and single label both show
    // the title.
    void sessionStarted(framework::Session& session) override {
        auto& page = session.createRoot<framework::TUniPage>("MainForm");
        page.set("caption", TUniServerModule::kTitle);
        page.create<framework::TUniLabel>("lblTitulo").setCaption(TUniServerModule::kTitle);
    }
};

}  // namespace

// Throws std::logic_error before any module is constructed or after it is destroyed.
TUniServerModule& UniServerModule() {
    if (!theServerModule) throw std::logic_error("no server module");
    return *theServerModule;
}

// threadNotificacao_ is the last member declared, so its callback capturing this is built after
// every other member exists.
TUniServerModule::TUniServerModule(Folders folders)
    : folders_(std::move(folders)),
      UniConnectionServer_(std::make_unique<db::ConnectionPool>(db::ConnectionSettings{})),
      // Threads start on demand up to the ceiling: every session event and HTTP command may block on the
      // database.
      workers_(framework::kServerWorkerThreads),
      application_(std::make_shared<PlaceholderApplication>()),
      threadNotificacao_(kNotificationInterval, [this] { threadNotificacaoTimer(); }) {
    // If either folder cannot be created, create_directories throws before the module is
    // registered globally.
    createLogFolder(logFolder());
    std::filesystem::create_directories(tempFolder());
    theServerModule = this;
}

// The timer is disabled first so that no notification pass runs while the server and the sessions
// stop.
TUniServerModule::~TUniServerModule() {
    threadNotificacao_.setEnabled(false);
    stopServing();
    theServerModule = nullptr;
}

// On a ConfigError the settings go back to defaults, and the early return keeps the constructor's
// pool and timer interval.
void TUniServerModule::UniGUIServerModuleServerStartup() {
    try {
        config_ = readServerConfig(folders_.home / "CONFIG.INI");
    } catch (const ConfigError& e) {
        spdlog::error("{}", e.what());
        config_ = ServerConfig{};  // the default port stays and nothing else is applied
        return;
    }
    // Assigning the new pool destroys the default one. The interval is set before enabling so the
    // first tick uses the configured period.
    UniConnectionServer_ = config_.makeConnectionPool();
    dataSourcePool_ = config_.makeDataSourcePool();
    threadNotificacao_.setInterval(std::chrono::milliseconds(config_.notificationIntervalMs));
    threadNotificacao_.setEnabled(config_.notificationsEnabled);
}

// Every exception, including failure to acquire a connection, is only logged, so start-up goes on.
// Errors the migration collects produce a warning naming its log file.
void TUniServerModule::UniGUIServerModuleCreate() {
    try {
        auto connection = UniConnectionServer_->acquire();
        Atualizador atualizador(*connection, logFolder());
        atualizador.runSchemaMigration();
        if (!atualizador.errors().empty()) {
            spdlog::warn("Atualização do banco com {} erro(s), veja {}", atualizador.errors().size(),
                         atualizador.logFile().string());
        }
    } catch (const std::exception& e) {
        spdlog::error("Erro ao atualizar o banco de dados: {}", e.what());
    }
}

void TUniServerModule::startServing() {
    framework::http::HttpServer::Options options;
    options.address = config_.listenAddress;
    options.port = static_cast<std::uint16_t>(config_.port);
    options.filesDir = folders_.files;
    // Negative counts are clamped to 0 before the unsigned cast; for example, -5 becomes 0.
    options.connectionsPerAddress = static_cast<std::size_t>(std::max(0, config_.connectionsPerAddress));
    options.webSocketFirstMessageTimeout = std::chrono::milliseconds(config_.helloDeadlineMs);
    httpServer_ = std::make_unique<framework::http::HttpServer>(options, workers_);
    // Every request goes to the registered commands before the routes below.
    httpServer_->setCommandHook([this](const auto& request, auto& response) {
        return UniGUIServerModuleHTTPCommand(request, response);
    });

    framework::SessionRegistry::Options sessionOptions;
    // 2,000,000 ms is 33 minutes 20 seconds of inactivity.
    sessionOptions.timeout = std::chrono::milliseconds(kSessionTimeoutMs);
    sessionOptions.tempFolder = tempFolder();
    sessionOptions.anonymousPerAddress = static_cast<std::size_t>(config_.anonymousSessionsPerAddress);
    sessionOptions.anonymousTotal = static_cast<std::size_t>(config_.anonymousSessions);
    sessionOptions.anonymousGrace = std::chrono::milliseconds(config_.anonymousGraceMs);
    sessions_ = std::make_unique<framework::SessionRegistry>(workers_, application_, sessionOptions);
    channel_ = std::make_unique<framework::Channel>(*sessions_);
    fileTransfers_ = std::make_unique<framework::FileTransfers>(*sessions_);
    controlPanel_ = std::make_unique<framework::ControlPanel>(
        *sessions_, [this](const std::string& user, const std::string& password, int attempt) {
            return UniGUIServerModuleControlPanelLogin(user, password, attempt);
        });

    // Both early screens are built from the application current at this point.
    pageShell_ = std::make_unique<framework::PageShell>(
        folders_.files, framework::PageShell::EarlyScreens{application_->firstScreen(workers_, false),
                                                           application_->firstScreen(workers_, true)});
    httpServer_->route("/",
                       [this](const auto& request, auto& response) { pageShell_->serve(request, response); });
    channel_->install(*httpServer_);
    fileTransfers_->install(*httpServer_);
    controlPanel_->install(*httpServer_);
    // Node control starts before the server listens; its hooks rely on sessions_, which already
    // exists.
    startNodeControl();
    httpServer_->start();
    spdlog::info("{} ouvindo na porta {} em {}", kTitle, httpServer_->port(), config_.listenAddress);
}

void TUniServerModule::startNodeControl() {
    // Without a database address nodeControl_ stays null and no node control runs.
    if (config_.databaseAddress.empty()) return;
    NodeControl::Hooks hooks;
    // Only a session live on this node is asked to end; unknown ids are ignored.
    hooks.endSession = [this](const std::string& id, const std::string& reason) {
        if (auto live = sessions_->find(id)) live->requestEnd(reason);
    };
    hooks.liveSessionIds = [this] {
        std::vector<std::string> ids;
        for (const auto& session : sessions_->list()) ids.push_back(session->id());
        return ids;
    };
    nodeControl_ =
        std::make_unique<NodeControl>(config_.connectionSettings(), config_.node, std::move(hooks));
    nodeControl_->start();
}

// Other nodes keep their sessions: only this node's rows are closed.
void TUniServerModule::UniGUIServerModuleBeforeShutdown() {
    // Node control stops first; then only rows carrying this node's name are closed. Failures are
    // logged, not rethrown.
    if (nodeControl_) nodeControl_->stop();
    try {
        auto connection = UniConnectionServer_->acquire();
        NodeControl::closeSessionsOf(*connection, config_.node.name);
    } catch (const std::exception& e) {
        spdlog::error("Erro ao deletar sessão: '{}'", e.what());
    }
}

// Each step is null-checked, so the destructor can call this even when startServing never ran.
// Sessions end with an empty reason.
void TUniServerModule::stopServing() {
    if (httpServer_) httpServer_->stop();
    if (sessions_) sessions_->endAll("");
}

// Commands are tried in registration order, and any_of stops at the first one that answers. With
// none registered the result is false.
bool TUniServerModule::UniGUIServerModuleHTTPCommand(const framework::http::HttpRequest& request,
                                                     framework::http::HttpResponse& response) {
    return std::any_of(httpCommands_.begin(), httpCommands_.end(),
                       [&](const auto& command) { return command(request, response); });
}

// Both names are compared ignoring ASCII case. A failed attempt of 3 or more ends the login:
// attempts 1 and 2 give Invalid, attempt 3 gives Ended.
ControlPanelLogin TUniServerModule::UniGUIServerModuleControlPanelLogin(const std::string& user,
                                                                        const std::string& password,
                                                                        int attempt) const {
    // An installation without panel credentials has no panel login at all.
    const bool configured = !config_.panelUser.empty() && !config_.panelPassword.empty();
    if (configured && equalIgnoringCase(user, config_.panelUser) &&
        equalIgnoringCase(password, config_.panelPassword)) {
        return ControlPanelLogin::Valid;
    }
    return attempt >= 3 ? ControlPanelLogin::Ended : ControlPanelLogin::Invalid;
}

// Called by the timer on each interval; does nothing until setNotificationPass has supplied a
// pass.
void TUniServerModule::threadNotificacaoTimer() {
    if (notificationPass_) notificationPass_();
}

}  // namespace corvane::server
