/*
 * Serves a data-bound grid to the browser a page at a time. Every column change describes all
 * columns into the "columns" property again and drops the cached layout (row count, row order,
 * groups and summaries). A dataset held in memory is grouped and summed here by scanning its rows.
 * For a windowed dataset, the counts, groups and sums come from the dataset's window queries. Row
 * requests arrive as "rows" events and are answered through callClient; they wait in
 * pendingRequests_ while the data source edits. Reloads are queued at most once per event and sent
 * before the session flushes.
 */
#include "framework/widgets/TUniDBGrid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "db/DisplayFormat.hpp"
#include "framework/Dialogs.hpp"
#include "framework/Session.hpp"
#include "framework/data/FieldBinding.hpp"

namespace corvane::framework {

namespace {

// The duration passed to toast() with each notice this file shows.
constexpr int kNoticeMs = 8000;
// Shown through toast() the first time server grouping finds more groups than it can hold.
constexpr const char* kTooManyGroupsNotice =
    "A tabela não está agrupada: o resultado tem mais de 2.000 grupos. Refine os filtros para vê-la "
    "agrupada.";

// Browser values may come as JSON integers or as decimal texts. "12" gives 12, while "12a", "" or
// 1.5 give nothing, because the whole text must parse.
std::optional<int> intOf(const Json& value) {
    if (value.is_number_integer()) return value.get<int>();
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    int n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return n;
}

// Only JSON strings count here: numbers and everything else read as "".
std::string textOf(const Json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Missing keys and inputs that are not objects yield a shared static null. Callers can then chain
// lookups on any browser payload without checks, and the reference stays valid after the call.
const Json& member(const Json& object, const char* key) {
    static const Json kNull;
    if (!object.is_object()) return kNull;
    auto it = object.find(key);
    return it == object.end() ? kNull : *it;
}

// The whole text must be a number: "3.5" gives 3.5, while "3.5 kg", " 3" and "" give nothing,
// because from_chars takes no leading blank.
std::optional<double> numberIn(std::string_view text) {
    double number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

// Returns the dataset to the record that was current, however the reading in between ends.
class RecordKeeper {
  public:
    // Records the current record number at construction.
    explicit RecordKeeper(db::Query& query) : query_(query), recNo_(query.recNo()) {}
    ~RecordKeeper() {
        // Moves back only when the dataset is still open and somewhere else, so a scope that
        // closed the dataset is not followed by a move.
        if (query_.isOpen() && query_.recNo() != recNo_) query_.moveTo(recNo_);
    }
    RecordKeeper(const RecordKeeper&) = delete;
    RecordKeeper& operator=(const RecordKeeper&) = delete;

  private:
    db::Query& query_;
    int recNo_;
};

// Set while a flag must hold for a scope, whatever way it is left.
class FlagScope {
  public:
    // On exit the flag is set to false, whatever it held before the scope began.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// Holds a value for a scope, whatever way it is left.
class ValueScope {
  public:
    // Restores the saved value on exit. answerPage uses this to give provisionalRows_ a value for
    // the length of one answer.
    ValueScope(int& value, int scoped) : value_(value), saved_(value) { value_ = scoped; }
    ~ValueScope() { value_ = saved_; }
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;

  private:
    int& value_;
    int saved_;
};

// Only attributes that differ from the default are written, so a plain style gives {}.
Json styleJson(const CellStyle& style) {
    Json json = Json::object();
    if (style.bold) json["bold"] = true;
    if (style.italic) json["italic"] = true;
    if (!style.fontColor.empty()) json["color"] = style.fontColor;
    return json;
}

// Kinds without a browser name, None among them, give "". describe() calls this only for kinds
// other than None.
const char* summaryName(SummaryKind kind) {
    switch (kind) {
        case SummaryKind::Sum:
            return "sum";
        case SummaryKind::Count:
            return "count";
        case SummaryKind::Average:
            return "average";
        default:
            return "";
    }
}

// Group keys order as numbers when the field is numeric and both read as numbers, else as texts.
bool groupKeyLess(const std::string& a, const std::string& b, bool numeric) {
    // With numeric keys "9" sorts before "10". If either key fails to parse (an empty key, say),
    // the pair compares as texts, and there "10" comes before "9".
    if (numeric) {
        const auto x = numberIn(a), y = numberIn(b);
        if (x && y) return *x < *y;
    }
    return a < b;
}

// What one pass over the rows reads: each row's group key and the figures of the summed columns.
struct RowScan {
    std::vector<std::size_t> columns;  // indexes of the summed columns
    std::vector<std::string> keys;     // per row, when grouping
    std::vector<double> figures;       // per row, per summed column

    // The figures are row-major: summed column s of row r sits at r × columns.size() + s. Each row
    // adds one to the count of every summed column, even when its text was not a number.
    void addTo(std::vector<SummaryValues>& values, std::size_t row) const {
        for (std::size_t s = 0; s < columns.size(); ++s) {
            values[columns[s]].sum += figures[row * columns.size() + s];
            ++values[columns[s]].count;
        }
    }
};

// Reads every record once, by position. Summed columns whose field the query lacks are skipped,
// and a text that does not parse as a number counts as 0. RecordKeeper restores the current record
// afterwards, however the loop ends.
RowScan scanRows(db::Query& query, const std::vector<std::unique_ptr<GridColumn>>& columns,
                 const std::optional<db::Field>& groupField) {
    RowScan scan;
    std::vector<db::Field> fields;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c]->summary() == SummaryKind::None) continue;
        if (auto field = query.findField(columns[c]->fieldName())) {
            scan.columns.push_back(c);
            fields.push_back(*field);
        }
    }
    // The buffers are sized before reading: 1000 rows with 2 summed columns make 2000 figures.
    const auto n = static_cast<std::size_t>(query.recordCount());
    if (groupField) scan.keys.resize(n);
    scan.figures.resize(n * fields.size());
    RecordKeeper keeper(query);
    for (std::size_t row = 0; row < n; ++row) {
        query.moveTo(static_cast<int>(row));
        if (groupField) scan.keys[row] = fieldDisplayText(*groupField);
        for (std::size_t s = 0; s < fields.size(); ++s)
            scan.figures[row * fields.size() + s] = numberIn(fields[s].asString()).value_or(0);
    }
    return scan;
}

// Orders the rows by their group keys (keeping the dataset's order within a group) and sums each group.
void groupRows(GridLayout& layout, const RowScan& scan, bool numericKeys, std::size_t columnCount) {
    const auto& keys = scan.keys;
    // The order starts as 0..n-1, and the stable sort keeps the dataset's order among equal keys.
    // order[position] is the record shown at that position.
    layout.order.resize(keys.size());
    std::iota(layout.order.begin(), layout.order.end(), 0);
    std::stable_sort(layout.order.begin(), layout.order.end(), [&](int a, int b) {
        return groupKeyLess(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)],
                            numericKeys);
    });
    // A group is cut wherever the key changes in sorted order. Keys B, A, B give the order 1, 0,
    // 2, a group A with firstRow 0 and 1 row, and a group B with firstRow 1 and 2 rows.
    for (std::size_t position = 0; position < keys.size(); ++position) {
        const auto row = static_cast<std::size_t>(layout.order[position]);
        if (layout.groups.empty() || layout.groups.back().key != keys[row]) {
            GridGroup group;
            group.key = keys[row];
            group.firstRow = static_cast<int>(position);
            group.values.assign(columnCount, {});
            group.texts.assign(columnCount, std::nullopt);
            layout.groups.push_back(std::move(group));
        }
        ++layout.groups.back().rowCount;
        scan.addTo(layout.groups.back().values, row);
    }
}

}  // namespace

