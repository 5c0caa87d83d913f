/*
 * Tests the menu model and the desktop and phone main page. MenuTest starts a server module on a
 * private schema, links the demo tables and seeds the fixed menus. grant and addDashboardOption
 * add MENU_ITENS and MENU_OPCOES rows, and loggedIn builds a session whose main module already
 * carries a user key, with no login form. buildFor renders buildMenuTree into a throwaway tree and
 * returns its outline, its node-id-to-option map and its raw nodes. MainFormTest adds two granted
 * dashboard options: one whose screen is the test frame and one whose screen name is not
 * registered. It then drives TMainForm by firing tree clicks and mask readiness.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/Screens.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "server/ServerModule.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "session/fmMain.hpp"
#include "support/ServerOnSchema.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::session;
using framework::Json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAdmin = "1";
constexpr const char* kMaria = "2";

// A screen that remembers what the session told it when it was created.
std::string dashboardSeenByScreen;

class TfmTesteMenuDashboard : public framework::TUniFrame {
  public:
    explicit TfmTesteMenuDashboard(framework::Widget& parent) : TUniFrame(parent, "fmTesteMenuDashboard") {
        // Reads the mobile field on phones and the desktop field otherwise. That is how the test
        // sees which dashboard the main module handed to the screen.
        const auto& module = UniMainModule(session());
        dashboardSeenByScreen =
            module.isPhone() ? module.SelectedDashboardIdMobile : module.SelectedDashboardId;
    }
};

// A server module on a private schema (migrated by its start), the demo users visible in it, the fixed menus
// seeded: what a login finds.
class MenuTest : public ::testing::Test {
  protected:
    // The home folder is named after the schema, so each fixture gets its own folder, and the
    // destructor removes it.
    MenuTest() : home_(fs::temp_directory_path() / ("corvane-menu-" + db_.schema())) {
        server_ = test::startServerOnSchema(db_, home_);
        db_.linkDemoTables();
        // seedDefaultMenus returns error messages, so an empty list means every seeding step
        // succeeded.
        EXPECT_TRUE(seedDefaultMenus(conn()).empty());
        // Main modules built by loggedIn use this config to reach the test database.
        config_.databaseAddress = db_.settings().address;
        // Registration lets main forms create "fmTesteMenuDashboard" by its screen name.
        framework::screens().addFrame<TfmTesteMenuDashboard>("fmTesteMenuDashboard");
    }
    ~MenuTest() override {
        // The server is released before its home folder is deleted.
        server_.reset();
        fs::remove_all(home_);
    }

    db::Connection& conn() { return db_.connection(); }
    // Returns the value in the first row and first column, as text.
    std::string scalar(const std::string& sql) { return std::string(conn().execute(sql).value(0, 0)); }
    std::vector<std::string> column(const std::string& sql) {
        const auto result = conn().execute(sql);
        std::vector<std::string> values;
        for (int row = 0; row < result.rowCount(); ++row) values.emplace_back(result.value(row, 0));
        return values;
    }

    void grant(int optionId, const std::string& userKey) {
        // Row ids count up from 9001: the first grant gets 9001, the second 9002. A repeated call
        // therefore adds a second row for the same option and user.
        conn().execute("INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (" +
                           std::to_string(9000 + ++grants_) + ", :OPCAO, :USUARIO)",
                       {{"OPCAO", optionId}, {"USUARIO", userKey}});
    }
    // A dashboard option under "Dashboards" with the given screen.
    void addDashboardOption(int optionId, const std::string& caption, const std::string& form,
                            int dashboardId) {
        // The one form name fills both FORM and FORM_MOBILE. The option goes under menu 1 and is
        // active ('S').
        conn().execute(
            "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO) "
            "VALUES (:ID, 1, :NOME, :FORM, :FORM, :DASH, 'S')",
            {{"ID", optionId}, {"NOME", caption}, {"FORM", form}, {"DASH", dashboardId}});
    }

    // A session logged in as the user, with its main module on the test schema.
    std::unique_ptr<test::TestSession> loggedIn(const std::string& userKey, bool phone = false) {
        test::TestSession::Options options;
        options.info.phone = phone;
        auto ts = std::make_unique<test::TestSession>(std::move(options));
        ts->run([&] {
            // Installing the module and user key directly stands in for a login, so the menu code
            // sees that key as the logged-in user.
            ts->session().setModule(std::make_unique<TUniMainModule>(ts->session(), config_));
            UniMainModule(ts->session()).UserKey = userKey;
        });
        return ts;
    }

    test::TestDatabase db_;
    fs::path home_;
    std::unique_ptr<server::TUniServerModule> server_;
    server::ServerConfig config_;
    int grants_ = 0;
};

// The tree as lines: "caption [icon]", options indented.
std::vector<std::string> outline(const Json& nodes, const std::string& indent = "") {
    // Each node becomes "text [icon]", followed depth-first by its children indented two more
    // spaces. For example, a menu with one option gives "Dashboards [fa fa-tachometer]" and then "
    // Vendas [fa fa-circle-thin]".
    std::vector<std::string> lines;
    for (const auto& node : nodes) {
        lines.push_back(indent + node["text"].get<std::string>() + " [" + node["icon"].get<std::string>() +
                        "]");
        for (auto& child : outline(node["children"], indent + "  ")) lines.push_back(std::move(child));
    }
    return lines;
}

// Searches depth-first and returns the id of the first node whose text matches, or an empty string
// when none does.
std::string nodeIdOf(const Json& nodes, const std::string& caption) {
    for (const auto& node : nodes) {
        if (node["text"] == caption) return node["id"];
        if (auto id = nodeIdOf(node["children"], caption); !id.empty()) return id;
    }
    return {};
}

struct BuiltTree {
    std::vector<std::string> lines;
    MenuOptions options;
    Json nodes;
};

BuiltTree buildFor(test::TestSession& ts) {
    return ts.eval([&] {
        // The page is created, read and destroyed within one eval, and the nodes are copied before
        // the page is destroyed.
        auto& page = ts.session().createRoot<framework::TUniPage>("pgArvore");
        auto& tree = page.create<framework::TUniTreeMenu>("arvore");
        MenuOptions options = buildMenuTree(tree, UniMainModule(ts.session()));
        BuiltTree built{outline(tree.get("nodes")), std::move(options), tree.get("nodes")};
        ts.session().destroyRoot(page);
        return built;
    });
}

using Lines = std::vector<std::string>;

test::TestSession::Event treeClick(const std::string& nodeId) {
    test::TestSession::Event event;
    event.data = Json{{"id", nodeId}};
    return event;
}

// ---------------------------------------------------------------- the menu model

TEST_F(MenuTest, TreeShowsOnlyGrantedOptionsInIdOrderAndLeavesCadastrosConfigAndLogoutOffPhones) {
    grantAdminOptions(kAdmin, conn());
    addDashboardOption(500, "Vendas", "fmDashboard", 7);
    addDashboardOption(400, "Estoque", "fmDashboard", 8);
    grant(500, kMaria);
    grant(500, kMaria);  // a duplicated grant still gives one node
    grant(400, kMaria);
    grant(50, kMaria);
    grant(100, kMaria);

    // Expected outlines per case, explained by group below.
    const std::string tachometer = "fa fa-tachometer", circle = "fa fa-circle-thin";
    // The administrator on desktop sees Notificações and the four configuration options that
    // grantAdminOptions gives. Phones drop Menu, Cadastros, Configuracao and Logout, so the
    // administrator and user 3 get an empty tree there. An empty key, or a key padded with quoted
    // SQL text, matches no grants and shows only Menu and Logout. The second user's dashboards
    // appear in id order, 400 before 500, and the duplicated grant still yields one Vendas node.
    struct Case {
        std::string user;
        bool phone;
        Lines expected;
    } cases[] = {
        {kAdmin,
         false,
         {"Menu [fa fa-bars]", "Cadastros [fa fa-desktop]", "  Notificações [" + circle + "]",
          "Configuracao [fa fa-cogs]", "  Controle de acessos [" + circle + "]",
          "  Controle de sessão [" + circle + "]", "  Exportação/Importação [" + circle + "]",
          "  Parâmetros [" + circle + "]", "Logout [fa fa-sign-out]"}},
        {kAdmin, true, {}},
        {"3", false, {"Menu [fa fa-bars]", "Logout [fa fa-sign-out]"}},
        {"3", true, {}},
        {"", false, {"Menu [fa fa-bars]", "Logout [fa fa-sign-out]"}},
        {"2' OR '1'='1", false, {"Menu [fa fa-bars]", "Logout [fa fa-sign-out]"}},
        {kMaria,
         false,
         {"Menu [fa fa-bars]", "Dashboards [" + tachometer + "]", "  Estoque [" + circle + "]",
          "  Vendas [" + circle + "]", "Cadastros [fa fa-desktop]", "  Categoria [" + circle + "]",
          "Configuracao [fa fa-cogs]", "  Controle de sessão [" + circle + "]", "Logout [fa fa-sign-out]"}},
        {kMaria,
         true,
         {"Dashboards [" + tachometer + "]", "  Estoque [" + circle + "]", "  Vendas [" + circle + "]"}},
    };
    for (const auto& c : cases) {
        auto ts = loggedIn(c.user, c.phone);
        EXPECT_EQ(buildFor(*ts).lines, c.expected) << "user '" << c.user << "', phone " << c.phone;
    }

    auto ts = loggedIn(kMaria);
    const auto built = buildFor(*ts);
    // The options map is keyed by node id. A dashboard option carries its screen, its mobile
    // screen, and its dashboard id as text.
    const TMyrec vendas = built.options.at(nodeIdOf(built.nodes, "Vendas"));
    EXPECT_EQ(vendas.PNomeTela, "fmDashboard");
    EXPECT_EQ(vendas.PIDDashBoard, "7");
    EXPECT_EQ(vendas.PNomeTelaMobile, "fmDashboard");
    const TMyrec categoria = built.options.at(nodeIdOf(built.nodes, "Categoria"));
    EXPECT_EQ(categoria.PNomeTela, "fmCadAgrupador");
    EXPECT_EQ(categoria.PIDDashBoard, "");
    // Four option nodes have entries: Estoque, Vendas, Categoria and Controle de sessão.
    EXPECT_EQ(built.options.size(), 4u) << "menu nodes carry no option";
}

TEST_F(MenuTest, SeedingRestoresFixedNamesAndFormsButKeepsAtivo) {
    const auto options = [&] {
        // Flattens each option to menu|id|name|form|mobile form|dashboard|ativo, with '-' standing
        // for NULL.
        return column(
            "SELECT ID_MENU || '|' || ID || '|' || NOME_OPCAO || '|' || FORM || '|' || "
            "COALESCE(FORM_MOBILE, '-') || '|' || COALESCE(ID_DASHBOARD::TEXT, '-') || '|' || ATIVO "
            "FROM MENU_OPCOES ORDER BY ID");
    };
    const Lines seeded = {"2|50|Categoria|fmCadAgrupador|-|-|S",
                          "2|51|Consultas|fmCadastrarConsultas|-|-|S",
                          "2|52|Indicadores|fmCadIndicador|-|-|S",
                          "2|53|Dashboards|fmCadDashBoard|-|-|S",
                          "2|54|Notificações|fmNotificacao|-|-|S",
                          "99|99|Controle de acessos|fmConfiguraAcessos|-|-|S",
                          "99|100|Controle de sessão|fmControleSessao|-|-|S",
                          "99|110|Exportação/Importação|fmExportacao|-|-|S",
                          "99|112|Parâmetros|fmParametros|-|-|S"};
    EXPECT_EQ(options(), seeded);
    EXPECT_EQ(column("SELECT ID || '|' || NOME_MENU FROM MENUS ORDER BY ID"),
              (Lines{"1|Dashboards", "2|Cadastros", "99|Configuracao", "100|Logout"}));

    // Renames option 50, changes its form and deactivates it. Reseeding must restore the fixed
    // name and form while leaving ATIVO at 'N'.
    conn().execute(
        "UPDATE MENU_OPCOES SET NOME_OPCAO = 'Grupos', FORM = 'fmOutro', ATIVO = 'N' WHERE ID = 50");
    conn().execute("UPDATE MENUS SET NOME_MENU = 'Cadastro' WHERE ID = 2");
    EXPECT_TRUE(seedDefaultMenus(conn()).empty());
    Lines expected = seeded;
    expected[0] = "2|50|Categoria|fmCadAgrupador|-|-|N";
    EXPECT_EQ(options(), expected);
    // The renamed menu 2 gets its fixed name back as well.
    EXPECT_EQ(scalar("SELECT NOME_MENU FROM MENUS WHERE ID = 2"), "Cadastros");
}

TEST(MenuSeeding, AFailedMenuInsertIsReportedWithItsPrefix) {
    test::TestDatabase empty;  // no tables: every existence check fails, and nothing is inserted after it
    const auto messages = seedDefaultMenus(empty.connection());
    // Four messages are expected, each beginning with "Erro: ".
    ASSERT_EQ(messages.size(), 4u);
    for (const auto& message : messages) EXPECT_EQ(message.rfind("Erro: ", 0), 0u) << message;
}

TEST_F(MenuTest, AdministratorsGetEveryConfigurationOptionOnceOthersNothing) {
    const auto grantsOf = [&](const std::string& user) {
        return column("SELECT ID_MENUOPCAO FROM MENU_ITENS WHERE SEQ_PLA_USUARIO = '" + user +
                      "' ORDER BY ID_MENUOPCAO");
    };
    // This existing grant of option 100 must not be duplicated by grantAdminOptions.
    grant(100, kAdmin);
    grantAdminOptions(kAdmin, conn());
    EXPECT_EQ(grantsOf(kAdmin), (Lines{"54", "99", "100", "110", "112"}));
    grantAdminOptions(kAdmin, conn());
    EXPECT_EQ(grantsOf(kAdmin), (Lines{"54", "99", "100", "110", "112"})) << "a second login adds nothing";
    // Five rows in all: the earlier grant plus four added ones. A second call adds none.
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT ID) FROM MENU_ITENS"), "5");

    grantAdminOptions(kMaria, conn());
    grantAdminOptions("nobody", conn());
    // Neither the second user's key nor an unknown key gains any rows.
    EXPECT_TRUE(grantsOf(kMaria).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM MENU_ITENS"), "5");
}

TEST_F(MenuTest, DashboardOptionsFollowTheDashboardAndAnIdClashIsIgnored) {
    auto ts = loggedIn(kAdmin);
    auto& module = UniMainModule(ts->session());
    const auto dashboardOptions = [&] {
        return column(
            "SELECT ID_MENU || '|' || ID_DASHBOARD || '|' || NOME_OPCAO || '|' || FORM || '|' || FORM_MOBILE "
            "|| "
            "'|' || ATIVO FROM MENU_OPCOES WHERE ID_DASHBOARD IS NOT NULL ORDER BY ID_DASHBOARD");
    };

    // setDashboardOptionName creates an active option under menu 1 with fmDashboard and
    // fmDashboardMobile and a positive id. It grants it to no one.
    ts->run([&] { setDashboardOptionName(module, 7, "Vendas"); });
    EXPECT_EQ(dashboardOptions(), (Lines{"1|7|Vendas|fmDashboard|fmDashboardMobile|S"}));
    EXPECT_GT(std::stoi(scalar("SELECT ID FROM MENU_OPCOES WHERE ID_DASHBOARD = 7")), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM MENU_ITENS"), "0") << "visible to nobody until granted";

    ts->run([&] { setDashboardOptionName(module, 7, "Vendas 2024"); });
    // Renaming updates the existing row, and a caption containing a quote is stored as given.
    ts->run([&] { ensureDashboardOption(module, "O'Brien", 8); });
    EXPECT_EQ(dashboardOptions(), (Lines{"1|7|Vendas 2024|fmDashboard|fmDashboardMobile|S",
                                         "1|8|O'Brien|fmDashboard|fmDashboardMobile|S"}));

    conn().execute("UPDATE MENU_OPCOES SET FORM = 'x', FORM_MOBILE = 'y' WHERE ID_DASHBOARD = 8");
    // ensureDashboardOption on an existing dashboard resets both forms and takes the new caption.
    ts->run([&] { ensureDashboardOption(module, "Compras", 8); });
    EXPECT_EQ(dashboardOptions().back(), "1|8|Compras|fmDashboard|fmDashboardMobile|S");

    conn().execute("SELECT setval('SEQUENCIA_ID', 49)");  // the next id is the fixed option 50
    // The sequence now yields id 50, which belongs to a fixed option. No row is added for
    // dashboard 9, and option 50 keeps its caption.
    ts->run([&] { ensureDashboardOption(module, "Choque", 9); });
    EXPECT_EQ(dashboardOptions().size(), 2u);
    EXPECT_EQ(scalar("SELECT NOME_OPCAO FROM MENU_OPCOES WHERE ID = 50"), "Categoria");
}

// ---------------------------------------------------------------- the main page

class MainFormTest : public MenuTest {
  protected:
    // Vendas opens the registered test frame, while Quebrado names a screen that was never
    // registered.
    MainFormTest() {
        grantAdminOptions(kAdmin, conn());
        addDashboardOption(500, "Vendas", "fmTesteMenuDashboard", 7);
        addDashboardOption(501, "Quebrado", "fmNaoExiste", 8);
        grant(500, kAdmin);
        grant(501, kAdmin);
    }

    std::unique_ptr<test::TestSession> mainPage(bool phone = false) {
        auto ts = loggedIn(kAdmin, phone);
        ts->run([&] { ts->session().createRoot<TMainForm>(); });
        // Clearing drops the operations recorded while building the page, so ops and lastOp see
        // only what the test triggers.
        ts->clear();
        return ts;
    }
    static void click(test::TestSession& ts, const std::string& tree, const std::string& caption) {
        // The assertion returns from this helper only, so a missing caption is reported without
        // firing a click.
        const std::string id = nodeIdOf(ts.widget(tree).get("nodes"), caption);
        ASSERT_FALSE(id.empty()) << caption;
        ts.fire(tree, "click", treeClick(id));
    }
    static Lines tabs(test::TestSession& ts) {
        auto& control = ts.widget<framework::TUniPageControl>("UniPageControl1");
        return ts.eval([&] {
            Lines captions;
            for (auto* sheet : control.pages()) captions.push_back(sheet->caption());
            return captions;
        });
    }
    static std::string activeTab(test::TestSession& ts) {
        auto& control = ts.widget<framework::TUniPageControl>("UniPageControl1");
        return ts.eval([&] {
            auto* active = control.activePage();
            // Returns an empty caption when no page is active.
            return active ? active->caption() : std::string();
        });
    }
};

TEST_F(MainFormTest, OptionOpensInItsOwnTabOnceThenTheTabIsReactivated) {
    auto ts = mainPage();
    EXPECT_EQ(tabs(*ts), Lines{"Inicio"});
    EXPECT_TRUE(ts->widget("fmInicio").visible());

    dashboardSeenByScreen.clear();
    click(*ts, "NavTree", "Vendas");
    // A click first raises a loading mask; the screen opens only once maskReady reports the mask
    // shown.
    EXPECT_EQ(ts->lastOp("mask")["text"], "Carregando...");
    EXPECT_EQ(tabs(*ts), Lines{"Inicio"}) << "nothing opens before the mask is up";
    ts->maskReady();
    EXPECT_EQ(tabs(*ts), (Lines{"Inicio", "Vendas"}));
    EXPECT_EQ(activeTab(*ts), "Vendas");
    EXPECT_EQ(dashboardSeenByScreen, "7");
    auto& module = UniMainModule(ts->session());
    EXPECT_EQ(module.SelectedOptionCaption, "Vendas");

    auto& control = ts->widget<framework::TUniPageControl>("UniPageControl1");
    // The Inicio page's handle is sent as the control's active state in a change event, as a
    // browser would send it.
    const auto inicio = ts->eval([&] { return control.findPage("Inicio")->handle(); });
    test::TestSession::Event chooseInicio;
    chooseInicio.states["UniPageControl1"] = Json{{"active", inicio}};
    ts->fire("UniPageControl1", "change", chooseInicio);
    EXPECT_EQ(activeTab(*ts), "Inicio");
    dashboardSeenByScreen.clear();
    click(*ts, "NavTree", "Vendas");
    ts->maskReady();
    EXPECT_EQ(tabs(*ts), (Lines{"Inicio", "Vendas"}));
    EXPECT_EQ(activeTab(*ts), "Vendas");
    // Reopening an open option reactivates its tab without constructing the frame again.
    EXPECT_EQ(dashboardSeenByScreen, "") << "the open screen is reused, not created again";
    EXPECT_EQ(ts->lastOp("mask")["hide"], true);
}

TEST_F(MainFormTest, UnknownScreenShowsTheFrameworkErrorAndLeavesNoTab) {
    auto ts = mainPage();
    click(*ts, "NavTree", "Quebrado");
    ts->maskReady();
    const Json dialog = ts->lastDialog();
    EXPECT_EQ(dialog["kind"], "error");
    EXPECT_EQ(dialog["text"], "Tela 'fmNaoExiste' não encontrada");
    EXPECT_EQ(tabs(*ts), Lines{"Inicio"});
    // No tab sheet was even created for the unknown screen.
    for (const auto& op : ts->ops("create")) EXPECT_NE(op["kind"], "tabsheet") << op.dump();
    EXPECT_EQ(activeTab(*ts), "Inicio");
}

TEST_F(MainFormTest, MenuNodeTogglesTheMicroTreeAndOtherMenusOnlyFold) {
    auto ts = mainPage();
    const auto micro = [&] { return ts->widget<framework::TUniTreeMenu>("NavTree").micro(); };
    // The main page starts with the tree in micro mode.
    EXPECT_TRUE(micro());
    click(*ts, "NavTree", "Menu");
    EXPECT_FALSE(micro());
    click(*ts, "NavTree", "Menu");
    EXPECT_TRUE(micro());

    click(*ts, "NavTree", "Dashboards");
    // Index 1 is Dashboards, because Menu is node 0.
    EXPECT_EQ(ts->widget("NavTree").get("nodes")[1]["expanded"], true);
    click(*ts, "NavTree", "Dashboards");
    // Folding removes the expanded key instead of setting it to false.
    EXPECT_FALSE(ts->widget("NavTree").get("nodes")[1].contains("expanded"));
    // Menu-type nodes never raise the loading mask.
    EXPECT_TRUE(ts->ops("mask").empty());
    EXPECT_TRUE(micro());

    click(*ts, "NavTree", "Menu");
    click(*ts, "NavTree", "Vendas");
    EXPECT_TRUE(micro()) << "opening an option folds the tree";
}

TEST_F(MainFormTest, ClicksOnlyActOnNodesOfTheUsersOwnTree) {
    auto ts = mainPage();
    // An unknown node id, and a screen name passed as an id, both do nothing.
    ts->fire("NavTree", "click", treeClick("n999"));
    ts->fire("NavTree", "click", treeClick("fmControleSessao"));
    EXPECT_TRUE(ts->ops("mask").empty());
    EXPECT_EQ(tabs(*ts), Lines{"Inicio"});
    EXPECT_FALSE(ts->session().ended());
}

TEST_F(MainFormTest, LogoutEndsTheSessionAndClosesItsRegistryRow) {
    auto ts = mainPage();
    const std::string sessionId = ts->session().id();
    // The registry row is inserted by hand under this session's id, so logout has a row to close.
    conn().execute(
        "INSERT INTO SESSION_CONTROL (ID, NOME_USUARIO, SESSION_ID, IP, LAST_TIME, USER_AGENT, ACTIVE) "
        "VALUES (1, 'ADMIN', :SID, 'ip', LOCALTIMESTAMP, 'ua', 1)",
        {{"SID", sessionId}});
    click(*ts, "NavTree", "Logout");
    EXPECT_TRUE(ts->session().ended());
    // An empty end message sends the browser back to the login page.
    EXPECT_EQ(ts->lastOp("end")["message"], "") << "the browser starts over at the login page";
    EXPECT_EQ(scalar("SELECT ACTIVE FROM SESSION_CONTROL WHERE ID = 1"), "0");
}

TEST_F(MainFormTest, PhoneShowsTheMobileStartPageWhoseTreeOpensOneScreenAtATime) {
    auto ts = mainPage(true);
    EXPECT_FALSE(ts->widget("NavTree").visible());
    EXPECT_FALSE(ts->widget("UniPageControl1").visible());
    // The mobile tree lists only the granted dashboard options.
    EXPECT_EQ(outline(ts->widget("NavTreeMobile").get("nodes")),
              (Lines{"Dashboards [fa fa-tachometer]", "  Vendas [fa fa-circle-thin]",
                     "  Quebrado [fa fa-circle-thin]"}));

    dashboardSeenByScreen.clear();
    click(*ts, "NavTreeMobile", "Vendas");
    ts->maskReady();
    EXPECT_EQ(dashboardSeenByScreen, "7");
    EXPECT_EQ(UniMainModule(ts->session()).SelectedOptionCaption, "Vendas");
    EXPECT_FALSE(ts->widget("NavTreeMobile").visible());
    EXPECT_TRUE(ts->widget("UniPanel3").visible());
    // On phones the screen is placed in containerMobile, the mobile tree is hidden and UniPanel3
    // acts as the way back.
    EXPECT_EQ(ts->widget("fmTesteMenuDashboard").parent()->name(), "containerMobile");

    ts->fire("UniPanel3", "click");
    // Looking up a freed widget throws, which shows the back click destroyed the screen.
    EXPECT_THROW(ts->widget("fmTesteMenuDashboard"), std::runtime_error) << "back frees the screen";
    EXPECT_TRUE(ts->widget("NavTreeMobile").visible());

    click(*ts, "NavTreeMobile", "Quebrado");
    ts->maskReady();
    // The unknown screen shows the same error as on desktop, and the mobile tree stays visible.
    EXPECT_EQ(ts->lastDialog()["text"], "Tela 'fmNaoExiste' não encontrada");
    EXPECT_TRUE(ts->widget("NavTreeMobile").visible()) << "the menu stays usable";
}

}  // namespace
