// Dashboard export and import: a dashboard of 50 indicators, 200 items, 100 value ranges and 10 filters over
// 10 stored queries, exported and imported (as new rows) against copying the same rows with plain INSERT ...
// SELECT in the same run; then the same dashboard with 1 MB of SQL in each stored query (a file of about 10
// MB) for the peak memory of exporting and importing it. Every run takes a fresh child process; times are
// medians of 5.
//
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_transfer
#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/Connection.hpp"
#include "server/Atualizador.hpp"
#include "support/Measure.hpp"
#include "transfer/DashboardExport.hpp"
#include "transfer/DashboardImport.hpp"

using namespace corvane;
using namespace corvane::bench;

namespace {

constexpr std::int64_t kDashboard = 10;
constexpr int kRuns = 5;
const std::string kSchema = "bench_transfer_" + std::to_string(getpid());

const char* const kTables[] = {"CADCATEGORIA", "CADCONSULTA",        "CONSULTACAMPO",
                               "CADINDICADOR", "CADINDICADOR_ITENS", "IND_ITENS_PARAM",
                               "CADDASHBOARD", "DASHFILTROS",        "DASHINDICADOR"};

db::ConnectionSettings settings() {
    return {std::string(benchDsn()) + " options='-csearch_path=" + kSchema + "'", "", ""};
}

// The dashboard's rows; each stored query's SQL is sqlBytes long.
void createDashboard(db::Connection& connection, int sqlBytes) {
    const char* const statements[] = {
        "INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Bench')",
        "INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA, QUERY) SELECT 100 + g, 'Consulta ' || g, 1, "
        "'SELECT * FROM VENDAS WHERE 1 = 1 ' || repeat('AND VALOR > 0 ', CAST(:SQL / 14 AS INTEGER)) FROM "
        "generate_series(0, "
        "9) g",
        "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO) SELECT "
        "1000 + g, "
        "100 + g / 5, 'CAMPO_' || g, 'Campo ' || g, 'numero', g FROM generate_series(0, 49) g",
        "INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, DRILLDOWN, "
        "ID_IND_DRILLDOWN) SELECT 2000 + g, 'Indicador ' || g, 'Grafico', 100 + g % 10, 1, CASE WHEN g % 5 = "
        "0 "
        "THEN 1 ELSE 0 END, CASE WHEN g % 5 = 0 THEN 2001 + g END FROM generate_series(0, 49) g",
        "INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, TP_GRAFICO, "
        "ID_ORDENACAO) "
        "SELECT 3000 + g, 2000 + g / 4, 'CAMPO_' || g % 50, 1, 0, 'Barras', g FROM generate_series(0, 199) g",
        "INSERT INTO IND_ITENS_PARAM (ID, ID_IND_ITENS, TIPO, NEGRITO, COR_FAIXA, VALOR_INI, VALOR_FIM) "
        "SELECT "
        "4000 + g, 3000 + g * 2, 'FAIXA', 1, 'clRed', g * 10.5, g * 100.25 FROM generate_series(0, 99) g",
        "INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA, TIMER) VALUES (10, 'Painel bench', 1, 0)",
        "INSERT INTO DASHFILTROS (ID, MACRO, ID_CONSULTA, ID_DASHBOARD, CODIGO, TIPO_FILTRO, VISIVEL) SELECT "
        "5000 + g, 'M' || g, 100 + g, 10, 'AND X IN ({X})', 'TEXTO', 1 FROM generate_series(0, 9) g",
        "INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, TOP, \"left\", LARGURA, ALTURA, "
        "IND_FILTRO) "
        "SELECT 6000 + g, 10, 2000 + g, g * 100, 0, 300, 100, 0 FROM generate_series(0, 49) g",
    };
    for (const char* sql : statements) connection.execute(sql, {{"SQL", sqlBytes}});
}

void prepareSchema(int sqlBytes) {
    db::Connection admin(db::ConnectionSettings{benchDsn(), "", ""});
    admin.execute("DROP SCHEMA IF EXISTS " + kSchema + " CASCADE");
    admin.execute("CREATE SCHEMA " + kSchema);
    db::Connection connection(settings());
    server::Atualizador(connection, "/tmp").runSchemaMigration();
    createDashboard(connection, sqlBytes);
    // Imported rows take ids above the dashboard's own, which the plain copy selects by ID < 10000.
    connection.execute("SELECT setval('sequencia_id', 20000)");
    for (const char* table : kTables)
        connection.execute(std::string("CREATE UNLOGGED TABLE COPY_") + table + " (LIKE " + table + ")");
}

Figures exportOnce() {
    db::Connection connection(settings());
    connection.open();
    const double idle = rssMb();
    const auto start = Clock::now();
    const auto file = transfer::exportDashboard(connection, kDashboard, false);
    return {{"ms", msSince(start)},
            {"file_mb", static_cast<double>(file->text.size()) / 1048576},
            {"peak_above_idle_mb", peakMb() - idle}};
}

// The exported file, written once by the parent: an import's peak memory is then its own.
std::string exportedText;

Figures importOnce() {
    db::Connection connection(settings());
    connection.open();
    const std::string text = exportedText;
    transfer::ImportOptions options;
    options.userKey = "bench";
    const double idle = rssMb();
    const auto start = Clock::now();
    transfer::importDashboard(connection, text, options);
    return {{"ms", msSince(start)}, {"peak_above_idle_mb", peakMb() - idle}};
}

std::string exportText() {
    db::Connection connection(settings());
    return transfer::exportDashboard(connection, kDashboard, false)->text;
}

// The same rows written again with one INSERT ... SELECT per table, in one transaction.
Figures plainCopy() {
    db::Connection connection(settings());
    connection.open();
    const auto start = Clock::now();
    db::Transaction transaction(connection);
    for (const char* table : kTables) {
        connection.execute(std::string("TRUNCATE COPY_") + table);
        connection.execute(std::string("INSERT INTO COPY_") + table + " SELECT * FROM " + table +
                           " WHERE ID < 10000");
    }
    transaction.commit();
    return {{"ms", msSince(start)}};
}

void dropSchema() {
    db::Connection(db::ConnectionSettings{benchDsn(), "", ""})
        .execute("DROP SCHEMA IF EXISTS " + kSchema + " CASCADE");
}

}  // namespace

int main() {
    prepareSchema(200);
    exportedText = exportText();
    const Figures exported = medianInChildren(kRuns, exportOnce);
    const Figures imported = medianInChildren(kRuns, importOnce);
    const Figures plain = medianInChildren(kRuns, plainCopy);
    print("export, 50 indicators / 200 items / 10 filters", exported);
    print("import (new ids)", imported);
    print("plain INSERT ... SELECT of the same rows", plain);
    std::printf("  ratio export/plain %.1f, import/plain %.1f\n\n", exported.at("ms") / plain.at("ms"),
                imported.at("ms") / plain.at("ms"));

    prepareSchema(1 << 20);
    exportedText = exportText();
    const Figures bigExport = inChild(exportOnce);
    const Figures bigImport = inChild(importOnce);
    print("export, 10 stored queries of 1 MB", bigExport);
    print("import of that file", bigImport);
    std::printf("  peak memory per MB of file: export %.1f, import %.1f\n",
                bigExport.at("peak_above_idle_mb") / bigExport.at("file_mb"),
                bigImport.at("peak_above_idle_mb") / bigExport.at("file_mb"));
    dropSchema();
    return 0;
}