// ---- GridColumn ----

GridColumn::GridColumn(TUniDBGrid& grid, std::string fieldName, std::string title)
    : grid_(grid), fieldName_(std::move(fieldName)), title_(std::move(title)) {}

// Finds this column's position by pointer identity, in time linear in the number of columns.
int GridColumn::index() const {
    const auto& columns = grid_.columns();
    auto it = std::find_if(columns.begin(), columns.end(), [&](const auto& c) { return c.get() == this; });
    return static_cast<int>(it - columns.begin());
}

// Every setter ends here, so each change describes all columns again and drops the layout.
// Chaining several setters repeats that work.
GridColumn& GridColumn::changed() {
    grid_.columnsChanged();
    return *this;
}

GridColumn& GridColumn::setTitle(std::string title) {
    title_ = std::move(title);
    return changed();
}

GridColumn& GridColumn::setWidth(int pixels) {
    width_ = pixels;
    return changed();
}

GridColumn& GridColumn::setFlex(int flex) {
    flex_ = flex;
    return changed();
}

GridColumn& GridColumn::setVisible(bool visible) {
    visible_ = visible;
    return changed();
}

GridColumn& GridColumn::setEditable(bool editable) {
    editable_ = editable;
    return changed();
}

// A list editor makes the column editable; the items also choose the "list" editor in describe().
GridColumn& GridColumn::setEditorItems(std::vector<std::string> items) {
    editorItems_ = std::move(items);
    editable_ = true;
    return changed();
}

GridColumn& GridColumn::setMemo(bool memo) {
    memo_ = memo;
    return changed();
}

GridColumn& GridColumn::setSortable(bool sortable) {
    sortable_ = sortable;
    return changed();
}

GridColumn& GridColumn::setSummary(SummaryKind kind) {
    summary_ = kind;
    return changed();
}

GridColumn& GridColumn::setFilter(ColumnFilter filter) {
    filter_ = std::move(filter);
    return changed();
}

GridColumn& GridColumn::addActionButton(std::string hint, std::string iconCls) {
    actions_.push_back({std::move(hint), std::move(iconCls)});
    return changed();
}

// Once isAction() holds, the description ends after the buttons: sortable, editor, summary and
// filter are never sent for such a column. When choosing an editor, items win over memo and memo
// wins over plain input. A negative filter delay is sent as 0.
Json GridColumn::describe() const {
    Json json{{"title", title_}, {"visible", visible_}};
    if (!fieldName_.empty()) json["field"] = fieldName_;
    if (width_ > 0) json["width"] = width_;
    if (flex_ > 0) json["flex"] = flex_;
    if (isAction()) {
        Json buttons = Json::array();
        for (const auto& action : actions_)
            buttons.push_back(Json{{"hint", action.hint}, {"icon", action.iconCls}});
        json["actions"] = std::move(buttons);
        return json;
    }
    json["sortable"] = sortable_;
    if (editable_) {
        json["editor"] = !editorItems_.empty() ? "list" : memo_ ? "textarea" : "input";
        if (!editorItems_.empty()) json["items"] = editorItems_;
    }
    if (memo_) json["memo"] = true;
    if (summary_ != SummaryKind::None) json["summary"] = summaryName(summary_);
    if (filter_) {
        json["filter"] = Json{{"placeholder", filter_->placeholder},
                              {"text", filter_->text},
                              {"upperCase", filter_->upperCase},
                              {"clearButton", filter_->clearButton},
                              {"delay", std::max(0, filter_->changeDelayMs)}};
    }
    return json;
}

// ---- TUniDBGrid: set-up ----

TUniDBGrid::TUniDBGrid(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    set("columns", Json::array());
    set("paging", false);
    set("pageSize", 25);
    set("chunkSize", 100);
    set("loadMask", "Carregando...");
    set("groupSummaries", true);
    set("grandTotal", true);
    // Builds an EventHandler that hands an event's data to a member function. Each browser event
    // name below is bound to one handler.
    const auto handle = [this](void (TUniDBGrid::*handler)(const Json&)) {
        return [this, handler](const EventArgs& args) { (this->*handler)(args.data); };
    };
    on("rows", handle(&TUniDBGrid::answerRows));
    on("cellclick", handle(&TUniDBGrid::cellClicked));
    on("action", handle(&TUniDBGrid::actionClicked));
    on("edit", handle(&TUniDBGrid::cellEdited));
    on("colfilter", handle(&TUniDBGrid::columnFiltered));
    // The clear-filters event carries nothing its handler needs.
    on("clearfilters", [this](const EventArgs&) { filtersCleared(); });
    on("drop", handle(&TUniDBGrid::rowsDropped));
}

