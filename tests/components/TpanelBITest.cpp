/*
 * Tests how a chart description is built from an indicator item list and a row source, then the
 * TpanelBI panel that draws one over a real query. FakeRows serves columns from a map, and item,
 * grouper and list write the item list text as the indicator model does. The pure tests check type
 * choice, data labels, value axes, colours, accent removal, categories and values. The fixture
 * tests open a query and draw the panel, then check the rows drawn, the cursor, the truncation
 * notices, click events and resizing.
 */
#include <gtest/gtest.h>

#include <map>

#include "components/TpanelBI.hpp"
#include "framework/Session.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using components::ChartRows;
using components::ChartType;
using components::describeChart;
using framework::Json;

namespace {

// A data set held in columns; a field it lacks has no rows.
class FakeRows : public ChartRows {
  public:
    std::map<std::string, std::vector<std::optional<std::string>>> columns;

    // A null cell becomes an empty label.
    std::vector<std::string> labels(const std::string& field) override {
        std::vector<std::string> texts;
        for (const auto& cell : columns[field]) texts.push_back(cell.value_or(""));
        return texts;
    }
    // Text cells are parsed with stod and nulls stay empty, so "-7" gives -7.0.
    std::vector<std::optional<double>> numbers(const std::string& field) override {
        std::vector<std::optional<double>> values;
        for (const auto& cell : columns[field])
            values.push_back(cell ? std::optional(std::stod(*cell)) : std::nullopt);
        return values;
    }
};

// One member of an item list as the indicator model writes it.
std::string item(const std::string& order, const std::string& field, const std::string& caption,
                 const std::string& series, const std::string& type = "", const std::string& opposite = "0",
                 const std::string& color = "", const std::string& grouper = "0") {
    // Written as "order":[{...}] with the order as a JSON string, for example
    // "2":[{"CAMPO":"VENDAS",...}]. By default the item is untyped, not opposite, has no colour
    // and is not a grouper.
    Json entry{{"CAMPO", field},       {"DESC_CAMPO", caption},          {"SERIE", series},
               {"AGRUPADOR", grouper}, {"CHART_SERIE_OPOSTA", opposite}, {"COR_SERIE", color},
               {"TP_GRAFICO", type}};
    return Json(order).dump() + ":" + Json::array({entry}).dump();
}

// A grouper is no series, and its caption is its field.
std::string grouper(const std::string& order, const std::string& field) {
    return item(order, field, field, "0", "", "0", "", "1");
}

// Joins the members with commas inside braces; with no members the text is "{}".
std::string list(std::initializer_list<std::string> members) {
    std::string text = "{";
    for (const auto& member : members) text += (text.size() > 1 ? "," : "") + member;
    return text + "}";
}

// The rows are empty, so every series' data is empty and only the shape of the description is
// tested.
Json describe(const std::string& items, bool percent = false) {
    FakeRows rows;
    return describeChart(items, {.legend = true, .percentLabels = percent}, rows).json;
}

// Each value is dumped as JSON text, so strings keep their quotes, and a series lacking the member
// gives "-".
std::vector<std::string> seriesMember(const Json& chart, const char* key) {
    std::vector<std::string> values;
    for (const auto& one : chart["series"]) values.push_back(one.contains(key) ? one[key].dump() : "-");
    return values;
}

}  // namespace

// The last typed series, "Linhas", makes the chart a line chart, while each series keeps its own
// type.
TEST(ChartDescription, LastTypedSeriesDecidesTheTypeAndUntypedSeriesRunOnFromThePreviousOne) {
    FakeRows rows;
    const auto chart =
        describeChart(list({grouper("1", "REGIAO"), item("2", "VENDAS", "Vendas", "1", "Colunas"),
                            item("3", "QTD", "Quantidade", "1", "Linhas")}),
                      {}, rows);
    EXPECT_EQ(chart.type, ChartType::Line);
    EXPECT_EQ(chart.json["type"], "line");
    EXPECT_EQ(seriesMember(chart.json, "type"), (std::vector<std::string>{"\"column\"", "\"line\""}));

    // A grouper's or a non-series item's type decides nothing; an unknown name keeps the running type; the
    // first untyped series starts at the chart's type, decided by a later item.
    const Json mixed =
        describe(list({item("1", "A", "A", "1"), item("2", "B", "B", "0", "Pizza"),
                       item("3", "C", "C", "1", "Barras"), item("4", "D", "D", "1", "Radar"),
                       item("5", "E", "E", "1", "colunas"), item("6", "F", "F", "1", "Area")}));
    // Five series result, since B is not one. A starts at "area", the chart type set by F. C sets
    // "bar", and "Radar" and the lowercase "colunas" are not known names, so D and E stay "bar".
    EXPECT_EQ(mixed["type"], "area");
    EXPECT_EQ(seriesMember(mixed, "type"),
              (std::vector<std::string>{"\"area\"", "\"bar\"", "\"bar\"", "\"bar\"", "\"area\""}));
}

