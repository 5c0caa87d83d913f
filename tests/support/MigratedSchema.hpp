#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "server/Atualizador.hpp"
#include "session/Menus.hpp"
#include "support/TestDatabase.hpp"

namespace corvane::test {

// The test's private schema migrated (its update log in a folder of its own, removed after) with the fixed
// menus the designer screens are reached from.
inline void migrateWithMenus(TestDatabase& database, const std::string& logPrefix) {
    const std::filesystem::path logFolder =
        std::filesystem::temp_directory_path() / (logPrefix + database.schema());
    server::Atualizador(database.connection(), logFolder).runSchemaMigration();
    std::filesystem::remove_all(logFolder);
    ASSERT_TRUE(session::seedDefaultMenus(database.connection()).empty());
}

}  // namespace corvane::test
