/*
 * Two small queries on a caller's connection: the next ID from the SEQUENCIA_ID sequence, in that
 * connection's own dialect, and one PARAMETROS_BI value found by its DESCRICAO.
 */
#include "server/DataRoutines.hpp"

#include "db/Dialect.hpp"
#include "db/Query.hpp"

namespace corvane::server {

std::int64_t nextSequenceId(db::Connection& connection) {
    db::Query query(connection);
    query.setSql(connection.dialect().nextSequenceValue("SEQUENCIA_ID"));
    query.open();
    // The dialect's statement must yield a column named ID.
    return query.field("ID").asInteger();
}

std::string readBiParameter(const std::string& name, db::Connection& connection) {
    db::Query query(connection);
    query.setSql("SELECT * FROM PARAMETROS_BI PB WHERE PB.DESCRICAO = :DESCRICAO");
    query.setParam("DESCRICAO", name);
    query.open();
    return query.isEmpty() ? std::string() : query.field("VALOR").asString();
}

}  // namespace corvane::server
