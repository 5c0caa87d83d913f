/*
 * Turns a rule's linked stored queries into notification text. readLinkedQueries loads each rule's
 * queries with their filter values, and openLinkedQuery runs one of them with those values bound
 * to its parameters. The compose functions then fill the body template: single-value placeholders
 * "{CONSULTA_<id>_<field>}" take values from one row, and each "<LOOP_<id>>…<FLOOP_<id>>" block is
 * repeated once per row with "{<field>}" filled. E-mail values are HTML-escaped; push values are
 * not, and each push query must return exactly one row. buildRecipientList produces the
 * comma-separated addresses, taken either from the rule's users or from the EMAIL column of the
 * queries.
 */
#include "notifications/NotificationComposer.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "framework/HtmlText.hpp"

namespace corvane::notifications {

namespace {

using RowTest = std::function<bool(db::Query&)>;

// Uppercases byte by byte, so the result always has the same length as the input, which
// replaceIgnoringCase relies on to map positions back to the original.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

// The format must contain "%s"; without it find returns npos and replace throws std::out_of_range.
std::string wrapped(const char* format, const std::string& message) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, message);
}

// The value's text as the server shows it: numbers with a decimal comma, dates as dd/mm/yyyy.
std::string valueText(const db::Field& field) {
    // A null value always becomes an empty string, whatever its kind. For numbers, "1234.5"
    // becomes "1234,5".
    if (field.isNull()) return {};
    if (field.kind() == db::FieldKind::Decimal || field.kind() == db::FieldKind::Float) {
        std::string text = field.asString();
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    }
    // Date fields use the display format that setDateFormats set when the query was opened.
    if (db::isDateKind(field.kind())) return field.displayText();
    return field.asString();
}

// Must run after the query is opened, since it walks the fields the result actually has.
void setDateFormats(db::Query& query) {
    for (const auto& def : query.fieldDefs()) {
        if (def.kind == db::FieldKind::Date) query.field(def.name).setDisplayFormat("dd/mm/yyyy");
        if (def.kind == db::FieldKind::DateTime)
            query.field(def.name).setDisplayFormat("dd/mm/yyyy hh:nn:ss");
    }
}

// For consulta "7" and field "VALOR" this gives "{CONSULTA_7_VALOR}".
std::string singlePlaceholder(const std::string& consultaId, const std::string& field) {
    return "{CONSULTA_" + consultaId + "_" + field + "}";
}

// Fills the query's single-value placeholders from the current record (none: empty values).
std::string fillSingleValues(const std::string& text, const std::string& consultaId, db::Query& query,
                             bool hasRecord) {
    std::string result = text;
    for (const auto& def : query.fieldDefs()) {
        const std::string placeholder = singlePlaceholder(consultaId, def.name);
        // Presence is tested with exact case against the original text. Once found, every case
        // variant of the placeholder is replaced in the running result.
        if (text.find(placeholder) == std::string::npos) continue;
        // Without a record the placeholders are blanked, not left in place.
        const std::string value = hasRecord ? framework::escapeHtml(valueText(query.field(def.name))) : "";
        result = replaceIgnoringCase(result, placeholder, value);
    }
    return result;
}

// The block repeated once per accepted row with the row placeholders filled; empty when the block holds no
// placeholder of the query.
std::string expandBlock(const std::string& block, db::Query& query, const RowTest& accepts) {
    std::vector<std::string> fields;
    for (const auto& def : query.fieldDefs()) {
        // Only fields whose "{NAME}" appears with exact case take part; the replacement below then
        // ignores case.
        if (block.find("{" + def.name + "}") != std::string::npos) fields.push_back(def.name);
    }
    // The caller replaces the block with this empty string, so a loop holding none of the query's
    // fields disappears from the text.
    if (fields.empty()) return {};
    std::string expansion;
    // Restarts from the first row whatever the caller's cursor, and leaves the query at eof.
    for (query.first(); !query.eof(); query.next()) {
        if (!accepts(query)) continue;
        std::string copy = block;
        for (const auto& name : fields) {
            copy = replaceIgnoringCase(copy, "{" + name + "}",
                                       framework::escapeHtml(valueText(query.field(name))));
        }
        expansion += copy;
    }
    return expansion;
}

