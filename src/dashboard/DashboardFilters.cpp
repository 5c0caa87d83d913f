/*
 * Builds a dashboard's filter bar, reads it back as a filter state, and runs the page's indicator
 * queries again with that state. Each DASHFILTROS row read through the bar query becomes at most
 * one control on the bar, with its macro as the control's hint and its filter id after the first
 * "_" of its name. Any list query is owned by the page, with a page data source, and is named so
 * that isFilterListQuery finds it and isIndicatorQuery skips it. readFilterState turns the
 * controls, realtime cards and user key into macro and parameter entries. applyFilters sets those
 * entries on every indicator query and reruns them side by side through runIndicatorQueries, while
 * list changes narrow the other lists' macros and a reset widens them again.
 */
#include "dashboard/DashboardFilters.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "catalog/QueryModel.hpp"
#include "components/IndicatorState.hpp"
#include "components/TCardBI.hpp"
#include "db/DbError.hpp"
#include "db/SqlText.hpp"
#include "framework/Dialogs.hpp"
#include "framework/RecordActions.hpp"
#include "framework/data/SideBySide.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

using components::TUniCheckComboBoxBI;
using framework::TUniDatePicker;
using framework::TUniQuery;
using framework::Widget;

namespace {

// readSavedItems appends an "AND ..." condition and an ORDER BY, so the text must end inside the
// WHERE clause. The join gives each saved value its filter's MACRO, so items come out keyed by
// macro.
constexpr const char* kSavedItemsSql =
    "SELECT DA.MACRO, FUI.VALOR_FILTRO\n"
    "FROM FILTRO_USUARIO_ITENS FUI\n"
    "JOIN FILTRO_USUARIO FU ON FU.ID = FUI.ID_FILTRO_USER\n"
    "JOIN DASHFILTROS DA ON FU.ID_DASHBOARD = DA.ID_DASHBOARD AND FUI.ID_DASHFILTROS = DA.ID\n"
    "WHERE FU.ID_DASHBOARD = :ID_DASHBOARD\n";

// Put before the database text on an indicator whose query failed, the same prefix the builder
// throws with.
constexpr const char* kIndicatorFailure = "Erro ao abrir query do indicador: ";
// Run by listValue to get the list query's text again from its ID_CONSULTA.
constexpr const char* kListSqlById = "SELECT QUERY FROM CADCONSULTA WHERE ID = :ID";
// Every filter of the dashboard in id order, read by collectDrillFilterState on its own query
// instead of the bar query.
constexpr const char* kDashboardFiltersSql =
    "SELECT DA.* FROM DASHFILTROS DA WHERE DA.ID_DASHBOARD = :ID_DASHBOARD ORDER BY DA.ID";

// One dashboard filter as the bar works with it.
struct FilterRow {
    std::int64_t id = 0;
    // The filter's name: its bar control's hint, and the key looked up in a FilterState and in
    // SavedItems.
    std::string macro;
    std::string label;
    std::string type;
    // The SQL fragment that expandFragment fills with the chosen literals for a macro filter.
    std::string fragment;
    std::string defaultValue;
    std::string namedDate;
    std::string visible;
    std::string listSql;
    std::int64_t listQueryId = 0;
    // 1 makes the filter a macro, whose value is written into SQL text. Any other value makes it a
    // parameter, which is bound.
    std::int64_t macroFlag = 0;
    std::int64_t multiSelect = 0;
    // 1 makes the filter read its value from a realtime card, not from a bar control.
    std::int64_t realtime = 0;

    bool isMacro() const { return macroFlag == 1; }
    bool shown() const { return visible == "1"; }
};

// A missing column or a null reads as 0, so a row without REALTIME, for example, counts as not
// realtime.
std::int64_t numberOr0(db::Query& query, const char* name) {
    const auto field = query.findField(name);
    return field && !field->isNull() ? field->asInteger() : 0;
}

// A missing column reads as empty text.
std::string textOf(db::Query& query, const char* name) {
    const auto field = query.findField(name);
    return field ? field->asString() : std::string();
}

// Reads the record the query is on; the caller positions it.
FilterRow currentFilter(db::Query& query) {
    FilterRow row;
    row.id = numberOr0(query, "ID");
    row.macro = textOf(query, "MACRO");
    row.label = textOf(query, "DESC_MACRO");
    row.type = textOf(query, "TIPO_FILTRO");
    row.fragment = textOf(query, "CODIGO");
    row.defaultValue = textOf(query, "VALOR_PADRAO");
    row.namedDate = textOf(query, "VLR_PADRAO_DATA");
    row.visible = textOf(query, "VISIVEL");
    row.listSql = textOf(query, "QUERY");
    row.listQueryId = numberOr0(query, "ID_CONSULTA");
    row.macroFlag = numberOr0(query, "TP_MACRO_PARAM");
    row.multiSelect = numberOr0(query, "MULTISELECAO");
    row.realtime = numberOr0(query, "REALTIME");
    return row;
}

// Leaves the cursor on the last record (untouched when there are no rows).
std::vector<FilterRow> filterRows(db::Query& query) {
    std::vector<FilterRow> rows;
    for (int row = 0; row < query.recordCount(); ++row) {
        query.moveTo(row);
        rows.push_back(currentFilter(query));
    }
    return rows;
}

session::TUniMainModule& moduleOf(const Widget& widget) {
    return session::UniMainModule(widget.session());
}

// ASCII case is ignored on both sides, and an empty part matches any text.
bool containsNoCase(std::string_view text, std::string_view part) {
    return db::toUpperAscii(text).find(db::toUpperAscii(part)) != std::string::npos;
}

// createControl puts the filter's macro in the hint, so this is how a control is matched to its
// filter.
std::string hintOf(const Widget& control) {
    return framework::textOf(control.get("hint"));
}

// The first bar control of the filter name, in bar order.
Widget* controlFor(const Widget& bar, const std::string& macro) {
    for (const auto& child : bar.children())
        if (hintOf(*child) == macro) return child.get();
    return nullptr;
}

// The first item with this macro wins; readSavedItems returns items in FUI.ID order.
const std::string* savedValueFor(const SavedItems& items, const std::string& macro) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == macro; });
    return it == items.end() ? nullptr : &it->second;
}