// Pie charts show point names. Percent labels on a pie use one decimal, and every other case uses
// two.
TEST(ChartDescription, DataLabelsFollowTheChartTypeAndThePercentageSwitch) {
    const struct {
        const char* type;
        bool percent;
        Json labels;
    } cases[] = {
        {"Pizza", true, {{"value", "percentage"}, {"decimals", 1}, {"name", true}}},
        {"Pizza", false, {{"value", "y"}, {"decimals", 2}, {"name", true}}},
        {"Colunas", true, {{"value", "percentage"}, {"decimals", 2}, {"name", false}}},
        {"Linhas", false, {{"value", "y"}, {"decimals", 2}, {"name", false}}},
    };
    // The single series here makes its own type the chart's type.
    for (const auto& c : cases) {
        const Json chart = describe(list({item("1", "VENDAS", "Vendas", "1", c.type)}), c.percent);
        EXPECT_EQ(chart["labels"], c.labels) << c.type << " " << c.percent;
    }
}

// Each series adds one value axis. Only "1" counts as opposite and sends its series to axis 1;
// "0", "" and "2" all stay on axis 0.
TEST(ChartDescription, EverySeriesAddsAValueAxisAndOppositeSeriesUseTheSecond) {
    const Json chart =
        describe(list({item("1", "A", "A", "1", "Colunas", "0"), item("2", "B", "B", "1", "", "1"),
                       item("3", "C", "C", "1", "", ""), item("4", "D", "D", "1", "", "2")}));
    EXPECT_EQ(chart["valueAxes"].dump(),
              R"([{"opposite":false},{"opposite":true},{"opposite":false},{"opposite":false}])");
    EXPECT_EQ(seriesMember(chart, "axis"), (std::vector<std::string>{"0", "1", "0", "0"}));

    // A lone opposite series has one axis to go to.
    const Json lone = describe(list({item("1", "A", "A", "1", "Linhas", "1")}));
    // The single axis is marked opposite, and the series stays at index 0.
    EXPECT_EQ(lone["valueAxes"].dump(), R"([{"opposite":true}])");
    EXPECT_EQ(seriesMember(lone, "axis"), (std::vector<std::string>{"0"}));
}

// A named colour, a $ form and a decimal number all come out in # form. An empty value, an unknown
// word and clNone give no colour member, and neither does the Pizza series G, even with clRed.
TEST(ChartDescription, SeriesColoursInHashFormOrThePaletteWhenThereIsNone) {
    const Json chart = describe(list({
        item("1", "A", "A", "1", "Colunas", "0", "clRed"),
        item("2", "B", "B", "1", "", "0", "$00B48246"),
        item("3", "C", "C", "1", "", "0", "16711680"),
        item("4", "D", "D", "1", "", "0", ""),
        item("5", "E", "E", "1", "", "0", "azul"),
        item("6", "F", "F", "1", "", "0", "clNone"),
        item("7", "G", "G", "1", "Pizza", "0", "clRed"),
    }));
    EXPECT_EQ(seriesMember(chart, "color"),
              (std::vector<std::string>{"\"#FF0000\"", "\"#4682B4\"", "\"#0000FF\"", "-", "-", "-", "-"}));
}

// Accents go from the category field and from the series field and name. Quotes, the apostrophe
// and "(%)" stay as written.
TEST(ChartDescription, SeriesNamesAndFieldsLoseTheirAccents) {
    const Json chart = describe(
        list({grouper("1", "REGIÃO"), item("2", "PREÇO", "Média de preço d'\"Sul\" (%)", "1", "Linhas")}));
    EXPECT_EQ(chart["categoryField"], "REGIAO");
    EXPECT_EQ(chart["series"][0]["field"], "PRECO");
    EXPECT_EQ(chart["series"][0]["name"], "Media de preco d'\"Sul\" (%)");
}

