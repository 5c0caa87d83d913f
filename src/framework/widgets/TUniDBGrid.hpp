#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Widget.hpp"
#include "framework/data/DataSource.hpp"

namespace corvane::framework {

class TUniDBGrid;

enum class SummaryKind { None, Sum, Count, Average };

// How a cell, a group summary or a total is drawn.
struct CellStyle {
    bool bold = false;
    bool italic = false;
    std::string fontColor;  // a CSS colour; empty: the grid's own

    bool isPlain() const { return !bold && !italic && fontColor.empty(); }
    bool operator==(const CellStyle&) const = default;
};

// One column's figures over a set of rows.
struct SummaryValues {
    double sum = 0;  // of the values that read as numbers; null counts as 0
    int count = 0;   // rows
    double average() const { return count == 0 ? 0 : sum / count; }
};

// What a summary cell shows.
struct SummaryText {
    SummaryText(std::string text, CellStyle style = {}, std::optional<double> number = std::nullopt,
                std::optional<int> decimals = std::nullopt)
        : text(std::move(text)), style(std::move(style)), number(number), decimals(decimals) {}

    std::string text;
    CellStyle style;
    std::optional<double> number;  // the figure behind a plain number text, for exports
    std::optional<int> decimals;   // how many of its decimals the text shows
};

// A text filter editor in a column's header. The browser reports its text once the user stopped typing for
// changeDelayMs.
struct ColumnFilter {
    explicit ColumnFilter(std::string placeholder = {}, std::string text = {})
        : placeholder(std::move(placeholder)), text(std::move(text)) {}

    std::string placeholder;
    std::string text;  // shown at first
    bool upperCase = false;
    bool clearButton = true;
    int changeDelayMs = 250;
};

struct ActionButton {
    std::string hint;
    std::string iconCls;
};

// A column of a grid: a field of the dataset, or buttons (an action column). Setters return the column so a
// screen can chain them; every change reaches the browser.
class GridColumn {
  public:
    GridColumn(TUniDBGrid& grid, std::string fieldName, std::string title);
    GridColumn(const GridColumn&) = delete;
    GridColumn& operator=(const GridColumn&) = delete;

    const std::string& fieldName() const { return fieldName_; }  // empty for an action column
    const std::string& title() const { return title_; }
    bool visible() const { return visible_; }
    bool editable() const { return editable_; }
    const std::vector<std::string>& editorItems() const { return editorItems_; }
    bool memo() const { return memo_; }
    bool sortable() const { return sortable_; }
    SummaryKind summary() const { return summary_; }
    const std::optional<ColumnFilter>& filter() const { return filter_; }
    const std::vector<ActionButton>& actions() const { return actions_; }
    bool isAction() const { return !actions_.empty(); }
    int width() const { return width_; }
    // Its place among the grid's columns.
    int index() const;

    GridColumn& setTitle(std::string title);
    GridColumn& setWidth(int pixels);
    GridColumn& setFlex(int flex);
    GridColumn& setVisible(bool visible);
    GridColumn& setEditable(bool editable);
    // Makes the column editable with a drop-down list of these values.
    GridColumn& setEditorItems(std::vector<std::string> items);
    // Long text: line breaks are shown, and the editor (if editable) takes several lines.
    GridColumn& setMemo(bool memo);
    GridColumn& setSortable(bool sortable);
    GridColumn& setSummary(SummaryKind kind);
    GridColumn& setFilter(ColumnFilter filter);
    GridColumn& addActionButton(std::string hint, std::string iconCls);

    // The browser's description of the column.
    Json describe() const;

  private:
    friend class TUniDBGrid;
    GridColumn& changed();

    TUniDBGrid& grid_;
    std::string fieldName_;
    std::string title_;
    int width_ = 0;
    int flex_ = 0;
    bool visible_ = true;
    bool editable_ = false;
    std::vector<std::string> editorItems_;
    bool memo_ = false;
    bool sortable_ = true;
    SummaryKind summary_ = SummaryKind::None;
    std::optional<ColumnFilter> filter_;
    std::vector<ActionButton> actions_;
};

// The rows of one group, consecutive in the grid's order.
struct GridGroup {
    std::string key;  // the group field's text in these rows
    int firstRow = 0;
    int rowCount = 0;
    std::vector<SummaryValues> values;              // per column
    std::vector<std::optional<SummaryText>> texts;  // per column; none where the column has no summary
};

// The grid's order of the dataset's rows, with the groups and the figures computed over all rows.
struct GridLayout {
    int rowCount = 0;
    std::vector<int> order;  // dataset positions in the grid's order; empty: the dataset's own order
    std::vector<GridGroup> groups;
    std::vector<SummaryValues> totals;                   // per column
    std::vector<std::optional<SummaryText>> totalTexts;  // per column