// nullptr for a date picker or any other control, so a cascade then narrows every list.
db::Query* listQueryOf(const Widget& control) {
    if (auto* multi = dynamic_cast<const TUniCheckComboBoxBI*>(&control)) return multi->Dataset();
    if (auto* lookup = dynamic_cast<const FilterLookupList*>(&control)) return lookup->listQuery();
    return nullptr;
}

// Only ids that are items of the list get checked, in list order. For example, items 1, 2, 3 and
// ids {"3", "9"} select just "3", and an empty ids vector clears the choice.
void checkListed(TUniCheckComboBoxBI& list, const std::vector<std::string>& ids) {
    std::vector<std::string> checked;
    for (const auto& item : list.items())
        if (std::find(ids.begin(), ids.end(), item.value) != ids.end()) checked.push_back(item.value);
    list.setSelected(checked);
}

// The condition goes between the WHERE clause and the ORDER BY, and `values` binds :ID_DASHBOARD
// as well as the condition's own parameters. Each result row becomes a (macro, VALOR_FILTRO) pair.
SavedItems readSavedItems(db::Connection& connection, const std::string& condition,
                          const db::NamedValues& values) {
    const db::Result rows =
        connection.execute(std::string(kSavedItemsSql) + condition + "\nORDER BY FUI.ID", values);
    SavedItems items;
    for (int row = 0; row < rows.rowCount(); ++row)
        items.emplace_back(std::string(rows.value(row, 0)), std::string(rows.value(row, 1)));
    return items;
}

// For example, the prefix "Erro na rotina de filtros: " and the message "timeout" give "Erro na
// rotina de filtros: 'timeout'".
std::string failure(const char* prefix, const std::exception& e) {
    return std::string(prefix) + "'" + e.what() + "'";
}

// One error per query, empty for a success; returns the first failure in query order, or nullptr.
const std::string* firstError(const std::vector<std::string>& errors) {
    const auto failed = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return !e.empty(); });
    return failed == errors.end() ? nullptr : &*failed;
}

// ---- building the bar ----

void prepareFilterBar(db::Query& barQuery, std::int64_t dashboardId) {
    // The query is closed first so that the new SQL, macro and parameter take effect when it
    // opens; the macro limits the rows to this dashboard.
    barQuery.close();
    barQuery.setSql(kFilterBarSql);
    barQuery.setMacro("FILTRO", " AND DA.ID_DASHBOARD = :ID_DASHBOARD");
    barQuery.setParam("ID_DASHBOARD", dashboardId);
    barQuery.open();
}

// The filter's list query on the page, closed, with its page data source.
PageDataSource& createListQuery(const FilterRow& row, int n, const std::string& userKey, Widget& page) {
    // The "QueryFiltro_" prefix is what isFilterListQuery matches. Because the name contains
    // "FILTRO", isIndicatorQuery never reruns the query as an indicator. n is the filter's 1-based
    // row position and also names the data source.
    auto& query = page.own<TUniQuery>("QueryFiltro_" + std::to_string(row.id) + "_" + row.macro,
                                      moduleOf(page).DataConnection());
    query.setSql(row.listSql);
    catalog::bindDefaultParams(query, userKey);
    return page.own<PageDataSource>("dataSource" + std::to_string(n), &query);
}

// Opens the bar's list queries side by side (a dashboard's lists often read the same big table); the index
// of the first that failed, with its error, or none.
std::optional<std::pair<std::size_t, std::string>> openListQueries(
    Widget& page, const std::vector<PageDataSource*>& sources) {
    // Filters without a list have a null source and are skipped, and rowOf maps each query back to
    // its row. For example, sources {A, null, B} with B failing give queries {A, B}, rowOf {0, 2},
    // and the result {2, error}.
    std::vector<TUniQuery*> queries;
    std::vector<std::size_t> rowOf;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i]) {
            queries.push_back(static_cast<TUniQuery*>(sources[i]->dataSet()));
            rowOf.push_back(i);
        }
    const std::vector<std::string> errors = runIndicatorQueries(page, queries);
    // The first failure in row order is reported, whatever order the queries finished in.
    for (std::size_t q = 0; q < errors.size(); ++q)
        if (!errors[q].empty()) return std::pair{rowOf[q], errors[q]};
    return std::nullopt;
}

// A list's default (saved or the filter's own) is taken only when listed, so the list must be read first.
bool defaultNeedsItsList(const FilterRow& row, const SavedItems& saved) {
    // With no saved items, the filter's own default decides. With saved items, only this macro's
    // saved value counts, and a missing or empty one needs no list.
    if (row.listSql.empty()) return false;
    const std::string* value = saved.empty() ? &row.defaultValue : savedValueFor(saved, row.macro);
    return value && !value->empty();
}

template <typename Control>
Control& createControl(Widget& bar, const std::string& prefix, int n, const FilterRow& row) {
    // The name is prefix + n + "_" + id, for example "combo3_42". filterIdOf takes everything
    // after the first "_", which gives "42".
    auto& control = bar.create<Control>(prefix + std::to_string(n) + "_" + std::to_string(row.id));
    control.setHint(row.macro);
    control.setFieldLabel(row.label);
    control.setFieldLabelAlign(framework::LabelAlign::Top);
    control.setClearButton(true);
    control.setWidth("90%");
    return control;
}

