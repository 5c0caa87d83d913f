/*
 * Tests the server side of several widgets through the WidgetTest fixture. Widgets are built and
 * changed inside ts.run. Browser events and state come in through fire and sendState. lastOps
 * reads back the operations sent in the latest batch, such as create props, "set" of properties,
 * "call" of a method and "remove". Each test checks both the emitted JSON and which handlers run,
 * including that unknown ids, handles or items are ignored.
 */
#include <gtest/gtest.h>

#include "framework/widgets/TUniColorPalette.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "framework/widgets/TUniTimer.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "framework/widgets/WidgetTest.hpp"

using namespace corvane::framework;
using corvane::framework::testing::WidgetTest;

namespace {

using UniTreeMenu = WidgetTest;
using UniLookupList = WidgetTest;
using UniTimer = WidgetTest;
using UniFileUpload = WidgetTest;
using UniPopupMenu = WidgetTest;
using UniColorPalette = WidgetTest;

TEST_F(UniTreeMenu, NodesNestByParentAndClicksNameAKnownNode) {
    TUniTreeMenu* tree = nullptr;
    std::string menu, dashboards, option, logout;
    std::vector<std::string> clicked;
    ts.run([&] {
        tree = &page->create<TUniTreeMenu>("NavTree");
        // addNode returns the generated node id; the optional third argument names the parent
        // node.
        menu = tree->addNode("Menu");
        dashboards = tree->addNode("Dashboards", fontAwesome("tachometer"));
        option = tree->addNode("Vendas", fontAwesome("circle-thin"), dashboards);
        logout = tree->addNode("Logout", fontAwesome("sign-out"));
        tree->expandAll();
        tree->onClick([&](const std::string& id) { clicked.push_back(id); });
    });
    // Only three top-level nodes, because Vendas sits in Dashboards' children rather than at the
    // top level.
    const Json nodes = lastOps()[0]["props"]["nodes"];
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[1], (Json{{"id", dashboards},
                              {"text", "Dashboards"},
                              {"icon", "fa fa-tachometer"},
                              {"expanded", true},
                              {"children",
                               {{{"id", option},
                                 {"text", "Vendas"},
                                 {"icon", "fa fa-circle-thin"},
                                 {"children", Json::array()}}}}}));
    // expandAll marks only Dashboards, the one node with children, as expanded; the leaf Vendas
    // has no "expanded" key either.
    EXPECT_FALSE(nodes[2].contains("expanded")) << "a node without children is not expanded";

    ts.run([&] {
        const TreeMenuNode* found = tree->findNode(option);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->level, 1);
        EXPECT_EQ(found->parentId, dashboards);
        EXPECT_EQ(found->text, "Vendas");
        EXPECT_EQ(tree->findNode("n999"), nullptr);
        // Naming an unknown parent throws instead of adding the node at the top level.
        EXPECT_THROW(tree->addNode("x", "", "n999"), std::invalid_argument);
    });

    // Only the first click reaches the handler: an unknown id and an event without an "id" key are
    // both dropped.
    fire(*tree, "click", {{"id", option}});
    fire(*tree, "click", {{"id", "n999"}});
    fire(*tree, "click", {{"other", option}});
    EXPECT_EQ(clicked, std::vector<std::string>{option});

    ts.run([&] {
        tree->clear();
        tree->addNode("Menu");
    });
    fire(*tree, "click", {{"id", option}});
    EXPECT_EQ(clicked.size(), 1u) << "a node of the cleared tree is gone, and its id is not reused";
}

class UniPageControl : public WidgetTest {
  protected:
    // Inicio is added as not closable (false) and the other two as closable; Vendas is made the
    // active page.
    void SetUp() override {
        WidgetTest::SetUp();
        ts.run([&] {
            control = &page->create<TUniPageControl>("UniPageControl1");
            home = &control->addPage("Inicio", false);
            sales = &control->addPage("Vendas", true);
            stock = &control->addPage("Estoque", true);
            // The handle is copied because the Vendas sheet is freed when it closes, and the tests
            // still need to compare against it.
            salesHandle = sales->handle();
            control->setActivePage(*sales);
        });
    }
    // The close request names the tab by its handle in "w".
    void requestClose(const TUniTabSheet& sheet) { fire(*control, "close", {{"w", sheet.handle()}}); }

    TUniPageControl* control = nullptr;
    TUniTabSheet* home = nullptr;
    TUniTabSheet* sales = nullptr;
    TUniTabSheet* stock = nullptr;
    std::string salesHandle;
};

