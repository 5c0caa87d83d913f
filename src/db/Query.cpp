/*
 * Runs a SQL statement with named parameters and macros through a Connection and holds its result
 * as a dataset: a current record, navigation, an in-memory filter and order, and editing that
 * writes inserts, updates and deletes back to one table. Rows live in a shared RowStore; rows_
 * maps each dataset row to a store row, or, with a negative number, to a row owned here after an
 * edit; deleted_ hides rows, and view_ lists the visible ones in order. Large results are held
 * only up to a window or a cap. An undecided result keeps its statement so that settle() can read
 * the rest on first need, and the window methods run ordered, filtered, paged statements on the
 * server. Navigation needs an open query; an edit goes append() or edit(), then Field::setValue,
 * then post().
 */
#include "db/Query.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "db/DbError.hpp"
#include "db/Dialect.hpp"
#include "db/DisplayFormat.hpp"
#include "db/SharedRuns.hpp"

namespace corvane::db {

namespace {

// The modifier packs (precision << 16 | scale) + 4: NUMERIC(12) gives Integer, while NUMERIC(12,2)
// and NUMERIC(19) give Decimal, since up to 18 digits always fit std::int64_t.
FieldKind kindOfNumeric(int typeModifier) {
    if (typeModifier < 4) return FieldKind::Decimal;  // unconstrained NUMERIC
    const int precision = ((typeModifier - 4) >> 16) & 0xffff;
    const int scale = (typeModifier - 4) & 0xffff;
    return scale == 0 && precision <= 18 ? FieldKind::Integer : FieldKind::Decimal;
}

// Type identifiers not listed here read as Text.
FieldKind kindOfType(unsigned oid, int typeModifier) {
    switch (oid) {
        case 16:
            return FieldKind::Boolean;
        case 17:
            return FieldKind::Blob;
        case 20:
        case 21:
        case 23:
        case 26:
            return FieldKind::Integer;
        case 25:
            return FieldKind::Memo;
        case 700:
        case 701:
            return FieldKind::Float;
        case 1082:
            return FieldKind::Date;
        case 1083:
            return FieldKind::Time;
        case 1114:
        case 1184:
            return FieldKind::DateTime;
        case 1700:
            return kindOfNumeric(typeModifier);
        default:
            return FieldKind::Text;
    }
}

// PostgreSQL adds 4 to the declared length of varchar(n) and char(n), and to numeric's packed precision and
// scale; -1 means none was declared.
constexpr int kTypeModifierHeader = 4;
// Width used when the type declares none: unconstrained NUMERIC, the floating types and text
// without a declared length.
constexpr int kUndeclaredTextWidth = 20;

// Example: NUMERIC(10,2) is 10 + 2 + (10 - 2 - 1) / 3 = 14 characters, as in "-12.345.678,90";
// NUMERIC(5) is 6.
int numericWidth(int typeModifier) {
    if (typeModifier < kTypeModifierHeader) return kUndeclaredTextWidth;
    const int precision = ((typeModifier - kTypeModifierHeader) >> 16) & 0xffff;
    const int scale = (typeModifier - kTypeModifierHeader) & 0xffff;
    if (scale == 0) return precision + 1;  // and the sign
    // Sign, decimal comma and the thousands dots of the whole part.
    return precision + 2 + (precision - scale - 1) / 3;
}

int displayWidthOf(unsigned oid, int typeModifier) {
    switch (oid) {
        case 16:
            // As wide as the longer of the two texts a boolean shows.
            return static_cast<int>(std::max(kTrueText.size(), kFalseText.size()));
        case 21:
            return 6;  // -32768
        case 23:
        case 26:
            return 11;  // -2147483648
        case 20:
            return 20;  // -9223372036854775808
        case 700:
        case 701:
            return kUndeclaredTextWidth;
        case 1082:
            return 10;  // dd/mm/yyyy
        case 1083:
            return 8;  // hh:mm:ss
        case 1114:
        case 1184:
            return 19;  // dd/mm/yyyy hh:mm:ss
        case 1700:
            return numericWidth(typeModifier);
        default:  // varchar(n), char(n): the declared length
            // varchar(30) has modifier 34 and shows 30 characters; a modifier of 4 or less, none
            // declared, gives the default.
            return typeModifier > kTypeModifierHeader ? typeModifier - kTypeModifierHeader
                                                      : kUndeclaredTextWidth;
    }
}

// The server reports unquoted names in lower case; those are upper-cased ("id" becomes "ID"),
// while a name with any upper-case letter is kept as it is.
std::string reportedName(std::string name) {
    const bool hasUpper =
        std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isupper(c); });
    return hasUpper ? name : toUpperAscii(name);
}

std::string cellText(const Value& value) {
    if (value.type() == ValueType::Blob) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Bytes become the "\x" hexadecimal text PostgreSQL reads for bytea: bytes 0A FF give
        // "\x0aff".
        std::string text = "\\x";
        for (unsigned char c : value.bytes().data) {
            text += kHex[c >> 4];
            text += kHex[c & 15];
        }
        return text;
    }
    return value.wireText();
}

std::optional<double> numberIn(std::string_view text) {
    double number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars fails on empty text too, so "" also gives nothing.
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Parameter names are matched with this, so :Id and :ID are one parameter.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::toupper(x) == std::toupper(y); });
}

// Nulls first; numbers by value, everything else by its text (ISO dates sort as text).
int compareCells(std::optional<std::string_view> a, std::optional<std::string_view> b, bool numeric) {
    // Nulls sort before everything and equal each other; numbers compare by value, with unreadable
    // text as 0, so "9" comes before "10"; other text compares byte by byte.
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    if (numeric) {
        const double x = numberIn(*a).value_or(0), y = numberIn(*b).value_or(0);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    return a->compare(*b);
}

}  // namespace

bool isNumericKind(FieldKind kind) {
    return kind == FieldKind::Integer || kind == FieldKind::Decimal || kind == FieldKind::Float;
}

bool isDateKind(FieldKind kind) {
    return kind == FieldKind::Date || kind == FieldKind::DateTime;
}

// ---- Field ----

const FieldDef& Field::def() const {
    // The index is checked, so a Field used after close() has cleared the fields throws
    // std::out_of_range.
    return query_->fields_.at(static_cast<std::size_t>(index_));
}

bool Field::isNull() const {
    // Goes through currentCell, so while editing it reports the edit buffer, not the stored row.
    return !query_->currentCell(index_).has_value();
}

std::string Field::asString() const {
    auto cell = query_->currentCell(index_);
    return cell ? std::string(*cell) : std::string();
}

