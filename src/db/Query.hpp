#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/Connection.hpp"
#include "db/RowStore.hpp"
#include "db/SqlText.hpp"
#include "db/Value.hpp"

namespace corvane::db {

enum class FieldKind { Text, Memo, Integer, Decimal, Float, Date, DateTime, Time, Boolean, Blob };
enum class DatasetState { Inactive, Browse, Insert, Edit };

bool isNumericKind(FieldKind kind);
bool isDateKind(FieldKind kind);

struct FieldDef {
    std::string name;  // as the query returns it; an all-lower-case name is reported in upper case
    FieldKind kind = FieldKind::Text;
    unsigned typeOid = 0;
    unsigned tableOid = 0;  // base table the column comes from, 0 when computed
    int tableColumn = 0;
    // "###,###,#0.00" style for numbers, "dd/mm/yyyy" style for dates; empty: the database's text.
    std::string displayFormat;
    // Characters the field's values take at most as users see them: the declared length of a text, the
    // digits, sign and separators of a number, the length of a date.
    int displayWidth = 0;
};

// How a boolean reads to users.
inline constexpr std::string_view kTrueText = "Verdadeiro";
inline constexpr std::string_view kFalseText = "Falso";

struct Param {
    std::string name;
    Value value;
};

class Query;

// How many rows a dataset holds at most unless set otherwise (LimiteLinhas in CONFIG.INI).
inline constexpr std::int64_t kDefaultRowCap = 500000;

// The order and the column filters of a window over the statement's result, applied by the server.
struct WindowSpec {
    std::string sortField;  // empty: the statement's own order
    bool descending = false;
    // Field and the text its value must contain, both compared without case or accents (foldForSearch).
    std::vector<std::pair<std::string, std::string>> contains;
    std::string groupField;  // rows of one value of it together, in the group order, before the sort
};

// Row count and per-field sums (of the values that read as numbers) over a whole result.
struct WindowTotals {
    std::int64_t rows = 0;
    std::vector<double> sums;
};

// One group of a window's rows: the group field's database text (none for null), its rows and sums.
struct WindowGroup {
    std::optional<std::string> key;
    std::int64_t rows = 0;
    std::vector<double> sums;
};

// The value of one field in the current record of a query.
class Field {
  public:
    Field(Query& query, int index) : query_(&query), index_(index) {}

    const FieldDef& def() const;
    const std::string& name() const { return def().name; }
    FieldKind kind() const { return def().kind; }
    int index() const { return index_; }

    bool isNull() const;
    std::string asString() const;  // the database's text form; empty for null
    // The value as users see it: through the display format in pt-BR (thousands dot, decimal comma).
    std::string displayText() const;
    void setDisplayFormat(std::string format);
    std::int64_t asInteger() const;
    double asFloat() const;
    DateTime asDateTime() const;
    bool asBoolean() const;
    Value value() const;

    // Only while the query is inserting or editing.
    void setValue(const Value& value);
    void clear() { setValue(Value{}); }

  private:
    Query* query_;
    int index_;
};

// A read-only view of one stored row, given to filters.
class RowView {
  public:
    RowView(const Query& query, std::size_t row) : query_(query), row_(row) {}
    std::optional<std::string_view> cell(int field) const;
    std::optional<std::string_view> cell(std::string_view fieldName) const;

  private:
    const Query& query_;
    std::size_t row_;
};

// The dataset every screen works with: a statement with :NAME parameters and &NAME macros, its rows held in
// memory, a current record, and edits written back by key to the one table the row comes from.
class Query {
  public:
    explicit Query(Connection& connection);
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Connection& connection() const { return *connection_; }

    // ---- statement ----
    void setSql(std::string sql);
    const std::string& sql() const { return sql_; }
    void setMacro(std::string_view name, std::string sqlText);
    const MacroValues& macros() const { return macros_; }
    // Parameters of the statement after macro expansion, in order of first appearance.
    std::vector<Param>& params() { return params_; }
    Param& param(std::string_view name);
    bool hasParam(std::string_view name) const;
    void setParam(std::string_view name, Value value) { param(name).value = std::move(value); }

