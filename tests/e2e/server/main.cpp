// The server the browser tests and the load generator drive: the real server module, whose sessions open
// the widget lab instead of the application's login; with ?tela=carga the load generator's page, with
// ?tela=componentes the indicator components' lab, with ?tela=aparelhos&usuario=KEY the device list of the
// user whose key is KEY (a window no landed screen opens yet).
//
//   corvane_e2e_server --home DIR   (DIR holds CONFIG.INI; stops on SIGTERM or SIGINT)
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>

#include "fmComponentLab.hpp"
#include "fmLoadProbe.hpp"
#include "fmWidgetLab.hpp"
#include "server/ServerLog.hpp"
#include "server/ServerModule.hpp"
#include "session/MainModule.hpp"
#include "session/fmUserDevice.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// ?banco=pool: the session gets the application's main module, whose handle borrows from the server's pool.
void addMainModule(framework::Session& session) {
    auto& server = server::UniServerModule();
    if (session.info().startParam("banco") == "pool")
        session.setModule(std::make_unique<session::TUniMainModule>(session, server.config(),
                                                                    server.UniConnectionServer()));
}

class LabApplication : public framework::Application {
  public:
    static void showDeviceList(framework::Session& session) {
        auto& server = server::UniServerModule();
        auto module =
            std::make_unique<session::TUniMainModule>(session, server.config(), server.UniConnectionServer());
        module->DeviceListUserKey = session.info().startParam("usuario");
        session.setModule(std::move(module));
        session.createRoot<session::TfmUserDevice>().showModal();
    }

    // The component lab reads the demo rows through the session's pooled connection, as dashboards will.
    static void showComponentLab(framework::Session& session) {
        auto& server = server::UniServerModule();
        auto module =
            std::make_unique<session::TUniMainModule>(session, server.config(), server.UniConnectionServer());
        db::Connection& connection = module->UniConnection();
        session.setModule(std::move(module));
        session.createRoot<e2e::TfmComponentLab>(connection);
    }

    void sessionStarted(framework::Session& session) override {
        const std::string screen = session.info().startParam("tela");
        if (screen == "carga") {
            addMainModule(session);
            session.createRoot<e2e::TfmLoadProbe>();
        } else if (screen == "aparelhos") {
            showDeviceList(session);
        } else if (screen == "componentes") {
            showComponentLab(session);
        } else {
            session.createRoot<e2e::TfmWidgetLab>();
        }
    }
};

fs::path homeArgument(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--home") == 0) return fs::absolute(argv[i + 1]);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path home = homeArgument(argc, argv);
    if (home.empty()) {
        std::cerr << "usage: corvane_e2e_server --home DIR\n";
        return 2;
    }
    // Blocked in every thread, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    server::initServerLog(home / "Log");
    try {
        server::TUniServerModule module({home, fs::read_symlink("/proc/self/exe").parent_path() / "files"});
        module.UniGUIServerModuleServerStartup();
        module.UniGUIServerModuleCreate();
        module.setApplication(std::make_shared<LabApplication>());
        module.startServing();
        // The tests read the port from this line.
        std::cout << "e2e server port " << module.httpServer().port() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        module.stopServing();
    } catch (const std::exception& e) {
        spdlog::critical("{}", e.what());
        return 1;
    }
    return 0;
}
