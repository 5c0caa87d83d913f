#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/FilterText.hpp"
#include "db/Query.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Widget.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniLookupList.hpp"

// The dashboard filter bar: its controls, the filter state read back from it, and how that state reaches
// every indicator query of a page. Shared by the desktop and phone viewers, the chart detail window and the
// designer.
//
// A page is the widget that owns the indicator queries (framework::TUniQuery components). Components that
// show an indicator query follow it when they are linked through a PageDataSource the page owns: the
// routines here reopen a query through such a data source, so its controls are told.
namespace corvane::dashboard {

inline constexpr const char* kFilterBarSql =
    "SELECT DA.*, CA.QUERY \n"
    "FROM DASHFILTROS DA LEFT JOIN CADCONSULTA CA ON DA.ID_CONSULTA = CA.ID\n"
    "WHERE \n"
    "1=1 \n"
    "&FILTRO\n"
    "ORDER BY DA.ID_ORDENACAO";

// A data source a page owns beside its queries.
class PageDataSource : public framework::Component, public framework::DataSource {
  public:
    PageDataSource(const std::string& name, db::Query* query) : Component(name), DataSource(name, query) {}
};

// The single-choice list of the bar: the rows (ID, DESCRICAO) of its list query, followed as they change;
// the user may also type.
class FilterLookupList : public framework::TUniLookupList, private framework::DataLink {
  public:
    FilterLookupList(framework::Widget& parent, std::string name);

    void setListSource(framework::DataSource* source);
    db::Query* listQuery() const { return dataSet(); }

  private:
    void dataEvent(framework::DataEvent event) override;
    void readItems();
};

// The entries of a list over a filter list query: one per row (ID, DESCRICAO), in row order.
std::vector<framework::ListItem> listEntries(db::Query& query);

// One saved item of a saved filter: the MACRO of its dashboard filter and the stored value.
using SavedItems = std::vector<std::pair<std::string, std::string>>;

// The items of the user's default saved filter for the dashboard; empty when there is none.
SavedItems readDefaultSavedFilter(db::Connection& connection, const std::string& userKey,
                                  std::int64_t dashboardId);
// The items of one saved filter of the dashboard.
SavedItems readSavedFilter(db::Connection& connection, std::int64_t savedFilterId, std::int64_t dashboardId);

// When buildFilterControls opens the bar's list queries.
enum class ListOpening {
    Now,       // before it makes the controls, side by side
    WithPage,  // when no control's default needs its list's rows, they stay closed for buildDashboard to
               // open side by side with the page's indicator queries; fillFilterLists completes the bar
};

// Creates the bar's controls (and the page's list queries and data sources) from the dashboard's filters and
// sets their defaults: from the user's default saved filter when there is one, else from the filters.
// Reopens the filter-bar query on the dashboard. Throws "Erro ao abrir query do filtro: '%s'".
void buildFilterControls(std::int64_t dashboardId, const std::string& userKey, framework::Widget& bar,
                         db::Query& barQuery, framework::Widget& page,
                         ListOpening opening = ListOpening::Now);
// The bar's list queries of the page still closed.
std::vector<framework::TUniQuery*> closedListQueries(const framework::Widget& page);
// After the page was built: opens the list queries still closed (throws "Erro ao abrir query do filtro:
// '%s'") and gives the bar's multi-select lists their rows.
void fillFilterLists(framework::Widget& bar, framework::Widget& page);

// Reads the bar and the page's realtime filter cards into the filter state and reopens every indicator query
// of the page with it. Throws "Erro ao cria JSON do filtro: '%s'" or "Erro na rotina de filtros: '%s'";
// queries reopened before a failure stay open.
void applyFilters(framework::Widget& bar, db::Query& barQuery, framework::Widget& page);
// The state applyFilters builds, without applying it.
FilterState readFilterState(framework::Widget& bar, db::Query& barQuery, framework::Widget& page);
// The state to build the page with, read from a bar just built; none when it cannot be read (applyFilters
// then says why).
std::optional<FilterState> openingFilterState(framework::Widget& bar, db::Query& barQuery,
                                              framework::Widget& page);
// Sets the macros and bind parameters of a closed query that the state names, as applyFilters does; the
// others keep what they hold. NotANumber for a NUMERO parameter whose value is no number.
void applyFilterState(db::Query& query, const FilterState& state);

// How a page's queries run. fresh: never from results the cache kept. arrived: runs on the calling thread for
// each query as soon as it is taken (its index), before what changed goes to the browser.
struct QueryRun {
    bool fresh = false;
    std::function<void(std::size_t)> arrived;
};

// Opens the closed queries of the page and re-runs the open ones, side by side on connections borrowed from
// the pool (never more at once than the session's and the server's limits; indicator queries before filter
// lists, the slowest first). As each statement is done, on the calling thread, its query is taken, its page
// data source told, its indicators drawn afresh and the batch sent, while the others still run. One entry per
// query: the database's error text, or empty when it ran; a query that failed is left closed. The page's
// indicators over them show that they are working while the queries run, and then the failure of their
// query until it runs again.
std::vector<std::string> runIndicatorQueries(framework::Widget& page,
                                             const std::vector<framework::TUniQuery*>& queries,
                                             const QueryRun& run = {});

// The text typed on the page's realtime filter card of that dashboard filter; empty without one.
std::string realtimeCardText(const framework::Widget& page, std::int64_t filterId);

// Gives the buttons of every realtime filter card on the page the click `apply` (the viewer applies the
// filters and refreshes); an exception it throws goes to `onError` with its text.
void wireRealtimeButtons(framework::Widget& page, const std::function<void()>& apply,
                         const std::function<void(const std::string&)>& onError);

// Re-runs every indicator query of the page with its current macros and parameters, those a failure closed
// included (a passing fault must not leave an indicator blank for good), then calls redrawCharts: the viewer
// passes what redraws its chart panels (they draw from a snapshot of the rows). Throws db::DbError with the
// first failure that its indicators did not show yet: a query that keeps failing is told once.
// fresh: never from results the cache kept ("Atualizar", a timer quicker than the cache).
void refreshIndicators(framework::Widget& page, const std::function<void()>& redrawCharts = {},
                       bool fresh = true);

// What the page tells about figures the cache gave it: "Dados em cache de HH:MM:SS", the time (server's
// local) its oldest cached indicator query was read; empty when every one ran for it.
std::string cachedDataNotice(const framework::Widget& page);

// The filter state for the chart detail window, from the dashboard's filters and the bar.
std::string collectDrillFilterState(framework::Widget& bar, std::int64_t dashboardId);
// Filter id -> value of every bar control that has one, as a saved filter stores it.
std::string collectFilterValues(framework::Widget& bar);

// Every control of the bar back to its default, as buildFilterControls set it: from the user's default saved
// filter when there is one, else from the filters. The lists a cascade narrowed list all their rows again.
void resetFilterControls(const std::string& userKey, std::int64_t dashboardId, framework::Widget& bar,
                         db::Query& barQuery, framework::Widget& page);
// A saved filter's items into the bar's single-choice lists and date pickers; multi-select lists stay.
void applySavedItems(framework::Widget& bar, const SavedItems& items);

// A choice in any list of the bar narrows the lists of the other filters (cascadeFilterSelection).
void wireCascadingFilters(framework::Widget& bar, db::Query& barQuery, framework::Widget& page);
// Reruns every other filter list query of the page with the changed filter's macro expanded; multi-select
// lists keep the ticks still listed.
void cascadeFilterSelection(framework::Widget& control, db::Query& barQuery, framework::Widget& page);

}  // namespace corvane::dashboard
