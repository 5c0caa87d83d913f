/*
 * Tests the BI table grid: the text of summary numbers, bounds events from the designer, columns
 * built from an item list, group and grand totals, cell colouring by ranges, filters typed by the
 * user, the truncation notice, and totals computed in SQL against totals held in memory. The item
 * and range helpers write the list texts the component parses. The fixture's table() sets a
 * parameterized statement, creates the grid, binds it, optionally makes the query server-paged,
 * attaches filter editors and then opens the source, in that order. rows() plays a browser page
 * request and repeats it while the grid asks for a reload. Many tests run the same checks on a
 * held table and a server-paged one.
 */
#include <gtest/gtest.h>

#include "components/TTableBI.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane::framework;
using corvane::components::summaryNumberText;
using corvane::components::TTableBI;
using corvane::db::Query;

namespace {

// An item of the item list as the indicator model writes it (all texts).
struct Item {
    // kSales fills these members by position, so the order is campo, desc, tipo, totalizer, kind,
    // memo, filter, serie. Totalizer, memo and filter default to "0", off, and serie to "1".
    std::string campo = {}, desc = {}, tipo = {}, totalizer = "0", kind = {}, memo = "0", filter = "0",
                serie = "1";
};

// Keys count up by ten from the first item: two items give {"10":[{...}],"20":[{...}]}, each value
// a one-element array holding the item object.
std::string itemList(const std::vector<Item>& items) {
    std::string text = "{";
    int order = 0;
    for (const Item& i : items) {
        if (order) text += ",";
        // The comma goes before every member but the first, since order is still 0 only on the
        // first pass.
        text += "\"" + std::to_string(order += 10) + "\":[" +
                Json{{"CAMPO", i.campo},
                     {"DESC_CAMPO", i.desc},
                     {"ATIVA_TOTALIZADOR", i.totalizer},
                     {"TIPO_TOTALIZADOR", i.kind},
                     {"TIPO_CAMPO", i.tipo},
                     {"ATIVA_MEMO", i.memo},
                     {"ID_INDICADOR", "7"},
                     {"ATIVA_FILTRO_TABELA", i.filter},
                     {"SERIE", i.serie}}
                    .dump() +
                "]";
    }
    return text + "}";
}

// A range of the range list; members are named by the item's order, so two ranges of one item share a name.
struct Range {
    // Filled by position as campo, tipo, ini, fim, negrito, cor, tipoCampo, txtIgual, serie, with
    // serie "1" by default.
    std::string campo = {}, tipo = {}, ini = {}, fim = {}, negrito = {}, cor = {}, tipoCampo = {},
                txtIgual = {}, serie = "1";
};

// Every range is keyed "20". Because the text is built by concatenation and not as a Json object,
// the duplicate keys all reach the parser.
std::string rangeList(const std::vector<Range>& ranges) {
    std::string text = "{";
    for (const Range& r : ranges) {
        if (text.size() > 1) text += ",";
        // text.size() > 1 means a member already follows the opening brace.
        text += "\"20\":[" +
                Json{{"CAMPO", r.campo},          {"TIPO", r.tipo},          {"VALOR_INI", r.ini},
                     {"VALOR_FIM", r.fim},        {"NEGRITO", r.negrito},    {"COR_FAIXA", r.cor},
                     {"TIPO_CAMPO", r.tipoCampo}, {"TXT_IGUAL", r.txtIgual}, {"SERIE", r.serie}}
                    .dump() +
                "]";
    }
    return text + "}";
}

// ID is counted (Contador), QTD summed and VALOR averaged. REGIAO has no totalizer, and CIDADE is
// the only item with its table filter on.
const std::vector<Item> kSales = {
    {"ID", "Vendas", "INTEIRO", "1", "Contador"},     {"REGIAO", "Região", "TEXTO"},
    {"CIDADE", "Cidade", "texto", "0", "", "0", "1"}, {"QTD", "Quantidade", "inteiro", "1", "Soma"},
    {"VALOR", "Valor médio", "NUMERO", "1", "Media"},
};

// Six sales whose cities carry accents, SQL symbols and case differences; the statement takes the city filter
// as a LIKE parameter and a lower bound of its own.
class TTableBITest : public ::testing::Test {
  protected:
    // The regions are Norte for ids 1 and 2, Sul for 3 to 5 and Oeste for 6. Row 5's VALOR is
    // NULL, and the cities differ by accent and case ("São Paulo" and "sao paulo") or hold SQL
    // symbols ("O'Brien (50%)").
    void SetUp() override {
        db_.connection().execute(
            "CREATE TABLE ITEM (ID INTEGER PRIMARY KEY, REGIAO VARCHAR(20), CIDADE VARCHAR(40), QTD INTEGER, "
            "VALOR NUMERIC(12,2))");
        db_.connection().execute(
            "INSERT INTO ITEM VALUES (1, 'Norte', 'São Paulo', 1500, 1), (2, 'Norte', 'Belém', 700, 2), "
            "(3, 'Sul', 'sao paulo', 800, 3), (4, 'Sul', 'O''Brien (50%)', 1, 4), (5, 'Sul', 'Curitiba', 2, "
            "NULL), (6, 'Oeste', 'Cuiabá', 3, 20.5)");
    }

