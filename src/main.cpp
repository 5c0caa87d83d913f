/*
 * Starts the process in one of three modes chosen from the command line: bring the schema and
 * menus up to date, load dashboard export files into the database named by an environment
 * variable, or serve. When serving, main first tunes the allocator and blocks the stop signals,
 * then reads the home folder and opens the log. It then sets up the server module in a fixed
 * order: startup, creation, query limits, screens, mobile commands, the notification pass and the
 * session application. Only after that does it start serving. The main thread then sleeps in
 * sigwait until SIGINT or SIGTERM, and shuts the module down.
 */
#include <malloc.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "ScreenRegistration.hpp"
#include "db/Query.hpp"
#include "db/SharedRuns.hpp"
#include "framework/Screens.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/NotificationSchedule.hpp"
#include "server/Atualizador.hpp"
#include "server/Config.hpp"
#include "server/ServerLog.hpp"
#include "server/ServerModule.hpp"
#include "session/Menus.hpp"
#include "session/MobileCommands.hpp"
#include "session/SessionApplication.hpp"
#include "transfer/DashboardImport.hpp"

namespace fs = std::filesystem;
namespace session = corvane::session;
using corvane::server::TUniServerModule;

namespace {

fs::path executableFolder() {
    // /proc/self/exe is the Linux link to the running binary; its folder is the default home and
    // the parent of the "files" folder.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

fs::path homeFolder(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // A trailing "--home" with no value is passed over and the scan goes on; the value is made
        // absolute against the current directory.
        if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) return fs::absolute(argv[i + 1]);
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout
                << "usage: corvanebi [--home DIR] [--migrate-only | --load-dashboards FILE...]\n"
                   "  DIR holds CONFIG.INI, Log/ and temp/\n"
                   "  --migrate-only: bring the database schema and the fixed menus up to date, then exit\n"
                   "  --load-dashboards: write dashboard export files over the rows of their ids, inserting\n"
                   "    the missing ones, into the database of CORVANE_DATABASE_URL (a libpq connection "
                   "string)\n";
            // Exits with status 0 before the log or anything else is set up; a "--help" placed
            // after a complete "--home DIR" pair is never seen, because the scan returns at the
            // pair.
            std::exit(0);
        }
    }
    return executableFolder();
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        // Only an exact match counts; main tests "--migrate-only" before "--load-dashboards", so
        // the first of the two wins when both are given.
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

// The schema and the fixed menus as a start and a first login leave them, without serving: setup scripts load
// their rows (demo dashboards, their menu options) after it. Step errors fail it, unlike a normal start.
int migrateOnly(const fs::path& home) {
    try {
        // Failures reading the config, opening the connection or migrating all land in the catch
        // below and give status 1.
        const auto config = corvane::server::readServerConfig(home / "CONFIG.INI");
        corvane::db::Connection connection(config.connectionSettings());
        corvane::server::Atualizador atualizador(connection, home / "Log");
        atualizador.runSchemaMigration();
        // Any recorded step error returns 1 before the menus are seeded, naming the log file that
        // holds the errors.
        if (!atualizador.errors().empty()) {
            spdlog::critical("Atualização do banco com {} erro(s), veja {}", atualizador.errors().size(),
                             atualizador.logFile().string());
            return 1;
        }
        const auto messages = session::seedDefaultMenus(connection);
        for (const auto& message : messages) spdlog::critical("{}", message);
        // Status 1 when seeding reported any message, 0 when it reported none.
        return messages.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        spdlog::critical("Erro ao atualizar o banco de dados: {}", e.what());
        return 1;
    }
}

