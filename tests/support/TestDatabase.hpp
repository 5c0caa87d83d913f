#pragma once

#include <string>

#include "db/Connection.hpp"

namespace corvane::test {

// A private schema in the test database (CORVANE_TEST_DSN), alone on the search path and dropped afterwards,
// so tests run in parallel without seeing each other's tables or anything left in public.
class TestDatabase {
  public:
    TestDatabase();
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const db::ConnectionSettings& settings() const { return settings_; }
    const std::string& schema() const { return schema_; }
    // Makes the demo data (USUARIOS, VENDAS in public) visible in the private schema.
    void linkDemoTables();
    // The host system's user table, empty, in the private schema.
    void createUserTable();
    // The user table holding ADMIN (admin123, level 9) and MARIA (maria123, level 1).
    void createLoginUsers();
    // A connection of the test's own, on the private schema.
    db::Connection& connection() { return connection_; }

  private:
    std::string schema_;
    db::ConnectionSettings settings_;
    db::Connection connection_;
};

// The libpq connection string of the test database; fails the test when it is not configured.
std::string testDsn();

}  // namespace corvane::test