// Columns are owned through unique_ptr, so the reference returned stays valid as more columns are
// added, until clearColumns().
GridColumn& TUniDBGrid::addColumn(std::string fieldName, std::string title) {
    columns_.push_back(std::make_unique<GridColumn>(*this, std::move(fieldName), std::move(title)));
    columnsChanged();
    return *columns_.back();
}

GridColumn& TUniDBGrid::addActionColumn(std::string title) {
    // With no field name, the column is never found by findColumn and is left out of dataColumns.
    return addColumn("", std::move(title));
}

GridColumn* TUniDBGrid::findColumn(std::string_view fieldName) const {
    // An empty name never matches anything. When field names repeat, the first column wins.
    auto it = std::find_if(columns_.begin(), columns_.end(),
                           [&](const auto& c) { return !fieldName.empty() && c->fieldName() == fieldName; });
    return it == columns_.end() ? nullptr : it->get();
}

// The columns that carry cells in row answers, in list order. page() sends their indexes as
// "cols".
std::vector<const GridColumn*> TUniDBGrid::dataColumns() const {
    std::vector<const GridColumn*> shown;
    for (const auto& column : columns_) {
        if (column->visible() && !column->isAction() && !column->fieldName().empty())
            shown.push_back(column.get());
    }
    return shown;
}

void TUniDBGrid::clearColumns() {
    columns_.clear();
    columnsChanged();
}

// describeColumn may add to each column's description before the whole array replaces the
// property.
void TUniDBGrid::columnsChanged() {
    Json described = Json::array();
    for (const auto& column : columns_) {
        Json json = column->describe();
        describeColumn(*column, json);
        described.push_back(std::move(json));
    }
    set("columns", std::move(described));
    invalidateLayout();
}

void TUniDBGrid::setPaging(bool paging, int pageSize) {
    set("paging", paging);
    set("pageSize", std::clamp(pageSize, 1, kMaxRowsPerRequest));
    shareFirstRequestSize();
}

void TUniDBGrid::setChunkSize(int rows) {
    set("chunkSize", std::clamp(rows, 1, kMaxRowsPerRequest));
    shareFirstRequestSize();
}

// groupField_ is the copy that layout computation reads. An empty name turns grouping off
// everywhere it is checked.
void TUniDBGrid::setGrouping(std::string fieldName, bool collapsible, bool startCollapsed) {
    groupField_ = std::move(fieldName);
    set("groupField", groupField_);
    set("groupCollapsible", collapsible);
    set("groupStartOpen", !startCollapsed);
    invalidateLayout();
}

void TUniDBGrid::setGroupSummaries(bool shown) {
    groupSummaries_ = shown;
    set("groupSummaries", shown);
    invalidateLayout();
}

void TUniDBGrid::setGrandTotal(bool shown) {
    grandTotal_ = shown;
    set("grandTotal", shown);
    invalidateLayout();
}

std::string TUniDBGrid::dragGroup() const {
    return textOf(get("dragGroup"));
}

// ---- TUniDBGrid: data ----

// The window this grid asked of its dataset goes with the link: other consumers of it read every row again.
void TUniDBGrid::setDataSource(DataSource* source) {
    // The old dataset forgets this consumer before the link moves, and the new one is then told
    // the first-request size.
    if (db::Query* previous = dataSet()) previous->forgetConsumer(this);
    DataLink::setDataSource(source);
    shareFirstRequestSize();
}

// An open that finds more rows than the browser's first request reads no further: the first page goes out
// from them, the rest is read when the dataset is first used beyond them or after that page.
void TUniDBGrid::shareFirstRequestSize() {
    // Passes kServerPagingAbove together with the size of the browser's first request: the page
    // size when paging is on, else the chunk size.
    if (db::Query* query = dataSet())
        query->askWindow(this, kServerPagingAbove,
                         get(get("paging") == true ? "pageSize" : "chunkSize").get<int>());
}

// True only for an open dataset that reads its rows a window at a time. Keys then count from the
// start of the whole result, not from the start of the window.
bool TUniDBGrid::serverPaged() const {
    const db::Query* query = dataSet();
    return query && query->isOpen() && query->windowed();
}

db::WindowSpec TUniDBGrid::windowSpec() const {
    // The group field enters the spec only once server grouping has succeeded. Column filters that
    // filterInStatement reports are left out of the contains list.
    db::WindowSpec view{sortField_, sortDescending_, {}, serverGrouped_ ? groupField_ : std::string()};
    for (const auto& column : columns_) {
        if (column->filter() && !column->filter()->text.empty() && !filterInStatement(*column))
            view.contains.emplace_back(column->fieldName(), column->filter()->text);
    }
    return view;
}

int TUniDBGrid::currentKey() const {
    const db::Query* query = dataSet();
    if (!query || !query->isOpen() || query->recNo() < 0) return -1;
    // A key is a row's position in the whole result: record 5 of a window that starts at 200 is
    // key 205. Without a current record the key is -1.
    return static_cast<int>(query->windowOffset()) + query->recNo();
}

// Order matters here. The layout is dropped and the reload queued before waiting requests are
// answered, and showCurrent runs last, so "current" is set after those answers.
void TUniDBGrid::dataEvent(DataEvent event) {
    if (event == DataEvent::Opened && dataSet() && dataSet()->truncated())
        toast(session(), ToastKind::Info, dataSet()->truncationNotice(), kNoticeMs);
    if (changesRows(event)) {
        invalidateLayout();
        // Selection keys are positions, and any change of the rows makes them meaningless.
        selected_.clear();
        // Reordering for a page the browser asked for: the answer carries the new rows already.
        if (!answering_) {
            const bool newRows = event == DataEvent::Opened || event == DataEvent::Refreshed;
            // After an open or refresh of an ungrouped grid, the reload goes to the page that
            // holds the current record. Every other change of the rows reloads with page 0.
            reloadAt(newRows && groupField_.empty() ? pageOfCurrent() : 0);
        }
    }
    // Requests deferred during an edit are answered once the source stops editing. The list is
    // moved out first, so a request that gets deferred again while answering is kept for later.
    if (!pendingRequests_.empty() && !(dataSource() && dataSource()->editing())) {
        auto pending = std::move(pendingRequests_);
        pendingRequests_.clear();
        for (const auto& request : pending) answerRows(request);
    }
    showCurrent();
}