    // flags is two characters, each passed on its own; "11" is the default and "00" switches
    // totals off. A windowAbove above 0 makes the query server-paged before the editors attach and
    // the source opens.
    TTableBI& table(Query& query, DataSource& source, const std::string& name, const std::string& ranges = "",
                    const std::vector<Item>& items = kSales, const std::string& flags = "11",
                    std::int64_t windowAbove = 0) {
        TTableBI* made = nullptr;
        s_.run([&] {
            query.setSql(
                "SELECT ID, REGIAO, CIDADE, QTD, VALOR FROM ITEM WHERE CIDADE LIKE :CIDADE AND ID >= "
                ":MINIMO ORDER BY ID" +
                sqlTail_);
            query.setParam("CIDADE", "%%");
            query.setParam("MINIMO", 1);
            // CIDADE starts as "%%" and MINIMO as 1, so at first every row matches.
            made = &s_.root().create<TTableBI>(name, flags.substr(0, 1), flags.substr(1, 1), ranges,
                                               itemList(items));
            made->setDataSource(&source);
            // Set before open, so the first load already runs in its paged form.
            if (windowAbove > 0) query.setWindowAbove(windowAbove);
            made->attachFilterEditors();
            source.open();
        });
        return *made;
    }

    // A page as the browser asks for it, again when the grid sends a reload (a server-paged count).
    Json rows(TUniDBGrid& grid, int page = 1) {
        s_.clear();
        s_.fire(grid, "rows", {{"req", 1}, {"page", page}, {"size", 2}});
        s_.run([] {});
        // A reload property means the server-paged count changed, so the request is sent again
        // until a plain answer comes back.
        if (!s_.lastProp(grid, "reload").is_null()) return rows(grid, page);
        return s_.lastCall(grid, "rows")[0];
    }

    corvane::test::TestDatabase db_;
    corvane::test::GridSession s_;
    Query query_{db_.connection()};
    DataSource source_{"dsItem", &query_};
    std::string sqlTail_;
};

// Decimals use a comma and thousands a dot. 999.995 carries to "1.000,00". -0.001 rounds to zero
// and loses its sign. 0.1 + 0.2 (0.30000000000000004) prints "0,30". With 0 decimals, 2.5 goes to
// "3".
TEST(TableSummaryText, ThousandsDotAndTheFiguresDecimals) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0, 2, "0,00"},
        {2.5, 2, "2,50"},
        {999.995, 2, "1.000,00"},
        {1234567.891, 2, "1.234.567,89"},
        {-1234.5, 2, "-1.234,50"},
        {-0.001, 2, "0,00"},
        {0.1 + 0.2, 2, "0,30"},
        {17645, 0, "17.645"},
        {7964, 0, "7.964"},
        {2.5, 0, "3"},
        {7942979.600000001, 2, "7.942.979,60"},
    };
    for (const auto& c : cases) EXPECT_EQ(summaryNumberText(c.value, c.decimals), c.text) << c.value;
}

