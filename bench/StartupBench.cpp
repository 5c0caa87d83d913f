// Start-up cost of the schema migration, against a baseline of the same number of plain round trips to the
// same server, so the ratio speaks of our work and not of the machine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "db/Connection.hpp"
#include "server/Atualizador.hpp"

using namespace corvane;

namespace {

std::string benchDsn() {
    const char* dsn = std::getenv("CORVANE_TEST_DSN");
    return dsn ? dsn : "";
}

// A fresh schema per use, alone on the search path.
class ScratchSchema {
  public:
    ScratchSchema() : name_("bench_" + std::to_string(counter_++)), admin_({benchDsn(), "", ""}) {
        admin_.execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
        admin_.execute("CREATE SCHEMA " + name_);
    }
    ~ScratchSchema() { admin_.execute("DROP SCHEMA " + name_ + " CASCADE"); }
    db::ConnectionSettings settings() const {
        return {benchDsn() + " options='-csearch_path=" + name_ + "'", "", ""};
    }

  private:
    static inline std::atomic<int> counter_{0};
    std::string name_;
    db::Connection admin_;
};

void migrate(db::Connection& connection) {
    server::Atualizador atualizador(connection, std::filesystem::temp_directory_path());
    atualizador.runSchemaMigration();
    if (!atualizador.errors().empty()) throw std::runtime_error(atualizador.errors().front());
}

void BM_Baseline_RoundTrips(benchmark::State& state) {
    ScratchSchema schema;
    db::Connection connection(schema.settings());
    connection.open();
    for (auto _ : state) {
        for (int step = 0; step < 64 * 2; ++step) connection.execute("SELECT 1");
    }
}

void BM_ColdStart_AllSteps(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto schema = std::make_unique<ScratchSchema>();
        db::Connection connection(schema->settings());
        connection.open();
        state.ResumeTiming();
        migrate(connection);
        state.PauseTiming();
        schema.reset();
        state.ResumeTiming();
    }
}

void BM_WarmStart_NothingToDo(benchmark::State& state) {
    ScratchSchema schema;
    db::Connection connection(schema.settings());
    migrate(connection);
    for (auto _ : state) migrate(connection);
}

}  // namespace

BENCHMARK(BM_Baseline_RoundTrips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStart_AllSteps)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_WarmStart_NothingToDo)->Unit(benchmark::kMillisecond);