// Where the loop block of a stored query lies in the text: [begin, end) between its markers, the opening
// marker included when asked. Nothing when a marker is missing or the closing one comes first.
std::optional<std::pair<std::size_t, std::size_t>> loopBlock(const std::string& text,
                                                             const std::string& consultaId,
                                                             bool withOpeningMarker) {
    const std::string opening = "<LOOP_" + consultaId + ">";
    const auto open = text.find(opening);
    const auto close = text.find("<FLOOP_" + consultaId + ">");
    // For "a<LOOP_7>x<FLOOP_7>b" without the opening marker: open=1, begin=1+8=9, close=10, so the
    // block is "x". The closing marker is never part of the block and stays in the text.
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    const auto begin = withOpeningMarker ? open : open + opening.size();
    // An empty block (markers adjacent) counts as no block.
    if (begin >= close) return std::nullopt;
    return std::make_pair(begin, close);
}

std::string expandLoop(const std::string& text, const std::string& consultaId, db::Query& query,
                       bool withOpeningMarker, const RowTest& accepts) {
    const auto range = loopBlock(text, consultaId, withOpeningMarker);
    if (!range) return text;
    const std::string block = text.substr(range->first, range->second - range->first);
    // Every case-insensitive occurrence of the block's text is replaced, not only the one the
    // markers delimit.
    return replaceIgnoringCase(text, block, expandBlock(block, query, accepts));
}

// Runs each linked query of the rule and lets `fill` work the text with it.
std::string composeEmail(
    const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate, db::Connection& connection,
    const std::function<std::string(const std::string&, const LinkedQuery&, db::Query&)>& fill) {
    std::string text = bodyTemplate;
    for (const auto& linked : queries) {
        // Each linked query runs in order on the same connection, and each one works on the text
        // the previous one left.
        db::Query query(connection);
        // Errors while opening the query are outside the try, so they escape unwrapped; only
        // errors from `fill` get the loop message.
        openLinkedQuery(linked, query);
        try {
            text = fill(text, linked, query);
        } catch (const std::exception& e) {
            throw std::runtime_error(wrapped("Erro no loop que monta o corpo do email: '%s'", e.what()));
        }
    }
    return text;
}

std::string pushValue(const LinkedQuery& linked, db::Query& query, const std::string& fieldName) {
    // The field type is read per call on the data query's own connection. Any failure of that
    // lookup is reported with the one fixed message.
    db::Query type(query.connection());
    try {
        type.setSql("SELECT TIPO_CAMPO FROM CONSULTACAMPO C WHERE C.ID_CONSULTA = :Q AND CAMPO = :CAMPO");
        type.setParam("Q", linked.consultaId);
        type.setParam("CAMPO", fieldName);
        openWhole(type);
    } catch (const std::exception&) {
        throw std::runtime_error("Erro ao montar corpo da notificao mobile");
    }
    db::Field field = query.field(fieldName);
    // A "NUMERO" field (any case) is shown with the "#,##0.00" format, and a null one as "0,00".
    // Any other type falls back to valueText.
    if (!type.isEmpty() && upper(type.field("TIPO_CAMPO").asString()) == "NUMERO") {
        if (field.isNull()) return "0,00";
        field.setDisplayFormat("#,##0.00");
        return field.displayText();
    }
    return valueText(field);
}

}  // namespace

std::string replaceIgnoringCase(const std::string& text, const std::string& from, const std::string& to) {
    // An empty needle would match at every position without advancing, so the text is returned
    // unchanged.
    if (from.empty()) return text;
    const std::string haystack = upper(text);
    const std::string needle = upper(from);
    std::string result;
    std::size_t start = 0;
    // Matches are found in the uppercased copy and are non-overlapping, left to right. The
    // replacement text is never searched again. "Ola {Nome}" with "{NOME}"→"Ana" gives "Ola Ana".
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, start)) {
        result.append(text, start, at - start).append(to);
        start = at + from.size();
    }
    return result.append(text, start);
}

