/*
 * Registers every screen of the application under its name with the screen registry, frames
 * through addFrame and forms through addForm, and installs the function the phone start page uses
 * to count a user's unread notifications. Each name is the class name without its leading T.
 */
#include "ScreenRegistration.hpp"

#include "catalog/fmCadastrarConsultas.hpp"
#include "dashboard/fmDashboard.hpp"
#include "dashboard/fmDashboardMobile.hpp"
#include "dashboard/fmFiltroUsuario.hpp"
#include "designer/fmAddFiltros.hpp"
#include "designer/fmCadDashBoard.hpp"
#include "designer/fmCriaDashboard.hpp"
#include "indicators/fmCadAgrupador.hpp"
#include "indicators/fmCadIndicador.hpp"
#include "indicators/fmCriaIndicador.hpp"
#include "notifications/Notificacao.hpp"
#include "notifications/fmCadFiltroNotificacao.hpp"
#include "notifications/fmNotificacao.hpp"
#include "notifications/fmNotificacaoUser.hpp"
#include "session/NotificationBadge.hpp"
#include "session/fmAddFavoritos.hpp"
#include "session/fmConfiguraAcessos.hpp"
#include "session/fmControleSessao.hpp"
#include "session/fmInicio.hpp"
#include "session/fmInicioMobile.hpp"
#include "session/fmParametros.hpp"
#include "session/fmUserDevice.hpp"
#include "transfer/fmExportacao.hpp"

namespace corvane {

using namespace session;

// A screen is reachable by name only after its line here; adding a screen means adding one
// addFrame or addForm line with its name.
void registerScreens(framework::ScreenRegistry& registry) {
    // Start pages.
    registry.addFrame<TfmInicio>("fmInicio");
    registry.addFrame<TfmInicioMobile>("fmInicioMobile");
    registry.addForm<TfmAddFavoritos>("fmAddFavoritos");
    // Session control, access and parameters screens, one line each.
    registry.addFrame<TfmControleSessao>("fmControleSessao");
    registry.addFrame<TfmConfiguraAcessos>("fmConfiguraAcessos");
    registry.addFrame<TfmParametros>("fmParametros");
    registry.addForm<TfmUserDevice>("fmUserDevice");
    // Query catalog, indicator, dashboard and notification screens follow, each under its own
    // name.
    registry.addFrame<catalog::TfmCadastrarConsultas>("fmCadastrarConsultas");
    registry.addFrame<indicators::TfmCadIndicador>("fmCadIndicador");
    registry.addForm<indicators::TfmCriaIndicador>("fmCriaIndicador");
    registry.addFrame<indicators::TfmCadAgrupador>("fmCadAgrupador");
    registry.addFrame<dashboard::TfmDashboard>("fmDashboard");
    registry.addForm<dashboard::TfmFiltroUsuario>("fmFiltroUsuario");
    registry.addFrame<dashboard::TfmDashboardMobile>("fmDashboardMobile");
    registry.addFrame<notifications::TfmNotificacao>("fmNotificacao");
    registry.addForm<notifications::TfmCadFiltroNotificacao>("fmCadFiltroNotificacao");
    registry.addFrame<notifications::TfmNotificacaoUser>("fmNotificacaoUser");
    // The phone start page's bell counts through the module that owns the read marks.
    setUnreadNotificationCount([](const std::string& userKey, db::Connection& connection) {
        return notifications::countUnreadNotifications("", userKey, connection);
    });
    // Export and dashboard designer screens, registered after the unread-count callback is set.
    registry.addFrame<transfer::TfmExportacao>("fmExportacao");
    registry.addFrame<designer::TfmCadDashBoard>("fmCadDashBoard");
    registry.addForm<designer::TfmCriaDashboard>("fmCriaDashboard");
    registry.addForm<designer::TfmAddFiltros>("fmAddFiltros");
}

}  // namespace corvane