std::string Field::displayText() const {
    if (isNull()) return {};
    // Null shows as empty text; anything else goes through the field's kind and display format.
    return displayTextOf(def(), asString());
}

void Field::setDisplayFormat(std::string format) {
    // Lasts only until the next open, which rebuilds the field definitions from the result.
    query_->fields_.at(static_cast<std::size_t>(index_)).displayFormat = std::move(format);
}

std::int64_t Field::asInteger() const {
    const std::string text = asString();
    // Null and empty text both read as 0.
    if (text.empty()) return 0;
    // Only "t" is true here.
    if (kind() == FieldKind::Boolean) return text == "t" ? 1 : 0;
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc{} && ptr == text.data() + text.size()) return n;
    // Text with a fraction or exponent is read as a double and cut toward zero: "12.9" gives 12,
    // "-1e3" gives -1000.
    if (auto x = numberIn(text)) return static_cast<std::int64_t>(*x);
    throw DbError("'" + text + "' não é um número inteiro válido");
}

double Field::asFloat() const {
    const std::string text = asString();
    if (text.empty()) return 0;
    if (auto x = numberIn(text)) return *x;
    throw DbError("'" + text + "' não é um número válido");
}

DateTime Field::asDateTime() const {
    const std::string text = asString();
    // Null or empty text gives a default-constructed DateTime.
    if (text.empty()) return {};
    try {
        return parseIsoDateTime(text);
    } catch (const std::invalid_argument&) {
        throw DbError("'" + text + "' não é uma data válida");
    }
}

bool Field::asBoolean() const {
    const std::string text = asString();
    return text == "t" || text == "1" || text == "true";
}

Value Field::value() const {
    if (isNull()) return {};
    // Integer, Decimal, Float and the date kinds are converted; every other kind, Boolean
    // included, comes back as its text.
    switch (kind()) {
        case FieldKind::Integer:
            return asInteger();
        case FieldKind::Decimal:
        case FieldKind::Float:
            return asFloat();
        case FieldKind::Date:
        case FieldKind::DateTime:
            return asDateTime();
        default:
            return asString();
    }
}

void Field::setValue(const Value& value) {
    query_->requireEditing();
    // Empty text is written as null, so an empty string cannot be stored through a field.
    const bool null = value.isNull() || (value.type() == ValueType::Text && value.text().empty());
    // The Value becomes the text sent to the server; setCell marks the field modified so that
    // post() writes it.
    query_->setCell(index_, null ? std::nullopt : std::optional<std::string>(cellText(value)));
}

// ---- RowView ----

std::optional<std::string_view> RowView::cell(int field) const {
    // row_ indexes rows_, the dataset's own rows, not a position in the visible view.
    return query_.storedCell(row_, field);
}

std::optional<std::string_view> RowView::cell(std::string_view fieldName) const {
    return query_.storedCell(row_, query_.fieldIndex(fieldName));
}

// ---- Query: statement ----

Query::Query(Connection& connection) : connection_(&connection) {}

void Query::setSql(std::string sql) {
    // Closing first keeps fields and rows from outliving the statement that produced them.
    close();
    sql_ = std::move(sql);
    rebuildParams();
}

void Query::setMacro(std::string_view name, std::string sqlText) {
    // Unlike setSql, this does not close the query: an open result stays until the next open.
    macros_[std::string(name)] = std::move(sqlText);
    rebuildParams();
}

void Query::rebuildParams() {
    // Parameters follow the markers of the expanded text, so a macro can add or remove them; a
    // parameter whose name, in any case, is still there keeps its value, and the others are
    // dropped.
    const PreparedText prepared = bindParameterMarkers(expandMacros(sql_, macros_));
    std::vector<Param> rebuilt;
    for (const auto& name : prepared.parameterNames) {
        auto old = std::find_if(params_.begin(), params_.end(),
                                [&](const Param& p) { return equalIgnoringCase(p.name, name); });
        rebuilt.push_back(old == params_.end() ? Param{name, {}} : std::move(*old));
    }
    params_ = std::move(rebuilt);
}

Param& Query::param(std::string_view name) {
    auto it = std::find_if(params_.begin(), params_.end(),
                           [&](const Param& p) { return equalIgnoringCase(p.name, name); });
    // An unknown name throws rather than creating a parameter.
    if (it == params_.end()) throw DbError("Parâmetro '" + std::string(name) + "' não encontrado");
    return *it;
}

bool Query::hasParam(std::string_view name) const {
    return std::any_of(params_.begin(), params_.end(),
                       [&](const Param& p) { return equalIgnoringCase(p.name, name); });
}

namespace {

// Process-wide and atomic, so any thread may read or set it without a lock.
std::atomic<std::int64_t> defaultRowCapValue{kDefaultRowCap};

// Freed big results go back to the system instead of staying in the allocator's arenas.
constexpr std::size_t kTrimAboveBytes = 16 << 20;

std::vector<FieldDef> fieldDefsOf(const Result& result) {
    std::vector<FieldDef> fields;
    for (int c = 0; c < result.columnCount(); ++c) {
        // The display format starts empty and the width comes from the type; field order is the
        // result's column order, which the c0, c1 names of window statements depend on.
        fields.push_back(FieldDef{reportedName(result.columnName(c)),
                                  kindOfType(result.columnType(c), result.columnTypeModifier(c)),
                                  result.columnType(c),
                                  result.columnTable(c),
                                  result.columnTableColumn(c),
                                  {},
                                  displayWidthOf(result.columnType(c), result.columnTypeModifier(c))});
    }
    return fields;
}

// "1.234.567": counts as users read them.
std::string groupedCount(std::int64_t n) {
    // Example: 1234567 gives "1.234.567"; a dot precedes each digit that has a multiple of three
    // digits after it.
    std::string digits = std::to_string(n), text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return text;
}

// The statement as a subquery: a trailing comment or semicolon must not swallow the closing parenthesis.
std::string asSubquery(std::string sql) {
    // Example: "SELECT 1;  " becomes "(SELECT 1\n)"; the newline ends a trailing -- comment before
    // the parenthesis.
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
        sql.pop_back();
    return "(" + sql + "\n)";
}

}  // namespace

void Query::setDefaultRowCap(std::int64_t rows) {
    // Zero or a negative count restores kDefaultRowCap.
    defaultRowCapValue = rows > 0 ? rows : kDefaultRowCap;
}

std::int64_t Query::defaultRowCap() {
    return defaultRowCapValue;
}

std::string Query::truncationNotice() const {
    if (!truncated_) return {};
    // Empty unless the last read stopped at the row cap.
    return "O resultado foi cortado em " + groupedCount(rowCap_) +
           " linhas: refine os filtros da consulta para ver o restante.";
}