void TUniDBGrid::reload() {
    reloadAt(0);
}

void TUniDBGrid::reloadAt(int page) {
    invalidateLayout();
    queueReload(page);
}

// Sent when the event is over, so that several changes of the rows in one event make one reload.
void TUniDBGrid::queueReload(int page) {
    // Only the latest page survives: if one event asks for page 3 and then page 1, a single reload
    // for page 1 is sent.
    reloadPage_ = page;
    if (reloadQueued_) return;
    reloadQueued_ = true;
    session().beforeFlush(whileAlive<TUniDBGrid>(*this, &TUniDBGrid::sendReload));
}

// A page that is at hand without reading the database comes with the reload, so the browser shows it
// without asking for it: one round trip less for every grid that opens.
void TUniDBGrid::sendReload() {
    reloadQueued_ = false;
    // n rises by one with every reload sent.
    Json reload{{"n", ++reloads_}, {"page", reloadPage_}};
    // When pushablePage declines, the reload goes without rows and the browser asks for the page
    // itself.
    if (auto first = pushablePage(reloadPage_)) reload["first"] = std::move(*first);
    setForThisBatch("reload", std::move(reload));  // a page drawn anew asks for its rows
}

int TUniDBGrid::pageOfCurrent() const {
    const int key = currentKey();
    // Pages count from 1: with a page size of 25, key 60 is on page 3 (60 / 25 = 2, plus 1).
    // Without paging or without a current record, the answer is page 1.
    if (get("paging") != true || key < 0) return 1;
    return key / std::max(1, get("pageSize").get<int>()) + 1;
}

void TUniDBGrid::showCurrent() {
    set("current", currentKey());
}

GridColumn* TUniDBGrid::columnAt(const Json& index) const {
    // The index may come as an integer or as text. Anything out of range or unparsable gives null.
    const auto i = intOf(index);
    if (!i || *i < 0 || *i >= static_cast<int>(columns_.size())) return nullptr;
    return columns_[static_cast<std::size_t>(*i)].get();
}

GridColumn* TUniDBGrid::dataColumnAt(const Json& index) const {
    GridColumn* column = columnAt(index);
    return column && column->visible() && !column->isAction() && !column->fieldName().empty() ? column
                                                                                              : nullptr;
}

bool TUniDBGrid::validKey(int key) const {
    const db::Query* query = dataSet();
    // Server-paged, a key is checked against the whole-result count in the layout, which must be
    // valid. Held in memory, it is checked against the dataset's record count.
    if (serverPaged()) return layoutValid_ && key >= 0 && key < layout_.rowCount;
    return query && query->isOpen() && key >= 0 && key < query->recordCount();
}

void TUniDBGrid::moveToKey(int key) {
    if (!validKey(key)) return;
    db::Query& query = *dataSet();
    // Key 205 with a window offset of 200 gives local position 5.
    const std::int64_t local = key - query.windowOffset();
    // A key outside the held window loads a one-row window starting at it, and Scrolled is
    // notified instead of a move.
    if (serverPaged() && (local < 0 || local >= query.recordCount())) {
        query.loadWindow(windowSpec(), key, 1);
        return dataSource()->notify(DataEvent::Scrolled);
    }
    dataSource()->moveTo(static_cast<int>(local));
}

// ---- TUniDBGrid: layout and summaries ----

void TUniDBGrid::invalidateLayout() {
    layoutValid_ = false;
    // The exact count is dropped too, so a server-paged grid counts again.
    exactCount_ = false;
}

// Held in memory, a change of record count or index also makes the layout stale. Server-paged, the
// window's size says nothing about the whole result, so only validity and the index are compared.
bool TUniDBGrid::layoutStale() const {
    const db::Query* query = dataSet();
    const int rows = query && query->isOpen() ? query->recordCount() : 0;
    const std::string index = query ? query->indexName() : std::string();
    if (serverPaged()) return !layoutValid_ || index != layoutIndex_;
    return !layoutValid_ || rows != layout_.rowCount || index != layoutIndex_;
}

const GridLayout& TUniDBGrid::layout() {
    // Recomputed when stale, or when a server-paged grid knows only an inexact count and no
    // provisional count is in force. While answerPage sets provisionalRows_, the inexact layout is
    // kept as it is.
    if (layoutStale() || (serverPaged() && !exactCount_ && provisionalRows_ == 0)) computeLayout();
    return layout_;
}

bool TUniDBGrid::hasSummaries() const {
    if (!grandTotal_ && !(groupSummaries_ && !groupField_.empty())) return false;
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const auto& c) { return c->summary() != SummaryKind::None; });
}

void TUniDBGrid::computeLayout() {
    // Everything is reset and marked valid first, so each early return leaves a valid layout with
    // 0 rows and no groups.
    layout_ = GridLayout{};
    layout_.totals.assign(columns_.size(), {});
    layout_.totalTexts.assign(columns_.size(), std::nullopt);
    layoutValid_ = true;
    serverGrouped_ = false;
    db::Query* query = dataSet();
    layoutIndex_ = query ? query->indexName() : std::string();
    if (!query || !query->isOpen()) return;
    if (query->windowed()) return computeServerLayout(*query);
    layout_.rowCount = query->recordCount();
    const auto groupField = groupField_.empty() ? std::nullopt : query->findField(groupField_);
    // Nothing needs a scan when there is neither a group field nor a summary to show.
    if (!groupField && !hasSummaries()) return;

    const RowScan scan = scanRows(*query, columns_, groupField);
    // Grand totals add every row; each group's sums are added separately in groupRows.
    for (std::size_t row = 0; row < static_cast<std::size_t>(layout_.rowCount); ++row)
        scan.addTo(layout_.totals, row);
    // The field's kind decides whether group keys order as numbers or as texts.
    if (groupField) groupRows(layout_, scan, db::isNumericKind(groupField->kind()), columns_.size());
    computeSummaryTexts();
}

