/*
 * Loads one user's saved filters for one dashboard through a query owned by the given widget, and
 * deletes a saved filter together with its items. The constructor fixes the SQL and its parameters
 * once. open must run before entries or defaultId return anything. defaultId moves the query's
 * cursor while it searches.
 */
#include "dashboard/SavedFilterList.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "dashboard/DashboardFilters.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

namespace {

constexpr const char* kSavedFiltersSql = "SELECT \n       FU.*\nFROM FILTRO_USUARIO FU\nWHERE 1=1\n&USUARIO";
constexpr const char* kOwnerCondition =
    "AND FU.SEQ_PLA_USUARIO = :USUARIO AND FU.ID_DASHBOARD = :ID_DASHBOARD\nORDER BY FU.ID";
constexpr const char* kDeleteItemsSql =
    " DELETE FROM FILTRO_USUARIO_ITENS FUI\n WHERE FUI.ID_FILTRO_USER = :ID";
constexpr const char* kDeleteFilterSql = " DELETE FROM FILTRO_USUARIO FU\n WHERE FU.ID = :ID";

}  // namespace

SavedFilterList::SavedFilterList(framework::Widget& owner, std::string userKey, std::int64_t dashboardId)
    : connection_(session::UniMainModule(owner.session()).UniConnection()),
      query_(owner.own<framework::TUniQuery>("qFiltroUsuario", connection_)) {
    // The &USUARIO macro is replaced by the owner condition, which limits rows to the user and
    // dashboard and orders them by ID.
    query_.setSql(kSavedFiltersSql);
    query_.setMacro("USUARIO", kOwnerCondition);
    query_.setParam("USUARIO", std::move(userKey));
    query_.setParam("ID_DASHBOARD", dashboardId);
}

void SavedFilterList::open() {
    // Closing first makes a second open re-run the statement instead of keeping the rows read
    // before.
    query_.close();
    query_.open();
}

std::vector<framework::ListItem> SavedFilterList::entries() {
    return listEntries(query_);
}

std::string SavedFilterList::defaultId() {
    if (!query_.isOpen()) return {};
    // The first row whose PADRAO is "1" wins and the cursor stays on it; with no match the cursor
    // ends on the last row.
    for (int row = 0; row < query_.recordCount(); ++row) {
        query_.moveTo(row);
        if (query_.field("PADRAO").asString() == "1") return query_.field("ID").asString();
    }
    return {};
}

bool SavedFilterList::isDefault(const std::string& id) {
    // An empty id is never the default, even when defaultId also returns empty because none is
    // set.
    return !id.empty() && id == defaultId();
}

void SavedFilterList::remove(const std::string& id) {
    try {
        // A non-numeric id makes stoll throw, and the catch below logs it like any database
        // failure.
        const db::NamedValues key{{"ID", static_cast<std::int64_t>(std::stoll(id))}};
        db::Transaction transaction(connection_);
        // Items, which name their filter in ID_FILTRO_USER, are deleted before the filter; both
        // deletes run in one transaction, and a throw before commit leaves it uncommitted.
        connection_.execute(kDeleteItemsSql, key);
        connection_.execute(kDeleteFilterSql, key);
        transaction.commit();
    } catch (const std::exception& e) {
        spdlog::debug("Filtro salvo {} não removido: {}", id, e.what());
    }
}

}  // namespace corvane::dashboard
