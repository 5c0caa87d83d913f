/*
 * Tests the dashboard designer operations: deleting a dashboard with everything that refers to it,
 * checking whether it sits in a user's menu, saving and clearing placements, loading filters from
 * the stored queries, and reordering filters. The fixture seeds two dashboards with the same set
 * of related rows, so every check on dashboard 100 can also confirm that 200 stayed untouched.
 * footprint, placements and filters read the tables back as short texts, and failOn installs a
 * trigger that raises inside the operation under test, so the tests can check that a failure part
 * way leaves every row as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "designer/DashboardDesign.hpp"
#include "support/MigratedSchema.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane;

namespace {

using Texts = std::vector<std::string>;

// A migrated private schema with dashboard 100 (two filters, two placements, a saved user filter, a share,
// a menu option granted to two users and a favourite) and dashboard 200 beside it, which nothing here may
// touch. Indicator 20 drills down to 21; their stored queries use macros and parameters.
class DashboardDesignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::migrateWithMenus(db_, "corvane-design-");
        // A failed migration leaves no schema to seed, so the inserts are skipped and the test
        // ends on that failure.
        if (HasFatalFailure()) return;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        // Query 10 uses macro FILIAL and parameter DATA_INI; query 11 adds macro VENDEDOR and
        // repeats both, which the filter-loading test counts on.
        sql("INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA) VALUES "
            "(10, 'Vendas', 'SELECT * FROM V WHERE 1=1 &FILIAL AND DATA >= :DATA_INI', 1), "
            "(11, 'Detalhe', 'SELECT * FROM V WHERE 1=1 &VENDEDOR AND DATA >= :DATA_INI AND &FILIAL', 1)");
        // Indicator 20 is a chart with drill-down to 21; 21 has none.
        sql("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, DRILLDOWN, "
            "ID_IND_DRILLDOWN) VALUES (20, 'Vendas', 'Grafico', 10, 1, 1, 21), (21, 'Detalhe', 'Tabela', 11, "
            "1, 0, "
            "NULL)");
        // Row ids are the dashboard id with a suffix appended, so for 100 the filters are 1001 and
        // 1002, placements 1003 and 1004, the user filter 1005, its item 1006, the share 1007, the
        // menu option 1008, menu items 10090 and 10091 and the favourite 10092.
        for (int dashboard : {100, 200}) {
            const std::string id = std::to_string(dashboard);
            sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (" + id + ", 'D" + id +
                "', 1)");
            sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD, TP_MACRO_PARAM, ID_ORDENACAO) VALUES (" +
                id + "1, 'A', " + id + ", 1, 10), (" + id + "2, 'B', " + id + ", 1, 20)");
            sql("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, TOP, \"left\", LARGURA, ALTURA) "
                "VALUES "
                "(" +
                id + "3, " + id + ", 20, 0, 0, 600, 400), (" + id + "4, " + id + ", 21, 400, 0, 600, 350)");
            sql("INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO) VALUES (" + id +
                "5, '7', " + id + ", 'Meu')");
            sql("INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO) VALUES "
                "(" +
                id + "6, " + id + "5, " + id + "1, 'X')");
            sql("INSERT INTO DASHCOMPARTILHA (ID, OBJETO, SEQ_PLA_USUARIO, ID_DASHBOARD) VALUES (" + id +
                "7, 'x', '7', " + id + ")");
            sql("INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ID_DASHBOARD) VALUES (" + id +
                "8, 1, 'D" + id + "', 'fmDashboard', " + id + ")");
            sql("INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (" + id + "90, " + id +
                "8, '7'), (" + id + "91, " + id + "8, '8')");
            sql("INSERT INTO FAVORITOS (ID, ID_DASHBOARD, SEQ_PLA_USUARIO) VALUES (" + id + "92, " + id +
                ", '7')");
        }
    }

    db::Connection& conn() { return db_.connection(); }
    void sql(const std::string& statement) { conn().execute(statement); }
    // Returns the first column of every row as text, in result order.
    Texts column(const std::string& statement) {
        const db::Result result = conn().execute(statement);
        Texts texts;
        for (int row = 0; row < result.rowCount(); ++row) texts.emplace_back(result.value(row, 0));
        return texts;
    }
    // Rows of every table that holds something of a dashboard, as "TABLE:count", for one dashboard id.
    Texts footprint(int dashboard) {
        const std::string id = std::to_string(dashboard);
        Texts counts;
        for (const auto& [table, where] : std::vector<std::pair<std::string, std::string>>{
                 {"CADDASHBOARD", "ID = " + id},
                 {"DASHFILTROS", "ID_DASHBOARD = " + id},
                 {"DASHINDICADOR", "ID_DASHBOARD = " + id},
                 {"FILTRO_USUARIO", "ID_DASHBOARD = " + id},
                 {"FILTRO_USUARIO_ITENS", "ID_FILTRO_USER = " + id + "5"},
                 {"DASHCOMPARTILHA", "ID_DASHBOARD = " + id},
                 {"FAVORITOS", "ID_DASHBOARD = " + id},
                 {"MENU_OPCOES", "ID_DASHBOARD = " + id},
                 {"MENU_ITENS", "ID_MENUOPCAO = " + id + "8"}})
            counts.push_back(table + ":" + column("SELECT COUNT(*) FROM " + table + " WHERE " + where)[0]);
        return counts;
    }
    // Each placement reads "indicator@left,top widthxheight/IND_FILTRO", in ID order, which is the
    // order rows were inserted.
    Texts placements(int dashboard) {
        return column(
            "SELECT ID_INDICADOR || '@' || \"left\" || ',' || TOP || ' ' || LARGURA || 'x' || ALTURA || "
            "'/' || IND_FILTRO FROM DASHINDICADOR WHERE ID_DASHBOARD = " +
            std::to_string(dashboard) + " ORDER BY ID");
    }
    // Each filter reads "MACRO:TP_MACRO_PARAM:ID_ORDENACAO", sorted by order and then id.
    Texts filters(int dashboard) {
        return column(
            "SELECT MACRO || ':' || TP_MACRO_PARAM || ':' || ID_ORDENACAO FROM DASHFILTROS WHERE "
            "ID_DASHBOARD = " +
            std::to_string(dashboard) + " ORDER BY ID_ORDENACAO, ID");
    }
    // A real failure of PostgreSQL inside the statements under test: a trigger that refuses the rows
    // matching `condition` of `table` on `operation`.
    void failOn(const std::string& table, const std::string& operation, const std::string& condition) {
        // The function is created without OR REPLACE, so failOn can be called only once per test;
        // later triggers reuse refuse_row directly.
        sql("CREATE FUNCTION refuse_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "RAISE EXCEPTION 'recusado pelo teste'; END $$");
        // A DELETE trigger sees only the old row and INSERT or UPDATE triggers the new one, so the
        // condition must name the right record.
        const std::string row = operation == "DELETE" ? "OLD" : "NEW";
        // The first "ROW" in the condition becomes OLD or NEW, for example "ROW.ID = 100" becomes
        // "OLD.ID = 100"; a condition without "ROW" makes replace throw std::out_of_range.
        sql("CREATE TRIGGER refuse BEFORE " + operation + " ON " + table + " FOR EACH ROW WHEN (" +
            std::string(condition).replace(condition.find("ROW"), 3, row) +
            ") EXECUTE FUNCTION refuse_row()");
    }

    test::TestDatabase db_;
};

// What the footprint of a dashboard with no rows left anywhere reads.
const Texts kEmptyFootprint{"CADDASHBOARD:0",   "DASHFILTROS:0",          "DASHINDICADOR:0",
                            "FILTRO_USUARIO:0", "FILTRO_USUARIO_ITENS:0", "DASHCOMPARTILHA:0",
                            "FAVORITOS:0",      "MENU_OPCOES:0",          "MENU_ITENS:0"};
// What the seed gives each dashboard: one share, favourite and menu option, two filters,
// placements and menu items.
const Texts kFullFootprint{"CADDASHBOARD:1",   "DASHFILTROS:2",          "DASHINDICADOR:2",
                           "FILTRO_USUARIO:1", "FILTRO_USUARIO_ITENS:1", "DASHCOMPARTILHA:1",
                           "FAVORITOS:1",      "MENU_OPCOES:1",          "MENU_ITENS:2"};

TEST_F(DashboardDesignTest, DeletingLeavesNoRowPointingAtTheDashboardAndOthersUntouched) {
    designer::deleteDashboard(conn(), 100);
    EXPECT_EQ(footprint(100), kEmptyFootprint);
    EXPECT_EQ(footprint(200), kFullFootprint);
}

// True only where user "7" has a menu item for dashboard 100; user "9" has none, and dashboard 300
// does not exist.
TEST_F(DashboardDesignTest, OnlyTheUsersOwnMenuRefusesTheDeletion) {
    EXPECT_TRUE(designer::dashboardInUserMenu(conn(), 100, "7"));
    EXPECT_FALSE(designer::dashboardInUserMenu(conn(), 100, "9"));
    EXPECT_FALSE(designer::dashboardInUserMenu(conn(), 300, "7"));
}

TEST_F(DashboardDesignTest, ADeletionThatFailsInTheMiddleLeavesEveryRow) {
    failOn("CADDASHBOARD", "DELETE", "ROW.ID = 100");
    EXPECT_ANY_THROW(designer::deleteDashboard(conn(), 100));
    // The trigger refuses one of the deletes, and the full footprint afterwards shows the earlier
    // deletes of the same call were undone too.
    EXPECT_EQ(footprint(100), kFullFootprint);
}

TEST_F(DashboardDesignTest, SavingReplacesThePlacementsInCanvasOrder) {
    // Each placement is indicator, IND_FILTRO, left, top, width, height; an indicator may be
    // placed twice, and 1001 is stored though no such indicator is seeded.
    designer::saveLayout(conn(), 100,
                         {{21, 0, 301, 320, 600, 350}, {21, 0, 10, 20, 300, 200}, {1001, 1, 5, 6, 300, 200}});
    EXPECT_EQ(placements(100), (Texts{"21@301,320 600x350/0", "21@10,20 300x200/0", "1001@5,6 300x200/1"}));
    // An empty layout removes every placement of 100 and none of 200.
    designer::saveLayout(conn(), 100, {});
    EXPECT_EQ(placements(100), Texts{});
    EXPECT_EQ(placements(200).size(), 2u);
}

// Save and clear each run as one transaction: a statement refused in the middle leaves the placements as
// they were before.
TEST_F(DashboardDesignTest, ASaveOrClearThatFailsLeavesThePlacementsAsTheyWere) {
    const Texts before = placements(100);
    failOn("DASHINDICADOR", "INSERT", "ROW.ID_INDICADOR = 21");
    // The first placement inserts and the second is refused; the old placements must return, so
    // the delete of the old rows is undone too.
    EXPECT_ANY_THROW(designer::saveLayout(conn(), 100, {{20, 0, 1, 2, 3, 4}, {21, 0, 5, 6, 7, 8}}));
    EXPECT_EQ(placements(100), before);

    sql("DROP TRIGGER refuse ON DASHINDICADOR");
    sql("CREATE TRIGGER refuse BEFORE DELETE ON DASHINDICADOR FOR EACH ROW WHEN (OLD.ID_INDICADOR = 21) "
        "EXECUTE FUNCTION refuse_row()");
    // The existing placement of indicator 21 is refused on delete, so the clear must keep the
    // placement of indicator 20 as well.
    EXPECT_ANY_THROW(designer::clearLayout(conn(), 100));
    EXPECT_EQ(placements(100), before);
    sql("DROP TRIGGER refuse ON DASHINDICADOR");
    designer::clearLayout(conn(), 100);
    EXPECT_EQ(placements(100), Texts{});
}

// The placed chart's query and its drill-down target's query both count, each name once per kind, numbered
// after the filters already there; a second run finds nothing new.
TEST_F(DashboardDesignTest, LoadingFiltersAddsEachMacroAndParameterOnce) {
    sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD, TP_MACRO_PARAM, ID_ORDENACAO) VALUES "
        "(1003, 'C', 100, 0, 30)");
    // Three new names: FILIAL as a macro (1) at 40 and DATA_INI as a parameter (0) at 50 from
    // query 10, then VENDEDOR at 60 from the drill-down's query 11; existing A, B and C stay.
    EXPECT_EQ(designer::loadFilters(conn(), 100), 3);
    EXPECT_EQ(filters(100),
              (Texts{"A:1:10", "B:1:20", "C:0:30", "FILIAL:1:40", "DATA_INI:0:50", "VENDEDOR:1:60"}));
    EXPECT_EQ(designer::loadFilters(conn(), 100), 0);
}

TEST_F(DashboardDesignTest, LoadingFiltersIsAllOrNothing) {
    // Query 11 now names a macro that makes loadFilters throw; FILIAL and DATA_INI from query 10
    // must not remain either.
    sql("UPDATE CADCONSULTA SET QUERY = 'SELECT 1 WHERE 1=1 &UM_NOME_DE_MACRO_LONGO_DEMAIS' WHERE ID = 11");
    const Texts before = filters(100);
    EXPECT_ANY_THROW(designer::loadFilters(conn(), 100));
    EXPECT_EQ(filters(100), before);
}

TEST_F(DashboardDesignTest, ADashboardWithoutIndicatorsLoadsNoFilters) {
    sql("DELETE FROM DASHINDICADOR WHERE ID_DASHBOARD = 100");
    // With no placements there are no queries to read, so nothing is added.
    EXPECT_EQ(designer::loadFilters(conn(), 100), 0);
}

TEST_F(DashboardDesignTest, MovingAFilterRenumbersTheOrderInTens) {
    sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD, TP_MACRO_PARAM, ID_ORDENACAO) VALUES "
        "(1003, 'C', 100, 1, 30), (1004, 'D', 100, 1, 40)");
    struct Case {
        std::int64_t filter;
        int target;
        Texts order;
    };
    // The moved filter goes before the one now at the target position, a target equal to the count
    // puts it last, and all orders are renumbered 10, 20, and so on; for example A,D,B,C with A to
    // 3 gives D,B,A,C.
    for (const Case& c : {Case{1004, 1, {"A:1:10", "D:1:20", "B:1:30", "C:1:40"}},
                          Case{1001, 3, {"D:1:10", "B:1:20", "A:1:30", "C:1:40"}},
                          Case{1001, 4, {"D:1:10", "B:1:20", "C:1:30", "A:1:40"}},
                          Case{1003, 0, {"C:1:10", "D:1:20", "B:1:30", "A:1:40"}}}) {
        designer::moveFilter(conn(), 100, c.filter, c.target);
        EXPECT_EQ(filters(100), c.order) << c.filter << " to " << c.target;
    }
    // Moves on 100 must leave the order of 200 as seeded.
    EXPECT_EQ(filters(200), (Texts{"A:1:10", "B:1:20"}));
}

}  // namespace
