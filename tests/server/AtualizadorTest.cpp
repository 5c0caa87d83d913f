/*
 * Tests the schema migration runner, which applies numbered steps and records each applied step as
 * a row of ATUALIZADOR_BI. A fresh run is compared with the expected column and foreign-key
 * listings read from the PostgreSQL catalog. Further tests cover re-runs, tables left by an older
 * installation, two nodes migrating at once, a failing step written to a log file, and individual
 * data-fix steps. `linesOf` and `byTable` turn the expected text into comparable shapes. The
 * fixture gives each schema its own log folder and removes it afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "db/DbError.hpp"
#include "db/Dialect.hpp"
#include "server/Atualizador.hpp"
#include "server/ExpectedSchema.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;

namespace {

namespace fs = std::filesystem;

// Empty lines are dropped, so leading or trailing newlines in the expected text literals do not
// become entries.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Groups lines by the text before the first space, the table name. A line without a space falls
// into a group keyed by the whole line, since `find` returns npos and `substr` then takes
// everything. Grouping makes a mismatch show per table, and each group keeps the order of its
// input.
std::map<std::string, std::vector<std::string>> byTable(const std::vector<std::string>& lines) {
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& line : lines) tables[line.substr(0, line.find(' '))].push_back(line);
    return tables;
}

class AtualizadorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Naming the folder after the test schema keeps concurrent tests on other schemas from
        // sharing logs.
        logFolder_ = fs::temp_directory_path() / ("corvane-log-" + db_.schema());
        fs::create_directories(logFolder_);
    }
    void TearDown() override { fs::remove_all(logFolder_); }

    db::Connection& conn() { return db_.connection(); }

    // Each call builds a new runner and returns it, so a test can read that run's `errors()`.
    server::Atualizador run() {
        server::Atualizador atualizador(conn(), logFolder_);
        atualizador.runSchemaMigration();
        return atualizador;
    }

    std::vector<std::string> column(const std::string& sql) {
        db::Result r = conn().execute(sql);
        std::vector<std::string> values;
        // NULL cells become "<null>" so they differ from empty strings.
        for (int i = 0; i < r.rowCount(); ++i) values.emplace_back(r.isNull(i, 0) ? "<null>" : r.value(i, 0));
        return values;
    }

    // `at(0)` throws `std::out_of_range` when the query returns no rows.
    std::string scalar(const std::string& sql) { return column(sql).at(0); }

    std::vector<fs::path> logFiles() {
        // Lists every entry of the log folder, in no fixed order.
        return {fs::directory_iterator(logFolder_), fs::directory_iterator()};
    }

    test::TestDatabase db_;
    fs::path logFolder_;
};

TEST_F(AtualizadorTest, FreshSchemaEndsExactlyAsSpecifiedWithEveryStepRecorded) {
    auto atualizador = run();
    // Google Test builds the streamed message only when the expectation fails, so `front()` is
    // reached only on a non-empty list.
    EXPECT_TRUE(atualizador.errors().empty()) << atualizador.errors().front();
    EXPECT_TRUE(logFiles().empty());

    // Gives one line per column of every ordinary table in the current schema: table, column,
    // type, NN or N, an optional PK and the default expression. Names are upper-cased except a
    // column called 'left', which stays lower-case. Rows follow table name and column position.
    const auto actualColumns = column(
        "SELECT upper(c.relname) || ' ' || CASE WHEN a.attname = 'left' THEN 'left' ELSE upper(a.attname) "
        "END || ' ' || "
        "format_type(a.atttypid, a.atttypmod) || CASE WHEN a.attnotnull THEN ' NN' ELSE ' N' END || "
        "CASE WHEN EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid = c.oid AND i.indisprimary "
        "AND a.attnum = ANY(i.indkey)) THEN ' PK' ELSE '' END || COALESCE(' ' || pg_get_expr(d.adbin, "
        "d.adrelid), '') "
        "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum "
        "WHERE c.relnamespace = CAST(current_schema() AS regnamespace) AND c.relkind = 'r' ORDER BY "
        "c.relname, a.attnum");
    EXPECT_EQ(byTable(actualColumns), byTable(linesOf(kExpectedColumns)));

    // Gives one line per foreign key: constraint, table, first key column (`conkey[1]`) and
    // referenced table. The query has no ORDER BY, so both sides are compared as sets.
    const auto actualKeys = column(
        "SELECT upper(con.conname) || ' ' || upper(c.relname) || ' ' || upper(a.attname) || ' ' || "
        "upper(t.relname) "
        "FROM pg_constraint con JOIN pg_class c ON c.oid = con.conrelid JOIN pg_class t ON t.oid = "
        "con.confrelid "
        "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = con.conkey[1] "
        "WHERE con.contype = 'f' AND c.relnamespace = CAST(current_schema() AS regnamespace)");
    const auto expectedKeys = linesOf(kExpectedForeignKeys);
    EXPECT_EQ(std::set(actualKeys.begin(), actualKeys.end()),
              std::set(expectedKeys.begin(), expectedKeys.end()));

    // With distinct ids, a count of 69 between a minimum of 1 and a maximum of 69 means steps 1 to
    // 69 were all recorded with none missing.
    EXPECT_EQ(scalar("SELECT COUNT(*) || ' ' || MIN(ID) || ' ' || MAX(ID) FROM ATUALIZADOR_BI"), "69 1 69");
    EXPECT_EQ(scalar("SELECT DESCRICAO FROM ATUALIZADOR_BI WHERE ID = 19"),
              "Criacao da Tabela de cadastro de notificao por usuario");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI WHERE VERSAO IS NULL AND INSTRUCAO IS NOT NULL"),
              "69");
    // INSTRUCAO holds bytes; `convert_from` decodes them as UTF-8. The statement's leading space
    // is part of the stored text.
    EXPECT_EQ(scalar("SELECT convert_from(INSTRUCAO, 'UTF8') FROM ATUALIZADOR_BI WHERE ID = 55"),
              " UPDATE CADINDICADOR SET TABELA_TOTAL_GERAL = 1 WHERE UPPER(TP_INDICADOR) = 'TABELA'");
    // The five e-mail parameters are seeded with NULL values, listed here in ID order.
    EXPECT_EQ(column("SELECT DESCRICAO || ':' || COALESCE(VALOR, 'null') FROM PARAMETROS_BI ORDER BY ID"),
              (std::vector<std::string>{"EMAIL_NOTIFICACAO_EMAIL:null", "SMTP_NOTIFICACAO_EMAIL:null",
                                        "USER_NOTIFICACAO_EMAIL:null", "PORT_NOTIFICACAO_EMAIL:null",
                                        "SENHA_NOTIFICACAO_EMAIL:null"}));
}

// A second run must re-apply nothing and take exactly one sequence value. HORA_FIM is dropped
// first, so a re-run step would show up as the column reappearing.
TEST_F(AtualizadorTest, SecondStartRunsNoStepAndDrawsOneSequenceValue) {
    run();
    conn().execute(
        "ALTER TABLE NOTIFICACAO DROP COLUMN HORA_FIM");  // a re-run of step 63 would bring it back
    const auto before = std::stoll(scalar("SELECT last_value FROM SEQUENCIA_ID"));
    auto second = run();
    EXPECT_TRUE(second.errors().empty());
    EXPECT_EQ(std::stoll(scalar("SELECT last_value FROM SEQUENCIA_ID")), before + 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                     "AND table_name = 'notificacao' AND column_name = 'hora_fim'"),
              "0");
    // Still five parameters: the seed is not repeated.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAMETROS_BI"), "5");
}

// Tables made by an older installation must count as done: their creation steps are recorded
// without error and the existing rows survive. Step 55 still runs over them.
TEST_F(AtualizadorTest, TablesFromAnEarlierInstallationAreRecordedAsApplied) {
    conn().execute(
        "CREATE TABLE CADCATEGORIA (ID NUMERIC(5) PRIMARY KEY, DESCRICAO VARCHAR(100) NOT NULL, IDEXPORTA "
        "NUMERIC(5))");
    conn().execute("INSERT INTO CADCATEGORIA VALUES (1, 'Vendas', NULL)");
    conn().execute(
        "CREATE TABLE CADCONSULTA (ID NUMERIC(5) PRIMARY KEY, DESCRICAO VARCHAR(200) NOT NULL, QUERY TEXT, "
        "ID_CATEGORIA NUMERIC(5) NOT NULL, FILTRO NUMERIC(1) DEFAULT 0, IDEXPORTA NUMERIC(5))");
    conn().execute(
        "CREATE TABLE CADINDICADOR (ID NUMERIC(5) PRIMARY KEY, DESCRICAO VARCHAR(100) NOT NULL, "
        "TP_INDICADOR VARCHAR(50), ID_CONSULTA NUMERIC(5) NOT NULL, ID_CATEGORIA NUMERIC(5) NOT NULL, "
        "ANIMA_PROGRESS NUMERIC(1) DEFAULT 0, TABELA_TOTAL_GERAL NUMERIC(1))");
    // TP_INDICADOR is the lower-case 'tabela' and TABELA_TOTAL_GERAL is 0. Step 55 compares
    // `UPPER(TP_INDICADOR)` with 'TABELA', so this row is set to 1.
    conn().execute("INSERT INTO CADINDICADOR VALUES (7, 'Tabela antiga', 'tabela', 1, 1, 0, 0)");

    auto atualizador = run();
    // ASSERT stops here so later checks do not run against a failed migration.
    ASSERT_TRUE(atualizador.errors().empty()) << atualizador.errors().front();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI WHERE ID IN (1, 2, 4, 24, 54)"), "5");
    EXPECT_EQ(scalar("SELECT DESCRICAO FROM CADCATEGORIA"), "Vendas");
    EXPECT_EQ(scalar("SELECT TABELA_TOTAL_GERAL FROM CADINDICADOR WHERE ID = 7"), "1")
        << "step 55 keeps the totals";
}

// Two nodes starting together on a fresh schema: one migrates, the other waits and finds every step done.
TEST_F(AtualizadorTest, NodesStartingTogetherMigrateOneAfterTheOther) {
    // One error list per thread. Each thread writes only its own element, and the lists are read
    // only after both joins.
    std::vector<std::string> errors[2];
    std::vector<std::thread> nodes;
    for (auto& found : errors) {
        nodes.emplace_back([&] {
            // Each thread opens its own connection, so the two migrations run as separate database
            // sessions.
            db::Connection own(db_.settings());
            server::Atualizador atualizador(own, logFolder_);
            atualizador.runSchemaMigration();
            found = atualizador.errors();
        });
    }
    for (auto& node : nodes) node.join();
    EXPECT_TRUE(errors[0].empty()) << errors[0].front();
    EXPECT_TRUE(errors[1].empty()) << errors[1].front();
    // Exactly 69 rows means neither node recorded a step twice.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI"), "69");
}

// A failing step yields one error naming the "horas" column and leaves 68 steps recorded. It also
// writes one log file, `Log_atualizacao_*.txt`, holding that error and a newline. Once the column
// exists, the next run applies the remaining step and reaches 69.
TEST_F(AtualizadorTest, AFailingStepIsLoggedAndTriedAgainAtTheNextStart) {
    // NOTIFICACAO made by hand without HORAS: dropping it (step 50) fails.
    conn().execute(
        "CREATE TABLE NOTIFICACAO (ID NUMERIC(5) PRIMARY KEY, DESCRICAO VARCHAR(200) NOT NULL, "
        "TIPO VARCHAR(50) NOT NULL, ID_CONSULTA NUMERIC(5), TIMER NUMERIC(2))");
    auto first = run();
    ASSERT_EQ(first.errors().size(), 1u);
    EXPECT_NE(first.errors()[0].find("horas"), std::string::npos) << first.errors()[0];
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI"), "68");
    ASSERT_EQ(logFiles().size(), 1u);
    const fs::path log = logFiles()[0];
    EXPECT_TRUE(log.filename().string().starts_with("Log_atualizacao_"));
    EXPECT_EQ(log.extension(), ".txt");
    std::ifstream in(log);
    // Reads the whole log file into one string.
    std::string logged((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(logged, first.errors()[0] + "\n");

    // With HORAS present, step 50's drop can succeed on the next run.
    conn().execute("ALTER TABLE NOTIFICACAO ADD HORAS VARCHAR(8)");
    auto second = run();
    EXPECT_TRUE(second.errors().empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM ATUALIZADOR_BI"), "69");
}

// Steps 65 and 66 are unrecorded and their key dropped, so the next run repeats them over repeated
// rows. For user '2' and dashboard 7, ids 1, 2 and 5 leave only the lowest, 1. Ids 3 and 4 differ
// in user or dashboard. Ids 6 and 7, with a NULL dashboard, both remain. The restored key then
// rejects (8, 8, '2'), a second copy of id 4.
TEST_F(AtualizadorTest, RepeatedFavouritesAreRemovedBeforeTheyBecomeUnique) {
    ASSERT_TRUE(run().errors().empty());
    // An installation from before the key: its favourites may repeat.
    conn().execute("ALTER TABLE FAVORITOS DROP CONSTRAINT UQ_FAVORITOS_USUARIO_DASH");
    // Deleting their records makes the next run treat steps 65 and 66 as not yet applied.
    conn().execute("DELETE FROM ATUALIZADOR_BI WHERE ID IN (65, 66)");
    conn().execute(
        "INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (1, 7, '2'), (2, 7, '2'), "
        "(3, 7, '3'), (4, 8, '2'), (5, 7, '2'), (6, NULL, '2'), (7, NULL, '2')");
    EXPECT_TRUE(run().errors().empty());
    EXPECT_EQ(column("SELECT ID FROM FAVORITOS ORDER BY ID"),
              (std::vector<std::string>{"1", "3", "4", "6", "7"}));
    EXPECT_THROW(
        conn().execute("INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (8, 8, '2')"),
        db::DbError);
}

// Runs step 39 alone. Orders of 0 or NULL become ten times the row's position by ID within its
// dashboard, and any other order is kept. Dashboard 1 holds ids 10, 20 and 30: id 10 (NULL)
// becomes 10, id 30 (0) becomes 30, and id 20 keeps 70. Dashboard 2 gives ids 5 and 6 the values
// 10 and 20.
TEST_F(AtualizadorTest, OrderFillNumbersEachPartitionAndKeepsExistingOrders) {
    run();
    conn().execute("INSERT INTO CADCATEGORIA VALUES (1, 'C', NULL)");
    conn().execute("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'A', 1), (2, 'B', 1)");
    conn().execute(
        "INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD, ID_ORDENACAO) VALUES "
        "(30, 'M', 1, 0), (10, 'M', 1, NULL), (20, 'M', 1, 70), (5, 'M', 2, 0), (6, 'M', 2, 0)");
    // The steps are built for the connection's dialect; `at(39)` selects the one run here.
    const auto steps = server::schemaSteps(conn().dialect());
    conn().execute(steps.at(39).statement);
    EXPECT_EQ(column("SELECT ID || '=' || ID_ORDENACAO FROM DASHFILTROS ORDER BY ID"),
              (std::vector<std::string>{"5=10", "6=20", "10=10", "20=70", "30=30"}));
}

TEST_F(AtualizadorTest, WithoutADatabaseTheRunEndsAndWritesNoLog) {
    // Port 1 on loopback: the connection attempt fails, the run throws `DbError`, and no log file
    // appears.
    db::Connection nowhere({"127.0.0.1:1/nada", "x", "y"});
    server::Atualizador atualizador(nowhere, logFolder_);
    EXPECT_THROW(atualizador.runSchemaMigration(), db::DbError);
    EXPECT_TRUE(logFiles().empty());
}

// The hand-made table makes step 50 fail as in the test above. Writing the log into a folder that
// does not exist then ends the run with `std::runtime_error`.
TEST_F(AtualizadorTest, AMissingLogFolderEndsTheRunWhenThereAreErrors) {
    conn().execute(
        "CREATE TABLE NOTIFICACAO (ID NUMERIC(5) PRIMARY KEY, DESCRICAO VARCHAR(200) NOT NULL, "
        "TIPO VARCHAR(50) NOT NULL, ID_CONSULTA NUMERIC(5), TIMER NUMERIC(2))");
    server::Atualizador atualizador(conn(), logFolder_ / "nao-existe");
    EXPECT_THROW(atualizador.runSchemaMigration(), std::runtime_error);
}

}  // namespace
