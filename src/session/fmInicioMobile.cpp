/*
 * Builds the mobile start page: a top bar with a back arrow (hidden at first), a logo, a title and
 * a notification bell; a container holding the navigation tree and the screen_ and inbox_ hosts;
 * and a footer. showTree switches the tree and the back arrow together, so while a screen or the
 * inbox is up the tree is hidden and the arrow shows. Tree clicks are classified: an option node
 * is looked up in options_, the map returned by buildMenuTree, and opened behind a wait mask after
 * requireGrantedOption. The badge count is read once through a queued UniFrameReady and again on
 * every arrow or bell click.
 */
#include "session/fmInicioMobile.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "session/NotificationBadge.hpp"

namespace corvane::session {

using namespace framework;

TfmInicioMobile::TfmInicioMobile(Widget& parent)
    : TUniFrame(parent, "fmInicioMobile"),
      module_(UniMainModule(session())),
      UniPanel1(create<TUniPanel>("UniPanel1")),
      UniPanel3(UniPanel1.create<TUniPanel>("UniPanel3")),
      containerMobile(create<TUniContainerPanel>("containerMobile")),
      NavTreeMobile(containerMobile.create<TUniTreeMenu>("NavTreeMobile")),
      UniPanel2(create<TUniPanel>("UniPanel2")),
      screen_(containerMobile),
      inbox_(containerMobile) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setFlex(1);
    setCls("inicioMobile");
    buildTopBar();
    UniPanel2.setCls("inicioMobileRodape");

    containerMobile.setLayout(Layout::Vertical);
    containerMobile.setAlign(BoxAlign::Stretch);
    containerMobile.setFlex(1);

    NavTreeMobile.setCls("menuMobile");
    NavTreeMobile.setWidth("100%");
    NavTreeMobile.setHeight("100%");
    NavTreeMobile.setFlex(1);
    NavTreeMobile.setExpandedWidth(TUniTreeMenu::kExpandedWidth);
    NavTreeMobile.onClick([this](const std::string& nodeId) { NavTreeMobileClick(nodeId); });
    // options_ maps tree node IDs to the records that openOption needs; node IDs not in it are
    // ignored on click.
    options_ = buildMenuTree(NavTreeMobile, module_);
    NavTreeMobile.expandAll();
    // Runs after the tree is built, so a dashboard named by the start URL can hide the tree at
    // once.
    openStartUrlDashboard();
    // Queued through session().post instead of called here. buildTopBar has already stored the
    // bell's name that updateBadge reads.
    session().post(whileAlive<TfmInicioMobile>(*this, &TfmInicioMobile::UniFrameReady));
}

void TfmInicioMobile::buildTopBar() {
    UniPanel1.setLayout(Layout::Horizontal);
    UniPanel1.setAlign(BoxAlign::Center);
    UniPanel1.setCls("inicioMobileTopo");

    // Hidden at first because the tree is what shows first; showTree keeps the two opposite from
    // then on.
    UniPanel3.setVisible(false);
    UniPanel3.setCls("inicioMobileVoltar");
    auto& arrow = UniPanel3.create<TUniLabel>("lblVoltar");
    arrow.setHtml(true);
    arrow.setCaption("<i class=\"" + fontAwesome("arrow-left") + "\"></i>");
    UniPanel3.onClick([this] { UniPanel3Click(); });

    auto& logo = UniPanel1.create<TUniImage>("imgLogo");
    logo.setUrl("files/Images/logo-mobile.svg");
    logo.setWidth(28);
    logo.setHeight(28);
    logo.setStretch(true);
    // Grows, so that what follows the caption (the bell) sits at the right end.
    auto& caption = UniPanel1.create<TUniLabel>("lblTitulo");
    caption.setCaption("CorvaneBI");
    caption.setCls("inicioMobileTitulo");
    caption.setFlex(1);

    UniPanel4 = &UniPanel1.create<TUniPanel>("UniPanel4");
    UniPanel4->setCls("inicioMobileSino");
    auto& bell = UniPanel4->create<TUniImage>("uniSFNotify");
    bell.setUrl("files/Images/sino.svg");
    bell.setWidth(26);
    bell.setHeight(26);
    bell.setStretch(true);
    bell.setHint("Notificações");
    bell.setCls("inicioMobileNotificacao");
    UniPanel4->onClick([this] { UniPanel4Click(); });
    // Kept in the main module, where updateBadge reads it back to address the bell.
    module_.NotificationBadgeName = bell.name();
}

void TfmInicioMobile::UniFrameReady() {
    updateBadge();
}

// The count may fail to be read (database away): the bell then keeps what it showed.
void TfmInicioMobile::updateBadge() {
    try {
        showNotificationBadge(session(), module_.NotificationBadgeName,
                              unreadNotifications(module_.UserKey, module_.UniConnection()));
    } catch (const std::exception& e) {
        spdlog::warn("Contagem de notificações não lida: {}", e.what());
    }
}

void TfmInicioMobile::openStartUrlDashboard() {
    try {
        openUrlDashboard(module_, [this](const std::string& caption, const TMyrec& viewer) {
            showTree(false);
            screen_.open(module_, caption, viewer);
        });
    } catch (const std::exception& e) {
        // On failure the tree comes back, so the user is not left with an empty page.
        showTree(true);
        alertError(session(), e.what());
    }
}

void TfmInicioMobile::NavTreeMobileClick(const std::string& nodeId) {
    // Dereferenced without a check: the ID comes from the tree's own click.
    const TreeMenuNode& node = *NavTreeMobile.findNode(nodeId);
    switch (classifyMenuClick(node)) {
        case MenuClick::Logout:
            logoutFromMenu(module_);
            return;
        case MenuClick::ToggleTree:
        case MenuClick::Folder:
            // Folders and the toggle node only open or close; nothing else happens.
            NavTreeMobile.setExpanded(nodeId, !node.expanded);
            return;
        case MenuClick::Option:
            break;
    }
    const auto option = options_.find(nodeId);
    if (option == options_.end()) return;
    waitMask(session(), "Aguarde....",
             [this, caption = node.text, record = option->second] { openOption(caption, record); });
}

void TfmInicioMobile::openOption(const std::string& caption, const TMyrec& option) {
    showTree(false);
    try {
        // A throw from this check or from screen_.open shows the tree again and raises an alert.
        requireGrantedOption(module_, option);
        screen_.open(module_, caption, option);
    } catch (const std::exception& e) {
        showTree(true);
        alertError(session(), e.what());
    }
}

void TfmInicioMobile::UniPanel3Click() {
    updateBadge();
    // Closes both hosts, since either may be the one that is open.
    screen_.close();
    inbox_.close();
    showTree(true);
}

void TfmInicioMobile::UniPanel4Click() {
    updateBadge();
    screen_.close();
    // With the inbox already open, the bell only refreshes the count and closes any screen; the
    // inbox stays open and the tree stays hidden.
    if (inbox_.isOpen()) return;
    showTree(false);
    try {
        inbox_.openScreen("fmNotificacaoUser");
    } catch (const std::exception& e) {
        showTree(true);
        alertError(session(), e.what());
    }
}

void TfmInicioMobile::showTree(bool show) {
    NavTreeMobile.setVisible(show);
    // The back arrow is visible exactly when the tree is hidden.
    UniPanel3.setVisible(!show);
}

}  // namespace corvane::session
