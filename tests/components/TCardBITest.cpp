/*
 * Tests TCardBI: the fixture opens a query whose fields carry the catalog's display formats, then
 * draws a card on a new page inside the session, and the tests inspect the widgets it creates by
 * name. Item lines with caption and value labels go under LeftPanel_, the icon under RightPanel_
 * and the title under TopPanelTitulo_. Other tests cover the real-time filter layout, bounds kept
 * from resize and move events, and freeChildNumber drawing numbers until a child name is free.
 */
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "components/TCardBI.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;
using components::TCardBI;

namespace {

// Three items, the second without a caption; the captions carry accents and symbols users type.
constexpr const char* kItems = R"({"10":[{"CAMPO":"TOTAL","TXT_CARD":"Média (R$) & 'total'","SERIE":"1"}],)"
                               R"("20":[{"CAMPO":"QTD","TXT_CARD":"","SERIE":"1"}],)"
                               R"("20":[{"CAMPO":"ULTIMA","TXT_CARD":"Última venda","SERIE":"1"}]})";

// Captions of a line's children in child order, as text.
std::vector<std::string> texts(const Widget& line) {
    std::vector<std::string> found;
    for (const auto& child : line.children()) found.push_back(textOf(child->get("caption")));
    return found;
}

class CardTest : public ::testing::Test {
  protected:
    // A result the way a stored query opens: its numbers and dates carry the formats of their field types.
    void openResult(const std::string& where) {
        // NUMERIC(14, 2) keeps 1234567.89, which the decimal format shows as "1.234.567,89"; the
        // where clause is appended after the select list.
        query_.setSql(
            "SELECT CAST(1234567.891 AS NUMERIC(14, 2)) AS TOTAL, 12345 AS QTD, "
            "DATE '2026-03-05' AS ULTIMA " +
            where);
        query_.open();
        query_.field("TOTAL").setDisplayFormat(std::string(catalog::kDecimalFormat));
        query_.field("QTD").setDisplayFormat(std::string(catalog::kIntegerFormat));
        query_.field("ULTIMA").setDisplayFormat(std::string(catalog::kDateFormat));
    }

    TCardBI& drawCard(const std::string& items) {
        ts_.run([&] {
            auto& page = ts_.session().createRoot<TUniPage>("MainForm");
            auto& card = page.create<TCardBI>("Card1_7", items);
            card.setTituloIndicador("Vendas");
            card.setIDIndicador("7");
            card.setLoadImage("files/Images/logo.png");
            card.setDataConsulta(&query_);
            // Every setter is called before Draw.
            card.Draw();
        });
        return ts_.widget<TCardBI>("Card1_7");
    }