void Query::preparedStatement(std::string& sql, std::vector<Value>& values) const {
    // Expands macros and binds markers on every call, so the text follows the current macros;
    // values are appended to `values`, which is not cleared, in marker order, and a missing
    // parameter throws before `sql` is set.
    const PreparedText prepared = bindParameterMarkers(expandMacros(sql_, macros_));
    for (const auto& name : prepared.parameterNames) {
        auto it = std::find_if(params_.begin(), params_.end(),
                               [&](const Param& p) { return equalIgnoringCase(p.name, name); });
        if (it == params_.end()) throw DbError("Parâmetro '" + name + "' não encontrado");
        values.push_back(it->value);
    }
    sql = prepared.text;
}

std::vector<FieldDef> Query::describeFields() {
    std::string sql;
    std::vector<Value> values;
    preparedStatement(sql, values);
    // Asks the server to describe the statement's columns without reading rows.
    return fieldDefsOf(connection_->describe(sql, values));
}

void Query::open() {
    openRows(true);
}

void Query::openRows(bool mayLeaveUndecided) {
    // close() empties the old result first, so a failing read leaves the query closed.
    close();
    std::string sql;
    std::vector<Value> values;
    preparedStatement(sql, values);
    // refresh passes false, so it reads up to the window or cap and never leaves the result
    // undecided.
    const Result description = readRows(sql, values, mayLeaveUndecided ? firstRowsBound() : 0);
    openWith(description, std::move(sql), std::move(values));
}

// How many rows an open may stop at, leaving the decision open; 0: it reads what it keeps.
std::int64_t Query::firstRowsBound() const {
    // Only the first rows when a window is wanted, the first page is smaller than it, the window
    // fits under the cap, and neither a filter nor an index order is set, since those need every
    // row in memory. Example: windowAbove 500, firstRows 50, rowCap 10000 give 50.
    const bool firstRowsOnly = windowAbove_ > 0 && firstRows_ > 0 && firstRows_ < windowAbove_ &&
                               windowAbove_ <= rowCap_ && !filter_ && indexName_.empty();
    return firstRowsOnly ? firstRows_ : 0;
}

void Query::openWith(const Result& description, std::string sql, std::vector<Value> values) {
    // The statement and values are kept only for an undecided result, for settle() to run again.
    if (undecided_) {
        undecidedSql_ = std::move(sql);
        undecidedValues_ = std::move(values);
    }
    fields_ = fieldDefsOf(description);
    // emplace keeps the first of duplicate column names, so fieldIndex finds the leftmost.
    for (int c = 0; c < static_cast<int>(fields_.size()); ++c) fieldByName_.emplace(fields_[c].name, c);
    // Browse is set before rowsLoaded(), whose rebuildView() posts pending edits and places the
    // record.
    state_ = DatasetState::Browse;
    rowsLoaded();
    // afterOpen sees the query fully open, with the first record placed.
    if (afterOpen) afterOpen(*this);
}

Result Query::readRows(const std::string& sql, const std::vector<Value>& values, std::int64_t firstRows) {
    Fetch::Found found;
    auto store = std::make_shared<RowStore>();
    // A fresh store, so store_ and the flags change together, and only once the read has
    // succeeded.
    Result description =
        readRowsInto(*connection_, sql, values, {firstRows, windowAbove_, rowCap_}, *store, found);
    store_ = std::move(store);
    truncated_ = found.truncated;
    windowed_ = found.windowed;
    undecided_ = found.undecided;
    return description;
}

// Stores the result's rows: up to windowAbove (past it the rows are a window) and rowCap (past it the
// result is cut); with firstRows, only those when more follow, leaving the decision open.
Result Query::readRowsInto(Connection& connection, const std::string& sql, const std::vector<Value>& values,
                           const Fetch::Bounds& bounds, RowStore& store, Fetch::Found& found,
                           Connection::Plan plan) {
    // Example: rowCap 10000, windowAbove 500 and firstRows 50 give 50; without firstRows, 500;
    // with no window, 10000; a window of 20000 above that cap gives 10000.
    const std::int64_t bound = bounds.firstRows > 0     ? bounds.firstRows
                               : bounds.windowAbove > 0 ? std::min(bounds.windowAbove, bounds.rowCap)
                                                        : bounds.rowCap;
    int columns = -1;
    return connection.stream(
        sql, values,
        [&](const Result& rows, int row) {
            // A row arriving while the store already holds `bound` rows shows the result goes on
            // past it.
            const auto held = static_cast<std::int64_t>(store.size());
            if (held == bound) {
                // The limit that was hit decides the flag: first rows leave the result undecided
                // and windowed, the window makes it windowed, and otherwise the cap truncates it;
                // with windowAbove above rowCap, held never equals windowAbove, so the result is
                // truncated.
                if (bounds.firstRows > 0)
                    found.undecided = found.windowed = true;
                else if (bounds.windowAbove > 0 && held == bounds.windowAbove)
                    found.windowed = true;
                else
                    found.truncated = true;
                // Returning false ends the stream; the extra row is not stored.
                return false;
            }
            // The column count is read once, from the first row.
            if (columns < 0) columns = rows.columnCount();
            store.append(rows, row, columns);
            return true;
        },
        bound + 1, plan);
}

Query::Fetch Query::prepareFetch() {
    Fetch fetch;
    // Errors are kept in the Fetch instead of thrown, so several fetches can be prepared and run
    // together and each query meets its own error in takeFetched.
    try {
        // Pending edits are posted before the statement is built, so the fetch sees them.
        postIfEditing();
        preparedStatement(fetch.sql_, fetch.values_);
    } catch (const DbError&) {
        fetch.error_ = std::current_exception();
    }
    // Recorded now, so that takeFetched returns to the current record only if the query was open
    // when the fetch was prepared.
    fetch.keepRecord_ = isOpen();
    // Never only the first rows: the queries fetched side by side are a page's indicator queries, which
    // charts and cards read whole and whose aggregates cost their whole run before the first row comes, so
    // stopping early would only run them a second time when the rest is needed.
    fetch.bounds_ = {0, windowAbove_, rowCap_};
    return fetch;
}

std::string Query::Fetch::key(const std::string& source) const {
    // Source, statement, values and bounds together make the key, so the same statement under a
    // different cap or window is not shared.
    return statementKey(source, sql_, values_, {bounds_.firstRows, bounds_.windowAbove, bounds_.rowCap});
}