// A grouper alone still takes its categories from the rows, but with no series there are no value
// axes.
TEST(ChartDescription, WithoutSeriesOnlyTheCategoryAxisRemains) {
    FakeRows rows;
    rows.columns["REGIAO"] = {"Norte", "Sul"};
    const Json chart = describeChart(list({grouper("1", "REGIAO")}), {}, rows).json;
    EXPECT_EQ(chart["categories"].dump(), R"(["Norte","Sul"])");
    EXPECT_TRUE(chart["valueAxes"].empty());
    EXPECT_TRUE(chart["series"].empty());
    // An empty list gives no series, and a list cut off mid-member throws invalid_argument.
    EXPECT_TRUE(describe("")["series"].empty());
    EXPECT_THROW(describe("{\"1\":"), std::invalid_argument);
}

// The ESTADO grouper has no column in the rows while REGIAO does, and the categories are REGIAO's,
// from the later grouper. SUMIU has no column, so its series has no data.
TEST(ChartDescription, CategoriesAndValuesComeRowByRowFromTheDataSet) {
    FakeRows rows;
    rows.columns["REGIAO"] = {"Norte", std::nullopt, "São Paulo & \"Sul\""};
    rows.columns["VENDAS"] = {"1234.5", std::nullopt, "-7"};
    const std::string series = item("3", "VENDAS", "Vendas", "1", "Colunas");
    const Json chart =
        describeChart(
            list({grouper("1", "ESTADO"), grouper("2", "REGIAO"), series, item("4", "SUMIU", "Sumiu", "1")}),
            {}, rows)
            .json;
    // The null label becomes "" and the null value stays null, keeping every series row-aligned
    // with the categories.
    EXPECT_EQ(chart["categories"].dump(), R"(["Norte","","São Paulo & \"Sul\""])");
    EXPECT_EQ(chart["series"][0]["data"].dump(), "[1234.5,null,-7.0]");
    EXPECT_TRUE(chart["series"][1]["data"].empty());

    // Without a grouper the points are numbered.
    EXPECT_EQ(describeChart(list({series}), {}, rows).json["categories"].dump(), R"(["1","2","3"])");
}

// ---- the panel over a real query ----

class ChartPanelTest : public ::testing::Test {
  protected:
    test::TestDatabase db_;
    test::TestSession ts_;
    std::unique_ptr<db::Query> query_;
    components::TpanelBI* panel_ = nullptr;

    // Three rows; Sul's VENDAS is NULL and QTD runs 1 to 3.
    static constexpr const char* kRegions =
        "SELECT * FROM (VALUES ('Norte', 10.5, 1), ('Sul', NULL, 2), ('Leste', 3, 3)) AS T(REGIAO, VENDAS, "
        "QTD)";

    // Each draw opens a fresh query with the given row cap. The panel gets a grouper on REGIAO,
    // VENDAS as columns and QTD as lines on the opposite axis, with percent labels and the legend
    // on.
    void draw(std::int64_t rowCap, const char* sql = kRegions) {
        query_ = std::make_unique<db::Query>(db_.connection());
        query_->setRowCap(rowCap);
        query_->setSql(sql);
        query_->open();
        // The cursor is placed on the first record before drawing so the test can check that
        // drawing leaves it there.
        query_->moveTo(1);
        ts_.run([&] {
            auto& page = ts_.session().createRoot<framework::TUniPage>("MainForm");
            panel_ = &page.create<components::TpanelBI>(
                "Chart1_7", list({grouper("1", "REGIAO"), item("2", "VENDAS", "Vendas", "1", "Colunas"),
                                  item("3", "QTD", "Quantidade", "1", "Linhas", "1")}));
            panel_->setVlrPorcentagem(true);
            panel_->setLegenda(true);
            panel_->setDataSource(query_.get());
            panel_->setTituloIndicador("Vendas por região");
            panel_->drawChart();
        });
    }
};