// Both events reach the table, and fractions land on the nearest whole: width 420.4 gives 420 and
// top 32.6 gives 33.
TEST(TableBounds, TheDesignersResizeAndMoveReachTheTable) {
    corvane::test::TestSession ts;
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        page.create<TTableBI>("Table1_7", "0", "0", "", itemList(kSales));
    });
    ts.ajax("Table1_7", "resize", {{"w", "420.4"}, {"h", "260"}});
    ts.ajax("Table1_7", "move", {{"x", "16"}, {"y", "32.6"}});
    auto& table = ts.widget("Table1_7");
    EXPECT_EQ(table.get("width"), 420);
    EXPECT_EQ(table.get("height"), 260);
    EXPECT_EQ(table.get("left"), 16);
    EXPECT_EQ(table.get("top"), 33);
}

// ID is dropped by serie "0" and REGIAO gets a memo editor. The added VALOR item is not a series,
// so it adds no column and its Soma does not replace the column's Media.
TEST_F(TTableBITest, ColumnsComeFromTheSeriesItemsWithTheirHoldersAndMemoEditors) {
    std::vector<Item> items = kSales;
    items[0].serie = "0";
    items[1].memo = "1";
    // Positionally: VALOR, "Total", NUMERO, totalizer on, Soma, memo off, filter off, serie "0".
    items.push_back({"VALOR", "Total", "NUMERO", "1", "Soma", "0", "0", "0"});
    auto& grid = table(query_, source_, "Table1_7", "", items);
    std::vector<std::string> titles;
    for (const auto& column : grid.columns()) titles.push_back(column->fieldName() + ":" + column->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"REGIAO:Região", "CIDADE:Cidade", "QTD:Quantidade",
                                                "VALOR:Valor médio"}));
    EXPECT_EQ(grid.findColumn("REGIAO")->summary(), SummaryKind::None);
    EXPECT_TRUE(grid.findColumn("REGIAO")->memo());
    EXPECT_EQ(grid.findColumn("VALOR")->summary(), SummaryKind::Average);
    ASSERT_TRUE(grid.findColumn("CIDADE")->filter());
    EXPECT_EQ(grid.findColumn("CIDADE")->filter()->placeholder, "Cidade");
    EXPECT_FALSE(grid.findColumn("QTD")->filter());
    std::vector<std::string> hidden;
    for (const auto& child : grid.hiddenPanel().children()) hidden.push_back(child->name());
    // The hidden panel holds a memo editor for REGIAO and edits for QTD and VALOR. ID has a
    // totalizer too but is no series here, so it gets none.
    EXPECT_EQ(hidden, (std::vector<std::string>{"MEMO_REGIAO_7", "EDIT_QTD_7", "EDIT_VALOR_7"}));
    EXPECT_FALSE(grid.hiddenPanel().visible());
    EXPECT_LT(std::stoi(grid.hiddenPanel().name().substr(std::string("THiddenPanel").size())), 3000);

    items = kSales;
    for (Item& item : items) item.serie = "0";
    Query other{db_.connection()};
    DataSource otherSource{"dsOutro", &other};
    // With no series item at all the table has no columns.
    EXPECT_TRUE(table(other, otherSource, "Table2_7", "", items).columns().empty());
}