    void open();
    void close();
    void refresh();          // runs the statement again and returns to the same record when it is still there
    std::int64_t execSql();  // for statements that return no rows; the number of rows affected
    bool isOpen() const { return state_ != DatasetState::Inactive; }
    DatasetState state() const { return state_; }

    std::function<void(Query&)> afterOpen;
    std::int64_t tag = 0;

    // ---- reading rows on another connection ----
    // One run of the statement kept apart from the dataset, so it can read on another connection and
    // thread while the dataset stays as it is: prepareFetch() on the dataset's thread, run() on any, then
    // takeFetched() back on the dataset's thread. It opens the dataset as open() does, except that it
    // reads the result whole (up to the window and the row cap), never only the first rows.
    class Fetch {
      public:
        // Reads the rows on the connection; an error is kept for takeFetched. Touches nothing but the fetch.
        // The same statement on the same database asked for at the same time runs once (sharedRuns): every
        // fetch gets its whole result or its error. Unless fresh, a result kept from an earlier run within
        // the cache's window is taken instead.
        void run(Connection& connection) noexcept;
        bool failed() const { return error_ != nullptr; }
        void setFresh(bool fresh) { fresh_ = fresh; }
        // When the rows were read, if they came from the cache rather than a run of this fetch's time.
        std::optional<std::chrono::system_clock::time_point> cachedAsOf() const { return cachedAsOf_; }
        // How long the statement took when it last ran on `source` (a Connection::sourceName()); none when
        // it never ran or the fetch cannot run.
        std::optional<std::chrono::milliseconds> lastRunTime(const std::string& source) const;

      private:
        friend class Query;
        struct Bounds {
            std::int64_t firstRows = 0;
            std::int64_t windowAbove = 0;
            std::int64_t rowCap = 0;
        };
        struct Found {
            bool truncated = false;
            bool windowed = false;
            bool undecided = false;
        };

        std::string sql_;
        std::vector<Value> values_;
        Bounds bounds_;
        std::string key(const std::string& source) const;

        bool keepRecord_ = false;
        bool fresh_ = false;
        Result description_;
        std::shared_ptr<const RowStore> store_;
        Found found_;
        std::exception_ptr error_;
        std::optional<std::chrono::system_clock::time_point> cachedAsOf_;
    };
    // The statement as it stands now (a record being edited is posted first, as refresh does). One that
    // cannot be prepared (a parameter missing, a failed post) gives a fetch that failed with that error.
    Fetch prepareFetch();
    // Opens the query with the fetched rows and runs afterOpen; a query that was open returns to the same
    // record, as refresh does. A fetch that failed leaves the query closed and throws its error.
    void takeFetched(Fetch&& fetch);
    // When its rows were read, while they are rows an earlier run left in the cache; none otherwise.
    std::optional<std::chrono::system_clock::time_point> cachedAsOf() const { return cachedAsOf_; }

