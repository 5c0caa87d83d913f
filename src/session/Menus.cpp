/*
 * Keeps the menu tables and each session's menu tree in step. seedDefaultMenus writes the fixed
 * menus and options into MENUS and MENU_OPCOES, grantAdminOptions adds the missing administrator
 * grants to MENU_ITENS row by row, and each dashboard gets an option under menu 1. buildMenuTree
 * reads the user's granted rows in one ordered query and turns them into tree nodes, returning
 * each option node's screen data keyed by node. Clicks are then classified, checked against the
 * grants again, and opened either in a desktop tab or in the single phone screen area.
 */
#include "session/Menus.hpp"

#include <spdlog/spdlog.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "db/DbError.hpp"
#include "db/Query.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/Common.hpp"
#include "server/DataRoutines.hpp"
#include "session/AccessGrants.hpp"
#include "session/ControleSessao.hpp"

namespace corvane::session {

namespace {

using db::NamedValues;
using db::Value;
using framework::fontAwesome;

struct FixedMenu {
    int id;
    const char* name;
};

struct FixedOption {
    int menuId;
    int id;
    const char* name;
    const char* form;
};

// menuTreeSql leaves out menus 2, 99 and 100 on a phone, and on a desktop it adds menu 100 as the
// Logout row.
constexpr FixedMenu kFixedMenus[] = {
    {1, "Dashboards"}, {2, "Cadastros"}, {99, "Configuracao"}, {100, "Logout"}};

// Each fixed option is matched by both ID and menu id. The options under menu 99, plus option 54,
// are the ones grantAdminOptions gives administrators.
constexpr FixedOption kFixedOptions[] = {
    {2, 50, "Categoria", "fmCadAgrupador"},
    {2, 51, "Consultas", "fmCadastrarConsultas"},
    {2, 52, "Indicadores", "fmCadIndicador"},
    {2, 53, "Dashboards", "fmCadDashBoard"},
    {2, 54, "Notificações", "fmNotificacao"},
    {99, 99, "Controle de acessos", "fmConfiguraAcessos"},
    {99, 100, "Controle de sessão", "fmControleSessao"},
    {99, 110, "Exportação/Importação", "fmExportacao"},
    {99, 112, "Parâmetros", "fmParametros"},
};

constexpr int kMenuIdDashboards = 1;
constexpr int kMenuIdConfiguracao = 99;
// Administrators get it with the options of "Configuracao": notification rules are theirs to define.
constexpr int kOptionIdNotificacoes = 54;
constexpr const char* kOptionNotGranted = "Opção não liberada para este usuário.";
constexpr const char* kDashboardScreen = "fmDashboard";
constexpr const char* kDashboardScreenMobile = "fmDashboardMobile";
constexpr const char* kInsertOption =
    "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO) "
    "VALUES (:ID, :ID_MENU, :NOME_OPCAO, :FORM, :FORM_MOBILE, :ID_DASHBOARD, :ATIVO)";

// A failed check is no answer: taking it for "no row" would insert a row that is there. It throws.
bool rowExists(db::Connection& connection, const std::string& sql, const NamedValues& params) {
    return connection.execute(sql, params).rowCount() > 0;
}

// Used where one failed statement must not stop the seeding: the error is logged at debug level
// and the caller goes on.
void executeIgnoringErrors(db::Connection& connection, const std::string& sql, const NamedValues& params) {
    try {
        connection.execute(sql, params);
    } catch (const db::DbError& e) {
        spdlog::debug("Menu padrão ignorado: {}", e.what());
    }
}

// Returns the message to show when the menu could not be checked or inserted.
std::optional<std::string> seedMenu(db::Connection& server, const FixedMenu& menu) {
    const NamedValues params{{"ID", menu.id}, {"NOME_MENU", menu.name}};
    try {
        // An existing menu only gets its name refreshed, and a failed update is ignored. Only a
        // failed check or a failed insert returns a message, such as "Erro: " followed by the
        // database's text.
        if (rowExists(server, "SELECT * FROM MENUS WHERE ID = :ID", params)) {
            executeIgnoringErrors(server, "UPDATE MENUS SET NOME_MENU = :NOME_MENU WHERE ID = :ID", params);
            return std::nullopt;
        }
        server.execute("INSERT INTO MENUS (ID, NOME_MENU) VALUES (:ID, :NOME_MENU)", params);
    } catch (const db::DbError& e) {
        return std::string("Erro: ") + e.what();
    }
    return std::nullopt;
}

// ID_DASHBOARD and FORM_MOBILE of the fixed options stay null.
void seedOption(db::Connection& server, const FixedOption& option) {
    const NamedValues params{{"ID", option.id},     {"ID_MENU", option.menuId}, {"NOME_OPCAO", option.name},
                             {"FORM", option.form}, {"FORM_MOBILE", Value()},   {"ID_DASHBOARD", Value()},
                             {"ATIVO", "S"}};
    bool exists = false;
    // Unlike a menu, an option whose check fails is logged and skipped, so seedDefaultMenus never
    // reports option failures.
    try {
        exists = rowExists(server, "SELECT * FROM MENU_OPCOES WHERE ID = :ID AND ID_MENU = :ID_MENU", params);
    } catch (const db::DbError& e) {
        spdlog::debug("Opção padrão não verificada: {}", e.what());
        return;
    }
    if (exists) {
        // The update also nulls ID_DASHBOARD and FORM_MOBILE and rewrites the name and form, so a
        // fixed option edited in the table is put back to its listed values.
        executeIgnoringErrors(server,
                              "UPDATE MENU_OPCOES SET ID_MENU = :ID_MENU, ID_DASHBOARD = :ID_DASHBOARD, "
                              "FORM = :FORM, FORM_MOBILE = :FORM_MOBILE, NOME_OPCAO = :NOME_OPCAO "
                              "WHERE ID_MENU = :ID_MENU AND ID = :ID",
                              params);
        return;
    }
    executeIgnoringErrors(server, kInsertOption, params);
}

// Every line, the last included, ends with a newline, so the joined fragments are never glued
// together.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The granted options in menu and option order; on a desktop one more row for Logout (option 0).
std::string menuTreeSql(bool phone, bool hasUser) {
    std::vector<std::string> lines = {" SELECT * FROM (",
                                      " SELECT",
                                      " ME.ID,",
                                      " ME.NOME_MENU,",
                                      " MI.ID_MENUOPCAO,",
                                      " MO.NOME_OPCAO,",
                                      " MO.FORM,",
                                      " MO.FORM_MOBILE,",
                                      " MO.ID_DASHBOARD",
                                      " FROM MENUS ME, MENU_OPCOES MO, MENU_ITENS MI",
                                      " WHERE",
                                      " ME.ID = MO.ID_MENU ",
                                      " AND MO.ID = MI.ID_MENUOPCAO "};
    // On a phone, menus 2, 99 and 100 (Cadastros, Configuracao, Logout) are left out of the
    // granted rows.
    if (phone) lines.push_back(" AND ME.ID NOT IN (2, 99, 100) ");
    // Without a user key, the condition 1=0 matches no granted row, so the desktop tree shows only
    // Logout and the phone tree nothing.
    lines.push_back(hasUser ? " AND MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO" : " AND 1=0");
    // The Logout row carries option id 0 and empty strings; buildMenuTree reads option 0 as "menu
    // node only, no option under it".
    if (!phone) {
        lines.insert(lines.end(),
                     {"  UNION ALL    ", "  SELECT       ", "  ME.ID,          ", "  ME.NOME_MENU,   ",
                      "  0,", "'', ", "'', ", "'', ", "  0   ", "  FROM MENUS ME WHERE ME.ID =100 "});
    }
    // The outer ordering keeps each menu's rows together, and buildMenuTree relies on this to
    // start a new menu node only when the menu ID changes. Logout, id 100, sorts after menus 1, 2
    // and 99.
    lines.push_back(" ) MENU_USUARIO ORDER BY ID, ID_MENUOPCAO ");
    return joinLines(lines);
}

// A menu name outside these four gets an empty icon.
std::string menuIcon(const std::string& menuName) {
    if (menuName == "Dashboards") return fontAwesome("tachometer");
    if (menuName == "Cadastros") return fontAwesome("desktop");
    if (menuName == "Configuracao") return fontAwesome("cogs");
    if (menuName == "Logout") return fontAwesome("sign-out");
    return {};
}

}  // namespace

// Every menu is tried before any option, and a failing menu does not stop the others. Only menu
// failures come back to the caller, each one also logged as an error.
std::vector<std::string> seedDefaultMenus(db::Connection& server) {
    std::vector<std::string> messages;
    for (const auto& menu : kFixedMenus) {
        if (auto message = seedMenu(server, menu)) {
            spdlog::error("{}", *message);
            messages.push_back(std::move(*message));
        }
    }
    for (const auto& option : kFixedOptions) seedOption(server, option);
    return messages;
}

void grantAdminOptions(const std::string& userKey, db::Connection& server) {
    // Row by row, because the next sequence value is a query of its own in the dialect.
    const NamedValues user{{"SEQ_PLA_USUARIO", userKey},
                           {"ID_MENU", kMenuIdConfiguracao},
                           {"ID_NOTIFICACOES", kOptionIdNotificacoes}};
    db::Result missing;
    // The query returns no row unless the user's NIVEL_ACESSO is '9', so for any other user no row
    // is inserted. A failed query grants nothing and throws nothing.
    try {
        missing = server.execute(
            "SELECT MO.ID FROM USUARIOS USU, MENU_OPCOES MO "
            "WHERE USU.NIVEL_ACESSO = '9' AND (MO.ID_MENU = :ID_MENU OR MO.ID = :ID_NOTIFICACOES) "
            "AND USU.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO "
            "AND MO.ID NOT IN (SELECT MI.ID_MENUOPCAO FROM MENU_ITENS MI "
            "WHERE MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO) "
            "ORDER BY MO.ID",
            user);
    } catch (const db::DbError&) {
        return;
    }
    // Each insert draws its own next sequence value. The option id is read as text and parsed, so
    // "99" is inserted as 99. A failed insert is not caught and stops the remaining rows.
    for (int row = 0; row < missing.rowCount(); ++row) {
        server.execute(
            "INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) "
            "VALUES (:ID, :ID_MENUOPCAO, :SEQ_PLA_USUARIO)",
            {{"ID", server::nextSequenceId(server)},
             {"ID_MENUOPCAO", static_cast<std::int64_t>(std::stoll(std::string(missing.value(row, 0))))},
             {"SEQ_PLA_USUARIO", userKey}});
    }
}

MenuOptions buildMenuTree(framework::TUniTreeMenu& tree, TUniMainModule& module) {
    const bool phone = module.isPhone();
    tree.clear();
    // Only the desktop tree has the top "Menu" node, which classifyMenuClick turns into
    // ToggleTree.
    if (!phone) tree.addNode("Menu", fontAwesome("bars"));

    // A key that trims to empty counts as no user, and the query then matches no granted row.
    const bool hasUser = !trimmedUserKey(module.UserKey).empty();
    db::Query query(module.UniConnection());
    query.setSql(menuTreeSql(phone, hasUser));
    if (hasUser) query.setParam("SEQ_PLA_USUARIO", module.UserKey);
    query.open();

    MenuOptions options;
    std::string menuNode;
    std::string previousMenu;
    std::string previousOption;
    // Example with rows (2, 50), (2, 51), (100, 0): menu node 2 gets options 50 and 51, then the
    // Logout menu node is added with no child.
    for (query.first(); !query.eof(); query.next()) {
        const std::string menuId = query.field("ID").asString();
        const std::string optionId = query.field("ID_MENUOPCAO").asString();
        if (menuId != previousMenu) {
            const std::string name = query.field("NOME_MENU").asString();
            menuNode = tree.addNode(name, menuIcon(name));
        }
        // Comparing with the previous option id skips the repeated rows of one option granted more
        // than once. Each option node maps to its screen, dashboard id, phone screen and option
        // id.
        if (optionId != previousOption && optionId != "0") {
            const std::string node =
                tree.addNode(query.field("NOME_OPCAO").asString(), fontAwesome("circle-thin"), menuNode);
            options[node] = {query.field("FORM").asString(), query.field("ID_DASHBOARD").asString(),
                             query.field("FORM_MOBILE").asString(), query.field("ID_MENUOPCAO").asInteger()};
        }
        previousMenu = menuId;
        previousOption = optionId;
    }
    return options;
}

void setDashboardOptionName(TUniMainModule& module, std::int64_t dashboardId,
                            const std::string& description) {
    db::Connection& connection = module.UniConnection();
    // This check looks under any menu, while ensureDashboardOption looks only under menu 1. A
    // dashboard with no option anywhere gets a new one under menu 1.
    if (!rowExists(connection, "SELECT * FROM MENU_OPCOES WHERE ID_DASHBOARD = :ID_DASHBOARD",
                   {{"ID_DASHBOARD", dashboardId}})) {
        ensureDashboardOption(module, description, dashboardId);
        return;
    }
    connection.execute("UPDATE MENU_OPCOES SET NOME_OPCAO = :NOME_OPCAO WHERE ID_DASHBOARD = :ID_DASHBOARD",
                       {{"NOME_OPCAO", description}, {"ID_DASHBOARD", dashboardId}});
}

void ensureDashboardOption(TUniMainModule& module, const std::string& description, std::int64_t dashboardId) {
    db::Connection& connection = module.UniConnection();
    NamedValues params{{"ID_MENU", kMenuIdDashboards},
                       {"ID_DASHBOARD", dashboardId},
                       {"NOME_OPCAO", description},
                       {"FORM", kDashboardScreen},
                       {"FORM_MOBILE", kDashboardScreenMobile}};
    // The update matches on ID_DASHBOARD alone, so the name and both screen names change on that
    // dashboard's options under every menu.
    if (connection
            .execute("SELECT * FROM MENU_OPCOES WHERE ID_MENU = :ID_MENU AND ID_DASHBOARD = :ID_DASHBOARD",
                     params)
            .rowCount() > 0) {
        connection.execute(
            "UPDATE MENU_OPCOES SET NOME_OPCAO = :NOME_OPCAO, FORM = :FORM, FORM_MOBILE = :FORM_MOBILE "
            "WHERE ID_DASHBOARD = :ID_DASHBOARD",
            params);
        return;
    }
    // A new option's ID comes from SEQUENCIA_ID through the session's auxiliary query. A failed
    // insert is only logged at debug level and leaves the dashboard without an option, with no
    // error for the caller.
    params.push_back({"ID", nextSequenceId(module)});
    params.push_back({"ATIVO", "S"});
    executeIgnoringErrors(connection, kInsertOption, params);
}

MenuClick classifyMenuClick(const framework::TreeMenuNode& node) {
    // Only level-0 nodes are menus. Their caption is upper-cased, so "Logout" and "logout" both
    // end the session, and any other top-level caption is a Folder.
    if (node.level > 0) return MenuClick::Option;
    std::string caption = node.text;
    for (char& c : caption) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (caption == "LOGOUT") return MenuClick::Logout;
    if (caption == "MENU") return MenuClick::ToggleTree;
    return MenuClick::Folder;
}

void requireGrantedOption(TUniMainModule& module, const TMyrec& option) {
    // The grant is read from the database at click time, so an option withdrawn after the tree was
    // built is refused with kOptionNotGranted.
    if (!isOptionGranted(module.UniConnection(), module.UserKey, option.optionId))
        throw std::runtime_error(kOptionNotGranted);
}

void reloadMenuTree(TUniMainModule& module) {
    // Does nothing when no desktop main page has set the callback.
    if (module.rebuildMenuTree) module.rebuildMenuTree();
}

void logoutFromMenu(TUniMainModule& module) {
    // An empty message: the browser starts over at the login page.
    module.session().end("");
    // The row is closed only after the framework session is asked to end, using the id recorded
    // when the module was built.
    closeSessionRecord(module.SessionId);
}

void openScreenInTab(TUniMainModule& module, framework::TUniPageControl& tabs, const std::string& caption,
                     const std::string& screenName, const std::string& dashboardId) {
    // Tabs are keyed by caption, so a second click on the same caption activates the open tab
    // without reloading its screen.
    if (framework::TUniTabSheet* open = tabs.findPage(caption)) {
        tabs.setActivePage(*open);
        return;
    }
    framework::TUniTabSheet& sheet = tabs.addPage(caption, true);
    sheet.setLayout(framework::Layout::Vertical);
    sheet.setAlign(framework::BoxAlign::Stretch);
    sheet.setFlex(1);
    sheet.setWidth("100%");
    sheet.setHeight("100%");
    // The selected dashboard and caption are set before the screen opens, so the new screen can
    // read them while it builds.
    module.SelectedDashboardId = dashboardId;
    module.SelectedOptionCaption = caption;
    try {
        framework::screens().openFrame(screenName, sheet).setFlex(1);
    } catch (...) {
        tabs.destroyChild(sheet);
        throw;
    }
    tabs.setActivePage(sheet);
}

void openUrlDashboard(TUniMainModule& module, const DashboardOpener& open) {
    // The URL's dashboard id is taken once and cleared, so later calls open nothing. An ungranted
    // id, or one with no CADDASHBOARD row, is dropped silently.
    const std::string dashboardId = std::exchange(module.UrlDashboardId, {});
    if (dashboardId.empty() || !isDashboardGranted(module.UniConnection(), module.UserKey, dashboardId))
        return;
    const auto dashboard =
        module.UniConnection().execute("SELECT DESCRICAO FROM CADDASHBOARD WHERE ID = :ID",
                                       {{"ID", static_cast<std::int64_t>(std::stoll(dashboardId))}});
    if (dashboard.rowCount() == 0) return;
    // The dashboard opens through the caller's opener, with its description as caption and the
    // same screens a dashboard menu option uses.
    open(std::string(dashboard.value(0, 0)), TMyrec{kDashboardScreen, dashboardId, kDashboardScreenMobile});
}

void PhoneScreen::open(TUniMainModule& module, const std::string& caption, const TMyrec& option) {
    // A phone shows one screen at a time: the previous one is destroyed before the selected
    // dashboard and caption are set.
    close();
    module.SelectedDashboardIdMobile = option.PIDDashBoard;
    module.SelectedOptionCaption = caption;
    openScreen(option.PNomeTelaMobile);
}

void PhoneScreen::openScreen(const std::string& screenName) {
    close();
    auto& screen = framework::screens().openFrame(screenName, container_);
    screen.setFlex(1);
    // Only the handle is kept. isOpen and close look the widget up again each time, so a screen
    // freed elsewhere counts as closed.
    handle_ = screen.handle();
}

bool PhoneScreen::isOpen() const {
    return !handle_.empty() && container_.session().findByHandle(handle_) != nullptr;
}

void PhoneScreen::close() {
    if (handle_.empty()) return;
    if (framework::Widget* shown = container_.session().findByHandle(handle_)) {
        // A handle that now resolves to a widget outside the container is left alone, and the
        // handle is cleared either way.
        if (shown->parent() == &container_) container_.destroyChild(*shown);
    }
    handle_.clear();
}

}  // namespace corvane::session