    test::TestDatabase db_;
    db::Query query_{db_.connection()};
    test::TestSession ts_;
};

TEST_F(CardTest, OneLinePerItemWithCaptionsWithoutAccentsAndRegionalValues) {
    openResult("");
    auto& card = drawCard(kItems);
    const auto& lines = ts_.widget("LeftPanel_").children();
    // Two entries share the key "20" in kItems and both still produce a line.
    ASSERT_EQ(lines.size(), 4u) << "three lines and the sentence for no rows";
    EXPECT_EQ(lines[3]->name(), "FLabelSemDados_7");
    EXPECT_EQ(lines[3]->get("visible"), false);
    // Accents are removed from the caption and a space is appended; an item with an empty caption
    // gets a line holding only its value.
    EXPECT_EQ(texts(*lines[0]), (std::vector<std::string>{"Media (R$) & 'total' ", "1.234.567,89"}));
    EXPECT_EQ(texts(*lines[1]), (std::vector<std::string>{"12.345"}));
    EXPECT_EQ(texts(*lines[2]), (std::vector<std::string>{"Ultima venda ", "05/03/2026"}));

    const std::regex lineName("FLabelPanel([0-9]+)_7");
    std::smatch number;
    const std::string first = lines[0]->name();
    ASSERT_TRUE(std::regex_match(first, number, lineName)) << first;
    // The caption label is FLabelData2<n>_7 and the value label FLabelData1<n>_7, where n is the
    // number in the line's own name.
    EXPECT_EQ(lines[0]->children()[0]->name(), "FLabelData2" + number[1].str() + "_7");
    EXPECT_EQ(lines[0]->children()[1]->name(), "FLabelData1" + number[1].str() + "_7");
    EXPECT_NE(lines[0]->name(), lines[2]->name());
    EXPECT_LE(std::stoi(number[1]), 99998);

    const auto& icon = ts_.widget("FImagem_7");
    EXPECT_EQ(icon.parent(), &ts_.widget("RightPanel_"));
    EXPECT_EQ(icon.get("url"), "files/Images/logo.png");
    EXPECT_EQ(icon.get("proportional"), true) << "a wide logo keeps its shape";
    EXPECT_EQ(
        card.get("clientEvents")["beforeInit"],
        "function beforeInit(sender, config){sender.cls=\"x-panel-bi x-panel-bi-title round_borders\";}");
}

TEST_F(CardTest, ValuesFollowTheDatasetAndStayEmptyWithoutRows) {
    openResult("WHERE 1 = 0");
    drawCard(kItems);
    const auto& lines = ts_.widget("LeftPanel_").children();
    ASSERT_EQ(lines.size(), 4u);
    // Without rows the caption stays and the value is empty.
    EXPECT_EQ(texts(*lines[0]), (std::vector<std::string>{"Media (R$) & 'total' ", ""}));
    EXPECT_EQ(texts(*lines[1]), (std::vector<std::string>{""}));
    // Without rows the card says so instead of captions with nothing after them.
    EXPECT_EQ(lines[3]->get("caption"), "Sem dados para os filtros escolhidos");
    EXPECT_EQ(lines[3]->get("visible"), true);
    EXPECT_EQ(lines[0]->get("visible"), false);

    // Reopened with rows (a filter applied) and given again, the same lines show the new first row.
    auto& card = ts_.widget<TCardBI>("Card1_7");
    ts_.run([&] {
        query_.close();
        openResult("");
        // Clearing the query and setting it again makes the card read the new first row into the
        // lines it already has.
        card.setDataConsulta(nullptr);
        card.setDataConsulta(&query_);
    });
    EXPECT_EQ(texts(*lines[1]), (std::vector<std::string>{"12.345"}));
    EXPECT_EQ(lines[3]->get("visible"), false);
    EXPECT_EQ(lines[0]->get("visible"), true);
}

TEST_F(CardTest, AnEmptyOrUnreadableItemListDrawsOnlyTheIcon) {
    openResult("");
    // An empty item list draws no lines, and the icon is the only child on the right.
    drawCard("");
    EXPECT_TRUE(ts_.widget("LeftPanel_").children().empty());
    EXPECT_EQ(ts_.widget("RightPanel_").children().size(), 1u);
    EXPECT_THROW(ts_.run([&] {
        auto& page = ts_.session().createRoot<TUniPage>("OtherForm");
        // A truncated JSON list throws invalid_argument out of Draw and out of run.
        page.create<TCardBI>("Card2_8", R"({"10":[{"CAMPO":)").Draw();
    }),
                 std::invalid_argument);
}

TEST_F(CardTest, TitleSetTwiceLeavesOneLabelAndAnEmptyTitleKeepsIt) {
    openResult("");
    auto& card = drawCard("");
    auto& titlePanel = ts_.widget("TopPanelTitulo_");
    // Setting the title again keeps a single label and changes its caption.
    ts_.run([&] { card.setTituloIndicador("Vendas do mês"); });
    ASSERT_EQ(titlePanel.children().size(), 1u);
    EXPECT_EQ(titlePanel.children()[0]->name(), "FLabelTitulo_7");
    EXPECT_EQ(titlePanel.children()[0]->get("caption"), "Vendas do mês");
    // An empty title leaves the label's caption as it was, while the getter returns the empty
    // text.
    ts_.run([&] { card.setTituloIndicador(""); });
    ASSERT_EQ(titlePanel.children().size(), 1u);
    EXPECT_EQ(titlePanel.children()[0]->get("caption"), "Vendas do mês");
    EXPECT_EQ(card.tituloIndicador(), "");
}

TEST(Card, RealtimeFilterCardHasTheInputAndTheOnlyButtonOnTheRight) {
    test::TestSession ts;
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        auto& card = page.create<TCardBI>("CardFiltro1_55");
        card.setBorder(false);
        card.setTituloIndicador("Região");
        card.setIDIndicador("55");
        card.setCorTopo(indicators::colorFromText("$00B48246"));
        card.setIndicadorFiltro(1);
        card.DrawCardRealTime();
    });
    auto& card = ts.widget<TCardBI>("CardFiltro1_55");
    std::vector<std::string> inner;
    for (const auto& child : card.children()) inner.push_back(child->name());
    // The card's children in creation order, with the title panel last.
    EXPECT_EQ(inner, (std::vector<std::string>{"TopPanel_", "LeftPanel_", "RightPanel_", "TopPanelTitulo_"}));
    EXPECT_EQ(ts.widget("TopPanel_").get("color"), "#4682B4");
    EXPECT_EQ(card.indicadorFiltro(), 1);

    const auto& line = *ts.widget("LeftPanel_").children().at(0);
    ASSERT_EQ(line.children().size(), 2u);
    EXPECT_EQ(line.children()[0]->get("caption"), "Valor:  ");
    const auto* edit = dynamic_cast<const TUniEdit*>(line.children()[1].get());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->name().starts_with("FLabelEdit") && edit->name().ends_with("_55")) << edit->name();
    EXPECT_EQ(edit->get("clearButton"), true);

    const auto& right = ts.widget("RightPanel_").children();
    ASSERT_EQ(right.size(), 1u);
    const auto* button = dynamic_cast<const TUniButton*>(right[0].get());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->name().starts_with("FButonFiltra")) << button->name();
    EXPECT_EQ(button->get("icon"), "fa fa-arrow_right");
    // The button has no click handler.
    EXPECT_FALSE(button->handles("click"));
}

