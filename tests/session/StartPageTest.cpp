/*
 * Tests the start page of the main form: ten favourite slots, the chooser that adds or changes a
 * favourite, the search box and the dashboard named in the start URL. Each test gets a server on a
 * private schema with demo users and default menus. Helpers add dashboards as options 1000 + id,
 * grant them, write FAVORITOS rows and open main pages as a given user. A small test frame records
 * the module's selected caption and dashboard id into a global list whenever a slot, search or URL
 * opens it. Results are read back from widgets, session ops and the database.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScreenRegistration.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPageControl.hpp"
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

// Demo user keys for MARIA and JOAO.
constexpr const char* kMaria = "2";
constexpr const char* kJoao = "3";
// Number of favourite slots the page paints, fav1 to fav10.
constexpr int kStartSlots = 10;

using Lines = std::vector<std::string>;

// What each screen opened by the start page was told when it was created.
Lines screensOpened;

// Stands in as the FORM of every added option; its constructor appends "caption|dashboardId" from
// the module, so an option without a dashboard is recorded with an empty id.
class TfmTesteInicio : public framework::TUniFrame {
  public:
    explicit TfmTesteInicio(framework::Widget& parent) : TUniFrame(parent, "fmTesteInicio") {
        const auto& module = UniMainModule(session());
        screensOpened.push_back(module.SelectedOptionCaption + "|" + module.SelectedDashboardId);
    }
};

// A server module on a private schema with the demo users and the fixed menus; dashboards get options under
// "Dashboards" that open the test screen.
class StartPageTest : public ::testing::Test {
  protected:
    // The home folder carries the schema name, so concurrent runs on different schemas do not
    // share it.
    StartPageTest() : home_(fs::temp_directory_path() / ("corvane-inicio-" + db_.schema())) {
        server_ = test::startServerOnSchema(db_, home_);
        db_.linkDemoTables();
        // The test expects seeding to report nothing back.
        EXPECT_TRUE(seedDefaultMenus(conn()).empty());
        config_.databaseAddress = db_.settings().address;
        conn().execute("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Geral')");
        corvane::registerScreens(framework::screens());
        framework::screens().addFrame<TfmTesteInicio>("fmTesteInicio");
        // The list is global and outlives each test, so it is emptied here.
        screensOpened.clear();
    }
    ~StartPageTest() override {
        // The server is stopped before its home folder is removed.
        server_.reset();
        fs::remove_all(home_);
    }

    db::Connection& conn() { return db_.connection(); }
    // Collects the first column of every row, in the query's order.
    Lines column(const std::string& sql, const db::NamedValues& params = {}) {
        const auto result = conn().execute(sql, params);
        Lines values;
        for (int row = 0; row < result.rowCount(); ++row) values.emplace_back(result.value(row, 0));
        return values;
    }

    // Dashboard id D gets the option 1000 + D (FORM the test screen) and a CADDASHBOARD row.
    void addDashboard(int id, const std::string& caption) {
        // Every dashboard goes into category 1, inserted by the constructor.
        conn().execute("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (:ID, :NOME, 1)",
                       {{"ID", id}, {"NOME", caption}});
        // For example, dashboard 7 gets option 1007 in menu 1, used for both desktop and mobile.
        conn().execute(
            "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO) "
            "VALUES (:ID, 1, :NOME, 'fmTesteInicio', 'fmTesteInicio', :DASH, 'S')",
            {{"ID", 1000 + id}, {"NOME", caption}, {"DASH", id}});
    }
    void grant(int optionId, const std::string& userKey) {
        // Grant ids run 9001, 9002, … from the per-test counter, so repeated grants never collide.
        conn().execute(
            "INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (:ID, :OPCAO, :USUARIO)",
            {{"ID", 9000 + ++grants_}, {"OPCAO", optionId}, {"USUARIO", userKey}});
    }
    void grantDashboard(int dashboardId, const std::string& userKey) { grant(1000 + dashboardId, userKey); }
    void favourite(int id, int dashboardId, const std::string& userKey) {
        conn().execute(
            "INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (:ID, :DASH, :USUARIO)",
            {{"ID", id}, {"DASH", dashboardId}, {"USUARIO", userKey}});
    }
    // Rows read "ID|dashboard", with a NULL dashboard shown as '-'; PostgreSQL sorts NULL last in
    // ascending order, hence "104|-" after "101|7".
    Lines favouritesOf(const std::string& userKey) {
        return column(
            "SELECT ID || '|' || COALESCE(ID_DASHBOARD::TEXT, '-') FROM FAVORITOS WHERE SEQ_PLA_USUARIO = :U "
            "ORDER BY ID_DASHBOARD",
            {{"U", userKey}});
    }

    // The main page of a session logged in as the user, with what it sent at creation forgotten unless asked.
    std::unique_ptr<test::TestSession> mainPage(const std::string& userKey, bool phone = false,
                                                const std::string& urlDashboard = {}) {
        test::TestSession::Options options;
        options.info.phone = phone;
        auto ts = std::make_unique<test::TestSession>(std::move(options));
        ts->run([&] {
            // The module is built inside the session and given the user and URL dashboard before
            // TMainForm is created, since the form reads them while it builds.
            ts->session().setModule(std::make_unique<TUniMainModule>(ts->session(), config_));
            auto& module = UniMainModule(ts->session());
            module.UserKey = userKey;
            module.UrlDashboardId = urlDashboard;
            ts->session().createRoot<TMainForm>();
        });
        return ts;
    }

    // "caption|picture" of every slot, fav1 to fav10.
    static Lines slots(test::TestSession& ts) {
        Lines shown;
        for (int slot = 1; slot <= kStartSlots; ++slot) {
            const std::string n = std::to_string(slot);
            std::string picture = ts.widget<framework::TUniImage>("imgFav" + n).url();
            // Any of the four numbered pictures becomes "n.png", because which one a slot gets is
            // not fixed here; the expectation only requires it to be one of them.
            if (picture != "files/Images/favoritos/more.png") {
                EXPECT_TRUE(
                    picture == "files/Images/favoritos/1.png" || picture == "files/Images/favoritos/2.png" ||
                    picture == "files/Images/favoritos/3.png" || picture == "files/Images/favoritos/4.png")
                    << picture;
                picture = "n.png";
            }
            shown.push_back(ts.widget("lblFav" + n).get("caption").get<std::string>() + "|" +
                            picture.substr(picture.rfind('/') + 1));
        }
        return shown;
    }
    static Lines emptySlots(int from) {
        Lines empty;
        // emptySlots(3) gives eight "Adicionar|more.png" entries, for slots 3 to 10.
        for (int slot = from; slot <= kStartSlots; ++slot) empty.push_back("Adicionar|more.png");
        return empty;
    }
    static Lines tabs(test::TestSession& ts) {
        auto& control = ts.widget<framework::TUniPageControl>("UniPageControl1");
        // Tab captions are read inside the session, through eval.
        return ts.eval([&] {
            Lines captions;
            for (auto* sheet : control.pages()) captions.push_back(sheet->caption());
            return captions;
        });
    }
    // The chooser's rows, by caption.
    static Lines chooserRows(test::TestSession& ts) {
        auto& grid = ts.widget<framework::TUniDBGrid>("UniDBGrid1");
        return ts.eval([&] {
            Lines captions;
            auto& rows = *grid.dataSet();
            for (rows.first(); !rows.eof(); rows.next())
                captions.push_back(rows.field("NOME_OPCAO").asString());
            return captions;
        });
    }
    static void choose(test::TestSession& ts, const std::string& caption) {
        auto& grid = ts.widget<framework::TUniDBGrid>("UniDBGrid1");
        const int key = ts.eval([&] {
            // The located record's number becomes the cellclick row key, with column 0 as the
            // clicked column.
            EXPECT_TRUE(grid.dataSet()->locate("NOME_OPCAO", caption)) << caption;
            return grid.dataSet()->recNo();
        });
        ts.fire("UniDBGrid1", "cellclick", {.data = {{"key", key}, {"col", 0}}});
    }
    static void slotMenu(test::TestSession& ts, int slot, const std::string& item) {
        // A right-click on the slot must pop up the menu before one of its items is clicked by id.
        ts.fire("fav" + std::to_string(slot), "contextmenu", {.data = {{"x", 40}, {"y", 60}}});
        EXPECT_EQ(ts.lastOp("call")["m"], "popup");
        ts.fire("UniPopupMenu1", "click", {.data = {{"id", item}}});
    }
    static void search(test::TestSession& ts, const std::string& text) {
        // The change event carries the combo's state: an empty value and the typed text.
        ts.fire("UniDBLookupComboBox1", "change",
                {.states = {{"UniDBLookupComboBox1", Json{{"value", ""}, {"text", text}}}}});
    }
    static bool chooserOpen(test::TestSession& ts) {
        return ts.eval([&] { return ts.session().findByName("fmAddFavoritos") != nullptr; });
    }

    test::TestDatabase db_;
    fs::path home_;
    std::unique_ptr<server::TUniServerModule> server_;
    server::ServerConfig config_;
    int grants_ = 0;
};

TEST_F(StartPageTest, SlotsShowTheFirstTenGrantedFavouritesInOrderAndAddOnTheRest) {
    for (int id = 1; id <= 13; ++id) addDashboard(id, "Painel " + std::to_string(id));
    for (int id = 1; id <= 13; ++id) {
        // Dashboards 1 to 13 become favourites, but only twelve stay granted; the first ten of
        // those in order are 1 and 3 to 11.
        if (id != 2) grantDashboard(id, kMaria);  // Painel 2 lost its grant
        favourite(100 + id, id, kMaria);
    }
    // The second grant of option 1001 must not paint Painel 1 twice.
    grantDashboard(1, kMaria);  // granted twice, still one slot
    favourite(99, 5, kJoao);    // another user's favourite

    auto ts = mainPage(kMaria);
    Lines expected;
    for (int id : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11})
        expected.push_back("Painel " + std::to_string(id) + "|n.png");
    EXPECT_EQ(slots(*ts), expected);

    auto joao = mainPage(kJoao);
    // João has a favourite (dashboard 5) but no grant to it, so all ten slots stay empty.
    EXPECT_EQ(slots(*joao), emptySlots(1)) << "a favourite without a grant is not painted";
    auto nobody = mainPage("");
    EXPECT_EQ(slots(*nobody), emptySlots(1));

    const Json box = ts->widget("UniDBLookupComboBox1").properties();
    EXPECT_EQ(box["placeholder"], "Procure alguma dashboard");
    EXPECT_EQ(box["cls"], "comboInicio");
    EXPECT_EQ(box["anyMatch"], true);
    EXPECT_EQ(box["clearButton"], true);
    // 12 is the 13 dashboard options minus Painel 2, with option 1001 counted once despite its two
    // grants.
    EXPECT_EQ(box["items"].size(), 12u) << "every granted option once";
}

TEST_F(StartPageTest, SlotOpensItsDashboardInOneTabAndAWithdrawnGrantOnlyToasts) {
    addDashboard(7, "Vendas");
    addDashboard(8, "Estoque");
    grantDashboard(7, kMaria);
    grantDashboard(8, kMaria);
    favourite(101, 7, kMaria);
    favourite(102, 8, kMaria);
    auto ts = mainPage(kMaria);
    // Ops sent while the page was built are dropped, so the checks below see only what the clicks
    // send.
    ts->clear();

    ts->fire("fav1", "click");
    // A click first sends a wait mask, and the tab opens only once maskReady answers it.
    EXPECT_EQ(ts->lastOp("mask")["text"], "Aguarde....");
    ts->maskReady();
    EXPECT_EQ(tabs(*ts), (Lines{"Inicio", "Vendas"}));
    ts->fire("fav1", "click");
    ts->maskReady();
    EXPECT_EQ(tabs(*ts), (Lines{"Inicio", "Vendas"})) << "the open tab is activated";
    // Both clicks together created the screen once, as Vendas with dashboard 7.
    EXPECT_EQ(screensOpened, Lines{"Vendas|7"});

    // Option 1008 is Estoque's (dashboard 8), favourite in slot 2; without its grant the click
    // only shows an error toast.
    conn().execute("DELETE FROM MENU_ITENS WHERE ID_MENUOPCAO = 1008");
    ts->clear();
    ts->fire("fav2", "click");
    ASSERT_EQ(ts->toasts().size(), 1u);
    EXPECT_EQ(ts->toasts()[0]["kind"], "error");
    EXPECT_EQ(ts->toasts()[0]["text"], "O seu acesso a essa dashboard foi removido");
    EXPECT_EQ(ts->toasts()[0]["ms"], 8000);
    EXPECT_TRUE(ts->ops("mask").empty());
    EXPECT_EQ(tabs(*ts), (Lines{"Inicio", "Vendas"}));
    EXPECT_FALSE(chooserOpen(*ts));
}

TEST_F(StartPageTest, ChooserOffersGrantedDashboardsThatAreNoFavouriteYet) {
    addDashboard(7, "Vendas");
    addDashboard(8, "Estoque");
    addDashboard(9, "Compras");
    addDashboard(10, "Só do João");
    for (int id : {7, 8, 9}) grantDashboard(id, kMaria);
    grantDashboard(10, kJoao);
    grant(50, kMaria);  // "Categoria": an option without a dashboard
    favourite(101, 7, kMaria);
    favourite(102, 9, kJoao);  // João's favourite is no reason to hide it from Maria
    favourite(103, 0, kMaria);
    // Favourites with dashboard 0 and with no dashboard are not painted, so slot 2 is empty and a
    // click opens the chooser.
    conn().execute("INSERT INTO FAVORITOS (ID, SEQ_PLA_USUARIO) VALUES (104, :U)", {{"U", kMaria}});

    auto ts = mainPage(kMaria);
    ts->fire("fav2", "click");
    ASSERT_TRUE(chooserOpen(*ts));
    const Json form = ts->widget("fmAddFavoritos").properties();
    EXPECT_EQ(form["caption"], "Adicionar favoritos");
    EXPECT_EQ(form["width"], 511);
    EXPECT_EQ(form["height"], 336);
    EXPECT_EQ(ts->widget("UniDBGrid1").get("columns")[0]["title"], "Dashboard");
    // Vendas is already Maria's favourite, Só do João is not granted to her, and option 50 has no
    // dashboard; Compras stays because only João favourited it.
    EXPECT_EQ(chooserRows(*ts), (Lines{"Estoque", "Compras"}));

    ts->fire("fmAddFavoritos", "close");
    EXPECT_FALSE(chooserOpen(*ts));
    EXPECT_EQ(favouritesOf(kMaria), (Lines{"103|0", "101|7", "104|-"})) << "closing adds nothing";
    EXPECT_EQ(slots(*ts)[1], "Adicionar|more.png");
}

TEST_F(StartPageTest, AddChangeAndRemoveWriteTheUsersFavourites) {
    addDashboard(7, "Vendas");
    // The apostrophe checks that captions reach the query and the grid intact.
    addDashboard(8, "Estoque d'Água");
    addDashboard(9, "Compras");
    for (int id : {7, 8, 9}) grantDashboard(id, kMaria);
    favourite(101, 7, kMaria);
    favourite(102, 7, kJoao);
    auto ts = mainPage(kMaria);

    ts->fire("fav2", "click");
    choose(*ts, "Estoque d'Água");
    EXPECT_FALSE(chooserOpen(*ts));
    const Lines added = favouritesOf(kMaria);
    ASSERT_EQ(added.size(), 2u);
    // The id is the text before '|', e.g. "123|8" gives "123".
    const std::string newId = added[1].substr(0, added[1].find('|'));
    EXPECT_EQ(column("SELECT last_value FROM SEQUENCIA_ID").at(0), newId) << "the new id is the sequence's";
    EXPECT_EQ(added[1], newId + "|8");
    EXPECT_EQ(slots(*ts)[1], "Estoque d'Água|n.png");

    // "Alterar1" rewrites slot 2's row; the chooser now offers only Compras, as Vendas and Estoque
    // are favourites.
    slotMenu(*ts, 2, "Alterar1");
    EXPECT_EQ(chooserRows(*ts), Lines{"Compras"});
    choose(*ts, "Compras");
    // The row keeps its id and now points at dashboard 9.
    EXPECT_EQ(favouritesOf(kMaria), (Lines{"101|7", newId + "|9"})) << "the same row now shows the other one";
    EXPECT_EQ(slots(*ts)[1], "Compras|n.png");

    // "DeletaIndicador1" on slot 1 deletes Maria's row 101 only.
    slotMenu(*ts, 1, "DeletaIndicador1");
    EXPECT_EQ(favouritesOf(kMaria), Lines{newId + "|9"});
    EXPECT_EQ(favouritesOf(kJoao), Lines{"102|7"}) << "another user's favourite of the same dashboard stays";
    EXPECT_EQ(slots(*ts)[0], "Adicionar|more.png");

    // Slot 5 is empty, so neither item may open the chooser or delete anything.
    slotMenu(*ts, 5, "Alterar1");
    EXPECT_FALSE(chooserOpen(*ts)) << "an empty slot has nothing to change";
    slotMenu(*ts, 5, "DeletaIndicador1");
    EXPECT_EQ(favouritesOf(kMaria), Lines{newId + "|9"});

    // What the start page paints next time is what was written.
    auto again = mainPage(kMaria);
    EXPECT_EQ(slots(*again)[0], "Compras|n.png");
}

// Two choosers open at once (two pages of the user) may both offer the same dashboard: it becomes a
// favourite once, and the later pick is told it failed.
TEST_F(StartPageTest, TheSameDashboardPickedInTwoPagesAtOnceIsAFavouriteOnce) {
    addDashboard(7, "Vendas");
    grantDashboard(7, kMaria);
    auto first = mainPage(kMaria);
    auto second = mainPage(kMaria);
    // Both choosers are opened before either picks, so both offer Vendas.
    first->fire("fav1", "click");
    second->fire("fav1", "click");
    choose(*first, "Vendas");
    choose(*second, "Vendas");
    EXPECT_EQ(favouritesOf(kMaria).size(), 1u);
    // The later insert is refused, and that page shows the failure as a dialog.
    EXPECT_EQ(second->lastDialog().value("text", ""), "Erro ao adicionar favorito");
}

TEST_F(StartPageTest, SearchBoxOpensAnyGrantedOptionByCaptionInAnyCase) {
    addDashboard(7, "Vendas por Região");
    addDashboard(8, "Secreto");
    grantDashboard(7, kMaria);
    conn().execute(
        "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ATIVO) "
        "VALUES (700, 2, 'Relatório Ágil ÇÃO', 'fmTesteInicio', 'S')");
    grant(700, kMaria);
    auto ts = mainPage(kMaria);

    struct Case {
        std::string typed;
        Lines tabs;
    } cases[] = {
        {"VENDAS POR REGIÃO", {"Inicio", "Vendas por Região"}},
        {"relatório ágil ção", {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
        {"Vendas por região", {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
        {"Vendas", {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
        {"Secreto", {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
        {"' OR '1'='1", {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
        {std::string(100000, 'x'), {"Inicio", "Vendas por Região", "Relatório Ágil ÇÃO"}},
    };
    for (const auto& c : cases) {
        ts->clear();
        search(*ts, c.typed);
        // A mask is sent only when an option opens, so it is answered only then.
        if (!ts->ops("mask").empty()) ts->maskReady();
        EXPECT_EQ(tabs(*ts), c.tabs) << c.typed.substr(0, 40);
        EXPECT_TRUE(ts->ops("dialog").empty()) << c.typed.substr(0, 40);
    }
    // Only the first two searches opened a screen; option 700 has no dashboard, hence the empty id
    // after '|'.
    EXPECT_EQ(screensOpened, (Lines{"Vendas por Região|7", "Relatório Ágil ÇÃO|"}));
}

TEST_F(StartPageTest, StartUrlDashboardOpensOnceAndOnlyWhenGranted) {
    addDashboard(7, "Vendas");
    addDashboard(8, "Secreto");
    grantDashboard(7, kMaria);
    // The tab shows CADDASHBOARD's description, "Vendas do ano", rather than the option's caption
    // "Vendas".
    conn().execute("UPDATE CADDASHBOARD SET DESCRICAO = 'Vendas do ano' WHERE ID = 7");

    struct Case {
        std::string url;
        Lines tabs;
    } cases[] = {{"7", {"Inicio", "Vendas do ano"}}, {"8", {"Inicio"}},  {"999", {"Inicio"}},
                 {"7 OR 1=1", {"Inicio"}},           {"-7", {"Inicio"}}, {"", {"Inicio"}}};
    for (const auto& c : cases) {
        auto ts = mainPage(kMaria, false, c.url);
        EXPECT_EQ(tabs(*ts), c.tabs) << c.url;
        // The URL dashboard is consumed by the first page, so it cannot reopen later in the
        // session.
        EXPECT_EQ(UniMainModule(ts->session()).UrlDashboardId, "") << "once per session: " << c.url;
        EXPECT_TRUE(ts->ops("dialog").empty()) << ts->lastDialog().dump();
    }

    auto phone = mainPage(kMaria, true, "7");
    // On a phone the granted dashboard hides the navigation tree, shows UniPanel3, and places
    // fmDashboardMobile inside containerMobile.
    EXPECT_FALSE(phone->widget("NavTreeMobile").visible());
    EXPECT_TRUE(phone->widget("UniPanel3").visible());
    EXPECT_EQ(phone->widget("fmDashboardMobile").parent()->name(), "containerMobile");
    EXPECT_EQ(UniMainModule(phone->session()).SelectedDashboardIdMobile, "7");
    EXPECT_EQ(UniMainModule(phone->session()).SelectedOptionCaption, "Vendas do ano");

    auto notGranted = mainPage(kMaria, true, "8");
    // Without a grant the phone keeps its tree and no mobile dashboard is created.
    EXPECT_TRUE(notGranted->widget("NavTreeMobile").visible());
    EXPECT_FALSE(notGranted->widget("UniPanel3").visible());
    EXPECT_EQ(notGranted->eval([&] { return notGranted->session().findByName("fmDashboardMobile"); }),
              nullptr);
}

}  // namespace
