/*
 * Tests a data grid bound to a query-backed DataSource by driving it as a browser would. Each test
 * changes the grid or its dataset inside s_.run, fires browser events with s_.fire, and then reads
 * the calls and property pushes the session recorded (lastCall, lastProp, ops). A row answer names
 * each row by its zero-based position in the dataset, which is the first element of the row. The
 * cells of the answer's cols follow that key in order. The fixture builds a seven-row VENDA table
 * and opens the query with a LIKE pattern that matches every row. It then binds grid_ with three
 * columns, so grid column indexes 0, 1 and 2 are ID, VENDEDOR and VALOR.
 */
#include <gtest/gtest.h>

#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::framework;
using corvane::db::Query;
using corvane::test::GridSession;

namespace {

// Seven sales in three regions; the order of ID is the dataset's order.
class GridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.connection().execute(
            "CREATE TABLE VENDA (ID NUMERIC(5) PRIMARY KEY, REGIAO VARCHAR(10), VENDEDOR VARCHAR(20) NOT "
            "NULL, "
            "VALOR NUMERIC(12,2), TIPO VARCHAR(10))");
        db_.connection().execute(
            "INSERT INTO VENDA VALUES (1, 'Sul', 'Ana', 100.50, 'texto'), (2, 'Norte', 'Bruno', 20, "
            "'texto'), "
            "(3, 'Sul', 'Carla', 5.25, 'data'), (4, 'Leste', 'Davi', 300, 'texto'), (5, 'Norte', 'Eva', 10, "
            "NULL), "
            "(6, 'Sul', 'Fabio', 1, NULL), (7, 'Leste', 'Gil', 50, NULL)");
        s_.run([&] {
            vendas_.setSql(
                "SELECT ID, REGIAO, VENDEDOR, VALOR, TIPO FROM VENDA WHERE VENDEDOR LIKE :VENDEDOR ORDER BY "
                "ID");
            // The pattern %% matches every VENDEDOR, so all seven rows load; tests narrow the
            // query later with setParam followed by refresh.
            vendas_.setParam("VENDEDOR", "%%");
            dsVendas_.open();
            grid_ = &makeGrid("gridVendas", dsVendas_);
        });
    }

    // Every grid built here gets the same three columns in the same order, so a second grid shares
    // column indexes 0 to 2 with grid_.
    TUniDBGrid& makeGrid(const std::string& name, DataSource& source) {
        auto& grid = s_.root().create<TUniDBGrid>(name);
        grid.setDataSource(&source);
        grid.addColumn("ID", "Código");
        grid.addColumn("VENDEDOR", "Vendedor");
        grid.addColumn("VALOR", "Valor");
        return grid;
    }

    // Asks for a page as the browser does and returns the grid's answer.
    Json rows(TUniDBGrid& grid, int page, int size, Json sort = nullptr) {
        // Clearing first makes lastCall find this request's answer rather than one left by an
        // earlier event; ++requests_ gives every request a new req, which the answer echoes.
        s_.clear();
        s_.fire(grid, "rows",
                {{"req", ++requests_}, {"page", page}, {"size", size}, {"sort", std::move(sort)}});
        Json answer = s_.lastCall(grid, "rows");
        EXPECT_FALSE(answer.is_null()) << "no rows sent";
        return answer.is_null() ? Json() : answer[0];
    }

    // The values of one column (named by its field) in the rows of an answer.
    std::vector<std::string> column(const Json& answer, const std::string& field) {
        // cols lists grid column indexes in the order their cells appear, and the cell sits one
        // further along because each row starts with its key: with cols [0,1,2], VENDEDOR (index
        // 1) is found at position 1 and read from row[2].
        const auto& cols = answer["cols"];
        const auto at =
            std::find(cols.begin(), cols.end(), grid_->findColumn(field)->index()) - cols.begin() + 1;
        std::vector<std::string> values;
        // NULL cells arrive as JSON null and become the text <null>, so they can be compared with
        // plain strings.
        for (const auto& row : answer["rows"])
            values.push_back(row[at].is_null() ? "<null>" : row[at].get<std::string>());
        return values;
    }

    // These are the dataset positions at the head of each row, not ID values: ID 4 has key 3.
    static std::vector<int> keys(const Json& answer) {
        std::vector<int> k;
        for (const auto& row : answer["rows"]) k.push_back(row[0].get<int>());
        return k;
    }

    // Reads the first cell of a query straight from the connection, past the grid and the dataset,
    // to see what the table really holds.
    std::string stored(const std::string& sql) {
        auto r = db_.connection().execute(sql);
        return r.isNull(0, 0) ? "<null>" : std::string(r.value(0, 0));
    }

    corvane::test::TestDatabase db_;
    GridSession s_;
    // Built after db_ because members are built in declaration order, so the query gets a live
    // connection and the DataSource gets the query.
    Query vendas_{db_.connection()};
    DataSource dsVendas_{"dsVendas", &vendas_};
    TUniDBGrid* grid_ = nullptr;
    int requests_ = 0;
};

