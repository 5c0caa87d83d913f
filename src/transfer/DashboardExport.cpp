/*
 * Collects one dashboard and every row it depends on, and turns them into the text of an export
 * file. exportDashboard reads the dashboard and its placements, then the indicators with their
 * drill-down chains, their items and item parameters, the queries of the indicators and of the
 * filters, those queries' fields, the categories involved, and the filters. Each id list feeds the
 * next query. Every row passes through exportRows, which names members in upper case, writes
 * numbers and dates in regional form and sets IDEXPORTA.
 */
#include "transfer/DashboardExport.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

#include "transfer/ExportFile.hpp"

namespace corvane::transfer {

namespace {

// These are column type codes as the result reports them. regionalText matches them to pick number
// or date formatting.
constexpr unsigned kNumericOid = 1700;
constexpr unsigned kFloat4Oid = 700;
constexpr unsigned kFloat8Oid = 701;
constexpr unsigned kDateOid = 1082;
constexpr unsigned kTimestampOid = 1114;
constexpr unsigned kTimestampTzOid = 1184;

// "2026-12-17 10:20:30.5" as the regional "17/12/2026 10:20:30".
std::string regionalDateTime(std::string_view iso) {
    // Text shorter than a date stays as it is. Ten to eighteen characters give the date alone
    // ("2026-12-17" becomes "17/12/2026"). Longer text keeps only the eight characters from
    // position 11, which drops fractions and any time zone.
    if (iso.size() < 10) return std::string(iso);
    std::string text = std::string(iso.substr(8, 2)) + "/" + std::string(iso.substr(5, 2)) + "/" +
                       std::string(iso.substr(0, 4));
    if (iso.size() >= 19) text += " " + std::string(iso.substr(11, 8));
    return text;
}

std::string regionalText(const db::Result& result, int row, int column) {
    const std::string_view text = result.value(row, column);
    switch (result.columnType(column)) {
        case kNumericOid:
        case kFloat4Oid:
        case kFloat8Oid:
            return regionalNumber(text);
        case kDateOid:
        case kTimestampOid:
        case kTimestampTzOid:
            return regionalDateTime(text);
        default:
            return std::string(text);
    }
}

std::string upperCase(std::string name) {
    // toupper gets each byte as unsigned char, because a negative char value is undefined for it.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Rows as the file writes them: every column by its (upper-case) name, IDEXPORTA "0" or the row's own ID.
std::vector<ExportRow> exportRows(const db::Result& result, bool exportIds) {
    std::vector<ExportRow> rows;
    rows.reserve(static_cast<std::size_t>(result.rowCount()));
    std::vector<std::string> names;
    for (int column = 0; column < result.columnCount(); ++column)
        names.push_back(upperCase(result.columnName(column)));
    for (int row = 0; row < result.rowCount(); ++row) {
        ExportRow members;
        members.reserve(names.size());
        for (int column = 0; column < result.columnCount(); ++column)
            members.emplace_back(names[column], regionalText(result, row, column));
        // IDEXPORTA is overwritten only after the whole row is built, so ID is found whichever of
        // the two columns comes first. A result without an IDEXPORTA column gains none.
        for (auto& [name, value] : members) {
            if (name == "IDEXPORTA") value = exportIds ? member(members, "ID") : "0";
        }
        rows.push_back(std::move(members));
    }
    return rows;
}

// A list of ids as one bound array parameter.
std::string idArray(const std::vector<std::string>& ids) {
    std::string text = "{";
    for (const auto& id : ids) {
        // A comma goes in only after the first id: "5" and "7" give "{5,7}", and no ids give "{}",
        // which matches no row.
        if (text.size() > 1) text += ',';
        text += id;
    }
    return text + "}";
}

std::vector<std::string> column(const std::vector<ExportRow>& rows, std::string_view name) {
    std::vector<std::string> values;
    for (const auto& row : rows) {
        // Empty values are left out, so rows with nothing in that column add nothing to the id
        // list.
        if (!member(row, name).empty()) values.push_back(member(row, name));
    }
    return values;
}

// The rows of a table whose key column holds one of the ids, in the order of the ids and once per
// occurrence (an indicator listed twice brings its items twice), by ID within one id.
db::Result rowsFor(db::Connection& connection, const char* table, const char* keyColumn,
                   const std::vector<std::string>& ids) {
    return connection.execute(std::string("SELECT CA.* FROM UNNEST(CAST(:IDS AS BIGINT[])) WITH ORDINALITY "
                                          "AS L(ID, N) JOIN ") +
                                  table + " CA ON CA." + keyColumn + " = L.ID ORDER BY L.N, CA.ID",
                              {{"IDS", idArray(ids)}});
}

// The placed indicators whose stored query exists, each followed by its drill-down chain (stopping at an
// id already seen in the chain or one no indicator has). An indicator may occur more than once.
std::vector<ExportRow> collectIndicators(db::Connection& connection, const db::Value& dashboardId,
                                         bool exportIds) {
    // DISTINCT lists each indicator once even when it is placed several times. The join to
    // CADCONSULTA drops indicators whose query row is missing.
    const auto placed = exportRows(
        connection.execute("SELECT DISTINCT CI.* FROM CADDASHBOARD CD, CADCONSULTA CC, CADINDICADOR CI, "
                           "DASHINDICADOR DI WHERE CD.ID = DI.ID_DASHBOARD AND DI.ID_INDICADOR = CI.ID AND "
                           "CI.ID_CONSULTA = CC.ID AND DI.ID_DASHBOARD = :ID ORDER BY CI.ID",
                           {{"ID", dashboardId}}),
        exportIds);
    std::vector<ExportRow> indicators;
    for (const auto& start : placed) {
        indicators.push_back(start);
        // visited holds the ids of this one chain, starting with the start id. For 1 → 2 → 1,
        // inserting 1 fails and the chain ends after 2. Each start gets a fresh set, so a chain
        // shared by two starts is listed twice.
        std::set<std::string> visited{member(start, "ID")};
        for (std::string next = member(start, "ID_IND_DRILLDOWN");
             !next.empty() && visited.insert(next).second;) {
            auto found = exportRows(
                connection.execute("SELECT * FROM CADINDICADOR CA WHERE CA.ID = :ID", {{"ID", next}}),
                exportIds);
            // A drill-down id with no indicator row ends the chain without adding anything.
            if (found.empty()) break;
            next = member(found.front(), "ID_IND_DRILLDOWN");
            indicators.push_back(std::move(found.front()));
        }
    }
    for (auto& indicator : indicators) {
        for (auto& [name, value] : indicator) {
            // An empty DRILLDOWN becomes "0". This runs after the chains, so indicators reached by
            // drill-down get it too.
            if (name == "DRILLDOWN" && value.empty()) value = "0";
        }
    }
    return indicators;
}

std::vector<std::string> distinctIds(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

std::optional<ExportedDashboard> exportDashboard(db::Connection& connection, std::int64_t dashboardId,
                                                 bool exportIds) {
    const db::Value id(dashboardId);
    const auto dashboard = connection.execute(
        "SELECT CD.ID, CD.DESCRICAO, CD.ID_CATEGORIA, CD.TIMER FROM CADDASHBOARD CD WHERE CD.ID = :ID",
        {{"ID", id}});
    auto placements = exportRows(
        connection.execute("SELECT * FROM DASHINDICADOR WHERE ID_DASHBOARD = :ID ORDER BY ID", {{"ID", id}}),
        exportIds);
    // Nothing is exported for an unknown dashboard or for one with no placed indicator. The later
    // reads of row 0 rely on this check.
    if (dashboard.rowCount() == 0 || placements.empty()) return std::nullopt;

    auto indicators = collectIndicators(connection, id, exportIds);
    // indicatorIds may repeat an indicator; rowsFor then repeats its items and their parameters.
    const auto indicatorIds = column(indicators, "ID");
    auto items =
        exportRows(rowsFor(connection, "CADINDICADOR_ITENS", "ID_INDICADOR", indicatorIds), exportIds);
    auto itemParams =
        exportRows(rowsFor(connection, "IND_ITENS_PARAM", "ID_IND_ITENS", column(items, "ID")), exportIds);
    // Queries come from the indicators and from the dashboard's filters. Because the two are
    // joined with OR, a query used by both appears once.
    auto queries = exportRows(
        connection.execute("SELECT ID, DESCRICAO, ID_CATEGORIA, FILTRO, IDEXPORTA, QUERY FROM CADCONSULTA "
                           "WHERE ID = ANY (CAST(:IDS AS BIGINT[])) OR ID IN (SELECT DA.ID_CONSULTA FROM "
                           "DASHFILTROS DA WHERE DA.ID_DASHBOARD = :ID) ORDER BY ID",
                           {{"IDS", idArray(column(indicators, "ID_CONSULTA"))}, {"ID", id}}),
        exportIds);
    auto fields = exportRows(
        connection.execute("SELECT * FROM CONSULTACAMPO WHERE ID_CONSULTA = ANY (CAST(:IDS AS BIGINT[])) "
                           "ORDER BY ID",
                           {{"IDS", idArray(column(queries, "ID"))}}),
        exportIds);
    // Categories of the indicators, of the queries and of the dashboard itself are merged and
    // deduplicated before the lookup.
    auto categoryIds = column(indicators, "ID_CATEGORIA");
    for (const auto& category : column(queries, "ID_CATEGORIA")) categoryIds.push_back(category);
    categoryIds.emplace_back(dashboard.value(0, 2));
    auto categories = exportRows(
        connection.execute("SELECT * FROM CADCATEGORIA WHERE ID = ANY (CAST(:IDS AS BIGINT[])) ORDER BY ID",
                           {{"IDS", idArray(distinctIds(std::move(categoryIds)))}}),
        exportIds);
    auto filters = exportRows(
        connection.execute("SELECT * FROM DASHFILTROS WHERE ID_DASHBOARD = :ID ORDER BY ID", {{"ID", id}}),
        exportIds);

    const std::string description(dashboard.value(0, 1));
    const std::string timer(dashboard.value(0, 3));
    ExportDocument document;
    // The dashboard row is built by hand instead of through exportRows. TIMER is "0" when empty,
    // and IDEXPORTA follows exportIds like every other row.
    document.dashboard = {{"ID", std::string(dashboard.value(0, 0))},
                          {"DESCRICAO", description},
                          {"ID_CATEGORIA", std::string(dashboard.value(0, 2))},
                          {"TIMER", timer.empty() ? "0" : regionalNumber(timer)},
                          {"IDEXPORTA", exportIds ? std::string(dashboard.value(0, 0)) : "0"}};
    document.arrays = {{"CADCATEGORIA", std::move(categories)},  {"CADCONSULTA", std::move(queries)},
                       {"CONSULTACAMPO", std::move(fields)},     {"CADINDICADOR", std::move(indicators)},
                       {"CADINDICADOR_ITENS", std::move(items)}, {"IND_ITENS_PARAM", std::move(itemParams)},
                       {"DASHINDICADOR", std::move(placements)}, {"DASHFILTROS", std::move(filters)}};
    return ExportedDashboard{exportFileName(description), writeExportText(document)};
}

}  // namespace corvane::transfer
