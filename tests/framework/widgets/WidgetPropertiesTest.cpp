/*
 * Table-driven tests of widget classes on a headless session page: each case builds a widget of
 * one type, then applies typed setters or checks getters, and the result is compared with what the
 * session sends or holds. All widgets of a test are created together in one run, so their creation
 * ops share one batch, and each case then acts in its own run, so `lastOps()` shows only what that
 * case caused. The state tests feed browser state through `sendState`, check that no batch goes
 * back, and read the values through the getters. Another test checks that state the user could not
 * have changed is dropped, and the last one checks which date texts the date picker accepts.
 */
#include <gtest/gtest.h>

#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniCheckList.hpp"
#include "framework/widgets/TUniColorPalette.hpp"
#include "framework/widgets/TUniComboBox.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniHTMLFrame.hpp"
#include "framework/widgets/TUniHTMLMemo.hpp"
#include "framework/widgets/TUniHTMLSourceEditor.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniMemo.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "framework/widgets/TUniSqlEditor.hpp"
#include "framework/widgets/TUniTimer.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "framework/widgets/WidgetTest.hpp"

using namespace corvane::framework;
using corvane::db::makeDateTime;
using corvane::framework::testing::WidgetTest;

namespace {

// Entries as key then caption; the lookup and check list cases rely on them to map a key such as
// "3" to the caption "Três".
const std::vector<ListItem> kNumbers{{"2", "Dois"}, {"3", "Três"}, {"7", "Sete"}};

// One widget of a table-driven test: how to make it, what to do to it (or check on it), what should follow.
struct WidgetCase {
    // Names the case in failure messages and in the scoped trace.
    std::string label;
    // Makes the widget on the page and hands it back as its base `Widget`, so cases of different
    // types fit in one vector.
    std::function<Widget&(TUniPage&)> create;
    // Either calls setters, whose single "set" op is then checked, or holds the case's own
    // assertions.
    std::function<void(Widget&)> act;
    // The props of that single "set" op; null in state cases, whose `act` asserts by itself.
    Json expected;
};

// Hides the widget type W behind the `WidgetCase` functions: `create` builds a W and `act` casts
// back to W, which holds because `create` made a W. `setup` runs in the creation run, so its
// settings go out with the creation batch and never show up in the batch that `act` produces.
template <typename W>
WidgetCase widgetCase(
    std::string label, std::function<void(W&)> act, Json expected,
    std::function<void(W&)> setup = [](W&) {}) {
    return {label,
            [setup](TUniPage& page) -> Widget& {
                // The name is "ed" plus the page's current child count. When cases are created one
                // after another in a single run, the count grows by one each time, giving "ed0",
                // "ed1" and so on.
                auto& widget = page.create<W>("ed" + std::to_string(page.children().size()));
                setup(widget);
                return widget;
            },
            [act](Widget& widget) { act(static_cast<W&>(widget)); }, std::move(expected)};
}

class WidgetCases : public WidgetTest {
  protected:
    // Creates the widgets in case order, so `widgets[i]` belongs to `cases[i]`. The pointers are
    // collected inside the run and read by the test after it returns.
    std::vector<Widget*> createAll(const std::vector<WidgetCase>& cases) {
        std::vector<Widget*> widgets;
        ts.run([&] {
            for (const auto& c : cases) widgets.push_back(&c.create(*page));
        });
        return widgets;
    }
};

using WidgetProperties = WidgetCases;
using WidgetState = WidgetCases;
using UniDatePicker = WidgetTest;

// Each case acts alone. Exactly one op must follow, so several setters called in one event must
// merge into a single "set" whose props use the wire names and encoded values.
TEST_F(WidgetProperties, TypedSettersSendTheDocumentedPropertiesInOneSet) {
    // Values that are not plain are encoded: the date picker sends only the day part,
    // "05/03/2024", of a date that has a time of day. The popup menu item goes out as id, text and
    // an empty icon, and its handler is not among the props.
    const std::vector<WidgetCase> cases{
        widgetCase<TUniPanel>("panel",
                              [](TUniPanel& w) {
                                  w.setCaption("Filtro");
                                  // `Layout::Vertical` goes out as "vbox", and in the container
                                  // case `Layout::Fit` goes out as "fit".
                                  w.setLayout(Layout::Vertical);
                                  w.setAlign(BoxAlign::Center);
                                  w.setPack(BoxPack::End);
                                  w.setBorder(true);
                                  w.setScrollable(true);
                                  w.setCollapsible(true);
                              },
                              {{"caption", "Filtro"},
                               {"layout", "vbox"},
                               {"align", "center"},
                               {"pack", "end"},
                               {"border", true},
                               {"scrollable", true},
                               {"collapsible", true}}),
        widgetCase<TUniContainerPanel>(
            "container panel", [](TUniContainerPanel& w) { w.setLayout(Layout::Fit); }, {{"layout", "fit"}}),
        widgetCase<TUniLabel>("label",
                              [](TUniLabel& w) {
                                  w.setCaption("Usuário:");
                                  w.setHtml(true);
                                  w.setFontSize(12);
                                  w.setFontBold(true);
                                  w.setFontColor("#FFFFFF");
                                  w.setFontName("Courier New");
                                  w.setAlign(TextAlign::Right);
                              },
                              {{"caption", "Usuário:"},
                               {"html", true},
                               {"fontSize", 12},
                               {"fontBold", true},
                               {"fontColor", "#FFFFFF"},
                               {"fontName", "Courier New"},
                               {"align", "right"}}),
        widgetCase<TUniImage>(
            "image",
            [](TUniImage& w) {
                w.setUrl("files/Images/logo.png");
                w.setStretch(true);
                w.setCenter(true);
                w.setProportional(true);
            },
            {{"url", "files/Images/logo.png"}, {"stretch", true}, {"center", true}, {"proportional", true}}),
        widgetCase<TUniButton>("button",
                               [](TUniButton& w) {
                                   w.setCaption("Login");
                                   // `fontAwesome("arrow-right")` becomes the class string "fa
                                   // fa-arrow-right"; the lookup trigger's icon is encoded the
                                   // same way.
                                   w.setIcon(fontAwesome("arrow-right"));
                                   w.setIconAlign(IconAlign::Top);
                               },
                               {{"caption", "Login"}, {"icon", "fa fa-arrow-right"}, {"iconAlign", "top"}}),
        widgetCase<TUniEdit>("edit",
                             [](TUniEdit& w) {
                                 w.setText("abc");
                                 w.setPlaceholder("Senha");
                                 w.setUpperCase(true);
                                 w.setClearButton(true);
                                 w.setPassword(true);
                                 w.setMask("99/99/9999");
                                 w.setReadOnly(true);
                                 // Integer properties stay JSON numbers, not strings.
                                 w.setMaxLength(50);
                                 w.setFieldLabel("Descrição:");
                                 w.setFieldLabelAlign(LabelAlign::Top);
                             },
                             {{"text", "abc"},
                              {"placeholder", "Senha"},
                              {"upperCase", true},
                              {"clearButton", true},
                              {"password", true},
                              {"mask", "99/99/9999"},
                              {"readOnly", true},
                              {"maxLength", 50},
                              {"fieldLabel", "Descrição:"},
                              {"fieldLabelAlign", "top"}}),
        widgetCase<TUniMemo>("memo",
                             [](TUniMemo& w) {
                                 // The lines are sent as one "text" prop joined with "\n", with no
                                 // newline after the last line.
                                 w.addLine("a@x.com");
                                 w.addLine("b@x.com");
                             },
                             {{"text", "a@x.com\nb@x.com"}}),
        widgetCase<TUniHTMLMemo>("html memo", [](TUniHTMLMemo& w) { w.setHtml("<b>corpo</b>"); },
                                 {{"html", "<b>corpo</b>"}}),
        widgetCase<TUniSqlEditor>("sql editor",
                                  [](TUniSqlEditor& w) {
                                      w.setText("SELECT 1");
                                      w.setReadOnly(true);
                                  },
                                  {{"text", "SELECT 1"}, {"readOnly", true}}),
        widgetCase<TUniCheckBox>("check box",
                                 [](TUniCheckBox& w) {
                                     w.setCaption("Ativo?");
                                     w.setChecked(true);
                                 },
                                 {{"caption", "Ativo?"}, {"checked", true}}),
        widgetCase<TUniComboBox>("combo box",
                                 [](TUniComboBox& w) {
                                     w.setItems({"Grafico", "Tabela"});
                                     // The index is not sent. The text of the chosen item is sent
                                     // instead: index 1 of {"Grafico", "Tabela"} gives "Tabela".
                                     w.setItemIndex(1);
                                     w.setEditable(false);
                                 },
                                 {{"items", {"Grafico", "Tabela"}}, {"text", "Tabela"}, {"editable", false}}),
        widgetCase<TUniLookupList>("lookup",
                                   [](TUniLookupList& w) {
                                       w.setItems(kNumbers);
                                       // Setting the value also sends its caption as "text", found
                                       // in the items: "3" gives "Três".
                                       w.setValue("3");
                                       w.setAnyMatch(true);
                                       w.setAllowTyped(true);
                                       // Triggers accumulate into an array of {hint, icon}
                                       // objects.
                                       w.addTrigger("Remover filtro", fontAwesome("times"));
                                   },
                                   {{"items", toJson(kNumbers)},
                                    {"value", "3"},
                                    {"text", "Três"},
                                    {"anyMatch", true},
                                    {"allowTyped", true},
                                    {"triggers", {{{"hint", "Remover filtro"}, {"icon", "fa fa-times"}}}}}),
        widgetCase<TUniCheckList>("check list",
                                  [](TUniCheckList& w) {
                                      w.setItems(kNumbers);
                                      // The selected keys go out in the order given, under
                                      // "selected".
                                      w.setSelected({"3", "7"});
                                  },
                                  {{"items", toJson(kNumbers)}, {"selected", {"3", "7"}}}),
        widgetCase<TUniDatePicker>("date picker",
                                   [](TUniDatePicker& w) { w.setDate(makeDateTime(2024, 3, 5, 10, 20, 30)); },
                                   {{"value", "05/03/2024"}}),
        widgetCase<TUniTreeMenu>("tree menu", [](TUniTreeMenu& w) { w.setMicro(true); }, {{"micro", true}}),
        widgetCase<TUniPopupMenu>(
            "popup menu", [](TUniPopupMenu& w) { w.addItem("ExpExcel", "Exportar excel", [] {}); },
            {{"items", {{{"id", "ExpExcel"}, {"text", "Exportar excel"}, {"icon", ""}}}}}),
        widgetCase<TUniColorPalette>("colour palette",
                                     [](TUniColorPalette& w) {
                                         w.setColors({"EA4335", "67C2EF"});
                                     },
                                     {{"colors", {"EA4335", "67C2EF"}}}),
        widgetCase<TUniHTMLFrame>("html frame", [](TUniHTMLFrame& w) { w.setHtml("<div></div>"); },
                                  {{"html", "<div></div>"}}),
        widgetCase<TUniFileUpload>("upload",
                                   [](TUniFileUpload& w) {
                                       w.setCaption("Upload");
                                       w.setMaxBytes(1024);
                                       w.setAccept(".txt");
                                   },
                                   {{"caption", "Upload"}, {"maxBytes", 1024}, {"accept", ".txt"}}),
        widgetCase<TUniTimer>("timer",
                              [](TUniTimer& w) {
                                  w.setInterval(300000);
                                  w.setEnabled(false);
                                  w.setRunOnce(true);
                              },
                              {{"interval", 300000}, {"enabled", false}, {"runOnce", true}}),
    };
    // Creation happens first and on its own, so the loop below never reads the creation batch.
    const auto widgets = createAll(cases);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ts.run([&] { cases[i].act(*widgets[i]); });
        const Json ops = lastOps();
        // An ASSERT failure leaves the test body, so the cases after the first failing one go
        // unchecked.
        ASSERT_EQ(ops.size(), 1u) << cases[i].label;
        EXPECT_EQ(ops[0]["op"], "set") << cases[i].label;
        EXPECT_EQ(ops[0]["p"], cases[i].expected) << cases[i].label;
    }
}

