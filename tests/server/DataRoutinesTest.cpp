/*
 * Migrates a fresh test schema, then checks that `nextSequenceId` grows by one per call and that
 * `readBiParameter` returns a stored value, and returns an empty string for a NULL value or an
 * unknown name.
 */
#include <gtest/gtest.h>

#include "server/Atualizador.hpp"
#include "server/DataRoutines.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;

TEST(DataRoutines, SequenceIdsAndBiParameters) {
    test::TestDatabase db;
    db::Connection& conn = db.connection();
    // The migration creates the sequence and the PARAMETROS_BI rows these routines read; the temp
    // folder serves as its log folder.
    server::Atualizador(conn, std::filesystem::temp_directory_path()).runSchemaMigration();

    const auto first = server::nextSequenceId(conn);
    EXPECT_EQ(server::nextSequenceId(conn), first + 1);

    conn.execute(
        "UPDATE PARAMETROS_BI SET VALOR = 'smtp.exemplo.com' WHERE DESCRICAO = 'SMTP_NOTIFICACAO_EMAIL'");
    EXPECT_EQ(server::readBiParameter("SMTP_NOTIFICACAO_EMAIL", conn), "smtp.exemplo.com");
    EXPECT_EQ(server::readBiParameter("PORT_NOTIFICACAO_EMAIL", conn), "") << "null value";
    EXPECT_EQ(server::readBiParameter("NAO_EXISTE' OR '1'='1", conn), "")
        << "no row, and the name is a value";
}
