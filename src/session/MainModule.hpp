#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "db/ConnectionPool.hpp"
#include "db/Query.hpp"
#include "db/SessionConnection.hpp"
#include "framework/Session.hpp"
#include "server/Config.hpp"

namespace corvane::session {

// Per-session state shared by the screens, created on first use (the registry model, the dashboard model...).
class DataModule {
  public:
    virtual ~DataModule() = default;
};

// The session main module: the session's database handle and its session values. Each browser session has
// one; nothing in it is visible to another session. UniConnection borrows a link from the server's pool for
// the span of one event, so a session between events (and one that never logs in) holds none.
class TUniMainModule : public framework::SessionModule {
  public:
    // storedQueryPool: where the stored queries run; the same pool as `pool` when there is no data source.
    TUniMainModule(framework::Session& session, const server::ServerConfig& config, db::ConnectionPool& pool,
                   db::ConnectionPool& storedQueryPool);
    TUniMainModule(framework::Session& session, const server::ServerConfig& config, db::ConnectionPool& pool)
        : TUniMainModule(session, config, pool, pool) {}
    // With a one-link pool of its own, for a session outside a server.
    TUniMainModule(framework::Session& session, const server::ServerConfig& config);
    ~TUniMainModule() override;

    framework::Session& session() const { return session_; }
    const server::ServerConfig& config() const { return config_; }
    db::Connection& UniConnection() { return UniConnection_.connection(); }
    db::SessionConnection& sessionConnection() { return UniConnection_; }
    // The stored queries' handle (indicators, filter lists, drill-downs, exports, the editor's runs): the
    // data source's when one is configured, else the session's own connection.
    db::Connection& DataConnection() { return dataSessionConnection().connection(); }
    db::SessionConnection& dataSessionConnection() {
        return dataConnection_ ? *dataConnection_ : UniConnection_;
    }
    db::Query& qrAuxiliar() { return qrAuxiliar_; }
    bool isPhone() const { return session_.isPhone(); }

    // The module of type M of this session, created on first use and freed with the session.
    template <typename M>
    M& dataModule() {
        auto& slot = dataModules_[std::type_index(typeid(M))];
        if (!slot) slot = std::make_unique<M>(*this);
        return static_cast<M&>(*slot);
    }

    // ---- session values ----
    std::string UserKey;
    std::string LoginName;
    std::string LoginPassword;
    std::string SessionId;
    std::string UrlDashboardId;
    int UrlLoginFailures = 0;
    std::string SelectedOptionCaption;
    std::string SelectedDashboardId;
    std::string SelectedDashboardIdMobile;
    std::string SelectedQueryId;
    std::string SelectedQueryDescription;
    std::string SelectedIndicatorId;
    std::string SelectedIndicatorDescription;
    std::string SaveFilterDashboardId;
    std::string SaveFilterValues;
    std::string DrillIndicatorId;
    std::string DrillParamName;
    std::string DrillParamValue;
    std::string DrillDashboardId;
    std::string DrillFilterState;
    std::string EditedDashboardId;
    std::string EditedLinkedQueryId;
    std::string DeviceListUserKey;
    std::string NotificationBadgeName;
    // Set by the desktop main page while it lives: rebuilds its menu tree from the current grants.
    std::function<void()> rebuildMenuTree;
    // Set by the desktop main page while it lives: opens a screen in a tab of its own, or activates the tab
    // of that caption (caption, screen name, dashboard id).
    std::function<void(const std::string&, const std::string&, const std::string&)> openInMainTab;

  private:
    void attachToSession();

    framework::Session& session_;
    const server::ServerConfig& config_;
    std::unique_ptr<db::ConnectionPool> ownPool_;
    db::SessionConnection UniConnection_;
    std::unique_ptr<db::SessionConnection> dataConnection_;  // only with a data source of its own
    db::Query qrAuxiliar_;
    std::map<std::type_index, std::unique_ptr<DataModule>> dataModules_;
};

// The main module of the session a screen runs in.
TUniMainModule& UniMainModule(framework::Session& session);

// The next SEQUENCIA_ID value, through the session's auxiliary query.
std::int64_t nextSequenceId(TUniMainModule& module);

}  // namespace corvane::session
