/*
 * Tests data-aware controls and DataLink against a test database. The fixture creates REGIAO and
 * CLIENTE with two customers and opens dsClientes through a GridSession. Each test binds controls,
 * moves the dataset through next, edit, post, append and cancel, imitates browser state reports
 * with fire on a "noop" event, and checks both the properties sent and the stored rows. Recorder
 * logs every DataEvent its link receives.
 */
#include <gtest/gtest.h>

#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/widgets/TUniDBCheckBox.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "framework/widgets/TUniDBMemo.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::framework;
using corvane::db::Query;
using corvane::test::GridSession;

namespace {

class DataControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.connection().execute("CREATE TABLE REGIAO (ID NUMERIC(5) PRIMARY KEY, NOME VARCHAR(30))");
        db_.connection().execute(
            "CREATE TABLE CLIENTE (ID NUMERIC(5) PRIMARY KEY, NOME VARCHAR(50) NOT NULL, OBS TEXT, "
            "ATIVO NUMERIC(1) DEFAULT 0, ID_REGIAO NUMERIC(5))");
        db_.connection().execute("INSERT INTO REGIAO VALUES (1, 'Sul'), (2, 'Norte')");
        db_.connection().execute(
            "INSERT INTO CLIENTE VALUES (1, 'Ana', 'linha 1', 1, 1), (2, 'Bruno', NULL, 0, 2)");
        // Opened as a session event, like every dataset call in these tests.
        s_.run([&] {
            clientes_.setSql("SELECT ID, NOME, OBS, ATIVO, ID_REGIAO FROM CLIENTE ORDER BY ID");
            dsClientes_.open();
        });
    }

    std::string stored(const std::string& sql) {
        auto r = db_.connection().execute(sql);
        // A NULL becomes "<null>", so it cannot be mistaken for an empty string.
        return r.isNull(0, 0) ? "<null>" : std::string(r.value(0, 0));
    }

    corvane::test::TestDatabase db_;
    GridSession s_;
    // db_ is declared first because the queries use its connection. dsClientes_ comes after
    // clientes_, whose address it keeps.
    Query clientes_{db_.connection()};
    DataSource dsClientes_{"dsClientes", &clientes_};
};

TEST_F(DataControlsTest, EditFollowsTheDatasetStateAndTypedTextIsPosted) {
    TUniDBEdit* edit = nullptr;
    TUniDBMemo* memo = nullptr;
    s_.run([&] {
        edit = &s_.root().create<TUniDBEdit>("edtNome");
        memo = &s_.root().create<TUniDBMemo>("memObs");
        edit->setDataSource(&dsClientes_);
        edit->setDataField("NOME");
        memo->setDataSource(&dsClientes_);
        memo->setDataField("OBS");
    });
    EXPECT_EQ(s_.lastProp(*edit, "text"), "Ana");
    // The dataset is browsing, not editing, so bound controls are read-only.
    EXPECT_EQ(s_.lastProp(*edit, "readOnly"), true);
    EXPECT_EQ(s_.lastProp(*memo, "text"), "linha 1");

    // A late report of text typed while the record was not being edited changes nothing.
    s_.fire(s_.root(), "noop", {}, {{edit->handle(), {{"text", "Zé"}}}});
    EXPECT_EQ(edit->text(), "Ana");
    EXPECT_EQ(clientes_.field("NOME").asString(), "Ana");

    s_.run([&] { dsClientes_.next(); });
    EXPECT_EQ(s_.lastProp(*edit, "text"), "Bruno");
    // Bruno's OBS is NULL and reaches the memo as "".
    EXPECT_EQ(s_.lastProp(*memo, "text"), "");

    s_.run([&] { dsClientes_.edit(); });
    EXPECT_EQ(s_.lastProp(*edit, "readOnly"), false);
    // Cleared so that lastProp sees only what the typed states cause.
    s_.clear();
    s_.fire(s_.root(), "noop", {},
            {{edit->handle(), {{"text", "Bruna"}}}, {memo->handle(), {{"text", "a\nb"}}}});
    EXPECT_TRUE(s_.lastProp(*edit, "text").is_null()) << "typed text is not echoed back";
    s_.run([&] { dsClientes_.post(); });
    // One concatenation checks both fields, including the memo's line break.
    EXPECT_EQ(stored("SELECT NOME || '|' || OBS FROM CLIENTE WHERE ID = 2"), "Bruna|a\nb");
    EXPECT_EQ(s_.lastProp(*edit, "readOnly"), true);

    s_.run([&] { dsClientes_.append(); });
    EXPECT_EQ(s_.lastProp(*edit, "text"), "");
    EXPECT_EQ(s_.lastProp(*edit, "readOnly"), false);
    s_.run([&] { dsClientes_.cancel(); });
    // Cancelling the append returns to Bruno's record, which now holds the posted "Bruna".
    EXPECT_EQ(s_.lastProp(*edit, "text"), "Bruna");
}

