/*
 * Checks Query, the client-side dataset over a Connection, and Connection itself, against a test
 * database that SetUp seeds with REGIAO and CLIENTE. Query runs SQL with named :parameters and
 * &macros, reports upper-case field definitions, navigates, sorts and filters on the client, and
 * writes edits back by key through append, edit, remove and post. QueryFetchTest splits an open
 * into three steps: prepareFetch on the query, run() on another connection in another thread, then
 * takeFetched back on the query. The Connection tests cover reconnecting, unreachable servers and
 * turning addresses into libpq keywords.
 */
#include <gtest/gtest.h>

#include <thread>

#include "db/DbError.hpp"
#include "db/Query.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::db;

namespace {

class QueryTest : public ::testing::Test {
  protected:
    // Every test starts from the same three clients. Ana has SALDO 10.50 and a CRIADO time, Bruno
    // has no SALDO and an OBS, and Carla has SALDO 2.25; Ana and Carla are ATIVO.
    void SetUp() override {
        conn().execute("CREATE TABLE REGIAO (ID NUMERIC(5) PRIMARY KEY, NOME VARCHAR(30))");
        conn().execute(
            "CREATE TABLE CLIENTE (ID NUMERIC(5) PRIMARY KEY, NOME VARCHAR(50) NOT NULL, SALDO "
            "NUMERIC(12,2), "
            "ATIVO NUMERIC(1) DEFAULT 0, CRIADO TIMESTAMP(0), OBS TEXT, ID_REGIAO NUMERIC(5))");
        conn().execute("INSERT INTO REGIAO VALUES (1, 'Sul'), (2, 'Norte')");
        conn().execute(
            "INSERT INTO CLIENTE VALUES (1, 'Ana', 10.50, 1, '2024-03-01 08:30:00', NULL, 1), "
            "(2, 'Bruno', NULL, 0, NULL, 'linha 1', 2), (3, 'Carla', 2.25, 1, NULL, NULL, 1)");
    }

    Connection& conn() { return db_.connection(); }

    std::string scalar(const std::string& sql) {
        Result r = conn().execute(sql);
        // SQL NULL comes back as "<null>", so assertions can tell it apart from empty text.
        return r.isNull(0, 0) ? "<null>" : std::string(r.value(0, 0));
    }

