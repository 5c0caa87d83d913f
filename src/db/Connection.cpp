#include "db/Connection.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>

#include "db/DbError.hpp"
#include "db/Dialect.hpp"
#include "db/SqlText.hpp"

namespace corvane::db {

namespace {

constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kByteaOid = 17;

bool isConnectionString(std::string_view address) {
    return address.find('=') != std::string_view::npos || address.starts_with("postgres://") ||
           address.starts_with("postgresql://");
}

// The zone the server process runs in, so LOCALTIMESTAMP reads like the machine's clock.
std::string localTimeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/etc/localtime", ec).string();
    if (auto pos = target.find("zoneinfo/"); !ec && pos != std::string::npos) return target.substr(pos + 9);
    std::ifstream file("/etc/timezone");
    std::string name;
    std::getline(file, name);
    return name;
}

DbError errorOf(pg_conn* conn, const PGresult* result) {
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return DbError(message.empty() ? "conexão com o banco de dados perdida" : message, state ? state : "");
}

Oid wireType(const Value& value) {
    switch (value.type()) {
        case ValueType::Integer:
            return kInt8Oid;
        case ValueType::Float:
            return kFloat8Oid;
        case ValueType::Date:
            return kTimestampOid;
        case ValueType::Blob:
            return kByteaOid;
        default:
            return 0;  // text and null: the server infers the type from the context
    }
}

// Empty text binds as null: the schema's conventions come from a database where the two are the same.
bool bindsAsNull(const Value& value) {
    return value.isNull() || (value.type() == ValueType::Text && value.text().empty());
}

// The server ended the session (administrator command, shutdown) before the statement could take effect:
// its answer is the termination notice, and the link is gone.
bool linkEndedBeforeRunning(pg_conn* conn, const PGresult* result) {
    if (PQstatus(conn) != CONNECTION_BAD || !result) return false;
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    return state && std::string_view(state).starts_with("57P0");
}

// Between statements the server has nothing to say on a link, unless it is ending it (a terminated backend, a
// shutdown): a link with unread input is replaced before anything is sent on it.
bool saidGoodbye(pg_conn* conn) {
    pollfd pending{PQsocket(conn), POLLIN, 0};
    return poll(&pending, 1, 0) != 0;
}

constexpr const char* kNulRefused = "Valor inválido: o caractere nulo não é aceito.";

// libpq ends texts at a NUL: the database would see a cut value, or a statement cut inside a literal.
void refuseNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw DbError(kNulRefused);
}