    // ---- big results ----
    // The result's fields as the server describes the statement, without running it or opening the query.
    std::vector<FieldDef> describeFields();
    // Every dataset keeps at most this many rows (for all datasets: setDefaultRowCap); an open that finds
    // more keeps the first ones and reports it through truncated().
    static void setDefaultRowCap(std::int64_t rows);
    static std::int64_t defaultRowCap();
    void setRowCap(std::int64_t rows) { rowCap_ = rows; }
    bool truncated() const { return truncated_; }
    // The message for a user who sees a cut result; empty when nothing was cut.
    std::string truncationNotice() const;
    // A result of more than this many rows (0: no limit) is not held: the query keeps only a window of it
    // and the caller reads the rest through loadWindow and windowTotals, in SQL. With firstRows (fewer), an
    // open without an order or filter of its own reads only that many rows when more follow and leaves the
    // decision open (undecided): the result is read again, held or windowed, when the dataset is first used
    // beyond them (its record count, navigation, editing, order, filter, windowed()) or settle() is called.
    void setWindowAbove(std::int64_t rows, std::int64_t firstRows = 0) {
        ownWindow_ = {nullptr, rows, firstRows};
        settleWindowBounds();
    }
    // A dataset several consumers read keeps each one's wish apart, under the consumer's address: a grid asks
    // for a window as setWindowAbove does, a chart needs every row. The dataset is windowed only while no
    // consumer needs every row, below the smallest bound asked for; so what one consumer set never changes
    // the rows another reads. Wishes take effect at the next open; a consumer that goes forgets its own.
    void askWindow(const void* consumer, std::int64_t rows, std::int64_t firstRows = 0);
    void needEveryRow(const void* consumer);
    void forgetConsumer(const void* consumer);
    bool windowed() const;
    bool undecided() const { return undecided_; }
    void settle();
    // While one lives, an undecided dataset stays so: its first rows read as a window at offset 0 (a grid
    // answers its first page from them).
    class FirstRowsHold {
      public:
        explicit FirstRowsHold(Query& query) : query_(query) { ++query_.firstRowsHolds_; }
        ~FirstRowsHold() { --query_.firstRowsHolds_; }
        FirstRowsHold(const FirstRowsHold&) = delete;
        FirstRowsHold& operator=(const FirstRowsHold&) = delete;

      private:
        Query& query_;
    };
    // The result position of record 0 of the window.
    std::int64_t windowOffset() const { return windowOffset_; }
    // Makes rows [offset, offset + limit) of the ordered, filtered result the dataset's records, chunkRows
    // at a time: after each chunk but the last onChunk runs, then the next replaces it.
    void loadWindow(const WindowSpec& view, std::int64_t offset, std::int64_t limit, int chunkRows = 0,
                    const std::function<void()>& onChunk = {});
    WindowTotals windowTotals(const WindowSpec& view, const std::vector<std::string>& sumFields);
    // The groups of view.groupField over the filtered result, in the order loadWindow gives their rows; at
    // most maxGroups + 1 of them (more tells the caller there are too many).
    std::vector<WindowGroup> windowGroups(const WindowSpec& view, const std::vector<std::string>& sumFields,
                                          std::size_t maxGroups);

    // ---- fields and navigation ----
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    std::optional<Field> findField(std::string_view name);
    Field field(std::string_view name);
    Field field(int index) { return Field(*this, index); }

    int recordCount() const;
    bool isEmpty() const { return view_.empty(); }
    int recNo() const { return recNo_; }  // position in the current order, -1 when there is no record
    bool hasCurrentRecord() const { return state_ == DatasetState::Insert || recNo_ >= 0; }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int recNo);
    // Moves to the first record whose field equals the value; numbers compare as numbers.
    bool locate(std::string_view fieldName, const Value& value, bool ignoreCase = false);

    // ---- editing ----
    void setUpdateTable(std::string tableName) {
        updateTable_ = std::move(tableName);
        updateTableOid_ = 0;
    }
    void append();
    void edit();
    void post();
    void cancel();
    void remove();

    // ---- client-side order and filter ----
    void addIndex(std::string name, std::string fieldName, bool descending);
    bool hasIndex(std::string_view name) const;
    std::size_t indexCount() const { return indexes_.size(); }
    void setIndexName(std::string name);  // empty: the order the server returned
    const std::string& indexName() const { return indexName_; }
    void setFilter(std::function<bool(const RowView&)> filter);

  private:
    friend class Field;
    friend class RowView;
    using Cell = std::optional<std::string>;

    struct Index {
        std::string name;
        std::string fieldName;
        bool descending;
    };

    // The current record's cells by field name, and its position: where refresh returns to.
    struct RecordMark {
        std::vector<std::pair<std::string, std::optional<std::string>>> cells;
        int recNo = -1;
    };

