/*
 * Drives the session-control screen as an administrator sees it. SetUp opens a second TestSession
 * beside the RegistryServerTest server, registers it as user "1" under the name ADMIN, and builds
 * the screen inside a main page. Because of that, the screen's lists hold the administrator's own
 * row from the start. Tests read the screen's widgets and fire grid and button events through that
 * session, while the fixture's login helper adds other browsers whose rows and liveness are
 * checked afterwards.
 */
#include <gtest/gtest.h>

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "session/ControleSessaoFixture.hpp"
#include "session/fmControleSessao.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::TUniDBGrid;

namespace {

class ControleSessaoScreenTest : public test::RegistryServerTest {
  protected:
    // The base SetUp runs first because the administrator's application needs the started module's
    // config and the registration needs the migrated schema.
    void SetUp() override {
        RegistryServerTest::SetUp();
        test::TestSession::Options options;
        options.application = std::make_shared<test::ModuleOnlyApplication>(module_->config());
        options.info.remoteAddress = "10.0.0.9";
        options.info.userAgent = "Mozilla/5.0 administrador";
        admin_ = std::make_unique<test::TestSession>(std::move(options));
        // Registration comes before the screen is created, so the administrator's row is already
        // in SESSION_CONTROL when the screen opens its lists.
        admin_->run([&] {
            auto& module = session::UniMainModule(admin_->session());
            module.LoginName = "ADMIN";
            session::registerSession(module, "1");
            admin_->session()
                .createRoot<framework::TUniPage>("MainForm")
                .create<session::TfmControleSessao>();
        });
    }
    // The administrator's session goes before the base TearDown drops the server module and
    // removes its home directory.
    void TearDown() override {
        admin_.reset();
        RegistryServerTest::TearDown();
    }

    // The data module is fetched from the administrator's main module on each call, and every
    // caller here reaches it inside run or eval, on that session's queue.
    session::TModelControleSessao& model() {
        return session::UniMainModule(admin_->session()).dataModule<session::TModelControleSessao>();
    }
    int listedSessions() {
        return admin_->eval([&] { return model().qSessionControl().recordCount(); });
    }

    std::unique_ptr<test::TestSession> admin_;
};

TEST_F(ControleSessaoScreenTest, ShowsTheActiveSessionsAndTheAccessLog) {
    auto& sessions = admin_->widget<TUniDBGrid>("gridSessaoAtiva");
    auto& accessLog = admin_->widget<TUniDBGrid>("gridLogAcesso");
    EXPECT_EQ(sessions.get("title"), "Sessões ativas");
    EXPECT_EQ(accessLog.get("title"), "Log de acesso");
    std::vector<std::string> shown, hidden;
    for (const auto& column : sessions.columns())
        (column->visible() ? shown : hidden).push_back(column->title());
    EXPECT_EQ(shown, (std::vector<std::string>{"Usuário", "ID Sessão", "IP", "Ultimo acesso", "Navegador",
                                               "Ações"}));
    EXPECT_EQ(hidden, (std::vector<std::string>{"ID", "SEQ_PLA_USUARIO", "USER_DATA"}));
    EXPECT_EQ(sessions.columns().back()->actions().at(0).hint, "Excluir Sessão");
    EXPECT_EQ(admin_->widget<framework::TUniButton>("btnClearAll").caption(), "Limpar todas as sessões");
    EXPECT_EQ(admin_->widget("imgRefresh").get("hint"), "Atualizar");

    EXPECT_EQ(listedSessions(), 1);
    EXPECT_EQ(admin_->eval([&] { return model().qSessionLog().field("ULTIMO_ACESSO").asString(); }),
              "Ultimo acesso a: 0 dias.");
}

TEST_F(ControleSessaoScreenTest, DeletesARowAfterConfirmationAndEndsEveryOtherSession) {
    auto maria = login("2", "MARIA");
    auto joao = login("3", "JOAO");
    // Logins made by other sessions only reach the screen after a refresh: three rows means ADMIN,
    // MARIA and JOAO.
    admin_->run([&] { model().dsSessionControl().refresh(); });
    ASSERT_EQ(listedSessions(), 3);

    auto& sessions = admin_->widget<TUniDBGrid>("gridSessaoAtiva");
    // The grid's action event names its row by record number, so Maria's row is located by session
    // id and its recNo is taken.
    const int mariaKey = admin_->eval([&] {
        model().qSessionControl().locate("SESSION_ID", maria->id());
        return model().qSessionControl().recNo();
    });
    const int actionColumn = sessions.columns().back()->index();
    const auto pressDelete = [&] {
        test::TestSession::Event event;
        // The action goes to Maria's row, to the last (actions) column, on its first button, which
        // is the delete action.
        event.data = {{"key", mariaKey}, {"col", actionColumn}, {"btn", 0}};
        admin_->fire("gridSessaoAtiva", "action", event);
    };

    pressDelete();
    EXPECT_EQ(admin_->lastDialog()["text"], "Deseja Excluir a sessão?");
    admin_->pressDialogButton(framework::kConfirmNo);
    EXPECT_EQ(listedSessions(), 3);

    pressDelete();
    // Only the registry row goes: the list drops to two while Maria's browser keeps running.
    admin_->pressDialogButton(framework::kConfirmYes);
    EXPECT_EQ(listedSessions(), 2);
    EXPECT_EQ(activeOf(*maria), "<no row>");
    EXPECT_TRUE(stillLive(*maria));

    // Maria's row is already gone, so clearing ends only JOAO's browser and marks his row
    // inactive, leaving the caller's row as the only one listed.
    admin_->fire("btnClearAll", "click");
    EXPECT_EQ(listedSessions(), 1);
    EXPECT_TRUE(endsSoon(*joao));
    EXPECT_EQ(activeOf(*joao), "0");
    EXPECT_FALSE(admin_->session().ended());

    // Destroying the main page closes the screen, which must also close its queries.
    admin_->run([&] { admin_->session().destroyRoot(*admin_->session().roots().front()); });
    EXPECT_FALSE(admin_->eval([&] { return model().qSessionControl().isOpen(); }))
        << "closing the screen closes the lists";
}

}  // namespace
