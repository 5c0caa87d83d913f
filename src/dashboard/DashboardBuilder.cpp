#include "dashboard/DashboardBuilder.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "components/IndicatorState.hpp"
#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "db/SqlText.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "indicators/IndicatorModel.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

using components::TCardBI;
using components::TpanelBI;
using components::TProgressCircle;
using components::TTableBI;
using framework::TUniQuery;
using framework::Widget;

namespace {

// Grouped by kind ("Card", "Grafico", "Progress", "Tabela"); placements without an indicator (realtime
// filter cards) last. The id keeps the order, and so the names, the same from one build to the next.
constexpr const char* kDesktopPlacementsSql =
    "SELECT DA.* FROM DASHINDICADOR DA LEFT JOIN CADINDICADOR CI ON DA.ID_INDICADOR = CI.ID "
    "WHERE DA.ID_DASHBOARD = :ID_DASHBOARD ORDER BY CI.TP_INDICADOR, DA.ID";

// The phone stacks in this order: realtime cards take their filter's kind, so they sort among the cards.
constexpr const char* kMobilePlacementsSql =
    "SELECT DA.*, CI.DESCRICAO, "
    "CASE WHEN IND_FILTRO = 1 THEN (SELECT DS.TIPO_REALTIME FROM DASHFILTROS DS WHERE DS.ID = "
    "DA.ID_INDICADOR) "
    "ELSE CI.TP_INDICADOR END AS TP_INDICADOR "
    "FROM DASHINDICADOR DA LEFT JOIN CADINDICADOR CI ON DA.ID_INDICADOR = CI.ID "
    "WHERE DA.ID_DASHBOARD = :ID_DASHBOARD ORDER BY TP_INDICADOR, DESCRICAO, DA.ID";

// Only the indicators the dashboard places: a lookup table for the placements.
constexpr const char* kIndicatorsSql =
    "SELECT CA.*, CC.QUERY FROM CADINDICADOR CA JOIN CADCONSULTA CC ON CC.ID = CA.ID_CONSULTA "
    "WHERE CA.ID IN (SELECT DI.ID_INDICADOR FROM DASHINDICADOR DI WHERE DI.ID_DASHBOARD = :ID_DASHBOARD)";

constexpr const char* kRealtimeFilterSql = " SELECT * FROM DASHFILTROS WHERE  ID = :ID";

constexpr const char* kQueryFailure = "Erro ao abrir query do indicador: ";

constexpr indicators::Color kRealtimeCardTop = 0x00B48246;  // steel blue
constexpr int kTableRowsPerPage = 25;
constexpr int kHiddenPanelNumbers = 3000;

constexpr const char* kStackedAdded =
    "added=function added(sender, container, pos, eOpts){ sender.resizable= false; sender.draggable= false; "
    "}";
constexpr const char* kMovableAdded =
    "added=function added(sender, container, pos, eOpts){ sender.resizable= true; sender.draggable= true; }";
constexpr const char* kReportResize =
    "resize=function resize(sender, width, height, oldWidth, oldHeight, eOpts)  { if  ((width!= oldWidth) || "
    "(height != oldHeight)) { ajaxRequest(sender, \"resize\", [\"w=\" + width, \"h=\" + height, \"x=\" + "
    "sender.x ]);  }   }";
constexpr const char* kReportMove =
    "move=function move(sender, x, y, eOpts) {  ajaxRequest(sender, \"move\", [\"x=\" + x, \"y=\" + y]);  }";

session::TUniMainModule& moduleOf(const Widget& widget) {
    return session::UniMainModule(widget.session());
}

// A whole number as the database writes it; 0 for null or anything else.
std::int64_t integerOf(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Row `row` of a result as upper-case column name -> text.
std::map<std::string, std::string> rowColumns(const db::Result& result, int row) {
    std::map<std::string, std::string> columns;
    for (int column = 0; column < result.columnCount(); ++column)
        columns.emplace(db::toUpperAscii(result.columnName(column)), std::string(result.value(row, column)));
    return columns;
}

std::string columnText(const std::map<std::string, std::string>& columns, const std::string& name) {
    const auto found = columns.find(name);
    return found == columns.end() ? std::string() : found->second;
}

// ---- reading the dashboard ----

struct Placement {
    std::int64_t indicatorId = 0;  // a dashboard filter's id on a realtime filter card
    bool filterCard = false;
    int top = 0;
    int left = 0;
    int width = 0;
    int height = 0;
};

std::vector<Placement> readPlacements(db::Connection& connection, std::int64_t dashboardId,
                                      PageMember member) {
    const db::Result rows =
        connection.execute(member == PageMember::Mobile ? kMobilePlacementsSql : kDesktopPlacementsSql,
                           {{"ID_DASHBOARD", dashboardId}});
    std::vector<Placement> placements;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const auto columns = rowColumns(rows, row);
        const auto number = [&](const char* name) { return integerOf(columnText(columns, name)); };
        placements.push_back({number("ID_INDICADOR"), number("IND_FILTRO") == 1,
                              static_cast<int>(number("TOP")), static_cast<int>(number("LEFT")),
                              static_cast<int>(number("LARGURA")), static_cast<int>(number("ALTURA"))});
    }
    return placements;
}

IndicatorRow indicatorRowOf(const db::Result& rows, int row) {
    IndicatorRow indicator;
    indicator.columns = rowColumns(rows, row);
    indicator.id = integerOf(indicator.text("ID"));
    indicator.queryId = integerOf(indicator.text("ID_CONSULTA"));
    indicator.kind = indicator.text("TP_INDICADOR");
    indicator.description = indicator.text("DESCRICAO");
    indicator.sql = indicator.text("QUERY");
    indicator.drillDown = indicator.text("DRILLDOWN") == "1";
    indicator.drillTargetId = integerOf(indicator.text("ID_IND_DRILLDOWN"));
    return indicator;
}

std::map<std::int64_t, IndicatorRow> readIndicators(db::Connection& connection, std::int64_t dashboardId) {
    const db::Result rows = connection.execute(kIndicatorsSql, {{"ID_DASHBOARD", dashboardId}});
    std::map<std::int64_t, IndicatorRow> indicators;
    for (int row = 0; row < rows.rowCount(); ++row) {
        IndicatorRow indicator = indicatorRowOf(rows, row);
        indicators.emplace(indicator.id, std::move(indicator));
    }
    return indicators;
}

// ---- indicator queries ----

bool containsNoCase(std::string_view text, std::string_view part) {
    return db::toUpperAscii(text).find(db::toUpperAscii(part)) != std::string::npos;
}

// An indicator query of the page and the data source its components are bound through.
struct PageQuery {
    TUniQuery* query = nullptr;
    PageDataSource* source = nullptr;
};

PageDataSource* sourceOf(const Widget& page, const db::Query& query) {
    for (const auto& component : page.components()) {
        auto* source = dynamic_cast<PageDataSource*>(component.get());
        if (source && source->dataSet() == &query) return source;
    }
    return nullptr;
}

// The page's indicator query on the stored query; the reuse is on the exact id.
std::optional<PageQuery> findPageQuery(Widget& page, std::int64_t queryId) {
    for (const auto& component : page.components()) {
        auto* query = dynamic_cast<TUniQuery*>(component.get());
        if (!query || query->tag != queryId || containsNoCase(query->Component::name(), "FILTRO")) continue;
        PageDataSource* source = sourceOf(page, *query);
        if (!source) source = &page.own<PageDataSource>("ds" + query->Component::name(), query);
        return PageQuery{query, source};
    }
    return std::nullopt;
}

// A closed indicator query on the page, ready to open with the default parameters and no macros.
PageQuery createPageQuery(Widget& page, const IndicatorRow& indicator, int n) {
    auto& module = moduleOf(page);
    const std::string name = "query_" + std::to_string(indicator.queryId) + "_" + std::to_string(n);
    auto& query = page.own<TUniQuery>(name, module.DataConnection());
    catalog::prepareStoredQuery(query, indicator.queryId, indicator.sql, {}, module.UserKey,
                                &module.UniConnection());
    auto& source = page.own<PageDataSource>("ds" + name, &query);
    return {&query, &source};
}

void destroyPageQuery(Widget& page, const PageQuery& pageQuery) {
    page.destroyComponent(*pageQuery.source);
    page.destroyComponent(*pageQuery.query);
}

// One placement on its way to the page: its number, its indicator and the query it shows.
struct Step {
    const Placement* placement = nullptr;
    int n = 0;
    const IndicatorRow* indicator = nullptr;
    PageQuery query;
    bool createsQuery = false;  // the first placement of a query this build creates
    std::string queryError;
};

// Every placement's indicator and query, creating the queries the page lacks (closed).
std::vector<Step> planSteps(Widget& page, const std::vector<Placement>& placements,
                            const std::map<std::int64_t, IndicatorRow>& indicators, int counter) {
    std::vector<Step> steps;
    for (const Placement& placement : placements) {
        Step step;
        step.placement = &placement;
        step.n = ++counter;
        const auto found = indicators.find(placement.indicatorId);
        if (!placement.filterCard && found != indicators.end()) {
            step.indicator = &found->second;
            if (auto existing = findPageQuery(page, step.indicator->queryId)) {
                step.query = *existing;
            } else {
                step.query = createPageQuery(page, *step.indicator, step.n);
                step.createsQuery = true;
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

// The viewer's filter state on the queries the plan created, before they first open.
void applyOpeningState(const std::vector<Step>& steps, PageBuild& build) {
    if (!build.filterState) return;
    try {
        for (const Step& step : steps)
            if (step.createsQuery) applyFilterState(*step.query.query, *build.filterState);
    } catch (const std::exception&) {
        build.filterState.reset();  // the viewer's applyFilters runs them again and says why
    }
}

// The components are made after their queries open, so each placement states its component's wish first:
// a table alone on its query reads a window (the grid's server-paged path), anything beside it every row.
void announceWishes(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (!step.indicator || !step.query.query || step.query.query->isOpen()) continue;
        if (step.indicator->kind == "Tabela")
            step.query.query->askWindow(&step, framework::TUniDBGrid::kServerPagingAbove);
        else
            step.query.query->needEveryRow(&step);
    }
}

// Once open, the query's rows are held as the wishes asked; the components' own wishes replace them.
void withdrawWishes(const std::vector<Step>& steps) {
    for (const Step& step : steps)
        if (step.query.query) step.query.query->forgetConsumer(&step);
}

// Opens the queries the plan created, side by side, and with them the bar's lists left to the page (a list
// that fails stays closed for the viewer to report); each step learns whether its query opened.
void openNewQueries(Widget& page, std::vector<Step>& steps) {
    std::vector<TUniQuery*> opening = closedListQueries(page);
    const std::size_t lists = opening.size();
    for (const Step& step : steps)
        if (step.createsQuery) opening.push_back(step.query.query);
    announceWishes(steps);
    std::vector<std::string> errors;
    try {
        errors = runIndicatorQueries(page, opening);
    } catch (...) {
        withdrawWishes(steps);
        throw;
    }
    withdrawWishes(steps);
    std::map<const TUniQuery*, std::string> failures;
    for (std::size_t i = lists; i < opening.size(); ++i) {
        if (i < errors.size() && !errors[i].empty())
            failures.emplace(opening[i], errors[i]);
        else
            catalog::addSortIndexes(*opening[i]);
    }
    for (Step& step : steps) {
        const auto failed = failures.find(step.query.query);
        if (failed != failures.end()) step.queryError = failed->second;
    }
}

// As if the build had stopped at `failed`: its query and those first needed after it leave the page.
void dropQueriesFrom(Widget& page, const std::vector<Step>& steps, std::size_t failed) {
    for (std::size_t i = failed; i < steps.size(); ++i)
        if (steps[i].createsQuery) destroyPageQuery(page, steps[i].query);
}

// ---- components ----

indicators::Color colorOr(const std::string& text, indicators::Color fallback) {
    if (text.empty()) return fallback;
    try {
        return indicators::colorFromText(text);
    } catch (const std::invalid_argument&) {
        return fallback;
    }
}

// What a chart point or a cell of a table's grouping column that opens the drill-down tells the user.
constexpr const char* kDrillHint = "Clique para detalhar";

bool opensDrillDown(const IndicatorRow& indicator) {
    return indicator.drillDown && indicator.drillTargetId != 0;
}

// The field of the first grouping item: the column whose cells a table drills down by.
std::string groupingField(const std::string& items) {
    for (const auto& member : indicators::readListMembers(items)) {
        if (!member.value.is_array()) continue;
        for (const auto& item : member.value) {
            const auto grouping = item.find("AGRUPADOR");
            const auto field = item.find("CAMPO");
            if (grouping == item.end() || field == item.end() || !field->is_string()) continue;
            if (*grouping == "1" || *grouping == 1) return field->get<std::string>();
        }
    }
    return {};
}

void attachContextMenu(Widget& component, const PageBuild& build) {
    if (build.member == PageMember::Mobile || !build.events.contextMenu) return;
    component.onContextMenu(
        [&component, handler = build.events.contextMenu](int x, int y) { handler(component, x, y); });
}

Widget& createChart(Widget& owner, const IndicatorRow& indicator, db::Query& query, const std::string& name,
                    const std::string& items, const PageBuild& build) {
    auto& chart = owner.create<TpanelBI>(name, items);
    chart.setIDIndicador(std::to_string(indicator.id));
    chart.setVlrPorcentagem(indicator.text("LABEL_PERCENT") == "1");
    chart.setLegenda(indicator.text("GRAF_LEGEND") == "1");
    chart.setDataSource(&query);
    chart.setTituloIndicador(indicator.description);
    chart.setConnection(&moduleOf(owner).UniConnection());
    attachContextMenu(chart, build);
    chart.drawChart();
    if (build.member != PageMember::Mobile && build.events.seriesClick) {
        chart.onSeriesClick([&chart, handler = build.events.seriesClick](
                                const components::SeriesClick& click) { handler(chart, click); });
        if (opensDrillDown(indicator)) chart.chart().set("drill", kDrillHint);
    }
    return chart;
}

Widget& createCard(Widget& owner, const IndicatorRow& indicator, db::Query& query, const std::string& name,
                   const std::string& items, const PageBuild& build) {
    auto& card = owner.create<TCardBI>(name, items);
    card.setIDIndicador(std::to_string(indicator.id));  // first: the card's children are named after it
    card.setTituloIndicador(indicator.description);
    card.setCorTopo(colorOr(indicator.text("CORTOPO_CARD"), card.corTopo()));
    card.setLoadImage(indicator.text("IMG_CARD"));
    card.setConnection(&moduleOf(owner).UniConnection());
    card.setDataConsulta(&query);
    attachContextMenu(card, build);
    card.Draw();
    return card;
}

Widget& createProgress(Widget& owner, const IndicatorRow& indicator, db::Query& query,
                       const std::string& name, const PageBuild& build) {
    auto& progress = owner.create<TProgressCircle>(name);
    progress.setIDIndicador(std::to_string(indicator.id));
    progress.setTituloIndicador(indicator.description);
    progress.setCorProgress(colorOr(indicator.text("COR_PROGRESS"), progress.corProgress()));
    progress.setPercValor(static_cast<int>(integerOf(indicator.text("LABEL_PERCENT"))));
    progress.setRotacao(static_cast<int>(integerOf(indicator.text("ANIMA_PROGRESS"))));
    progress.setConnection(&moduleOf(owner).UniConnection());
    progress.setDataConsulta(&query);
    attachContextMenu(progress, build);
    progress.drawProgress();
    return progress;
}

int randomPanelNumber() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, kHiddenPanelNumbers - 1)(generator);
}

// The hidden panel of the owner holding a box per item that asks for a column filter ("FILTER_" + CAMPO + "_"
// + ID_INDICADOR); the table's columns of those fields get the filter editor.
void createFilterBoxes(Widget& owner, TTableBI& table, const IndicatorRow& indicator,
                       const std::string& items) {
    const std::string suffix = "_" + std::to_string(indicator.id);
    const int number = components::freeChildNumber(owner, "THiddenPanel", suffix, randomPanelNumber);
    auto& panel = owner.create<framework::TUniPanel>("THiddenPanel" + std::to_string(number) + suffix);
    panel.setVisible(false);
    for (const auto& member : indicators::readListMembers(items)) {
        if (!member.value.is_array()) continue;
        for (const auto& item : member.value) {
            const auto text = [&](const char* key) {
                const auto found = item.find(key);
                return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
            };
            if (text("ATIVA_FILTRO_TABELA") != "1") continue;
            const std::string boxName = "FILTER_" + text("CAMPO") + "_" + text("ID_INDICADOR");
            if (panel.findChild(boxName)) continue;
            auto& box = panel.create<framework::TUniEdit>(boxName);
            box.setClearButton(true);
            box.setPlaceholder(text("DESC_CAMPO"));
            box.setText(text("DESC_CAMPO"));
        }
    }
    table.attachFilterEditors();
}

Widget& createTable(Widget& owner, const IndicatorRow& indicator, PageDataSource& source,
                    const std::string& name, const std::string& items, const PageBuild& build) {
    auto& connection = moduleOf(owner).UniConnection();
    const std::string ranges = indicators::loadValueRanges(connection, indicator.id);
    auto& table = owner.create<TTableBI>(name, indicator.text("TABELA_TOTAL_GRUPO"),
                                         indicator.text("TABELA_TOTAL_GERAL"), ranges, items);
    table.setIDIndicador(std::to_string(indicator.id));
    table.setTituloIndicador(indicator.description);
    table.setConnection(&connection);
    table.setDataSource(&source);
    table.setPaging(indicator.text("PAGINA_GRID") == "1" && build.member != PageMember::Designer,
                    kTableRowsPerPage);
    if (indicator.text("AGRUP_TABELA") == "1") table.setGrouping(indicator.text("AGRUP_CAMPO_TABELA"), true);
    if (build.member != PageMember::Mobile && build.events.cellClick) {
        table.onCellClick = [&table, handler = build.events.cellClick](const std::string& field,
                                                                       const std::string& value) {
            handler(table, field, value);
        };
        if (opensDrillDown(indicator))
            table.set("drill", framework::Json{{"field", groupingField(items)}, {"hint", kDrillHint}});
    }
    attachContextMenu(table, build);
    createFilterBoxes(owner, table, indicator, items);
    return table;
}

// Stacked on the phone: full width, one under the other, fixed in place.
void stack(Widget& component) {
    component.setWidth("100%");
    component.setMargins("0 0 4 0");
    if (dynamic_cast<TpanelBI*>(&component)) component.setFlex(1);
    component.addClientEvent(kStackedAdded);
}

// Filling a drill-down tab; charts and cards can be moved and sized there. The size they report pins their
// pixels, so the class keeps them as wide as the tab when the window is maximised or restored.
void fillTab(Widget& component) {
    const framework::Json& cls = component.get("cls");
    component.setCls((cls.is_string() ? cls.get<std::string>() + " " : std::string()) + "cv-fill-tab");
    component.setWidth("100%");
    component.setHeight("100%");
    component.setFlex(1);
    const bool chart = dynamic_cast<TpanelBI*>(&component) != nullptr;
    auto* card = dynamic_cast<TCardBI*>(&component);
    if (!chart && !card) return;
    if (card) card->setBorder(false);
    makeMovable(component);
}

// On the designer's canvas: borderless like the viewer's cards and rings, moved and sized with the mouse.
void placeOnCanvas(Widget& component) {
    if (dynamic_cast<TCardBI*>(&component) || dynamic_cast<TProgressCircle*>(&component))
        static_cast<framework::TUniPanel&>(component).setBorder(false);
    makeMovable(component);
}

void applyMemberLayout(Widget& component, PageMember member) {
    if (member == PageMember::Mobile) stack(component);
    if (member == PageMember::Detail) fillTab(component);
    if (member == PageMember::Designer) placeOnCanvas(component);
}

// The placement's bounds; on the phone only the height counts.
void place(Widget& component, const Placement& placement, PageMember member) {
    component.setHeight(placement.height);
    if (member == PageMember::Mobile) return;
    component.setWidth(placement.width);
    component.setTop(placement.top);
    component.setLeft(placement.left);
}

void placeFilterCard(Widget& page, const Placement& placement, int n, const PageBuild& build) {
    if (Widget* card = createFilterCardComponent(
            page, placement.indicatorId,
            "CardFiltro" + std::to_string(n) + "_" + std::to_string(placement.indicatorId), build))
        place(*card, placement, build.member);
}

int numberProperty(const Widget& widget, const char* key) {
    const framework::Json& value = widget.get(key);
    return value.is_number() ? value.get<int>() : 0;
}

bool isIndicatorComponent(const Widget& widget) {
    return dynamic_cast<const TpanelBI*>(&widget) || dynamic_cast<const TCardBI*>(&widget) ||
           dynamic_cast<const TTableBI*>(&widget) || dynamic_cast<const TProgressCircle*>(&widget);
}

// Wide enough for the rightmost indicator, so the scroll box around the page reaches it.
void widenToContent(Widget& page) {
    int right = 0;
    for (const auto& child : page.children())
        if (isIndicatorComponent(*child))
            right = std::max(right, numberProperty(*child, "left") + numberProperty(*child, "width"));
    if (right > 0) page.setWidth(right);
}

}  // namespace

void makeMovable(Widget& component) {
    for (const char* event : {kReportResize, kReportMove, kMovableAdded}) component.addClientEvent(event);
}

const char* componentWord(const std::string& kind) {
    if (kind == "Grafico") return "Chart";
    if (kind == "Card") return "Card";
    if (kind == "Tabela") return "Table";
    if (kind == "Progress") return "Progress";
    return "";
}

const std::string& IndicatorRow::text(const std::string& column) const {
    static const std::string empty;
    auto found = columns.find(column);
    return found == columns.end() ? empty : found->second;
}

void buildDashboard(Widget& page, std::int64_t dashboardId, PageBuild& build) {
    db::Connection& connection = moduleOf(page).UniConnection();
    const std::vector<Placement> placements = readPlacements(connection, dashboardId, build.member);
    const std::map<std::int64_t, IndicatorRow> indicators = readIndicators(connection, dashboardId);
    std::vector<Step> steps = planSteps(page, placements, indicators, build.placementCounter);
    try {
        applyOpeningState(steps, build);
        openNewQueries(page, steps);
    } catch (...) {
        dropQueriesFrom(page, steps, 0);
        throw;
    }
    // A query that failed with the bar's values may fail for them alone: the page is built all the same, so
    // that the user can change the bar (or drop a bad saved filter), and its indicators say why.
    const bool filtered =
        build.filterState &&
        std::any_of(build.filterState->entries().begin(), build.filterState->entries().end(),
                    [](const FilterEntry& entry) { return !entry.value.empty(); });
    build.openingFailures.clear();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        build.placementCounter = step.n;
        if (step.placement->filterCard) {
            placeFilterCard(page, *step.placement, step.n, build);
            continue;
        }
        if (!step.indicator) continue;
        if (!step.queryError.empty() && !filtered) {
            dropQueriesFrom(page, steps, i);
            throw std::runtime_error(kQueryFailure + step.queryError);
        }
        if (!step.queryError.empty() && step.createsQuery) build.openingFailures.push_back(step.queryError);
        const std::string name = componentWord(step.indicator->kind) + std::to_string(step.n) + "_" +
                                 std::to_string(step.indicator->id);
        try {
            if (Widget* component =
                    createIndicatorComponent(page, *step.indicator, *step.query.source, name, build)) {
                place(*component, *step.placement, build.member);
                if (!step.queryError.empty())
                    components::showQueryFailure(*component, kQueryFailure + step.queryError);
            }
        } catch (...) {
            dropQueriesFrom(page, steps, i + 1);
            throw;
        }
    }
    if (build.member == PageMember::Desktop) widenToContent(page);
}

