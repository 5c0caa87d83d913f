/*
 * Builds and prepares the SQL of stored queries and keeps their field descriptions in
 * CONSULTACAMPO. Parameters get default values chosen by the words in their names, so a stored
 * query can be opened before any filter sets them. The query editor calls testRun and
 * discoverFields. Screens that open stored queries call prepareStoredQuery, then open the query,
 * then call addSortIndexes. applyFieldFormats runs as the after-open handler and reads the field
 * types stored for the query id kept in the query's tag.
 */
#include "catalog/QueryModel.hpp"

#include <set>

#include "db/DbError.hpp"

namespace corvane::catalog {

namespace {

// Plain substring test. Callers upper-case the text first, so the search words are given
// upper-case.
bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// addSortIndexes can run again on a query that already has its indexes, so an index is added only
// when its name is not taken yet.
void addIndexOnce(db::Query& query, const std::string& name, const std::string& fieldName, bool descending) {
    if (!query.hasIndex(name)) query.addIndex(name, fieldName, descending);
}

}  // namespace

// Both the stored type and the field's data must agree. "numero" on a decimal field gives
// kDecimalFormat. "Data" on a text field gives nothing, because the date check fails.
std::string_view displayFormatFor(std::string_view fieldType, db::FieldKind kind) {
    const std::string type = db::toUpperAscii(fieldType);
    if (type == "DATA" && db::isDateKind(kind)) return kDateFormat;
    if (type == "NUMERO" && db::isNumericKind(kind)) return kDecimalFormat;
    if (type == "INTEIRO" && db::isNumericKind(kind)) return kIntegerFormat;
    return {};
}

// The checks run in a fixed order: VALOR, STRING, DATA, then the user-login key. A name holding
// none of these words, such as P_CODIGO, gets the "%%" wildcard.
db::Value defaultParamValue(std::string_view paramName, const std::string& userKey) {
    // The first word found decides, so DATA_VALOR is a number and P_STRING_DATA a text.
    const std::string name = db::toUpperAscii(paramName);
    if (contains(name, "VALOR")) return 0.0;
    if (contains(name, "STRING")) return "0";
    if (contains(name, "DATA")) return std::string();  // an empty text reaches the database as NULL
    if (contains(name, "SEQ_PLA_USER_LOGIN")) return userKey;
    return "%%";  // matches every row under LIKE
}

// Only the parameters present in the SQL as it currently stands get a value, so this must run
// after setSql and setMacro.
void bindDefaultParams(db::Query& query, const std::string& userKey) {
    for (auto& param : query.params()) param.value = defaultParamValue(param.name, userKey);
}

// The first close ends any earlier result before the SQL is replaced. The row cap limits the read
// to the first kTestRunRows rows.
void testRun(db::Query& query, const std::string& sql, const std::string& userKey) {
    query.close();
    query.setSql(sql);
    bindDefaultParams(query, userKey);
    query.setRowCap(kTestRunRows);
    query.open();
    query.close();
}

// The SQL is described on the data connection, while the field rows are written through the
// definitions connection. If describing fails, columns stays empty and nothing is inserted, but
// the error text is still returned.
std::string discoverFields(session::TUniMainModule& module, std::int64_t queryId, const std::string& sql) {
    db::Connection& connection = module.UniConnection();
    db::Query scratch(module.DataConnection());
    std::vector<db::FieldDef> columns;
    std::string error;
    try {
        scratch.setSql(sql);
        bindDefaultParams(scratch, module.UserKey);
        columns = scratch.describeFields();
    } catch (const db::DbError& e) {
        error = e.what();
    }

    const db::Result existing =
        connection.execute("SELECT CAMPO FROM CONSULTACAMPO WHERE ID_CONSULTA = :ID", {{"ID", queryId}});
    std::set<std::string, std::less<>> described;
    for (int row = 0; row < existing.rowCount(); ++row) described.emplace(existing.value(row, 0));

    // New rows are numbered after the existing ones in steps of 10. With 3 described rows, the
    // first new column gets 40 and the next gets 50.
    std::int64_t order = (existing.rowCount() + 1) * 10;
    for (const auto& column : columns) {
        // The set holds the described names and every name inserted so far. A column already
        // described, or repeated in the result, is skipped.
        if (!described.insert(column.name).second) continue;
        connection.execute(
            "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, ID_ORDENACAO) "
            "VALUES (:ID, :ID_CONSULTA, :CAMPO, :CAMPO, :ID_ORDENACAO)",
            {{"ID", session::nextSequenceId(module)},
             {"ID_CONSULTA", queryId},
             {"CAMPO", column.name},
             {"ID_ORDENACAO", order}});
        order += 10;
    }
    return error;
}

// Rows whose CAMPO matches no field of the opened result are ignored.
void applyFieldFormats(db::Query& query, db::Connection* definitions) {
    const db::Result described =
        (definitions ? *definitions : query.connection())
            .execute("SELECT CAMPO, TIPO_CAMPO FROM CONSULTACAMPO WHERE ID_CONSULTA = :ID",
                     {{"ID", query.tag}});
    for (int row = 0; row < described.rowCount(); ++row) {
        auto field = query.findField(described.value(row, 0));
        if (!field) continue;
        const auto format = displayFormatFor(described.value(row, 1), field->kind());
        if (!format.empty()) field->setDisplayFormat(std::string(format));
    }
}

void addSortIndexes(db::Query& query) {
    for (const auto& field : query.fieldDefs()) {
        addIndexOnce(query, field.name + "_index_asc", field.name, false);
        addIndexOnce(query, field.name + "_index_des", field.name, true);
    }
}

// The order matters. Macros must be set before the defaults are bound, because the parameter list
// depends on the SQL after macro expansion. The handler captures the definitions pointer by value
// and runs on every open.
void prepareStoredQuery(db::Query& query, std::int64_t queryId, const std::string& sqlText,
                        const db::MacroValues& macros, const std::string& userKey,
                        db::Connection* definitions) {
    query.tag = queryId;
    query.afterOpen = [definitions](db::Query& opened) { applyFieldFormats(opened, definitions); };
    query.setSql(sqlText);
    for (const auto& [name, sqlPiece] : macros) query.setMacro(name, sqlPiece);
    bindDefaultParams(query, userKey);
}

}  // namespace corvane::catalog