std::optional<std::chrono::milliseconds> Query::Fetch::lastRunTime(const std::string& source) const {
    // A fetch that failed to prepare has no statement to look up.
    if (error_) return std::nullopt;
    return sharedRuns().lastRunTime(key(source));
}

// noexcept: every failure, whether from the read or from the shared run, ends in error_ and a
// cleared store.
void Query::Fetch::run(Connection& connection) noexcept {
    if (error_) return;
    try {
        const auto read = [&] {
            SharedRows rows;
            auto store = std::make_shared<RowStore>();
            Found found;
            // Read whole: a page's queries run side by side, each one may still use the server's parallel
            // workers. A windowed result (a table alone on its query) reads only its first rows: through a
            // cursor, which stops there without cancelling the statement.
            const auto plan =
                bounds_.windowAbove > 0 ? Connection::Plan::FastStart : Connection::Plan::WholeResult;
            rows.description = readRowsInto(connection, sql_, values_, bounds_, *store, found, plan);
            rows.rows = std::move(store);
            rows.truncated = found.truncated;
            rows.windowed = found.windowed;
            return rows;
        };
        // Inside a transaction the rows may hold its own uncommitted work: they are for no one else.
        const SharedRuns::Answer answer =
            connection.inTransaction() ? SharedRuns::Answer{std::make_shared<const SharedRows>(read()), false}
                                       : sharedRuns().run(key(connection.sourceName()), fresh_, read);
        // An error stored by the shared run is rethrown, so the catch below records it like a
        // local failure.
        if (answer.result->error) std::rethrow_exception(answer.result->error);
        description_ = answer.result->description;
        store_ = answer.result->rows;
        found_.truncated = answer.result->truncated;
        found_.windowed = answer.result->windowed;
        // Only a cached answer sets the time it ran; a fresh one leaves cachedAsOf_ empty.
        if (answer.fromCache) cachedAsOf_ = answer.result->ranAt;
    } catch (...) {
        store_.reset();
        error_ = std::current_exception();
    }
}

void Query::takeFetched(Fetch&& fetch) {
    // Taken before close(), which drops the rows the mark reads, and only when the query is open
    // now as well as when the fetch was prepared.
    const RecordMark mark = fetch.keepRecord_ && isOpen() ? currentRecordMark() : RecordMark{};
    close();
    // Rethrown after close(), so a failed fetch leaves the query closed.
    if (fetch.error_) std::rethrow_exception(fetch.error_);
    store_ = std::move(fetch.store_);
    cachedAsOf_ = fetch.cachedAsOf_;
    truncated_ = fetch.found_.truncated;
    windowed_ = fetch.found_.windowed;
    undecided_ = fetch.found_.undecided;
    openWith(fetch.description_, std::move(fetch.sql_), std::move(fetch.values_));
    // Back to the record with the same cells, else to the same position.
    returnTo(mark);
}

void Query::settle() {
    // A firstRowsHolds_ above zero keeps the first rows as they are.
    if (!undecided_ || firstRowsHolds_ > 0) return;
    undecided_ = windowed_ = false;
    // The position is kept across the re-read and restored, clamped, by placeAt.
    const int recNo = recNo_;
    clearRows();
    try {
        // Runs the saved statement with no first-rows bound, so it reads up to the window or the
        // cap.
        readRows(undecidedSql_, undecidedValues_, 0);
    } catch (...) {
        close();  // never a dataset that looks whole with rows missing
        throw;
    }
    undecidedSql_.clear();
    undecidedValues_.clear();
    rowsLoaded();
    placeAt(recNo);
}

// Reading the rest of an undecided result changes how the dataset is held, not what it stands for.
void Query::askWindow(const void* consumer, std::int64_t rows, std::int64_t firstRows) {
    forgetConsumer(consumer);
    // Each consumer holds one wish, so its old one is removed first; rows below zero count as 0,
    // every row.
    consumerWindows_.push_back({consumer, std::max<std::int64_t>(rows, 0), firstRows});
    // The new bounds apply to the next read; rows already held are not read again here.
    settleWindowBounds();
}

void Query::needEveryRow(const void* consumer) {
    // 0 rows: this consumer needs the whole result.
    askWindow(consumer, 0);
}

void Query::forgetConsumer(const void* consumer) {
    // Consumers are told apart only by address.
    std::erase_if(consumerWindows_, [consumer](const WindowWish& wish) { return wish.consumer == consumer; });
    settleWindowBounds();
}

// One consumer that needs every row holds the whole result; else the smallest window asked for, its first
// page as large as the largest first request.
void Query::settleWindowBounds() {
    // The query's own window is the starting point, and it is what remains when no consumer asks.
    windowAbove_ = ownWindow_.rows;
    firstRows_ = ownWindow_.firstRows;
    if (consumerWindows_.empty()) return;
    const bool everyRow = std::any_of(consumerWindows_.begin(), consumerWindows_.end(),
                                      [](const WindowWish& wish) { return wish.rows == 0; });
    if (everyRow) {
        windowAbove_ = firstRows_ = 0;
        return;
    }
    for (const WindowWish& wish : consumerWindows_) {
        // Example: own window 0 and wishes of (100 rows, 20 first) and (50, 30) give windowAbove
        // 50 and firstRows 30; a positive own window also takes part in the minimum.
        windowAbove_ = windowAbove_ > 0 ? std::min(windowAbove_, wish.rows) : wish.rows;
        firstRows_ = std::max(firstRows_, wish.firstRows);
    }
}

bool Query::windowed() const {
    // Asking can read the rest of an undecided result, so this const call may run the statement
    // and throw.
    const_cast<Query*>(this)->settle();
    return windowed_;
}

int Query::recordCount() const {
    // The count covers every row only once the rest has been read, so this const call may also run
    // the statement.
    const_cast<Query*>(this)->settle();
    return heldRecords();
}

void Query::requireRows() {
    requireOpen();
    // Navigation and the window calls need a decided result before positions and counts mean
    // anything.
    settle();
}

void Query::rowsLoaded() {
    // Each store row starts as the dataset row of the same number, none deleted.
    rows_.resize(store_ ? store_->size() : 0);
    std::iota(rows_.begin(), rows_.end(), 0);
    deleted_.assign(rows_.size(), false);
    // The view rebuild applies filter and order, and places the record on the first visible row.
    rebuildView();
}

void Query::clearRows() {
    // Only the last holder of a shared result frees it.
    const bool big = store_ && store_.use_count() == 1 && store_->bytes() > kTrimAboveBytes;
    store_.reset();
    rows_.clear();
    // shrink_to_fit gives back the vectors' capacity too, not only their contents.
    rows_.shrink_to_fit();
    owned_.clear();
    view_.clear();
    view_.shrink_to_fit();
    deleted_.clear();
    deleted_.shrink_to_fit();
    // malloc_trim(0) is the glibc call that hands free heap pages back to the system.
    if (big) malloc_trim(0);
}