void TUniDBGrid::computeServerLayout(db::Query& query) {
    const auto groupField = groupField_.empty() ? std::nullopt : query.findField(groupField_);
    // A grouped grid draws its group headers from the first page on: it waits for the groups.
    if (provisionalRows_ > 0 && !groupField) {
        // The provisional count (the page's end plus one, set by answerPage) stands for now, and
        // the exact count is posted for after this event.
        layout_.rowCount = provisionalRows_;
        return deferExactLayout();
    }
    std::vector<std::size_t> summed;
    std::vector<std::string> fields;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        // Only summed columns whose field exists in the query are sent to SQL. summed[s] and
        // fields[s] stay aligned.
        if (columns_[c]->summary() == SummaryKind::None || !query.findField(columns_[c]->fieldName()))
            continue;
        summed.push_back(c);
        fields.push_back(columns_[c]->fieldName());
    }
    serverGrouped_ = groupField && computeServerGroups(query, *groupField, summed, fields);
    if (!serverGrouped_) {
        // With no summaries to show, no sums are asked for, only the row count.
        if (!hasSummaries()) {
            summed.clear();
            fields.clear();
        }
        const db::WindowTotals totals = query.windowTotals(windowSpec(), fields);
        // The 64-bit count is capped at INT32_MAX to fit the int row count, and that capped count
        // is also each total's count.
        layout_.rowCount = static_cast<int>(std::min<std::int64_t>(totals.rows, INT32_MAX));
        for (std::size_t s = 0; s < summed.size(); ++s)
            layout_.totals[summed[s]] = SummaryValues{totals.sums[s], layout_.rowCount};
    }
    if (!summed.empty()) computeSummaryTexts();
    exactCount_ = true;
}

// The groups with their counts and sums, in SQL; the totals add up from them. False, with a word to the
// user, when there are too many groups to hold: the grid then shows its rows ungrouped.
bool TUniDBGrid::computeServerGroups(db::Query& query, const db::Field& groupField,
                                     const std::vector<std::size_t>& summed,
                                     const std::vector<std::string>& fields) {
    db::WindowSpec view = windowSpec();
    view.groupField = groupField.name();
    // Getting more than kMaxServerGroups groups back means the limit was passed.
    const auto groups = query.windowGroups(view, fields, kMaxServerGroups);
    if (groups.size() > kMaxServerGroups) {
        if (!groupNoticeShown_) toast(session(), ToastKind::Info, kTooManyGroupsNotice, kNoticeMs);
        groupNoticeShown_ = true;
        return false;
    }
    std::int64_t rows = 0;
    for (const db::WindowGroup& found : groups) {
        GridGroup group;
        // A null group key shows as an empty text.
        group.key = found.key ? db::displayTextOf(groupField.def(), *found.key) : std::string();
        // Groups follow one another in the order returned: counts of 3 and 5 give firstRow 0 and
        // firstRow 3.
        group.firstRow = static_cast<int>(std::min<std::int64_t>(rows, INT32_MAX));
        group.rowCount = static_cast<int>(std::min<std::int64_t>(found.rows, INT32_MAX));
        group.values.assign(columns_.size(), {});
        group.texts.assign(columns_.size(), std::nullopt);
        for (std::size_t s = 0; s < summed.size(); ++s) {
            group.values[summed[s]] = SummaryValues{found.sums[s], group.rowCount};
            layout_.totals[summed[s]].sum += found.sums[s];
            layout_.totals[summed[s]].count += group.rowCount;
        }
        rows += found.rows;
        layout_.groups.push_back(std::move(group));
    }
    layout_.rowCount = static_cast<int>(std::min<std::int64_t>(rows, INT32_MAX));
    return true;
}

void TUniDBGrid::deferExactLayout() {
    // countPending_ keeps at most one posted call waiting at a time.
    if (countPending_) return;
    countPending_ = true;
    session().post(whileAlive<TUniDBGrid>(*this, &TUniDBGrid::finishExactLayout));
}

// An undecided dataset is settled first, which drops the layout. A server-paged grid whose count
// is still inexact then computes its layout for real, and a reload carrying the true count
// follows. When nothing was undecided and the count is already exact, nothing is sent.
void TUniDBGrid::finishExactLayout() {
    countPending_ = false;
    db::Query* query = dataSet();
    const bool decided = query && query->undecided();
    if (decided) {
        query->settle();
        invalidateLayout();
    }
    if (serverPaged() && !exactCount_)
        computeLayout();
    else if (!decided)
        return;
    queueReload(0);  // the page again, with the pager's true count
}

// Texts are made only for columns with a summary. Groups get theirs only when group summaries are
// on, and the totals only when the grand total is on.
void TUniDBGrid::computeSummaryTexts() {
    db::Query& query = *dataSet();
    RecordKeeper keeper(query);  // hooks may walk the dataset themselves
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const GridColumn& column = *columns_[c];
        if (column.summary() == SummaryKind::None) continue;
        if (groupSummaries_) {
            for (auto& group : layout_.groups) group.texts[c] = groupSummary(column, group);
        }
        if (grandTotal_) layout_.totalTexts[c] = grandTotalSummary(column, layout_.totals[c]);
    }
}

// Sum is the default figure; Count takes the count and Average takes values.average(). A sum of 10
// over 4 rows shows "10", "4" or "2.5".
SummaryText TUniDBGrid::defaultSummary(const GridColumn& column, const SummaryValues& values) const {
    double figure = values.sum;
    if (column.summary() == SummaryKind::Count) figure = values.count;
    if (column.summary() == SummaryKind::Average) figure = values.average();
    return SummaryText{numberText(figure), CellStyle{}, figure};
}

std::optional<SummaryText> TUniDBGrid::groupSummary(const GridColumn& column, const GridGroup& group) {
    if (onGroupSummary) {
        // A hook that returns nothing falls back to the default text; one that returns a text
        // replaces it.
        if (auto text = onGroupSummary(column, group)) return text;
    }
    return defaultSummary(column, group.values[static_cast<std::size_t>(column.index())]);
}

std::optional<SummaryText> TUniDBGrid::grandTotalSummary(const GridColumn& column,
                                                         const SummaryValues& values) {
    if (onGrandTotal) {
        if (auto text = onGrandTotal(column, values)) return text;
    }
    return defaultSummary(column, values);
}

