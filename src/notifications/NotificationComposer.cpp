#include "notifications/NotificationComposer.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>

#include "framework/HtmlText.hpp"

namespace corvane::notifications {

namespace {

using RowTest = std::function<bool(db::Query&)>;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return upper(a) == upper(b);
}

std::string wrapped(const char* format, const std::string& message) {
    std::string text = format;
    return text.replace(text.find("%s"), 2, message);
}

// The value's text as the server shows it: numbers with a decimal comma, dates as dd/mm/yyyy.
std::string valueText(const db::Field& field) {
    if (field.isNull()) return {};
    if (field.kind() == db::FieldKind::Decimal || field.kind() == db::FieldKind::Float) {
        std::string text = field.asString();
        std::replace(text.begin(), text.end(), '.', ',');
        return text;
    }
    if (db::isDateKind(field.kind())) return field.displayText();
    return field.asString();
}

void setDateFormats(db::Query& query) {
    for (const auto& def : query.fieldDefs()) {
        if (def.kind == db::FieldKind::Date) query.field(def.name).setDisplayFormat("dd/mm/yyyy");
        if (def.kind == db::FieldKind::DateTime)
            query.field(def.name).setDisplayFormat("dd/mm/yyyy hh:nn:ss");
    }
}

std::string singlePlaceholder(const std::string& consultaId, const std::string& field) {
    return "{CONSULTA_" + consultaId + "_" + field + "}";
}

// Fills the query's single-value placeholders from the current record (none: empty values).
std::string fillSingleValues(const std::string& text, const std::string& consultaId, db::Query& query,
                             bool hasRecord) {
    std::string result = text;
    for (const auto& def : query.fieldDefs()) {
        const std::string placeholder = singlePlaceholder(consultaId, def.name);
        if (text.find(placeholder) == std::string::npos) continue;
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
        if (block.find("{" + def.name + "}") != std::string::npos) fields.push_back(def.name);
    }
    if (fields.empty()) return {};
    std::string expansion;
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
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    const auto begin = withOpeningMarker ? open : open + opening.size();
    if (begin >= close) return std::nullopt;
    return std::make_pair(begin, close);
}

std::string expandLoop(const std::string& text, const std::string& consultaId, db::Query& query,
                       bool withOpeningMarker, const RowTest& accepts) {
    const auto range = loopBlock(text, consultaId, withOpeningMarker);
    if (!range) return text;
    const std::string block = text.substr(range->first, range->second - range->first);
    return replaceIgnoringCase(text, block, expandBlock(block, query, accepts));
}

// Runs each linked query of the rule and lets `fill` work the text with it.
std::string composeEmail(
    const std::string& ruleId, const std::string& bodyTemplate, db::Connection& connection,
    db::Connection* storedQueries,
    const std::function<std::string(const std::string&, const LinkedQuery&, db::Query&)>& fill) {
    std::string text = bodyTemplate;
    for (const auto& linked : readLinkedQueries(ruleId, connection)) {
        db::Query query(storedQueries ? *storedQueries : connection);
        openLinkedQuery(linked, query, connection);
        try {
            text = fill(text, linked, query);
        } catch (const std::exception& e) {
            throw std::runtime_error(wrapped("Erro no loop que monta o corpo do email: '%s'", e.what()));
        }
    }
    return text;
}

std::string pushValue(const LinkedQuery& linked, db::Query& query, const std::string& fieldName,
                      db::Connection& definitions) {
    db::Query type(definitions);
    try {
        type.setSql("SELECT TIPO_CAMPO FROM CONSULTACAMPO C WHERE C.ID_CONSULTA = :Q AND CAMPO = :CAMPO");
        type.setParam("Q", linked.consultaId);
        type.setParam("CAMPO", fieldName);
        type.open();
    } catch (const std::exception&) {
        throw std::runtime_error("Erro ao montar corpo da notificao mobile");
    }
    db::Field field = query.field(fieldName);
    if (!type.isEmpty() && upper(type.field("TIPO_CAMPO").asString()) == "NUMERO") {
        if (field.isNull()) return "0,00";
        field.setDisplayFormat("#,##0.00");
        return field.displayText();
    }
    return valueText(field);
}

}  // namespace

std::string replaceIgnoringCase(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    const std::string haystack = upper(text);
    const std::string needle = upper(from);
    std::string result;
    std::size_t start = 0;
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, start)) {
        result.append(text, start, at - start).append(to);
        start = at + from.size();
    }
    return result.append(text, start);
}

std::vector<LinkedQuery> readLinkedQueries(const std::string& ruleId, db::Connection& connection) {
    db::Query query(connection);
    query.setSql("SELECT * FROM NOTIFICACAO_QUERY C WHERE C.ID_NOTIFICACAO = :ID ORDER BY C.ID");
    query.setParam("ID", ruleId);
    query.open();
    std::vector<LinkedQuery> linked;
    for (query.first(); !query.eof(); query.next()) {
        linked.push_back({query.field("ID").asString(), query.field("ID_CONSULTA").asString()});
    }
    return linked;
}