    corvane::test::TestDatabase db_;
};

TEST_F(QueryTest, OpenReportsUpperCaseNamesKindsAndValues) {
    Query q(conn());
    q.setSql(
        "SELECT ID, NOME, SALDO, ATIVO, CRIADO, OBS, COUNT(*) OVER () AS \"Total\" FROM CLIENTE ORDER BY ID");
    q.open();
    ASSERT_EQ(q.recordCount(), 3);
    // NUMERIC with no scale maps to Integer, NUMERIC(12,2) to Decimal, TIMESTAMP to DateTime, TEXT
    // to Memo and COUNT(*) to Integer. Unquoted names come back in upper case, while the quoted
    // "Total" keeps its case.
    std::vector<std::pair<std::string, FieldKind>> expected = {
        {"ID", FieldKind::Integer},    {"NOME", FieldKind::Text},       {"SALDO", FieldKind::Decimal},
        {"ATIVO", FieldKind::Integer}, {"CRIADO", FieldKind::DateTime}, {"OBS", FieldKind::Memo},
        {"Total", FieldKind::Integer}};
    ASSERT_EQ(q.fieldDefs().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(q.fieldDefs()[i].name, expected[i].first);
        EXPECT_EQ(q.fieldDefs()[i].kind, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(q.field("NOME").asString(), "Ana");
    EXPECT_DOUBLE_EQ(q.field("SALDO").asFloat(), 10.5);
    EXPECT_EQ(q.field("CRIADO").asDateTime(), makeDateTime(2024, 3, 1, 8, 30));
    EXPECT_TRUE(q.field("OBS").isNull());
    EXPECT_FALSE(q.findField("nome").has_value()) << "field lookups are exact";
}

TEST_F(QueryTest, NavigationVisitsEveryRecordOnce) {
    Query q(conn());
    q.setSql("SELECT NOME FROM CLIENTE ORDER BY ID");
    q.open();
    std::string names;
    for (q.first(); !q.eof(); q.next()) names += q.field("NOME").asString() + ";";
    EXPECT_EQ(names, "Ana;Bruno;Carla;");
    q.setSql("SELECT NOME FROM CLIENTE WHERE ID < 0");
    q.open();
    // An empty result is at eof, is empty and has no current record, so field reads have no row to
    // use.
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.isEmpty());
    EXPECT_FALSE(q.hasCurrentRecord());
}

TEST_F(QueryTest, ParametersAreBoundByNameAndMacrosExpandFirst) {
    Query q(conn());
    q.setSql("SELECT NOME FROM CLIENTE WHERE NOME LIKE :PADRAO &FILTRO ORDER BY ID");
    // The macro is expanded before parameters are collected, so :ATIVO inside it is counted and
    // params() holds two.
    q.setMacro("FILTRO", "AND ATIVO = :ATIVO");
    ASSERT_EQ(q.params().size(), 2u);
    // The parameter is found although its name is given in lower case, unlike field lookups. Among
    // active clients, only Carla matches the pattern.
    q.setParam("padrao", "%rl%");
    q.setParam("ATIVO", 1);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.field("NOME").asString(), "Carla");

    q.setParam("PADRAO", "x' OR '1'='1");  // a value is never SQL text
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
    // Reading a parameter the statement does not have throws instead of creating it.
    EXPECT_THROW(q.param("NAO_EXISTE"), DbError);
}

// libpq would cut a text at its NUL: the database would compare a shorter value, or parse a statement cut
// inside a literal. Both are refused with a message of their own before anything is sent.
TEST_F(QueryTest, ANulInAValueOrInTheStatementIsRefusedBeforeItIsSent) {
    // Eleven bytes with a NUL at index 3.
    const std::string nul("Ana\0 OR 1=1", 11);
    // Returns the error text, or "<aceito>" when the statement ran without one.
    const auto refusal = [&](auto&& statement) {
        try {
            statement();
        } catch (const DbError& e) {
            return std::string(e.what());
        }
        return std::string("<aceito>");
    };
    const std::string expected = "Valor inválido: o caractere nulo não é aceito.";
    // The same refusal has to come from a bound parameter, from the NUL inside inline SQL text,
    // and from a Query parameter.
    EXPECT_EQ(refusal([&] {
                  conn().execute("SELECT ID FROM CLIENTE WHERE NOME = :N", {{"N", nul}});
              }),
              expected);
    EXPECT_EQ(refusal([&] { conn().execute("SELECT ID FROM CLIENTE WHERE NOME = '" + nul + "'"); }),
              expected);
    Query q(conn());
    q.setSql("SELECT ID FROM CLIENTE WHERE NOME = :N");
    q.setParam("N", nul);
    EXPECT_EQ(refusal([&] { q.open(); }), expected);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE WHERE NOME = 'Ana'"), "1") << "the link still works";
}

TEST_F(QueryTest, AppendPostsOnlyAssignedColumnsAndReadsBackDefaults) {
    Query q(conn());
    q.setSql("SELECT * FROM CLIENTE ORDER BY ID");
    q.open();
    q.append();
    // ATIVO is never assigned, so it stays out of the INSERT and the column default of 0 applies.
    // The post then reads that value back into the record.
    q.field("ID").setValue(4);
    q.field("NOME").setValue("Davi O'Neil");
    q.field("CRIADO").setValue(makeDateTime(2025, 1, 2, 3, 4, 5));
    q.post();
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.recordCount(), 4);
    EXPECT_EQ(q.field("ID").asInteger(), 4);
    EXPECT_EQ(q.field("ATIVO").asInteger(), 0) << "the column default is read back";
    EXPECT_EQ(scalar("SELECT NOME || '|' || CRIADO FROM CLIENTE WHERE ID = 4"),
              "Davi O'Neil|2025-01-02 03:04:05");
}