// The arrays libpq takes for a statement's parameters; the texts live as long as this object. Its text and
// every parameter but bytes are refused with a NUL.
struct BoundParams {
    BoundParams(std::string_view sql, const std::vector<Value>& params) {
        refuseNul(sql);
        texts.reserve(params.size());
        for (const Value& p : params) {
            types.push_back(wireType(p));
            texts.push_back(p.wireText());
            if (p.type() != ValueType::Blob) refuseNul(texts.back());
            values.push_back(bindsAsNull(p) ? nullptr : texts.back().c_str());
            lengths.push_back(static_cast<int>(texts.back().size()));
            formats.push_back(p.type() == ValueType::Blob ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(texts.size()); }

    std::vector<Oid> types;
    std::vector<std::string> texts;
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
};

constexpr const char* kQueryCanceled = "57014";

constexpr std::int64_t kFirstBatchRows = 128;
constexpr std::int64_t kBatchRows = 1000;

struct PipedStatement {
    std::string sql;
    const BoundParams& params;
};

// Sends the statements in one round trip (libpq's pipeline mode) and returns their results in order. The
// server skips the statements after a failed one: theirs read PGRES_PIPELINE_ABORTED.
std::vector<Result> runPipelined(pg_conn* conn, const std::vector<PipedStatement>& statements) {
    std::vector<Result> results(statements.size());
    bool sent = PQenterPipelineMode(conn) == 1;
    for (const auto& [sql, p] : statements) {
        sent = sent && PQsendQueryParams(conn, sql.c_str(), p.count(), p.types.data(), p.values.data(),
                                         p.lengths.data(), p.formats.data(), 0) == 1;
    }
    sent = sent && PQpipelineSync(conn) == 1;
    if (sent) {
        for (Result& result : results) {
            while (PGresult* raw = PQgetResult(conn)) {
                if (result.raw())
                    PQclear(raw);
                else
                    result = Result(raw);
            }
        }
        PQclear(PQgetResult(conn));  // the sync point
    }
    PQexitPipelineMode(conn);  // a link that failed to send is dead: its results stay null
    return results;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> connectionKeywords(const ConnectionSettings& s) {
    std::vector<std::pair<std::string, std::string>> keywords;
    if (isConnectionString(s.address)) {
        keywords.emplace_back("dbname", s.address);  // expanded by libpq
    } else {
        std::string_view address = s.address;
        const auto slash = address.find('/');
        const std::string_view hostPort = address.substr(0, slash);
        const auto colon = hostPort.rfind(':');
        keywords.emplace_back("host", std::string(hostPort.substr(0, colon)));
        if (colon != std::string_view::npos)
            keywords.emplace_back("port", std::string(hostPort.substr(colon + 1)));
        if (slash != std::string_view::npos)
            keywords.emplace_back("dbname", std::string(address.substr(slash + 1)));
    }
    if (!s.user.empty()) keywords.emplace_back("user", s.user);
    if (!s.password.empty()) keywords.emplace_back("password", s.password);
    keywords.emplace_back("client_encoding", "UTF8");
    keywords.emplace_back("fallback_application_name", "corvanebi");  // a connection string may name its own
    keywords.emplace_back("connect_timeout", "10");
    return keywords;
}

pg_conn* connectLink(const ConnectionSettings& settings) {
    // Without an address libpq would fall back to a local default server: never connect somewhere unasked.
    if (settings.address.empty()) throw DbError("Endereço do banco de dados não configurado");
    const auto keywords = connectionKeywords(settings);
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : keywords) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        DbError error = errorOf(conn, nullptr);
        PQfinish(conn);
        throw error;
    }
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);  // NOTICEs are not errors; keep logs quiet
    std::string setup = "SET DateStyle = ISO, YMD";
    if (auto zone = localTimeZoneName(); !zone.empty()) setup += "; SET TimeZone = " + quoteLiteral(zone);
    // Set here, not as a connection option, which would replace the options an address may carry.
    if (settings.statementTimeout.count() > 0)
        setup += "; SET statement_timeout = " + std::to_string(settings.statementTimeout.count());
    Result ok(PQexec(conn, setup.c_str()));
    (void)ok;  // an unknown zone name leaves the server's default in force
    return conn;
}

// ---- Result ----

void Result::Free::operator()(pg_result* r) const {
    PQclear(r);
}

Result::Result(pg_result* result) : result_(result, Free{}) {}