void setMultiSelectDefault(TUniCheckComboBoxBI& list, const FilterRow& row, const SavedItems& saved) {
    // Items are reloaded first because checkListed only checks listed ids; a closed or absent list
    // query leaves nothing to check.
    if (list.Dataset()) list.setItems(listEntries(*list.Dataset()));
    if (saved.empty()) return checkListed(list, splitIds(row.defaultValue));
    const std::string* value = savedValueFor(saved, row.macro);
    checkListed(list, value ? savedIds(*value) : std::vector<std::string>{});
}

void setLookupDefault(FilterLookupList& list, const FilterRow& row, const SavedItems& saved) {
    // When there are saved items but none for this macro, the value is cleared and the filter's
    // own default is not used.
    if (saved.empty()) return list.setValue(row.defaultValue);
    const std::string* value = savedValueFor(saved, row.macro);
    list.setValue(value ? *value : std::string());
}

void setDateDefault(TUniDatePicker& picker, const FilterRow& row, const SavedItems& saved) {
    // A saved value, even an empty one, takes the place of the computed date default.
    if (!saved.empty()) {
        const std::string* value = savedValueFor(saved, row.macro);
        return picker.setText(value ? *value : std::string());
    }
    // Without saved items, the date comes from the named date, the plain default, whether the
    // filter has a list, and the server's today.
    picker.setText(dateDefault(row.namedDate, row.defaultValue, !row.listSql.empty(), serverToday()));
}

// The control back to the default it was built with.
void setControlDefault(Widget& control, const FilterRow& row, const SavedItems& saved) {
    // Chosen by the control's runtime type; any other widget is left as it is.
    if (auto* multi = dynamic_cast<TUniCheckComboBoxBI*>(&control))
        return setMultiSelectDefault(*multi, row, saved);
    if (auto* lookup = dynamic_cast<FilterLookupList*>(&control))
        return setLookupDefault(*lookup, row, saved);
    if (auto* picker = dynamic_cast<TUniDatePicker*>(&control)) setDateDefault(*picker, row, saved);
}

Widget* createFilterControl(Widget& bar, int n, const FilterRow& row, PageDataSource* listSource,
                            const SavedItems& saved) {
    Widget* control = nullptr;
    // FilterControlKind::None gets no control, so no default is set for it and the caller sets no
    // visibility.
    switch (filterControlKind(row.type, row.macroFlag, row.multiSelect, row.realtime)) {
        case FilterControlKind::MultiSelect: {
            auto& list = createControl<TUniCheckComboBoxBI>(bar, "combo", n, row);
            // A multi-select without a list query has no dataset, so its items stay empty.
            list.setDataset(listSource ? listSource->dataSet() : nullptr);
            control = &list;
            break;
        }
        case FilterControlKind::Lookup: {
            auto& list = createControl<FilterLookupList>(bar, "combo", n, row);
            list.setListSource(listSource);
            control = &list;
            break;
        }
        case FilterControlKind::DatePicker:
            control = &createControl<TUniDatePicker>(bar, "dataPicker", n, row);
            break;
        case FilterControlKind::None:
            return nullptr;
    }
    // The default is set after the list source is attached so that listed keys can be found.
    setControlDefault(*control, row, saved);
    return control;
}

// ---- reading the bar ----

PageDataSource* sourceOf(const Widget& page, const db::Query& query) {
    // Only the page's own components are searched; the first data source over this query is used.
    for (const auto& component : page.components()) {
        auto* source = dynamic_cast<PageDataSource*>(component.get());
        if (source && source->dataSet() == &query) return source;
    }
    return nullptr;
}

// Through the page's data source when there is one, so the controls showing the query follow.
void closeOnPage(const Widget& page, db::Query& query) {
    // A close through the data source reaches the bound controls; FilterLookupList ignores the
    // Closed event and keeps its choice.
    if (auto* source = sourceOf(page, query)) return source->close();
    query.close();
}

// Opens through the page's data source when there is one, so bound controls receive the new rows.
void openOnPage(const Widget& page, db::Query& query) {
    if (auto* source = sourceOf(page, query)) return source->open();
    query.open();
}

template <typename Test>
Widget* findDescendant(const Widget& root, const Test& test) {
    for (const auto& child : root.children()) {
        if (test(*child)) return child.get();
        if (Widget* found = findDescendant(*child, test)) return found;
    }
    return nullptr;
}

// An empty end matches any text.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

// The card the builder names "CardFiltro" + n + "_" + filter id, its left panel, its label panel, its text
// box.
std::string realtimeCardText(const Widget& page, std::int64_t filterId) {
    // The card's name must start with "CardFiltro" (case counts) and end with "_" + id, for
    // example "CardFiltro2_7" for id 7. The inner panels are matched by name with case ignored,
    // and each is searched only inside the one found before it. A step with no match gives empty
    // text.
    const std::string suffix = "_" + std::to_string(filterId);
    const auto named = [](std::string_view part) {
        return [part](const Widget& w) { return containsNoCase(w.name(), part); };
    };
    const Widget* card = findDescendant(page, [&](const Widget& w) {
        return w.name().rfind("CardFiltro", 0) == 0 && endsWith(w.name(), suffix);
    });
    const Widget* left = card ? findDescendant(*card, named("LeftPanel")) : nullptr;
    const Widget* label = left ? findDescendant(*left, named("FLabelPanel")) : nullptr;
    const Widget* box =
        label ? findDescendant(*label,
                               [](const Widget& w) {
                                   return dynamic_cast<const framework::TUniTextField*>(&w) != nullptr;
                               })
              : nullptr;
    // The search above matched only a TUniTextField, so the cast holds.
    return box ? static_cast<const framework::TUniTextField*>(box)->text() : std::string();
}

