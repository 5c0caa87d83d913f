#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "server/ServerModule.hpp"
#include "support/TestDatabase.hpp"

namespace corvane::test {

// A server module whose home (created here) holds a CONFIG.INI for the test's schema, plus any extra lines;
// its start migrates the schema. It does not serve yet. The caller removes the home after freeing it.
std::unique_ptr<server::TUniServerModule> startServerOnSchema(const TestDatabase& db,
                                                              const std::filesystem::path& home,
                                                              const std::string& extraConfig = "");

}  // namespace corvane::test