    int keyAt(int position) const {
        return order.empty() ? position : order[static_cast<std::size_t>(position)];
    }
};

// One cell as the grid shows it.
struct GridCell {
    std::optional<std::string> value;  // the database's text; none for null
    std::string text;                  // the display text
    CellStyle style;
};

enum class DropPosition { Before, After };

// Rows dragged onto a grid.
struct RowDrop {
    TUniDBGrid* source = nullptr;  // the grid they came from; the target itself for a move within it
    std::vector<int> keys;         // the source's rows; the first is the dragged one
    std::optional<int> targetKey;  // the target's row they were dropped on; none: after the last row
    DropPosition position = DropPosition::Before;
};

// A grid over a data source. Rows reach the browser a page (or, without paging, a chunk) at a time, when it
// asks for them; a row is identified by its key, the record's position in the dataset's order. Grouping,
// summaries and sorting are done on the server, over all rows. The wire protocol is in docs/grid.md.
//
// A result of more than kServerPagingAbove rows is not held: its dataset keeps a window of rows and the
// grid asks the database for each page, the count, the totals, the sort order and the column filters (the
// stored statement as a subquery). Such a grid is not grouped. Its first page goes out before the row
// count and the totals, which take a scan of the whole result: they follow as a reload. The open itself
// reads no more rows than the first page needs when more follow: that page goes out from them, and the
// result is read again (held whole up to kServerPagingAbove rows, else a window) after it.
//
// Grids built on this one override the protected hooks (cell text and style, summary texts, sorting,
// filtering, column description); screens set the on... handlers (the grid's browser events are its own).
class TUniDBGrid : public Widget, private DataLink {
  public:
    static constexpr int kMaxRowsPerRequest = 500;
    static constexpr std::int64_t kServerPagingAbove = 10000;
    // A server-paged grid holds its groups (key, count, sums): past this many it shows its rows ungrouped.
    static constexpr std::size_t kMaxServerGroups = 2000;

    TUniDBGrid(Widget& parent, std::string name);
    const char* kind() const override { return "grid"; }

    // ---- data ----
    // The dataset, opened after this, holds at most kServerPagingAbove rows (see above).
    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return DataLink::dataSource(); }
    db::Query* dataSet() const { return DataLink::dataSet(); }

    // ---- columns ----
    GridColumn& addColumn(std::string fieldName, std::string title);
    GridColumn& addActionColumn(std::string title);
    const std::vector<std::unique_ptr<GridColumn>>& columns() const { return columns_; }
    GridColumn* findColumn(std::string_view fieldName) const;
    // The visible columns that show a field, in order: what the browser and the exports get.
    std::vector<const GridColumn*> dataColumns() const;
    void clearColumns();

    // ---- appearance and behaviour ----
    void setTitle(std::string title) { set("title", std::move(title)); }
    void setLoadMask(std::string text) { set("loadMask", std::move(text)); }
    // Shown in place of the rows when there are none.
    void setEmptyText(std::string text) { set("emptyText", std::move(text)); }
    void setCheckboxSelect(bool checkboxes) { set("checkboxSelect", checkboxes); }
    void setMultiSelect(bool multiSelect) { set("multiSelect", multiSelect); }
    // A page of pageSize rows at a time, with a pager; without paging, rows arrive in chunks while scrolling.
    void setPaging(bool paging, int pageSize = 25);
    void setChunkSize(int rows);
    // Groups the rows by a field (empty: no grouping). The grid then orders the rows by that field.
    void setGrouping(std::string fieldName, bool collapsible = true, bool startCollapsed = false);
    const std::string& groupField() const { return groupField_; }
    void setGroupSummaries(bool shown);
    void setGrandTotal(bool shown);
    bool groupSummaries() const { return groupSummaries_; }
    bool grandTotal() const { return grandTotal_; }
    void setFilterClearButton(bool shown) { set("filterClearButton", shown); }
    // Rows can be dragged to another place of this grid.
    void setRowDragDrop(bool enabled) { set("rowDragDrop", enabled); }
    bool rowDragDrop() const { return get("rowDragDrop") == true; }
    // Rows can be dragged between grids of the same (non-empty) group.
    void setDragGroup(std::string group) { set("dragGroup", std::move(group)); }
    std::string dragGroup() const;

    // ---- rows ----
    // The figures and order over all rows, computed when first needed after the data changed.
    const GridLayout& layout();
    // Reads the rows at positions [begin, end) of the grid's order, with the cells of dataColumns(), and
    // returns to the dataset's current record afterwards.
    void readRows(int begin, int end,
                  const std::function<void(int key, const std::vector<GridCell>&)>& visit);
    // Asks the browser to fetch the rows again, at the page of the current record.
    void reload();
    // Makes a row the dataset's current record.
    void moveToKey(int key);

    // ---- selection (check boxes or highlighted rows in the browser) ----
    std::vector<int> selectedKeys() const;
    // Runs the action with each selected row as the dataset's current record, in selection order. Rows the
    // action deletes do not throw the later keys off.
    void forEachSelected(const std::function<void()>& action);