// Held in memory or paged by the server (grouped in SQL), a group's figure is of its column's kind.
TEST_F(TTableBITest, GroupFiguresAndGrandTotalsOfTheColumnsKindOverTheWholeResult) {
    sqlTail_ = " LIMIT 4";  // Norte: ids 1, 2 (QTD 1500, 700; VALOR 1, 2); Sul: ids 3, 4 (800, 1; 3, 4)
    Query paged{db_.connection()};
    DataSource pagedSource{"dsPaginado", &paged};
    // The held table reads all four rows at once; the other is paged by the server from a window
    // of two rows.
    auto& held = table(query_, source_, "Table1_7");
    auto& sql = table(paged, pagedSource, "Table2_7", "", kSales, "11", 2);
    const Json grey = {{"bold", true}, {"italic", true}, {"color", "#808080"}};
    for (TTableBI* grid : {&held, &sql}) {
        s_.run([&] {
            grid->setPaging(true, 2);
            grid->setGrouping("REGIAO");
        });
        const Json page = rows(*grid);
        ASSERT_EQ(page["rows"].size(), 2u) << grid->name();
        EXPECT_EQ(page["rows"][0][1], "Norte");
        // Over ids 1 to 4: the count is 4, QTD sums to 1500+700+800+1 = 3001, shown "3.001", and
        // VALOR averages (1+2+3+4)/4 = 2.5. Norte gives 2200 and 1.5, Sul 801 and 3.5.
        EXPECT_EQ(page["totals"]["0"], (Json{{"text", "4"}, {"style", grey}})) << "Contador: every row";
        EXPECT_EQ(page["totals"]["3"]["text"], "3.001") << "an inteiro sum: whole, thousands dot";
        EXPECT_EQ(page["totals"]["4"]["text"], "2,50") << "Media: 10 / 4";
        EXPECT_EQ(page["groups"]["Norte"]["count"], 2);
        EXPECT_EQ(page["groups"]["Norte"]["summary"]["3"], (Json{{"text", "2.200"}, {"style", grey}}));
        EXPECT_EQ(page["groups"]["Norte"]["summary"]["4"]["text"], "1,50") << "Media: the group's average";
        EXPECT_EQ(page["groups"]["Norte"]["summary"]["0"]["text"], "2") << "Contador: the group's rows";
        const Json second = rows(*grid, 2);
        EXPECT_EQ(second["rows"][0][1], "Sul");
        EXPECT_EQ(second["groups"]["Sul"]["summary"]["3"]["text"], "801");
        EXPECT_EQ(second["groups"]["Sul"]["summary"]["4"]["text"], "3,50");
        // The hidden VALOR editor shows the grand total text, "2,50".
        EXPECT_EQ(dynamic_cast<TUniEdit&>(*grid->hiddenPanel().findChild("EDIT_VALOR_7")).text(), "2,50");

        // This sorts by column 4, VALOR, descending; rows() then fetches the first page in the new
        // order.
        s_.fire(*grid, "rows",
                {{"req", 2}, {"page", 1}, {"size", 2}, {"sort", {{"col", 4}, {"dir", "desc"}}}});
        const Json sorted = rows(*grid);
        EXPECT_EQ(sorted["totals"]["4"]["text"], "2,50") << "the order changes no total";
        EXPECT_EQ(sorted["rows"][0][2], "2") << "sorted within the group: Norte's VALOR 2 first";
    }
    // This checks that the second table really ran server-paged.
    EXPECT_TRUE(paged.windowed());
}

// CIDADE "nenhuma" has no wildcard and matches no city. An average over zero rows still prints
// "0,00" and the count "0".
TEST_F(TTableBITest, AverageOverNoRowsAndTotalsSwitchedOffByTheFlags) {
    auto& grid = table(query_, source_, "Table1_7");
    s_.run([&] {
        query_.setParam("CIDADE", "nenhuma");
        source_.refresh();
    });
    const Json empty = rows(grid);
    // No division by zero surfaces: an empty average shows as zero with the figure's two decimals.
    EXPECT_EQ(empty["totals"]["4"]["text"], "0,00");
    EXPECT_EQ(empty["totals"]["0"]["text"], "0");

    Query other{db_.connection()};
    DataSource otherSource{"dsOutro", &other};
    // With flags "00" both the grand totals and each group's summary are empty objects, even with
    // grouping on.
    auto& plain = table(other, otherSource, "Table2_7", "", kSales, "00");
    s_.run([&] { plain.setGrouping("REGIAO"); });
    const Json page = rows(plain);
    EXPECT_EQ(page["totals"], Json::object());
    EXPECT_EQ(page["groups"]["Norte"]["summary"], Json::object());
}