// With no setter called, each creation op carries the wire kind and the class's default props.
TEST_F(WidgetProperties, EachClassIsDrawnByItsKindWithItsDefaults) {
    ts.run([&] {
        page->create<TUniContainerPanel>("pnl");
        page->create<TUniTreeMenu>("NavTree");
        page->create<TUniTimer>("UniTimer1");
        page->create<TUniFileUpload>("UniFileUpload1");
    });
    const Json ops = lastOps();
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0]["kind"], "panel");
    // The container panel sends only border false, and its kind is plain "panel".
    EXPECT_EQ(ops[0]["props"], (Json{{"border", false}}));
    EXPECT_EQ(ops[1]["kind"], "treemenu");
    EXPECT_EQ(ops[1]["props"]["microWidth"], 48);
    EXPECT_EQ(ops[1]["props"]["expandedWidth"], 280);
    EXPECT_EQ(ops[2]["kind"], "timer");
    // The timer's defaults are exactly interval 1000 and enabled true.
    EXPECT_EQ(ops[2]["props"], (Json{{"interval", 1000}, {"enabled", true}}));
    EXPECT_EQ(ops[3]["kind"], "upload");
    // The upload URL is built from the session id and the widget's own handle (the op's "w"), so
    // each upload widget gets its own path.
    EXPECT_EQ(ops[3]["props"]["url"], "/upload/" + ts.session().id() + "/" + ops[3]["w"].get<std::string>());
}

