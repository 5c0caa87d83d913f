/*
 * Sends real HTTP requests to a server module with the mobile commands installed and checks
 * /validalogin and /logout. Each failure answers status 500 with the body "{false}". Helpers build
 * a local URL from the server's port, fold a user's USER_DEVICE rows into one comparable string,
 * and register a browser session as an active SESSION_CONTROL row. The tests also check which rows
 * each command leaves behind and which paths fall through to the framework's 404.
 */
#include <gtest/gtest.h>

#include <set>

#include "session/ControleSessaoFixture.hpp"
#include "session/MobileCommands.hpp"
#include "support/HttpGet.hpp"

using namespace corvane;

namespace {

// Exact body of every failing command, compared verbatim.
constexpr const char* kFalse = "{false}";

class MobileCommandsTest : public test::RegistryServerTest {
  protected:
    // Installed before serving so the routes exist for the very first request.
    void beforeServing(server::TUniServerModule& module) override { session::installMobileCommands(module); }

    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(module_->httpServer().port()) + pathAndQuery;
    }
    test::HttpAnswer get(const std::string& pathAndQuery) const { return test::httpGet(url(pathAndQuery)); }

    // Yields "IMEI/TOKEN/PLATAFORMA/ATIVO" per device, comma-joined in IMEI order; CONCAT_WS skips
    // NULLs, so a device stored without a platform reads "M2/t2/0" rather than having an empty
    // field.
    std::string deviceRows(const std::string& userKey) {
        return scalar(
            "SELECT STRING_AGG(CONCAT_WS('/', IMEI, TOKEN, PLATAFORMA, ATIVO), ',' ORDER BY IMEI) "
            "FROM USER_DEVICE WHERE SEQ_PLA_USUARIO = :K",
            {{"K", userKey}});
    }

    // A browser session of the user with an active registry row, without ending the user's others.
    std::shared_ptr<framework::Session> activeSessionOf(const std::string& userKey, int rowId) {
        auto browser = openBrowser();
        // ACTIVE = 1 and SESSION_ID equal to the browser's id, so /logout can find this row and
        // end that very session.
        db_.connection().execute(
            "INSERT INTO SESSION_CONTROL (ID, SEQ_PLA_USUARIO, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, "
            "USER_AGENT, "
            "ACTIVE) VALUES (:ID, :K, 'MARIA', :S, 'ip', LOCALTIMESTAMP, 'ua', 1)",
            {{"ID", rowId}, {"K", userKey}, {"S", browser->id()}});
        return browser;
    }
};

TEST_F(MobileCommandsTest, ValidaLoginAnswersEveryOutcome) {
    const struct {
        const char* request;
        long status;
        const char* body;
    } cases[] = {
        {"/validalogin?usuario=ADMIN&senha=admin123&plataforma=android&IMEI=A1&token=t1", 200,
         R"({"seq_pla_usuario":"1","bResponse":"true"})"},
        {"/validalogin?usuario=maria&senha=MARIA123&plataforma=ios&IMEI=M1&token=t1", 200,
         R"({"seq_pla_usuario":"2","bResponse":"true"})"},
        {"/validalogin?usuario=MARIA&senha=maria123&IMEI=M2&token=t2", 200,
         R"({"seq_pla_usuario":"2","bResponse":"true"})"},
        {"/validalogin?usuario=MARIA&senha=errada&IMEI=M3&token=t3", 500, kFalse},
        {"/validalogin?usuario=CARLOS&senha=carlos123&IMEI=C1&token=t1", 500, kFalse},  // access level X
        {"/validalogin?usuario=PAULA&senha=paula123&IMEI=P1&token=t1", 500, kFalse},    // no access level
        {"/validalogin?usuario=NINGUEM&senha=x", 500, kFalse},
        {"/validalogin", 500, kFalse},
    };
    // Status and body are both checked, so a 500 with a wrong body fails as well.
    for (const auto& c : cases) {
        const auto answer = get(c.request);
        EXPECT_EQ(answer.status, c.status) << c.request;
        EXPECT_EQ(answer.body, c.body) << c.request;
    }
    // ADMIN logged in with lowercase "admin123", so the password check ignores case; a new device
    // is stored with ATIVO 0.
    EXPECT_EQ(deviceRows("1"), "A1/t1/android/0");
    EXPECT_EQ(deviceRows("2"), "M1/t1/ios/0,M2/t2/0")
        << "one row per device (no platform sent: none stored), nothing for a rejected login";
    // Three rows: A1, M1 and M2; the four rejected logins store nothing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM USER_DEVICE"), "3");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL"), "0") << "the commands open no web session";
}

