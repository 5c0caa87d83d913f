#include "session/fmAddFavoritos.hpp"

#include "session/AccessGrants.hpp"

namespace corvane::session {

using namespace framework;

namespace {

// FILTRO holds the user condition in both places: the user's grants, less the user's favourites. Favourites
// without a dashboard are left out of the list, or a single null in it would hide every dashboard.
constexpr const char* kGrantedNotFavourite =
    "SELECT \n"
    "MO.NOME_OPCAO,\n"
    "MO.FORM,\n"
    "MO.FORM_MOBILE,\n"
    "MO.ID_DASHBOARD\n"
    "FROM MENUS ME, MENU_OPCOES MO, MENU_ITENS MI\n"
    "WHERE\n"
    "ME.ID = MO.ID_MENU AND\n"
    "MO.ID = MI.ID_MENUOPCAO AND\n"
    "MO.ID_DASHBOARD IS NOT NULL AND\n"
    "MO.ID_DASHBOARD NOT IN (SELECT ID_DASHBOARD FROM FAVORITOS \n"
    "WHERE ID_DASHBOARD IS NOT NULL\n"
    "&FILTRO)\n"
    "\n"
    "&FILTRO\n"
    "\n"
    "order by me.id, mo.id";

}  // namespace

TfmAddFavoritos::TfmAddFavoritos(Session& session)
    : TUniForm(session, "fmAddFavoritos"),
      qDashboards_(own<TUniQuery>("qDashboards", UniMainModule(session).UniConnection())),
      dsDashboards_("dsDashboards", &qDashboards_) {
    setCaption("Adicionar favoritos");
    setLayout(Layout::Fit);
    setWidth(511);
    setHeight(336);

    qDashboards_.setSql(kGrantedNotFavourite);
    filterByUser(qDashboards_, UniMainModule(session).UserKey);

    auto& grid = create<TUniDBGrid>("UniDBGrid1");
    grid.setDataSource(&dsDashboards_);
    grid.addColumn("NOME_OPCAO", "Dashboard").setFlex(1);
    grid.onCellClick = [this](const std::string&, const std::string&) { UniDBGrid1CellClick(); };

    dsDashboards_.open();
}

void TfmAddFavoritos::UniDBGrid1CellClick() {
    chosenDashboardId_ = qDashboards_.field("ID_DASHBOARD").asInteger();
    close(ModalResult::OK);
}

}  // namespace corvane::session