// Rounds to four decimals and prints the shortest form. 0.1 + 0.2 gives "0.3", and -0.00001 rounds
// to zero and prints "0". If the conversion fails, the text is empty.
std::string TUniDBGrid::numberText(double value) const {
    // Sums of decimal texts carry binary noise: four decimals are plenty for a summary.
    const double rounded = std::round(value * 10000) / 10000;
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

// ---- TUniDBGrid: rows ----

std::string TUniDBGrid::cellText(const GridColumn&, const db::Field& field) {
    // By default a cell shows the field's display text, the same text the group keys use.
    return fieldDisplayText(field);
}

CellStyle TUniDBGrid::cellStyle(const GridColumn& column, const db::Field& field) {
    return onCellStyle ? onCellStyle(column, field) : CellStyle{};
}

// Visits the positions from begin to end, with cells in dataColumns order, along one of three
// paths. An undecided windowed dataset walks the first rows it holds. A windowed one reads the
// range from the database in chunks. An in-memory one maps each position through the layout's
// order.
void TUniDBGrid::readRows(int begin, int end,
                          const std::function<void(int key, const std::vector<GridCell>&)>& visit) {
    db::Query* query = dataSet();
    if (!query || !query->isOpen()) return;
    const GridLayout& rows = layout();
    const auto columns = dataColumns();
    std::vector<std::optional<db::Field>> fields;
    for (const GridColumn* column : columns) fields.push_back(query->findField(column->fieldName()));

    // One cell buffer serves every row, so visit must copy anything it keeps.
    std::vector<GridCell> cells(columns.size());
    const auto visitRecord = [&](int key) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            GridCell& cell = cells[c];
            cell = GridCell{};
            // A missing field or a null value leaves the cell without a value, and page() sends it
            // as null.
            if (!fields[c] || fields[c]->isNull()) continue;
            cell.value = fields[c]->asString();
            cell.text = cellText(*columns[c], *fields[c]);
            cell.style = cellStyle(*columns[c], *fields[c]);
        }
        visit(key, cells);
    };
    // The range is clipped to 0..rowCount: asking for rows 90..120 of 100 reads rows 90..100.
    begin = std::max(0, begin);
    end = std::min(end, rows.rowCount);
    if (query->windowed() && query->undecided()) {
        // Only the first rows are held, the page among them (see answerRows).
        RecordKeeper keeper(*query);
        for (int key = begin; key < end; ++key) {
            query->moveTo(key);
            visitRecord(key);
        }
        return;
    }
    if (query->windowed()) {
        // The rows come from the database a chunk at a time; the last chunk stays as the dataset's window.
        const auto visitWindow = [&] {
            for (int r = 0; r < query->recordCount(); ++r) {
                query->moveTo(r);
                visitRecord(static_cast<int>(query->windowOffset()) + r);
            }
        };
        if (end <= begin) return;
        // Reads at most kMaxRowsPerRequest rows per chunk, starting at the key begin.
        query->loadWindow(windowSpec(), begin, end - begin, kMaxRowsPerRequest, visitWindow);
        visitWindow();
        // Leaves the window's first record current.
        query->moveTo(0);
        return;
    }
    RecordKeeper keeper(*query);
    for (int position = begin; position < end; ++position) {
        // Going through the layout's order brings grouped rows in group order, while the key sent
        // stays the dataset's record.
        const int key = rows.keyAt(position);
        query->moveTo(key);
        visitRecord(key);
    }
}

// Keyed by the column index as text, for example {"2":{"text":"15"}}. Columns without a text are
// left out, and a style is added only when it is not plain.
Json TUniDBGrid::summaryJson(const std::vector<std::optional<SummaryText>>& texts) const {
    Json json = Json::object();
    for (std::size_t c = 0; c < texts.size() && c < columns_.size(); ++c) {
        if (!texts[c]) continue;
        Json cell{{"text", texts[c]->text}};
        if (!texts[c]->style.isPlain()) cell["style"] = styleJson(texts[c]->style);
        json[std::to_string(c)] = std::move(cell);
    }
    return json;
}

Json TUniDBGrid::page(int pageNumber, int size) {
    const GridLayout& rows = layout();
    // The last page rounds up: 51 rows with a size of 25 give 3 pages. An empty result still has
    // page 1, and a page beyond the end is clamped to the last.
    const int lastPage = std::max(1, (rows.rowCount + size - 1) / size);
    pageNumber = std::clamp(pageNumber, 1, lastPage);
    const int begin = (pageNumber - 1) * size;
    const int end = std::min(rows.rowCount, begin + size);

    Json cols = Json::array();
    for (const GridColumn* column : dataColumns()) cols.push_back(column->index());
    Json data = Json::array();
    Json styles = Json::object();
    int position = begin;
    // Rows arrive in position order, so the group iterator only ever moves forward.
    auto group = rows.groups.begin();
    readRows(begin, end, [&](int key, const std::vector<GridCell>& cells) {
        // Each row is its key, then its group key when grouped, then one cell per data column.
        Json row = Json::array({key});
        if (!rows.groups.empty()) {
            while (group->firstRow + group->rowCount <= position) ++group;
            row.push_back(group->key);
        }
        Json rowStyles = Json::object();
        for (std::size_t c = 0; c < cells.size(); ++c) {
            row.push_back(cells[c].value ? Json(cells[c].text) : Json());
            if (!cells[c].style.isPlain())
                rowStyles[std::to_string(cols[c].get<int>())] = styleJson(cells[c].style);
        }
        if (!rowStyles.empty()) styles[std::to_string(position - begin)] = std::move(rowStyles);
        data.push_back(std::move(row));
        ++position;
    });

    Json groups = Json::object();
    for (const auto& g : rows.groups) {
        // Only groups that overlap the page are sent, keyed by their key text.
        if (g.firstRow + g.rowCount <= begin || g.firstRow >= end) continue;
        groups[g.key] = Json{{"count", g.rowCount}, {"summary", summaryJson(g.texts)}};
    }
    return Json{{"page", pageNumber},
                {"last_page", lastPage},
                {"grouped", !rows.groups.empty()},
                {"last_row", rows.rowCount},
                {"cols", std::move(cols)},
                {"rows", std::move(data)},
                {"styles", std::move(styles)},
                {"groups", std::move(groups)},
                {"totals", summaryJson(rows.totalTexts)}};
}

