/*
 * Sets up the queries and data sources behind the notification screen: the rule list and, for the
 * current rule, its linked queries, its recipients and the users still available to add. Each
 * query is created as owned by the screen widget and paired with a data source. The rule list and
 * the pickers start with a match-all filter. openDetails binds every per-rule query to the current
 * rule's id and opens or refreshes it, so it has to run again each time the current rule changes.
 */
#include "notifications/ModelCadNotificacao.hpp"

namespace corvane::notifications {

using namespace corvane::framework;

namespace {

// In a LIKE pattern '%' matches any run of characters, so the default filter lists every row.
constexpr const char* kAny = "%%";

// A rule with no id yet (a new one) matches nothing.
db::Value ruleParam(const std::string& id) {
    return id.empty() ? db::Value{} : db::Value(id);
}

}  // namespace

TModelCadNotificacao::TModelCadNotificacao(Widget& owner, db::Connection& connection)
    : qNotificacao(owner.own<TUniQuery>("qNotificacao", connection)),
      qConsultaNot(owner.own<TUniQuery>("qConsultaNot", connection)),
      qConsulta(owner.own<TUniQuery>("qConsulta", connection)),
      qCadEmailUser(owner.own<TUniQuery>("qCadEmailUser", connection)),
      qUsuarios(owner.own<TUniQuery>("qUsuarios", connection)),
      qUserDevice(owner.own<TUniQuery>("qUserDevice", connection)),
      qDashboard(owner.own<TUniQuery>("qDashboard", connection)),
      dsNotificacao("dsNotificacao", &qNotificacao),
      dsConsultaNot("dsConsultaNot", &qConsultaNot),
      dsConsulta("dsConsulta", &qConsulta),
      dsCadEmailUser("dsCadEmailUser", &qCadEmailUser),
      dsUsuarios("dsUsuarios", &qUsuarios),
      dsUserDevice("dsUserDevice", &qUserDevice),
      dsDashboard("dsDashboard", &qDashboard) {
    qNotificacao.setSql(
        "SELECT * FROM NOTIFICACAO\nWHERE UPPER(DESCRICAO) LIKE UPPER(:DESCRICAO)\nORDER BY ID");
    // Only the rule list, its linked queries and its recipients name an update table; the
    // consulta, user, device and dashboard queries are lookups only.
    qNotificacao.setUpdateTable("NOTIFICACAO");
    qNotificacao.setParam("DESCRICAO", kAny);
    qConsultaNot.setSql(
        "SELECT NQ.*, C.DESCRICAO\n"
        "FROM NOTIFICACAO_QUERY NQ JOIN CADCONSULTA C ON NQ.ID_CONSULTA = C.ID\n"
        "WHERE NQ.ID_NOTIFICACAO = :ID_NOTIFICACAO\n"
        "ORDER BY NQ.ID");
    qConsultaNot.setUpdateTable("NOTIFICACAO_QUERY");
    // Leaves out consultas with FILTRO equal to 1; a null FILTRO counts as 0.
    qConsulta.setSql(
        "SELECT * FROM CADCONSULTA\nWHERE COALESCE(FILTRO,0) <> 1 AND UPPER(DESCRICAO) LIKE "
        ":DESCRICAO\nORDER BY ID");
    qConsulta.setParam("DESCRICAO", kAny);
    qCadEmailUser.setSql(
        "SELECT NU.*, U.NOME_USUARIO, U.EMAIL\n"
        "FROM NOTIFICACAO_USER NU JOIN USUARIOS U ON NU.SEQ_PLA_USUARIO = U.SEQ_PLA_USUARIO\n"
        "WHERE NU.ID_NOTIFICACAO = :ID_NOTIFICACAO\n"
        "ORDER BY NU.ID");
    qCadEmailUser.setUpdateTable("NOTIFICACAO_USER");
    // Lists only users not yet linked to the rule, so a user cannot be added twice.
    qUsuarios.setSql(
        "SELECT U.*\nFROM USUARIOS U\n"
        "WHERE SEQ_PLA_USUARIO NOT IN (SELECT N.SEQ_PLA_USUARIO FROM NOTIFICACAO_USER N\n"
        "                              WHERE N.ID_NOTIFICACAO = :ID_NOTIFICACAO)\n"
        "AND UPPER(NOME_USUARIO) LIKE UPPER(:NOME_USUARIO)\nORDER BY NOME_USUARIO");
    qUsuarios.setParam("NOME_USUARIO", kAny);
    qUserDevice.setSql(
        "SELECT DISTINCT U.*\nFROM USUARIOS U JOIN USER_DEVICE UD ON U.SEQ_PLA_USUARIO = UD.SEQ_PLA_USUARIO\n"
        "WHERE U.SEQ_PLA_USUARIO NOT IN (SELECT N.SEQ_PLA_USUARIO FROM NOTIFICACAO_USER N\n"
        "                                WHERE N.ID_NOTIFICACAO = :ID_NOTIFICACAO)\n"
        "AND UPPER(U.NOME_USUARIO) LIKE UPPER(:NOME_USUARIO)\nORDER BY U.NOME_USUARIO");
    qUserDevice.setParam("NOME_USUARIO", kAny);
    // The dashboards of the current user's menu that are not among the user's favourites.
    qDashboard.setSql(
        "SELECT DISTINCT MO.NOME_OPCAO, MO.ID_DASHBOARD\n"
        "FROM MENU_OPCOES MO JOIN MENU_ITENS MI ON MO.ID = MI.ID_MENUOPCAO\n"
        "WHERE MO.ID_DASHBOARD IS NOT NULL AND MI.SEQ_PLA_USUARIO = :USUARIO\n"
        "AND MO.ID_DASHBOARD NOT IN (SELECT ID_DASHBOARD FROM FAVORITOS WHERE SEQ_PLA_USUARIO = :USUARIO\n"
        "                            AND ID_DASHBOARD IS NOT NULL)\n"
        "ORDER BY MO.NOME_OPCAO");
}

std::string TModelCadNotificacao::currentRuleId() const {
    // Empty when the query is closed, has no current record or returned no rows; the const_cast is
    // there because field() is not const.
    return qNotificacao.isOpen() && qNotificacao.hasCurrentRecord() && !qNotificacao.isEmpty()
               ? const_cast<TUniQuery&>(qNotificacao).field("ID").asString()
               : std::string();
}

void TModelCadNotificacao::openDetails() {
    const db::Value rule = ruleParam(currentRuleId());
    // Each query is opened the first time and refreshed afterwards, with the parameter set to the
    // current rule either way.
    for (auto* source : {&dsConsultaNot, &dsCadEmailUser}) {
        source->query().setParam("ID_NOTIFICACAO", rule);
        source->query().isOpen() ? source->refresh() : source->open();
    }
    // The pickers are opened again so they leave out the recipients of the newly current rule.
    openAvailableUsers(dsUsuarios);
    openAvailableUsers(dsUserDevice);
}

void TModelCadNotificacao::openAvailableUsers(DataSource& available) {
    // Reads the current rule id on each call, so this can also run on its own, for example after a
    // recipient was added.
    available.query().setParam("ID_NOTIFICACAO", ruleParam(currentRuleId()));
    available.query().isOpen() ? available.refresh() : available.open();
}

}  // namespace corvane::notifications