TEST_F(QueryTest, EditUpdatesByKeyOnlyTheChangedColumnsOfTheUpdateTable) {
    Query q(conn());
    q.setSql(
        "SELECT C.ID, C.NOME, C.SALDO, R.NOME AS REGIAO FROM CLIENTE C JOIN REGIAO R ON R.ID = C.ID_REGIAO "
        "ORDER BY C.ID");
    q.open();
    // The locate lands on Carla. The outside UPDATE then changes NOME after the query read it.
    ASSERT_TRUE(q.locate("ID", 3));
    conn().execute(
        "UPDATE CLIENTE SET NOME = 'Carla Mudou' WHERE ID = 3");  // someone else changed another column
    q.edit();
    q.field("SALDO").setValue(99.75);
    q.field("REGIAO").setValue("Leste");  // not a column of the update table: never written
    // Only SALDO is written. NOME keeps the value set from outside, and the REGIAO table is left
    // unchanged.
    q.post();
    EXPECT_EQ(scalar("SELECT NOME || '|' || SALDO FROM CLIENTE WHERE ID = 3"), "Carla Mudou|99.75");
    EXPECT_EQ(scalar("SELECT string_agg(NOME, ',' ORDER BY ID) FROM REGIAO"), "Sul,Norte");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE WHERE SALDO = 99.75"), "1");
}

TEST_F(QueryTest, EmptyTextIsStoredAsNull) {
    Query q(conn());
    q.setSql("SELECT ID, NOME, OBS FROM CLIENTE WHERE ID = 2");
    q.open();
    q.edit();
    q.field("OBS").setValue("");
    // Empty text becomes null as soon as it is set, before the post.
    EXPECT_TRUE(q.field("OBS").isNull());
    q.post();
    EXPECT_EQ(scalar("SELECT OBS FROM CLIENTE WHERE ID = 2"), "<null>");
}

TEST_F(QueryTest, CancelDiscardsPendingChanges) {
    Query q(conn());
    q.setSql("SELECT ID, NOME FROM CLIENTE ORDER BY ID");
    q.open();
    // Positions count from 0, so this is Bruno.
    q.moveTo(1);
    q.edit();
    q.field("NOME").setValue("Outro");
    q.cancel();
    EXPECT_EQ(q.field("NOME").asString(), "Bruno");
    q.append();
    q.field("ID").setValue(9);
    // Cancelling an append removes the pending record and returns to the record that was current,
    // Bruno.
    q.cancel();
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.field("NOME").asString(), "Bruno");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE"), "3");
}

TEST_F(QueryTest, RemoveDeletesByKeyAndKeepsAValidPosition) {
    Query q(conn());
    q.setSql("SELECT ID, NOME FROM CLIENTE ORDER BY ID");
    q.open();
    // Removing the last record, Carla, leaves the dataset on the new last one.
    q.last();
    q.remove();
    EXPECT_EQ(q.recordCount(), 2);
    EXPECT_EQ(q.field("NOME").asString(), "Bruno");
    EXPECT_EQ(scalar("SELECT string_agg(NOME, ',' ORDER BY ID) FROM CLIENTE"), "Ana,Bruno");
}

TEST_F(QueryTest, PostFailsClearlyWhenTheKeyIsMissingOrTheRowIsGone) {
    Query noKey(conn());
    noKey.setSql("SELECT NOME FROM CLIENTE ORDER BY ID");
    noKey.open();
    noKey.edit();
    noKey.field("NOME").setValue("X");
    // Without ID in the select list there is no key to update by, so post throws and writes
    // nothing.
    EXPECT_THROW(noKey.post(), DbError);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CLIENTE WHERE NOME = 'X'"), "0");

    Query gone(conn());
    gone.setSql("SELECT ID, NOME FROM CLIENTE ORDER BY ID");
    gone.open();
    conn().execute("DELETE FROM CLIENTE WHERE ID = 1");
    gone.edit();
    gone.field("NOME").setValue("Y");
    // The row went away after the read. The update by key finds nothing and post throws.
    EXPECT_THROW(gone.post(), DbError);
}

