/*
 * Starts the server module against a private test database schema, with a temporary home folder,
 * and checks what startup, shutdown and reading the configuration do. Each test writes CONFIG.INI
 * into that folder, or leaves it out, and builds the module through started(). That runs the
 * startup hook, then the create hook. The test then reads the captured log, the database or the
 * module's own state. The folder's name carries the schema name, and TearDown removes it after
 * each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/DbError.hpp"
#include "server/ServerModule.hpp"
#include "support/HttpGet.hpp"
#include "support/LogCapture.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class ServerModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder name is built from this test database's schema name, so it belongs to this
        // fixture's database.
        home_ = fs::temp_directory_path() / ("corvane-home-" + db_.schema());
        fs::create_directories(home_);
    }
    void TearDown() override { fs::remove_all(home_); }

    // Writes a minimal section with Porta=0, the test database's address and empty Usuario and
    // Senha. The extra text goes right after the Senha line, so every key line in it must end with
    // a newline.
    void writeConfig(const std::string& extra) {
        std::ofstream(home_ / "CONFIG.INI")
            << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=" << db_.settings().address
            << "\nUsuario=\nSenha=\n"
            << extra;
    }

    // The files folder sits under the home folder, and the two hooks run in the order startup,
    // then create.
    std::unique_ptr<server::TUniServerModule> started() {
        auto module = std::make_unique<server::TUniServerModule>(
            server::TUniServerModule::Folders{home_, home_ / "files"});
        module->UniGUIServerModuleServerStartup();
        module->UniGUIServerModuleCreate();
        return module;
    }

    // Returns the first column of the first row as text.
    std::string scalar(const std::string& sql) {
        return std::string(db_.connection().execute(sql).value(0, 0));
    }

    test::TestDatabase db_;
    fs::path home_;
};

TEST_F(ServerModuleTest, StartMigratesAndShutdownClosesEveryOpenSessionOfItsNode) {
    writeConfig("\nNomeNo=este\n");
    auto module = started();
    EXPECT_TRUE(fs::is_directory(home_ / "Log"));
    EXPECT_TRUE(fs::is_directory(home_ / "temp"));
    // The row count shows that startup ran the migration and recorded its full set of
    // ATUALIZADOR_BI rows.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI"), "69");

    // Rows 1 to 3 are open and row 4 is already closed. None of these inserts sets NODE.
    db_.connection().execute(
        "INSERT INTO SESSION_CONTROL (ID, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, USER_AGENT, ACTIVE, "
        "LOGOUT_TIME) "
        "VALUES (1, 'A', 's1', 'ip', LOCALTIMESTAMP, 'ua', 1, NULL), (2, 'B', 's2', 'ip', LOCALTIMESTAMP, "
        "'ua', 1, NULL), "
        "(3, 'C', 's3', 'ip', LOCALTIMESTAMP, 'ua', 1, NULL), "
        "(4, 'D', 's4', 'ip', LOCALTIMESTAMP, 'ua', 0, TIMESTAMP '2020-01-01 00:00:00')");
    // Rows from before nodes had names (2, 3) count as this node's; another node's row stays open.
    db_.connection().execute("UPDATE SESSION_CONTROL SET NODE = 'este' WHERE ID = 1");
    db_.connection().execute(
        "INSERT INTO SESSION_CONTROL (ID, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, USER_AGENT, ACTIVE, NODE) "
        "VALUES (5, 'E', 's5', 'ip', LOCALTIMESTAMP, 'ua', 1, 'outro')");
    // Shutdown closes rows 1 to 3, whose node is 'este' or empty, and leaves row 5 of node 'outro'
    // active.
    module->UniGUIServerModuleBeforeShutdown();
    EXPECT_EQ(scalar("SELECT ACTIVE FROM SESSION_CONTROL WHERE ID = 5"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE ACTIVE = 0 AND ID < 4 "
                     "AND LOGOUT_TIME > LOCALTIMESTAMP - INTERVAL '1 minute'"),
              "3");
    // A session that was already closed keeps its old logout time, so shutdown only rewrites
    // active rows.
    EXPECT_EQ(scalar("SELECT LOGOUT_TIME FROM SESSION_CONTROL WHERE ID = 4"), "2020-01-01 00:00:00");
}

TEST_F(ServerModuleTest, ABadPortIsLoggedAndNothingFromTheFileIsApplied) {
    writeConfig("");
    // Replaces the file just written with one whose port is not a number.
    std::ofstream(home_ / "CONFIG.INI")
        << "[CONFIGURACOES]\nPorta=oito\nEnderecoServidor=" << db_.settings().address;
    test::LogCapture log;
    auto module = started();
    // The port falls back to the default instead of the unreadable value.
    EXPECT_EQ(module->config().port, server::ServerConfig::kDefaultPort);
    EXPECT_NE(
        log.text().find("Falha ao abrir Arquivo de Configuração! ''oito' is not a valid integer value'"),
        std::string::npos)
        << log.text();
    // EnderecoServidor was dropped along with the bad port, so the migration has no address and
    // logs this error.
    EXPECT_NE(log.text().find("Erro ao atualizar o banco de dados: "), std::string::npos)
        << "no database address";
}

TEST_F(ServerModuleTest, WithoutConfigFileThePortIsZeroAndDatabaseWorkFails) {
    test::LogCapture log;
    auto module = started();
    // Without a file, the port stays 0 rather than the default used when a file fails to parse.
    EXPECT_EQ(module->config().port, 0);
    EXPECT_NE(log.text().find("Erro ao atualizar o banco de dados: "), std::string::npos);
    // Acquiring a connection still succeeds; only running a statement on it throws.
    auto connection = module->UniConnectionServer().acquire();
    EXPECT_THROW(connection->execute("SELECT 1"), db::DbError);
}

TEST_F(ServerModuleTest, NoSecretReachesTheLog) {
    std::ofstream(home_ / "CONFIG.INI") << "[CONFIGURACOES]\nPorta=0\nEnderecoServidor=127.0.0.1:1/nada\n"
                                        << "Usuario=bi\nSenha=SenhaDoBanco123\nChaveCifra=CHAVESECRETA 9\n"
                                        << "PainelUsuario=adm\nPainelSenha=SenhaDoPainel456\n";
    test::LogCapture log;
    auto module = started();
    module->UniGUIServerModuleBeforeShutdown();
    // The failed session clean-up at shutdown wrote to the log, so the log holds text in which a
    // secret could have shown.
    ASSERT_NE(log.text().find("Erro ao deletar sessão: '"), std::string::npos) << log.text();
    // The cipher key contains a space, so its first word alone is searched for.
    for (const char* secret : {"SenhaDoBanco123", "CHAVESECRETA", "SenhaDoPainel456"}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    }
}

TEST_F(ServerModuleTest, ControlPanelLoginIgnoresCaseAndEndsAtTheThirdFailure) {
    writeConfig("PainelUsuario=Admin\nPainelSenha=Painel\n");
    auto module = started();
    using server::ControlPanelLogin;
    const struct {
        const char* user;
        const char* password;
        int attempt;
        ControlPanelLogin expected;
    } cases[] = {
        {"admin", "PAINEL", 1, ControlPanelLogin::Valid},
        {"ADMIN", "painel", 3, ControlPanelLogin::Valid},
        {"admin", "errada", 1, ControlPanelLogin::Invalid},
        {"outro", "Painel", 2, ControlPanelLogin::Invalid},
        {"admin", "errada", 3, ControlPanelLogin::Ended},
        {"", "", 1, ControlPanelLogin::Invalid},
    };
    for (const auto& c : cases) {
        // Names and passwords are compared without case. A wrong password on attempt 3 ends the
        // login, while a right one on attempt 3 still passes.
        EXPECT_EQ(module->UniGUIServerModuleControlPanelLogin(c.user, c.password, c.attempt), c.expected)
            << c.user << "/" << c.password << " #" << c.attempt;
    }
}

TEST_F(ServerModuleTest, HttpCommandsAreOfferedEveryRequestBeforeThePages) {
    writeConfig("");
    auto module = started();
    // The handler returns false for any other path, which lets the request go on to the pages.
    module->addHttpCommand([](const auto& request, auto& response) {
        if (request.path != "/validalogin") return false;
        response.status = 401;
        response.body = "comando";
        return true;
    });
    module->startServing();
    // The configured port is 0, so the port is read from the running server.
    const std::string base = "http://127.0.0.1:" + std::to_string(module->httpServer().port());
    const auto command = test::httpGet(base + "/validalogin");
    EXPECT_EQ(command.status, 401);
    EXPECT_EQ(command.body, "comando");
    const auto page = test::httpGet(base + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>CorvaneBI</title>"), std::string::npos);
    module->stopServing();
}

TEST_F(ServerModuleTest, NotificationTimerIsOffUnlessConfigured) {
    writeConfig("");
    // This first module is destroyed at the end of the statement. The next writeConfig overwrites
    // the same file.
    EXPECT_FALSE(started()->threadNotificacao().enabled());
    writeConfig("NotificacaoAtiva=S\n");
    auto module = started();
    EXPECT_TRUE(module->threadNotificacao().enabled());
    // Once enabled, the notification timer fires every minute.
    EXPECT_EQ(module->threadNotificacao().interval(), std::chrono::milliseconds(60000));
}

}  // namespace