// Closing the active middle tab makes the tab after it active. The "set" of the new active tab
// comes before the "remove" of the closed one.
TEST_F(UniPageControl, ClosingTheActiveTabFreesItAndActivatesItsNeighbour) {
    requestClose(*sales);
    const Json ops = lastOps();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0], (Json{{"op", "set"}, {"w", control->handle()}, {"p", {{"active", stock->handle()}}}}));
    EXPECT_EQ(ops[1], (Json{{"op", "remove"}, {"w", salesHandle}}));
    ts.run([&] {
        EXPECT_EQ(control->pages(), (std::vector<TUniTabSheet*>{home, stock}));
        EXPECT_EQ(control->activePage(), stock);
        EXPECT_EQ(control->findPage("Vendas"), nullptr);
        EXPECT_EQ(control->findPage("Estoque"), stock);
    });
}

TEST_F(UniPageControl, ACloseQueryCanKeepATabAndFixedTabsNeverClose) {
    std::vector<std::string> asked;
    ts.run([&] {
        control->onCloseQuery([&](TUniTabSheet& sheet) {
            asked.push_back(sheet.caption());
            return false;
        });
    });
    // Neither refused close may send anything: Vendas is kept by the query, and Inicio is never
    // asked because it is not closable.
    const auto before = batchCount();
    requestClose(*sales);
    requestClose(*home);
    EXPECT_EQ(asked, std::vector<std::string>{"Vendas"}) << "a tab that is not closable is not even asked";
    EXPECT_EQ(batchCount(), before);
    ts.run([&] { EXPECT_EQ(control->pages().size(), 3u); });
}

TEST_F(UniPageControl, TheUsersTabChoiceIsTheActivePage) {
    int changes = 0;
    ts.run([&] { control->onChange([&] { ++changes; }); });
    // The chosen tab's handle arrives as the "active" state and fires onChange once.
    fire(*control, "change", nullptr, {{"active", stock->handle()}});
    EXPECT_EQ(changes, 1);
    ts.run([&] { EXPECT_EQ(control->activePage(), stock); });
    // State naming a handle that belongs to none of the tabs leaves no active page rather than
    // keeping the old one.
    sendState(*control, {{"active", "w999"}});
    ts.run([&] { EXPECT_EQ(control->activePage(), nullptr) << "a handle that is none of its tabs"; });
}

TEST_F(UniLookupList, RemoteQueryAnswersWithTheItemsForTheTypedText) {
    TUniLookupList* emails = nullptr;
    std::vector<std::string> asked;
    ts.run([&] {
        emails = &page->create<TUniLookupList>("comboEmail");
        emails->onRemoteQuery([&](const std::string& typed) {
            asked.push_back(typed);
            std::vector<ListItem> found;
            // Only typed text longer than three characters gives a match: "maria" (5) returns one
            // item, and "ma" (2) returns an empty list.
            if (typed.size() > 3) found.push_back({typed + "@x.com", typed + "@x.com"});
            return found;
        });
    });
    // Registering onRemoteQuery marks the list as remote in its create props.
    EXPECT_EQ(lastOps()[0]["props"]["remote"], true);

    fire(*emails, "query", nullptr, nullptr, {{"text", "maria"}});
    EXPECT_EQ(asked, std::vector<std::string>{"maria"});
    const Json ops = lastOps();
    ASSERT_EQ(ops.size(), 1u);
    // The answer is a single operation whose "p" holds the items as value/text pairs.
    EXPECT_EQ(ops[0]["p"], (Json{{"items", {{{"value", "maria@x.com"}, {"text", "maria@x.com"}}}}}));

    sendState(*emails, {{"value", "maria@x.com"}, {"text", "maria@x.com"}});
    ts.run([&] { EXPECT_EQ(emails->value(), "maria@x.com"); });
    fire(*emails, "query", nullptr, nullptr, {{"text", "ma"}});
    EXPECT_EQ(lastOps()[0]["p"], (Json{{"items", Json::array()}}));
}

