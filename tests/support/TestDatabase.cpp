/*
 * Gives each TestDatabase a schema of its own. The constructor creates it through a separate admin
 * connection on the bare DSN, while the test's own connection is opened with search_path set to
 * that schema alone. The destructor closes the test connection first, then drops the schema with
 * CASCADE. The demo and user-table helpers then create objects that land in the private schema.
 */
#include "support/TestDatabase.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

namespace corvane::test {

namespace {

// For example, "t_4242_0_73105": the pid separates processes, the counter separates schemas within
// one process, and the random part separates reused pids.
std::string uniqueSchemaName() {
    static std::atomic<int> counter{0};
    std::random_device random;
    return "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
           std::to_string(random() % 100000);
}

db::ConnectionSettings settingsFor(const std::string& schema) {
    return {testDsn() + " options='-csearch_path=" + schema + "'", "", ""};
}

}  // namespace

std::string testDsn() {
    const char* dsn = std::getenv("CORVANE_TEST_DSN");
    // An unset or empty variable fails the test and returns a host that cannot resolve, so later
    // connections fail instead of reaching some default database.
    if (!dsn || !*dsn) {
        ADD_FAILURE() << "CORVANE_TEST_DSN is not set: run the tests through scripts/test";
        return "host=invalid.invalid";
    }
    return dsn;
}

TestDatabase::TestDatabase()
    : schema_(uniqueSchemaName()), settings_(settingsFor(schema_)), connection_(settings_) {
    db::Connection admin({testDsn(), "", ""});
    admin.execute("CREATE SCHEMA " + schema_);
}

TestDatabase::~TestDatabase() {
    // Errors are reported as test failures so that no exception leaves the destructor.
    try {
        connection_.close();
        db::Connection admin({testDsn(), "", ""});
        admin.execute("DROP SCHEMA " + schema_ + " CASCADE");
    } catch (const std::exception& e) {
        ADD_FAILURE() << "could not drop test schema " << schema_ << ": " << e.what();
    }
}

void TestDatabase::linkDemoTables() {
    for (const char* table : {"USUARIOS", "VENDAS"}) {
        // The unqualified view name lands in the private schema, since it is the only one on the
        // search path. The view reads the shared rows in public.
        connection_.execute(std::string("CREATE VIEW ") + table + " AS SELECT * FROM public." + table);
    }
}

void TestDatabase::createUserTable() {
    connection_.execute(
        "CREATE TABLE USUARIOS (SEQ_PLA_USUARIO VARCHAR(10) PRIMARY KEY, NOME_USUARIO VARCHAR(100), "
        "APELIDO VARCHAR(30), SENHA_USUARIO VARCHAR(100), NIVEL_ACESSO VARCHAR(1))");
}

void TestDatabase::createLoginUsers() {
    createUserTable();
    connection_.execute(
        "INSERT INTO USUARIOS VALUES ('1', 'Administrador', 'ADMIN', 'admin123', '9'), "
        "('2', 'Maria', 'MARIA', 'maria123', '1')");
}

}  // namespace corvane::test
