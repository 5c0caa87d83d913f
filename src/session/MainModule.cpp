/*
 * Builds the session main module in one of two ways: on the server's pools, or on a one-link pool
 * the module owns. With the server's pools, a second session connection is made only when the
 * stored-query pool is a different pool object from the main one. Both constructors finish in
 * attachToSession, which records the session id and hooks event end and cancel to the connections.
 * The destructor removes those hooks before the members go.
 */
#include "session/MainModule.hpp"

#include <algorithm>

#include "db/Dialect.hpp"

namespace corvane::session {

// A connectionsPerSession below 1 is raised to 1 for both connections. When both pool references
// name the same object, dataConnection_ stays null and DataConnection falls back to UniConnection.
TUniMainModule::TUniMainModule(framework::Session& session, const server::ServerConfig& config,
                               db::ConnectionPool& pool, db::ConnectionPool& storedQueryPool)
    : session_(session),
      config_(config),
      UniConnection_(pool, static_cast<std::size_t>(std::max(1, config.connectionsPerSession))),
      dataConnection_(
          &storedQueryPool == &pool
              ? nullptr
              : std::make_unique<db::SessionConnection>(
                    storedQueryPool, static_cast<std::size_t>(std::max(1, config.connectionsPerSession)))),
      qrAuxiliar_(UniConnection_.connection()) {
    attachToSession();
}

TUniMainModule::TUniMainModule(framework::Session& session, const server::ServerConfig& config)
    : session_(session),
      config_(config),
      ownPool_(std::make_unique<db::ConnectionPool>(config.connectionSettings(), 1)),
      UniConnection_(*ownPool_),
      qrAuxiliar_(UniConnection_.connection()) {
    attachToSession();
}

TUniMainModule::~TUniMainModule() {
    // Both hooks capture this, so they are cleared before the members are destroyed; otherwise a
    // later event or cancel would reach a freed connection.
    session_.setAfterEvent(nullptr);
    session_.setInterruptHook({});
    dataModules_.clear();  // they hold queries on the connection
}

void TUniMainModule::attachToSession() {
    SessionId = session_.id();
    // After every event, each connection ends its event, matching the one-event span of the
    // borrowed link.
    session_.setAfterEvent([this] {
        UniConnection_.endEvent();
        if (dataConnection_) dataConnection_->endEvent();
    });
    // "Cancelar" arrives while a statement holds the session's queue, so it comes outside of it.
    session_.setInterruptHook([this] {
        UniConnection_.cancelRunningStatement();
        if (dataConnection_) dataConnection_->cancelRunningStatement();
    });
}

TUniMainModule& UniMainModule(framework::Session& session) {
    return session.module<TUniMainModule>();
}

// The shared auxiliary query is closed first, so an earlier result never stays open. The dialect
// supplies the SQL that returns the next value in a column named ID.
std::int64_t nextSequenceId(TUniMainModule& module) {
    db::Query& query = module.qrAuxiliar();
    query.close();
    query.setSql(module.UniConnection().dialect().nextSequenceValue("SEQUENCIA_ID"));
    query.open();
    return query.field("ID").asInteger();
}

}  // namespace corvane::session