void Query::close() {
    // Statement, macros, parameters, indexes, filter and consumer windows survive; only the result
    // and its state go.
    state_ = DatasetState::Inactive;
    fields_.clear();
    fieldByName_.clear();
    clearRows();
    buffer_.clear();
    modified_.clear();
    truncated_ = windowed_ = undecided_ = false;
    cachedAsOf_.reset();
    undecidedSql_.clear();
    undecidedValues_.clear();
    windowOffset_ = 0;
    recNo_ = -1;
    eof_ = bof_ = true;
}

std::string Query::columnRef(std::string_view fieldName) const {
    // Window statements name columns by position, c0, c1 and so on, so field names need not be
    // valid SQL identifiers; an unknown name throws.
    return "q.c" + std::to_string(fieldIndex(fieldName));
}

// The statement's result, named q with columns c0, c1, ..., narrowed by the filters; their texts become
// parameters after the statement's own.
std::string Query::windowSource(const WindowSpec& view, std::vector<Value>& values) const {
    std::string sql;
    // Run first, so the filter markers are numbered after the statement's own.
    preparedStatement(sql, values);
    std::string names;
    for (std::size_t c = 0; c < fields_.size(); ++c) names += (c ? ", c" : "c") + std::to_string(c);
    std::string source = asSubquery(std::move(sql)) + " AS q(" + names + ")";
    std::string where;
    std::string fold;  // the translate() arguments, bound once
    for (const auto& [field, text] : view.contains) {
        // Empty terms add no condition.
        if (text.empty()) continue;
        // The two translate() arguments are bound once and shared by every term.
        if (fold.empty()) {
            values.push_back(Value(searchFoldMap().from));
            values.push_back(Value(searchFoldMap().to));
            // Example: with 3 statement values the map takes $4 and $5 and the first term $6,
            // giving strpos(translate(CAST(q.c2 AS text), $4, $5), $6) > 0.
            fold = ", $" + std::to_string(values.size() - 1) + ", $" + std::to_string(values.size()) + ")";
        }
        // Both sides are folded alike, the column by translate() on the server and the term by
        // foldForSearch here, so the match ignores case and Latin-1 accents.
        values.push_back(Value(foldForSearch(text)));
        where += (where.empty() ? " WHERE " : " AND ") + std::string("strpos(translate(CAST(") +
                 columnRef(field) + " AS text)" + fold + ", $" + std::to_string(values.size()) + ") > 0";
    }
    return source + where;
}

void Query::loadWindow(const WindowSpec& view, std::int64_t offset, std::int64_t limit, int chunkRows,
                       const std::function<void()>& onChunk) {
    requireRows();
    postIfEditing();
    std::vector<Value> values;
    const std::string source = windowSource(view, values);
    std::string order;
    // Ascending with NULLS FIRST matches compareCells, which puts nulls first; descending puts
    // them last, the mirror order.
    if (!view.groupField.empty()) order += orderKey("w", view.groupField) + " ASC NULLS FIRST, ";
    if (!view.sortField.empty())
        order +=
            orderKey("w", view.sortField) + (view.descending ? " DESC NULLS LAST, " : " ASC NULLS FIRST, ");
    // Ties keep the statement's order, as the in-memory sort (a stable one) does.
    std::string sql = order.empty() ? "SELECT q.* FROM " + source
                                    : "SELECT * FROM (SELECT q.*, row_number() OVER () AS corvane_rn FROM " +
                                          source + ") AS w ORDER BY " + order + "w.corvane_rn";
    // OFFSET and LIMIT are bound as parameters and clamped at 0; windowOffset_ tells consumers
    // which result row the first held row is.
    values.emplace_back(std::max<std::int64_t>(0, offset));
    sql += " OFFSET $" + std::to_string(values.size());
    values.emplace_back(std::max<std::int64_t>(0, limit));
    sql += " LIMIT $" + std::to_string(values.size());

    // The held rows are replaced by the window's; windowed_ stays as it was, so rebuildView
    // applies no local filter or order to them.
    clearRows();
    windowOffset_ = std::max<std::int64_t>(0, offset);
    const auto columns = static_cast<int>(fields_.size());
    // Without a chunk size the whole limit is one chunk, at least 1, so a zero limit still gives a
    // valid size.
    const auto chunk = static_cast<std::size_t>(chunkRows > 0 ? chunkRows : std::max<std::int64_t>(1, limit));
    auto filling = std::make_shared<RowStore>();
    connection_->stream(sql, values, [&](const Result& rows, int row) {
        // A full chunk is handed over only when the next row arrives, so the last chunk, full or
        // not, stays loaded. Example: offset 100, limit 250, chunk 100: onChunk sees rows from
        // 100, then from 200, and the query ends holding 50 rows at offset 300.
        if (filling->size() == chunk) {
            store_ = std::exchange(filling, std::make_shared<RowStore>());
            rowsLoaded();
            // Inside onChunk the consumer reads the chunk through the ordinary dataset calls;
            // afterwards the offset moves on and the rows are dropped.
            if (onChunk) onChunk();
            windowOffset_ += static_cast<std::int64_t>(chunk);
            clearRows();
        }
        filling->append(rows, row, columns);
        return true;
    });
    store_ = std::move(filling);
    rowsLoaded();
}

WindowTotals Query::windowTotals(const WindowSpec& view, const std::vector<std::string>& sumFields) {
    requireRows();
    std::vector<Value> values;
    const std::string source = windowSource(view, values);
    // Count and sums cover every row the filters keep, not only the window loaded.
    std::string sql = "SELECT count(*)";
    for (const auto& field : sumFields) sql += ", " + sumExpression(field);
    const Result result = connection_->executePositional(sql + " FROM " + source, values);
    WindowTotals totals;
    // The count arrives as text and is read with atoll.
    totals.rows = std::atoll(std::string(result.value(0, 0)).c_str());
    for (std::size_t i = 0; i < sumFields.size(); ++i)
        totals.sums.push_back(numberIn(result.value(0, static_cast<int>(i) + 1)).value_or(0));
    return totals;
}