TEST_F(GridTest, PagingSendsOnlyThePageAskedFor) {
    s_.run([&] { grid_->setPaging(true, 3); });
    Json page = rows(*grid_, 2, 50);  // the server's page size wins over the browser's
    EXPECT_EQ(page["req"], requests_);
    EXPECT_EQ(page["page"], 2);
    // Seven rows in pages of three give keys 0–2, 3–5 and 6, so last_page is 3 and page 2 holds
    // keys 3, 4 and 5 (IDs 4, 5, 6).
    EXPECT_EQ(page["last_page"], 3);
    EXPECT_EQ(page["last_row"], 7);
    EXPECT_EQ(page["grouped"], false);
    EXPECT_EQ(page["cols"], Json::parse("[0, 1, 2]"));
    EXPECT_EQ(keys(page), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(column(page, "VENDEDOR"), (std::vector<std::string>{"Davi", "Eva", "Fabio"}));

    EXPECT_EQ(keys(rows(*grid_, 3, 3)), (std::vector<int>{6}));
    EXPECT_EQ(rows(*grid_, 9, 3)["page"], 3) << "a page past the end is the last page";
    EXPECT_EQ(vendas_.recNo(), 0) << "reading rows leaves the current record alone";

    // Without paging the browser asks for chunks, never for more than the cap.
    Query many(db_.connection());
    DataSource dsMany("dsMany", &many);
    TUniDBGrid* big = nullptr;
    s_.run([&] {
        // The 1200 rows are enough for a second capped chunk to fall inside the data.
        many.setSql("SELECT N FROM generate_series(1, 1200) AS N");
        dsMany.open();
        big = &s_.root().create<TUniDBGrid>("gridGrande");
        big->setDataSource(&dsMany);
        big->addColumn("N", "N");
    });
    // The asked size of 100000 is cut to the cap. Page 2 then starts at key kMaxRowsPerRequest,
    // and 1200 rows in chunks of the cap end on page 3.
    Json chunk = rows(*big, 2, 100000);
    EXPECT_EQ(chunk["rows"].size(), std::size_t(TUniDBGrid::kMaxRowsPerRequest));
    EXPECT_EQ(chunk["rows"][0][0], TUniDBGrid::kMaxRowsPerRequest);
    EXPECT_EQ(chunk["last_page"], 3);
}

// New rows make one reload per event, and it brings the page it leads to, as the browser's request for that
// page would be answered; not while a record is being edited (reading other records would post it).
TEST_F(GridTest, AReloadBringsThePageItLeadsTo) {
    s_.run([&] { grid_->setPaging(true, 3); });
    s_.clear();
    // Two refreshes and a move inside one run must still produce one reload push.
    s_.run([&] {
        dsVendas_.refresh();
        dsVendas_.moveTo(4);
        dsVendas_.refresh();
    });
    int reloads = 0;
    for (const Json& op : s_.ops()) reloads += op["op"] == "set" && op["p"].contains("reload");
    EXPECT_EQ(reloads, 1);
    Json pushed = s_.lastProp(*grid_, "reload");
    // Record 4 in pages of three falls on page 2, the page of keys 3 to 5.
    EXPECT_EQ(pushed["page"], 2) << "the page of the current record";
    EXPECT_EQ(pushed["first"]["size"], 3);
    // A rows answer carries neither size nor sort, so erasing them, and req from the real answer,
    // leaves two objects that must be equal.
    pushed["first"].erase("size");
    pushed["first"].erase("sort");
    Json asked = rows(*grid_, 2, 3);
    asked.erase("req");
    EXPECT_EQ(pushed["first"], asked);
    bool kept = true;
    s_.run([&] { kept = grid_->properties().contains("reload"); });
    EXPECT_FALSE(kept) << "a page drawn anew asks for its rows: the grid keeps no copy of them";

    s_.run([&] { dsVendas_.edit(); });
    s_.clear();
    s_.run([&] {
        vendas_.setParam("VENDEDOR", "%a%");
        dsVendas_.refresh();
        dsVendas_.edit();
    });
    EXPECT_FALSE(s_.lastProp(*grid_, "reload").contains("first"));
}

TEST_F(GridTest, RowsCarryTextsNullsStylesAndTheCurrentRecord) {
    s_.run([&] {
        // TIPO becomes grid column 3, the fifth element of a row after the key.
        grid_->addColumn("TIPO", "Tipo");
        grid_->onCellStyle = [](const GridColumn& column, const corvane::db::Field& field) {
            CellStyle style;
            // Only VALOR cells of 100 or more are styled: 100.50 (key 0) and 300 (key 3).
            if (column.fieldName() == "VALOR" && field.asFloat() >= 100) style = {true, false, "#ff0000"};
            return style;
        };
        dsVendas_.moveTo(3);
    });
    EXPECT_EQ(s_.lastProp(*grid_, "current"), 3);
    Json page = rows(*grid_, 1, 5);
    // The key comes first, then ID, VENDEDOR, VALOR and TIPO as text, with VALOR keeping its two
    // decimals.
    EXPECT_EQ(page["rows"][0], Json::parse(R"([0,"1","Ana","100.50","texto"])"));
    // Key 4 (Eva) has a NULL TIPO, which is sent as JSON null rather than as text.
    EXPECT_TRUE(page["rows"][4][4].is_null());
    // Styles are keyed by row (0 and 3 here) and then by grid column index; the false italic flag
    // is left out of the JSON.
    EXPECT_EQ(page["styles"], Json::parse(R"({"0":{"2":{"bold":true,"color":"#ff0000"}},
                                              "3":{"2":{"bold":true,"color":"#ff0000"}}})"));
    EXPECT_EQ(vendas_.recNo(), 3);
}

TEST_F(GridTest, ColumnFilterAndClearFiltersReachTheServer) {
    std::vector<std::string> seen;
    s_.run([&] {
        ColumnFilter filter("Vendedor");
        filter.changeDelayMs = 400;
        grid_->findColumn("VENDEDOR")->setFilter(filter);
        grid_->onColumnFilter = [&](GridColumn& column, const std::string& value) {
            seen.push_back(column.fieldName() + "=" + value);
            // The handler turns the typed text into the LIKE parameter, so "a" becomes %a% and the
            // dataset is refreshed with it.
            vendas_.setParam(column.fieldName(), "%" + value + "%");
            dsVendas_.refresh();
        };
        grid_->onClearFilters = [&] {
            seen.push_back("clear");
            vendas_.setParam("VENDEDOR", "%%");
            dsVendas_.refresh();
        };
    });
    EXPECT_EQ(s_.lastProp(*grid_, "columns")[1]["filter"]["delay"], 400);

    s_.clear();
    s_.fire(*grid_, "colfilter", {{"col", 1}, {"value", "a"}});
    EXPECT_EQ(s_.lastProp(*grid_, "reload")["page"], 1) << "the browser fetches the first page again";
    EXPECT_EQ(s_.lastProp(*grid_, "columns")[1]["filter"]["text"], "a");
    // %a% keeps the five sellers whose names contain an a and drops Bruno and Gil.
    EXPECT_EQ(column(rows(*grid_, 1, 50), "VENDEDOR"),
              (std::vector<std::string>{"Ana", "Carla", "Davi", "Eva", "Fabio"}));

    s_.fire(*grid_, "colfilter", {{"col", 2}, {"value", "1"}});  // a column without a filter editor
    s_.fire(*grid_, "clearfilters");
    // The event for VALOR never reached onColumnFilter because that column has no filter, so only
    // two events were recorded.
    EXPECT_EQ(seen, (std::vector<std::string>{"VENDEDOR=a", "clear"}));
    // Clearing filters also empties the text kept on the VENDEDOR column's filter.
    EXPECT_EQ(grid_->findColumn("VENDEDOR")->filter()->text, "");
    EXPECT_EQ(rows(*grid_, 1, 50)["last_row"], 7);
}

TEST_F(GridTest, RowsDropOnlyBetweenGridsOfOneDragGroup) {
    Query outras(db_.connection());
    DataSource dsOutras("dsOutras", &outras);
    TUniDBGrid *target = nullptr, *stranger = nullptr;
    std::vector<std::string> drops;
    s_.run([&] {
        // This dataset holds only IDs 6 and 7; target and stranger both show it but sit in
        // different drag groups.
        outras.setSql("SELECT ID, VENDEDOR, VALOR FROM VENDA WHERE ID > 5 ORDER BY ID");
        dsOutras.open();
        target = &makeGrid("gridDestino", dsOutras);
        stranger = &makeGrid("gridOutro", dsOutras);
        grid_->setDragGroup("vendas");
        target->setDragGroup("vendas");
        stranger->setDragGroup("outros");
        auto record = [&](TUniDBGrid& grid) {
            grid.onDropRows = [&](const RowDrop& drop) {
                std::string text = grid.name() + "<-" + drop.source->name() + ":";
                for (int k : drop.keys) text += std::to_string(k) + ",";
                // A null "to" arrives as an empty targetKey, recorded here as end.
                text += drop.targetKey ? std::to_string(*drop.targetKey) : "end";
                text += drop.position == DropPosition::After ? " after" : " before";
                // The source dataset is read inside the handler and already stands on the first
                // dropped key: {2,4} shows Carla (key 2) and {6} shows Gil.
                text += " current=" + drop.source->dataSet()->field("VENDEDOR").asString();
                drops.push_back(text);
            };
        };
        record(*grid_);
        record(*target);
        record(*stranger);
    });
    const auto drop = [&](TUniDBGrid& onto, TUniDBGrid& from, Json keys, Json to, const char* pos) {
        s_.fire(onto, "drop",
                {{"src", from.handle()}, {"keys", std::move(keys)}, {"to", std::move(to)}, {"pos", pos}});
    };
    drop(*target, *grid_, {2, 4}, 1, "after");
    drop(*target, *grid_, {6}, nullptr, "before");
    drop(*stranger, *grid_, {2}, 0, "before");  // another group
    drop(*grid_, *grid_, {1}, 3, "before");     // within a grid that does not move rows
    drop(*target, *grid_, {99}, 0, "before");   // no such row
    s_.run([&] { grid_->setRowDragDrop(true); });
    drop(*grid_, *grid_, {1}, 3, "before");
    // Three of the six drops pass: two onto gridDestino from the same group, and one within
    // gridVendas once row drag-drop is on, with key 1 making Bruno current.
    EXPECT_EQ(drops, (std::vector<std::string>{"gridDestino<-gridVendas:2,4,1 after current=Carla",
                                               "gridDestino<-gridVendas:6,end before current=Gil",
                                               "gridVendas<-gridVendas:1,3 before current=Bruno"}));
}

TEST_F(GridTest, SummariesPerGroupAndInTotalWithServerTexts) {
    s_.run([&] {
        grid_->setGrouping("REGIAO");
        grid_->findColumn("VALOR")->setSummary(SummaryKind::Sum);
        grid_->findColumn("ID")->setSummary(SummaryKind::Count);
        // A second column on VALOR, with its own title and index 3, lets the same field show an
        // average next to the sum.
        grid_->addColumn("VALOR", "Média").setSummary(SummaryKind::Average);
        grid_->onGroupSummary = [](const GridColumn& column,
                                   const GridGroup& group) -> std::optional<SummaryText> {
            // Only the column titled Valor gets a server text; nullopt keeps the default figure,
            // as for the ID count and the average.
            if (column.title() != "Valor") return std::nullopt;
            const auto& values = group.values[static_cast<std::size_t>(column.index())];
            // The sum is cut to an int: Sul's 100.50 + 5.25 + 1 = 106.75 shows as 106.
            return SummaryText{group.key + " soma " + std::to_string(static_cast<int>(values.sum)),
                               {true, true, "#808080"}};
        };
        grid_->onGrandTotal = [](const GridColumn& column,
                                 const SummaryValues& values) -> std::optional<SummaryText> {
            if (column.fieldName() != "ID") return std::nullopt;
            return SummaryText{std::to_string(values.count) + " vendas", {}};
        };
    });
    Json page = rows(*grid_, 1, 5);
    // Grouping orders the rows by region, keeping the dataset's order inside a group.
    EXPECT_EQ(keys(page), (std::vector<int>{3, 6, 1, 4, 0}));
    EXPECT_EQ(page["grouped"], true);
    EXPECT_EQ(page["rows"][0][1], "Leste") << "each row carries its group";
    const Json grey = Json::parse(R"({"bold": true, "italic": true, "color": "#808080"})");
    // The averages are Leste (300 + 50) / 2 = 175, Norte (20 + 10) / 2 = 15 and Sul 106.75 / 3 =
    // 35.5833.
    EXPECT_EQ(page["groups"], (Json{{"Leste",
                                     {{"count", 2},
                                      {"summary",
                                       {{"0", {{"text", "2"}}},
                                        {"2", {{"text", "Leste soma 350"}, {"style", grey}}},
                                        {"3", {{"text", "175"}}}}}}},
                                    {"Norte",
                                     {{"count", 2},
                                      {"summary",
                                       {{"0", {{"text", "2"}}},
                                        {"2", {{"text", "Norte soma 30"}, {"style", grey}}},
                                        {"3", {{"text", "15"}}}}}}},
                                    {"Sul",
                                     {{"count", 3},
                                      {"summary",
                                       {{"0", {{"text", "3"}}},
                                        {"2", {{"text", "Sul soma 106"}, {"style", grey}}},
                                        {"3", {{"text", "35.5833"}}}}}}}}));
    // 350 + 30 + 106.75 = 486.75 over seven rows gives 69.5357; only ID's total is replaced, with
    // text built from the count.
    EXPECT_EQ(page["totals"], Json::parse(R"({"0": {"text": "7 vendas"}, "2": {"text": "486.75"},
                                             "3": {"text": "69.5357"}})"));

    // Page 2 holds keys 2 and 5, both in Sul.
    EXPECT_EQ(rows(*grid_, 2, 5)["groups"].size(), 1u) << "only the groups on the page";

    // The figures follow the data.
    db_.connection().execute("UPDATE VENDA SET VALOR = 1000 WHERE ID = 2");
    s_.run([&] { dsVendas_.refresh(); });
    // Norte's sum becomes 1000 + 10 after the refresh, so the figures are computed from the
    // current rows.
    EXPECT_EQ(rows(*grid_, 1, 5)["groups"]["Norte"]["summary"]["2"]["text"], "Norte soma 1010");
}

TEST_F(GridTest, ColumnSortGoesThroughTheDatasetIndexes) {
    // The name follows field_index_des, the same pattern the grid uses when it adds an index
    // itself (VENDEDOR_index_asc below).
    s_.run([&] { vendas_.addIndex("VALOR_index_des", "VALOR", true); });
    // The sort travels with the rows request, and col 2 is VALOR, so the answer's first page is
    // already ordered.
    Json page = rows(*grid_, 1, 3, {{"col", 2}, {"dir", "desc"}});
    EXPECT_EQ(vendas_.indexName(), "VALOR_index_des");
    EXPECT_EQ(column(page, "VALOR"), (std::vector<std::string>{"300.00", "100.50", "50.00"}));
    EXPECT_EQ(s_.lastProp(*grid_, "reload"), nullptr) << "the answer already has the sorted rows";

    page = rows(*grid_, 1, 3, {{"col", 1}, {"dir", "asc"}});
    EXPECT_EQ(vendas_.indexName(), "VENDEDOR_index_asc") << "a missing index is added";
    EXPECT_EQ(column(page, "VENDEDOR"), (std::vector<std::string>{"Ana", "Bruno", "Carla"}));
    rows(*grid_, 1, 3, {{"col", 9}, {"dir", "desc"}});  // no such column
    EXPECT_EQ(vendas_.indexName(), "VENDEDOR_index_asc");
}

TEST_F(GridTest, CellClickMakesTheRowCurrentAndReportsFieldAndValue) {
    std::vector<std::string> clicks;
    s_.run([&] {
        grid_->onCellClick = [&](const std::string& field, const std::string& value) {
            clicks.push_back(field + "=" + value + " at " + std::to_string(vendas_.recNo()));
        };
    });
    // Key 2 is the third record (Carla) and col 1 is VENDEDOR; the handler sees recNo already
    // moved to 2.
    s_.fire(*grid_, "cellclick", {{"key", 2}, {"col", 1}});
    // Key and column may arrive as strings; key 4 is Eva, whose VALOR 10 is reported formatted as
    // 10.00.
    s_.fire(*grid_, "cellclick", {{"key", "4"}, {"col", "2"}});
    // There is no record 70, so no click is reported.
    s_.fire(*grid_, "cellclick", {{"key", 70}, {"col", 2}});
    EXPECT_EQ(clicks, (std::vector<std::string>{"VENDEDOR=Carla at 2", "VALOR=10.00 at 4"}));
}

TEST_F(GridTest, EditedCellsArePostedAndAFailedPostIsUndone) {
    s_.run([&] {
        grid_->findColumn("VENDEDOR")->setEditable(true);
        grid_->addColumn("TIPO", "Tipo").setEditorItems({"texto", "inteiro", "numero", "data"});
        dsVendas_.edit();  // rows asked for during an edit wait for its end
    });
    s_.clear();
    // Fired directly rather than through rows(), because no answer is expected while the edit
    // lasts.
    s_.fire(*grid_, "rows", {{"req", 1}, {"page", 1}, {"size", 2}});
    EXPECT_TRUE(s_.lastCall(*grid_, "rows").is_null());
    s_.run([&] { dsVendas_.cancel(); });
    // Cancelling the edit releases the held request, which is then answered with its own req.
    EXPECT_EQ(s_.lastCall(*grid_, "rows")[0]["req"], 1);

    // Col 3 is TIPO, whose editor list accepts numero.
    s_.fire(*grid_, "edit", {{"key", 1}, {"col", 3}, {"value", "numero"}});
    s_.fire(*grid_, "edit", {{"key", 1}, {"col", 3}, {"value", "outro"}});  // not in the list
    s_.fire(*grid_, "edit", {{"key", 1}, {"col", 2}, {"value", "0"}});      // a read-only column
    s_.fire(*grid_, "edit", {{"key", 1}, {"col", 1}, {"value", "Bento"}});
    // Only TIPO and VENDEDOR changed on key 1 (ID 2): the value outside the list and the write to
    // read-only VALOR were dropped, leaving 20.00.
    EXPECT_EQ(stored("SELECT TIPO || VENDEDOR || VALOR FROM VENDA WHERE ID = 2"), "numeroBento20.00");

    s_.clear();
    s_.fire(*grid_, "edit", {{"key", 1}, {"col", 1}, {"value", ""}});  // NOT NULL
    EXPECT_EQ(stored("SELECT VENDEDOR FROM VENDA WHERE ID = 2"), "Bento");
    // After the refused post the dataset is back in Browse and the stored name is unchanged.
    EXPECT_EQ(vendas_.state(), corvane::db::DatasetState::Browse);
    EXPECT_FALSE(s_.lastProp(*grid_, "reload").is_null()) << "the browser drops the refused value";
}

TEST_F(GridTest, SelectedRowsAreReadByKeyEvenWhileDeleted) {
    s_.run([&] {
        grid_->setCheckboxSelect(true);
        grid_->setMultiSelect(true);
    });
    // The selection arrives as client state alongside a no-op event; key 99 has no record and is
    // dropped, and the order given is kept.
    s_.fire(*grid_, "noop", {}, {{grid_->handle(), {{"selected", {5, 1, 3, 99}}}}});
    EXPECT_EQ(grid_->selectedKeys(), (std::vector<int>{5, 1, 3}));
    std::vector<std::string> removed;
    s_.run([&] {
        // Keys are positions taken before any removal, yet each pass lands on the right record: 5
        // is Fabio, then 1 is Bruno, then 3 is still Davi after Bruno's removal.
        grid_->forEachSelected([&] {
            removed.push_back(vendas_.field("VENDEDOR").asString());
            dsVendas_.remove();
        });
    });
    EXPECT_EQ(removed, (std::vector<std::string>{"Fabio", "Bruno", "Davi"}));
    EXPECT_EQ(stored("SELECT COUNT(*) FROM VENDA"), "4");
    EXPECT_TRUE(grid_->selectedKeys().empty()) << "new rows, new keys";
}

TEST_F(GridTest, ActionButtonsReportTheirRowAndButton) {
    std::vector<std::string> actions;
    s_.run([&] {
        // The action column becomes grid column 3, and its buttons are numbered from 0.
        grid_->addActionColumn("Ações")
            .addActionButton("Excluir registro", "delete")
            .addActionButton("Ver", "fa fa-eye");
        grid_->onColumnAction = [&](GridColumn& column, int button) {
            // Title, button number and the current record's ID: button 1 on key 4 (ID 5) gives
            // Ações15.
            actions.push_back(column.title() + std::to_string(button) + vendas_.field("ID").asString());
        };
    });
    EXPECT_EQ(s_.lastProp(*grid_, "columns")[3]["actions"][0],
              Json::parse(R"({"hint":"Excluir registro","icon":"delete"})"));
    s_.fire(*grid_, "action", {{"key", 4}, {"col", 3}, {"btn", 1}});
    s_.fire(*grid_, "action", {{"key", 4}, {"col", 3}, {"btn", 2}});  // no such button
    s_.fire(*grid_, "action", {{"key", 4}, {"col", 1}, {"btn", 0}});  // not an action column
    EXPECT_EQ(actions, (std::vector<std::string>{"Ações15"}));
}

}  // namespace