std::string idArray(const std::vector<std::string>& ids) {
    std::string array = "{";
    // A size above 1 means an id was already added after "{". {"3","5"} gives "{3,5}", and an
    // empty list gives "{}".
    for (const auto& id : ids) array += (array.size() > 1 ? "," : "") + id;
    return array + "}";
}

// Prepares the fetch, runs it on the query's connection and hands the fetched rows back to the
// query, which can then be walked with first/next.
void openWhole(db::Query& query) {
    auto fetch = query.prepareFetch();
    fetch.run(query.connection());
    query.takeFetched(std::move(fetch));
}

std::map<std::string, std::vector<LinkedQuery>> readLinkedQueries(const std::vector<std::string>& ruleIds,
                                                                  db::Connection& connection) {
    db::Query query(connection);
    query.setSql(
        "SELECT NQ.ID_NOTIFICACAO, NQ.ID, NQ.ID_CONSULTA, C.ID AS ID_CADCONSULTA, C.QUERY, F.ID AS "
        "ID_FILTRO, "
        "F.MACRO_PARAM, F.VALOR\n"
        "FROM NOTIFICACAO_QUERY NQ\n"
        "LEFT JOIN CADCONSULTA C ON C.ID = NQ.ID_CONSULTA\n"
        "LEFT JOIN NOTI_QUERY_FILTRO F ON F.ID_NOTI_QUERY = NQ.ID\n"
        "WHERE NQ.ID_NOTIFICACAO IN (SELECT UNNEST(CAST(:IDS AS NUMERIC[])))\n"
        "ORDER BY NQ.ID_NOTIFICACAO, NQ.ID, F.ID");
    query.setParam("IDS", idArray(ruleIds));
    openWhole(query);
    std::map<std::string, std::vector<LinkedQuery>> linked;
    for (query.first(); !query.eof(); query.next()) {
        // Rules with no linked query get no map entry.
        auto& ofRule = linked[query.field("ID_NOTIFICACAO").asString()];
        const std::string id = query.field("ID").asString();
        // The LEFT JOIN yields one row per filter, or one row with a null filter. Because the rows
        // are ordered by link, a new LinkedQuery starts only when the link id changes.
        if (ofRule.empty() || ofRule.back().id != id) {
            // Without a CADCONSULTA row the SQL stays empty, and openLinkedQuery rejects the link
            // later.
            const bool stored = !query.field("ID_CADCONSULTA").isNull();
            ofRule.push_back({id,
                              query.field("ID_CONSULTA").asString(),
                              stored ? std::optional(query.field("QUERY").asString()) : std::nullopt,
                              {}});
        }
        if (!query.field("ID_FILTRO").isNull()) {
            ofRule.back().filterValues.emplace_back(query.field("MACRO_PARAM").asString(),
                                                    query.field("VALOR").asString());
        }
    }
    return linked;
}

std::vector<LinkedQuery> readLinkedQueries(const std::string& ruleId, db::Connection& connection) {
    auto linked = readLinkedQueries(std::vector{ruleId}, connection);
    // The map holds at most this one rule, so its first entry is the rule's list.
    return linked.empty() ? std::vector<LinkedQuery>{} : std::move(linked.begin()->second);
}

void openLinkedQuery(const LinkedQuery& linked, db::Query& query) {
    if (!linked.sql) throw std::runtime_error("Consulta " + linked.consultaId + " não encontrada");
    query.setSql(*linked.sql);
    for (auto& param : query.params()) {
        // Every parameter is reset first, so one with no matching filter runs with an empty value
        // rather than whatever it held before.
        param.value = db::Value{};
        for (const auto& [name, value] : linked.filterValues) {
            // Names match ignoring case; when several filters share a name, the last one wins.
            if (equalIgnoringCase(name, param.name)) param.value = value;
        }
    }
    openWhole(query);
    setDateFormats(query);
}