TEST_F(QueryTest, SortIndexesAndFiltersWorkOnTheClient) {
    Query q(conn());
    q.setSql("SELECT ID, NOME, SALDO FROM CLIENTE ORDER BY ID");
    q.open();
    // The last argument is true for the descending index.
    q.addIndex("SALDO_index_asc", "SALDO", false);
    q.addIndex("SALDO_index_des", "SALDO", true);
    auto order = [&] {
        std::string ids;
        for (q.first(); !q.eof(); q.next()) ids += q.field("ID").asString();
        return ids;
    };
    q.setIndexName("SALDO_index_asc");
    // Bruno's null SALDO sorts first ascending and last descending, giving 231 and then 132.
    EXPECT_EQ(order(), "231") << "nulls first, then 2.25 before 10.50 as numbers";
    q.setIndexName("SALDO_index_des");
    EXPECT_EQ(order(), "132");
    q.setFilter([](const RowView& row) { return row.cell("SALDO").has_value(); });
    EXPECT_EQ(order(), "13");
    // An empty index name and a null filter bring back the query's own ORDER BY.
    q.setIndexName("");
    q.setFilter(nullptr);
    EXPECT_EQ(order(), "123");
    EXPECT_THROW(q.setIndexName("NAO_EXISTE"), DbError);
}

TEST_F(QueryTest, RefreshRereadsAndStaysOnTheSameRecord) {
    Query q(conn());
    int afterOpenCalls = 0;
    // Counts how often the open hook fires. open and refresh must fire it once each.
    q.afterOpen = [&](Query&) { ++afterOpenCalls; };
    q.setSql("SELECT ID, NOME FROM CLIENTE ORDER BY ID DESC");
    q.open();
    // The true argument lets "bruno" match "Bruno", so this locate ignores case.
    ASSERT_TRUE(q.locate("NOME", "bruno", true));
    conn().execute("INSERT INTO CLIENTE (ID, NOME) VALUES (5, 'Eva')");
    q.refresh();
    EXPECT_EQ(q.recordCount(), 4);
    // After rereading, the dataset stays on Bruno although Eva's new row came first in the
    // descending order.
    EXPECT_EQ(q.field("NOME").asString(), "Bruno");
    EXPECT_EQ(afterOpenCalls, 2);
}

TEST_F(QueryTest, ExecSqlReportsAffectedRows) {
    Query q(conn());
    q.setSql("UPDATE CLIENTE SET ATIVO = :A WHERE ATIVO = 1");
    q.setParam("A", 0);
    // Ana and Carla are the rows with ATIVO 1, so two rows change.
    EXPECT_EQ(q.execSql(), 2);
}

TEST(ConnectionTest, ReconnectsAfterTheServerDroppedTheConnection) {
    corvane::test::TestDatabase db;
    Connection& conn = db.connection();
    const std::string pid(conn.execute("SELECT pg_backend_pid()").value(0, 0));
    Connection killer({corvane::test::testDsn(), "", ""});
    // Waits until the backend is gone, so its goodbye is already on the connection's socket.
    killer.execute("SELECT pg_terminate_backend(CAST(:P AS int), 5000)", {{"P", pid}});
    // The first statement after the backend died succeeds, and the new pid shows that it ran on a
    // fresh connection.
    EXPECT_EQ(conn.execute("SELECT 1").value(0, 0), "1");
    EXPECT_NE(conn.execute("SELECT pg_backend_pid()").value(0, 0), pid);
}

TEST(ConnectionTest, UnreachableServerGivesADbError) {
    // Port 1 refuses connections, so open() fails at once with a DbError.
    Connection conn({"127.0.0.1:1/nada", "ninguem", "x"});
    EXPECT_THROW(conn.open(), DbError);
}

TEST(ConnectionTest, AddressFormsMapToLibpqKeywords) {
    auto keywords = connectionKeywords({"db.local:6543/vendas", "u", "p"});
    auto value = [&](const std::string& key) {
        for (auto& [k, v] : keywords)
            if (k == key) return v;
        return std::string("<none>");
    };
    EXPECT_EQ(value("host"), "db.local");
    EXPECT_EQ(value("port"), "6543");
    EXPECT_EQ(value("dbname"), "vendas");
    keywords = connectionKeywords({"host=a port=1 dbname=b", "u", "p"});
    // A keyword-style address is not split: the whole text goes into dbname and no host entry is
    // produced.
    EXPECT_EQ(value("dbname"), "host=a port=1 dbname=b");
    EXPECT_EQ(value("host"), "<none>");
}

}  // namespace

