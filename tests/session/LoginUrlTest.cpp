/*
 * Tests logging in through the start parameters usuario, senha and iddashboard, which the
 * fixture's startSession passes to a new session. The helpers read the main module, look up the
 * login form by name and list the desktop tabs, each inside eval so it runs in the session's
 * context. grantDashboard seeds the default menus and one dashboard option and grants that option,
 * so a start dashboard can open. The tests check which page appears, the module's UserKey,
 * LoginName, UrlDashboardId and UrlLoginFailures, the SESSION_CONTROL row, and that the password
 * reaches neither the browser output nor the log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/widgets/TUniPageControl.hpp"
#include "session/AccessGrants.hpp"
#include "session/LoginFixture.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "session/SessionApplication.hpp"
#include "support/LogCapture.hpp"

using namespace corvane;

namespace {

class LoginUrlTest : public test::LoginFixture {
  protected:
    static session::TUniMainModule& moduleOf(test::TestSession& ts) {
        // eval returns a pointer, so the reference obtained stays usable outside the session's
        // context.
        return *ts.eval([&] { return &session::UniMainModule(ts.session()); });
    }
    static bool showsLoginPage(test::TestSession& ts) {
        return ts.eval([&] { return ts.session().findByName("UniLoginForm1") != nullptr; });
    }
    // The captions of the desktop main page's tabs.
    static std::vector<std::string> tabs(test::TestSession& ts) {
        auto& control = ts.widget<framework::TUniPageControl>("UniPageControl1");
        return ts.eval([&] {
            std::vector<std::string> captions;
            for (auto* sheet : control.pages()) captions.push_back(sheet->caption());
            return captions;
        });
    }
    // A dashboard "Painel" (empty) with its option, granted to the user.
    void grantDashboard(int dashboardId, const std::string& userKey) {
        // The option row points at menu 1 and the dashboard at category 1, so the default menus
        // and the category must exist first.
        session::seedDefaultMenus(db_.connection());
        db_.connection().execute("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Geral')");
        db_.connection().execute(
            "INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (:ID, 'Painel', 1)",
            {{"ID", dashboardId}});
        db_.connection().execute(
            "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ID_DASHBOARD, ATIVO) "
            "VALUES (:ID, 1, 'Painel', 'fmDashboard', :ID, 'S')",
            {{"ID", dashboardId}});
        // Grants only the new option id to the given user key.
        session::grantOptions(db_.connection(), userKey, {dashboardId});
    }
    // Everything the browser received, as one text.
    static std::string received(const test::TestSession& ts) {
        std::string all;
        // Joins every dumped batch in order, so one search covers all output.
        for (const auto& batch : ts.batches()) all += batch.dump();
        return all;
    }
};

TEST_F(LoginUrlTest, AValidUserSkipsTheLoginPageAndThePasswordGoesNowhere) {
    grantDashboard(42, "2");
    test::LogCapture log;
    auto ts = startSession({{"usuario", "maria"}, {"senha", "Maria123"}, {"iddashboard", "42"}});
    EXPECT_FALSE(showsLoginPage(*ts));
    auto& module = moduleOf(*ts);
    EXPECT_EQ(module.UserKey, "2");
    EXPECT_EQ(module.LoginName, "maria");
    EXPECT_EQ(tabs(*ts), (std::vector<std::string>{"Inicio", "Painel"})) << "the start dashboard opens";
    // The start dashboard is consumed once: after it opens, the stored id is cleared.
    EXPECT_EQ(module.UrlDashboardId, "") << "once";
    EXPECT_EQ(module.UrlLoginFailures, 0);
    // registryRow joins the chosen columns with '|'. Here it shows one active row for this
    // session, under user key 2.
    EXPECT_EQ(registryRow(ts->session().id(), "SEQ_PLA_USUARIO, NOME_USUARIO, ACTIVE"), "2|maria|1");

    const std::string browser = received(*ts);
    // The replaceState call shows the page rewrote the address. The next two checks confirm the
    // password text is absent from browser output and log.
    EXPECT_NE(browser.find("history.replaceState"), std::string::npos)
        << "the address bar keeps the password";
    EXPECT_EQ(browser.find("Maria123"), std::string::npos);
    EXPECT_EQ(log.text().find("Maria123"), std::string::npos) << log.text();
}

TEST_F(LoginUrlTest, TheStartDashboardOpensOnlyWhenGrantedToTheUser) {
    grantDashboard(42, "2");
    using Tabs = std::vector<std::string>;
    const struct {
        const char* user;
        const char* password;
        const char* dashboard;
        Tabs tabs;
    } cases[] = {
        {"MARIA", "maria123", "42", {"Inicio", "Painel"}},
        {"ADMIN", "admin123", "42", {"Inicio"}},
        {"MARIA", "maria123", "43", {"Inicio"}},
        {"MARIA", "maria123", "42 OR 1=1", {"Inicio"}},
    };
    for (const auto& c : cases) {
        auto ts = startSession({{"usuario", c.user}, {"senha", c.password}, {"iddashboard", c.dashboard}});
        EXPECT_FALSE(showsLoginPage(*ts));
        EXPECT_EQ(tabs(*ts), c.tabs) << c.user << " " << c.dashboard;
        EXPECT_EQ(moduleOf(*ts).UrlDashboardId, "") << c.user << " " << c.dashboard;
    }
}

TEST_F(LoginUrlTest, WithoutBothCredentialsOrWithWrongOnesTheLoginPageOpens) {
    struct Case {
        Params params;
        int failures;
    };
    // A failure counts only when both usuario and senha are present and wrong. Leaving one out, or
    // both, keeps the counter at 0.
    const Case cases[] = {
        {{{"usuario", "MARIA"}, {"senha", "errada"}}, 1},
        {{{"usuario", "NINGUEM"}, {"senha", "maria123"}, {"iddashboard", "42"}}, 1},
        {{{"usuario", "MARIA"}}, 0},
        {{{"senha", "maria123"}, {"iddashboard", "42"}}, 0},
        {{}, 0},
    };
    test::LogCapture log;
    for (const auto& c : cases) {
        auto ts = startSession(c.params);
        EXPECT_TRUE(showsLoginPage(*ts));
        auto& module = moduleOf(*ts);
        EXPECT_EQ(module.UserKey, "");
        EXPECT_EQ(module.UrlLoginFailures, c.failures);
        // UrlDashboardId stays equal to the raw iddashboard parameter, which is empty when absent,
        // because no login consumed it.
        EXPECT_EQ(module.UrlDashboardId, ts->session().info().startParam("iddashboard"));
        EXPECT_FALSE(ts->session().ended());
    }
    // Neither a failed nor an incomplete URL login writes a registry row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL"), "0");
    EXPECT_EQ(log.text().find("errada"), std::string::npos) << log.text();
}

TEST_F(LoginUrlTest, MoreThanThreeFailedUrlLoginsEndTheSession) {
    auto ts = startSession({{"usuario", "MARIA"}, {"senha", "errada"}});
    auto& module = moduleOf(*ts);
    // Starting the session already counted one failure, so these two direct calls raise the count
    // to 2 and 3 without ending the session.
    for (int failures = 2; failures <= 3; ++failures) {
        EXPECT_FALSE(ts->eval([&] { return session::UniGUIMainModuleBeforeLogin(module); }));
        EXPECT_EQ(module.UrlLoginFailures, failures);
        EXPECT_FALSE(ts->session().ended());
    }
    // The fourth failure, more than three, ends the session.
    ts->run([&] { session::UniGUIMainModuleBeforeLogin(module); });
    EXPECT_TRUE(ts->session().ended());
}

TEST_F(LoginUrlTest, EveryEndClosesTheRowOfALoggedInSession) {
    // Three ways to end: a "bye" message from the browser, an end request with the Timeout reason,
    // and a plain end request as the control panel issues. settle lets each request run to
    // completion.
    const std::pair<const char*, std::function<void(test::TestSession&)>> endings[] = {
        {"browser closed",
         [](test::TestSession& ts) {
             ts.send(framework::Json{{"t", "bye"}});
         }},
        {"timed out",
         [](test::TestSession& ts) {
             ts.session().requestEnd("", framework::Session::EndReason::Timeout);
             ts.settle();
         }},
        {"ended from the control panel",
         [](test::TestSession& ts) {
             ts.session().requestEnd("");
             ts.settle();
         }},
    };
    for (const auto& [how, end] : endings) {
        auto ts = startSession({{"usuario", "ADMIN"}, {"senha", "admin123"}});
        const std::string id = ts->session().id();
        ASSERT_EQ(registryRow(id, "ACTIVE"), "1") << how;
        end(*ts);
        ASSERT_TRUE(ts->session().ended()) << how;
        // "0|t" means ACTIVE was cleared and a logout time was written.
        EXPECT_EQ(registryRow(id, "ACTIVE, LOGOUT_TIME IS NOT NULL"), "0|t") << how;
    }
}

}  // namespace