std::string buildRecipientList(const std::string& ruleId, bool toRuleUsers,
                               const std::vector<LinkedQuery>& queries, db::Connection& connection,
                               db::Connection& data) {
    try {
        std::vector<std::string> addresses;
        if (toRuleUsers) {
            db::Query users(connection);
            users.setSql(
                "SELECT NU.*, U.NOME_USUARIO, U.EMAIL\n"
                "FROM NOTIFICACAO_USER NU JOIN USUARIOS U ON NU.SEQ_PLA_USUARIO = U.SEQ_PLA_USUARIO\n"
                "WHERE NU.ID_NOTIFICACAO = :ID\n"
                "ORDER BY NU.ID");
            users.setParam("ID", ruleId);
            openWhole(users);
            std::string last;
            for (users.first(); !users.eof(); users.next()) {
                const std::string email = users.field("EMAIL").asString();
                // Only an address equal to the one just before it is dropped, so the ORDER BY
                // NU.ID decides which repeats are removed.
                if (email != last) addresses.push_back(email);
                last = email;
            }
        } else {
            for (const auto& linked : queries) {
                db::Query query(data);
                openLinkedQuery(linked, query);
                for (query.first(); !query.eof(); query.next()) {
                    const std::string email = query.field("EMAIL").asString();
                    // Across all queries an address already listed in any case is skipped, and the
                    // first spelling seen is the one kept.
                    const bool known =
                        std::any_of(addresses.begin(), addresses.end(),
                                    [&](const std::string& a) { return equalIgnoringCase(a, email); });
                    if (!known) addresses.push_back(email);
                }
            }
        }
        std::string list;
        // Addresses are joined with ","; when there are none the result is the empty string.
        for (const auto& address : addresses) list += (list.empty() ? "" : ",") + address;
        return list;
    } catch (const std::exception& e) {
        throw std::runtime_error(wrapped("Erro na rotina monta lista de emails: '%s'", e.what()));
    }
}

std::string composeSharedBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                              db::Connection& connection) {
    return composeEmail(
        queries, bodyTemplate, connection,
        [](const std::string& text, const LinkedQuery& linked, db::Query& query) {
            // Single values come from the last row. The loop below then walks every row from the
            // first, and the opening marker stays in the text.
            if (!query.isEmpty()) query.last();
            const std::string filled = fillSingleValues(text, linked.consultaId, query, !query.isEmpty());
            return expandLoop(filled, linked.consultaId, query, false, [](db::Query&) { return true; });
        });
}

std::string composeRecipientBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                                 const std::string& recipient, db::Connection& connection) {
    return composeEmail(queries, bodyTemplate, connection,
                        [&](const std::string& text, const LinkedQuery& linked, db::Query& query) {
                            const RowTest ofRecipient = [&](db::Query& q) {
                                return q.field("EMAIL").asString() == recipient;
                            };
                            std::string filled = text;
                            // When no row has the recipient's address, single-value placeholders
                            // are left untouched rather than blanked.
                            if (query.locate("EMAIL", recipient)) {
                                filled = fillSingleValues(text, linked.consultaId, query, true);
                            } else {
                                query.field("EMAIL");  // a query without the column fails here too
                            }
                            // The opening marker is removed along with the block, and only rows
                            // whose EMAIL equals the recipient exactly are repeated.
                            return expandLoop(filled, linked.consultaId, query, true, ofRecipient);
                        });
}

std::string composeMobileBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                              db::Connection& connection) {
    try {
        std::string result;
        for (const auto& linked : queries) {
            db::Query query(connection);
            openLinkedQuery(linked, query);
            // Each query must return exactly one row, since push text has no loops; zero rows fail
            // as well.
            if (query.recordCount() != 1) throw std::runtime_error("Consulta só pode retornar um registro");
            query.first();
            for (const auto& def : query.fieldDefs()) {
                const std::string placeholder = singlePlaceholder(linked.consultaId, def.name);
                // Presence is checked against the template, but replacements accumulate in
                // `result`, which starts from the template at the first match.
                if (bodyTemplate.find(placeholder) == std::string::npos) continue;
                result = replaceIgnoringCase(result.empty() ? bodyTemplate : result, placeholder,
                                             pushValue(linked, query, def.name));
            }
        }
        return result;
    } catch (const std::exception& e) {
        // Every failure, including a wrong row count, is reported under this one prefix.
        throw std::runtime_error(std::string("Erro ao enviar notificacao: ") + e.what());
    }
}

}  // namespace corvane::notifications