// Bounds use comma decimals and dot thousands. When two colours match, the later range's colour
// wins while bold from an earlier range stays, as row 1 shows.
TEST_F(TTableBITest, RangesColourCellsInclusiveLaterWinsAndAccentedTextsMatch) {
    const std::string ranges = rangeList({
        {"VALOR", "FAIXA", "1,00", "2,00", "1", "clRed", "NUMERO"},
        {"VALOR", "FAIXA", "2,00", "3,5", "0", "$00FF0000", "NUMERO"},  // blue; 2 lies in both
        {"VALOR", "IGUAL", "", "20,5", "", "clGreen", "NUMERO"},        // equality reads VALOR_FIM
        {"VALOR", "FAIXA", "", "100", "1", "clRed", "NUMERO"},          // no lower bound: skipped
        {"CIDADE", "IGUAL", "", "", "1", "clPurple", "TEXTO", "SÃO PAULO"},
        {"CIDADE", "IGUAL", "", "", "1", "clRed", "TEXTO", ""},  // nothing to compare: skipped
        {"QTD", "IGUAL", "", "1500", "1", "clRed", "INTEIRO"},   // integer columns never equal
        {"QTD", "FAIXA", "1.000,00", "1.500,00", "0", "clMaroon", "INTEIRO"},
        {"REGIAO", "IGUAL", "", "", "1", "clRed", "TEXTO", "NORTE", "0"},  // not a series: ignored
    });
    // Paging at 10 puts all six rows on one page, so styles covers every row index.
    auto& grid = table(query_, source_, "Table1_7", ranges);
    s_.run([&] { grid.setPaging(true, 10); });
    const Json styles = rows(grid)["styles"];
    const Json red = {{"bold", true}, {"color", "#FF0000"}};
    const Json purple = {{"bold", true}, {"color", "#800080"}};
    // Row 0 (São Paulo, QTD 1500, VALOR 1) has its city purple by a match that ignores case and
    // accent, QTD maroon since 1500 is inside 1.000,00 to 1.500,00 inclusive, and VALOR red and
    // bold. The equality range on QTD adds nothing.
    EXPECT_EQ(styles["0"], (Json{{"2", purple}, {"3", {{"color", "#800000"}}}, {"4", red}}));
    // VALOR 2 lies in both ranges: the colour is the later blue, and bold comes from the red
    // range.
    EXPECT_EQ(styles["1"], (Json{{"4", {{"bold", true}, {"color", "#0000FF"}}}}));
    EXPECT_EQ(styles["2"], (Json{{"2", purple}, {"4", {{"color", "#0000FF"}}}}));
    EXPECT_FALSE(styles.contains("3")) << "4 lies outside every range";
    EXPECT_FALSE(styles.contains("4")) << "a null value is in no range";
    // Row 5's VALOR 20.5 equals the "20,5" of the equality range, which takes its value from
    // VALOR_FIM.
    EXPECT_EQ(styles["5"], (Json{{"4", {{"color", "#008000"}}}}));
}

// MINIMO 2 drops id 1, leaving five rows. Each typed text becomes the CIDADE parameter wrapped in
// "%". "á" matches only Cuiabá, "paulo" only "sao paulo", and "São" nothing once id 1 is gone. A
// typed "%" matches all five.
TEST_F(TTableBITest, TypedFiltersNarrowTheRowsThroughTheParameterAndClearingKeepsOtherParameters) {
    auto& grid = table(query_, source_, "Table1_7");
    s_.run([&] {
        grid.setPaging(true, 10);
        query_.setParam("MINIMO", 2);
        source_.refresh();
    });
    const int cidade = grid.findColumn("CIDADE")->index();
    const struct {
        const char* typed;
        int rows;
        const char* count;
    } cases[] = {{"São", 0, "0"}, {"ão", 0, "0"},    {"á", 1, "1"},     {"%", 5, "5"},
                 {"'", 1, "1"},   {"(50%)", 1, "1"}, {"paulo", 1, "1"}, {"", 5, "5"}};
    // The count total follows the filtered rows, showing that totals are taken over the narrowed
    // result.
    for (const auto& c : cases) {
        s_.fire(grid, "colfilter", {{"col", cidade}, {"value", c.typed}});
        const Json page = rows(grid);
        EXPECT_EQ(page["last_row"], c.rows) << c.typed;
        EXPECT_EQ(page["totals"]["0"]["text"], c.count) << c.typed;
        EXPECT_EQ(query_.param("CIDADE").value.wireText(), std::string("%") + c.typed + "%");
    }
    s_.fire(grid, "colfilter", {{"col", cidade}, {"value", "Cuiabá"}});
    EXPECT_EQ(rows(grid)["totals"]["4"]["text"], "20,50");
    // Clearing resets only the filter's own parameter, back to "%%". MINIMO keeps the 2 set
    // outside any filter.
    s_.fire(grid, "clearfilters");
    EXPECT_EQ(query_.param("CIDADE").value.wireText(), "%%");
    EXPECT_EQ(query_.param("MINIMO").value.wireText(), "2") << "not a filter's parameter";
    EXPECT_EQ(rows(grid)["last_row"], 5);
}

