#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "db/Connection.hpp"
#include "framework/Widget.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// What an option node of the menu tree opens.
struct TMyrec {
    std::string PNomeTela;        // the desktop screen (FORM)
    std::string PIDDashBoard;     // ID_DASHBOARD as text, empty when the option shows no dashboard
    std::string PNomeTelaMobile;  // the phone screen (FORM_MOBILE)
    std::int64_t optionId = 0;    // the MENU_OPCOES row, whose grant is checked again when it opens
};

// The option records of a built tree, by node id. Clicks are resolved here, so a browser can only open
// options of the tree the server built for the session's user.
using MenuOptions = std::map<std::string, TMyrec>;

// (Re)creates the fixed menus and options on the server connection; an administrator's renaming is undone,
// ATIVO of an existing option is kept. Errors are ignored except a failed menu insert, whose message
// ("Erro: " + the database's text) is returned for the caller to show, and logged.
std::vector<std::string> seedDefaultMenus(db::Connection& server);

// Grants a user of access level "9" every option of the menu "Configuracao" not yet granted; other users
// get nothing.
void grantAdminOptions(const std::string& userKey, db::Connection& server);

// Fills the tree with the menus and options granted to the session's user, on the session connection. A
// desktop gets a first node "Menu" and always "Logout"; a phone gets neither, nor "Cadastros" and
// "Configuracao".
MenuOptions buildMenuTree(framework::TUniTreeMenu& tree, TUniMainModule& module);

// Keeps the menu option of a saved dashboard in step with its description.
void setDashboardOptionName(TUniMainModule& module, std::int64_t dashboardId, const std::string& description);

// Renames the dashboard's option under "Dashboards", or inserts it (granted to nobody yet). A failed insert
// is ignored: the menu then lacks the option.
void ensureDashboardOption(TUniMainModule& module, const std::string& description, std::int64_t dashboardId);

// ---- navigation ----

// Fails with "Opção não liberada para este usuário." unless the option is still granted to the session's
// user: a grant withdrawn after the menu was built closes the option at once.
void requireGrantedOption(TUniMainModule& module, const TMyrec& option);

// Rebuilds the menu tree of the session's main page, when it has one (a desktop's).
void reloadMenuTree(TUniMainModule& module);

// What a click on a node of the menu tree asks for: Logout and Menu are recognised by caption.
enum class MenuClick { Logout, ToggleTree, Folder, Option };
MenuClick classifyMenuClick(const framework::TreeMenuNode& node);

// Logs the session out from its menu: the browser returns to the login page and the session's registry
// row is closed.
void logoutFromMenu(TUniMainModule& module);

// Opens a desktop screen in a closable tab of its own, or activates the tab of that caption when there is
// one already. Sets SelectedDashboardId and SelectedOptionCaption for the screen to read. When the screen
// cannot be created (ScreenNotFound, or its own error) the tab goes with it and the error propagates.
void openScreenInTab(TUniMainModule& module, framework::TUniPageControl& tabs, const std::string& caption,
                     const std::string& screenName, const std::string& dashboardId);

// The dashboard the start URL named (UrlDashboardId), once per session: when some option granted to the
// session's user shows it, `open` gets the dashboard's DESCRICAO as caption and the viewer screens with its
// id. UrlDashboardId is cleared in every case, also when `open` throws.
using DashboardOpener = std::function<void(const std::string& caption, const TMyrec& viewer)>;
void openUrlDashboard(TUniMainModule& module, const DashboardOpener& open);

// The one screen a phone shows in a container: opening another frees the one shown before.
class PhoneScreen {
  public:
    explicit PhoneScreen(framework::Widget& container) : container_(container) {}

    // Sets SelectedDashboardIdMobile and SelectedOptionCaption, then creates the option's phone screen.
    // Errors propagate with nothing left open.
    void open(TUniMainModule& module, const std::string& caption, const TMyrec& option);
    // Creates the screen registered under that name in the container.
    void openScreen(const std::string& screenName);
    bool isOpen() const;
    void close();

  private:
    framework::Widget& container_;
    std::string handle_;
};

}  // namespace corvane::session
