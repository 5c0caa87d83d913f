#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "db/Connection.hpp"

namespace corvane::server {

struct SchemaStep {
    int number;
    std::string description;
    std::string statement;
};

// The schema's history, in order: every step is applied once and recorded in ATUALIZADOR_BI.
std::vector<SchemaStep> schemaSteps(const db::Dialect& dialect);

// Brings the schema up to date at every start. Failing steps are collected, written to a log file under
// logFolder and tried again at the next start; only a failure outside a step (no database) ends the run.
class Atualizador {
  public:
    Atualizador(db::Connection& connection, std::filesystem::path logFolder);

    void runSchemaMigration();
    void applySchemaStep(int number, const std::string& description, const std::string& statement);
    void addMigrationError(std::string message);

    const std::vector<std::string>& errors() const { return errors_; }
    // The log file the last run wrote, empty when it had no errors.
    const std::filesystem::path& logFile() const { return logFile_; }

  private:
    void bootstrap();
    void recordStep(int number, const std::string& description, const std::string& statement);
    void writeErrorLog();

    db::Connection& connection_;
    std::filesystem::path logFolder_;
    std::vector<std::string> errors_;
    std::filesystem::path logFile_;
};

}  // namespace corvane::server
