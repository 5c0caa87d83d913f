#include "session/SessionApplication.hpp"

#include "db/DbError.hpp"
#include "db/Query.hpp"
#include "framework/Dialogs.hpp"
#include "framework/EarlyScreen.hpp"
#include "server/ServerModule.hpp"
#include "session/CheckLogin.hpp"
#include "session/ControleSessao.hpp"
#include "session/Menus.hpp"
#include "session/fmLogin.hpp"
#include "session/fmMain.hpp"

namespace corvane::session {

using framework::Session;

namespace {

constexpr const char* kConnectionFailed = db::ConnectionPool::kConnectionFailed;
constexpr int kAllowedUrlFailures = 3;

// No context menu and no refresh key for the whole page (controls with menus of their own still get the
// right click). Guarded, so a second session start in the same page adds nothing.
constexpr const char* kBrowserOptions =
    "if (!window.corvaneBrowserOptions) {"
    "  window.corvaneBrowserOptions = true;"
    "  document.addEventListener('contextmenu', (e) => e.preventDefault());"
    "  document.addEventListener('keydown', (e) => {"
    "    const key = e.key.toLowerCase();"
    "    if (key === 'f5' || ((e.ctrlKey || e.metaKey) && key === 'r')) e.preventDefault();"
    "  });"
    "}";

// The start URL's credentials leave the address bar (and the tab's history entry), so they are neither
// shown nor used again when the page restarts after a logout.
constexpr const char* kForgetUrlCredentials =
    "{"
    "  const url = new URL(location.href);"
    "  url.searchParams.delete('usuario');"
    "  url.searchParams.delete('senha');"
    "  history.replaceState(history.state, '', url.pathname + url.search + url.hash);"
    "}";

void showMainPage(Session& session) {
    session.createRoot<TMainForm>();
}

void showLoginPage(Session& session) {
    auto& page = session.createRoot<TUniLoginForm1>();
    page.setOnLoggedIn([&session, &page] {
        // After the button's handler: the page goes, the main page comes.
        session.post([&session, &page] {
            session.destroyRoot(page);
            showMainPage(session);
        });
    });
}

// Access level "9"; a user whose level cannot be read is not one.
bool isAdministrator(const std::string& userKey) {
    try {
        auto server = server::UniServerModule().UniConnectionServer().acquire();
        return server
                   ->execute(
                       "SELECT COUNT(*) FROM USUARIOS WHERE SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
                       "AND NIVEL_ACESSO = '9'",
                       {{"SEQ_PLA_USUARIO", userKey}})
                   .value(0, 0) != "0";
    } catch (const db::DbError&) {
        return false;
    }
}

void seedMenusFor(TUniMainModule& module) {
    std::vector<std::string> messages;
    {
        auto server = server::UniServerModule().UniConnectionServer().acquire();
        messages = seedDefaultMenus(*server);
        grantAdminOptions(module.UserKey, *server);
    }
    for (const auto& message : messages) framework::showMessage(module.session(), message);
}

// A database failure of the registration does not keep the user out; it goes to the session log, and only
// a failure to write that log reaches the user.
void registerLoggedSession(TUniMainModule& module) {
    std::string failure;
    try {
        registerSession(module, module.UserKey);
        return;
    } catch (const db::DbError& e) {
        failure = e.what();
    } catch (const SessionRegistryError& e) {
        failure = e.what();
    }
    try {
        writeSessionLog(failure);
    } catch (const std::exception& e) {
        framework::alertError(module.session(), e.what());
    }
}

void closeRecordIfLoggedIn(TUniMainModule& module) {
    if (!module.UserKey.empty()) closeSessionRecord(module.SessionId);
}

framework::ControlPanelTable tableOf(db::Query& query) {
    framework::ControlPanelTable table;
    for (const auto& field : query.fieldDefs()) table.columns.push_back(field.name);
    for (query.first(); !query.eof(); query.next()) {
        auto& row = table.rows.emplace_back();
        for (int i = 0; i < static_cast<int>(table.columns.size()); ++i)
            row.push_back(query.field(i).asString());
    }
    return table;
}

}  // namespace

SessionApplication::SessionApplication(const server::ServerConfig& config)
    : config_(config),
      ownPool_(config.makeConnectionPool()),
      pool_(ownPool_.get()),
      storedQueryPool_(pool_) {}

void SessionApplication::sessionStarted(Session& session) {
    auto owned = std::make_unique<TUniMainModule>(session, config_, *pool_, *storedQueryPool_);
    TUniMainModule& module = *owned;
    session.setModule(std::move(owned));
    UniGUIMainModuleCreate(module);
    const bool loggedIn = UniGUIMainModuleBeforeLogin(module);
    if (session.ended()) return;
    if (loggedIn)
        showMainPage(session);
    else
        showLoginPage(session);
}

framework::Json SessionApplication::firstScreen(framework::WorkerPool& workers, bool phone) {
    return framework::describeDetached(workers, phone,
                                       [](Session& session) { session.createRoot<TUniLoginForm1>(); });
}

void SessionApplication::sessionEnded(Session& session, Session::EndReason reason) {
    if (!session.hasModule()) return;
    TUniMainModule& module = UniMainModule(session);
    switch (reason) {
        case Session::EndReason::BrowserClosed:
            UniGUIMainModuleBrowserClose(module);
            break;
        case Session::EndReason::Timeout:
            UniGUIMainModuleSessionTimeout(module);
            break;
        // Every end closes the registry row; a session ended from the control panel has nobody else to do it.
        case Session::EndReason::Ended:
            closeRecordIfLoggedIn(module);
            break;
    }
}

void UniGUIMainModuleCreate(TUniMainModule& module) {
    module.session().sendScript(kBrowserOptions);
    if (!module.sessionConnection().pool().reachable())
        framework::showMessage(module.session(), kConnectionFailed);
}

bool UniGUIMainModuleBeforeLogin(TUniMainModule& module) {
    Session& session = module.session();
    const auto& info = session.info();
    const std::string usuario = info.startParam("usuario");
    const std::string senha = info.startParam("senha");
    module.UrlDashboardId = info.startParam("iddashboard");
    if (!usuario.empty() || !senha.empty()) session.sendScript(kForgetUrlCredentials);

    bool loggedIn = false;
    if (!usuario.empty() && !senha.empty()) {
        // Whatever goes wrong is a failed URL login; its text is not logged, it may quote the URL's values.
        try {
            if (const auto userKey = checkThrottledLogin(info.remoteAddress, usuario, senha,
                                                         module.UniConnection(), module.config())) {
                module.LoginName = usuario;
                completeLogin(module, *userKey);
                loggedIn = true;
            }
        } catch (const std::exception&) {
        }
        if (!loggedIn) ++module.UrlLoginFailures;
    }
    if (module.UrlLoginFailures > kAllowedUrlFailures) {
        session.flush();  // the address bar is clean before the page restarts
        session.end("");
    }
    return loggedIn;
}

void UniGUIMainModuleBrowserClose(TUniMainModule& module) {
    closeRecordIfLoggedIn(module);
}

void UniGUIMainModuleSessionTimeout(TUniMainModule& module) {
    closeRecordIfLoggedIn(module);
}

void UniGUIMainModuleServerMonitorCreate(framework::ControlPanel& panel, db::ConnectionPool& server,
                                         const std::string& nodeName) {
    framework::OtherNodes others;
    others.list = [&server, nodeName] {
        auto connection = server.acquire();
        const auto rows = connection->execute(
            "SELECT SC.SESSION_ID, SC.NODE, SC.NOME_USUARIO, SC.IP, SC.LAST_TIME FROM SESSION_CONTROL SC "
            "WHERE "
            "SC.ACTIVE = 1 AND SC.NODE <> :NODE ORDER BY SC.NODE, SC.LAST_TIME",
            {{"NODE", nodeName}});
        std::vector<framework::OtherNodeSession> sessions;
        for (int row = 0; row < rows.rowCount(); ++row) {
            sessions.push_back({std::string(rows.value(row, 0)), std::string(rows.value(row, 1)),
                                std::string(rows.value(row, 2)), std::string(rows.value(row, 3)),
                                std::string(rows.value(row, 4))});
        }
        return sessions;
    };
    others.end = [](const std::string& id, const std::string& message) { endSessionOnItsNode(id, message); };
    panel.setOtherNodes(std::move(others));
    panel.addTab("Session Control", [&server] {
        auto connection = server.acquire();
        db::Query query(*connection);
        query.setSql("SELECT * FROM SESSION_CONTROL");
        query.open();
        return tableOf(query);
    });
}

void completeLogin(TUniMainModule& module, const std::string& userKey) {
    module.UserKey = userKey;
    try {
        seedMenusFor(module);
        registerLoggedSession(module);
    } catch (...) {
        module.UserKey.clear();
        throw;
    }
    module.session().signIn(isAdministrator(userKey));
}

}  // namespace corvane::session
