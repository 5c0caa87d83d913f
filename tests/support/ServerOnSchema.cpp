/*
 * Writes a CONFIG.INI into the home folder, with port 0, the test database address and any extra
 * lines. It then builds the server module on that home and a files subfolder and runs its two
 * startup calls in order, startup before create.
 */
#include "support/ServerOnSchema.hpp"

#include <fstream>

namespace corvane::test {

std::unique_ptr<server::TUniServerModule> startServerOnSchema(const TestDatabase& db,
                                                              const std::filesystem::path& home,
                                                              const std::string& extraConfig) {
    std::filesystem::create_directories(home);
    // The temporary stream is flushed and closed at the end of the statement, before the module
    // reads the file.
    std::ofstream(home / "CONFIG.INI")
        << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=" << db.settings().address << "\n"
        << extraConfig;
    auto module =
        std::make_unique<server::TUniServerModule>(server::TUniServerModule::Folders{home, home / "files"});
    module->UniGUIServerModuleServerStartup();
    module->UniGUIServerModuleCreate();
    return module;
}

}  // namespace corvane::test