namespace {

// A fetch read on another connection (here another thread's) opens the query just as open() does: the same
// rows, the same cut, the same window, but never only the first rows (a dashboard's charts read them all);
// an open query keeps its record as refresh() does; a failure leaves it closed and the dataset untouched
// until it is taken.
class QueryFetchTest : public QueryTest {
  protected:
    // The fetch is prepared on the calling thread and run on other_ in a thread joined before
    // returning. Results only reach the query when takeFetched is called.
    Query::Fetch fetchElsewhere(Query& q) {
        Query::Fetch fetch = q.prepareFetch();
        std::thread([&] { fetch.run(other_); }).join();
        return fetch;
    }

    // A second connection with the same settings, built after the base fixture's database exists.
    Connection other_{db_.settings()};
};

TEST_F(QueryFetchTest, OpensLikeOpenDoes) {
    struct Case {
        std::int64_t rowCap, windowAbove, firstRows;
    };
    // Each case sets a row cap, a window size and a first-rows count. firstRows leaves opened
    // undecided but never fetched, and only a window of 2, below the three matching rows, makes
    // the fetched query windowed.
    for (const auto& c : {Case{0, 0, 0}, Case{2, 0, 0}, Case{0, 10, 2}, Case{0, 2, 0}}) {
        Query opened(conn()), fetched(conn());
        for (Query* q : {&opened, &fetched}) {
            q->setSql("SELECT ID, NOME FROM CLIENTE WHERE NOME <> :NAO ORDER BY ID");
            // A value with quotes checks that the binding survives the split open.
            q->setParam("NAO", "Ninguém 'de' fora");
            if (c.rowCap > 0) q->setRowCap(c.rowCap);
            q->setWindowAbove(c.windowAbove, c.firstRows);
        }
        int afterOpen = 0;
        // The hook adds 1 if the query is already open and 100 if not, so a total of 1 means it
        // fired once and only after opening.
        fetched.afterOpen = [&](Query& q) { afterOpen += q.isOpen() ? 1 : 100; };
        opened.open();
        fetched.takeFetched(fetchElsewhere(fetched));
        EXPECT_EQ(afterOpen, 1);
        EXPECT_EQ(fetched.truncated(), opened.truncated()) << c.rowCap;
        EXPECT_EQ(opened.undecided(), c.firstRows > 0);
        EXPECT_FALSE(fetched.undecided()) << c.firstRows;
        EXPECT_EQ(fetched.windowed(), c.windowAbove == 2) << c.windowAbove;
        ASSERT_EQ(fetched.recordCount(), opened.recordCount());
        for (opened.first(), fetched.first(); !opened.eof(); opened.next(), fetched.next())
            EXPECT_EQ(fetched.field("NOME").asString(), opened.field("NOME").asString());
    }
}

TEST_F(QueryFetchTest, AnOpenQueryKeepsItsRecordAndAFailureClosesIt) {
    Query q(conn());
    q.setSql("SELECT ID, NOME FROM CLIENTE ORDER BY NOME");
    q.open();
    q.moveTo(1);  // Bruno
    Query::Fetch fetch = q.prepareFetch();
    // The row is inserted after prepareFetch but before run(), and the fetch sees it, so the
    // statement only runs in run().
    conn().execute("INSERT INTO CLIENTE (ID, NOME) VALUES (9, 'Aaron')");
    std::thread([&] { fetch.run(other_); }).join();
    EXPECT_EQ(q.recordCount(), 3) << "the dataset stays as it was until the rows are taken";
    q.takeFetched(std::move(fetch));
    EXPECT_EQ(q.recordCount(), 4);
    // Aaron sorts first and moves Bruno to index 2, yet the current record stays Bruno.
    EXPECT_EQ(q.field("NOME").asString(), "Bruno");

    q.setSql("SELECT NOME FROM NAO_EXISTE");
    fetch = fetchElsewhere(q);
    EXPECT_TRUE(fetch.failed());
    // Taking a failed fetch throws its error and leaves the query closed.
    EXPECT_THROW(q.takeFetched(std::move(fetch)), DbError);
    EXPECT_FALSE(q.isOpen());

    q.setSql("SELECT :SEM_VALOR AS X, ID FROM CLIENTE");
    q.params().clear();  // a statement whose parameter is gone fails when prepared, not on a lane
    EXPECT_TRUE(q.prepareFetch().failed());
}

}  // namespace