Widget* createIndicatorComponent(Widget& owner, const IndicatorRow& indicator, PageDataSource& source,
                                 const std::string& name, const PageBuild& build) {
    db::Query* query = source.dataSet();
    if (!query) throw std::logic_error("createIndicatorComponent: the data source has no query");
    const std::string& kind = indicator.kind;
    const bool built = kind == "Grafico" || kind == "Card" || kind == "Tabela" ||
                       (kind == "Progress" && build.member != PageMember::Detail);
    if (!built) return nullptr;
    const std::string items = indicators::loadIndicatorItems(moduleOf(owner).UniConnection(), indicator.id);
    Widget* component = nullptr;
    if (kind == "Grafico") component = &createChart(owner, indicator, *query, name, items, build);
    if (kind == "Card") component = &createCard(owner, indicator, *query, name, items, build);
    if (kind == "Tabela") component = &createTable(owner, indicator, source, name, items, build);
    if (kind == "Progress") component = &createProgress(owner, indicator, *query, name, build);
    applyMemberLayout(*component, build.member);
    return component;
}

void finishOpeningFilters(Widget& bar, db::Query& barQuery, Widget& page, const PageBuild& build) {
    if (!build.filterState) return applyFilters(bar, barQuery, page);
    if (!build.openingFailures.empty())
        throw std::runtime_error("Erro na rotina de filtros: '" + build.openingFailures.front() + "'");
}

