/*
 * Tests the session registry against the SESSION_CONTROL table. It calls registerSession on a
 * session's queue, closeSessionRecord and endOtherSessions directly, the screen data module's
 * open, delete and close operations, and writeSessionLog. Browsers come from RegistryServerTest.
 * Whether a browser was ended is judged with endsSoon, since ending happens later on its queue, or
 * with stillLive, which waits before checking. Rows are read back through the fixture's scalar and
 * activeOf queries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "session/ControleSessao.hpp"
#include "session/ControleSessaoFixture.hpp"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

using ControleSessaoTest = test::RegistryServerTest;

TEST_F(ControleSessaoTest, FirstLoginRecordsTheBrowserAndEndsNothing) {
    std::string userAgent;
    // That is 250 two-byte characters. The stored agent comes back 200 characters long, so it is
    // cut by characters, not bytes.
    for (int i = 0; i < 250; ++i) userAgent += "é";  // longer than the column, in characters and bytes
    auto browser = openBrowser("192.168.0.7", userAgent);
    onSession(*browser, [](session::TUniMainModule& module) {
        module.LoginName = "maria";
        session::registerSession(module, "2");
    });

    auto row = db_.connection().execute(
        "SELECT SEQ_PLA_USUARIO, NOME_USUARIO, IP, CHAR_LENGTH(USER_AGENT), ACTIVE, LOGOUT_TIME IS NULL, "
        "LAST_TIME BETWEEN LOCALTIMESTAMP - INTERVAL '1 minute' AND LOCALTIMESTAMP, ID > 0 "
        "FROM SESSION_CONTROL WHERE SESSION_ID = :S",
        {{"S", browser->id()}});
    ASSERT_EQ(row.rowCount(), 1);
    // Expected values in order: user key, name as given in lower case, address, cut agent length,
    // active, no logout time, a last time within the minute, and a positive generated ID. Booleans
    // come back as "t".
    const std::vector<std::string> expected = {"2", "maria", "192.168.0.7", "200", "1", "t", "t", "t"};
    for (int column = 0; column < row.columnCount(); ++column)
        EXPECT_EQ(row.value(0, column), expected[static_cast<std::size_t>(column)]) << "column " << column;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL"), "1");
    EXPECT_TRUE(stillLive(*browser));
}

// The second login of key "2" ends the first browser and closes its row with a logout time of now.
// The other user's session and the new one stay active.
TEST_F(ControleSessaoTest, SecondBrowserOfTheSameUserEndsTheFirst) {
    auto first = login("2", "MARIA");
    auto otherUser = login("3", "JOAO");
    auto second = login("2", "MARIA");

    EXPECT_TRUE(endsSoon(*first));
    EXPECT_EQ(activeOf(*first), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE SESSION_ID = :S "
                     "AND LOGOUT_TIME BETWEEN LOCALTIMESTAMP - INTERVAL '1 minute' AND LOCALTIMESTAMP",
                     {{"S", first->id()}}),
              "1");
    EXPECT_EQ(activeOf(*second), "1");
    EXPECT_EQ(activeOf(*otherUser), "1");
    EXPECT_TRUE(stillLive(*second));
    EXPECT_TRUE(stillLive(*otherUser));
}

// However two logins of one user at the same moment interleave, one of them ends the other or the older
// session, never both the same one.
TEST_F(ControleSessaoTest, SimultaneousLoginsOfTheSameUserLeaveOneActiveSession) {
    // This first MARIA session is the older one the first round races against. Later rounds race
    // against the previous round's survivor.
    login("2", "MARIA");
    for (int round = 0; round < 10; ++round) {
        std::vector<std::shared_ptr<framework::Session>> browsers{openBrowser(), openBrowser()};
        std::latch together(2);
        std::vector<std::thread> logins;
        for (auto& browser : browsers) {
            // Each thread blocks in onSession until its own session has run the code. The latch
            // sits inside that code, so the two registrations themselves overlap, not just the
            // posting.
            logins.emplace_back([&, browser] {
                onSession(*browser, [&](session::TUniMainModule& module) {
                    module.UserKey = "2";
                    module.LoginName = "MARIA";
                    together.arrive_and_wait();
                    session::registerSession(module, "2");
                });
            });
        }
        for (auto& thread : logins) thread.join();
        ASSERT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE SEQ_PLA_USUARIO = '2' AND ACTIVE = 1"),
                  "1")
            << "round " << round;
    }
}

// Closing the row directly leaves no active row for key "2", so the second login has nothing to
// end and the first browser keeps running.
TEST_F(ControleSessaoTest, LoginAfterLoggingOutEndsNothing) {
    auto first = login("2", "MARIA");
    session::closeSessionRecord(first->id());
    auto second = login("2", "MARIA");

    EXPECT_EQ(activeOf(*first), "0");
    EXPECT_EQ(activeOf(*second), "1");
    EXPECT_TRUE(stillLive(*first)) << "its row was already closed: nothing to end";
    EXPECT_TRUE(stillLive(*second));
}

// Only the given session's row is closed: it is the single row with a logout time.
TEST_F(ControleSessaoTest, CloseSessionRecordClosesOnlyThatRow) {
    auto closed = login("2", "MARIA");
    auto open = login("3", "JOAO");
    session::closeSessionRecord(closed->id());

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE SESSION_ID = :S AND ACTIVE = 0 "
                     "AND LOGOUT_TIME BETWEEN LOCALTIMESTAMP - INTERVAL '1 minute' AND LOCALTIMESTAMP",
                     {{"S", closed->id()}}),
              "1");
    EXPECT_EQ(activeOf(*open), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE LOGOUT_TIME IS NOT NULL"), "1");
}

TEST_F(ControleSessaoTest, EndOtherSessionsLeavesOnlyTheCallerActive) {
    auto admin = login("1", "ADMIN");
    auto maria = login("2", "MARIA");
    auto joao = login("3", "JOAO");
    session::endOtherSessions(admin->id());

    // Aggregating the active session ids yields exactly the caller's id, so it is the only active
    // row.
    EXPECT_EQ(scalar("SELECT STRING_AGG(SESSION_ID, ',') FROM SESSION_CONTROL WHERE ACTIVE = 1"),
              admin->id());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL WHERE ACTIVE = 0 "
                     "AND LOGOUT_TIME BETWEEN LOCALTIMESTAMP - INTERVAL '1 minute' AND LOCALTIMESTAMP"),
              "2");
    EXPECT_TRUE(endsSoon(*maria));
    EXPECT_TRUE(endsSoon(*joao));
    EXPECT_TRUE(stillLive(*admin));
}

// A deleted row takes nothing else with it: Maria's browser keeps working, and closing her missing
// row afterwards neither updates nor adds a row.
TEST_F(ControleSessaoTest, DeletedRowLeavesTheBrowserWorkingAndALaterCloseUpdatesNothing) {
    auto admin = login("1", "ADMIN");
    auto maria = login("2", "MARIA");
    const auto mariaRow =
        std::stoll(scalar("SELECT ID FROM SESSION_CONTROL WHERE SESSION_ID = :S", {{"S", maria->id()}}));

    onSession(*admin, [&](session::TUniMainModule& module) {
        auto& model = module.dataModule<session::TModelControleSessao>();
        // The lists must be opened before they are read or deleted from. The delete works by row
        // ID and removes the row both from the table and from the open list.
        model.openRegistryLists();
        ASSERT_EQ(model.qSessionControl().recordCount(), 2);
        model.deleteSessionRecord(mariaRow);
        EXPECT_EQ(model.qSessionControl().recordCount(), 1);
        model.deleteSessionRecord(999999);  // not in the list: nothing happens
    });

    EXPECT_EQ(activeOf(*maria), "<no row>");
    EXPECT_TRUE(stillLive(*maria));
    session::closeSessionRecord(maria->id());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SESSION_CONTROL"), "1");
    EXPECT_EQ(activeOf(*admin), "1");
}

TEST_F(ControleSessaoTest, AccessLogCountsWholeDaysSinceTheLatestAccessOfEachLoginName) {
    auto admin = login("1", "ADMIN");
    // Two older inactive MARIA rows: one late on the day three days back, one nine days back. The
    // log keeps only each name's latest access. Counting is by calendar day, so the 23-hour row
    // still reads 3 days, and the nine-day row is hidden by it.
    db_.connection().execute(
        "INSERT INTO SESSION_CONTROL (ID, SEQ_PLA_USUARIO, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, "
        "USER_AGENT, "
        "ACTIVE) VALUES (900, '2', 'MARIA', 'antiga', 'ip', CAST(CURRENT_DATE - 3 AS TIMESTAMP) + INTERVAL "
        "'23 hours', "
        "'ua', 0), (901, '2', 'MARIA', 'mais-antiga', 'ip', CAST(CURRENT_DATE - 9 AS TIMESTAMP), 'ua', 0)");

    std::map<std::string, std::string> lastAccess;
    onSession(*admin, [&](session::TUniMainModule& module) {
        auto& model = module.dataModule<session::TModelControleSessao>();
        model.openRegistryLists();
        auto& log = model.qSessionLog();
        for (log.first(); !log.eof(); log.next())
            lastAccess[log.field("NOME_USUARIO").asString()] = log.field("ULTIMO_ACESSO").asString();
        // Closing the lists closes both queries at once.
        model.closeRegistryLists();
        EXPECT_FALSE(model.qSessionLog().isOpen());
        EXPECT_FALSE(model.qSessionControl().isOpen());
    });
    EXPECT_EQ(lastAccess, (std::map<std::string, std::string>{{"ADMIN", "Ultimo acesso a: 0 dias."},
                                                              {"MARIA", "Ultimo acesso a: 3 dias."}}));
}

// Every update and delete failure carries its fixed text with the database's message.
TEST_F(ControleSessaoTest, DatabaseFailuresCarryTheirFixedTexts) {
    auto admin = login("1", "ADMIN");
    auto maria = login("2", "MARIA");
    // The trigger rejects every update and delete on the table, so each registry operation below
    // fails with the database's message.
    db_.connection().execute(
        "CREATE FUNCTION recusa() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'recusado "
        "pelo teste'; "
        "END $$");
    db_.connection().execute(
        "CREATE TRIGGER recusa BEFORE UPDATE OR DELETE ON SESSION_CONTROL FOR EACH ROW EXECUTE FUNCTION "
        "recusa()");
    const auto mariaRow =
        std::stoll(scalar("SELECT ID FROM SESSION_CONTROL WHERE SESSION_ID = :S", {{"S", maria->id()}}));

    const auto failureOf = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const session::SessionRegistryError& e) {
            return e.what();
        }
        return "<no error>";
    };
    std::string deleteFailure;
    onSession(*admin, [&](session::TUniMainModule& module) {
        auto& model = module.dataModule<session::TModelControleSessao>();
        model.openRegistryLists();
        deleteFailure = failureOf([&] { model.deleteSessionRecord(mariaRow); });
        // The delete fails before the open list changes.
        EXPECT_EQ(model.qSessionControl().recordCount(), 2) << "a failed delete keeps the row listed";
    });
    std::string secondLoginFailure;
    auto secondMaria = openBrowser();
    // A second MARIA login has to close the first's active row, so its failure comes from that
    // update.
    onSession(*secondMaria, [&](session::TUniMainModule& module) {
        module.LoginName = "MARIA";
        secondLoginFailure = failureOf([&] { session::registerSession(module, "2"); });
    });

    // Each captured failure text is paired with the fixed prefix it must start with. The database
    // message must follow the prefix, and the text must end in a quote.
    const std::pair<std::string, std::string> cases[] = {
        {failureOf([&] { session::closeSessionRecord(maria->id()); }), "Erro ao deletar sessão: '"},
        {failureOf([&] { session::endOtherSessions(admin->id()); }), "Erro ao editar tabela de sessao: '"},
        {secondLoginFailure, "Erro ao dar update na sessao: '"},
        {deleteFailure, "Erro ao deletar registro: '"},
    };
    for (const auto& [failure, text] : cases) {
        EXPECT_TRUE(failure.starts_with(text)) << failure;
        EXPECT_NE(failure.find("recusado pelo teste"), std::string::npos) << failure;
        EXPECT_TRUE(failure.ends_with("'")) << failure;
    }
    EXPECT_TRUE(stillLive(*maria)) << "no session ends when its row could not be closed";
}

// Three events give three files. Each name holds a date and a six-digit time, and may carry a _2
// or _3 suffix, so events within one second still get separate files.
TEST_F(ControleSessaoTest, SessionLogWritesOneNewFilePerEvent) {
    const std::vector<std::string> messages = {"primeiro evento", "segundo evento", "terceiro evento"};
    for (const auto& message : messages) session::writeSessionLog(message);

    const std::regex name(R"(Log_sessao_\d\d_\d\d_\d{4} \d{6}(_[23])?\.txt)");
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(home_ / "Log")) {
        const std::string file = entry.path().filename().string();
        // Other files in the Log folder are skipped.
        if (!file.starts_with("Log_sessao_")) continue;
        EXPECT_TRUE(std::regex_match(file, name)) << file;
        std::ifstream in(entry.path());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        contents.insert(text);
    }
    EXPECT_EQ(contents,
              (std::set<std::string>{"primeiro evento\n", "segundo evento\n", "terceiro evento\n"}));

    // With the Log folder gone, writing throws filesystem_error instead of creating the folder.
    fs::remove_all(home_ / "Log");
    EXPECT_THROW(session::writeSessionLog("sem pasta"), fs::filesystem_error);
}

}  // namespace
