#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/SavedFilterList.hpp"
#include "dashboard/fmDashboard.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

namespace corvane::dashboard {
void PrintTo(const ActiveFilter& filter, std::ostream* out) {
    *out << filter.label << ": " << filter.value;
}
}  // namespace corvane::dashboard

using namespace corvane;
using namespace corvane::dashboard;
using framework::ListItem;
namespace fs = std::filesystem;

namespace {

TEST(DashboardViewerTimer, IntervalFromTheDashboardsMinutes) {
    const struct {
        const char* timer;
        std::optional<int> interval;
    } cases[] = {
        {"5", 300000},         {"1", 60000},          {"2.5", 150000},      {"0", std::nullopt},
        {"", std::nullopt},    {"0.9", std::nullopt}, {"-5", std::nullopt}, {"cinco", std::nullopt},
        {"nan", std::nullopt}, {"1e12", INT_MAX},  // a huge TIMER stays a valid browser interval
    };
    for (const auto& c : cases) EXPECT_EQ(refreshIntervalMs(c.timer), c.interval) << "TIMER " << c.timer;
}

// A filter bar as buildFilterControls makes it, without a database: a region list, a branch multi-select
// and two dates.
class ActiveFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ts_.run([&] {
            auto& page = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            bar_ = &page.create<framework::TUniPanel>("containerFiltro");
            region_ = &bar_->create<FilterLookupList>("combo1_1");
            region_->setFieldLabel("Região de venda");
            region_->setItems(
                {{"N", "Norte"}, {"S", "São Paulo \"capital\""}, {"O", "O'Brien & filhos (50%)"}});
            branches_ = &bar_->create<components::TUniCheckComboBoxBI>("combo2_2");
            branches_->setFieldLabel("Filial");
            branches_->setItems({{"1", "Centro"}, {"2", "Praia; norte"}, {"3", "Serra"}});
            from_ = &bar_->create<framework::TUniDatePicker>("dataPicker3_3");
            from_->setFieldLabel("Data inicial");
            to_ = &bar_->create<framework::TUniDatePicker>("dataPicker4_4");
            to_->setFieldLabel("Data final");
        });
    }
    std::vector<ActiveFilter> active() {
        return ts_.eval([&] { return activeFilters(*bar_); });
    }

    test::TestSession ts_;
    framework::Widget* bar_ = nullptr;
    FilterLookupList* region_ = nullptr;
    components::TUniCheckComboBoxBI* branches_ = nullptr;
    framework::TUniDatePicker* from_ = nullptr;
    framework::TUniDatePicker* to_ = nullptr;
};

TEST_F(ActiveFilterTest, OnlyControlsWithAValueInBarOrder) {
    EXPECT_EQ(active(), std::vector<ActiveFilter>{});
    EXPECT_EQ(activeFilterText({}), "");

    ts_.run([&] {
        region_->setValue("O");
        branches_->setSelected({"3", "2"});
        to_->setText("31/12/2024");
    });
    const std::vector<ActiveFilter> expected{{"Região de venda", "O'Brien & filhos (50%)"},
                                             {"Filial", "Praia; norte, Serra"},
                                             {"Data final", "31/12/2024"}};
    EXPECT_EQ(active(), expected);
    EXPECT_EQ(activeFilterText(expected),
              "Filtro(s) ativos: Região de venda: O'Brien & filhos (50%) | Filial: Praia; norte, Serra | "
              "Data final: 31/12/2024");
}

TEST_F(ActiveFilterTest, ASecondChoiceReplacesTheFirst) {
    ts_.run([&] {
        region_->setValue("S");
        from_->setText("01/01/2024");
    });
    ts_.run([&] {
        region_->clear();
        from_->setText("");
        branches_->setSelected({"1"});
    });
    EXPECT_EQ(activeFilterText(active()), "Filtro(s) ativos: Filial: Centro");
    // A typed text that is no entry of the list is no choice.
    ts_.run([&] { region_->set("text", "Nor"); });
    EXPECT_EQ(activeFilterText(active()), "Filtro(s) ativos: Filial: Centro");
}

// Saved filters of users 42 and 43 on dashboards 1 and 2.
class SavedFilterListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-sfl-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1), (2, 'Outro', "
            "1)");
        sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD) VALUES (101, 'REGIAO', 1), (201, 'REGIAO', "
            "2)");
        sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO) VALUES "
            "(12, '42', 1, 'Sul d''água \"já\"', 1), (11, '42', 1, 'Norte', 0), (13, '43', 1, 'Dele', 1), "
            "(14, '42', 2, 'Outro painel', 0)");
        sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
            "(1, 11, 101, '''Norte'''), (2, 12, 101, '''Sul'''), (3, 13, 101, '''Sul''')");
        ts_.run([&] {
            ts_.session().setModule(std::make_unique<session::TUniMainModule>(ts_.session(), config_));
            auto& page = ts_.session().createRoot<framework::TUniPage>("fmDashboard");
            list_ = std::make_unique<SavedFilterList>(page, "42", 1);
        });
    }
    void sql(const std::string& statement) { db_.connection().execute(statement); }
    std::string scalar(const std::string& statement) {
        return std::string(db_.connection().execute(statement).value(0, 0));
    }
    std::vector<ListItem> entries() {
        return ts_.eval([&] {
            list_->open();
            return list_->entries();
        });
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
    std::unique_ptr<SavedFilterList> list_;
};

TEST_F(SavedFilterListTest, ListsOnlyTheUsersFiltersOfTheDashboard) {
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}, {"12", "Sul d'água \"já\""}}));
    EXPECT_EQ(ts_.eval([&] { return list_->defaultId(); }), "12");
    EXPECT_TRUE(ts_.eval([&] { return list_->isDefault("12"); }));
    EXPECT_FALSE(ts_.eval([&] { return list_->isDefault("11") || list_->isDefault(""); }));
}

TEST_F(SavedFilterListTest, RemovingEveryFilterLeavesTheListEmptyAndOthersAlone) {
    ts_.run([&] { list_->remove("12"); });
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}}));
    EXPECT_EQ(ts_.eval([&] { return list_->defaultId(); }), "");
    ts_.run([&] { list_->remove("11"); });
    EXPECT_EQ(entries(), std::vector<ListItem>{});
    // The items went with their filters; other users' and dashboards' filters stay.
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',' ORDER BY ID) FROM FILTRO_USUARIO"), "13,14");
    EXPECT_EQ(scalar("SELECT STRING_AGG(CAST(ID AS TEXT), ',' ORDER BY ID) FROM FILTRO_USUARIO_ITENS"), "3");
    // An id that is gone, or no id at all, is no error.
    EXPECT_NO_THROW(ts_.run([&] {
        list_->remove("11");
        list_->remove("x');DROP TABLE FILTRO_USUARIO;--");
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO"), "2");
}

TEST_F(SavedFilterListTest, EachViewerKeepsItsOwnList) {
    std::unique_ptr<SavedFilterList> other;
    ts_.run([&] {
        auto& page = ts_.session().createRoot<framework::TUniPage>("fmDashboard2");
        other = std::make_unique<SavedFilterList>(page, "42", 2);
        other->open();
    });
    EXPECT_EQ(entries(), (std::vector<ListItem>{{"11", "Norte"}, {"12", "Sul d'água \"já\""}}));
    EXPECT_EQ(ts_.eval([&] { return other->entries(); }), (std::vector<ListItem>{{"14", "Outro painel"}}));
}

}  // namespace