Widget* createOwnQueryIndicator(Widget& page, const IndicatorRow& indicator, const std::string& name, int n,
                                const PageBuild& build) {
    const PageQuery query = createPageQuery(page, indicator, n);
    try {
        if (build.filterState) applyFilterState(*query.query, *build.filterState);
    } catch (const std::exception&) {
        // A state this query cannot take: it opens with its defaults, as the builder's do.
    }
    const std::vector<std::string> errors = runIndicatorQueries(page, {query.query});
    if (!errors.empty() && !errors.front().empty()) {
        destroyPageQuery(page, query);
        throw std::runtime_error(kQueryFailure);
    }
    catalog::addSortIndexes(*query.query);
    Widget* component = nullptr;
    try {
        component = createIndicatorComponent(page, indicator, *query.source, name, build);
    } catch (...) {
        destroyPageQuery(page, query);
        throw;
    }
    if (!component) destroyPageQuery(page, query);
    return component;
}

Widget* createFilterCardComponent(Widget& owner, std::int64_t filterId, const std::string& name,
                                  const PageBuild& build) {
    const db::Result filter = moduleOf(owner).UniConnection().execute(kRealtimeFilterSql, {{"ID", filterId}});
    if (filter.rowCount() == 0) return nullptr;
    const auto columns = rowColumns(filter, 0);
    if (columnText(columns, "TIPO_REALTIME") != "Card") return nullptr;
    auto& card = owner.create<TCardBI>(name);
    card.setIDIndicador(columnText(columns, "ID"));
    card.setTituloIndicador(columnText(columns, "DESC_MACRO"));
    card.setCorTopo(kRealtimeCardTop);
    card.setIndicadorFiltro(1);
    card.DrawCardRealTime();
    // The viewer's context menu exports rows, which a filter card has none of.
    if (build.member == PageMember::Designer) attachContextMenu(card, build);
    applyMemberLayout(card, build.member);
    return &card;
}

FilterSidePanel createFilterSidePanel(Widget& body, const std::string& caption) {
    auto& panel = body.create<framework::TUniPanel>("panelFiltro");
    panel.setCaption(caption);
    panel.setWidth(300);
    panel.setLayout(framework::Layout::Vertical);
    panel.setAlign(framework::BoxAlign::Stretch);
    panel.setCls("fm-dashboard-side");
    panel.setVisible(false);

    auto& controls = panel.create<framework::TUniContainerPanel>("containerFiltro");
    controls.setLayout(framework::Layout::Vertical);
    controls.setAlign(framework::BoxAlign::Stretch);
    controls.setScrollable(true);
    controls.setFlex(1);
    controls.setPadding("8 12 8 12");
    return {panel, controls, framework::createToolbar(panel, "panelBotoesFiltro")};
}

void redrawIndicators(framework::Widget& page) {
    for (const auto& child : page.children()) components::redrawIndicator(*child);
}

}  // namespace corvane::dashboard