// The chart widget is named after the panel plus "_grafico". The chart type comes from the last
// typed series, "Linhas", so it is a line chart.
TEST_F(ChartPanelTest, DrawsEveryRowOfTheQueryAndKeepsItsCurrentRecord) {
    draw(db::kDefaultRowCap);
    const Json chart = ts_.widget<components::TUniChartBI>("Chart1_7_grafico").description();
    EXPECT_EQ(chart["categories"].dump(), R"(["Norte","Sul","Leste"])");
    EXPECT_EQ(chart["series"][0]["data"].dump(), "[10.5,null,3.0]");
    EXPECT_EQ(chart["series"][1]["data"].dump(), "[1.0,2.0,3.0]");
    // QTD holds whole numbers and gets 0 decimals; VENDAS has no decimals member, so the labels
    // keep their own setting.
    EXPECT_EQ(chart["series"][1]["decimals"], 0) << "a whole-number field's labels show no decimals";
    EXPECT_FALSE(chart["series"][0].contains("decimals")) << "a numeric without a type keeps the labels' own";
    EXPECT_EQ(chart["emptyText"], "Sem dados para os filtros escolhidos");
    EXPECT_EQ(chart["legend"], true);
    EXPECT_EQ(chart["labels"]["value"], "percentage");
    EXPECT_EQ(panel_->chartType(), ChartType::Line);
    EXPECT_EQ(query_->recNo(), 1);
    EXPECT_EQ(ts_.widget("Chart1_7").get("caption"), "Vendas por região");
    EXPECT_TRUE(ts_.toasts().empty());
}

// A cap of 2 leaves Norte and Sul, and the one toast is the query's own truncation notice.
TEST_F(ChartPanelTest, ACutResultIsDrawnAndTheUserToldSo) {
    draw(2);
    const Json chart = ts_.widget<components::TUniChartBI>("Chart1_7_grafico").description();
    EXPECT_EQ(chart["categories"].dump(), R"(["Norte","Sul"])");
    ASSERT_EQ(ts_.toasts().size(), 1u);
    EXPECT_EQ(ts_.toasts()[0]["text"], query_->truncationNotice());
}

// Under the default cap the query returns all 50001 rows. The chart keeps the first 50000, ending
// at R50000, and raises its own notice in place of the query's.
TEST_F(ChartPanelTest, AResultTooLongToDrawIsCutWithItsOwnNotice) {
    draw(db::kDefaultRowCap,
         "SELECT 'R' || N AS REGIAO, N AS VENDAS, 1 AS QTD FROM generate_series(1, 50001) AS G(N)");
    const Json chart = ts_.widget<components::TUniChartBI>("Chart1_7_grafico").description();
    EXPECT_EQ(chart["categories"].size(), 50000u);
    EXPECT_EQ(chart["series"][0]["data"].size(), 50000u);
    EXPECT_EQ(chart["categories"].back(), "R50000");
    ASSERT_EQ(ts_.toasts().size(), 1u);
    // The row limit in the notice uses the dot thousands separator.
    EXPECT_EQ(
        ts_.toasts()[0]["text"],
        "O gráfico mostra as primeiras 50.000 linhas do resultado: refine os filtros da consulta para ver o "
        "restante.");
}

// Only clicks naming a series and point the chart holds reach the handler. The value is printed
// with to_string's six decimals, and a null value prints "-".
TEST_F(ChartPanelTest, SeriesClicksNameThePointTheChartHasAndIgnoreOthers) {
    draw(db::kDefaultRowCap);
    std::vector<std::string> heard;
    ts_.run([&] {
        panel_->onSeriesClick([&](const components::SeriesClick& click) {
            heard.push_back(click.series + "|" + click.category + "|" +
                            (click.value ? std::to_string(*click.value) : "-"));
        });
    });
    // In order: two valid Vendas points (Sul's value is null), Quantidade's third point, then a
    // third series, a fourth point, a negative series, a series given as a string, an array and
    // null, all of which are ignored.
    for (const Json& data : {Json{{"series", 0}, {"point", 0}}, Json{{"series", 0}, {"point", 1}},
                             Json{{"series", 1}, {"point", 2}}, Json{{"series", 2}, {"point", 0}},
                             Json{{"series", 0}, {"point", 3}}, Json{{"series", -1}, {"point", 0}},
                             Json{{"series", "0"}, {"point", 0}}, Json::array({0, 0}), Json()})
        ts_.fire("Chart1_7_grafico", "seriesclick", {.data = data});
    EXPECT_EQ(heard, (std::vector<std::string>{"Vendas|Norte|10.500000", "Vendas|Sul|-",
                                               "Quantidade|Leste|3.000000"}));
}

// The width 480.5 is cut to 480, and the panel's height property follows the event.
TEST_F(ChartPanelTest, ResizeEventsSizeThePanel) {
    draw(db::kDefaultRowCap);
    ts_.ajax("Chart1_7", "resize", {{"w", "480.5"}, {"h", "300"}});
    EXPECT_EQ(panel_->bounds().width, 480);
    EXPECT_EQ(ts_.widget("Chart1_7").get("height"), 300);
}
