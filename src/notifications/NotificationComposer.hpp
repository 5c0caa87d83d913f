#pragma once

#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "db/Query.hpp"

namespace corvane::notifications {

// A stored query linked to a rule (NOTIFICACAO_QUERY): its own id, which its filter values refer to, and the
// stored query's id, which its placeholders carry.
struct LinkedQuery {
    std::string id;
    std::string consultaId;
};

// The rule's linked queries in the database's order.
std::vector<LinkedQuery> readLinkedQueries(const std::string& ruleId, db::Connection& connection);

// Opens the stored query of a linked query, its named parameters bound to the linked query's filter values
// (NOTI_QUERY_FILTRO, matched by name ignoring case, the last row read winning) as text; a parameter without
// one is null, and a macro left in the text expands to nothing. The stored query's text and the filter values
// are read on `definitions` (the system database), the query runs on its own connection.
void openLinkedQuery(const LinkedQuery& linked, db::Query& query, db::Connection& definitions);

// The rule's e-mail addresses joined with ",": its users' (USER_DEST = 1) or the EMAIL column of its linked
// queries. Fails with "Erro na rotina monta lista de emails: '…'".
// In all the composers `connection` reads the rule and the system tables; the linked stored queries run on
// `storedQueries` (the data source), or on `connection` when it is null.
std::string buildRecipientList(const std::string& ruleId, db::Connection& connection,
                               db::Connection* storedQueries = nullptr);

// The body every recipient of a USER_DEST = 1 rule gets: single values from each query's last row, loop
// blocks over all rows. Values are HTML-escaped; the template's own text is kept as written.
std::string composeSharedBody(const std::string& ruleId, const std::string& bodyTemplate,
                              db::Connection& connection, db::Connection* storedQueries = nullptr);

// The body for one recipient: single values from the first row whose EMAIL is the address, loop blocks over
// that address's rows.
std::string composeRecipientBody(const std::string& ruleId, const std::string& bodyTemplate,
                                 const std::string& recipient, db::Connection& connection,
                                 db::Connection* storedQueries = nullptr);

// The push text: placeholders filled from one-row queries, NUMERO fields as "#,##0.00"; empty when no
// placeholder occurred. Fails with "Erro ao enviar notificacao: …".
std::string composeMobileBody(const std::string& ruleId, const std::string& bodyTemplate,
                              db::Connection& connection, db::Connection* storedQueries = nullptr);

// Every occurrence of `from` replaced by `to`, letters compared without regard to (ASCII) case.
std::string replaceIgnoringCase(const std::string& text, const std::string& from, const std::string& to);

}  // namespace corvane::notifications