void openLinkedQuery(const LinkedQuery& linked, db::Query& query, db::Connection& definitions) {
    db::Query stored(definitions);
    stored.setSql("SELECT * FROM CADCONSULTA C WHERE C.ID = :ID");
    stored.setParam("ID", linked.consultaId);
    stored.open();
    if (stored.isEmpty()) throw std::runtime_error("Consulta " + linked.consultaId + " não encontrada");

    db::Query filters(definitions);
    filters.setSql("SELECT * FROM NOTI_QUERY_FILTRO N WHERE N.ID_NOTI_QUERY = :ID ORDER BY N.ID");
    filters.setParam("ID", linked.id);
    filters.open();

    query.setSql(stored.field("QUERY").asString());
    for (auto& param : query.params()) {
        param.value = db::Value{};
        for (filters.first(); !filters.eof(); filters.next()) {
            if (equalIgnoringCase(filters.field("MACRO_PARAM").asString(), param.name)) {
                param.value = filters.field("VALOR").asString();
            }
        }
    }
    query.open();
    setDateFormats(query);
}

std::string buildRecipientList(const std::string& ruleId, db::Connection& connection,
                               db::Connection* storedQueries) {
    try {
        db::Query rule(connection);
        rule.setSql("SELECT * FROM NOTIFICACAO N WHERE N.ID = :ID");
        rule.setParam("ID", ruleId);
        rule.open();
        std::vector<std::string> addresses;
        if (!rule.isEmpty() && rule.field("USER_DEST").asInteger() == 1) {
            db::Query users(connection);
            users.setSql(
                "SELECT NU.*, U.NOME_USUARIO, U.EMAIL\n"
                "FROM NOTIFICACAO_USER NU JOIN USUARIOS U ON NU.SEQ_PLA_USUARIO = U.SEQ_PLA_USUARIO\n"
                "WHERE NU.ID_NOTIFICACAO = :ID\n"
                "ORDER BY NU.ID");
            users.setParam("ID", ruleId);
            users.open();
            std::string last;
            for (users.first(); !users.eof(); users.next()) {
                const std::string email = users.field("EMAIL").asString();
                if (email != last) addresses.push_back(email);
                last = email;
            }
        } else {
            for (const auto& linked : readLinkedQueries(ruleId, connection)) {
                db::Query query(storedQueries ? *storedQueries : connection);
                openLinkedQuery(linked, query, connection);
                for (query.first(); !query.eof(); query.next()) {
                    const std::string email = query.field("EMAIL").asString();
                    const bool known =
                        std::any_of(addresses.begin(), addresses.end(),
                                    [&](const std::string& a) { return equalIgnoringCase(a, email); });
                    if (!known) addresses.push_back(email);
                }
            }
        }
        std::string list;
        for (const auto& address : addresses) list += (list.empty() ? "" : ",") + address;
        return list;
    } catch (const std::exception& e) {
        throw std::runtime_error(wrapped("Erro na rotina monta lista de emails: '%s'", e.what()));
    }
}

std::string composeSharedBody(const std::string& ruleId, const std::string& bodyTemplate,
                              db::Connection& connection, db::Connection* storedQueries) {
    return composeEmail(
        ruleId, bodyTemplate, connection, storedQueries,
        [](const std::string& text, const LinkedQuery& linked, db::Query& query) {
            if (!query.isEmpty()) query.last();
            const std::string filled = fillSingleValues(text, linked.consultaId, query, !query.isEmpty());
            return expandLoop(filled, linked.consultaId, query, false, [](db::Query&) { return true; });
        });
}

std::string composeRecipientBody(const std::string& ruleId, const std::string& bodyTemplate,
                                 const std::string& recipient, db::Connection& connection,
                                 db::Connection* storedQueries) {
    return composeEmail(ruleId, bodyTemplate, connection, storedQueries,
                        [&](const std::string& text, const LinkedQuery& linked, db::Query& query) {
                            const RowTest ofRecipient = [&](db::Query& q) {
                                return q.field("EMAIL").asString() == recipient;
                            };
                            std::string filled = text;
                            if (query.locate("EMAIL", recipient)) {
                                filled = fillSingleValues(text, linked.consultaId, query, true);
                            } else {
                                query.field("EMAIL");  // a query without the column fails here too
                            }
                            return expandLoop(filled, linked.consultaId, query, true, ofRecipient);
                        });
}

std::string composeMobileBody(const std::string& ruleId, const std::string& bodyTemplate,
                              db::Connection& connection, db::Connection* storedQueries) {
    try {
        std::string result;
        for (const auto& linked : readLinkedQueries(ruleId, connection)) {
            db::Query query(storedQueries ? *storedQueries : connection);
            openLinkedQuery(linked, query, connection);
            if (query.recordCount() != 1) throw std::runtime_error("Consulta só pode retornar um registro");
            query.first();
            for (const auto& def : query.fieldDefs()) {
                const std::string placeholder = singlePlaceholder(linked.consultaId, def.name);
                if (bodyTemplate.find(placeholder) == std::string::npos) continue;
                result = replaceIgnoringCase(result.empty() ? bodyTemplate : result, placeholder,
                                             pushValue(linked, query, def.name, connection));
            }
        }
        return result;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Erro ao enviar notificacao: ") + e.what());
    }
}

}  // namespace corvane::notifications
