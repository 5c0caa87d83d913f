/*
 * Builds the page shown after login and routes menu clicks. The constructor lays out the tree and
 * a container holding the tab control. UniFormCreate then either places the mobile start page in
 * the container (phone) or fills the tree, opens the Inicio tab and the start URL's dashboard, and
 * hands the module two callbacks that reach back into this page. Option clicks are checked against
 * options_, run behind a wait mask, and shown in a tab or in phoneScreen_.
 */
#include "session/fmMain.hpp"

#include <exception>

#include "framework/Dialogs.hpp"
#include "session/fmInicio.hpp"
#include "session/fmInicioMobile.hpp"

namespace corvane::session {

using namespace framework;

TMainForm::TMainForm(Session& session)
    : TUniPage(session, "MainForm"),
      module_(UniMainModule(session)),
      NavTree(create<TUniTreeMenu>("NavTree")),
      UniContainerPanel1(create<TUniContainerPanel>("UniContainerPanel1")),
      UniPageControl1(UniContainerPanel1.create<TUniPageControl>("UniPageControl1")),
      phoneScreen_(UniContainerPanel1) {
    setLayout(Layout::Horizontal);
    setAlign(BoxAlign::Stretch);
    NavTree.setVisible(false);
    NavTree.onClick([this](const std::string& nodeId) { NavTreeClick(nodeId); });
    UniContainerPanel1.setLayout(Layout::Vertical);
    UniContainerPanel1.setAlign(BoxAlign::Stretch);
    UniContainerPanel1.setFlex(1);
    UniPageControl1.setVisible(false);
    UniPageControl1.setFlex(1);
    UniFormCreate();
}

// Both module callbacks capture this page, so they are cleared here. A call after the page is gone
// would otherwise reach a freed object.
TMainForm::~TMainForm() {
    module_.rebuildMenuTree = nullptr;
    module_.openInMainTab = nullptr;
}

void TMainForm::UniFormCreate() {
    // On a phone the tree and the tab control stay hidden and neither module callback is set; the
    // mobile start page brings its own menu.
    if (module_.isPhone()) {
        UniContainerPanel1.create<TfmInicioMobile>();
        return;
    }
    NavTree.setMicro(true);
    NavTree.setVisible(true);
    module_.openInMainTab = [this](const std::string& caption, const std::string& screenName,
                                   const std::string& dashboardId) {
        openScreenInTab(module_, UniPageControl1, caption, screenName, dashboardId);
    };
    TUniTabSheet& inicio = UniPageControl1.addPage("Inicio", false);
    inicio.setLayout(Layout::Vertical);
    inicio.setAlign(BoxAlign::Stretch);
    inicio.create<TfmInicio>();
    UniPageControl1.setVisible(true);
    UniPageControl1.setActivePage(inicio);
    options_ = buildMenuTree(NavTree, module_);
    // A rebuild replaces options_ too, so later clicks are checked against the new tree.
    module_.rebuildMenuTree = [this] { options_ = buildMenuTree(NavTree, module_); };
    openStartUrlDashboard();
}

// A desktop opens the start URL's dashboard too, in a tab beside "Inicio".
void TMainForm::openStartUrlDashboard() {
    try {
        openUrlDashboard(module_, [this](const std::string& caption, const TMyrec& viewer) {
            openScreenInTab(module_, UniPageControl1, caption, viewer.PNomeTela, viewer.PIDDashBoard);
        });
    } catch (const std::exception& e) {
        alertError(session(), e.what());
    }
}

void TMainForm::NavTreeClick(const std::string& nodeId) {
    const TreeMenuNode& node = *NavTree.findNode(nodeId);
    switch (classifyMenuClick(node)) {
        case MenuClick::Logout:
            logoutFromMenu(module_);
            return;
        case MenuClick::ToggleTree:
            NavTree.setMicro(!NavTree.micro());
            return;
        case MenuClick::Folder:
            NavTree.setExpanded(nodeId, !node.expanded);
            return;
        case MenuClick::Option:
            break;
    }
    // Only options of the tree built for this session's user open anything.
    const auto option = options_.find(nodeId);
    if (option == options_.end()) return;
    // The tree steps aside before the screen opens: it is hidden on a phone and collapsed to its
    // narrow form on a desktop.
    if (module_.isPhone())
        NavTree.setVisible(false);
    else
        NavTree.setMicro(true);
    // The caption and the option record are copied into the task, so the task does not depend on
    // options_ staying unchanged until it runs.
    waitMask(session(), "Carregando...",
             [this, caption = node.text, record = option->second] { openOption(caption, record); });
}

void TMainForm::openOption(const std::string& caption, const TMyrec& option) {
    try {
        // requireGrantedOption is called before anything opens. Whatever it or the opening throws
        // is shown as an alert.
        requireGrantedOption(module_, option);
        if (module_.isPhone())
            phoneScreen_.open(module_, caption, option);
        else
            openScreenInTab(module_, UniPageControl1, caption, option.PNomeTela, option.PIDDashBoard);
    } catch (const std::exception& e) {
        alertError(session(), e.what());
    }
}

}  // namespace corvane::session
