// Logs never name a session by its id: whoever reads one could resume the session with a hello carrying it.
// Logged-in screens go through failing actions, then every file of the log folder is searched for the ids.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalog/fmCadastrarConsultas.hpp"
#include "framework/Random.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/LogFiles.hpp"
#include "server/ServerLog.hpp"
#include "session/LoginFixture.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The server log goes to the home's Log folder, as the server writes it, while the test runs.
class SessionLogTest : public test::LoginFixture {
  protected:
    SessionLogTest() : previous_(spdlog::default_logger()) { server::initServerLog(logFolder()); }
    ~SessionLogTest() override { spdlog::set_default_logger(previous_); }

    fs::path logFolder() const { return home_ / "Log"; }
    std::unique_ptr<test::TestSession> logIn(const std::string& user, const std::string& password) {
        auto ts = startSession({{"usuario", user}, {"senha", password}});
        EXPECT_FALSE(ts->eval([&] { return session::UniMainModule(ts->session()).UserKey.empty(); }));
        return ts;
    }
    // A new query without its category: the save fails with the database's message.
    void failToSaveAQuery(test::TestSession& ts) {
        ts.run([&] {
            ts.session()
                .createRoot<framework::TUniPage>("Consultas")
                .create<catalog::TfmCadastrarConsultas>();
        });
        ts.fire("btnNovo", "click");
        auto& description = ts.widget<framework::TUniDBEdit>("edtDescricao");
        ts.run([&] { description.setText("Sem categoria"); });
        ts.fire("btnSalvar", "click");
        ASSERT_EQ(ts.lastDialog().value("text", "").rfind("Erro ao salvar registro! ", 0), 0u);
    }
    static void failATask(test::TestSession& ts) {
        ts.session().post([] { throw std::runtime_error("tarefa falhou"); });
        ts.settle();
    }
    // Every log file's text; each must be the server's user's only.
    std::string everyLogFile() {
        spdlog::default_logger()->flush();
        std::string all;
        for (const auto& entry : fs::recursive_directory_iterator(logFolder())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(entry.status().permissions(), server::kLogFilePerms) << entry.path();
            std::ifstream file(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return all;
    }

    std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(SessionLogTest, FailuresOfLoggedInScreensNameTheSessionByItsTagInFilesOnlyTheServerReads) {
    auto admin = logIn("ADMIN", "admin123");
    // The registry's table is away while MARIA logs in: that failure goes to a Log_sessao file.
    db_.connection().execute("ALTER TABLE SESSION_CONTROL RENAME TO SESSION_CONTROL_FORA");
    auto maria = logIn("MARIA", "maria123");
    db_.connection().execute("ALTER TABLE SESSION_CONTROL_FORA RENAME TO SESSION_CONTROL");
    failToSaveAQuery(*admin);
    failATask(*admin);
    failATask(*maria);

    const std::string logs = everyLogFile();
    for (auto* ts : {admin.get(), maria.get()}) {
        const std::string& id = ts->session().id();
        EXPECT_EQ(logs.find(id), std::string::npos) << "a log names the session " << id;
        EXPECT_NE(logs.find("Sessão " + framework::logTagOf(id) + ": tarefa falhou"), std::string::npos)
            << logs;
    }
    EXPECT_NE(
        logs.find("Sessão " + framework::logTagOf(admin->session().id()) + ": Erro ao salvar registro!"),
        std::string::npos)
        << logs;
    EXPECT_NE(logs.find("session_control\" does not exist"), std::string::npos) << "the Log_sessao file";
    EXPECT_EQ(fs::status(logFolder()).permissions(), server::kLogFolderPerms);
}

}  // namespace
}  // namespace corvane