std::vector<WindowGroup> Query::windowGroups(const WindowSpec& view,
                                             const std::vector<std::string>& sumFields,
                                             std::size_t maxGroups) {
    requireRows();
    std::vector<Value> values;
    const std::string source = windowSource(view, values);
    const std::string key = columnRef(view.groupField);
    std::string sql = "SELECT CAST(" + key + " AS text), count(*)";
    for (const auto& field : sumFields) sql += ", " + sumExpression(field);
    // One group more than asked, so the caller can tell the groups did not all fit.
    values.push_back(Value(static_cast<std::int64_t>(maxGroups) + 1));
    sql += " FROM " + source + " GROUP BY " + key + " ORDER BY " + orderKey("q", view.groupField) +
           " ASC NULLS FIRST LIMIT $" + std::to_string(values.size());
    const Result result = connection_->executePositional(sql, values);
    std::vector<WindowGroup> groups;
    for (int row = 0; row < result.rowCount(); ++row) {
        WindowGroup group;
        // A null group key leaves key unset.
        if (!result.isNull(row, 0)) group.key = std::string(result.value(row, 0));
        group.rows = std::atoll(std::string(result.value(row, 1)).c_str());
        for (std::size_t i = 0; i < sumFields.size(); ++i)
            group.sums.push_back(numberIn(result.value(row, static_cast<int>(i) + 2)).value_or(0));
        groups.push_back(std::move(group));
    }
    return groups;
}

// A column of the window named `alias` as it orders: numbers by value, everything else by its text, byte by
// byte (ISO dates sort as text).
std::string Query::orderKey(std::string_view alias, std::string_view fieldName) const {
    const int f = fieldIndex(fieldName);
    const std::string column = std::string(alias) + ".c" + std::to_string(f);
    // COLLATE "C" orders text byte by byte, as compareCells does in memory, so server and
    // in-memory orders agree.
    return isNumericKind(fields_[static_cast<std::size_t>(f)].kind)
               ? column
               : "CAST(" + column + " AS text) COLLATE \"C\"";
}

// Like the in-memory sums: values that read as numbers count, the rest (and null) as zero.
std::string Query::sumExpression(std::string_view fieldName) const {
    const std::string column = columnRef(fieldName);
    // Numeric fields are summed as float8; text fields only where the text reads as a number, such
    // as "12", "-3.5", ".5" or "1e3"; other text and nulls give null, which SUM skips, and
    // COALESCE turns an empty sum into 0.
    return isNumericKind(fields_[static_cast<std::size_t>(fieldIndex(fieldName))].kind)
               ? "COALESCE(SUM(CAST(" + column + " AS float8)), 0)"
               : "COALESCE(SUM(CASE WHEN CAST(" + column +
                     " AS text) ~ '^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$' THEN CAST(CAST(" +
                     column + " AS text) AS float8) END), 0)";
}

void Query::refresh() {
    requireOpen();
    postIfEditing();
    // Taken after posting, so the mark holds the saved values.
    const RecordMark mark = currentRecordMark();
    // false: a refresh reads everything up to the window or cap at once.
    openRows(false);
    returnTo(mark);
}

Query::RecordMark Query::currentRecordMark() const {
    RecordMark mark;
    mark.recNo = recNo_;
    // No record: the mark has no cells, and returnTo leaves the position where the open put it.
    if (recNo_ < 0) return mark;
    for (const auto& def : fields_) {
        auto cell = currentCell(fieldIndex(def.name));
        // Every field's cell is recorded, so returnTo looks for a record equal in all of them.
        mark.cells.emplace_back(def.name, cell ? std::optional<std::string>(*cell) : std::nullopt);
    }
    return mark;
}

// The first record with the marked cells, else the marked position.
void Query::returnTo(const RecordMark& mark) {
    if (mark.cells.empty() || view_.empty()) return;
    for (std::size_t pos = 0; pos < view_.size(); ++pos) {
        const bool same = std::all_of(mark.cells.begin(), mark.cells.end(), [&](const auto& nv) {
            auto idx = fieldByName_.find(nv.first);
            // A field the new result lacks does not prevent a match.
            if (idx == fieldByName_.end()) return true;
            auto cell = storedCell(view_[pos], idx->second);
            // Null matches only null; otherwise the texts must be equal.
            return cell.has_value() == nv.second.has_value() && (!cell || *cell == *nv.second);
        });
        if (same) return placeAt(static_cast<int>(pos));
    }
    // Example: a mark at 7 in a result now 5 rows long places the record at 4.
    placeAt(std::min(mark.recNo, heldRecords() - 1));
}

std::int64_t Query::execSql() {
    // No result is kept; close() drops the old one first.
    close();
    std::string sql;
    std::vector<Value> values;
    preparedStatement(sql, values);
    // Returns the row count the server reports for the statement.
    return connection_->executePositional(sql, values).affectedRows();
}

// ---- Query: fields and navigation ----

void Query::requireOpen() const {
    if (state_ == DatasetState::Inactive) throw DbError("A consulta não está aberta");
}

void Query::requireEditing() const {
    if (state_ != DatasetState::Insert && state_ != DatasetState::Edit) {
        throw DbError("A consulta não está em modo de inclusão ou edição");
    }
}

int Query::fieldIndex(std::string_view name) const {
    // Exact match: names are as reportedName gave them, usually in upper case.
    auto it = fieldByName_.find(std::string(name));
    if (it == fieldByName_.end()) throw DbError("Campo '" + std::string(name) + "' não encontrado");
    return it->second;
}

std::optional<Field> Query::findField(std::string_view name) {
    auto it = fieldByName_.find(std::string(name));
    // Does not require an open query; a closed query has no names, so this gives nothing.
    if (it == fieldByName_.end()) return std::nullopt;
    return Field(*this, it->second);
}

Field Query::field(std::string_view name) {
    requireOpen();
    return Field(*this, fieldIndex(name));
}

std::optional<std::string_view> Query::storedCell(std::size_t row, int field) const {
    // Non-negative: a store row. Negative: an owned row, -1 for owned_[0], -3 for owned_[2].
    const std::int64_t source = rows_[row];
    if (source < 0) {
        const Cell& cell = owned_[static_cast<std::size_t>(-1 - source)][static_cast<std::size_t>(field)];
        return cell ? std::optional<std::string_view>(*cell) : std::nullopt;
    }
    return store_->cell(static_cast<std::size_t>(source), field);
}

std::optional<std::string_view> Query::currentCell(int field) const {
    requireOpen();
    // While editing, the current record is the edit buffer.
    if (state_ == DatasetState::Insert || state_ == DatasetState::Edit) {
        const Cell& cell = buffer_[static_cast<std::size_t>(field)];
        return cell ? std::optional<std::string_view>(*cell) : std::nullopt;
    }
    // No current record reads as null.
    if (recNo_ < 0) return std::nullopt;
    return storedCell(view_[static_cast<std::size_t>(recNo_)], field);
}