    void rebuildParams();
    void openRows(bool mayLeaveUndecided);
    std::int64_t firstRowsBound() const;
    void openWith(const Result& description, std::string sql, std::vector<Value> values);
    RecordMark currentRecordMark() const;
    void returnTo(const RecordMark& mark);
    Result readRows(const std::string& sql, const std::vector<Value>& values, std::int64_t firstRows);
    static Result readRowsInto(Connection& connection, const std::string& sql,
                               const std::vector<Value>& values, const Fetch::Bounds& bounds, RowStore& store,
                               Fetch::Found& found, Connection::Plan plan = Connection::Plan::FastStart);
    void requireRows();
    int heldRecords() const { return static_cast<int>(view_.size()); }
    void requireOpen() const;
    void requireEditing() const;
    void postIfEditing();
    int fieldIndex(std::string_view name) const;
    std::optional<std::string_view> storedCell(std::size_t row, int field) const;
    std::optional<std::string_view> currentCell(int field) const;
    void setCell(int field, Cell value);
    void rebuildView();
    void placeAt(int recNo);
    unsigned updateTableOid();
    std::vector<int> updatableFields(unsigned tableOid) const;
    std::vector<Value> keyValues(const TableInfo& table, unsigned tableOid, std::size_t row,
                                 std::string& whereSql, int firstMarker) const;
    void storeRow(std::vector<Cell> cells);
    void takeReturned(const Result& returned, const std::vector<int>& fields);
    void preparedStatement(std::string& sql, std::vector<Value>& values) const;
    std::string windowSource(const WindowSpec& view, std::vector<Value>& values) const;
    std::string orderKey(std::string_view alias, std::string_view fieldName) const;
    std::string sumExpression(std::string_view fieldName) const;
    std::string columnRef(std::string_view fieldName) const;
    void clearRows();
    void rowsLoaded();

    Connection* connection_;
    std::string sql_;
    MacroValues macros_;
    std::vector<Param> params_;
    std::string updateTable_;
    unsigned updateTableOid_ = 0;  // resolved once, not at every post

    DatasetState state_ = DatasetState::Inactive;
    std::vector<FieldDef> fields_;
    std::unordered_map<std::string, int> fieldByName_;
    std::shared_ptr<const RowStore> store_;  // may be shared with other datasets: never written once held
    std::vector<std::int64_t> rows_;         // >= 0: row of store_; < 0: owned_[-1 - n]
    std::vector<std::vector<Cell>> owned_;
    std::vector<std::size_t> view_;  // rows_ positions in the current order, filtered
    std::vector<bool> deleted_;
    std::int64_t rowCap_ = defaultRowCap();
    bool truncated_ = false;
    std::optional<std::chrono::system_clock::time_point> cachedAsOf_;
    // A wish for a window; rows 0: every row.
    struct WindowWish {
        const void* consumer = nullptr;
        std::int64_t rows = 0;
        std::int64_t firstRows = 0;
    };
    void settleWindowBounds();
    WindowWish ownWindow_;
    std::vector<WindowWish> consumerWindows_;
    std::int64_t windowAbove_ = 0;  // what the wishes come to
    bool windowed_ = false;
    std::int64_t firstRows_ = 0;
    bool undecided_ = false;
    int firstRowsHolds_ = 0;
    std::string undecidedSql_;  // the statement as opened, read again when the decision is made
    std::vector<Value> undecidedValues_;
    std::int64_t windowOffset_ = 0;
    int recNo_ = -1;
    bool eof_ = true;
    bool bof_ = true;

    std::vector<Cell> buffer_;  // the record being inserted or edited
    std::vector<bool> modified_;
    int recNoBeforeInsert_ = -1;

    std::vector<Index> indexes_;
    std::string indexName_;
    std::function<bool(const RowView&)> filter_;
};

}  // namespace corvane::db
