/*
 * Tests the record actions on a query and on a DataSource against a test database. The CADTESTE
 * table has a NOT NULL name, FILHO references it so some deletes fail, and SEQUENCIA_ID supplies
 * new IDs. Each action runs on the session's queue through ts.run, and dialogs() reads back the
 * dialogs it showed as kind:text. Listener is a DataLink that records the events a bound control
 * receives, and the last test checks findQueryByName over nested panels.
 */
#include <gtest/gtest.h>

#include "framework/RecordActions.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;

namespace {

class RecordActionsTest : public ::testing::Test {
  protected:
    RecordActionsTest() {
        // New records take their ID from this sequence, as the save test shows.
        db.connection().execute("CREATE SEQUENCE SEQUENCIA_ID");
        db.connection().execute(
            "CREATE TABLE CADTESTE (ID NUMERIC(10) PRIMARY KEY, NOME VARCHAR(20) NOT NULL)");
        db.connection().execute(
            "CREATE TABLE FILHO (ID NUMERIC(10) PRIMARY KEY, ID_PAI NUMERIC(10) REFERENCES CADTESTE)");
        query.setSql("SELECT ID, NOME FROM CADTESTE ORDER BY ID");
    }

    void insertRow(int id, const char* nome) {
        db.connection().execute("INSERT INTO CADTESTE (ID, NOME) VALUES (:ID, :NOME)",
                                {{"ID", id}, {"NOME", nome}});
    }
    std::string scalar(const std::string& sql) {
        // First column of the first row, as a string.
        return std::string(db.connection().execute(sql).value(0, 0));
    }
    // The dialogs shown since the last clear, as kind:text.
    std::vector<std::string> dialogs() {
        std::vector<std::string> shown;
        for (const auto& op : ts.ops("dialog"))
            shown.push_back(op["kind"].get<std::string>() + ":" + op["text"].get<std::string>());
        return shown;
    }

    test::TestDatabase db;
    test::TestSession ts;
    db::Query query{db.connection()};
};

TEST_F(RecordActionsTest, SaveOutsideAnEditDoesNothing) {
    ts.run([&] {
        saveRecord(query, ts.session());  // closed
        query.open();
        saveRecord(query, ts.session());  // browsing
    });
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(RecordActionsTest, SavingANewRecordGivesItTheNextSequenceValue) {
    // Uses up value 1, so the saved record must get 2 from the sequence.
    db.connection().execute("SELECT nextval('SEQUENCIA_ID')");
    ts.run([&] {
        query.open();
        newRecord(query);
        EXPECT_EQ(query.state(), db::DatasetState::Insert);
        // Only NOME is set; the ID is left for saveRecord to fill in.
        query.field("NOME").setValue("Ana");
        saveRecord(query, ts.session());
    });
    EXPECT_EQ(dialogs(), std::vector<std::string>{"success:Registro salvo!"});
    EXPECT_EQ(query.state(), db::DatasetState::Browse);
    EXPECT_EQ(scalar("SELECT ID || '-' || NOME FROM CADTESTE"), "2-Ana");
}

TEST_F(RecordActionsTest, AFailingSaveIsCancelledWithoutTheDatabaseMessageAndStillUsesAnId) {
    ts.run([&] {
        query.open();
        // The failed save still took value 1 from the sequence, so the next value is 2.
        newRecord(query);  // NOME stays null: the insert is refused
        saveRecord(query, ts.session());
    });
    EXPECT_EQ(dialogs(), std::vector<std::string>{"error:Erro ao salvar registro!"});
    EXPECT_EQ(query.state(), db::DatasetState::Browse);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CADTESTE"), "0");
    EXPECT_EQ(scalar("SELECT nextval('SEQUENCIA_ID')"), "2");
}

TEST_F(RecordActionsTest, EditNeedsACurrentRecord) {
    ts.run([&] {
        query.open();
        editRecord(query, ts.session());
    });
    EXPECT_EQ(dialogs(), std::vector<std::string>{"error:Nenhum registro selecionado!"});
    EXPECT_EQ(query.state(), db::DatasetState::Browse);

    insertRow(1, "Ana");
    ts.clear();
    ts.run([&] {
        // The row was inserted directly through the connection, so the query has to refresh to see
        // it.
        query.refresh();
        editRecord(query, ts.session());
        query.field("NOME").setValue("Bia");
        saveRecord(query, ts.session());
    });
    EXPECT_EQ(dialogs(), std::vector<std::string>{"success:Registro salvo!"});
    EXPECT_EQ(scalar("SELECT ID || '-' || NOME FROM CADTESTE"), "1-Bia") << "an edited record keeps its ID";
}

TEST_F(RecordActionsTest, DeleteAsksFirstAndActsOnlyOnSim) {
    insertRow(1, "Ana");
    insertRow(2, "Pai");
    db.connection().execute("INSERT INTO FILHO VALUES (1, 2)");
    // Deleting row 2 fails because of its FILHO child; -1 runs a query that returns no rows.
    const struct {
        int row;  // the current record (-1: an empty result)
        const char* answer;
        std::vector<std::string> then;
        const char* remaining;
    } cases[] = {
        {1, "NÃO", {}, "1,2"},
        {2, "SIM", {"error:Erro ao excluir registro!"}, "1,2"},
        {-1, "SIM", {"error:Não há registro para excluir!"}, "1,2"},
        {1, "SIM", {"success:Registro excluido!"}, "2"},
    };
    for (const auto& c : cases) {
        ts.clear();
        bool returnedFirst = false;
        ts.run([&] {
            query.setSql(c.row < 0 ? "SELECT ID, NOME FROM CADTESTE WHERE ID < 0"
                                   : "SELECT ID, NOME FROM CADTESTE ORDER BY ID");
            query.open();
            if (c.row > 0) query.locate("ID", c.row);
            confirmDeleteRecord(query, ts.session());
            // No dialog is out yet when confirmDeleteRecord returns, so the delete itself happens
            // only after an answer arrives.
            returnedFirst = ts.ops("dialog").empty();
        });
        EXPECT_TRUE(returnedFirst);
        const Json asked = ts.lastDialog();
        EXPECT_EQ(asked["kind"], "confirm");
        EXPECT_EQ(asked["text"], "Excluir registro?");
        EXPECT_EQ(asked["icon"], "question");
        ts.clear();
        // The answer carries the dialog's "c" value and the button text; the delete's outcome
        // dialogs follow from it.
        ts.answer(asked["c"], c.answer);
        EXPECT_EQ(dialogs(), c.then) << c.row << " " << c.answer;
        EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',' ORDER BY ID) FROM CADTESTE"), c.remaining);
    }
}

// What a bound control hears from its data source.
class Listener : public DataLink {
  public:
    std::vector<DataEvent> events;