namespace {

// The chosen values of a control as SQL text: literals, several joined by ",". Empty when nothing is chosen.
std::string controlSqlValue(const Widget& control, std::string_view filterType) {
    // A multi-select gives all its selections as literals of the filter type, a lookup gives its
    // key as one literal, and a date gives its text as a literal.
    if (auto* multi = dynamic_cast<const TUniCheckComboBoxBI*>(&control))
        return sqlLiteralList(multi->selected(), filterType);
    if (auto* lookup = dynamic_cast<const FilterLookupList*>(&control)) {
        const std::string key = lookup->value();
        return key.empty() ? key : sqlLiteral(key, filterType);
    }
    if (auto* picker = dynamic_cast<const TUniDatePicker*>(&control)) {
        const std::string date = picker->text();
        return date.empty() ? date : sqlLiteral(date);
    }
    return {};
}

// The VALOR column of the list row whose ID is the key, from the filter's list query run afresh.
std::string listValue(const FilterRow& row, const std::string& key, session::TUniMainModule& module) {
    // The list's stored query text is read by listQueryId on UniConnection, then run again on
    // DataConnection and searched for ID = key. An unknown stored query, an unlisted key or a
    // missing VALOR column gives empty text.
    const db::Result stored = module.UniConnection().execute(kListSqlById, {{"ID", row.listQueryId}});
    if (stored.rowCount() == 0) return {};
    db::Query list(module.DataConnection());
    list.setSql(std::string(stored.value(0, 0)));
    catalog::bindDefaultParams(list, module.UserKey);
    list.open();
    if (!list.locate("ID", key)) return {};
    const auto value = list.findField("VALOR");
    return value ? value->asString() : std::string();
}

// A parameter filter's raw value from its control.
std::string controlParamValue(const Widget& control, const FilterRow& row, session::TUniMainModule& module) {
    // A parameter takes the chosen row's VALOR, not its ID. A date gives its text, and a
    // multi-select gives nothing.
    if (auto* lookup = dynamic_cast<const FilterLookupList*>(&control)) {
        const std::string key = lookup->value();
        return key.empty() ? key : listValue(row, key, module);
    }
    if (auto* picker = dynamic_cast<const TUniDatePicker*>(&control)) return picker->text();
    return {};
}

FilterEntry entryFor(const FilterRow& row) {
    // The value is left empty, and the macro flag goes in as decimal text, for example 1 becomes
    // "1".
    return {row.macro, {}, row.visible, std::to_string(row.macroFlag), row.type};
}

// The entry of the user-key filter. A macro gets the key bare: stored queries quote it themselves
// ('&SEQ_PLA_USER_LOGIN'). Only a whole number may go into SQL text that way; the key comes from the user
// table, and any other key is refused rather than written in.
FilterEntry userLoginEntry(const FilterRow& row, const std::string& userKey) {
    FilterEntry entry = entryFor(row);
    const bool wholeNumber = !userKey.empty() && std::all_of(userKey.begin(), userKey.end(),
                                                             [](char c) { return c >= '0' && c <= '9'; });
    // Only a macro is checked: a parameter binds the key, so any key passes. For example, "00123"
    // is accepted and "12a" throws.
    if (row.isMacro() && !wholeNumber)
        throw std::invalid_argument("a chave do usuário '" + userKey + "' não é um número inteiro");
    entry.value = userKey;
    return entry;
}

// The entry a bar control gives its filter: the fragment expanded for a macro, the raw value for a parameter.
FilterEntry controlEntry(const FilterRow& row, const Widget* control, session::TUniMainModule& module) {
    FilterEntry entry = entryFor(row);
    // A filter without a bar control still gets an entry, with an empty value.
    if (!control) return entry;
    if (!row.isMacro()) {
        entry.value = controlParamValue(*control, row, module);
        return entry;
    }
    const std::string values = controlSqlValue(*control, row.type);
    // With nothing chosen the macro value stays empty, so the fragment is not written at all.
    if (!values.empty()) entry.value = expandFragment(row.fragment, values);
    return entry;
}

// ---- applying the state ----

std::vector<TUniQuery*> pageQueries(const Widget& page, bool (*wanted)(const TUniQuery&)) {
    // Direct page components only, in page order, kept when `wanted` accepts them.
    std::vector<TUniQuery*> queries;
    for (const auto& component : page.components()) {
        auto* query = dynamic_cast<TUniQuery*>(component.get());
        if (query && wanted(*query)) queries.push_back(query);
    }
    return queries;
}

bool isIndicatorQuery(const TUniQuery& query) {
    // Leaves out unnamed queries, queries without SQL, and any query whose name contains "FILTRO"
    // in any case, which takes in the bar's list queries.
    return !query.Component::name().empty() && !query.sql().empty() &&
           !containsNoCase(query.Component::name(), "FILTRO");
}

bool isFilterListQuery(const TUniQuery& query) {
    return containsNoCase(query.Component::name(), "QUERYFILTRO");
}

db::Value parameterValue(const FilterEntry& entry, const db::Value& previous) {
    // A "no date" value binds as empty text, a number is read from regional format and text passes
    // as it is. Any other filter type keeps the parameter's previous value.
    if (entry.filterType == kTypeDate) return isNoDate(entry.value) ? std::string() : entry.value;
    if (entry.filterType == kTypeNumber) return regionalNumber(entry.value);
    if (entry.filterType == kTypeText) return entry.value;
    return previous;
}

// Closes the query and sets its macros and parameters from the state; reopening is left to the caller.
void setState(TUniQuery& query, const FilterState& state, const Widget& page) {
    // The query is closed before its macros change, so the new SQL is used when the caller reopens
    // it.
    closeOnPage(page, query);
    applyFilterState(query, state);
}

// The fetched rows into the query on the page's thread; its page data source tells the controls. The
// database's error text, or empty.
std::string takeOnPage(const Widget& page, db::Query& query, db::Query::Fetch&& fetch) {
    // Whether the query was open decides which event the controls get: Refreshed or Opened. A
    // DbError closes the query through the page and comes back as text, so one failure does not
    // stop the other queries. Other exceptions propagate.
    const bool wasOpen = query.isOpen();
    try {
        query.takeFetched(std::move(fetch));
    } catch (const db::DbError& error) {
        closeOnPage(page, query);
        return error.what();
    }
    if (auto* source = sourceOf(page, query))
        source->notify(wasOpen ? framework::DataEvent::Refreshed : framework::DataEvent::Opened);
    return {};
}

std::optional<FilterRow> filterNamed(db::Query& barQuery, const std::string& macro) {
    // All bar rows are read again on each call; the first row whose macro matches exactly (case
    // counts) is returned.
    for (FilterRow& row : filterRows(barQuery))
        if (row.macro == macro) return std::move(row);
    return std::nullopt;
}

// Direct bar children only: the multi-selects whose dataset is this query.
std::vector<TUniCheckComboBoxBI*> multiSelectsOver(const Widget& bar, const db::Query& query) {
    std::vector<TUniCheckComboBoxBI*> lists;
    for (const auto& child : bar.children()) {
        auto* list = dynamic_cast<TUniCheckComboBoxBI*>(child.get());
        if (list && list->Dataset() == &query) lists.push_back(list);
    }
    return lists;
}

// A filter list query with the changed filter's macro set; its multi-select lists keep what is still listed.
void narrowList(TUniQuery& list, const std::string& macroName, const std::string& sqlText, const Widget& bar,
                const Widget& page) {
    // Selections are remembered before the query may close, since reopening replaces its rows.
    // Only macros equal to the changed one (case ignored) are set. A list without that macro keeps
    // its rows, but its multi-selects are still refilled. Lookups over the list follow by their
    // own data events.
    const auto lists = multiSelectsOver(bar, list);
    std::vector<std::vector<std::string>> remembered;
    for (auto* multi : lists) remembered.push_back(multi->selected());
    for (const auto& macro : macroNames(list.sql())) {
        if (db::toUpperAscii(macro) != db::toUpperAscii(macroName)) continue;
        closeOnPage(page, list);
        list.setMacro(macro, sqlText);
    }
    if (!list.isOpen()) openOnPage(page, list);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        lists[i]->setItems(listEntries(list));
        checkListed(*lists[i], remembered[i]);
    }
}

