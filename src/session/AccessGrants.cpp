/*
 * Keeps users' menu-option grants in MENU_ITENS: grants are inserted and withdrawn in
 * all-or-nothing transactions, and favourites left without a granted dashboard are deleted. The
 * lookups answer whether a user holds an option or a dashboard. Dashboard ids arriving as text
 * become integers before any query, and user keys are always bound as parameters.
 */
#include "session/AccessGrants.hpp"

#include <charconv>
#include <optional>

#include "server/DataRoutines.hpp"

namespace corvane::session {

namespace {

// MENU_OPCOES.ID_MENU of the "Dashboards" menu, the only menu whose options keep favourites.
constexpr int kMenuIdDashboards = 1;
// Eighteen digits stay below the int64 maximum of about 9.22e18, so any accepted text fits.
constexpr std::size_t kMaxIdDigits = 18;

// Only options under "Dashboards" keep a favourite alive. Options without a dashboard are left out of the
// list, or a single null in it would keep every favourite.
constexpr const char* kDeleteStaleFavourites =
    "DELETE FROM FAVORITOS F "
    "WHERE F.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
    "AND F.ID_DASHBOARD NOT IN ("
    " SELECT MO.ID_DASHBOARD"
    " FROM MENU_OPCOES MO, MENU_ITENS MI"
    " WHERE MO.ID = MI.ID_MENUOPCAO"
    " AND MO.ID_MENU = :ID_MENU"
    " AND MO.ID_DASHBOARD IS NOT NULL"
    " AND MI.SEQ_PLA_USUARIO = F.SEQ_PLA_USUARIO)";

// Only a text that is wholly a non-negative decimal is accepted: "42" gives 42, while "", "4x", "
// 42" and "-1" give nothing.
std::optional<std::int64_t> idOf(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdDigits) return std::nullopt;
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id < 0) return std::nullopt;
    return id;
}

}  // namespace

// Only space, tab, CR and LF count as blanks: "  ab \n" gives "ab", and an all-blank key gives an
// empty string.
std::string trimmedUserKey(std::string_view key) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = key.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return std::string(key.substr(first, key.find_last_not_of(kBlanks) - first + 1));
}

// Ids come from nextSequenceId on the same connection, inside the transaction. If an insert
// throws, commit is never reached. An empty list returns no ids.
std::vector<std::int64_t> grantOptions(db::Connection& connection, const std::string& userKey,
                                       const std::vector<std::int64_t>& optionIds) {
    std::vector<std::int64_t> grantIds;
    db::Transaction transaction(connection);
    for (const std::int64_t optionId : optionIds) {
        const std::int64_t id = server::nextSequenceId(connection);
        connection.execute(
            "INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) "
            "VALUES (:ID, :ID_MENUOPCAO, :SEQ_PLA_USUARIO)",
            {{"ID", id}, {"ID_MENUOPCAO", optionId}, {"SEQ_PLA_USUARIO", userKey}});
        grantIds.push_back(id);
    }
    transaction.commit();
    return grantIds;
}

void withdrawGrants(db::Connection& connection, const std::string& userKey,
                    const std::vector<std::int64_t>& grantIds) {
    db::Transaction transaction(connection);
    // The user key is part of the condition, so a grant id belonging to another user deletes
    // nothing.
    for (const std::int64_t grantId : grantIds) {
        connection.execute("DELETE FROM MENU_ITENS WHERE ID = :ID AND SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO",
                           {{"ID", grantId}, {"SEQ_PLA_USUARIO", userKey}});
    }
    // This runs after the deletes, in the same transaction, so the subquery sees only the grants
    // that remain.
    removeStaleFavourites(userKey, connection);
    transaction.commit();
}

// There is no transaction of its own here; the caller's connection state decides when the delete
// commits.
void removeStaleFavourites(const std::string& userKey, db::Connection& connection) {
    connection.execute(kDeleteStaleFavourites,
                       {{"SEQ_PLA_USUARIO", userKey}, {"ID_MENU", kMenuIdDashboards}});
}

void filterByUser(db::Query& query, const std::string& userKey) {
    // A blank key yields " AND 1=0", which matches no row instead of dropping the condition.
    // Otherwise the untrimmed key is bound.
    if (trimmedUserKey(userKey).empty()) {
        query.setMacro("FILTRO", " AND 1=0");
        return;
    }
    query.setMacro("FILTRO", " AND SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO");
    query.setParam("SEQ_PLA_USUARIO", userKey);
}

bool isOptionGranted(db::Connection& connection, const std::string& userKey, std::int64_t optionId) {
    // FETCH FIRST 1 ROWS stops at the first match, so duplicate grants cost nothing extra.
    return connection
               .execute(
                   "SELECT MI.ID FROM MENU_ITENS MI "
                   "WHERE MI.ID_MENUOPCAO = :ID_MENUOPCAO AND MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
                   "FETCH FIRST 1 ROWS ONLY",
                   {{"ID_MENUOPCAO", optionId}, {"SEQ_PLA_USUARIO", userKey}})
               .rowCount() > 0;
}

bool isDashboardGranted(db::Connection& connection, const std::string& userKey,
                        std::string_view dashboardId) {
    const auto id = idOf(dashboardId);
    // A text that is not an id returns false without querying.
    if (!id) return false;
    return connection
               .execute(
                   "SELECT MI.ID FROM MENU_OPCOES MO, MENU_ITENS MI "
                   "WHERE MO.ID = MI.ID_MENUOPCAO AND MO.ID_DASHBOARD = :ID_DASHBOARD "
                   "AND MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
                   "FETCH FIRST 1 ROWS ONLY",
                   {{"ID_DASHBOARD", *id}, {"SEQ_PLA_USUARIO", userKey}})
               .rowCount() > 0;
}

}  // namespace corvane::session