TEST_F(DataControlsTest, CheckBoxStoresOneAndZero) {
    TUniDBCheckBox* check = nullptr;
    s_.run([&] {
        check = &s_.root().create<TUniDBCheckBox>("ckAtivo");
        check->setDataSource(&dsClientes_);
        check->setDataField("ATIVO");
    });
    // Ana's ATIVO is 1.
    EXPECT_EQ(s_.lastProp(*check, "checked"), true);

    struct Case {
        bool checked;
        const char* stored;
    };
    // Record 1 is first unchecked and then checked again, so each store is seen changing.
    for (const Case& c : {Case{false, "0"}, Case{true, "1"}}) {
        s_.run([&] { dsClientes_.edit(); });
        s_.fire(s_.root(), "noop", {}, {{check->handle(), {{"checked", c.checked}}}});
        s_.run([&] { dsClientes_.post(); });
        EXPECT_EQ(stored("SELECT ATIVO FROM CLIENTE WHERE ID = 1"), c.stored);
    }
    s_.run([&] { dsClientes_.next(); });
    EXPECT_EQ(s_.lastProp(*check, "checked"), false);
}

TEST_F(DataControlsTest, LookupListsTheListSourceAndStoresOnlyListedKeys) {
    Query regioes(db_.connection());
    DataSource dsRegioes("dsRegioes", &regioes);
    TUniDBLookupComboBox* lookup = nullptr;
    s_.run([&] {
        regioes.setSql("SELECT ID, NOME FROM REGIAO ORDER BY NOME");
        dsRegioes.open();
        lookup = &s_.root().create<TUniDBLookupComboBox>("cbRegiao");
        lookup->setListSource(&dsRegioes);
        lookup->setKeyField("ID");
        lookup->setListField("NOME");
        lookup->setDataSource(&dsClientes_);
        lookup->setDataField("ID_REGIAO");
    });
    EXPECT_EQ(s_.lastProp(*lookup, "items"),
              Json::parse(R"([{"value":"2","text":"Norte"},{"value":"1","text":"Sul"}])"));
    EXPECT_EQ(s_.lastProp(*lookup, "value"), "1");

    s_.run([&] { dsClientes_.edit(); });
    // 99 is not a key of the list source and is ignored. The later 2 is accepted and posted.
    s_.fire(s_.root(), "noop", {}, {{lookup->handle(), {{"value", "99"}}}});
    s_.fire(s_.root(), "noop", {}, {{lookup->handle(), {{"value", "2"}}}});
    s_.run([&] { dsClientes_.post(); });
    EXPECT_EQ(stored("SELECT ID_REGIAO FROM CLIENTE WHERE ID = 1"), "2");
}

class Recorder : public DataLink {
  public:
    std::vector<DataEvent> events;

  protected:
    void dataEvent(DataEvent event) override { events.push_back(event); }
};

// Trace: binding to the already open dataset gives Opened. The first next gives Scrolled and the
// second nothing. edit gives Editing, first gives Posted and then Scrolled, refresh gives
// Refreshed, and cancel gives nothing.
TEST_F(DataControlsTest, LinksHearEveryChangeAndOutliveTheirSource) {
    Recorder recorder;
    auto source = std::make_unique<DataSource>("dsTeste", &clientes_);
    s_.run([&] {
        recorder.setDataSource(source.get());
        source->next();
        source->next();  // already on the last record: no scroll
        source->edit();
        clientes_.field("NOME").setValue("Beto");
        source->first();  // leaving the edited record posts it
        source->refresh();
        source->cancel();  // nothing to cancel: nothing to tell
    });
    using E = DataEvent;
    EXPECT_EQ(recorder.events,
              (std::vector<E>{E::Opened, E::Scrolled, E::Editing, E::Posted, E::Scrolled, E::Refreshed}));
    source.reset();
    // Destroying the source clears the link's pointer instead of leaving it dangling.
    EXPECT_EQ(recorder.dataSource(), nullptr);
}

}  // namespace
