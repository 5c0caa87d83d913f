/*
 * Exercises the form that lists one user's registered mobile devices. The fixture migrates the
 * schema and seeds three USER_DEVICE rows: two for user key '2' and one for '1'. It then opens
 * TfmUserDevice modally with DeviceListUserKey set to "2". Helpers read the grid's Ativo text per
 * IMEI, click a cell by locating its record, and read ATIVO straight from the database. The test
 * checks that only user 2's devices are listed and that a click on the ATIVO column flips and
 * saves the flag. It also checks that other columns change nothing and that closing clears the key
 * and removes the form.
 */
#include <gtest/gtest.h>

#include <map>

#include "framework/widgets/TUniDBGrid.hpp"
#include "server/Atualizador.hpp"
#include "session/ControleSessaoFixture.hpp"
#include "session/fmUserDevice.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::TUniDBGrid;
namespace fs = std::filesystem;

namespace {

class DeviceListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.linkDemoTables();
        // The migration runs before the insert so USER_DEVICE already has the columns the rows
        // name.
        server::Atualizador(db_.connection(), fs::temp_directory_path()).runSchemaMigration();
        db_.connection().execute(
            "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI, PLATAFORMA, ATIVO) VALUES "
            "(1, '2', 'tk-a', 'IMEI-A', 'android', 0), (2, '2', 'tk-b', 'IMEI-B', 'ios', 1), "
            "(3, '1', 'tk-c', 'IMEI-C', 'android', 1)");
        config_.databaseAddress = db_.settings().address;
        test::TestSession::Options options;
        options.application = std::make_shared<test::ModuleOnlyApplication>(config_);
        ts_ = std::make_unique<test::TestSession>(std::move(options));
        ts_->run([&] {
            // The key is set before the form is created; with "2", IMEI-C (user '1') never shows
            // up in shownActive.
            session::UniMainModule(ts_->session()).DeviceListUserKey = "2";
            ts_->session().createRoot<session::TfmUserDevice>().showModal();
        });
    }

    // IMEI -> the "Ativo" text the grid shows.
    std::map<std::string, std::string> shownActive() {
        std::map<std::string, std::string> shown;
        ts_->run([&] {
            auto& grid = dynamic_cast<TUniDBGrid&>(*ts_->session().findByName("gridAparelhos"));
            grid.readRows(0, grid.layout().rowCount, [&](int, const std::vector<framework::GridCell>& cells) {
                // Keying by IMEI makes the comparison independent of the order the grid returns
                // rows.
                shown[cells.at(2).text] = cells.at(0).text;  // Ativo, Usuario, IMEI, ...
            });
        });
        return shown;
    }
    void clickCell(const std::string& imei, const std::string& fieldName) {
        auto& grid = ts_->widget<TUniDBGrid>("gridAparelhos");
        // The grid's cellclick event names its row by record number, so the row is located inside
        // the session and its recNo is taken as the key.
        const int key = ts_->eval([&] {
            grid.dataSet()->locate("IMEI", imei);
            return grid.dataSet()->recNo();
        });
        test::TestSession::Event event;
        event.data = {{"key", key}, {"col", grid.findColumn(fieldName)->index()}};
        ts_->fire("gridAparelhos", "cellclick", event);
    }
    // Reads the stored flag directly, bypassing the grid, so the test sees what was saved rather
    // than what is shown.
    std::string storedActive(const std::string& imei) {
        return std::string(db_.connection()
                               .execute("SELECT ATIVO FROM USER_DEVICE WHERE IMEI = :I", {{"I", imei}})
                               .value(0, 0));
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    std::unique_ptr<test::TestSession> ts_;
};

TEST_F(DeviceListTest, ListsTheUsersDevicesAndSavesTheActiveFlagOnEveryClick) {
    auto& form = ts_->widget("fmUserDevice");
    EXPECT_EQ(form.get("caption"), "Aparelhos registrados");
    EXPECT_EQ(ts_->widget("gridAparelhos").get("title"), "Lista de aparelhos");
    EXPECT_EQ(shownActive(), (std::map<std::string, std::string>{{"IMEI-A", "Não"}, {"IMEI-B", "Sim"}}));

    // IMEI-A starts at 0, so one click on ATIVO must store 1; IMEI-B goes the other way, from 1 to
    // 0.
    clickCell("IMEI-A", "ATIVO");
    EXPECT_EQ(storedActive("IMEI-A"), "1");
    clickCell("IMEI-B", "ATIVO");
    EXPECT_EQ(storedActive("IMEI-B"), "0");
    clickCell("IMEI-A", "IMEI");  // other columns change nothing
    EXPECT_EQ(storedActive("IMEI-A"), "1");
    EXPECT_EQ(shownActive(), (std::map<std::string, std::string>{{"IMEI-A", "Sim"}, {"IMEI-B", "Não"}}));
    // IMEI-C belongs to user '1' and is not in the list, so its seeded 1 must be untouched.
    EXPECT_EQ(storedActive("IMEI-C"), "1");

    ts_->fire("fmUserDevice", "close");
    // Closing the form must clear the key, so a later list is not left scoped to this user.
    EXPECT_EQ(ts_->eval([&] { return session::UniMainModule(ts_->session()).DeviceListUserKey; }), "");
    EXPECT_EQ(ts_->eval([&] { return ts_->session().findByName("fmUserDevice"); }), nullptr);
}

}  // namespace
