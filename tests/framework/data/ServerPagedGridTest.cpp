/*
 * Compares two TUniDBGrid over the same 37 rows. One grid's query holds every row. The other's
 * query is made windowed by setWindowAbove(5), so each page, count and total comes from the
 * database. rows() imitates the browser's page request and repeats it whenever the grid answers
 * with a reload. The tests cover pages that match across sorts, filters and pages, the first page
 * going out before the count, clicks and edits on rows outside the page, a small refiltered result
 * being held again, and the first page sent with the open around the paging threshold.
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

// The same 37 rows shown twice: by a grid that holds them and by one that reads each page, count and
// total from the database. Names repeat (ties), have accents, SQL symbols and nulls; values have nulls.
class ServerPagedGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.connection().execute(
            "CREATE TABLE ITEM (ID INTEGER PRIMARY KEY, NOME VARCHAR(40), VALOR NUMERIC(12,2), QTD INTEGER)");
        db_.connection().execute(
            "INSERT INTO ITEM SELECT i, (ARRAY['Ação', 'abc', 'Zé (50%) & $', 'O''Brien \"x\"', NULL, "
            "'ação', "
            "'Abc'])[1 + i % 7], CASE WHEN i % 5 = 0 THEN NULL ELSE (i * 37 % 23) - 7.25 END, i % 4 "
            "FROM generate_series(1, 37) AS i");
        s_.run([&] {
            held_ = &makeGrid("gridHeld", dsHeld_, qHeld_);
            paged_ = &makeGrid("gridPaged", dsPaged_, qPaged_);
            qPaged_.setWindowAbove(5);  // far below the 37 rows
            dsHeld_.open();
            dsPaged_.open();
        });
    }

    TUniDBGrid& makeGrid(const std::string& name, DataSource& source, Query& query) {
        query.setSql("SELECT ID, NOME, VALOR, QTD FROM ITEM WHERE ID > :MINIMO ORDER BY ID");
        // A minimum of 0 keeps all 37 rows. The refilter test raises it.
        query.setParam("MINIMO", 0);
        auto& grid = s_.root().create<TUniDBGrid>(name);
        grid.setDataSource(&source);
        grid.setPaging(true, 8);
        // Totals are a count of ID, a sum of VALOR and an average of QTD. Only NOME (column 1)
        // takes a filter, which colfilter targets.
        grid.addColumn("ID", "Código").setSummary(SummaryKind::Count);
        grid.addColumn("NOME", "Nome").setFilter(ColumnFilter("Nome"));
        grid.addColumn("VALOR", "Valor").setSummary(SummaryKind::Sum);
        grid.addColumn("QTD", "Qtd").setSummary(SummaryKind::Average);
        return grid;
    }

    // Asks for a page as the browser does, again when the grid sends a reload (its count came later).
    Json rows(TUniDBGrid& grid, int page, Json sort) {
        // Cleared so that lastCall and lastProp see only this request's answer.
        s_.clear();
        s_.fire(grid, "rows", {{"req", 1}, {"page", page}, {"size", 8}, {"sort", sort}});
        s_.run([] {});  // the events the answer queued
        // The recursion ends only once the grid answers without a reload.
        if (!s_.lastProp(grid, "reload").is_null()) return rows(grid, page, std::move(sort));
        Json answer = s_.lastCall(grid, "rows");
        return answer.is_null() ? Json() : answer[0];
    }

    corvane::test::TestDatabase db_;
    GridSession s_;
    Query qHeld_{db_.connection()};
    Query qPaged_{db_.connection()};
    DataSource dsHeld_{"dsHeld", &qHeld_};
    DataSource dsPaged_{"dsPaged", &qPaged_};
    TUniDBGrid* held_ = nullptr;
    TUniDBGrid* paged_ = nullptr;
};

TEST_F(ServerPagedGridTest, PagesSortsFiltersAndTotalsMatchTheHeldRows) {
    struct Case {
        const char* filter;
        int sortColumn;  // -1: the statement's order
        const char* direction;
        int page;
    };
    const Case cases[] = {
        {"", -1, "asc", 1},  {"", -1, "asc", 5},
        {"", 1, "asc", 2},   {"", 1, "desc", 3},
        {"", 2, "asc", 1},   {"", 2, "desc", 5},
        {"", 3, "desc", 2},  {"ç", -1, "asc", 1},
        {"%", 1, "desc", 1}, {"'", 2, "asc", 1},
        {"b", 1, "asc", 2},  {"nada assim", 0, "asc", 1},
        {"A", 0, "desc", 1}, {"Zé (50%) & $", 2, "desc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("filter '") + c.filter + "' sort " + std::to_string(c.sortColumn) + " " +
                     c.direction + " page " + std::to_string(c.page));
        // Both grids get the same filter before their pages are compared.
        for (TUniDBGrid* grid : {held_, paged_})
            s_.fire(*grid, "colfilter", {{"col", 1}, {"value", c.filter}});
        // A null sort keeps the statement's ORDER BY ID.
        const Json sort = c.sortColumn < 0 ? Json() : Json{{"col", c.sortColumn}, {"dir", c.direction}};
        Json held = rows(*held_, c.page, sort);
        Json paged = rows(*paged_, c.page, sort);
        ASSERT_FALSE(held.is_null());
        ASSERT_FALSE(paged.is_null());
        EXPECT_EQ(paged["rows"], held["rows"]);
        EXPECT_EQ(paged["last_row"], held["last_row"]);
        EXPECT_EQ(paged["last_page"], held["last_page"]);
        EXPECT_EQ(paged["totals"], held["totals"]);
        // Even when the filter leaves no rows, the paged query stays windowed.
        EXPECT_TRUE(qPaged_.windowed());
        EXPECT_LE(qPaged_.recordCount(), 8) << "the paged grid holds one page at most";
    }
}

TEST_F(ServerPagedGridTest, TheFirstPageGoesOutBeforeTheCountWhichFollowsAsAReload) {
    s_.clear();
    s_.fire(*paged_, "rows", {{"req", 1}, {"page", 2}, {"size", 8}});
    s_.run([] {});
    const Json first = s_.lastCall(*paged_, "rows")[0];
    EXPECT_EQ(first["rows"].size(), 8u);
    // Page 2 of size 8 ends at row 16, so the provisional last_row is 17.
    EXPECT_EQ(first["last_row"], 17) << "enough for this page and one more";
    // Totals stay empty until the count has run.
    EXPECT_EQ(first["totals"], Json::object());
    EXPECT_EQ(s_.lastProp(*paged_, "reload")["page"], 0) << "the browser asks for the same page again";
    const Json exact = rows(*paged_, 2, Json());
    EXPECT_EQ(exact["last_row"], 37);
    EXPECT_EQ(exact["rows"], first["rows"]);
    // Key "0" is the ID column's Count summary.
    EXPECT_EQ(exact["totals"]["0"]["text"], "37");
}

TEST_F(ServerPagedGridTest, ARowOutsideThePageBecomesCurrentForClicksAndEdits) {
    std::vector<std::string> clicked;
    s_.run([&] {
        for (TUniDBGrid* grid : {held_, paged_})
            grid->onCellClick = [&](const std::string& field, const std::string& value) {
                clicked.push_back(field + "=" + value);
            };
        paged_->findColumn("NOME")->setEditable(true);
    });
    rows(*paged_, 1, Json());
    rows(*held_, 1, Json());
    // The key is a zero-based row position, so 30 is ID 31, whose NOME is element 1 + 31 % 7 = 4.
    // That row lies well outside page 1.
    for (TUniDBGrid* grid : {held_, paged_}) s_.fire(*grid, "cellclick", {{"key", 30}, {"col", 1}});
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[0], "NOME=O'Brien \"x\"");
    EXPECT_EQ(clicked[1], clicked[0]);

    // Key 33 is ID 34, the row checked below.
    s_.fire(*paged_, "edit", {{"key", 33}, {"col", 1}, {"value", "Érica d'Ávila"}});
    EXPECT_EQ(std::string(db_.connection().execute("SELECT NOME FROM ITEM WHERE ID = 34").value(0, 0)),
              "Érica d'Ávila");
}

TEST_F(ServerPagedGridTest, ARefilteredStatementBelowTheThresholdIsHeldAgain) {
    s_.run([&] {
        // IDs 35 to 37 remain. Three rows are under the window size of 5, so the query holds them
        // again.
        qPaged_.setParam("MINIMO", 34);
        dsPaged_.refresh();
    });
    EXPECT_FALSE(qPaged_.windowed());
    Json page = rows(*paged_, 1, Json{{"col", 2}, {"dir", "desc"}});
    EXPECT_EQ(page["last_row"], 3);
    EXPECT_EQ(page["rows"].size(), 3u);
}

// The first page goes out with the open, from the rows the open read, before the dataset knows its size:
// the same rows as the page answered after the decision, whether the rows are then held (up to the
// threshold) or paged in SQL; sorted pages after it are unchanged.
TEST_F(ServerPagedGridTest, TheFirstPageGoesOutBeforeTheResultIsSized) {
    // The three sizes are below, at and one past the threshold, and only the last is paged in SQL.
    constexpr int kThreshold = static_cast<int>(TUniDBGrid::kServerPagingAbove);
    for (const int n : {30, kThreshold, kThreshold + 1}) {
        Query query(db_.connection());
        DataSource source("dsSized", &query);
        TUniDBGrid* grid = nullptr;
        s_.clear();
        s_.run([&] {
            grid = &s_.root().create<TUniDBGrid>("gridSized" + std::to_string(n));
            grid->setDataSource(&source);
            grid->setPaging(true, 8);
            grid->addColumn("N", "N");
            grid->addColumn("TEXTO", "Texto");
            // N runs from 1 to n, and texto is "ação " plus N.
            query.setSql("SELECT n, 'ação ' || n AS texto FROM generate_series(1, :N) AS n");
            query.setParam("N", n);
            source.open();
        });
        Json first;  // the open's own batch: the count's reload may have followed already
        for (const Json& op : s_.ops()) {
            // Taken from the grid's create op, because a later reload op may already carry the
            // exact page.
            if (op["op"] == "create" && op["w"] == grid->handle()) first = op["props"]["reload"]["first"];
        }
        // Eight rows plus one signal that more follow.
        EXPECT_EQ(first["last_row"], 9) << n;
        EXPECT_EQ(first["size"], 8);
        ASSERT_EQ(first["rows"].size(), 8u) << n;
        // The eighth row: key 7, N as text, then its texto.
        EXPECT_EQ(first["rows"][7], Json::array({7, "8", "ação 8"}));
        s_.run([] {});  // the count the page queued
        EXPECT_EQ(s_.lastProp(*grid, "reload")["page"], 0) << "the page again once the result is sized";

        const Json exact = rows(*grid, 1, Json());
        EXPECT_EQ(exact["last_row"], n);
        EXPECT_EQ(exact["rows"], first["rows"]) << n;
        EXPECT_EQ(query.windowed(), n > kThreshold) << n;
        const Json sorted = rows(*grid, 2, Json{{"col", 0}, {"dir", "desc"}});
        // Descending, page 1 holds n down to n - 7, so page 2 starts at n - 8 with key 8. For n =
        // 30 that is 22.
        EXPECT_EQ(sorted["rows"][0],
                  Json::array({8, std::to_string(n - 8), "ação " + std::to_string(n - 8)}));
        // The grid outlives this iteration inside the root, so it is detached before source and
        // query are destroyed.
        s_.run([&] { grid->setDataSource(nullptr); });
    }
}

}  // namespace
