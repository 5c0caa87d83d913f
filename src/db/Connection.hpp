#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/Value.hpp"

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace corvane::db {

class Dialect;

// Where and as whom to connect. address is "host[:port]/dbname" or a libpq connection string / URI.
struct ConnectionSettings {
    std::string address;
    std::string user;
    std::string password;
    // Longest time one statement may run (the server's statement_timeout); zero: no limit.
    std::chrono::milliseconds statementTimeout{0};
};

// The libpq keyword/value pairs for the settings (password included: never log them).
std::vector<std::pair<std::string, std::string>> connectionKeywords(const ConnectionSettings& settings);

// One server answer; owns the PGresult.
class Result {
  public:
    Result() = default;
    explicit Result(pg_result* result);

    int rowCount() const;
    int columnCount() const;
    bool isNull(int row, int column) const;
    std::string_view value(int row, int column) const;  // text form; empty for null
    std::string columnName(int column) const;
    unsigned columnType(int column) const;
    int columnTypeModifier(int column) const;
    unsigned columnTable(int column) const;   // 0 when the column is computed
    int columnTableColumn(int column) const;  // attribute number in that table
    std::int64_t affectedRows() const;
    const pg_result* raw() const;  // null for an empty result

  private:
    struct Free {
        void operator()(pg_result* r) const;
    };
    std::shared_ptr<pg_result> result_;
};

using NamedValues = std::vector<std::pair<std::string, Value>>;

// What the server tells about a base table: its name as SQL text, its columns and its primary key.
struct TableInfo {
    std::string sqlName;                               // schema-qualified, quoted where needed
    std::unordered_map<int, std::string> columnNames;  // attribute number -> quoted column name
    std::unordered_map<int, unsigned> columnTypes;     // attribute number -> type oid
    std::vector<int> keyColumns;                       // attribute numbers of the primary key
};

// Opens one server link with the session settings (date style, time zone); throws DbError when it cannot.
pg_conn* connectLink(const ConnectionSettings& settings);

// Hands out server links to a Connection that does not own one (a pool). lend() gives a live, checked link
// or throws DbError; takeBack() receives it again, dead or alive, never inside a transaction.
class LinkLender {
  public:
    virtual ~LinkLender() = default;
    virtual pg_conn* lend() = 0;
    virtual void takeBack(pg_conn* link) = 0;
    // The settings its links are opened with: which database, as whom.
    virtual const ConnectionSettings& linkSettings() const = 0;
};

// Names the database and the user a link is opened for: statements run with equal names see the same data.
std::string sourceNameOf(const ConnectionSettings& settings);

// One libpq connection, autocommit unless a transaction is open. It connects on first use and after the
// server dropped it, so a database that comes back is used again without a restart. Built on a lender, it
// borrows a link for each statement, or for a whole transaction, and gives it back after it (release()
// rolls back a transaction left open and gives the link back).
class Connection {
  public:
    explicit Connection(ConnectionSettings settings);
    explicit Connection(LinkLender& lender);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void open();
    void close();
    bool isOpen() const;

    // Runs a statement with :NAME markers; names missing from params bind as null.
    Result execute(std::string_view sql, const NamedValues& params = {});
    // Runs a statement already in server form ($n markers), one value per marker.
    Result executePositional(const std::string& sql, const std::vector<Value>& params);

    // Runs a statement ($n markers) reading its rows a batch at a time, never holding the whole result:
    // onRow sees each row (row `row` of `rows`) and returns false to stop, which ends the statement on the
    // server. A query runs through a cursor of its own, so stopping is a CLOSE; anything else (or any
    // statement inside a transaction) in single-row mode, where stopping cancels it (inside a transaction
    // the rest is read and dropped instead, so the transaction survives). Returns a result that describes
    // the columns (its rows, if any, are not to be read). atMost: the most rows onRow will take (0: no
    // bound); a query bounded to a batch is sent, read and ended in one round trip.
    // WholeResult skips the cursor: one plain statement read in single-row mode, planned for its whole
    // result, parallel workers included (the server never gives a cursor a parallel plan), for callers that
    // keep every row (a page's indicator queries).
    using RowHandler = std::function<bool(const Result& rows, int row)>;
    enum class Plan { FastStart, WholeResult };
    Result stream(const std::string& sql, const std::vector<Value>& params, const RowHandler& onRow,
                  std::int64_t atMost = 0, Plan plan = Plan::FastStart);
    // The columns a statement ($n markers) would return, without running it.
    Result describe(const std::string& sql, const std::vector<Value>& params);
    // Asks the server to stop the statement this connection is running. Thread-safe: meant for another
    // thread than the one waiting for the statement; harmless when nothing runs. True when a request went
    // out.
    bool cancel();

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // Rolls back an open transaction and gives a borrowed link back to its lender (closes an owned one).
    void release();

    const Dialect& dialect() const;
    const TableInfo& tableInfo(unsigned tableOid);
    // Which data this connection reads (sourceNameOf its settings or its lender's): runs of one statement
    // on connections of the same name may share their result.
    std::string sourceName() const;

  private:
    pg_conn* live();
    void dropLink();
    pg_result* send(pg_conn* conn, const std::string& sql, const std::vector<Value>& params);
    void startStatement();
    std::optional<Result> streamThroughCursor(const std::string& sql, const std::vector<Value>& params,
                                              const RowHandler& onRow, std::int64_t atMost);
    Result streamRowByRow(const std::string& sql, const std::vector<Value>& params, const RowHandler& onRow);
    void executeQuietly(const char* sql);
    [[noreturn]] void fail(const pg_result* result);
    // Gives a borrowed link back when the scope ends outside a transaction.
    struct IdleReturn {
        Connection& self;
        ~IdleReturn();
    };

    ConnectionSettings settings_;
    LinkLender* lender_ = nullptr;
    pg_conn* conn_ = nullptr;
    std::mutex cancelMutex_;  // guards cancel_ against cancel() from another thread
    pg_cancel* cancel_ = nullptr;
    bool cancelRequested_ = false;  // under cancelMutex_
    int openCursors_ = 0;  // a stream's row handler may stream again: the inner one must keep the cursor
    bool inTransaction_ = false;
    std::unordered_map<unsigned, TableInfo> tables_;
};

// Rolls back unless committed: a transaction never outlives the scope that opened it.
class Transaction {
  public:
    explicit Transaction(Connection& connection) : connection_(connection) { connection_.begin(); }
    ~Transaction();
    void commit();

  private:
    Connection& connection_;
    bool done_ = false;
};

}  // namespace corvane::db