TEST_F(UniTimer, TicksReachTheHandlerOnlyWhileEnabled) {
    TUniTimer* timer = nullptr;
    int ticks = 0;
    ts.run([&] {
        timer = &page->create<TUniTimer>("UniTimer1");
        timer->onTimer([&] { ++ticks; });
    });
    // Registering onTimer lists "timer" among the events in the create props.
    EXPECT_EQ(lastOps()[0]["props"]["events"], Json{"timer"});
    fire(*timer, "timer");
    ts.run([&] { timer->setEnabled(false); });
    fire(*timer, "timer");
    EXPECT_EQ(ticks, 1) << "a tick already on its way when the timer was switched off";

    ts.run([&] {
        // The interval is 5 × 60000 = 300000 ms. The property change and the restart come out as
        // two operations in one batch: a property set, then a "restart" call.
        timer->setInterval(5 * 60000);
        timer->restart();
    });
    const Json ops = lastOps();
    ASSERT_EQ(ops.size(), 2u);
    // enabled is true again even though the timer was switched off earlier, and the next tick does
    // reach the handler.
    EXPECT_EQ(ops[0]["p"], (Json{{"interval", 300000}, {"enabled", true}}));
    EXPECT_EQ(ops[1]["m"], "restart");
    fire(*timer, "timer");
    EXPECT_EQ(ticks, 2);
}

TEST_F(UniFileUpload, OnlyTheServerCompletesAnUploadAndFolderNamesAreDropped) {
    TUniFileUpload* upload = nullptr;
    std::vector<std::tuple<std::string, std::string, std::uint64_t>> completed;
    ts.run([&] {
        upload = &page->create<TUniFileUpload>("UniFileUpload1");
        upload->onCompleted([&](const std::string& name, const std::string& path, std::uint64_t size) {
            completed.emplace_back(name, path, size);
        });
    });
    // A "completed" event fired through the browser path is ignored, whatever it names; only the
    // server-side dispatch below completes an upload.
    fire(*upload, "completed", {{"name", "x"}, {"size", 1}, {"path", "/etc/passwd"}});
    EXPECT_TRUE(completed.empty()) << "a page cannot name a server file";

    ts.run([&] {
        EventArgs args;
        args.event = "completed";
        // The browser-style name has its folder part stripped, leaving "dash.txt". The path and
        // the size of 42 pass through unchanged.
        args.data = {{"name", "C:\\fakepath\\dash.txt"}, {"size", 42}, {"path", "/srv/temp/u1"}};
        upload->dispatch(args);
    });
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], std::make_tuple(std::string("dash.txt"), std::string("/srv/temp/u1"), 42u));
}

TEST_F(UniPopupMenu, PopsUpWhereTheRightButtonWasPressedAndRunsTheChosenItem) {
    TUniPanel* card = nullptr;
    TUniPopupMenu* menu = nullptr;
    std::vector<std::string> ran;
    ts.run([&] {
        card = &page->create<TUniPanel>("Card1_7");
        menu = &page->create<TUniPopupMenu>("UniPopupMenu");
        menu->addItem("ExpExcel", "Exportar excel", [&] { ran.push_back("ExpExcel"); });
        menu->addItem("Deleta", "Deleta Indicador", [&] { ran.push_back("Deleta"); });
        card->onContextMenu([&](int x, int y) { menu->popup(x, y); });
    });
    // The x of 120.7 reaches popup as 120, cut off rather than rounded up to 121.
    fire(*card, "contextmenu", {{"x", 120.7}, {"y", 48}});
    EXPECT_EQ(lastOps()[0], (Json{{"op", "call"}, {"w", menu->handle()}, {"m", "popup"}, {"a", {120, 48}}}));

    fire(*menu, "click", {{"id", "Deleta"}});
    // An id that matches no item runs nothing.
    fire(*menu, "click", {{"id", "Nenhum"}});
    EXPECT_EQ(ran, std::vector<std::string>{"Deleta"});
}

TEST_F(UniColorPalette, SelectIsABrowserCallAndTheValueIsReadAtOnce) {
    TUniColorPalette* palette = nullptr;
    ts.run([&] {
        palette = &page->create<TUniColorPalette>("paletteSerie");
        palette->setEnabled(false);  // the range palette is selected into while disabled
    });
    ts.run([&] {
        // The value is cleaned before use: the trailing space is dropped for the browser call, and
        // value() already reads "#9DD478" (hash added, upper case) inside the same run, without
        // waiting for a reply. The widget being disabled does not block select.
        palette->select("9dd478 ");
        EXPECT_EQ(palette->value(), "#9DD478") << "as the browser reports it";
    });
    // The batch holds only the select call; the new value is not sent as a separate property.
    EXPECT_EQ(lastOps(),
              (Json{{{"op", "call"}, {"w", palette->handle()}, {"m", "select"}, {"a", {"9dd478"}}}}));
}

}  // namespace
