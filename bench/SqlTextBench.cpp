// The statement preprocessor on a large SQL text, against the baseline of copying the same text once.
#include <benchmark/benchmark.h>

#include "db/SqlText.hpp"

namespace {

// Every one of the 2000 iterations adds two condition lines: one with a named marker beside
// look-alikes inside a quoted string and a line comment, one with a :: cast, a macro reference and
// a block comment.
std::string largeSql() {
    std::string sql = "SELECT V.REGIAO, V.ESTADO, SUM(V.VALOR) AS TOTAL\n  FROM VENDAS V\n WHERE 1 = 1\n";
    for (int i = 0; i < 2000; ++i) {
        const auto n = std::to_string(i);
        sql += "   AND (V.CIDADE <> 'Cidade: " + n + "' OR V.FILIAL = :FILIAL" + n + ") -- :comentario " + n +
               "\n   AND V.DATA_VENDA::date >= :DATA_INI &FILTRO" + std::to_string(i % 7) +
               " /* & :nada */\n";
    }
    return sql + " GROUP BY V.REGIAO, V.ESTADO";
}

// Built once before the benchmarks run, so building the text is never inside a timed loop.
const std::string kSql = largeSql();
// Loop indices map to FILTRO0 through FILTRO6 by i % 7, so only those with i % 7 of 1 or 3 name a
// defined macro.
const corvane::db::MacroValues kMacros = {{"FILTRO1", "AND V.REGIAO = 'Sul'"},
                                          {"FILTRO3", "AND V.VALOR > :VALOR"}};

void BM_Baseline_CopyText(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = kSql;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSql.size()));
}

void BM_ExpandMacrosAndBindMarkers(benchmark::State& state) {
    for (auto _ : state) {
        auto prepared = corvane::db::bindParameterMarkers(corvane::db::expandMacros(kSql, kMacros));
        benchmark::DoNotOptimize(prepared.text.data());
    }
    // Bytes are counted on the input size, as in the baseline, so the two throughputs compare
    // directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSql.size()));
}

}  // namespace

BENCHMARK(BM_Baseline_CopyText);
BENCHMARK(BM_ExpandMacrosAndBindMarkers);
BENCHMARK_MAIN();
