/*
 * Exercises the catalog query helpers: defaultParamValue, displayFormatFor and field display text
 * are checked as table-driven cases, while the fixture migrates a schema, inserts category 1 and
 * stored query 7 and opens a test session so that discovery, default binding, test runs,
 * stored-query preparation and sort indexes run on real statements. Field descriptions for query 7
 * are written straight into CONSULTACAMPO by describe and read back by describedFields as one line
 * per field, so each discovery test compares the table after the call. Discovery runs through
 * ts_->eval because it takes the session's main module.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "db/DbError.hpp"
#include "server/Atualizador.hpp"
#include "session/ControleSessaoFixture.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;

namespace {

// The cases show a keyword priority rather than position: VALOR beats DATA and STRING, DATA beats
// STRING and the user-key name, matching ignores case, and a name with none of them gets "%%"; the
// second argument is the value returned for SEQ_PLA_USER_LOGIN.
TEST(DefaultParamValue, FirstWordOfTheNameDecides) {
    const struct {
        std::string name;
        db::Value expected;
    } cases[] = {
        {"VALOR_MIN", 0.0},
        {"DATA_VALOR", 0.0},  // VALOR before DATA
        {"pValor", 0.0},      // any case
        {"P_STRING_DATA", "0"},
        {"STRING_VALOR", 0.0},  // VALOR before STRING
        {"DATA_INI", std::string()},
        {"SEQ_PLA_USER_LOGIN", "U42"},
        {"seq_pla_user_login", "U42"},
        {"DATA_SEQ_PLA_USER_LOGIN", std::string()},  // DATA before the user key
        {"DT_INI", "%%"},
        {"FILIAL", "%%"},
    };
    // Streaming the name labels whichever case fails.
    for (const auto& c : cases) EXPECT_EQ(catalog::defaultParamValue(c.name, "U42"), c.expected) << c.name;
}

// A format comes back only when the type word, in any case, fits the field kind: numero on Decimal
// or Integer gives two decimals, inteiro on Float none, data on Date or DateTime day-first; any
// mismatch, unknown or empty type gives an empty format.
TEST(DisplayFormatFor, TypeInAnyCaseThatFitsTheFieldKind) {
    using db::FieldKind;
    const struct {
        std::string type;
        FieldKind kind;
        std::string_view expected;
    } cases[] = {
        {"numero", FieldKind::Decimal, "###,###,#0.00"},
        {"NUMERO", FieldKind::Integer, "###,###,#0.00"},
        {"inteiro", FieldKind::Float, "###,###,#0"},
        {"data", FieldKind::Date, "dd/mm/yyyy"},
        {"DATA", FieldKind::DateTime, "dd/mm/yyyy"},
        {"numero", FieldKind::Text, ""},
        {"data", FieldKind::Text, ""},
        {"inteiro", FieldKind::Date, ""},
        {"texto", FieldKind::Decimal, ""},
        {"", FieldKind::Decimal, ""},
    };
    // The kind is cast to int because the enum does not stream.
    for (const auto& c : cases)
        EXPECT_EQ(catalog::displayFormatFor(c.type, c.kind), c.expected) << c.type << " " << int(c.kind);
}

class QueryModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Migration creates the catalog tables before any row is inserted; its logs go to the temp
        // directory.
        server::Atualizador(db_.connection(), std::filesystem::temp_directory_path()).runSchemaMigration();
        db_.connection().execute("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        // Query 7 stores empty SQL, since every test hands discovery its own statement.
        db_.connection().execute(
            "INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES (7, 'Vendas', '', 1)");
        // The session's application is configured with this database's address, so the module used
        // by discover reads the rows inserted here.
        config_.databaseAddress = db_.settings().address;
        test::TestSession::Options options;
        options.application = std::make_shared<test::ModuleOnlyApplication>(config_);
        ts_ = std::make_unique<test::TestSession>(std::move(options));
    }

    // The row id is 900 plus the order, so each test must use distinct orders to avoid an id
    // clash.
    void describe(const std::string& campo, const std::string& tipo, int order,
                  const std::string& desc = {}) {
        db_.connection().execute(
            "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) "
            "VALUES (:ID, 7, :CAMPO, :DESC, :TIPO, :ORDEM)",
            {{"ID", 900 + order}, {"CAMPO", campo}, {"DESC", desc}, {"TIPO", tipo}, {"ORDEM", order}});
    }

    // Returns what discoverFields reports: empty text on success, the database's message on
    // failure.
    std::string discover(const std::string& sql) {
        return ts_->eval(
            [&] { return catalog::discoverFields(session::UniMainModule(ts_->session()), 7, sql); });
    }

    // "CAMPO DESC_CAMPO TIPO_CAMPO ID_ORDENACAO" per query field, in order.
    std::vector<std::string> describedFields() {
        // COALESCE shows a null type as "-", as the discovered rows D and E expect.
        const auto rows = db_.connection().execute(
            "SELECT CAMPO || ' ' || DESC_CAMPO || ' ' || COALESCE(TIPO_CAMPO, '-') || ' ' || ID_ORDENACAO "
            "FROM CONSULTACAMPO WHERE ID_CONSULTA = 7 ORDER BY ID_ORDENACAO");
        std::vector<std::string> lines;
        for (int row = 0; row < rows.rowCount(); ++row) lines.emplace_back(rows.value(row, 0));
        return lines;
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    std::unique_ptr<test::TestSession> ts_;
};

// Defaults are bound for every parameter, including DATA_VALOR, which appears only in the FILTRO
// macro text; DATA_INI reaches the database as null and the others as defaultParamValue gives
// them.
TEST_F(QueryModelTest, BoundDefaultsReachTheDatabase) {
    db::Query query(db_.connection());
    query.setSql(
        "SELECT :P_STRING_DATA AS S, :DATA_INI AS D, :SEQ_PLA_USER_LOGIN AS U, :DT_INI AS L, "
        ":VALOR AS V &FILTRO");
    query.setMacro("FILTRO", "WHERE :DATA_VALOR = 0");
    catalog::bindDefaultParams(query, "U42");
    query.open();
    EXPECT_EQ(query.field("S").asString(), "0");
    EXPECT_TRUE(query.field("D").isNull());
    EXPECT_EQ(query.field("U").asString(), "U42");
    EXPECT_EQ(query.field("L").asString(), "%%");
    EXPECT_EQ(query.field("V").asFloat(), 0.0);
    // With one literal row, the WHERE keeps it only if DATA_VALOR was bound as 0.
    EXPECT_EQ(query.recordCount(), 1);  // the macro's DATA_VALOR was bound as 0
}

// Existing fields keep their descriptions, types and numbers; new columns D and E continue after
// the highest, 30, in steps of ten (40, 50) with the column name as description. The second run
// drops no field even though B, C and D are gone.
TEST_F(QueryModelTest, DiscoveryNumbersNewColumnsAfterTheExistingOnes) {
    describe("A", "inteiro", 10, "Alfa");
    describe("B", "", 20, "Beta");
    describe("C", "data", 30, "Gama");
    // The :VALOR parameter shows discovery binds defaults before describing.
    EXPECT_EQ(discover("SELECT 1 AS A, 2 AS B, 3 AS C, 4 AS D, 5 AS E WHERE :VALOR = 0"), "");
    EXPECT_EQ(describedFields(), (std::vector<std::string>{"A Alfa inteiro 10", "B Beta - 20",
                                                           "C Gama data 30", "D D - 40", "E E - 50"}));

    EXPECT_EQ(discover("SELECT 1 AS A, 2 AS E"), "");  // nothing new, nothing removed
    EXPECT_EQ(describedFields().size(), 5u);
}

TEST_F(QueryModelTest, DiscoveryWithoutQueryFieldsNumbersFromTen) {
    // With no fields yet numbering starts at 10; the quoted "Zeta" keeps its case while the
    // unquoted alfa comes back as ALFA.
    EXPECT_EQ(discover("SELECT 'x' AS \"Zeta\", 1 AS alfa, 2 AS MEIO"), "");
    EXPECT_EQ(describedFields(),
              (std::vector<std::string>{"Zeta Zeta - 10", "ALFA ALFA - 20", "MEIO MEIO - 30"}));
}

// The expected text is taken from running the same SQL directly, so the test does not depend on
// the message's wording.
TEST_F(QueryModelTest, FailingSqlIsReportedAndAddsNothing) {
    describe("A", "", 10);
    const std::string sql = "SELECT X FROM TABELA_QUE_NAO_EXISTE";
    std::string databaseText;
    try {
        db_.connection().execute(sql);
    } catch (const db::DbError& e) {
        databaseText = e.what();
    }
    ASSERT_FALSE(databaseText.empty());
    EXPECT_EQ(discover(sql), databaseText);
    EXPECT_EQ(describedFields().size(), 1u);
}

// testRun reads only the first rows and leaves the query closed, so a hundred-million-row result
// ends quickly, yet an error in those first rows (division by zero at row 5, SQLSTATE 22012) still
// arrives as DbError.
TEST_F(QueryModelTest, TestRunStopsEarlyOnAHugeResultButReportsAnErrorInItsFirstRows) {
    db::Query query(db_.connection());
    // A hundred million rows: read whole, the run would not end within the test's time.
    catalog::testRun(query, "SELECT n, 'ação' AS t FROM (SELECT generate_series(1, 100000000) AS n) s", "U1");
    EXPECT_FALSE(query.isOpen());
    try {
        catalog::testRun(query, "SELECT 10 / (n - 5) FROM (SELECT generate_series(1, 100000000) AS n) s",
                         "U1");
        FAIL() << "the division by zero at row 5 was not reported";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.sqlstate(), "22012");
    }
    // Discovery only describes the statement: it neither runs it nor fails at run time.
    EXPECT_EQ(discover("SELECT 10 / (n - 5) AS q FROM (SELECT generate_series(1, 100000000) AS n) s"), "");
    EXPECT_EQ(describedFields(), (std::vector<std::string>{"Q Q - 10"}));
}

TEST(FieldDisplayText, PtBrWhateverTheValue) {
    test::TestDatabase database;
    const struct {
        std::string expression;
        std::string format;
        std::string expected;
    } cases[] = {
        {"1234567.891::numeric", "###,###,#0.00", "1.234.567,89"},
        {"-1234.5::numeric(12,2)", "###,###,#0.00", "-1.234,50"},
        {"-0.001::numeric", "###,###,#0.00", "0,00"},
        {"1234567::int", "###,###,#0", "1.234.567"},
        {"1000::int", "###,###,#0", "1.000"},
        {"999.7::float8", "###,###,#0", "1.000"},
        {"0::int", "###,###,#0", "0"},
        {"0.25::float8", "#0.00", "0,25"},
        {"DATE '2024-03-01'", "dd/mm/yyyy", "01/03/2024"},
        {"TIMESTAMP '2024-12-31 23:59:58'", "dd/mm/yyyy", "31/12/2024"},
        {"NULL::numeric", "###,###,#0.00", ""},
        {"12.5::numeric", "", "12.5"},
    };
    for (const auto& c : cases) {
        db::Query query(database.connection());
        query.setSql("SELECT " + c.expression + " AS F");
        query.open();
        query.field("F").setDisplayFormat(c.format);
        EXPECT_EQ(query.field("F").displayText(), c.expected) << c.expression;
    }
}

// Formats come from the TIPO_CAMPO of matching CONSULTACAMPO rows in any case: TXT is text, so
// numero gives it no format; CRU has no field row and shows raw; SEM_COLUNA has no column and does
// not stop the open. The tag carries the query id, DT_INI and the macro's VALOR_MIN get their
// defaults, and &SEM_VALOR, missing from the map, still lets the statement open.
TEST_F(QueryModelTest, StoredQueryOpensWithFormatsFromItsFields) {
    describe("VALOR", "numero", 10);
    describe("QTD", "INTEIRO", 20);
    describe("DT", "data", 30);
    describe("DT2", "DATA", 40);
    describe("TXT", "numero", 50);  // a text column typed as a number
    describe("SEM_COLUNA", "numero", 60);
    db::Query query(db_.connection());
    catalog::prepareStoredQuery(query, 7,
                                "SELECT 1234.5 AS VALOR, 1500 AS QTD, DATE '2024-03-01' AS DT, "
                                "TIMESTAMP '2024-03-02 10:00:00' AS DT2, '1234.5' AS TXT, 1234.5 AS CRU "
                                "WHERE :DT_INI = '%%' &FILTRO &SEM_VALOR",
                                {{"FILTRO", "AND :VALOR_MIN = 0"}}, "U42");
    EXPECT_EQ(query.tag, 7);
    query.open();
    ASSERT_EQ(query.recordCount(), 1);
    const std::pair<std::string, std::string> shown[] = {{"VALOR", "1.234,50"}, {"QTD", "1.500"},
                                                         {"DT", "01/03/2024"},  {"DT2", "02/03/2024"},
                                                         {"TXT", "1234.5"},     {"CRU", "1234.5"}};
    for (const auto& [name, text] : shown) EXPECT_EQ(query.field(name).displayText(), text) << name;
}

// addSortIndexes adds one ascending and one descending index per field, named field_index_asc and
// field_index_des, and skips names already present, so two opens still leave four.
TEST_F(QueryModelTest, SortIndexesOncePerFieldAcrossOpens) {
    db::Query query(db_.connection());
    catalog::prepareStoredQuery(query, 7, "SELECT * FROM (VALUES (2, 'b'), (3, 'a'), (1, 'c')) T(N, S)", {},
                                "");
    for (int open = 0; open < 2; ++open) {
        query.open();
        catalog::addSortIndexes(query);
    }
    for (const auto* name : {"N_index_asc", "N_index_des", "S_index_asc", "S_index_des"})
        EXPECT_TRUE(query.hasIndex(name)) << name;
    EXPECT_EQ(query.indexCount(), 4u) << "the second open adds no index";
    // Descending on N puts 3 first; ascending on S puts 'a' first.
    query.setIndexName("N_index_des");
    query.first();
    EXPECT_EQ(query.field("N").asInteger(), 3);
    query.setIndexName("S_index_asc");
    query.first();
    EXPECT_EQ(query.field("S").asString(), "a");
}

}  // namespace