// The list queries a cascade narrowed run again with their macros empty, as the bar was built; their
// multi-select lists take the rows back.
void widenNarrowedLists(const Widget& bar, const Widget& page) {
    // A list whose macros are all empty was never narrowed and is skipped. Any other list gets
    // every macro cleared and is reopened.
    for (TUniQuery* list : pageQueries(page, isFilterListQuery)) {
        const auto& macros = list->macros();
        if (std::all_of(macros.begin(), macros.end(), [](const auto& macro) { return macro.second.empty(); }))
            continue;
        closeOnPage(page, *list);
        for (const auto& macro : macroNames(list->sql())) list->setMacro(macro, {});
        openOnPage(page, *list);
        for (auto* multi : multiSelectsOver(bar, *list)) multi->setItems(listEntries(*list));
    }
}

// The filter id a bar control's name ends with (its prefix and number, "_", the id); empty for no such name.
std::string filterIdOf(const Widget& control) {
    // Everything after the first "_": "combo3_42" gives "42" and "dataPicker1_9" gives "9".
    const auto separator = control.name().find('_');
    return separator == std::string::npos ? std::string() : control.name().substr(separator + 1);
}

}  // namespace

// Needs ID and DESCRICAO columns; a closed query or a missing column gives no items.
std::vector<framework::ListItem> listEntries(db::Query& query) {
    std::vector<framework::ListItem> items;
    if (!query.isOpen()) return items;
    const auto id = query.findField("ID");
    const auto text = query.findField("DESCRICAO");
    if (!id || !text) return items;
    // The cursor is put back afterwards. For example, a query on record 1 of 3 is read from 0 to 2
    // and returns to 1.
    const int current = query.recNo();
    for (int row = 0; row < query.recordCount(); ++row) {
        query.moveTo(row);
        items.push_back({id->asString(), text->asString()});
    }
    if (current >= 0) query.moveTo(current);
    return items;
}

FilterLookupList::FilterLookupList(Widget& parent, std::string name)
    : TUniLookupList(parent, std::move(name)) {
    // Lets the user type, and matches the typed text anywhere in an item.
    setAllowTyped(true);
    setAnyMatch(true);
}

void FilterLookupList::setListSource(framework::DataSource* source) {
    // Items are read at once because the source may already be open.
    setDataSource(source);
    readItems();
}

// A list query closes only to run again (a cascade reopens it in the same event): the choice waits for the
// new rows instead of being dropped with the old ones.
void FilterLookupList::dataEvent(framework::DataEvent event) {
    if (event != framework::DataEvent::Closed && framework::changesRows(event)) readItems();
}

