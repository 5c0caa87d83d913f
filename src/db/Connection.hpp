#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/Value.hpp"

struct pg_conn;
struct pg_result;

namespace corvane::db {

class Dialect;

// Where and as whom to connect. address is "host[:port]/dbname" or a libpq connection string / URI.
struct ConnectionSettings {
    std::string address;
    std::string user;
    std::string password;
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
};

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

    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // Rolls back an open transaction and gives a borrowed link back to its lender (closes an owned one).
    void release();

    const Dialect& dialect() const;
    const TableInfo& tableInfo(unsigned tableOid);

  private:
    pg_conn* live();
    void dropLink();
    pg_result* send(pg_conn* conn, const std::string& sql, const std::vector<Value>& params);

    ConnectionSettings settings_;
    LinkLender* lender_ = nullptr;
    pg_conn* conn_ = nullptr;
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