void TUniDBGrid::answerRows(const Json& request) {
    if (dataSource() && dataSource()->editing()) {
        // Reading other records would post the edit: the answer waits until the edit ends.
        pendingRequests_.push_back(request);
        return;
    }
    // answering_ keeps the data events this answer causes (a sort, a window load) from queuing a
    // reload of their own.
    FlagScope answering(answering_);
    Json response;
    try {
        // The sort is applied first, so the page is read in the new order.
        applySortRequest(member(request, "sort"));
        // The page defaults to 1 and is never below 1. The size is the page size when paging is
        // on, else the asked size, clamped.
        response = answerPage(std::max(1, intOf(member(request, "page")).value_or(1)),
                              requestSize(intOf(member(request, "size")).value_or(1)));
    } catch (...) {
        // The browser still gets an answer, so its load mask goes away.
        callClient("rows", Json::array({Json{{"req", member(request, "req")}, {"error", true}}}));
        // Rethrown so the failure still reaches the event's caller.
        throw;
    }
    // The request's "req" value goes back with the answer unchanged.
    response["req"] = member(request, "req");
    callClient("rows", Json::array({std::move(response)}));
}

Json TUniDBGrid::answerPage(int pageNumber, int size) {
    // Until the count is exact, the layout reports rows up to one past this page's end: page 2
    // with a size of 25 gives 51.
    ValueScope provisional(provisionalRows_, exactCount_ ? 0 : pageNumber * size + 1);
    std::optional<db::Query::FirstRowsHold> hold;
    // When the page lies within the first rows, a FirstRowsHold lives while the page is read.
    if (answerableFromFirstRows(pageNumber * size)) hold.emplace(*dataSet());
    return dataSet() && dataSet()->isOpen()
               ? page(pageNumber, size)
               : Json{{"page", 1}, {"last_page", 1}, {"last_row", 0}, {"rows", Json::array()}};
}

int TUniDBGrid::requestSize(int asked) const {
    // With paging on, the browser's size is ignored and the page size is used.
    return get("paging") == true ? get("pageSize").get<int>() : std::clamp(asked, 1, kMaxRowsPerRequest);
}

// The page as the browser's request for it would be answered (size and order included, for the browser
// to match them), when that needs no statement: held rows, or the first rows of a result not yet sized.
std::optional<Json> TUniDBGrid::pushablePage(int pageNumber) {
    db::Query* query = dataSet();
    // Not while editing, since reading rows would post the edit (see answerRows).
    if (pageNumber < 1 || !query || !query->isOpen() || dataSource()->editing()) return std::nullopt;
    const int size = requestSize(get("chunkSize").get<int>());
    // An undecided dataset pushes a page only when that page lies within its first rows; otherwise
    // only an in-memory dataset does.
    const bool held = query->undecided() ? answerableFromFirstRows(pageNumber * size) : !query->windowed();
    if (!held) return std::nullopt;
    FlagScope answering(answering_);
    try {
        Json answer = answerPage(pageNumber, size);
        answer["size"] = size;
        answer["sort"] = get("sort");
        return answer;
    } catch (const std::exception&) {
        return std::nullopt;  // the browser asks for the page and is told of the error then
    }
}

// An undecided dataset answers the first rows in the statement's own order, ungrouped and unfiltered, as
// the in-memory grid would show them.
bool TUniDBGrid::answerableFromFirstRows(int rows) {
    db::Query* query = dataSet();
    // Grouped, sorted or filtered views need the statement, so they are never answered from the
    // first rows.
    if (!query || !query->isOpen() || !query->undecided() || !groupField_.empty()) return false;
    const db::WindowSpec view = windowSpec();
    if (!view.sortField.empty() || !view.contains.empty()) return false;
    db::Query::FirstRowsHold hold(*query);
    // With a chunk of 100, page 1 can be answered when at least 100 rows are held.
    return rows <= query->recordCount();
}

void TUniDBGrid::applySortRequest(const Json& sort) {
    // Unknown, hidden, action and unsortable columns are ignored, and so is a request for the
    // order already in force. The chosen order is stored in "sort" for the browser.
    const GridColumn* column = dataColumnAt(member(sort, "col"));
    const bool descending = textOf(member(sort, "dir")) == "desc";
    if (!column || !column->sortable() || !dataSource()) return;
    if (column->fieldName() == sortField_ && descending == sortDescending_) return;
    sortField_ = column->fieldName();
    sortDescending_ = descending;
    sortBy(*column, descending);
    set("sort", Json{{"col", column->index()}, {"dir", descending ? "desc" : "asc"}});
}

void TUniDBGrid::sortBy(const GridColumn& column, bool descending) {
    db::Query& query = dataSource()->query();
    // Field "price" sorted descending uses the index "price_index_des", created once and reused
    // afterwards.
    const std::string index = column.fieldName() + (descending ? "_index_des" : "_index_asc");
    if (!query.hasIndex(index)) query.addIndex(index, column.fieldName(), descending);
    dataSource()->setIndexName(index);
}

// ---- TUniDBGrid: events ----

void TUniDBGrid::applyClientState(const Json& state) {
    // The browser's selection replaces the kept one. Unparsable, invalid and duplicate keys are
    // dropped, and without multiSelect only the first key stays.
    const Json& keys = member(state, "selected");
    if (!keys.is_array()) return;
    selected_.clear();
    for (const Json& key : keys) {
        const auto k = intOf(key);
        if (k && validKey(*k) && std::find(selected_.begin(), selected_.end(), *k) == selected_.end())
            selected_.push_back(*k);
    }
    if (get("multiSelect") != true && selected_.size() > 1) selected_.resize(1);
}

std::vector<int> TUniDBGrid::selectedKeys() const {
    std::vector<int> keys;
    // Keys are checked again here, because the rows may have changed since the browser sent them.
    std::copy_if(selected_.begin(), selected_.end(), std::back_inserter(keys),
                 [&](int k) { return validKey(k); });
    return keys;
}