// REGIAO has no parameter in the statement: the table filters its result, in memory or (server-paged) in
// SQL, without case or accents, and tells no error. The paged table's city filter ("o") leaves 2 rows, which
// are held: the region's filter goes on across each switch between held and server-paged.
TEST_F(TTableBITest, AFilterWithoutItsParameterNarrowsTheResultWithoutCaseOrAccents) {
    // Turning REGIAO's table filter on gives a column whose filter has no parameter in the
    // statement.
    std::vector<Item> items = kSales;
    items[1].filter = "1";
    Query paged{db_.connection()};
    DataSource pagedSource{"dsPaginado", &paged};
    auto& held = table(query_, source_, "Table1_7", "", items);
    auto& sql = table(paged, pagedSource, "Table2_7", "", items, "11", 2);
    const struct {
        const char* region;
        const char* city;
        int rows;
    } cases[] = {{"sul", "", 3}, {"SÚL", "", 3}, {"nórte", "", 2}, {"e", "", 3}, {"sul", "o", 1},
                 {"SUL", "", 3}, {"xyz", "", 0}, {"", "o", 2},     {"", "", 6}};
    for (TTableBI* grid : {&held, &sql}) {
        s_.clear();
        for (const auto& c : cases) {
            // Both filters are set on every case, so an empty text clears that column's filter
            // before the page is read.
            s_.fire(*grid, "colfilter", {{"col", grid->findColumn("REGIAO")->index()}, {"value", c.region}});
            s_.fire(*grid, "colfilter", {{"col", grid->findColumn("CIDADE")->index()}, {"value", c.city}});
            const Json page = rows(*grid);
            EXPECT_EQ(page["last_row"], c.rows) << grid->name() << " " << c.region << "/" << c.city;
            EXPECT_EQ(page["totals"]["0"]["text"], std::to_string(c.rows)) << c.region;
        }
        // No case may raise a toast, so the missing parameter is never reported as an error.
        EXPECT_TRUE(s_.toasts().empty()) << grid->name();
        s_.fire(*grid, "colfilter", {{"col", grid->findColumn("REGIAO")->index()}, {"value", "oeste"}});
        s_.fire(*grid, "clearfilters");
        // "oeste" alone would leave one row; after clearing, all six come back.
        EXPECT_EQ(rows(*grid)["last_row"], 6) << "clearing empties the result's own filters too";
    }
    EXPECT_TRUE(paged.windowed());
}

// The query is capped at three rows and opened before the table exists. The toasts are cleared
// just before creation, so the notice seen comes from binding to the cut result.
TEST_F(TTableBITest, BoundToACutResultItShowsTheNotice) {
    s_.run([&] {
        query_.setSql("SELECT ID, QTD FROM ITEM ORDER BY ID");
        query_.setRowCap(3);
        source_.open();
        // Without this clear, anything raised while the source opened would sit in the toast list
        // too.
        s_.clear();
        s_.root().create<TTableBI>("Table1_7", "1", "1", "", itemList(kSales)).setDataSource(&source_);
    });
    EXPECT_EQ(s_.toasts(), std::vector<std::string>{query_.truncationNotice()});
    EXPECT_FALSE(query_.truncationNotice().empty());
}

// Each filter text goes to both tables, and the SQL totals and row count must equal the held ones.
TEST_F(TTableBITest, TotalsPushedIntoSqlEqualTheHeldOnes) {
    Query paged{db_.connection()};
    DataSource pagedSource{"dsPaginado", &paged};
    auto& held = table(query_, source_, "Table1_7");
    auto& sql = table(paged, pagedSource, "Table2_7", "", kSales, "11", 2);
    // The texts take in an accent, a quote, a percent sign and a region name, which matches no
    // city.
    for (const char* typed : {"", "ã", "'", "%", "Sul", "a"}) {
        for (TTableBI* grid : {&held, &sql})
            s_.fire(*grid, "colfilter", {{"col", grid->findColumn("CIDADE")->index()}, {"value", typed}});
        const Json a = rows(held);
        const Json b = rows(sql);
        EXPECT_EQ(b["totals"], a["totals"]) << typed;
        EXPECT_EQ(b["last_row"], a["last_row"]) << typed;
    }
    EXPECT_TRUE(paged.windowed());
}

}  // namespace
