/*
 * Writes what the dashboard designer changes, using named-marker SQL on the given connection. Each
 * public routine opens a db::Transaction and reaches commit only after every statement has
 * succeeded. New row ids come from server::nextSequenceId. loadFilters scans each stored query of
 * the dashboard's indicators with macroMarkerNames and bindParameterMarkers, and inserts the
 * missing DASHFILTROS rows through addFilter. The rows are numbered in steps of kOrderStep.
 * moveFilter relies on that step-10 numbering to slot a filter between two neighbours and then
 * renumbers them all.
 */
#include "designer/DashboardDesign.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "db/SqlText.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::designer {

namespace {

// Rows that point at the dashboard, its filters or its menu options go first, so no key refuses a later
// step and nothing is left pointing at what was deleted.
constexpr const char* kDeleteDashboardSql[] = {
    "DELETE FROM FILTRO_USUARIO_ITENS WHERE ID_FILTRO_USER IN "
    "(SELECT ID FROM FILTRO_USUARIO WHERE ID_DASHBOARD = :ID) "
    "OR ID_DASHFILTROS IN (SELECT ID FROM DASHFILTROS WHERE ID_DASHBOARD = :ID)",
    "DELETE FROM FILTRO_USUARIO WHERE ID_DASHBOARD = :ID",
    "DELETE FROM DASHFILTROS WHERE ID_DASHBOARD = :ID",
    "DELETE FROM DASHINDICADOR WHERE ID_DASHBOARD = :ID",
    "DELETE FROM DASHCOMPARTILHA WHERE ID_DASHBOARD = :ID",
    "DELETE FROM FAVORITOS WHERE ID_DASHBOARD = :ID",
    "DELETE FROM MENU_ITENS WHERE ID_MENUOPCAO IN (SELECT ID FROM MENU_OPCOES WHERE ID_DASHBOARD = :ID)",
    "DELETE FROM MENU_OPCOES WHERE ID_DASHBOARD = :ID",
    "DELETE FROM CADDASHBOARD WHERE ID = :ID",
};

// A match means some menu item of this user sits under a menu option that opens this dashboard.
// userKey is bound as text.
constexpr const char* kUserMenuSql =
    "SELECT * FROM MENU_ITENS MI, MENU_OPCOES MO "
    "WHERE MI.ID_MENUOPCAO = MO.ID "
    "AND MO.ID_DASHBOARD = :ID "
    "AND MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO";

constexpr const char* kDeletePlacementsSql = "DELETE FROM DASHINDICADOR WHERE ID_DASHBOARD = :ID";
// The column is written quoted as "left" because LEFT is an SQL keyword. The marker :LEFT is only
// a name, and markers inside the quoted identifier would not be touched anyway.
constexpr const char* kInsertPlacementSql =
    "INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, \"left\", TOP, LARGURA, ALTURA) "
    "VALUES (:ID, :ID_DASHBOARD, :ID_INDICADOR, :IND_FILTRO, :LEFT, :TOP, :LARGURA, :ALTURA)";

// The stored queries of the placed indicators and of their drill-down targets, once each. Realtime filter
// cards place a filter, not an indicator.
constexpr const char* kDashboardQueriesSql =
    "SELECT ID_CONSULTA FROM ("
    "SELECT CA.ID_CONSULTA, DA.ID_DASHBOARD FROM DASHINDICADOR DA "
    "JOIN CADINDICADOR CA ON DA.ID_INDICADOR = CA.ID WHERE COALESCE(DA.IND_FILTRO, 0) = 0 "
    "UNION ALL "
    "SELECT CI.ID_CONSULTA, DA.ID_DASHBOARD FROM DASHINDICADOR DA "
    "JOIN CADINDICADOR CA ON DA.ID_INDICADOR = CA.ID "
    "JOIN CADINDICADOR CI ON CA.ID_IND_DRILLDOWN = CI.ID WHERE COALESCE(DA.IND_FILTRO, 0) = 0) Q "
    "WHERE ID_DASHBOARD = :ID GROUP BY ID_CONSULTA ORDER BY ID_CONSULTA";
constexpr const char* kStoredQuerySql = "SELECT QUERY FROM CADCONSULTA WHERE ID = :ID";
// The current filter count is where loadFilters starts numbering new rows.
constexpr const char* kFilterCountSql = "SELECT COUNT(*) FROM DASHFILTROS WHERE ID_DASHBOARD = :ID";
constexpr const char* kFilterExistsSql =
    "SELECT 1 FROM DASHFILTROS WHERE TP_MACRO_PARAM = :TP_MACRO_PARAM AND ID_DASHBOARD = :ID AND MACRO = "
    ":MACRO";
// New filters start as single-select and with no list query; the grid edits those columns later.
constexpr const char* kInsertFilterSql =
    "INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD, MULTISELECAO, TP_MACRO_PARAM, ID_ORDENACAO) "
    "VALUES (:ID, :MACRO, :ID_DASHBOARD, 0, :TP_MACRO_PARAM, :ID_ORDENACAO)";

// A NULL order is read as 0, so after moveFilter's sort such rows come ahead of every numbered
// one. The SQL ordering breaks ties by ID.
constexpr const char* kFilterOrderSql =
    "SELECT ID, COALESCE(ID_ORDENACAO, 0) FROM DASHFILTROS WHERE ID_DASHBOARD = :ID ORDER BY ID_ORDENACAO, "
    "ID";
constexpr const char* kSetFilterOrderSql =
    "UPDATE DASHFILTROS SET ID_ORDENACAO = :ID_ORDENACAO WHERE ID = :ID";

// Positions are stored as 10, 20, 30, and so on, which leaves room for moveFilter's target * 10 +
// 2 between two neighbours.
constexpr int kOrderStep = 10;

// stoll throws on a cell that does not begin with a number. The exception leaves the calling
// routine before its commit.
std::int64_t integerAt(const db::Result& result, int row, int column) {
    return std::stoll(std::string(result.value(row, column)));
}

// Adds the filter of that kind (1 macro, 0 parameter) unless the dashboard has it; true when added.
bool addFilter(db::Connection& connection, std::int64_t dashboardId, const std::string& name, int macroFlag,
               int order) {
    const db::NamedValues key{{"ID", dashboardId}, {"MACRO", name}, {"TP_MACRO_PARAM", macroFlag}};
    // The existence check also sees rows inserted earlier in the same transaction, so a name used
    // by two queries gets one row.
    if (connection.execute(kFilterExistsSql, key).rowCount() > 0) return false;
    connection.execute(kInsertFilterSql, {{"ID", server::nextSequenceId(connection)},
                                          {"MACRO", name},
                                          {"ID_DASHBOARD", dashboardId},
                                          {"TP_MACRO_PARAM", macroFlag},
                                          {"ID_ORDENACAO", order}});
    return true;
}

}  // namespace

