/*
 * Checks how menu options are granted to users and withdrawn from them, and the screens that drive
 * this: the access screen with its user chooser, two grids and add/remove buttons, the main form's
 * navigation tree and page tabs, and the parameters grid. AccessTest migrates a private schema,
 * links the demo tables, seeds the default menus and three dashboard options, then sets up a
 * session whose user is the administrator. Each subclass adds one root form. Tests either call the
 * grant functions directly and read MENU_ITENS and FAVORITOS with SQL, or fire browser events
 * through TestSession and read widget state through ts_.eval.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScreenRegistration.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "server/Atualizador.hpp"
#include "session/AccessGrants.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "session/fmConfiguraAcessos.hpp"
#include "session/fmMain.hpp"
#include "session/fmParametros.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::session;
using framework::Json;
using framework::TUniDBGrid;
namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

// Keys of demo users from the linked tables. kAdmin is the session's own user.
constexpr const char* kAdmin = "1";
constexpr const char* kMaria = "2";
constexpr const char* kAna = "4";

// A migrated private schema with the demo users, the fixed menus and three dashboard options ("Vendas"
// shows dashboard 7, "Operações" 8, "Sem painel" none), and a session logged in as the administrator.
class AccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-acc-" + db_.schema());
        // The migration writes its log into a throw-away folder, which is removed right away.
        server::Atualizador(conn(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        db_.linkDemoTables();
        // An empty result from seeding the menus is required before any test goes on.
        ASSERT_TRUE(seedDefaultMenus(conn()).empty());
        // All three dashboard options sit under menu 1 and open fmDashboard. Ids 500 to 502 are
        // the option ids the tests grant.
        addDashboardOption(500, "Vendas", 7);
        addDashboardOption(501, "Operações", 8);
        addDashboardOption(502, "Sem painel", std::nullopt);
        config_.databaseAddress = db_.settings().address;
        // Registers the screen classes so the session's forms can create them.
        corvane::registerScreens(framework::screens());
        // The main module is installed and given the administrator's key inside the session's own
        // run.
        ts_.run([&] {
            ts_.session().setModule(std::make_unique<TUniMainModule>(ts_.session(), config_));
            UniMainModule(ts_.session()).UserKey = kAdmin;
        });
    }

    db::Connection& conn() { return db_.connection(); }
    std::string scalar(const std::string& sql, const db::NamedValues& params = {}) {
        return std::string(conn().execute(sql, params).value(0, 0));
    }
    // Collects the first column of every row, in the query's order.
    Texts column(const std::string& sql, const db::NamedValues& params = {}) {
        const auto result = conn().execute(sql, params);
        Texts values;
        for (int row = 0; row < result.rowCount(); ++row) values.emplace_back(result.value(row, 0));
        return values;
    }
    void addDashboardOption(int id, const std::string& caption, std::optional<int> dashboard) {
        conn().execute(
            "INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO) "
            "VALUES (:ID, 1, :NOME, 'fmDashboard', 'fmDashboardMobile', :DASH, 'S')",
            {{"ID", id}, {"NOME", caption}, {"DASH", dashboard ? db::Value(*dashboard) : db::Value()}});
    }
    // grantOptions returns one new grant id per option, so a single option yields exactly one id.
    std::int64_t grant(int optionId, const std::string& userKey) {
        return grantOptions(conn(), userKey, {optionId}).front();
    }
    void addFavourite(int dashboard, const std::string& userKey) {
        conn().execute(
            "INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) "
            "VALUES (NEXTVAL('SEQUENCIA_ID'), :DASH, :USUARIO)",
            {{"DASH", dashboard}, {"USUARIO", userKey}});
    }
    // "user:dashboard" of every favourite, sorted.
    Texts favourites() {
        return column(
            "SELECT SEQ_PLA_USUARIO || ':' || ID_DASHBOARD FROM FAVORITOS ORDER BY SEQ_PLA_USUARIO, "
            "ID_DASHBOARD");
    }
    // The option ids granted to the user, one per grant, sorted.
    Texts grantedOptions(const std::string& userKey) {
        return column(
            "SELECT ID_MENUOPCAO FROM MENU_ITENS WHERE SEQ_PLA_USUARIO = :U ORDER BY ID_MENUOPCAO, ID",
            {{"U", userKey}});
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

// ---------------------------------------------------------------- grant rules

TEST_F(AccessTest, GrantingIsAllOrNothingWithOneNewIdPerOption) {
    const Ids ids = grantOptions(conn(), kMaria, {51, 500, 50});
    ASSERT_EQ(ids.size(), 3u);
    // The ids follow the order of the options passed in, not their numeric order. That is why
    // ids[1] below is the grant of 500.
    EXPECT_TRUE(ids[0] < ids[1] && ids[1] < ids[2]) << "new ids in the order given";
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"50", "51", "500"}));
    EXPECT_EQ(scalar("SELECT ID_MENUOPCAO FROM MENU_ITENS WHERE ID = :ID", {{"ID", ids[1]}}), "500");

    // The second option does not exist: its foreign key fails and the first insert goes too.
    EXPECT_ANY_THROW(grantOptions(conn(), kMaria, {52, 424242}));
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"50", "51", "500"}));
    // The failed call leaves no transaction open on the shared connection.
    EXPECT_FALSE(conn().inTransaction());

    // A hostile key is only a value: it grants to a user of that literal name and touches nobody else.
    grantOptions(conn(), "2' OR 1=1", {53});
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"50", "51", "500"}));
    EXPECT_EQ(grantedOptions("2' OR 1=1"), Texts{"53"});
}

TEST_F(AccessTest, WithdrawingKeepsExactlyTheFavouritesOfStillGrantedDashboards) {
    const std::int64_t vendas1 = grant(500, kMaria);
    const std::int64_t vendas2 = grant(500, kMaria);  // granted twice
    const std::int64_t operacoes = grant(501, kMaria);
    const std::int64_t categoria = grant(50, kMaria);
    grant(502, kMaria);  // a dashboard option without a dashboard must not void the clean-up
    const std::int64_t anasGrant = grant(501, kAna);
    addFavourite(7, kMaria);
    addFavourite(8, kMaria);
    addFavourite(8, kAna);

    // The steps run in order on the same data, each withdrawing grant ids of kMaria. A favourite
    // survives while any grant of an option showing its dashboard remains. So step 1 keeps 2:7
    // through vendas2, step 3 changes nothing because anasGrant is not kMaria's, step 4 drops only
    // 2:8 and leaves 4:8, and step 5 drops 2:7.
    struct Step {
        const char* what;
        Ids withdrawn;
        Texts options;
        Texts favourites;
    } steps[] = {
        {"one of two grants of Vendas", {vendas1}, {"50", "500", "501", "502"}, {"2:7", "2:8", "4:8"}},
        {"a screen option", {categoria}, {"500", "501", "502"}, {"2:7", "2:8", "4:8"}},
        {"another user's grant id", {anasGrant}, {"500", "501", "502"}, {"2:7", "2:8", "4:8"}},
        {"Operações", {operacoes}, {"500", "502"}, {"2:7", "4:8"}},
        {"the last grant of Vendas", {vendas2}, {"502"}, {"4:8"}},
    };
    for (const auto& step : steps) {
        withdrawGrants(conn(), kMaria, step.withdrawn);
        EXPECT_EQ(grantedOptions(kMaria), step.options) << step.what;
        EXPECT_EQ(favourites(), step.favourites) << step.what;
    }
    EXPECT_EQ(grantedOptions(kAna), Texts{"501"});
}

TEST_F(AccessTest, AFailedFavouriteCleanUpKeepsTheGrants) {
    const std::int64_t vendas = grant(500, kMaria);
    const std::int64_t categoria = grant(50, kMaria);
    addFavourite(7, kMaria);
    // Moving FAVORITOS out of reach makes the favourite clean-up inside withdrawGrants fail.
    conn().execute("ALTER TABLE FAVORITOS RENAME TO FAVORITOS_FORA");
    EXPECT_ANY_THROW(withdrawGrants(conn(), kMaria, {categoria, vendas}));
    // The table is restored before the checks, because favourites() reads it by its usual name.
    conn().execute("ALTER TABLE FAVORITOS_FORA RENAME TO FAVORITOS");
    // Both grants survive, so the withdrawal and the favourite clean-up succeed or fail together.
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"50", "500"}));
    EXPECT_EQ(favourites(), Texts{"2:7"});
}

TEST_F(AccessTest, GrantChecksAnswerOnlyForTheUsersOwnGrants) {
    grant(500, kMaria);
    grant(51, kAna);
    EXPECT_TRUE(isOptionGranted(conn(), kMaria, 500));
    EXPECT_FALSE(isOptionGranted(conn(), kMaria, 51));
    EXPECT_FALSE(isOptionGranted(conn(), "2' OR '1'='1", 500));

    // Dashboard ids arrive as text. "07" counts as 7, while a sign, a leading space, trailing
    // words, empty text, letters or a number too large all answer false instead of throwing.
    struct Case {
        const char* dashboard;
        bool granted;
    } cases[] = {{"7", true},         {"8", false},   {"07", true},
                 {"7 OR 1=1", false}, {"", false},    {"-7", false},
                 {" 7", false},       {"abc", false}, {"99999999999999999999999", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isDashboardGranted(conn(), kMaria, c.dashboard), c.granted) << "'" << c.dashboard << "'";
    // kAna holds only option 51, which shows no dashboard.
    EXPECT_FALSE(isDashboardGranted(conn(), kAna, "7"));
}

// ---------------------------------------------------------------- the access screen

class AccessScreenTest : public AccessTest {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        // The access screen is built inside a plain page named MainForm.
        ts_.run(
            [&] { ts_.session().createRoot<framework::TUniPage>("MainForm").create<TfmConfiguraAcessos>(); });
    }
    // The option names a grid lists, in its order.
    Texts listed(const std::string& gridName) {
        auto& grid = ts_.widget<TUniDBGrid>(gridName);
        return ts_.eval([&] {
            Texts names;
            db::Query* query = grid.dataSet();
            if (!query->isOpen()) return names;
            for (int row = 0; row < query->recordCount(); ++row) {
                query->moveTo(row);
                names.push_back(query->field("NOME_OPCAO").asString());
            }
            return names;
        });
    }
    static Texts sorted(Texts texts) {
        std::sort(texts.begin(), texts.end());
        return texts;
    }
    // The keys of the rows showing these names.
    std::vector<int> keysOf(const std::string& gridName, const Texts& names) {
        const Texts rows = listed(gridName);
        std::vector<int> keys;
        for (const auto& name : names) {
            const auto found = std::find(rows.begin(), rows.end(), name);
            EXPECT_NE(found, rows.end()) << name;
            keys.push_back(static_cast<int>(found - rows.begin()));
        }
        return keys;
    }
    void choose(const std::string& userKey) {
        // Sends the chooser's change event with the given key as its value.
        ts_.fire("cbUsuarios", "change", {.states = {{"cbUsuarios", {{"value", userKey}}}}});
    }
    // Checks the rows of these names and presses the button.
    void move(const std::string& gridName, const Texts& names, const std::string& button) {
        ts_.fire(button, "click", {.states = {{gridName, {{"selected", keysOf(gridName, names)}}}}});
    }
    void filter(const std::string& gridName, const std::string& typed) {
        // Column 0 of both access grids holds the option name.
        ts_.fire(gridName, "colfilter", {.data = {{"col", 0}, {"value", typed}}});
    }
    bool enabled(const std::string& widget) {
        auto& control = ts_.widget(widget);
        return ts_.eval([&] { return control.enabled(); });
    }
    Texts allOptions() { return sorted(column("SELECT NOME_OPCAO FROM MENU_OPCOES")); }
};

// These stay disabled until a user is chosen.
const Texts kEditingControls{"gridTelasDisponiveis", "UniDBGrid1", "btnAdd", "btnRemove"};

TEST_F(AccessScreenTest, ChoosingAUserFillsBothGridsClearingOnlyDisablesThem) {
    grant(500, kMaria);
    const auto users = ts_.widget("cbUsuarios").get("items");
    // The chooser lists the six demo users by key and upper-case name, with the administrator
    // first.
    EXPECT_EQ(users.size(), 6u);
    EXPECT_EQ(users.dump().find("maria123"), std::string::npos);
    EXPECT_EQ(users[0], (Json{{"value", "1"}, {"text", "ADMIN"}}));

    for (const auto& name : kEditingControls) EXPECT_FALSE(enabled(name)) << name;
    EXPECT_EQ(listed("gridTelasDisponiveis"), Texts{});
    EXPECT_EQ(listed("UniDBGrid1"), Texts{});

    choose(kMaria);
    for (const auto& name : kEditingControls) EXPECT_TRUE(enabled(name)) << name;
    Texts available = allOptions();
    // Vendas is already granted to kMaria, so it is missing from the available grid and shown in
    // the granted one.
    available.erase(std::find(available.begin(), available.end(), "Vendas"));
    EXPECT_EQ(sorted(listed("gridTelasDisponiveis")), available);
    EXPECT_EQ(listed("UniDBGrid1"), Texts{"Vendas"});

    choose("");
    for (const auto& name : kEditingControls) EXPECT_FALSE(enabled(name)) << name;
    // Clearing the choice disables the controls but does not reload the granted grid.
    EXPECT_EQ(listed("UniDBGrid1"), Texts{"Vendas"}) << "the last user's grants stay shown";

    choose("no such user");  // not an entry of the chooser: counts as none
    EXPECT_FALSE(enabled("btnAdd"));
}

TEST_F(AccessScreenTest, CheckedRowsMoveAcrossAsNewGrantsAndBack) {
    addFavourite(7, kMaria);
    choose(kMaria);
    const std::string before = scalar("SELECT COUNT(*) FROM MENU_ITENS");
    // The three rows map to options 51, 500 and 50, and each gets its own new grant row.
    move("gridTelasDisponiveis", {"Consultas", "Vendas", "Categoria"}, "btnAdd");
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"50", "51", "500"}));
    EXPECT_EQ(std::stoi(scalar("SELECT COUNT(DISTINCT ID) FROM MENU_ITENS")), std::stoi(before) + 3);
    EXPECT_EQ(sorted(listed("UniDBGrid1")), (Texts{"Categoria", "Consultas", "Vendas"}));
    for (const auto& moved : {"Consultas", "Vendas", "Categoria"}) {
        const Texts left = listed("gridTelasDisponiveis");
        EXPECT_EQ(std::find(left.begin(), left.end(), moved), left.end()) << moved;
    }

    move("UniDBGrid1", {"Vendas", "Categoria"}, "btnRemove");
    EXPECT_EQ(listed("UniDBGrid1"), Texts{"Consultas"});
    // Withdrawing Vendas, which shows dashboard 7, takes kMaria's favourite of 7 with it.
    EXPECT_EQ(favourites(), Texts{}) << "the withdrawn dashboard leaves the favourites";
    EXPECT_EQ(grantedOptions(kMaria), Texts{"51"});
    // The grants go to the user chosen on the screen, not to the session's administrator.
    EXPECT_EQ(grantedOptions(kAdmin), Texts{}) << "nothing went to the administrator";
}

TEST_F(AccessScreenTest, FiltersIgnoreCaseAndTakeAnyTextAsAValue) {
    grant(51, kMaria);
    grant(500, kMaria);
    choose(kMaria);
    struct Case {
        const char* grid;
        const char* typed;
        Texts expected;
    } cases[] = {
        {"gridTelasDisponiveis", "CONTROLE DE", {"Controle de acessos", "Controle de sessão"}},
        {"gridTelasDisponiveis", "categ", {"Categoria"}},
        {"gridTelasDisponiveis", "operaç", {"Operações"}},
        {"gridTelasDisponiveis", "'; DELETE FROM MENU_ITENS; --", {}},
        {"UniDBGrid1", "consul", {"Consultas"}},
        {"UniDBGrid1", "VEN", {"Vendas"}},
        {"UniDBGrid1", ") OR (1=1", {}},
    };
    for (const auto& c : cases) {
        filter(c.grid, c.typed);
        EXPECT_EQ(sorted(listed(c.grid)), c.expected) << c.grid << " '" << c.typed << "'";
    }
    EXPECT_EQ(grantedOptions(kMaria), (Texts{"51", "500"}));

    // Clears only the granted grid's filter. The available grid keeps its last text.
    ts_.fire("UniDBGrid1", "clearfilters");
    EXPECT_EQ(sorted(listed("UniDBGrid1")), (Texts{"Consultas", "Vendas"}));
    choose(kAna);
    // kAna gets no options listed, because the available grid still filters by the text that
    // matched nothing.
    EXPECT_EQ(listed("gridTelasDisponiveis"), Texts{})
        << "the left filter stays (its last text matched nothing) for the next user";
}

// ---------------------------------------------------------------- the administrator's own menu

class AccessMenuTest : public AccessTest {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        // Grants the administrator's options before TMainForm builds its navigation tree from
        // them.
        grantAdminOptions(kAdmin, conn());
        ts_.run([&] { ts_.session().createRoot<TMainForm>(); });
    }
    // Searches the tree's nodes and their children depth first for the first node with this
    // caption. It returns an empty id when none is found.
    std::string nodeId(const std::string& caption) {
        auto& tree = ts_.widget("NavTree");
        return ts_.eval([&] {
            const Json nodes = tree.get("nodes");
            std::function<std::string(const Json&)> find = [&](const Json& list) -> std::string {
                for (const auto& node : list) {
                    if (node["text"] == caption) return node["id"];
                    if (auto id = find(node["children"]); !id.empty()) return id;
                }
                return {};
            };
            return find(nodes);
        });
    }
    void open(const std::string& caption) {
        const std::string id = nodeId(caption);
        ASSERT_FALSE(id.empty()) << caption;
        // Clicking a tree node opens its screen as a new tab, and the test then waits with
        // maskReady before reading tabs.
        ts_.fire("NavTree", "click", {.data = {{"id", id}}});
        ts_.maskReady();
    }
    Texts tabs() {
        auto& control = ts_.widget<framework::TUniPageControl>("UniPageControl1");
        return ts_.eval([&] {
            Texts captions;
            for (auto* sheet : control.pages()) captions.push_back(sheet->caption());
            return captions;
        });
    }
};

TEST_F(AccessMenuTest, TheAdministratorGrantsThemselvesCadastrosAndReloadsTheirMenu) {
    open("Controle de acessos");
    // The home tab is always first, and each opened screen adds one tab after it.
    ASSERT_EQ(tabs(), (Texts{"Inicio", "Controle de acessos"}));
    // Consultas is not granted yet, so the tree has no node for it.
    EXPECT_EQ(nodeId("Consultas"), "");

    ts_.fire("cbUsuarios", "change", {.states = {{"cbUsuarios", {{"value", kAdmin}}}}});
    const auto& grid = ts_.widget<TUniDBGrid>("gridTelasDisponiveis");
    const int consultas = ts_.eval([&] {
        EXPECT_TRUE(grid.dataSet()->locate("NOME_OPCAO", "Consultas"));
        // The record number of Consultas in the grid's dataset is sent as the selected key.
        return grid.dataSet()->recNo();
    });
    ts_.fire("btnAdd", "click", {.states = {{"gridTelasDisponiveis", {{"selected", {consultas}}}}}});
    // UniButton1 rebuilds the navigation tree from the new grants, so Consultas can now be found
    // and opened.
    ts_.fire("UniButton1", "click");
    open("Consultas");
    EXPECT_EQ(tabs(), (Texts{"Inicio", "Controle de acessos", "Consultas"}));
}

TEST_F(AccessMenuTest, AnOptionWithdrawnAfterTheMenuWasBuiltNoLongerOpens) {
    grant(500, kAdmin);
    ts_.run([&] { reloadMenuTree(UniMainModule(ts_.session())); });
    // The grant is removed straight from the table, after the tree already shows Vendas.
    conn().execute("DELETE FROM MENU_ITENS WHERE ID_MENUOPCAO = 500");
    open("Vendas");
    // Opening an option checks the grant again at click time. The stale node shows this message
    // and adds no tab.
    EXPECT_EQ(ts_.lastDialog()["text"], "Opção não liberada para este usuário.");
    EXPECT_EQ(tabs(), Texts{"Inicio"});
}

// ---------------------------------------------------------------- the parameters screen

class ParametersScreenTest : public AccessTest {
  protected:
    void SetUp() override {
        AccessTest::SetUp();
        // The stored password mixes quotes, a space, a percent sign and an accented letter, so any
        // unescaped echo of it would show.
        conn().execute(
            "UPDATE PARAMETROS_BI SET VALOR = 'p@ss \"w0rd\" ç%' WHERE DESCRICAO = "
            "'SENHA_NOTIFICACAO_EMAIL'");
        conn().execute(
            "UPDATE PARAMETROS_BI SET VALOR = 'smtp.antigo' WHERE DESCRICAO = 'SMTP_NOTIFICACAO_EMAIL'");
        ts_.run([&] { ts_.session().createRoot<framework::TUniPage>("MainForm").create<TfmParametros>(); });
    }
    std::string valueOf(const std::string& name) {
        // A NULL value reads as empty text.
        return scalar("SELECT COALESCE(VALOR, '') FROM PARAMETROS_BI WHERE DESCRICAO = :D", {{"D", name}});
    }
    int keyOf(const std::string& name) {
        auto& grid = ts_.widget<TUniDBGrid>("UniDBGrid1");
        return ts_.eval([&] {
            // The record number after locating the name is the key the grid's edit event expects.
            EXPECT_TRUE(grid.dataSet()->locate("DESCRICAO", name)) << name;
            return grid.dataSet()->recNo();
        });
    }
    void edit(const std::string& name, const std::string& value) {
        // Column 2 holds the value. Column 1 holds the name and cannot be edited.
        ts_.fire("UniDBGrid1", "edit", {.data = {{"key", keyOf(name)}, {"col", 2}, {"value", value}}});
    }
    // The rows the browser receives: "DESCRICAO=VALOR".
    Texts browserRows() {
        // Clears the recorded output first, so only the answer to this page request is parsed.
        // Each row carries the name at index 2 and the value at index 3, and a null value reads as
        // empty.
        ts_.clear();
        ts_.fire("UniDBGrid1", "rows", {.data = {{"req", 1}, {"page", 1}, {"size", 50}}});
        Texts rows;
        for (const auto& call : ts_.ops("call")) {
            for (const auto& row : call["a"][0]["rows"])
                rows.push_back(row[2].get<std::string>() + "=" +
                               (row[3].is_null() ? "" : row[3].get<std::string>()));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    std::string everythingSent() {
        std::string all;
        for (const auto& batch : ts_.batches()) all += batch.dump();
        return all;
    }
};

TEST_F(ParametersScreenTest, ThePasswordIsMaskedEverywhereAndReplacedOnlyByATypedValue) {
    const std::string mask = TfmParametros::kMaskedValue;
    // Rows come back sorted by name, so the password row is third. It shows only the mask, while
    // every other value is shown as stored.
    EXPECT_EQ(browserRows(),
              (Texts{"EMAIL_NOTIFICACAO_EMAIL=", "PORT_NOTIFICACAO_EMAIL=", "SENHA_NOTIFICACAO_EMAIL=" + mask,
                     "SMTP_NOTIFICACAO_EMAIL=smtp.antigo", "USER_NOTIFICACAO_EMAIL="}));
    EXPECT_EQ(everythingSent().find("w0rd"), std::string::npos);

    // Sending the mask back is taken as "no change" and keeps the stored password.
    edit("SENHA_NOTIFICACAO_EMAIL", mask);
    EXPECT_EQ(valueOf("SENHA_NOTIFICACAO_EMAIL"), "p@ss \"w0rd\" ç%") << "the mask typed back keeps it";
    edit("SENHA_NOTIFICACAO_EMAIL", "n0va'senha");
    EXPECT_EQ(valueOf("SENHA_NOTIFICACAO_EMAIL"), "n0va'senha");
    edit("SMTP_NOTIFICACAO_EMAIL", "smtp.exemplo.com.br");
    EXPECT_EQ(valueOf("SMTP_NOTIFICACAO_EMAIL"), "smtp.exemplo.com.br");
    // A newly typed password is never sent back to the browser.
    EXPECT_EQ(everythingSent().find("n0va"), std::string::npos);
    EXPECT_EQ(browserRows()[2], "SENHA_NOTIFICACAO_EMAIL=" + mask);

    ts_.fire("UniDBGrid1", "edit",
             {.data = {{"key", keyOf("SMTP_NOTIFICACAO_EMAIL")}, {"col", 1}, {"value", "X"}}});
    // An edit aimed at column 1 leaves the name as it was.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM PARAMETROS_BI WHERE DESCRICAO = 'SMTP_NOTIFICACAO_EMAIL'"), "1")
        << "names are not editable";
}

TEST_F(ParametersScreenTest, TheNameFilterIgnoresCase) {
    ts_.fire("UniDBGrid1", "colfilter", {.data = {{"col", 1}, {"value", "smtp"}}});
    EXPECT_EQ(browserRows(), Texts{"SMTP_NOTIFICACAO_EMAIL=smtp.antigo"});
    // The quote-laden text is matched as a literal part of the name, so no row passes.
    ts_.fire("UniDBGrid1", "colfilter", {.data = {{"col", 1}, {"value", "%' OR '1'='1"}}});
    EXPECT_EQ(browserRows(), Texts{});
    ts_.fire("UniDBGrid1", "clearfilters");
    // With the filter cleared, all five notification parameters show again.
    EXPECT_EQ(browserRows().size(), 5u);
}

}  // namespace
