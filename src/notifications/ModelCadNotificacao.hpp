#pragma once

#include <string>

#include "framework/RecordActions.hpp"
#include "framework/data/DataSource.hpp"

namespace corvane::notifications {

// The queries of the notification screen, on the session connection; its owner (the screen) frees them.
class TModelCadNotificacao {
  public:
    TModelCadNotificacao(framework::Widget& owner, db::Connection& connection);

    // The rule's linked queries and users follow the current rule, and so do the users that can still be
    // added, which leave out the rule's own.
    void openDetails();
    void openAvailableUsers(framework::DataSource& available);
    std::string currentRuleId() const;

    framework::TUniQuery& qNotificacao;
    framework::TUniQuery& qConsultaNot;
    framework::TUniQuery& qConsulta;
    framework::TUniQuery& qCadEmailUser;
    framework::TUniQuery& qUsuarios;
    framework::TUniQuery& qUserDevice;
    framework::TUniQuery& qDashboard;
    framework::DataSource dsNotificacao;
    framework::DataSource dsConsultaNot;
    framework::DataSource dsConsulta;
    framework::DataSource dsCadEmailUser;
    framework::DataSource dsUsuarios;
    framework::DataSource dsUserDevice;
    framework::DataSource dsDashboard;
};

}  // namespace corvane::notifications