    // ---- events ----
    std::function<void(const std::string& fieldName, const std::string& value)> onCellClick;
    std::function<void(GridColumn& column, const std::string& value)> onColumnFilter;
    std::function<void()> onClearFilters;
    std::function<void(GridColumn& column, int button)> onColumnAction;  // the row is the current record
    std::function<void(const RowDrop& drop)> onDropRows;  // the dragged row is the source's current record
    std::function<CellStyle(const GridColumn& column, const db::Field& field)> onCellStyle;
    std::function<std::optional<SummaryText>(const GridColumn& column, const GridGroup& group)>
        onGroupSummary;
    std::function<std::optional<SummaryText>(const GridColumn& column, const SummaryValues& values)>
        onGrandTotal;

    void applyClientState(const Json& state) override;

  protected:
    // ---- hooks ----
    // The text of a cell (the current record's field): raw database text unless overridden.
    virtual std::string cellText(const GridColumn& column, const db::Field& field);
    // Whether a value typed into a cell of the current record is stored; a refused one is dropped and the
    // browser shows the stored cell again.
    virtual bool acceptEdit(const GridColumn& /*column*/, const std::string& /*text*/) { return true; }
    virtual CellStyle cellStyle(const GridColumn& column, const db::Field& field);
    // Summary texts: onGroupSummary / onGrandTotal when set and answering, else the column's summary kind.
    virtual std::optional<SummaryText> groupSummary(const GridColumn& column, const GridGroup& group);
    virtual std::optional<SummaryText> grandTotalSummary(const GridColumn& column,
                                                         const SummaryValues& values);
    // The text of a summary figure.
    virtual std::string numberText(double value) const;
    // Orders the dataset by a column: through its index F_index_asc / F_index_des (added when missing).
    virtual void sortBy(const GridColumn& column, bool descending);
    // onColumnFilter when set; else the rows whose text in each filtered column contains the typed text.
    virtual void filterColumn(GridColumn& column, const std::string& value);
    virtual void clearFilters();
    // Whether a column's filter acts through the statement (its parameters and a refresh) rather than as the
    // grid's own contains-filter: by default, when the screen set onColumnFilter.
    virtual bool filterInStatement(const GridColumn& /*column*/) const {
        return static_cast<bool>(onColumnFilter);
    }
    // The contains-filters of the columns whose filter is the grid's own, over the held rows (a server-paged
    // grid applies them in SQL with each page).
    void applyContainsFilters();
    // Adds browser options to a column's description.
    virtual void describeColumn(const GridColumn& /*column*/, Json& /*description*/) const {}

    void dataEvent(DataEvent event) override;

  private:
    friend class GridColumn;
    void columnsChanged();
    void invalidateLayout();
    bool layoutStale() const;
    void computeLayout();
    void computeSummaryTexts();
    SummaryText defaultSummary(const GridColumn& column, const SummaryValues& values) const;
    bool hasSummaries() const;
    Json summaryJson(const std::vector<std::optional<SummaryText>>& texts) const;
    bool validKey(int key) const;
    bool serverPaged() const;
    void shareFirstRequestSize();
    bool answerableFromFirstRows(int rows);
    db::WindowSpec windowSpec() const;
    void computeServerLayout(db::Query& query);
    bool computeServerGroups(db::Query& query, const db::Field& groupField,
                             const std::vector<std::size_t>& summed, const std::vector<std::string>& fields);
    void deferExactLayout();
    void finishExactLayout();
    int currentKey() const;
    // The column an event names by its index: any column, or only a visible one that shows a field.
    GridColumn* columnAt(const Json& index) const;
    GridColumn* dataColumnAt(const Json& index) const;

    void answerRows(const Json& request);
    Json answerPage(int pageNumber, int size);
    int requestSize(int asked) const;
    std::optional<Json> pushablePage(int pageNumber);
    Json page(int page, int size);
    void applySortRequest(const Json& sort);
    void cellClicked(const Json& data);
    void actionClicked(const Json& data);
    void cellEdited(const Json& data);
    void columnFiltered(const Json& data);
    void filtersCleared();
    void rowsDropped(const Json& data);
    void showCurrent();
    int pageOfCurrent() const;
    // Asks the browser to fetch that page (0: the page it shows), once the event is over.
    void reloadAt(int page);
    void queueReload(int page);
    void sendReload();

    std::vector<std::unique_ptr<GridColumn>> columns_;
    std::string groupField_;
    bool groupSummaries_ = true;
    bool grandTotal_ = true;
    std::string sortField_;
    bool sortDescending_ = false;

    GridLayout layout_;
    bool layoutValid_ = false;
    // A server-paged grid answers a page before it counts (a full scan): the count follows in a later event.
    bool exactCount_ = false;
    int provisionalRows_ = 0;  // while answering a page: rows enough for it and one more
    bool countPending_ = false;
    std::string layoutIndex_;     // the dataset's index when the layout was computed
    bool serverGrouped_ = false;  // a server-paged grid whose groups come from SQL
    bool groupNoticeShown_ = false;

    std::vector<int> selected_;
    std::vector<Json> pendingRequests_;  // asked while the dataset was being edited
    bool answering_ = false;
    int reloads_ = 0;
    bool reloadQueued_ = false;
    int reloadPage_ = 0;
};

}  // namespace corvane::framework