// The choice stays when its key is still listed.
void FilterLookupList::readItems() {
    const std::string chosen = value();
    db::Query* query = dataSet();
    setItems(query ? listEntries(*query) : std::vector<framework::ListItem>{});
    setValue(chosen);
}

// The user's saved filter marked PADRAO = 1 for this dashboard. When there is none the result is
// empty, and callers then use each filter's own default.
SavedItems readDefaultSavedFilter(db::Connection& connection, const std::string& userKey,
                                  std::int64_t dashboardId) {
    return readSavedItems(connection, "AND FU.SEQ_PLA_USUARIO = :USUARIO AND FU.PADRAO = 1",
                          {{"ID_DASHBOARD", dashboardId}, {"USUARIO", userKey}});
}

// One saved filter by id, and only when it belongs to this dashboard.
SavedItems readSavedFilter(db::Connection& connection, std::int64_t savedFilterId, std::int64_t dashboardId) {
    return readSavedItems(connection, "AND FU.ID = :ID_FILTRO",
                          {{"ID_DASHBOARD", dashboardId}, {"ID_FILTRO", savedFilterId}});
}

void buildFilterControls(std::int64_t dashboardId, const std::string& userKey, Widget& bar,
                         db::Query& barQuery, Widget& page, ListOpening opening) {
    // The saved items are read before prepareFilterBar reopens barQuery for this dashboard.
    const SavedItems saved = readDefaultSavedFilter(moduleOf(page).UniConnection(), userKey, dashboardId);
    prepareFilterBar(barQuery, dashboardId);
    const std::vector<FilterRow> rows = filterRows(barQuery);
    std::vector<PageDataSource*> listSources;
    // Every list query is created before any opens, so that they can run side by side.
    for (std::size_t i = 0; i < rows.size(); ++i)
        listSources.push_back(rows[i].listSql.empty()
                                  ? nullptr
                                  : &createListQuery(rows[i], static_cast<int>(i) + 1, userKey, page));
    // With WithPage the lists may wait for fillFilterLists. A single filter whose default must be
    // found in its list makes every list open now.
    const bool listsWithPage =
        opening == ListOpening::WithPage && std::none_of(rows.begin(), rows.end(), [&](const FilterRow& row) {
            return defaultNeedsItsList(row, saved);
        });
    std::optional<std::pair<std::size_t, std::string>> failed;
    if (!listsWithPage) failed = openListQueries(page, listSources);
    // The controls before a list that failed are made all the same, as when the lists opened one by one.
    const std::size_t made = failed ? failed->first : rows.size();
    for (std::size_t i = 0; i < made; ++i)
        if (Widget* control =
                createFilterControl(bar, static_cast<int>(i) + 1, rows[i], listSources[i], saved))
            control->setVisible(rows[i].shown());
    if (failed)
        throw std::runtime_error(failure("Erro ao abrir query do filtro: ", db::DbError(failed->second)));
}

std::vector<TUniQuery*> closedListQueries(const Widget& page) {
    // Only lists that are still closed; lists already open keep their rows.
    std::vector<TUniQuery*> closed = pageQueries(page, isFilterListQuery);
    std::erase_if(closed, [](const TUniQuery* query) { return query->isOpen(); });
    return closed;
}

void fillFilterLists(Widget& bar, Widget& page) {
    // Opened one at a time; the first failure throws and leaves the later lists closed.
    for (TUniQuery* query : closedListQueries(page)) {
        try {
            openOnPage(page, *query);
        } catch (const std::exception& e) {
            throw std::runtime_error(failure("Erro ao abrir query do filtro: ", e));
        }
    }
    // Lists that opened before their controls were made already hold their rows.
    for (const auto& child : bar.children())
        if (auto* list = dynamic_cast<TUniCheckComboBoxBI*>(child.get());
            list && list->Dataset() && list->items().empty())
            list->setItems(listEntries(*list->Dataset()));
}

void applyFilterState(db::Query& query, const FilterState& state) {
    // Macro names come from the SQL text. Only macro entries set macros, and a "no date" value
    // clears the macro.
    for (const auto& macro : macroNames(query.sql())) {
        const FilterEntry* entry = state.find(macro);
        if (entry && entry->isMacro())
            query.setMacro(macro, isNoDate(entry->value) ? std::string() : entry->value);
    }
    // Parameters are matched by name to entries that are not macros; a parameter without such an
    // entry keeps its value.
    for (auto& param : query.params()) {
        const FilterEntry* entry = state.find(param.name);
        if (entry && !entry->isMacro()) param.value = parameterValue(*entry, param.value);
    }
}

FilterState readFilterState(Widget& bar, db::Query& barQuery, Widget& page) {
    auto& module = moduleOf(bar);
    FilterState state;
    // A row is used in this order of checks: realtime card, then user login, then macro or visible
    // control. A hidden parameter filter gets no entry, so its parameter keeps its value.
    for (const FilterRow& row : filterRows(barQuery)) {
        if (row.realtime == 1) {
            FilterEntry entry = entryFor(row);
            const std::string typed = realtimeCardText(page, row.id);
            // A macro takes the typed text as one literal in its own place; the card has no fragment.
            entry.value = row.isMacro() && !typed.empty() ? sqlLiteral(typed, row.type) : typed;
            state.add(std::move(entry));
        } else if (isUserLoginFilter(row.macro)) {
            state.add(userLoginEntry(row, module.UserKey));
        } else if (row.isMacro() || row.shown()) {
            state.add(controlEntry(row, controlFor(bar, row.macro), module));
        }
    }
    return state;
}