TEST(Card, ResizeAndMoveReachTheCardsKeptBounds) {
    test::TestSession ts;
    ts.run([&] { ts.session().createRoot<TUniPage>("MainForm").create<TCardBI>("Card1_7"); });
    // 300.6 rounds to 301 and 40.5 to 40, halves going to even.
    ts.ajax("Card1_7", "resize", {{"w", "300.6"}, {"h", "200"}});
    ts.ajax("Card1_7", "move", {{"x", "40.5"}, {"y", "12"}});
    const auto& card = ts.widget<TCardBI>("Card1_7");
    EXPECT_EQ(card.bounds().width, 301);
    EXPECT_EQ(card.bounds().height, 200);
    EXPECT_EQ(card.bounds().left, 40);
    EXPECT_EQ(card.get("width"), 301);
}

// The first draw, 5, is taken by the existing FLabelPanel5_7, the second draw repeats 5, and 9 is
// free, so 9 is returned; draws.at throws if the draws run out.
TEST(Card, ChildNumbersAreDrawnAgainWhileTheNameIsTaken) {
    test::TestSession ts;
    const int number = ts.eval([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        page.create<TUniPanel>("FLabelPanel5_7");
        std::vector<int> draws{5, 5, 9};
        std::size_t next = 0;
        return components::freeChildNumber(page, "FLabelPanel", "_7", [&] { return draws.at(next++); });
    });
    EXPECT_EQ(number, 9);
}

}  // namespace