TEST_F(WidgetState, BrowserStateIsReadBackWithoutBeingEchoed) {
    // Pairs a widget case whose `act` holds the getter checks with the browser state to send for
    // that widget.
    struct StateCase {
        WidgetCase widget;
        Json state;
    };
    const std::vector<StateCase> cases{
        {widgetCase<TUniEdit>(
             "edit", [](TUniEdit& w) { EXPECT_EQ(w.text(), "abc"); }, nullptr),
         {{"text", "abc"}}},
        {widgetCase<TUniMemo>(
             "memo",
             [](TUniMemo& w) {
                 // The text is split on "\r\n": the empty middle line is kept and the empty piece
                 // after the last break is dropped, so "a\r\n\r\nb\r\n" gives {"a", "", "b"}.
                 EXPECT_EQ(w.lines(), (std::vector<std::string>{"a", "", "b"}));
             },
             nullptr),
         {{"text", "a\r\n\r\nb\r\n"}}},
        {widgetCase<TUniSqlEditor>(
             "sql editor", [](TUniSqlEditor& w) { EXPECT_EQ(w.text(), "SELECT 2"); }, nullptr),
         {{"text", "SELECT 2"}}},
        {widgetCase<TUniHTMLMemo>(
             "html memo", [](TUniHTMLMemo& w) { EXPECT_EQ(w.html(), "<p>x</p>"); }, nullptr),
         {{"html", "<p>x</p>"}}},
        {widgetCase<TUniHTMLSourceEditor>(
             "html source editor",
             [](TUniHTMLSourceEditor& w) {
                 // Markup and tag-like markers come back unchanged.
                 EXPECT_EQ(w.text(), "<table><LOOP_7><tr></tr><FLOOP_7></table>");
             },
             nullptr),
         {{"text", "<table><LOOP_7><tr></tr><FLOOP_7></table>"}}},
        {widgetCase<TUniCheckBox>(
             "check box", [](TUniCheckBox& w) { EXPECT_TRUE(w.checked()); }, nullptr),
         {{"checked", true}}},
        {widgetCase<TUniComboBox>(
             "combo box", [](TUniComboBox& w) { EXPECT_EQ(w.itemIndex(), 1); }, nullptr,
             [](TUniComboBox& w) {
                 // The items are set up front so that the state text "Contador" can be mapped back
                 // to its position, index 1.
                 w.setItems({"Soma", "Contador", "Media"});
             }),
         {{"text", "Contador"}}},
        {widgetCase<TUniLookupList>(
             "lookup",
             [](TUniLookupList& w) {
                 EXPECT_EQ(w.value(), "7");
                 EXPECT_EQ(w.text(), "Sete");
             },
             nullptr, [](TUniLookupList& w) { w.setItems(kNumbers); }),
         {{"value", "7"}, {"text", "Sete"}}},
        {widgetCase<TUniLookupList>(
             "lookup with a typed text",
             [](TUniLookupList& w) {
                 // The value "8" is not among `kNumbers`, so `value()` is empty, while the typed
                 // text "Oito" is kept as the text.
                 EXPECT_EQ(w.value(), "") << "a value that is no entry";
                 EXPECT_EQ(w.text(), "Oito");
             },
             nullptr, [](TUniLookupList& w) { w.setItems(kNumbers); }),
         {{"value", "8"}, {"text", "Oito"}}},
        {widgetCase<TUniCheckList>(
             "check list",
             [](TUniCheckList& w) {
                 // The sent {"7", "99", "3"} gives {"3", "7"}: the unknown "99" is dropped, the
                 // order follows the item list, and the text joins the captions with ";".
                 EXPECT_EQ(w.selected(), (std::vector<std::string>{"3", "7"})) << "list order, entries only";
                 EXPECT_EQ(w.text(), "Três;Sete");
             },
             nullptr, [](TUniCheckList& w) { w.setItems(kNumbers); }),
         {{"selected", {"7", "99", "3"}}}},
        {widgetCase<TUniDatePicker>(
             "date picker", [](TUniDatePicker& w) { EXPECT_EQ(w.date(), makeDateTime(2023, 12, 31)); },
             nullptr),
         {{"value", "31/12/2023"}}},
        {widgetCase<TUniColorPalette>(
             "colour palette", [](TUniColorPalette& w) { EXPECT_EQ(w.value(), "#EA4335"); }, nullptr),
         {{"value", "#EA4335"}}},
    };
    // Only the widget parts are passed to `createAll`; the states stay in `cases` under the same
    // index.
    std::vector<WidgetCase> widgets;
    for (const auto& c : cases) widgets.push_back(c.widget);
    const auto created = createAll(widgets);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].widget.label);
        // Counting the batches before and after shows that applying browser state produces no
        // outgoing batch.
        const auto before = batchCount();
        sendState(*created[i], cases[i].state);
        EXPECT_EQ(batchCount(), before) << "state is not sent back";
        // The getters are read inside a run, on the session's side, after the state has been
        // applied.
        ts.run([&] { cases[i].widget.act(*created[i]); });
    }
}