std::optional<FilterState> openingFilterState(Widget& bar, db::Query& barQuery, Widget& page) {
    // Any failure gives none, so the builder opens the queries with their defaults and
    // applyFilters reports the error later.
    try {
        return readFilterState(bar, barQuery, page);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void applyFilters(Widget& bar, db::Query& barQuery, Widget& page) {
    FilterState state;
    try {
        // NotANumber gets the filter-routine prefix; any other reading failure, such as the
        // refused user key, gets the other prefix.
        state = readFilterState(bar, barQuery, page);
    } catch (const NotANumber& e) {
        throw std::runtime_error(failure("Erro na rotina de filtros: ", e));
    } catch (const std::exception& e) {
        throw std::runtime_error(failure("Erro ao cria JSON do filtro: ", e));
    }
    // Every query gets its state first, then they all run side by side. A query whose state cannot be set
    // stops the routine, but the ones set before it still reopen.
    std::vector<TUniQuery*> ready;
    std::string stateFailure;
    // Queries whose state was set before a failure are in `ready`.
    for (TUniQuery* query : pageQueries(page, isIndicatorQuery)) {
        try {
            setState(*query, state, page);
        } catch (const std::exception& e) {
            stateFailure = failure("Erro na rotina de filtros: ", e);
            break;
        }
        ready.push_back(query);
    }
    // Runs even after a state failure; that failure is thrown before any query error, and
    // otherwise only the first query error is thrown.
    const auto errors = runIndicatorQueries(page, ready);
    if (!stateFailure.empty()) throw std::runtime_error(stateFailure);
    if (const std::string* error = firstError(errors))
        throw std::runtime_error(failure("Erro na rotina de filtros: ", db::DbError(*error)));
}

void wireRealtimeButtons(Widget& page, const std::function<void()>& apply,
                         const std::function<void(const std::string&)>& onError) {
    // Only cards that are direct page children with indicadorFiltro() == 1, and only buttons
    // directly inside a panel whose name contains "RightPanel". Each handler keeps copies of apply
    // and onError, and a failure goes to onError as text instead of leaving the click.
    for (const auto& child : page.children()) {
        auto* card = dynamic_cast<components::TCardBI*>(child.get());
        if (!card || card->indicadorFiltro() != 1) continue;
        for (const auto& panel : card->children()) {
            if (!containsNoCase(panel->name(), "RightPanel")) continue;
            for (const auto& control : panel->children())
                if (auto* button = dynamic_cast<framework::TUniButton*>(control.get()))
                    button->onClick([apply, onError] {
                        try {
                            apply();
                        } catch (const std::exception& error) {
                            onError(error.what());
                        }
                    });
        }
    }
}

std::vector<std::string> runIndicatorQueries(Widget& page, const std::vector<TUniQuery*>& queries,
                                             const QueryRun& run) {
    // shownBy[i] holds the indicators drawn over queries[i]; it lines up with queries, fetches and
    // errors.
    std::vector<std::vector<Widget*>> shownBy;
    bool shown = false;
    for (TUniQuery* query : queries) {
        shownBy.push_back(components::indicatorsOver(page, *query));
        for (Widget* indicator : shownBy.back()) components::showQueryRunning(*indicator, true);
        shown = shown || !shownBy.back().empty();
    }
    // The browser learns now, not with the rows, that these indicators are working.
    if (shown) page.session().flush();
    std::vector<db::Query::Fetch> fetches;
    std::vector<bool> background;
    fetches.reserve(queries.size());
    for (TUniQuery* query : queries) {
        // Fetches are prepared before the side-by-side run, each with the run's fresh flag. Filter
        // list queries are marked as background.
        fetches.push_back(query->prepareFetch());
        fetches.back().setFresh(run.fresh);
        background.push_back(isFilterListQuery(*query));
    }
    // One slot per query; a slot left empty means that query succeeded.
    std::vector<std::string> errors(queries.size());
    // The callback runs once per query as its rows arrive, with i the query's index; arrival order
    // may differ from the order of `queries`.
    framework::runSideBySide(moduleOf(page).dataSessionConnection(), fetches, background, [&](std::size_t i) {
        errors[i] = takeOnPage(page, *queries[i], std::move(fetches[i]));
        // An empty failure clears any failure the indicator showed before.
        const std::string failure = errors[i].empty() ? std::string() : kIndicatorFailure + errors[i];
        for (Widget* indicator : shownBy[i]) {
            components::showQueryRunning(*indicator, false);
            components::showQueryFailure(*indicator, failure);
            components::redrawIndicator(*indicator);
        }
        // `arrived` is called after that query's indicators are redrawn.
        if (run.arrived) run.arrived(i);
        // The first figures drawn are worth more than a mask over the page until the last.
        if (!shownBy[i].empty()) framework::liftWaitMask(page.session());
        page.session().flush();
    });
    return errors;
}

void refreshIndicators(Widget& page, const std::function<void()>& redrawCharts, bool fresh) {
    // failingBefore records, for each query, whether one of its indicators already showed a
    // failure. Only a query that starts failing throws, the first in query order; one that fails
    // again stays quiet.
    const std::vector<TUniQuery*> queries = pageQueries(page, isIndicatorQuery);
    std::vector<bool> failingBefore;
    for (TUniQuery* query : queries) {
        const auto indicators = components::indicatorsOver(page, *query);
        failingBefore.push_back(
            std::any_of(indicators.begin(), indicators.end(),
                        [](const Widget* indicator) { return components::showsQueryFailure(*indicator); }));
    }
    const auto errors = runIndicatorQueries(page, queries, {fresh, {}});
    if (redrawCharts) redrawCharts();  // the queries that refreshed show their rows even when one failed
    for (std::size_t i = 0; i < errors.size(); ++i)
        if (!errors[i].empty() && !failingBefore[i]) throw db::DbError(errors[i]);
}

std::string cachedDataNotice(const Widget& page) {
    // The oldest cache time among the indicator queries; when none is cached the notice is empty.
    std::optional<std::chrono::system_clock::time_point> oldest;
    for (const TUniQuery* query : pageQueries(page, isIndicatorQuery))
        if (const auto asOf = query->cachedAsOf(); asOf && (!oldest || *asOf < *oldest)) oldest = asOf;
    if (!oldest) return {};
    // Local time as HH:MM:SS, for example "Dados em cache de 14:05:09"; the eight characters and
    // the terminator fit the 16-byte buffer.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*oldest);
    std::tm local{};
    localtime_r(&seconds, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    return std::string("Dados em cache de ") + clock;
}

std::string collectDrillFilterState(Widget& bar, std::int64_t dashboardId) {
    auto& module = moduleOf(bar);
    // The filters are read from DASHFILTROS directly, not through the bar query, and realtime rows
    // go through controlEntry like any other.
    db::Query filters(module.UniConnection());
    filters.setSql(kDashboardFiltersSql);
    filters.setParam("ID_DASHBOARD", dashboardId);
    filters.open();
    FilterState state;
    // The user key entry is always added; any other entry is added only when it has a value.
    for (const FilterRow& row : filterRows(filters)) {
        if (isUserLoginFilter(row.macro)) {
            state.add(userLoginEntry(row, module.UserKey));
            continue;
        }
        FilterEntry entry = controlEntry(row, controlFor(bar, row.macro), module);
        if (!entry.value.empty()) state.add(std::move(entry));
    }
    return drillStateText(state);
}

// Keyed by the filter id from each control's name, not by macro. A multi-select's choice is joined
// without a filter type. Controls with nothing chosen, or without a "_" in their name, are left
// out.
std::string collectFilterValues(Widget& bar) {
    SavedValues values;
    for (const auto& child : bar.children()) {
        std::string value;
        if (auto* multi = dynamic_cast<const TUniCheckComboBoxBI*>(child.get()))
            value = sqlLiteralList(multi->selected());
        else if (auto* lookup = dynamic_cast<const FilterLookupList*>(child.get()))
            value = lookup->value();
        else if (auto* picker = dynamic_cast<const TUniDatePicker*>(child.get()))
            value = picker->text();
        const std::string filterId = filterIdOf(*child);
        if (!value.empty() && !filterId.empty()) values.emplace_back(filterId, std::move(value));
    }
    return savedValuesText(values);
}

// Each lookup and date picker gets its macro's saved value, or empty when there is none;
// multi-selects are not changed here.
void applySavedItems(Widget& bar, const SavedItems& items) {
    for (const auto& child : bar.children()) {
        const std::string* saved = savedValueFor(items, hintOf(*child));
        const std::string value = saved ? *saved : std::string();
        if (auto* lookup = dynamic_cast<FilterLookupList*>(child.get()))
            lookup->setValue(value);
        else if (auto* picker = dynamic_cast<TUniDatePicker*>(child.get()))
            picker->setText(value);
    }
}

// Lists are widened before the defaults are set, so the multi-selects are refilled when
// setMultiSelectDefault checks their ids. Each control is matched to its row by the id in its
// name.
void resetFilterControls(const std::string& userKey, std::int64_t dashboardId, Widget& bar,
                         db::Query& barQuery, Widget& page) {
    const SavedItems saved = readDefaultSavedFilter(moduleOf(bar).UniConnection(), userKey, dashboardId);
    widenNarrowedLists(bar, page);
    const std::vector<FilterRow> rows = filterRows(barQuery);
    for (const auto& child : bar.children()) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const FilterRow& filter) {
            return filterIdOf(*child) == std::to_string(filter.id);
        });
        if (row != rows.end()) setControlDefault(*child, *row, saved);
    }
}