// stoll parses a leading number and ignores the rest, so "12abc" gives 12. Both its
// invalid_argument and out_of_range exceptions become 0.
std::int64_t idFromText(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

bool dashboardInUserMenu(db::Connection& connection, std::int64_t dashboardId, const std::string& userKey) {
    return connection.execute(kUserMenuSql, {{"ID", dashboardId}, {"SEQ_PLA_USUARIO", userKey}}).rowCount() >
           0;
}

void deleteDashboard(db::Connection& connection, std::int64_t dashboardId) {
    db::Transaction transaction(connection);
    // The statements run in array order, each with the same id bound to every :ID it contains.
    for (const char* statement : kDeleteDashboardSql) connection.execute(statement, {{"ID", dashboardId}});
    transaction.commit();
}

void saveLayout(db::Connection& connection, std::int64_t dashboardId, const std::vector<PlacementRow>& rows) {
    db::Transaction transaction(connection);
    // An empty rows vector leaves the dashboard with no placements, the same result as
    // clearLayout.
    connection.execute(kDeletePlacementsSql, {{"ID", dashboardId}});
    for (const PlacementRow& row : rows) {
        connection.execute(kInsertPlacementSql, {{"ID", server::nextSequenceId(connection)},
                                                 {"ID_DASHBOARD", dashboardId},
                                                 {"ID_INDICADOR", row.indicatorId},
                                                 {"IND_FILTRO", row.filterCard},
                                                 {"LEFT", row.left},
                                                 {"TOP", row.top},
                                                 {"LARGURA", row.width},
                                                 {"ALTURA", row.height}});
    }
    transaction.commit();
}

void clearLayout(db::Connection& connection, std::int64_t dashboardId) {
    db::Transaction transaction(connection);
    connection.execute(kDeletePlacementsSql, {{"ID", dashboardId}});
    transaction.commit();
}

int loadFilters(db::Connection& connection, std::int64_t dashboardId) {
    db::Transaction transaction(connection);
    // Numbering continues after the existing filters. With 3 filters present, the next ones get
    // orders 40, 50, and so on.
    int next =
        static_cast<int>(integerAt(connection.execute(kFilterCountSql, {{"ID", dashboardId}}), 0, 0)) + 1;
    const int first = next;
    const db::Result queries = connection.execute(kDashboardQueriesSql, {{"ID", dashboardId}});
    for (int row = 0; row < queries.rowCount(); ++row) {
        const db::Result stored = connection.execute(kStoredQuerySql, {{"ID", integerAt(queries, row, 0)}});
        if (stored.rowCount() == 0) continue;
        const std::string sql(stored.value(0, 0));
        // For each query, its macros are added before its bind parameters, and queries come in
        // ID_CONSULTA order. next grows only when a row was really inserted, so the new orders
        // have no gaps.
        for (const std::string& macro : db::macroMarkerNames(sql))
            if (addFilter(connection, dashboardId, macro, 1, next * kOrderStep)) ++next;
        for (const std::string& parameter : db::bindParameterMarkers(sql).parameterNames)
            if (addFilter(connection, dashboardId, parameter, 0, next * kOrderStep)) ++next;
    }
    transaction.commit();
    // This is the number of rows inserted, which is 0 when every name already had a filter.
    return next - first;
}

void moveFilter(db::Connection& connection, std::int64_t dashboardId, std::int64_t filterId, int target) {
    db::Transaction transaction(connection);
    const db::Result rows = connection.execute(kFilterOrderSql, {{"ID", dashboardId}});
    std::vector<std::pair<std::int64_t, std::int64_t>> orders;  // (ID_ORDENACAO, ID)
    for (int row = 0; row < rows.rowCount(); ++row) {
        const std::int64_t id = integerAt(rows, row, 0);
        // target * 10 + 2 falls between the orders of the filters now at positions target - 1 and
        // target. With A, B, C and D at 10 to 40, moving D to target 1 gives D 12, which sorts as
        // A, D, B, C. A target of 4 or more gives 42 or more, which sorts last.
        const std::int64_t order =
            id == filterId ? std::int64_t{target} * kOrderStep + 2 : integerAt(rows, row, 1);
        orders.emplace_back(order, id);
    }
    // The stable sort keeps the SQL's ID order among equal orders.
    std::stable_sort(orders.begin(), orders.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const std::int64_t order = static_cast<std::int64_t>(i + 1) * kOrderStep;
        // Only rows whose order changes are written. The moved filter's order ends in 2, so it is
        // never a multiple of 10 and is always rewritten.
        if (orders[i].first != order)
            connection.execute(kSetFilterOrderSql, {{"ID_ORDENACAO", order}, {"ID", orders[i].second}});
    }
    transaction.commit();
}

}  // namespace corvane::designer