void Query::setCell(int field, Cell value) {
    buffer_[static_cast<std::size_t>(field)] = std::move(value);
    // Marked so that post() puts this column in its statement.
    modified_[static_cast<std::size_t>(field)] = true;
}

void Query::placeAt(int recNo) {
    // Any number is clamped into the view: -5 gives 0, past the end gives the last record; an
    // empty view sets -1 and both eof and bof.
    recNo_ = view_.empty() ? -1 : std::clamp(recNo, 0, heldRecords() - 1);
    eof_ = bof_ = view_.empty();
}

void Query::first() {
    requireRows();
    postIfEditing();
    placeAt(0);
}

void Query::last() {
    requireRows();
    postIfEditing();
    placeAt(heldRecords() - 1);
}

void Query::next() {
    requireRows();
    postIfEditing();
    // At the last record eof is set and the position stays.
    if (recNo_ + 1 >= heldRecords()) {
        eof_ = true;
        return;
    }
    ++recNo_;
    eof_ = bof_ = false;
}

void Query::prior() {
    requireRows();
    postIfEditing();
    // At the first record bof is set and the position stays.
    if (recNo_ <= 0) {
        bof_ = true;
        return;
    }
    --recNo_;
    eof_ = bof_ = false;
}

void Query::moveTo(int recNo) {
    requireRows();
    postIfEditing();
    placeAt(recNo);
}

bool Query::locate(std::string_view fieldName, const Value& value, bool ignoreCase) {
    requireRows();
    postIfEditing();
    const int index = fieldIndex(fieldName);
    // For numeric fields values compare by number, so "10" finds "10.00"; a wanted value that does
    // not parse is compared as text.
    const bool numeric = isNumericKind(fields_[static_cast<std::size_t>(index)].kind);
    const std::string wanted = value.wireText();
    const auto wantedNumber = numeric ? numberIn(wanted) : std::nullopt;
    // Searches the visible order, filter and index applied, and stops at the first match; the
    // position moves only when one is found.
    for (std::size_t pos = 0; pos < view_.size(); ++pos) {
        auto cell = storedCell(view_[pos], index);
        if (!cell) {
            // A null value finds only a null cell, and a value that is not null never matches one.
            if (!value.isNull()) continue;
        } else if (value.isNull()) {
            continue;
        } else if (wantedNumber ? numberIn(*cell) != wantedNumber
                                : !(ignoreCase ? equalIgnoringCase(*cell, wanted) : *cell == wanted)) {
            continue;
        }
        placeAt(static_cast<int>(pos));
        return true;
    }
    return false;
}

// ---- Query: editing ----

void Query::postIfEditing() {
    if (state_ == DatasetState::Insert || state_ == DatasetState::Edit) post();
}

void Query::append() {
    requireRows();
    postIfEditing();
    // Kept so cancel() can return to the record that was current.
    recNoBeforeInsert_ = recNo_;
    // The new row starts all null and unmodified; it joins the view only when posted.
    buffer_.assign(fields_.size(), std::nullopt);
    modified_.assign(fields_.size(), false);
    state_ = DatasetState::Insert;
}

void Query::edit() {
    requireRows();
    // Already editing: the buffer keeps its changes.
    if (state_ == DatasetState::Insert || state_ == DatasetState::Edit) return;
    if (recNo_ < 0) throw DbError("Nenhum registro selecionado");
    buffer_.clear();
    for (int f = 0; f < static_cast<int>(fields_.size()); ++f) {
        auto cell = storedCell(view_[static_cast<std::size_t>(recNo_)], f);
        // A copy of the stored row; the stored one stays as it was until post().
        buffer_.push_back(cell ? Cell(std::string(*cell)) : std::nullopt);
    }
    modified_.assign(fields_.size(), false);
    state_ = DatasetState::Edit;
}

void Query::cancel() {
    // Only an insert restores the position saved by append().
    if (state_ == DatasetState::Insert) recNo_ = recNoBeforeInsert_;
    if (state_ == DatasetState::Insert || state_ == DatasetState::Edit) state_ = DatasetState::Browse;
    buffer_.clear();
    modified_.clear();
}

unsigned Query::updateTableOid() {
    // An explicit update table is resolved once to its identifier through a regclass cast, then
    // cached.
    if (!updateTable_.empty()) {
        if (updateTableOid_ == 0) {
            Result r = connection_->execute("SELECT CAST(CAST(:T AS regclass) AS oid)",
                                            {{"T", Value(updateTable_)}});
            updateTableOid_ =
                static_cast<unsigned>(std::strtoul(std::string(r.value(0, 0)).c_str(), nullptr, 10));
        }
        return updateTableOid_;
    }
    for (const auto& def : fields_) {
        // Else the table of the first column read from one; expression columns report 0.
        if (def.tableOid != 0) return def.tableOid;
    }
    throw DbError("A consulta não tem tabela para atualizar");
}

std::vector<int> Query::updatableFields(unsigned tableOid) const {
    std::vector<int> fields;
    for (int f = 0; f < static_cast<int>(fields_.size()); ++f) {
        // Only columns read from that table are written or returned.
        if (fields_[static_cast<std::size_t>(f)].tableOid == tableOid) fields.push_back(f);
    }
    return fields;
}

// The WHERE text and values that find a stored row by the table's primary key.
std::vector<Value> Query::keyValues(const TableInfo& table, unsigned tableOid, std::size_t row,
                                    std::string& whereSql, int firstMarker) const {
    // Example with firstMarker 3 and key ID: " WHERE ID = $3"; a composite key adds " AND ... =
    // $4".
    if (table.keyColumns.empty()) throw DbError("A tabela " + table.sqlName + " não tem chave primária");
    std::vector<Value> values;
    for (int attnum : table.keyColumns) {
        auto f = std::find_if(fields_.begin(), fields_.end(), [&](const FieldDef& d) {
            return d.tableOid == tableOid && d.tableColumn == attnum;
        });
        if (f == fields_.end()) throw DbError("A consulta não traz a chave primária de " + table.sqlName);
        // The stored cell, not the edit buffer, so a changed key value still finds the row as it
        // was read.
        auto cell = storedCell(row, static_cast<int>(f - fields_.begin()));
        whereSql += (values.empty() ? " WHERE " : " AND ") + table.columnNames.at(attnum) + " = $" +
                    std::to_string(firstMarker + static_cast<int>(values.size()));
        values.push_back(cell ? Value(std::string(*cell)) : Value{});
    }
    return values;
}

