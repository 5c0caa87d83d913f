/*
 * Builds a page shaped like the application's main page, with no database work unless the session
 * has a module. It has a header row, a navigation tree and a tab holding a click counter. clicks_
 * is one counter per page, shared by btnContar and btnConsultar, so each click of either advances
 * it. The counter label is created before both handlers, which hold a reference to it for the
 * page's lifetime.
 */
#include "fmLoadProbe.hpp"

#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "session/MainModule.hpp"

namespace corvane::e2e {

using namespace framework;

namespace {

// 5 groups of 6 items give 5 folder nodes and 30 leaf nodes, 35 in all.
constexpr int kMenuGroups = 5;
constexpr int kMenuItemsPerGroup = 6;

void buildMenu(TUniTreeMenu& menu) {
    for (int group = 1; group <= kMenuGroups; ++group) {
        // addNode returns the new node's id, which is passed as the parent of each of that group's
        // items.
        const std::string id = menu.addNode("Grupo " + std::to_string(group), fontAwesome("folder"));
        for (int item = 1; item <= kMenuItemsPerGroup; ++item) {
            menu.addNode("Tela " + std::to_string(group) + "." + std::to_string(item), fontAwesome("desktop"),
                         id);
        }
    }
}

}  // namespace

TfmLoadProbe::TfmLoadProbe(Session& session) : TUniPage(session, "fmCarga") {
    setCaption("Carga");
    setLayout(Layout::Vertical);

    auto& header = create<TUniContainerPanel>("pnlTopo");
    header.setLayout(Layout::Horizontal);
    header.setHeight(48);
    header.create<TUniLabel>("lblTitulo").setCaption("CorvaneBI");
    header.create<TUniLabel>("lblUsuario").setCaption("usuário de carga");
    header.create<TUniButton>("btnSair").setIcon(fontAwesome("sign-out"));

    auto& middle = create<TUniContainerPanel>("pnlCentro");
    middle.setLayout(Layout::Horizontal);
    middle.setFlex(1);
    buildMenu(middle.create<TUniTreeMenu>("tmMenu"));
    auto& tabs = middle.create<TUniPageControl>("pcPrincipal");
    tabs.setFlex(1);
    auto& home = tabs.addPage("Início", false);
    home.setLayout(Layout::Vertical);
    auto& counter = home.create<TUniLabel>("lblContador");
    counter.setCaption("Cliques: 0");
    home.create<TUniEdit>("edBusca").setPlaceholder("Buscar");
    auto& count = home.create<TUniButton>("btnContar");
    count.setCaption("Contar");
    // Prefix increment, so the first click shows "Cliques: 1".
    count.onClick([this, &counter] { counter.setCaption("Cliques: " + std::to_string(++clicks_)); });
    // hasModule decides whether the second button exists at all, so sessions without a module
    // never touch a database.
    if (session.hasModule()) addDatabaseButton(home, counter);
}

// With a main module, a second button asks the database through the session's handle, as every screen
// does: one small statement per click, on a link borrowed for the event.
void TfmLoadProbe::addDatabaseButton(Widget& home, TUniLabel& counter) {
    auto& query = home.create<TUniButton>("btnConsultar");
    query.setCaption("Consultar");
    query.onClick([this, &counter] {
        // The connection is looked up on each click rather than held by the page.
        auto& connection = session::UniMainModule(session()).UniConnection();
        // The statement returns N + 1. After two Contar clicks, the next Consultar sends N = 3, so
        // the label reads "Consultas: 4". value(0, 0) is the first column of the first row.
        const auto answer = connection.execute("SELECT CAST(:N AS INTEGER) + 1", {{"N", ++clicks_}});
        counter.setCaption("Consultas: " + std::string(answer.value(0, 0)));
    });
}

}  // namespace corvane::e2e