TEST_F(MobileCommandsTest, ValidaLoginFromAKnownDeviceKeepsItsFirstToken) {
    // The same IMEI is posted twice as a form body; the second token must not overwrite the first.
    for (const char* token : {"primeiro", "segundo"}) {
        const auto answer = test::httpRequest(
            "POST", url("/validalogin"),
            std::string("usuario=ADMIN&senha=ADMIN123&plataforma=android&IMEI=A1&token=") + token);
        EXPECT_EQ(answer.status, 200) << token;
    }
    EXPECT_EQ(deviceRows("1"), "A1/primeiro/android/0");
}

TEST_F(MobileCommandsTest, LogoutEndsOneActiveSessionPerCallThenFails) {
    auto first = activeSessionOf("2", 801);
    auto second = activeSessionOf("2", 802);
    auto otherUser = activeSessionOf("3", 803);

    std::set<std::string> ended;
    // Each call ends one of user 2's two sessions, in no fixed order, so the ids are gathered into
    // a set.
    for (int call = 0; call < 2; ++call) {
        const auto answer = get("/logout?idUsuario=2");
        ASSERT_EQ(answer.status, 200) << answer.body;
        const auto body = framework::Json::parse(answer.body);
        // The session id is read from the body first, so the exact comparison can then fix the key
        // order of the whole answer.
        const std::string sessionId = body.value("sessionid", "");
        EXPECT_EQ(answer.body,
                  R"({"seq_pla_usuario":"2","sessionid":")" + sessionId + R"(","bResponse":"true"})");
        ended.insert(sessionId);
    }
    EXPECT_EQ(ended, (std::set<std::string>{first->id(), second->id()}));
    EXPECT_TRUE(endsSoon(*first));
    EXPECT_TRUE(endsSoon(*second));
    EXPECT_EQ(activeOf(*first), "0");
    EXPECT_EQ(activeOf(*second), "0");

    // User 2 has no active session left, so the third call fails; user 3's session must still be
    // running.
    const auto third = get("/logout?idUsuario=2");
    EXPECT_EQ(third.status, 500);
    EXPECT_EQ(third.body, kFalse);
    EXPECT_EQ(activeOf(*otherUser), "1");
    EXPECT_TRUE(stillLive(*otherUser));
}

TEST_F(MobileCommandsTest, LogoutWithoutUserFailsAndOtherPathsAreLeftToTheFramework) {
    auto browser = activeSessionOf("2", 801);
    for (const char* request : {"/logout", "/logout?idUsuario="}) {
        const auto answer = get(request);
        EXPECT_EQ(answer.status, 500) << request;
        EXPECT_EQ(answer.body, kFalse) << request;
    }
    // Routes match exact lowercase paths only: uppercase or a trailing slash reaches the
    // framework, which answers 404 with something other than "{false}".
    for (const char* request : {"/VALIDALOGIN?usuario=ADMIN&senha=admin123", "/LOGOUT?idUsuario=2",
                                "/validalogin/?usuario=ADMIN"}) {
        const auto answer = get(request);
        EXPECT_EQ(answer.status, 404) << request;
        EXPECT_NE(answer.body, kFalse) << request;
    }
    EXPECT_EQ(activeOf(*browser), "1");
    // None of these requests is a successful login, so no device row may appear.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM USER_DEVICE"), "0");
}

}  // namespace