void Query::takeReturned(const Result& returned, const std::vector<int>& fields) {
    if (returned.rowCount() == 0) return;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // RETURNING lists the columns in the order of `fields`, so column i of the answer belongs
        // to fields[i].
        const int column = static_cast<int>(i);
        buffer_[static_cast<std::size_t>(fields[i])] =
            returned.isNull(0, column) ? std::nullopt : Cell(std::string(returned.value(0, column)));
    }
}

void Query::post() {
    requireEditing();
    const unsigned tableOid = updateTableOid();
    const TableInfo& table = connection_->tableInfo(tableOid);
    const std::vector<int> columns = updatableFields(tableOid);
    std::string returning;
    // Every table column in the result is returned, even ones not written.
    for (int f : columns) {
        returning += (returning.empty() ? " RETURNING " : ", ") +
                     table.columnNames.at(fields_[static_cast<std::size_t>(f)].tableColumn);
    }

    std::vector<Value> values;
    std::string names, markers;
    for (int f : columns) {
        // Only modified fields are written; the others keep their stored or default values.
        if (!modified_[static_cast<std::size_t>(f)]) continue;
        const Cell& cell = buffer_[static_cast<std::size_t>(f)];
        values.push_back(cell ? Value(*cell) : Value{});
        const std::string& column = table.columnNames.at(fields_[static_cast<std::size_t>(f)].tableColumn);
        const std::string marker = "$" + std::to_string(values.size());
        names += (names.empty() ? "" : ", ") + column;
        // Example: NOME and VALOR modified give "NOME = $1, VALOR = $2" in an edit, and markers
        // "$1, $2" for names "NOME, VALOR" in an insert.
        markers += (markers.empty() ? "" : ", ") +
                   (state_ == DatasetState::Insert ? marker : column + " = " + marker);
    }

    if (state_ == DatasetState::Insert) {
        // An insert with nothing modified still adds a row, every column at its default.
        const std::string sql = names.empty() ? "INSERT INTO " + table.sqlName + " DEFAULT VALUES" + returning
                                              : "INSERT INTO " + table.sqlName + " (" + names + ") VALUES (" +
                                                    markers + ")" + returning;
        takeReturned(connection_->executePositional(sql, values), columns);
        storeRow(std::move(buffer_));
        // The new row goes to the end of the view whatever the index order, and becomes current.
        placeAt(heldRecords() - 1);
    } else if (!names.empty()) {
        const std::size_t row = view_[static_cast<std::size_t>(recNo_)];
        std::string where;
        // Key markers are numbered after the SET values.
        auto keys = keyValues(table, tableOid, row, where, static_cast<int>(values.size()) + 1);
        values.insert(values.end(), keys.begin(), keys.end());
        Result updated = connection_->executePositional(
            "UPDATE " + table.sqlName + " SET " + markers + where + returning, values);
        // No row matched the key; the query stays in Edit with its buffer.
        if (updated.rowCount() == 0) throw DbError("O registro não existe mais em " + table.sqlName);
        takeReturned(updated, columns);
        owned_.push_back(std::move(buffer_));
        // The store row stays untouched, as the store may be shared; rows_ now points at the owned
        // copy.
        rows_[row] = -static_cast<std::int64_t>(owned_.size());
    }
    state_ = DatasetState::Browse;
    buffer_.clear();
    modified_.clear();
}

void Query::storeRow(std::vector<Cell> cells) {
    owned_.push_back(std::move(cells));
    // Same encoding as in post(): the first owned row is -1.
    rows_.push_back(-static_cast<std::int64_t>(owned_.size()));
    deleted_.push_back(false);
    view_.push_back(rows_.size() - 1);
}

void Query::remove() {
    requireRows();
    // A pending insert is only discarded; nothing is deleted.
    if (state_ == DatasetState::Insert) return cancel();
    // A pending edit is discarded before the delete.
    cancel();
    if (recNo_ < 0) throw DbError("Nenhum registro selecionado");
    const unsigned tableOid = updateTableOid();
    const TableInfo& table = connection_->tableInfo(tableOid);
    const std::size_t row = view_[static_cast<std::size_t>(recNo_)];
    std::string where;
    auto keys = keyValues(table, tableOid, row, where, 1);
    connection_->executePositional("DELETE FROM " + table.sqlName + where, keys);
    // The store row is only marked, so rows_ keeps its numbering and owned and view indexes stay
    // valid.
    deleted_[row] = true;
    view_.erase(view_.begin() + recNo_);
    // Same position, so the next record becomes current, or the last one when the deleted row was
    // last.
    placeAt(recNo_);
}

// ---- Query: order and filter ----

void Query::addIndex(std::string name, std::string fieldName, bool descending) {
    // Names are not checked for duplicates; lookups take the first with a name.
    indexes_.push_back({std::move(name), std::move(fieldName), descending});
}

bool Query::hasIndex(std::string_view name) const {
    return std::any_of(indexes_.begin(), indexes_.end(), [&](const Index& i) { return i.name == name; });
}

void Query::setIndexName(std::string name) {
    // An empty name removes the order; an unknown one throws and leaves the current order.
    if (!name.empty() && !hasIndex(name)) throw DbError("Índice '" + name + "' não encontrado");
    indexName_ = std::move(name);
    if (isOpen()) {
        // The rest of an undecided result is read first, since an order or a filter needs every
        // row.
        settle();
        rebuildView();
    }
}

void Query::setFilter(std::function<bool(const RowView&)> filter) {
    filter_ = std::move(filter);
    if (isOpen()) {
        settle();
        rebuildView();
    }
}

void Query::rebuildView() {
    postIfEditing();
    view_.clear();
    // A window is already ordered and filtered by the server.
    const auto& filter = windowed_ ? std::function<bool(const RowView&)>() : filter_;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // Deleted rows are left out before the filter sees them.
        if (!deleted_[row] && (!filter || filter(RowView(*this, row)))) view_.push_back(row);
    }
    auto index =
        std::find_if(indexes_.begin(), indexes_.end(), [&](const Index& i) { return i.name == indexName_; });
    if (!windowed_ && !indexName_.empty() && index != indexes_.end()) {
        const int f = fieldIndex(index->fieldName);
        const bool numeric = isNumericKind(fields_[static_cast<std::size_t>(f)].kind);
        const bool descending = index->descending;
        // stable_sort keeps the statement's order among equal keys.
        std::stable_sort(view_.begin(), view_.end(), [&](std::size_t a, std::size_t b) {
            const int order = compareCells(storedCell(a, f), storedCell(b, f), numeric);
            return descending ? order > 0 : order < 0;
        });
    }
    // Every rebuild moves to the first record.
    placeAt(0);
}

}  // namespace corvane::db
