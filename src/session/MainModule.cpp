#include "session/MainModule.hpp"

#include "db/Dialect.hpp"

namespace corvane::session {

TUniMainModule::TUniMainModule(framework::Session& session, const server::ServerConfig& config)
    : session_(session),
      config_(config),
      UniConnection_(config.connectionSettings()),
      qrAuxiliar_(UniConnection_) {
    SessionId = session.id();
    session.setInterruptHook([this] { UniConnection_.cancel(); });
}

TUniMainModule::~TUniMainModule() {
    session_.setInterruptHook({});
    dataModules_.clear();  // they hold queries on the connection
}

TUniMainModule& UniMainModule(framework::Session& session) {
    return session.module<TUniMainModule>();
}

std::int64_t nextSequenceId(TUniMainModule& module) {
    db::Query& query = module.qrAuxiliar();
    query.close();
    query.setSql(module.UniConnection().dialect().nextSequenceValue("SEQUENCIA_ID"));
    query.open();
    return query.field("ID").asInteger();
}

}  // namespace corvane::session
