/*
 * Shared setup for the transfer tests: migrating a private schema, reading files as raw bytes,
 * inserting the small dashboard whose ids the tests rely on, taking a text snapshot of every table
 * an import writes, and default import options.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "server/Atualizador.hpp"
#include "support/TestDatabase.hpp"
#include "transfer/DashboardImport.hpp"

namespace corvane::test {

// A private schema migrated as a server start leaves it.
inline void migrate(TestDatabase& db) {
    // The updater needs a log folder; naming it after the schema keeps parallel databases apart,
    // and the folder is deleted once the migration ends.
    const auto logs = std::filesystem::temp_directory_path() / ("corvane-transfer-" + db.schema());
    server::Atualizador(db.connection(), logs).runSchemaMigration();
    std::filesystem::remove_all(logs);
}

inline std::string readFile(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as stored, which the byte-for-byte export comparison needs.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::filesystem::path sourceFolder() {
    // Three levels up from this header: from the transfer folder through tests to the root of the
    // sources.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The small dashboard of data/small-dashboard.txt: one of each object, with accents, quotes, slashes and
// control characters in its texts.
inline void createSmallDashboard(db::Connection& connection) {
    // The query uses an E'' literal, so PostgreSQL turns its backslash escapes into the control
    // characters that the file format must escape.
    const std::string statements = R"SQL(
INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (10, 'Catégoria "A"/B');
INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA, FILTRO, QUERY)
VALUES (20, 'Consulta \ barra', 10, 0, E'SELECT ''x'' AS "A"\n\tFROM VENDAS\r\b\f\x01 € 😀');
INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO)
VALUES (30, 20, 'A', 'Ação', NULL, 10);
INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, DRILLDOWN)
VALUES (40, 'Indicador', 'Card', 20, 10, NULL);
INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, TXT_CARD)
VALUES (50, 40, 'A', 1, 0, 'Total R$');
INSERT INTO IND_ITENS_PARAM (ID, ID_IND_ITENS, TIPO, NEGRITO, COR_FAIXA, VALOR_INI, VALOR_FIM)
VALUES (60, 50, 'FAIXA', 1, 'clRed', 1500.5, 3000000);
INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (70, 'Vendas/Região', 10);
INSERT INTO DASHFILTROS (ID, MACRO, ID_CONSULTA, ID_DASHBOARD, CODIGO, TIPO_FILTRO, DESC_MACRO, TP_MACRO_PARAM,
                         VISIVEL)
VALUES (80, 'M', NULL, 70, 'AND X = {M}', 'TEXTO', 'Filtro', 1, 1);
INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, TOP, "left", LARGURA, ALTURA, IND_FILTRO)
VALUES (90, 70, 40, 0, 10, 300, 145, 0);
)SQL";
    std::size_t start = 0;
    // Splits on ';' followed by a newline and runs each statement alone; the last statement also
    // ends that way, so none is left over.
    for (auto end = statements.find(";\n"); end != std::string::npos; end = statements.find(";\n", start)) {
        connection.execute(statements.substr(start, end - start));
        start = end + 2;
    }
}

// Every row of the tables an import touches, as text: equal before and after means nothing changed.
inline std::string touchedTables(db::Connection& connection) {
    // Starts from an empty literal so each table can be appended with ||; COALESCE stops an empty
    // table's NULL aggregate from making the whole result NULL, and ORDER BY ID keeps the text
    // stable.
    std::string sql = "SELECT ''";
    for (const char* table :
         {"CADCATEGORIA", "CADCONSULTA", "CONSULTACAMPO", "CADINDICADOR", "CADINDICADOR_ITENS",
          "IND_ITENS_PARAM", "CADDASHBOARD", "DASHFILTROS", "DASHINDICADOR", "IMPORTADASH", "MENU_OPCOES"})
        sql += std::string(" || '") + table +
               ":' || COALESCE((SELECT string_agg(T::text, ';' ORDER BY T.ID) FROM " + table + " T), '')";
    return std::string(connection.execute(sql).value(0, 0));
}

inline transfer::ImportOptions importOptions(const std::string& userKey = "1") {
    transfer::ImportOptions options;
    options.userKey = userKey;
    return options;
}

}  // namespace corvane::test
