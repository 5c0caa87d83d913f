#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.hpp"
#include "db/Query.hpp"

namespace corvane::notifications {

// A stored query linked to a rule (NOTIFICACAO_QUERY): its own id, which its filter values refer to, the
// stored query's id, which its placeholders carry, the stored query's text (none when it no longer exists)
// and the filter values (NOTI_QUERY_FILTRO: MACRO_PARAM and VALOR) in the table's order.
struct LinkedQuery {
    std::string id;
    std::string consultaId;
    std::optional<std::string> sql;
    std::vector<std::pair<std::string, std::string>> filterValues;
};

// The linked queries of each of the rules, in the database's order, with their stored queries' text and
// filter values, read in one statement; a rule without any has no entry.
std::map<std::string, std::vector<LinkedQuery>> readLinkedQueries(const std::vector<std::string>& ruleIds,
                                                                  db::Connection& connection);
std::vector<LinkedQuery> readLinkedQueries(const std::string& ruleId, db::Connection& connection);

// Opens the stored query of a linked query, its named parameters bound to the linked query's filter values
// (matched by name ignoring case, the last one winning) as text; a parameter without one is null, and a
// macro left in the text expands to nothing. Fails with "Consulta … não encontrada" when the stored query
// is gone.
void openLinkedQuery(const LinkedQuery& linked, db::Query& query);

// The ids as one array value ("{1,2}") for "IN (SELECT UNNEST(CAST(:IDS AS NUMERIC[])))", which reads the
// array once (an "= ANY" over the cast would read it again for every row).
std::string idArray(const std::vector<std::string>& ids);

// Opens the query reading its whole result in one round trip, without the cursor a screen's dataset reads
// through: the statements of a send are small and many.
void openWhole(db::Query& query);

// The rule's e-mail addresses joined with ",": its users' (USER_DEST = 1: toRuleUsers, read on `connection`)
// or the EMAIL column of its linked queries. Fails with "Erro na rotina monta lista de emails: '…'".
// In all the composers the linked stored queries run on the connection given for them: the data source's,
// which is the system database's unless a second data source is configured.
std::string buildRecipientList(const std::string& ruleId, bool toRuleUsers,
                               const std::vector<LinkedQuery>& queries, db::Connection& connection,
                               db::Connection& data);

// The body every recipient of a USER_DEST = 1 rule gets: single values from each query's last row, loop
// blocks over all rows. Values are HTML-escaped; the template's own text is kept as written.
std::string composeSharedBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                              db::Connection& connection);

// The body for one recipient: single values from the first row whose EMAIL is the address, loop blocks over
// that address's rows.
std::string composeRecipientBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                                 const std::string& recipient, db::Connection& connection);

// The push text: placeholders filled from one-row queries, NUMERO fields as "#,##0.00"; empty when no
// placeholder occurred. Fails with "Erro ao enviar notificacao: …".
std::string composeMobileBody(const std::vector<LinkedQuery>& queries, const std::string& bodyTemplate,
                              db::Connection& connection);

// Every occurrence of `from` replaced by `to`, letters compared without regard to (ASCII) case.
std::string replaceIgnoringCase(const std::string& text, const std::string& from, const std::string& to);

}  // namespace corvane::notifications