int Result::rowCount() const {
    return result_ ? PQntuples(result_.get()) : 0;
}
int Result::columnCount() const {
    return result_ ? PQnfields(result_.get()) : 0;
}
bool Result::isNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}
std::string_view Result::value(int row, int column) const {
    return {PQgetvalue(result_.get(), row, column),
            static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}
std::string Result::columnName(int column) const {
    return PQfname(result_.get(), column);
}
unsigned Result::columnType(int column) const {
    return PQftype(result_.get(), column);
}
int Result::columnTypeModifier(int column) const {
    return PQfmod(result_.get(), column);
}
unsigned Result::columnTable(int column) const {
    return PQftable(result_.get(), column);
}
int Result::columnTableColumn(int column) const {
    return PQftablecol(result_.get(), column);
}
const pg_result* Result::raw() const {
    return result_.get();
}
std::int64_t Result::affectedRows() const {
    const char* n = result_ ? PQcmdTuples(result_.get()) : "";
    return *n ? std::atoll(n) : 0;
}

// ---- Connection ----

Connection::Connection(ConnectionSettings settings) : settings_(std::move(settings)) {}

Connection::Connection(LinkLender& lender) : lender_(&lender) {}

std::string sourceNameOf(const ConnectionSettings& settings) {
    return settings.user + "@" + settings.address;
}

std::string Connection::sourceName() const {
    return sourceNameOf(lender_ ? lender_->linkSettings() : settings_);
}

Connection::~Connection() {
    close();
}

void Connection::open() {
    live();
}

void Connection::close() {
    dropLink();
}

bool Connection::isOpen() const {
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

pg_conn* Connection::live() {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && (inTransaction_ || !saidGoodbye(conn_))) return conn_;
    if (inTransaction_) {
        dropLink();
        throw DbError("conexão com o banco de dados perdida durante a transação");
    }
    dropLink();
    conn_ = lender_ ? lender_->lend() : connectLink(settings_);
    if (!lender_) tables_.clear();
    std::lock_guard lock(cancelMutex_);
    cancel_ = PQgetCancel(conn_);
    return conn_;
}

// Outside a transaction a borrowed link goes back after every statement, so work that borrows again
// within the same event (a server lease) never waits on a link its own event holds idle.
Connection::IdleReturn::~IdleReturn() {
    if (self.lender_ && self.conn_ && PQtransactionStatus(self.conn_) == PQTRANS_IDLE) self.dropLink();
}

void Connection::dropLink() {
    {
        std::lock_guard lock(cancelMutex_);
        if (cancel_) PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (conn_ && lender_)
        lender_->takeBack(conn_);
    else if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    inTransaction_ = false;
}

void Connection::release() {
    if (inTransaction_) {
        try {
            rollback();
        } catch (const DbError&) {
            // the link is gone, and the server rolled back with it
        }
    }
    dropLink();
}

Result Connection::execute(std::string_view sql, const NamedValues& params) {
    const PreparedText prepared = bindParameterMarkers(sql);
    std::vector<Value> positional;
    positional.reserve(prepared.parameterNames.size());
    NoCaseLess less;
    for (const auto& name : prepared.parameterNames) {
        auto it = std::find_if(params.begin(), params.end(),
                               [&](const auto& p) { return !less(p.first, name) && !less(name, p.first); });
        positional.push_back(it == params.end() ? Value{} : it->second);
    }
    return executePositional(prepared.text, positional);
}

Result Connection::executePositional(const std::string& sql, const std::vector<Value>& params) {
    const IdleReturn giveBack{*this};
    pg_conn* conn = live();
    startStatement();
    PGresult* raw = send(conn, sql, params);
    if (linkEndedBeforeRunning(conn, raw) && !inTransaction_) {
        // The server dropped the link before the statement could take effect (a restart, a terminated
        // backend): nothing of it was done, so it runs once more on a fresh link.
        PQclear(raw);
        dropLink();
        conn = live();
        raw = send(conn, sql, params);
    }
    const auto status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::unique_ptr<PGresult, void (*)(PGresult*)> owned(raw, PQclear);
        fail(raw);
    }
    return Result(raw);
}

PGresult* Connection::send(pg_conn* conn, const std::string& sql, const std::vector<Value>& params) {
    const BoundParams bound(sql, params);
    return PQexecParams(conn, sql.c_str(), bound.count(), bound.types.data(), bound.values.data(),
                        bound.lengths.data(), bound.formats.data(), 0);
}

// A cancel meant for an earlier statement must not stop the next one.
void Connection::startStatement() {
    std::lock_guard lock(cancelMutex_);
    cancelRequested_ = false;
}

void Connection::fail(const PGresult* result) {
    DbError error = errorOf(conn_, result);
    if (error.sqlstate() == kQueryCanceled) {
        std::lock_guard lock(cancelMutex_);
        throw DbError(
            cancelRequested_ ? "Comando cancelado pelo usuário" : "Tempo limite do comando esgotado",
            error.sqlstate());
    }
    throw error;
}

bool Connection::cancel() {
    std::lock_guard lock(cancelMutex_);
    if (!cancel_) return false;
    cancelRequested_ = true;
    char message[256];
    return PQcancel(cancel_, message, sizeof message) == 1;  // a failed request leaves it to its timeout
}

Result Connection::stream(const std::string& sql, const std::vector<Value>& params, const RowHandler& onRow,
                          std::int64_t atMost, Plan plan) {
    const IdleReturn giveBack{*this};
    live();
    if (openCursors_ > 0)
        return *streamThroughCursor(sql, params, onRow, atMost);  // inside the outer one's transaction
    if (!inTransaction_ && plan == Plan::FastStart) {
        if (auto described = streamThroughCursor(sql, params, onRow, atMost)) return *described;
    }
    return streamRowByRow(sql, params, onRow);
}

void Connection::executeQuietly(const char* sql) {
    PQclear(PQexec(conn_, sql));
}

// Closing a cursor stops a query at once, where a cancel request takes a new connection to the server. The
// outermost stream opens a transaction for its cursor; streams its row handler starts use cursors of their
// own in it. Opening the cursor and its first FETCH go out in one round trip; when that batch is all the
// caller takes, so does the end of the cursor.
std::optional<Result> Connection::streamThroughCursor(const std::string& sql,
                                                      const std::vector<Value>& params,
                                                      const RowHandler& onRow, std::int64_t atMost) {
    const bool outermost = openCursors_ == 0;
    const std::string cursor = "corvane_stream" + std::to_string(openCursors_);
    // A small first batch for the callers that want a few rows (a page), then bigger ones.
    const std::int64_t firstRows = atMost > 0 && atMost <= kBatchRows ? atMost : kFirstBatchRows;
    const bool wholeInFirst = firstRows == atMost;
    const std::string close = outermost ? "COMMIT" : "CLOSE " + cursor;
    const BoundParams bound(sql, params), none({}, std::vector<Value>{});
    std::vector<PipedStatement> statements;
    if (outermost) statements.push_back({"BEGIN", none});
    statements.push_back({"DECLARE " + cursor + " NO SCROLL CURSOR FOR " + sql, bound});
    statements.push_back({"FETCH " + std::to_string(firstRows) + " FROM " + cursor, none});
    if (wholeInFirst) statements.push_back({close, none});
    startStatement();
    const std::vector<Result> results = runPipelined(conn_, statements);
    const Result& declared = results[outermost ? 1 : 0];
    if (PQresultStatus(declared.raw()) != PGRES_COMMAND_OK) {
        if (!outermost || PQstatus(conn_) != CONNECTION_OK) fail(declared.raw());
        executeQuietly("ROLLBACK");
        return std::nullopt;  // no query (a command, a data-modifying WITH): read it row by row
    }
    bool closed = false;
    Result description;
    ++openCursors_;
    try {
        Result batch = results[outermost ? 2 : 1];
        for (std::int64_t asked = firstRows;; asked = kBatchRows) {
            if (PQresultStatus(batch.raw()) != PGRES_TUPLES_OK) fail(batch.raw());
            if (!description.raw()) description = batch;
            if (wholeInFirst) {
                if (PQresultStatus(results.back().raw()) != PGRES_COMMAND_OK) fail(results.back().raw());
                closed = true;
            }
            bool wanted = true;
            for (int row = 0; wanted && row < batch.rowCount(); ++row) wanted = onRow(batch, row);
            if (!wanted || closed || batch.rowCount() < asked) break;
            batch =
                Result(PQexec(conn_, ("FETCH " + std::to_string(kBatchRows) + " FROM " + cursor).c_str()));
        }
    } catch (...) {
        --openCursors_;
        if (!closed) executeQuietly(outermost ? "ROLLBACK" : close.c_str());
        throw;
    }
    --openCursors_;
    if (!closed) executeQuietly(close.c_str());  // a commit ends the cursor with the transaction
    return description;
}

Result Connection::streamRowByRow(const std::string& sql, const std::vector<Value>& params,
                                  const RowHandler& onRow) {
    pg_conn* conn = live();
    const BoundParams bound(sql, params);
    startStatement();
    if (!PQsendQueryParams(conn, sql.c_str(), bound.count(), bound.types.data(), bound.values.data(),
                           bound.lengths.data(), bound.formats.data(), 0))
        fail(nullptr);
    PQsetSingleRowMode(conn);

    // Every result up to the end is read, whatever happens, so the connection is ready for the next
    // statement.
    bool wanted = true;
    bool stoppedByUs = false;
    std::exception_ptr failure;
    Result description;
    Result error;
    const auto stop = [&] {
        wanted = false;
        // A cancel would abort the transaction (or the outer stream's): drop the rest instead.
        if (inTransaction_ || openCursors_ > 0) return;
        stoppedByUs = true;
        cancel();
    };
    while (PGresult* raw = PQgetResult(conn)) {
        Result result(raw);
        switch (PQresultStatus(raw)) {
            case PGRES_SINGLE_TUPLE:
                if (!description.raw()) description = result;  // the end may never come: it was cancelled
                if (!wanted) break;
                try {
                    if (!onRow(result, 0)) stop();
                } catch (...) {
                    failure = std::current_exception();
                    stop();
                }
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                description = result;
                break;
            default: {
                const char* state = PQresultErrorField(raw, PG_DIAG_SQLSTATE);
                const bool ourCancel = stoppedByUs && state && std::string_view(state) == kQueryCanceled;
                if (!ourCancel && !error.raw()) error = result;
                break;
            }
        }
    }
    if (failure) std::rethrow_exception(failure);
    if (error.raw()) fail(error.raw());
    return description;
}

Result Connection::describe(const std::string& sql, const std::vector<Value>& params) {
    const IdleReturn giveBack{*this};
    pg_conn* conn = live();
    const BoundParams bound(sql, params);
    startStatement();
    Result prepared(PQprepare(conn, "", sql.c_str(), bound.count(), bound.types.data()));
    if (PQresultStatus(prepared.raw()) != PGRES_COMMAND_OK) fail(prepared.raw());
    Result described(PQdescribePrepared(conn, ""));
    if (PQresultStatus(described.raw()) != PGRES_COMMAND_OK) fail(described.raw());
    return described;
}

void Connection::begin() {
    execute("BEGIN");
    inTransaction_ = true;
}

// A commit whose link fails is in doubt: it runs inside the transaction, so it is never run again.
void Connection::commit() {
    try {
        execute("COMMIT");
    } catch (...) {
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
}

void Connection::rollback() {
    inTransaction_ = false;
    if (isOpen()) execute("ROLLBACK");
}

const Dialect& Connection::dialect() const {
    return postgresDialect();
}

const TableInfo& Connection::tableInfo(unsigned tableOid) {
    if (auto it = tables_.find(tableOid); it != tables_.end()) return it->second;
    TableInfo info;
    const Value oid = static_cast<std::int64_t>(tableOid);
    Result name = execute("SELECT CAST(CAST(:OID AS oid) AS regclass)::text", {{"OID", oid}});
    if (name.rowCount() == 0) throw DbError("tabela desconhecida");
    info.sqlName = name.value(0, 0);
    Result columns = execute(
        "SELECT a.attnum, quote_ident(a.attname), a.atttypid FROM pg_attribute a "
        "WHERE a.attrelid = CAST(:OID AS oid) AND a.attnum > 0 AND NOT a.attisdropped",
        {{"OID", oid}});
    for (int r = 0; r < columns.rowCount(); ++r) {
        const int attnum = std::atoi(columns.value(r, 0).data());
        info.columnNames[attnum] = columns.value(r, 1);
        info.columnTypes[attnum] = static_cast<unsigned>(std::atol(columns.value(r, 2).data()));
    }
    Result key = execute(
        "SELECT unnest(i.indkey) FROM pg_index i WHERE i.indrelid = CAST(:OID AS oid) AND i.indisprimary",
        {{"OID", oid}});
    for (int r = 0; r < key.rowCount(); ++r) info.keyColumns.push_back(std::atoi(key.value(r, 0).data()));
    return tables_.emplace(tableOid, std::move(info)).first->second;
}

// ---- Transaction ----

Transaction::~Transaction() {
    if (done_) return;
    try {
        connection_.rollback();
    } catch (...) {
        // the connection is gone; the server has rolled back already
    }
}

void Transaction::commit() {
    connection_.commit();
    done_ = true;
}

}  // namespace corvane::db
