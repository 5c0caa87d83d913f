/*
 * Base class for the notification tests. Each instance gets its own TestDatabase, migrates its
 * schema, adds a USUARIOS table with three users and their addresses plus category 1, and offers
 * helpers that insert rules, stored queries, field types, links, filters, recipients and SMTP
 * parameters. Helpers write straight into the tables with named parameters. Field, filter and
 * recipient ids come from MAX(ID)+1 inside each insert, while link ids come from a counter so
 * tests can pass them on to addFilter.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/Query.hpp"
#include "server/Atualizador.hpp"
#include "support/TestDatabase.hpp"

namespace corvane::test {

// A migrated schema with users that have e-mail addresses, and helpers that write rules, stored queries
// and their links as the definition screen would.
class NotificationFixture : public ::testing::Test {
  protected:
    // Members are built before this body runs, so db_ is ready. The migration runs first because
    // the inserts use its tables, and category 1 is the ID_CATEGORIA that addStoredQuery writes.
    NotificationFixture() {
        server::Atualizador(conn(), std::filesystem::temp_directory_path()).runSchemaMigration();
        conn().execute(
            "CREATE TABLE USUARIOS (SEQ_PLA_USUARIO VARCHAR(10) PRIMARY KEY, NOME_USUARIO VARCHAR(100), "
            "EMAIL VARCHAR(100))");
        conn().execute(
            "INSERT INTO USUARIOS VALUES ('1', 'Ana', 'ana@example.com'), ('2', 'Bia', 'bia@example.com'), "
            "('3', 'Caio', 'caio@example.com')");
        conn().execute("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Geral')");
    }

    db::Connection& conn() { return db_.connection(); }

    void addStoredQuery(int id, const std::string& sql) {
        conn().execute("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES (:ID, :D, :Q, 1)",
                       {{"ID", id}, {"D", "consulta " + std::to_string(id)}, {"Q", sql}});
    }
    void addField(int consultaId, const std::string& field, const std::string& type) {
        // The next id is computed inside the insert as MAX(ID)+1, so it is 1 on an empty table.
        conn().execute(
            "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, TIPO_CAMPO) VALUES "
            "((SELECT COALESCE(MAX(ID), 0) + 1 FROM CONSULTACAMPO), :C, :F, :T)",
            {{"C", consultaId}, {"F", field}, {"T", type}});
    }
    // An active rule sent every day of the week; columns as given in SQL after the fixed ones.
    void addRule(int id, const std::string& tipo, int userDest, const std::string& body,
                 const std::string& extraColumns = "", const std::string& extraValues = "") {
        // Both message columns get the same body, so one rule works as Email or Mobile. DESCRICAO
        // becomes the push title, and ASSUNTO and NOME_EMAIL are the subject and sender name that
        // the delivery tests check. extraColumns must start with a comma and match extraValues one
        // for one.
        conn().execute(
            "INSERT INTO NOTIFICACAO (ID, DESCRICAO, TIPO, USER_DEST, CORPO_MENSAGEM, CORPO_MENSAGEM_MOBILE, "
            "ASSUNTO, NOME_EMAIL, ATIVO, DOMINGO, SEGUNDA, TERCA, QUARTA, QUINTA, SEXTA, SABADO" +
                extraColumns +
                ") VALUES (:ID, 'Avisos €', :T, :U, :B, :M, 'Resumo de preços € “hoje” 🚀', "
                "'Relatórios Ação', 1, 1, 1, 1, 1, 1, 1, 1" +
                extraValues + ")",
            {{"ID", id}, {"T", tipo}, {"U", userDest}, {"B", body}, {"M", body}});
    }
    // Links a stored query to a rule; returns the link's id.
    int link(int ruleId, int consultaId) {
        // The counter starts at 100, so the first link is 101 and tests can predict later ids.
        const int id = ++lastLink_;
        conn().execute("INSERT INTO NOTIFICACAO_QUERY (ID, ID_NOTIFICACAO, ID_CONSULTA) VALUES (:ID, :N, :C)",
                       {{"ID", id}, {"N", ruleId}, {"C", consultaId}});
        return id;
    }
    void addFilter(int linkId, const std::string& param, const std::string& value) {
        conn().execute(
            "INSERT INTO NOTI_QUERY_FILTRO (ID, ID_NOTI_QUERY, MACRO_PARAM, VALOR) VALUES "
            "((SELECT COALESCE(MAX(ID), 0) + 1 FROM NOTI_QUERY_FILTRO), :L, :P, :V)",
            {{"L", linkId}, {"P", param}, {"V", value}});
    }
    void addRecipient(int ruleId, const std::string& userKey) {
        conn().execute(
            "INSERT INTO NOTIFICACAO_USER (ID, ID_NOTIFICACAO, SEQ_PLA_USUARIO) VALUES "
            "((SELECT COALESCE(MAX(ID), 0) + 1 FROM NOTIFICACAO_USER), :N, :U)",
            {{"N", ruleId}, {"U", userKey}});
    }
    // The SMTP server of PARAMETROS_BI: the test peer on 127.0.0.1 with its login.
    void useSmtp(int port, const std::string& password = "segredo") {
        // Updates only: a parameter row that is not already there is not created.
        const std::pair<const char*, std::string> values[] = {
            {"EMAIL_NOTIFICACAO_EMAIL", "bi@example.com"},
            {"SMTP_NOTIFICACAO_EMAIL", "localhost"},
            {"PORT_NOTIFICACAO_EMAIL", std::to_string(port)},
            {"USER_NOTIFICACAO_EMAIL", "corvane"},
            {"SENHA_NOTIFICACAO_EMAIL", password}};
        for (const auto& [name, value] : values) {
            conn().execute("UPDATE PARAMETROS_BI SET VALOR = :V WHERE DESCRICAO = :D",
                           {{"V", value}, {"D", name}});
        }
    }
    // Reads column 0 of the first row as a string; used for counts and MIN/MAX lookups.
    std::string scalar(const std::string& sql) {
        db::Query q(conn());
        q.setSql(sql);
        q.open();
        return q.field(0).asString();
    }

    TestDatabase db_;
    int lastLink_ = 100;
};

}  // namespace corvane::test