// Browser state and events are ignored for a read-only edit, for an edit inside a disabled panel
// and for a disabled button.
TEST_F(WidgetState, StateTheUserCouldNotHaveChangedIsIgnored) {
    TUniEdit* readOnly = nullptr;
    TUniEdit* inDisabledPanel = nullptr;
    TUniButton* disabled = nullptr;
    int clicks = 0;
    ts.run([&] {
        readOnly = &page->create<TUniEdit>("edtLeitura");
        readOnly->setReadOnly(true);
        // This text is set by the server after read-only, and the browser's "navegador" must not
        // replace it.
        readOnly->setText("servidor");
        auto& panel = page->create<TUniPanel>("pnl");
        panel.setEnabled(false);
        inDisabledPanel = &panel.create<TUniEdit>("edtPainel");
        disabled = &page->create<TUniButton>("btn");
        disabled->setEnabled(false);
        disabled->onClick([&] { ++clicks; });
    });
    // The state also claims readOnly false. Neither that nor the text may be taken from the
    // browser.
    sendState(*readOnly, {{"text", "navegador"}, {"readOnly", false}});
    // The edit itself is enabled; only its parent panel is disabled, and that alone blocks its
    // state.
    sendState(*inDisabledPanel, {{"text", "navegador"}});
    // The click comes with state claiming the button is enabled. That state must not enable the
    // button, and the handler must not run.
    fire(*disabled, "click", nullptr, {{"enabled", true}});
    ts.run([&] {
        EXPECT_EQ(readOnly->text(), "servidor");
        EXPECT_TRUE(readOnly->readOnly());
        // The edit never had a text set, so it stays empty.
        EXPECT_EQ(inDisabledPanel->text(), "");
        EXPECT_FALSE(disabled->enabled());
    });
    // `clicks` is read after the runs have returned, so the check runs on the test thread.
    EXPECT_EQ(clicks, 0);
}

// Only two-digit day/month/four-digit year texts of real calendar days are read as dates. A leap
// day counts only in a leap year, and 31 April, single digits, ISO order, an empty text, letters
// and month 13 all give no date.
TEST_F(UniDatePicker, ReadsOnlyRealDayMonthYearDates) {
    const std::vector<std::pair<std::string, std::optional<corvane::db::DateTime>>> cases{
        {"29/02/2024", makeDateTime(2024, 2, 29)},
        {"01/01/1999", makeDateTime(1999, 1, 1)},
        {"29/02/2023", std::nullopt},
        {"31/04/2024", std::nullopt},
        {"1/2/2024", std::nullopt},
        {"2024-02-01", std::nullopt},
        {"", std::nullopt},
        {"aa/bb/cccc", std::nullopt},
        {"01/13/2024", std::nullopt}};
    ts.run([&] {
        auto& picker = page->create<TUniDatePicker>("dataPicker1_5");
        for (const auto& [text, date] : cases) {
            // Each text replaces the last one, so a rejected text gives nullopt rather than
            // leaving the previous date in place.
            picker.setText(text);
            EXPECT_EQ(picker.date(), date) << text;
        }
    });
}

}  // namespace