// Only multi-selects and lookups whose name contains "combo" (case ignored). Handlers hold
// barQuery and page by reference, so both must outlive the bar's controls. A failure is shown as a
// message.
void wireCascadingFilters(Widget& bar, db::Query& barQuery, Widget& page) {
    for (const auto& child : bar.children()) {
        auto* list = dynamic_cast<framework::TUniFormField*>(child.get());
        const bool isList = dynamic_cast<TUniCheckComboBoxBI*>(list) || dynamic_cast<FilterLookupList*>(list);
        if (!isList || !containsNoCase(list->name(), "COMBO")) continue;
        list->onChange([list, &barQuery, &page] {
            try {
                cascadeFilterSelection(*list, barQuery, page);
            } catch (const std::exception& e) {
                framework::showMessage(list->session(), e.what());
            }
        });
    }
}

// An unknown macro gives an empty FilterRow, so the type and fragment are empty. With nothing
// chosen the macro text is empty, which clears that macro in the other lists and widens them. The
// control's own list is skipped so that its items stay, and the control's parent is taken as the
// bar.
void cascadeFilterSelection(Widget& control, db::Query& barQuery, Widget& page) {
    const std::string macro = hintOf(control);
    const FilterRow changed = filterNamed(barQuery, macro).value_or(FilterRow{});
    const std::string values = controlSqlValue(control, changed.type);
    const std::string sqlText = values.empty() ? values : expandFragment(changed.fragment, values);
    const db::Query* own = listQueryOf(control);
    Widget& bar = *control.parent();
    for (TUniQuery* list : pageQueries(page, isFilterListQuery))
        if (list != own) narrowList(*list, macro, sqlText, bar, page);
}

}  // namespace corvane::dashboard
