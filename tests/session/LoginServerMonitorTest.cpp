/*
 * Tests the Session Control tab of the server monitor over real HTTP. The test takes a panel
 * cookie from GET /server and logs that panel in with a form POST. It then checks three things: a
 * panel that is not logged in sees no registry rows, a logged-in panel gets the tab link and a
 * table with HTML-escaped values, and an unknown tab answers 404.
 */
#include <gtest/gtest.h>

#include <regex>

#include "session/LoginFixture.hpp"
#include "session/SessionApplication.hpp"
#include "support/HttpClient.hpp"

using namespace corvane;

namespace {

class LoginServerMonitorTest : public test::LoginFixture {
  protected:
    std::string url(const std::string& path) const {
        // Uses the loopback address and whatever port the module's HTTP server bound, so the test
        // needs no fixed port.
        return "http://127.0.0.1:" + std::to_string(module_->httpServer().port()) + path;
    }
    test::HeaderList cookie(const std::string& panel) const {
        return {{"Cookie", std::string(framework::ControlPanel::kCookie) + "=" + panel}};
    }
    std::string newPanel() const {
        // The capture group keeps only the hex value of the corvane_panel cookie. A header of any
        // other shape yields an empty string, which the caller asserts against.
        static const std::regex pattern("corvane_panel=([0-9a-f]+);.*");
        std::smatch match;
        const std::string header = test::httpExchange("GET", url("/server")).header("set-cookie");
        return std::regex_match(header, match, pattern) ? match[1].str() : std::string();
    }
    std::string get(const std::string& path, const std::string& panel) const {
        return test::httpExchange("GET", url(path), {}, cookie(panel)).body;
    }
};

TEST_F(LoginServerMonitorTest, SessionControlTabListsTheRegistryToALoggedInAdministratorOnly) {
    // The monitor is registered before any request because that is what gives /server its Session
    // Control tab.
    session::UniGUIMainModuleServerMonitorCreate(module_->controlPanel(), module_->UniConnectionServer(),
                                                 module_->config().node.name);
    db_.connection().execute(
        "INSERT INTO SESSION_CONTROL (ID, SEQ_PLA_USUARIO, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, "
        "USER_AGENT, "
        "ACTIVE) VALUES (7, '2', 'MARIA', 'sessao-da-maria', '10.0.0.9', LOCALTIMESTAMP, '<b>Navegador</b>', "
        "1)");

    const std::string outsider = newPanel();
    ASSERT_FALSE(outsider.empty());
    // A fresh panel that never logged in must not find the session id anywhere in the tab body.
    EXPECT_EQ(get("/server?tab=1", outsider).find("sessao-da-maria"), std::string::npos);

    const std::string panel = newPanel();
    auto headers = cookie(panel);
    headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    // A 303 redirect shows the login was accepted for this panel cookie.
    ASSERT_EQ(
        test::httpExchange("POST", url("/server/login"), "user=painel&password=segredo", headers).status,
        303);
    EXPECT_NE(get("/server", panel).find("<a href=\"/server?tab=1\">Session Control</a>"), std::string::npos);

    const std::string tab = get("/server?tab=1", panel);
    EXPECT_NE(tab.find("<h2>Session Control</h2>"), std::string::npos);
    // The user agent was stored with markup, so the tab has to show it escaped as entities.
    for (const char* text : {"<th>SESSION_ID</th>", "<td>sessao-da-maria</td>", "<td>10.0.0.9</td>",
                             "<td>&lt;b&gt;Navegador&lt;/b&gt;</td>"}) {
        EXPECT_NE(tab.find(text), std::string::npos) << text << " missing from\n" << tab;
    }
    EXPECT_EQ(test::httpExchange("GET", url("/server?tab=2"), {}, cookie(panel)).status, 404);
}

}  // namespace