// Loads export files written with their ids (the demo dashboards): each one all or nothing, in order.
int loadDashboards(int argc, char** argv) {
    const char* url = std::getenv("CORVANE_DATABASE_URL");
    if (url == nullptr) {
        spdlog::critical("--load-dashboards: CORVANE_DATABASE_URL não definida");
        // Status 2 tells a missing setting apart from a failed load, which gives 1.
        return 2;
    }
    corvane::transfer::ImportOptions options;
    options.createMissing = true;
    int at = 1;
    while (at < argc && std::strcmp(argv[at], "--load-dashboards") != 0) ++at;
    try {
        corvane::db::Connection connection(corvane::db::ConnectionSettings{url, "", ""});
        // The file list ends at the next argument starting with "--" or at the end; for example
        // "--load-dashboards a.json b.json --home x" loads a.json, then b.json.
        for (++at; at < argc && std::strncmp(argv[at], "--", 2) != 0; ++at) {
            const fs::path file(argv[at]);
            // The first failure ends the loop, so the files after it are not loaded, while the
            // ones before it stay loaded.
            corvane::transfer::importDashboardFile(connection, file, fs::file_size(file), options);
        }
    } catch (const std::exception& e) {
        // argv[at] names the file that was being loaded, or the flag itself when the connection
        // could not be opened.
        spdlog::critical("Erro ao carregar {}: {}", argv[at], e.what());
        return 1;
    }
    return 0;
}

// Blocks the stop signals in every thread, so the main thread can wait for them with sigwait.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Called before any thread exists, so every thread started later inherits the blocked mask,
    // and the signals reach only the sigwait in main.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Big results are freed back to the system: blocks of a megabyte or more are mapped on their own (the
// dynamic threshold would otherwise creep up and keep them in the heap), and few arenas hold freed memory.
void boundAllocatorArenas() {
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
    mallopt(M_ARENA_MAX, 4);
}

}  // namespace

int main(int argc, char** argv) {
    // Runs first, before any allocation-heavy work or thread.
    boundAllocatorArenas();
    const sigset_t stopSignals = blockStopSignals();
    const fs::path home = homeFolder(argc, argv);
    // The log folder depends on the home folder, so it is set up after it; both maintenance modes
    // log through it.
    corvane::server::initServerLog(home / "Log");
    if (hasFlag(argc, argv, "--migrate-only")) return migrateOnly(home);
    if (hasFlag(argc, argv, "--load-dashboards")) return loadDashboards(argc, argv);
    try {
        // Outlives the module, whose timer thread reads it.
        corvane::notifications::RuleFailureMemo notificationFailures;
        // The static files come from beside the executable, not from the home folder.
        TUniServerModule module({home, executableFolder() / "files"});
        module.UniGUIServerModuleServerStartup();
        module.UniGUIServerModuleCreate();
        // The row cap and the query cache limits come from the config the module loaded; the
        // megabytes are shifted by 20 into bytes, so 64 becomes 67108864.
        corvane::db::Query::setDefaultRowCap(module.config().rowCap);
        corvane::db::sharedRuns().setCacheLimits(
            {std::chrono::seconds(module.config().queryCacheSeconds),
             static_cast<std::size_t>(module.config().queryCacheMegabytes) << 20,
             module.config().queryCacheRows});
        // The screens are registered before serving starts, so the first session already finds
        // them.
        corvane::registerScreens(corvane::framework::screens());
        session::installMobileCommands(module);
        // The pass holds the module and the memo by reference and passes the local time of each
        // run as its instant.
        module.setNotificationPass([&module, &notificationFailures] {
            corvane::notifications::threadNotificacaoTimer(
                module.UniConnectionServer(), module.config().notifications,
                corvane::notifications::localNow(), notificationFailures, &module.storedQueryPool());
        });
        module.setApplication(std::make_shared<session::SessionApplication>(
            module.config(), module.UniConnectionServer(), module.storedQueryPool()));
        module.startServing();
        session::UniGUIMainModuleServerMonitorCreate(module.controlPanel(), module.UniConnectionServer(),
                                                     module.config().node.name);
        int signal = 0;
        // Blocks until SIGINT or SIGTERM arrives and stores its number, which strsignal turns into
        // a name for the log.
        sigwait(&stopSignals, &signal);
        spdlog::info("Encerrando ({})", strsignal(signal));
        // The shutdown hook runs while the module is still serving; stopServing follows.
        module.UniGUIServerModuleBeforeShutdown();
        module.stopServing();
    } catch (const std::exception& e) {
        // Any exception during setup or shutdown is logged, and the process exits with status 1.
        spdlog::critical("{}", e.what());
        return 1;
    }
    return 0;
}