  protected:
    void dataEvent(DataEvent event) override { events.push_back(event); }
};

TEST_F(RecordActionsTest, ThroughADataSourceTheBoundControlsFollow) {
    insertRow(1, "Ana");
    DataSource source("dsTeste", &query);
    Listener control;
    control.setDataSource(&source);
    ts.run([&] {
        source.open();
        // Drops the events caused by opening, so only the actions' events are compared.
        control.events.clear();
        editRecord(source, ts.session());
        saveRecord(source, ts.session());
        newRecord(source);
        // The failing save turns into a Cancelled event for the bound controls.
        saveRecord(source, ts.session());  // NOME is missing
        confirmDeleteRecord(source, ts.session());
    });
    // The delete waits for this press of SIM, which produces the Removed event.
    ts.pressDialogButton("SIM");
    EXPECT_EQ(control.events,
              (std::vector<DataEvent>{DataEvent::Editing, DataEvent::Posted, DataEvent::Editing,
                                      DataEvent::Cancelled, DataEvent::Removed}));
    EXPECT_EQ(dialogs(),
              (std::vector<std::string>{"success:Registro salvo!", "error:Erro ao salvar registro!",
                                        "confirm:Excluir registro?", "success:Registro excluido!"}));
}

TEST_F(RecordActionsTest, FindQueryByNameMatchesAFragmentInAnyCaseInsideThePanel) {
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        auto& panel = page.create<TUniPanel>("pnlIndicadores");
        auto& inner = panel.create<TUniPanel>("pnlCard");
        auto& other = page.create<TUniPanel>("pnlOutro");
        auto& first = panel.own<TUniQuery>("qrAuxiliar", db.connection());
        auto& nested = inner.own<TUniQuery>("QRINDICADOR_57", db.connection());
        other.own<TUniQuery>("qrIndicador_99", db.connection());
        // The name matches the fragment "indicador_57", but this component is not a query, so the
        // search still returns the nested query.
        panel.own<Component>("dsIndicador_57");  // a component, but no query

        EXPECT_EQ(findQueryByName("indicador_57", &panel), &nested);
        EXPECT_EQ(findQueryByName("AUX", &panel), &first);
        EXPECT_EQ(findQueryByName("indicador_57", nullptr, &panel), &nested) << "the container when no panel";
        EXPECT_EQ(findQueryByName("indicador_99", &panel), nullptr) << "only inside the panel";
        EXPECT_EQ(findQueryByName("qr", &panel, &other), &first) << "the panel wins over the container";
        EXPECT_EQ(findQueryByName("x", nullptr, nullptr), nullptr);
    });
}

}  // namespace
