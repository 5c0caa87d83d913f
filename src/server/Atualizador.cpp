#include "server/Atualizador.hpp"

#include <cstdio>
#include <stdexcept>

#include "db/DbError.hpp"
#include "db/Dialect.hpp"
#include "db/Query.hpp"
#include "server/LogFiles.hpp"

namespace corvane::server {

namespace {

constexpr const char* kSequence = "SEQUENCIA_ID";

const db::TableDef kAtualizadorBi{"ATUALIZADOR_BI",
                                  {{"ID", db::number(6), true, ""},
                                   {"VERSAO", db::number(6), false, ""},
                                   {"DESCRICAO", db::varchar(200), false, ""},
                                   {"INSTRUCAO", db::longRaw(), false, ""}}};

// The first key of the advisory lock that makes the nodes starting together on one schema migrate it one
// after another (the second: the schema's hash); the later one finds the steps recorded.
constexpr int kMigrationLockClass = 0x4D494752;  // "MIGR"

// Holds the schema's migration lock while it lives. Without a database there is nothing to take turns on: the
// steps fail as they would alone.
class MigrationTurn {
  public:
    explicit MigrationTurn(db::Connection& connection) : connection_(connection) {
        try {
            connection_.execute(
                "SELECT pg_advisory_lock(CAST(:CLASSE AS INTEGER), hashtext(current_schema()))",
                {{"CLASSE", kMigrationLockClass}});
            held_ = true;
        } catch (const db::DbError&) {
        }
    }
    ~MigrationTurn() {
        if (!held_) return;
        try {
            connection_.execute(
                "SELECT pg_advisory_unlock(CAST(:CLASSE AS INTEGER), hashtext(current_schema()))",
                {{"CLASSE", kMigrationLockClass}});
        } catch (const db::DbError&) {
            // the link is gone, and the server released the lock with it
        }
    }
    MigrationTurn(const MigrationTurn&) = delete;
    MigrationTurn& operator=(const MigrationTurn&) = delete;

  private:
    db::Connection& connection_;
    bool held_ = false;
};

}  // namespace

Atualizador::Atualizador(db::Connection& connection, std::filesystem::path logFolder)
    : connection_(connection), logFolder_(std::move(logFolder)) {}

void Atualizador::addMigrationError(std::string message) {
    errors_.push_back(std::move(message));
}

void Atualizador::runSchemaMigration() {
    errors_.clear();
    logFile_.clear();
    const MigrationTurn turn(connection_);
    bootstrap();
    for (const auto& step : schemaSteps(connection_.dialect())) {
        applySchemaStep(step.number, step.description, step.statement);
    }
    if (!errors_.empty()) writeErrorLog();
}

void Atualizador::bootstrap() {
    const db::Dialect& dialect = connection_.dialect();
    // Probing draws one value of the sequence at every start.
    const auto probe = [&](const std::string& sql) {
        try {
            return connection_.executePositional(sql, {}).rowCount() > 0;
        } catch (const db::DbError&) {
            return false;
        }
    };
    const auto create = [&](const std::string& sql) {
        try {
            connection_.executePositional(sql, {});
        } catch (const db::DbError& e) {
            addMigrationError(e.what());
        }
    };
    if (!probe(dialect.nextSequenceValue(kSequence))) create(dialect.createSequence(kSequence));
    if (!probe(" SELECT * FROM ATUALIZADOR_BI ")) create(dialect.createTable(kAtualizadorBi));
}

void Atualizador::applySchemaStep(int number, const std::string& description, const std::string& statement) {
    db::Query applied(connection_);
    applied.setSql("SELECT * FROM ATUALIZADOR_BI WHERE ID = :ID");
    applied.setParam("ID", number);
    applied.open();  // a failure here means no database: it ends the run
    if (!applied.isEmpty()) return;

    try {
        connection_.executePositional(statement, {});
    } catch (const db::DbError& e) {
        if (!connection_.dialect().isAlreadyExists(e)) {
            addMigrationError(e.what());
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    try {
        applied.append();
        applied.field("ID").setValue(number);
        applied.field("DESCRICAO").setValue(description);
        applied.field("INSTRUCAO").setValue(db::Bytes{statement});
        applied.post();
    } catch (const db::DbError& e) {
        addMigrationError(e.what());  // another server recorded the step first
    }
}

void Atualizador::writeErrorLog() {
    logFile_ = logFolder_ / ("Log_atualizacao_" + logFileStamp() + ".txt");
    const LogFile log = openLogFile(logFile_, false);
    bool written = log != nullptr;
    for (const auto& error : errors_) written = written && std::fputs((error + "\n").c_str(), log.get()) >= 0;
    if (!written || std::fflush(log.get()) != 0)
        throw std::runtime_error("Não foi possível gravar o log de atualização " + logFile_.string());
}

}  // namespace corvane::server
