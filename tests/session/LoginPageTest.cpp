/*
 * Drives the login page through a TestSession that runs the real application on LoginFixture's
 * server. It submits typed text as the click event's widget states and counts error dialogs among
 * the session's recorded ops. After the right credentials it checks the main page, the module's
 * user fields and the registry row. It also checks that the fourth rejection ends the session,
 * that an unreachable database is reported while the page still opens, and that the page's
 * early-drawn form matches what a new session draws.
 */
#include <gtest/gtest.h>

#include "framework/EarlyScreen.hpp"
#include "session/LoginFixture.hpp"
#include "session/MainModule.hpp"
#include "session/fmLogin.hpp"
#include "session/fmMain.hpp"

using namespace corvane;
using session::TUniLoginForm1;

namespace {

class LoginPageTest : public test::LoginFixture {
  protected:
    // The field texts travel as widget states on the button's click event, the way a browser sends
    // them together with the click.
    static void submit(test::TestSession& ts, const std::string& login, const std::string& password) {
        test::TestSession::Event typed;
        typed.states = {{"editUsuario", framework::Json{{"text", login}}},
                        {"editSenha", framework::Json{{"text", password}}}};
        ts.fire("UniButton1", "click", std::move(typed));
    }
    static bool showsLoginPage(test::TestSession& ts) {
        return ts.eval([&] { return ts.session().findByName("UniLoginForm1") != nullptr; });
    }
    static bool showsMainPage(test::TestSession& ts) {
        return ts.eval([&] {
            for (const auto& root : ts.session().roots()) {
                if (dynamic_cast<session::TMainForm*>(root.get())) return true;
            }
            return false;
        });
    }
    // This counts error dialogs with the invalid-login text over every op recorded so far, so the
    // count grows across attempts unless clear is called.
    static int invalidLoginAlerts(const test::TestSession& ts) {
        int count = 0;
        for (const auto& dialog : ts.ops("dialog"))
            count += dialog["kind"] == "error" && dialog["text"] == TUniLoginForm1::kInvalidLogin;
        return count;
    }
};

// A blank field is no attempt: nothing is counted, the page says what is missing.
TEST_F(LoginPageTest, EmptyFieldsSayWhatIsMissingAndCountNothing) {
    auto ts = startSession();
    ASSERT_TRUE(showsLoginPage(*ts));
    struct Case {
        const char* login;
        const char* password;
        const char* message;
    };
    for (const auto& c :
         {Case{"", "", "Informe o usuário e a senha."}, Case{"  ", "admin123", "Informe o usuário."},
          Case{"ADMIN", " \t ", "Informe a senha."}}) {
        // Dropping earlier ops lets each case see only its own dialog. Fields holding only blanks
        // count as missing.
        ts->clear();
        submit(*ts, c.login, c.password);
        const auto dialogs = ts->ops("dialog");
        ASSERT_EQ(dialogs.size(), 1u) << c.message;
        EXPECT_EQ(dialogs[0]["kind"], "error");
        EXPECT_EQ(dialogs[0]["text"], c.message);
    }
    EXPECT_EQ(ts->widget<TUniLoginForm1>("UniLoginForm1").rejectedAttempts(), 0);
    EXPECT_TRUE(showsLoginPage(*ts));
}

TEST_F(LoginPageTest, ThreeRejectionsThenTheRightPasswordOpenTheMainPage) {
    auto ts = startSession();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        submit(*ts, "ADMIN", "errada");
        EXPECT_EQ(invalidLoginAlerts(*ts), attempt);
    }
    // The right password passes with other blanks and case, and the login keeps its spaces:
    // LoginName and the registry row store " admin " as typed.
    submit(*ts, " admin ", "ADMIN 123");
    EXPECT_FALSE(ts->session().ended());
    EXPECT_FALSE(showsLoginPage(*ts));
    EXPECT_TRUE(showsMainPage(*ts));

    const auto* module = ts->eval([&] { return &session::UniMainModule(ts->session()); });
    EXPECT_EQ(module->UserKey, "1");
    EXPECT_EQ(module->LoginName, " admin ");
    // The login seeded the menus, granted the administrator's options and registered the session.
    EXPECT_EQ(registryRow(ts->session().id(), "SEQ_PLA_USUARIO, NOME_USUARIO, IP, USER_AGENT, ACTIVE"),
              "1| admin |10.0.0.7|Teste|1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM MENU_ITENS WHERE SEQ_PLA_USUARIO = '1'"),
              scalar("SELECT COUNT(*) FROM MENU_OPCOES WHERE ID_MENU = 99 OR FORM = 'fmNotificacao'"));
}

// Rejections count per session whatever user is tried: three wrong MARIA passwords plus one
// unknown user make four. The fourth ends the session with the too-many-attempts message and
// registers nothing.
TEST_F(LoginPageTest, TheFourthRejectionEndsTheSession) {
    auto ts = startSession();
    for (int attempt = 1; attempt <= 3; ++attempt) submit(*ts, "MARIA", "admin123");
    EXPECT_FALSE(ts->session().ended());
    submit(*ts, "NINGUEM", "maria123");
    EXPECT_EQ(invalidLoginAlerts(*ts), 4);
    EXPECT_TRUE(ts->session().ended());
    EXPECT_EQ(ts->lastOp("end")["message"], TUniLoginForm1::kTooManyAttempts);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL"), "0");
}

TEST_F(LoginPageTest, AnUnreachableDatabaseIsToldAndTheLoginPageStillOpens) {
    server::ServerConfig unreachable = module_->config();
    // Only the database address of a copied config changes. The connect timeout keeps the failure
    // within seconds.
    unreachable.databaseAddress = "host=127.0.0.1 port=1 dbname=nada connect_timeout=2";
    auto ts = startSession({}, &unreachable);
    const auto first = ts->ops("dialog");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front()["text"], "Falha ao conectar no banco de dados!");
    ASSERT_TRUE(showsLoginPage(*ts));
    submit(*ts, "ADMIN", "admin123");
    // With no database, a submission is counted as an invalid login instead of opening the main
    // page.
    EXPECT_EQ(invalidLoginAlerts(*ts), 1);
    EXPECT_FALSE(showsMainPage(*ts));
}

}  // namespace

// The page carries the login form drawn: it must be what a new session draws, on both devices, and drawable
// (a property the early drawing does not know would silently take the early form away).
TEST_F(LoginPageTest, ThePagesEarlyLoginFormIsThePageANewSessionDraws) {
    session::SessionApplication application(module_->config());
    auto ts = startSession();
    // Settling lets the session finish its first drawing. The recorded create ops are then
    // compared one by one, by id and props, with the desktop first screen.
    ts->settle();
    const std::vector<framework::Json> drawn = ts->ops("create");
    const framework::Json desktop = application.firstScreen(module_->workers(), false);
    ASSERT_EQ(desktop.size(), drawn.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(desktop[i]["id"], drawn[i]["id"]);
        EXPECT_EQ(desktop[i]["props"], drawn[i]["props"]) << drawn[i]["id"];
    }
    // The early markup for desktop and phone differ in the form's width, and both carry the login
    // button's element id.
    for (const auto& [phone, width] : {std::pair{false, "width: 35%"}, std::pair{true, "width: 80%"}}) {
        const std::string markup =
            framework::earlyScreenMarkup(application.firstScreen(module_->workers(), phone));
        EXPECT_NE(markup.find(width), std::string::npos) << markup;
        EXPECT_NE(markup.find("id=\"UniButton1_id\""), std::string::npos);
    }
}
