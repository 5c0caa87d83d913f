#include <gtest/gtest.h>

#include <string>

#include "components/TCardBI.hpp"
#include "components/TpanelBI.hpp"
#include "framework/RecordActions.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::TUniDBGrid;

namespace {

// One indicator query shown by a grid and by a chart or card: what the grid asks of the query (a window of
// its first rows above the server-paging threshold) must never change the rows the others draw from, and
// must not stay on the query once the grid lets it go (the hidden export grid does so after each export).
class QueryConsumersTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t kRows = TUniDBGrid::kServerPagingAbove + 5;

    void SetUp() override {
        ts_.run([&] {
            page_ = &ts_.session().createRoot<framework::TUniPage>("pagina");
            query_ = &page_->own<framework::TUniQuery>("query_1_1", db_.connection());
            query_->setSql("SELECT N AS VALOR FROM GENERATE_SERIES(1, " + std::to_string(kRows) + ") AS N");
            source_.setDataSet(query_);
            grid_ = &page_->create<TUniDBGrid>("Table1_1");
        });
    }
    // Reopens the query as a "Filtrar" does; true when it then holds every row of the result.
    bool holdsEveryRow() {
        return ts_.eval([&] {
            source_.close();
            source_.open();
            return !query_->windowed() && query_->recordCount() == kRows;
        });
    }

    test::TestDatabase db_;
    test::TestSession ts_;
    framework::Widget* page_ = nullptr;
    framework::TUniQuery* query_ = nullptr;
    framework::DataSource source_{"dsQuery"};
    TUniDBGrid* grid_ = nullptr;
};

TEST_F(QueryConsumersTest, AGridsWindowNeverReachesAChartOrACard) {
    ts_.run([&] { grid_->setDataSource(&source_); });
    ASSERT_FALSE(holdsEveryRow());  // the grid alone pages in SQL

    components::TpanelBI* chart = nullptr;
    ts_.run([&] {
        chart = &page_->create<components::TpanelBI>("Chart2_2", "{}");
        chart->setDataSource(query_);
    });
    EXPECT_TRUE(holdsEveryRow());

    ts_.run([&] {
        chart->setDataSource(nullptr);
        page_->create<components::TCardBI>("Card3_3", "{}").setDataConsulta(query_);
    });
    EXPECT_TRUE(holdsEveryRow());
}

TEST_F(QueryConsumersTest, AGridThatLetsTheQueryGoTakesItsWindowAlong) {
    ts_.run([&] {
        grid_->setDataSource(&source_);
        grid_->setDataSource(nullptr);
    });
    EXPECT_TRUE(holdsEveryRow());
}

}  // namespace