// Moves to each selected row in turn and runs the action there.
void TUniDBGrid::forEachSelected(const std::function<void()>& action) {
    std::vector<int> keys = selectedKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!validKey(keys[i])) continue;
        const int before = dataSet()->recordCount();
        moveToKey(keys[i]);
        action();
        // A record count one lower is taken as a deletion. With keys 3 and 7, deleting row 3 turns
        // the second key into 6.
        if (dataSet()->recordCount() != before - 1) continue;
        // The action deleted its row: the rows after it moved up by one.
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[j] > keys[i]) --keys[j];
        }
    }
}

void TUniDBGrid::cellClicked(const Json& data) {
    // The grid moves to the row even when the column is not a data column. The hook gets the field
    // name and the cell's shown text.
    const auto key = intOf(member(data, "key"));
    if (!key || !validKey(*key)) return;
    moveToKey(*key);
    const GridColumn* column = dataColumnAt(member(data, "col"));
    const auto field = column ? dataSet()->findField(column->fieldName()) : std::nullopt;
    if (field && onCellClick) onCellClick(column->fieldName(), cellText(*column, *field));
}

void TUniDBGrid::actionClicked(const Json& data) {
    const auto key = intOf(member(data, "key"));
    GridColumn* column = columnAt(member(data, "col"));
    const auto button = intOf(member(data, "btn"));
    if (!key || !validKey(*key) || !column || !button) return;
    // The button index must name one of the column's buttons. After the hook, the grid reloads,
    // because the action may have changed the rows.
    if (*button < 0 || *button >= static_cast<int>(column->actions().size())) return;
    moveToKey(*key);
    if (onColumnAction) onColumnAction(*column, *button);
    reload();
}

void TUniDBGrid::cellEdited(const Json& data) {
    const auto key = intOf(member(data, "key"));
    const GridColumn* column = dataColumnAt(member(data, "col"));
    const Json& value = member(data, "value");
    if (!key || !validKey(*key) || !column || !column->editable()) return;
    // Numbers arrive as their JSON text, and any other type as "". A list editor accepts only one
    // of its items or an empty text.
    const std::string text = value.is_string()   ? value.get<std::string>()
                             : value.is_number() ? value.dump()
                                                 : "";
    const auto& items = column->editorItems();
    if (!items.empty() && !text.empty() && std::find(items.begin(), items.end(), text) == items.end()) return;
    DataSource& source = *dataSource();
    moveToKey(*key);
    // When acceptEdit refuses, the reload puts the stored value back in the browser.
    if (!acceptEdit(*column, text)) {
        reload();
        return;
    }
    try {
        source.edit();
        source.query().field(column->fieldName()).setValue(editedValue(*column, text));
        source.post();
    } catch (...) {
        // The browser shows the typed value: put the stored one back.
        source.cancel();
        reload();
        throw;
    }
}

void TUniDBGrid::columnFiltered(const Json& data) {
    GridColumn* column = dataColumnAt(member(data, "col"));
    if (!column || !column->filter()) return;
    const std::string value = textOf(member(data, "value"));
    // The stored text keeps the box's content in later column descriptions.
    column->filter_->text = value;
    column->changed();
    filterColumn(*column, value);
    // A new filter always shows from page 1.
    reloadAt(1);
}

void TUniDBGrid::filterColumn(GridColumn& column, const std::string& value) {
    // A hook replaces the default filtering entirely.
    if (onColumnFilter) return onColumnFilter(column, value);
    applyContainsFilters();
}

// The dataset's own filter always follows the boxes, also while the grid is server-paged and filters in SQL
// (a window ignores it): a refresh that holds the result again then shows it filtered, and one that windows
// it filters by the same texts.
void TUniDBGrid::applyContainsFilters() {
    if (!dataSource() || !dataSet()) return;
    const db::WindowSpec view = windowSpec();
    // When no filter text is left, the dataset's filter is removed.
    if (view.contains.empty()) return dataSource()->setFilter({});
    std::vector<std::pair<std::string, std::string>> folded;
    // Texts and cells both pass through foldForSearch before the substring test. A row passes only
    // when every filtered column contains its text, and a missing cell fails the row.
    for (const auto& [field, text] : view.contains) folded.emplace_back(field, db::foldForSearch(text));
    dataSource()->setFilter([folded](const db::RowView& row) {
        return std::all_of(folded.begin(), folded.end(), [&](const auto& filter) {
            const auto cell = row.cell(filter.first);
            return cell && db::foldForSearch(*cell).find(filter.second) != std::string::npos;
        });
    });
}

void TUniDBGrid::filtersCleared() {
    for (auto& column : columns_) {
        if (column->filter_) column->filter_->text.clear();
    }
    columnsChanged();
    clearFilters();
    reloadAt(1);
}

void TUniDBGrid::clearFilters() {
    if (onClearFilters) return onClearFilters();
    applyContainsFilters();
}

void TUniDBGrid::rowsDropped(const Json& data) {
    // The source grid is found by its handle and may be this grid or another one in the session.
    auto* source = dynamic_cast<TUniDBGrid*>(session().findByHandle(textOf(member(data, "src"))));
    if (!source || !source->acceptsEvents()) return;
    // A non-empty dropRefusal refuses every drop.
    if (const Json& refusal = get("dropRefusal"); refusal.is_string() && !refusal.get<std::string>().empty())
        return;
    const bool allowed =
        source == this ? rowDragDrop() : !dragGroup().empty() && dragGroup() == source->dragGroup();
    if (!allowed) return;

    RowDrop drop;
    drop.source = source;
    for (const Json& key : member(data, "keys")) {
        // The dragged keys are checked against the source grid, where they came from.
        if (auto k = intOf(key); k && source->validKey(*k)) drop.keys.push_back(*k);
    }
    if (drop.keys.empty()) return;
    // targetKey stays empty when the drop names no valid target row.
    if (auto target = intOf(member(data, "to")); target && validKey(*target)) drop.targetKey = target;
    drop.position = textOf(member(data, "pos")) == "after" ? DropPosition::After : DropPosition::Before;

    // The source grid moves to the first dragged row before the hook runs.
    source->moveToKey(drop.keys.front());
    if (onDropRows) onDropRows(drop);
    // Whatever the handler did, both grids show the rows as the server has them.
    reload();
    if (source != this) source->reload();
}

}  // namespace corvane::framework
