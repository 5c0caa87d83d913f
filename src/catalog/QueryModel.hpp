#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/Query.hpp"
#include "db/SqlText.hpp"
#include "session/MainModule.hpp"

namespace corvane::catalog {

// Field types as the query editor offers and stores them; readers compare them upper-cased.
inline constexpr std::string_view kFieldTypes[] = {"texto", "inteiro", "numero", "data"};

inline constexpr std::string_view kIntegerFormat = "###,###,#0";
inline constexpr std::string_view kDecimalFormat = "###,###,#0.00";
inline constexpr std::string_view kDateFormat = "dd/mm/yyyy";

// The display format of a field type (TIPO_CAMPO, any case) on a result field of that kind; empty when the
// type has none or does not fit the field's data (a "numero" column holding text stays unformatted).
std::string_view displayFormatFor(std::string_view fieldType, db::FieldKind kind);

// The value a parameter gets before any filter sets it, chosen by the words its name contains.
db::Value defaultParamValue(std::string_view paramName, const std::string& userKey);

// Gives every parameter of the query (as its SQL text stands after macro expansion) its default value.
void bindDefaultParams(db::Query& query, const std::string& userKey);

inline constexpr const char* kDiscoveryFailure = "Erro ao carregar campos, verifique a consulta";

// How many rows the query editor's test run reads before it stops the statement.
inline constexpr std::int64_t kTestRunRows = 100;

// The query editor's test run: opens the SQL with default parameters on the dataset, reading at most
// kTestRunRows rows (the rest is cancelled on the server, so errors in the first rows still surface),
// then closes it. Throws the database's error.
void testRun(db::Query& query, const std::string& sql, const std::string& userKey);

// Describes the SQL (without running it) and adds a CONSULTACAMPO row to the stored query for every result
// column that has none, numbered after the existing rows. Returns the error to show when the SQL does not
// open (shown after kDiscoveryFailure), else empty.
std::string discoverFields(session::TUniMainModule& module, std::int64_t queryId, const std::string& sql);

// After-open handler: display formats of the result fields from the query fields of the stored query whose
// id is the query's tag, read on `definitions` (the system database) or, without it, on the query's own
// connection.
void applyFieldFormats(db::Query& query, db::Connection* definitions = nullptr);

// An ascending F_index_asc and a descending F_index_des index per result field F, unless already there.
void addSortIndexes(db::Query& query);

// The steps before opening a stored query on any screen: tag and format handler, SQL text, macros (those
// without a value expand to nothing), default parameters. The caller then opens it, reporting a failure with
// its own message, and calls addSortIndexes. The field descriptions come from `definitions` when the query
// runs on another data source (it must outlive the query).
void prepareStoredQuery(db::Query& query, std::int64_t queryId, const std::string& sqlText,
                        const db::MacroValues& macros, const std::string& userKey,
                        db::Connection* definitions = nullptr);

}  // namespace corvane::catalog
