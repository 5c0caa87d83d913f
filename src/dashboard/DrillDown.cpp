/*
 * Works out where a click on a dashboard indicator drills to, and opens the detail window for it.
 * drillDownFromViewer looks up the link with findDrillLink and picks the parameter name with
 * DrillLink::paramName. It then records the clicked indicator's id in the session's main module
 * and passes the rest to callDetalhamento, which stores the other drill values in that same module
 * and creates the detail form under a wait mask. readIndicator, drillStepText and filterFragment
 * are single-row lookups on the connection and return empty or none when their query finds
 * nothing.
 */
#include "dashboard/DrillDown.hpp"

#include <charconv>
#include <random>

#include "dashboard/fmChartDetail.hpp"
#include "db/SqlText.hpp"
#include "framework/Dialogs.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

namespace {

// DRILLDOWN comes back as column 0 and the target's ID as column 1; the LEFT JOIN leaves column 1
// null when the target indicator no longer exists, and findDrillLink treats that as no link.
constexpr const char* kDrillLinkSql =
    "SELECT I.DRILLDOWN, T.ID FROM CADINDICADOR I LEFT JOIN CADINDICADOR T ON T.ID = I.ID_IND_DRILLDOWN "
    "WHERE I.ID = :ID";
constexpr const char* kGroupFieldSql =
    "SELECT CAMPO FROM CADINDICADOR_ITENS WHERE AGRUPADOR = 1 AND ID_INDICADOR = :ID "
    "ORDER BY ID_ORDENACAO, ID FETCH FIRST 1 ROWS ONLY";
constexpr const char* kIndicatorSql =
    "SELECT CADINDICADOR.*, CADCONSULTA.QUERY FROM CADINDICADOR "
    "INNER JOIN CADCONSULTA ON CADCONSULTA.ID = CADINDICADOR.ID_CONSULTA WHERE CADINDICADOR.ID = :ID";
constexpr const char* kFilterFragmentSql =
    "SELECT CODIGO FROM DASHFILTROS WHERE ID_DASHBOARD = :ID_DASHBOARD AND MACRO = :MACRO "
    "ORDER BY ID_ORDENACAO, ID FETCH FIRST 1 ROWS ONLY";
constexpr const char* kFieldCaptionSql =
    "SELECT DESC_CAMPO FROM CONSULTACAMPO WHERE ID_CONSULTA = :ID_CONSULTA AND UPPER(CAMPO) = UPPER(:CAMPO) "
    "ORDER BY ID_ORDENACAO, ID FETCH FIRST 1 ROWS ONLY";
constexpr const char* kLoadingDrill = "Carregando drilldown....";

// Accepts only text that is wholly an integer: "42" gives 42, while "", "4x" or "+4" (from_chars
// takes no plus sign) all give 0, so a null or odd column reads as 0.
std::int64_t integerOr0(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

int randomFormNumber() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 99)(generator);
}

}  // namespace

// The comparison is exact and case-sensitive: with groupField "REGIAO", both "" and "REGIAO" give
// "REGIAO", while "Regiao" or "VALOR" give none.
std::optional<std::string> DrillLink::paramName(const std::string& clickedField) const {
    if (clickedField.empty() || clickedField == groupField) return groupField;
    return std::nullopt;
}

std::optional<DrillLink> findDrillLink(db::Connection& connection, std::int64_t indicatorId) {
    const db::Result link = connection.execute(kDrillLinkSql, {{"ID", indicatorId}});
    // A link needs a row, DRILLDOWN reading as exactly the integer 1, and a non-null joined target
    // id.
    if (link.rowCount() == 0 || integerOr0(link.value(0, 0)) != 1 || link.isNull(0, 1)) return std::nullopt;
    const db::Result group = connection.execute(kGroupFieldSql, {{"ID", indicatorId}});
    if (group.rowCount() == 0 || group.value(0, 0).empty()) return std::nullopt;
    return DrillLink{indicatorId, integerOr0(link.value(0, 1)), std::string(group.value(0, 0))};
}

std::optional<IndicatorRow> readIndicator(db::Connection& connection, std::int64_t indicatorId) {
    const db::Result rows = connection.execute(kIndicatorSql, {{"ID", indicatorId}});
    if (rows.rowCount() == 0) return std::nullopt;
    IndicatorRow row;
    // Columns are keyed by upper-cased name so the lookups below can use fixed upper-case keys.
    for (int column = 0; column < rows.columnCount(); ++column)
        row.columns.emplace(db::toUpperAscii(rows.columnName(column)), std::string(rows.value(0, column)));
    row.id = indicatorId;
    row.queryId = integerOr0(row.text("ID_CONSULTA"));
    row.kind = row.text("TP_INDICADOR");
    row.description = row.text("DESCRICAO");
    row.sql = row.text("QUERY");
    row.drillDown = integerOr0(row.text("DRILLDOWN")) == 1;
    row.drillTargetId = integerOr0(row.text("ID_IND_DRILLDOWN"));
    return row;
}

std::string drillStepText(db::Connection& connection, std::int64_t queryId, const std::string& field,
                          const std::string& value) {
    const db::Result caption =
        connection.execute(kFieldCaptionSql, {{"ID_CONSULTA", queryId}, {"CAMPO", field}});
    // Without a caption row, or with an empty caption, the raw field name is used: field "REGIAO"
    // with value "Sul" gives "REGIAO: Sul".
    const bool named = caption.rowCount() > 0 && !caption.value(0, 0).empty();
    return (named ? std::string(caption.value(0, 0)) : field) + ": " + value;
}

std::string filterFragment(db::Connection& connection, std::int64_t dashboardId, const std::string& macro) {
    const db::Result rows =
        connection.execute(kFilterFragmentSql, {{"ID_DASHBOARD", dashboardId}, {"MACRO", macro}});
    return rows.rowCount() == 0 ? std::string() : std::string(rows.value(0, 0));
}

void callDetalhamento(framework::Session& session, const std::string& sNameParam,
                      const std::string& sParamFiltro, const std::string& sIDDashboard,
                      const std::string& sFiltro) {
    // The four strings are captured by value, so the lambda holds its own copies whenever the mask
    // runs it; only the session is captured by reference.
    framework::waitMask(session, kLoadingDrill, [&session, sNameParam, sParamFiltro, sIDDashboard, sFiltro] {
        auto& module = session::UniMainModule(session);
        module.DrillParamName = sNameParam;
        module.DrillParamValue = sParamFiltro;
        module.DrillDashboardId = sIDDashboard;
        module.DrillFilterState = sFiltro;
        session.createRoot<TfmChartDetail>("form" + std::to_string(randomFormNumber())).showDrill();
    });
}

void drillDownFromViewer(framework::Session& session, std::int64_t indicatorId,
                         const std::string& clickedField, const std::string& clickedValue,
                         std::int64_t dashboardId, const std::string& drillFilterState) {
    auto& module = session::UniMainModule(session);
    const auto link = findDrillLink(module.UniConnection(), indicatorId);
    if (!link) return;
    const auto name = link->paramName(clickedField);
    if (!name) return;
    // Stores the clicked indicator's id, not its target's, before callDetalhamento; when either
    // lookup returns none, nothing is stored.
    module.DrillIndicatorId = std::to_string(indicatorId);
    callDetalhamento(session, *name, clickedValue, std::to_string(dashboardId), drillFilterState);
}

}  // namespace corvane::dashboard
