/*
 * Drives the window that saves a viewer's filter choices, through a test session over a migrated
 * test database. SetUp creates a dashboard with filters 101, 103 and 104, and a main module for
 * user 42 saving on dashboard 1. save() puts the id-to-value JSON on the module, opens the window
 * modally, then clicks btnSave with the name and default box as typed. shown() returns the last
 * dialog's text, or empty when there is none. The tests then read FILTRO_USUARIO and its
 * FILTRO_USUARIO_ITENS rows back with SQL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "dashboard/fmFiltroUsuario.hpp"
#include "server/Atualizador.hpp"
#include "session/MainModule.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::Json;
namespace fs = std::filesystem;

namespace {

// A dashboard with three filters and a session of user 42 about to save the viewer's choices.
class FiltroUsuarioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The migration gets a folder of its own named after the schema, which is removed once it
        // returns.
        const fs::path logFolder = fs::temp_directory_path() / ("corvane-fu-" + db_.schema());
        server::Atualizador(db_.connection(), logFolder).runSchemaMigration();
        fs::remove_all(logFolder);
        // The module built below is given the test database's address through this config.
        config_.databaseAddress = db_.settings().address;
        sql("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        sql("INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel', 1)");
        sql("INSERT INTO DASHFILTROS (ID, MACRO, ID_DASHBOARD) VALUES (101, 'REGIAO', 1), (103, 'DATA_INI', "
            "1), "
            "(104, 'VALOR', 1)");
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), config_);
            module->UserKey = "42";
            module->SaveFilterDashboardId = "1";
            ts_.session().setModule(std::move(module));
        });
    }

    void sql(const std::string& statement) { db_.connection().execute(statement); }
    std::string scalar(const std::string& statement) {
        return std::string(db_.connection().execute(statement).value(0, 0));
    }

    // Opens the window over the values and presses "Novo" with the name and the default box as typed.
    void save(const std::string& values, const std::string& description, bool isDefault) {
        ts_.run([&] {
            // The values must be on the module before the window opens.
            session::UniMainModule(ts_.session()).SaveFilterValues = values;
            ts_.session().createRoot<dashboard::TfmFiltroUsuario>().showModal();
        });
        ts_.clear();
        ts_.fire(
            "btnSave", "click",
            {.states = {{"UniEdit1", {{"text", description}}}, {"UniCheckBox1", {{"checked", isDefault}}}}});
        ts_.settle();
    }
    std::string shown() {
        const Json dialog = ts_.lastDialog();
        return dialog.is_null() ? std::string() : dialog.value("text", "");
    }

    test::TestDatabase db_;
    server::ServerConfig config_;
    test::TestSession ts_;
};

// The keys are the DASHFILTROS ids created in SetUp. 101 holds a quoted list with a doubled quote,
// which is stored verbatim.
const std::string kValues = R"({"101":"'Norte','O''BRIEN'","103":"20/12/2024","104":"1"})";

TEST_F(FiltroUsuarioTest, SavesTheFilterWithItsItemsAndOneDefaultPerUser) {
    save(kValues, "Regiões do Norte – ação", true);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(scalar("SELECT DESCRICAO || '|' || SEQ_PLA_USUARIO || '|' || ID_DASHBOARD || '|' || PADRAO "
                     "FROM FILTRO_USUARIO"),
              "Regiões do Norte – ação|42|1|1");
    EXPECT_EQ(scalar("SELECT STRING_AGG(ID_DASHFILTROS || '=' || VALOR_FILTRO, ';' ORDER BY FUI.ID) "
                     "FROM FILTRO_USUARIO_ITENS FUI JOIN FILTRO_USUARIO FU ON FU.ID = FUI.ID_FILTRO_USER"),
              "101='Norte','O''BRIEN';103=20/12/2024;104=1");
    // A successful save removes the window from the session's roots.
    EXPECT_FALSE(ts_.eval([&] {
        const auto& roots = ts_.session().roots();
        return std::any_of(roots.begin(), roots.end(),
                           [](const auto& r) { return r->name() == "fmFiltroUsuario"; });
    }));

    // The same user already has a default, so the dialog names it and nothing is added.
    save(kValues, "Outro padrão", true);
    EXPECT_EQ(shown(), "Já existe um filtro padrão cadastrado: Regiões do Norte – ação");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO"), "1");

    save(kValues, "Mesmas escolhas", false);
    // Empty choices still save a filter, one with no items.
    save("{}", "Sem escolhas", false);
    EXPECT_EQ(
        scalar(
            "SELECT STRING_AGG(DESCRICAO || ':' || PADRAO || ':' || "
            "(SELECT COUNT(*) FROM FILTRO_USUARIO_ITENS I WHERE I.ID_FILTRO_USER = FU.ID), ',' ORDER BY ID) "
            "FROM FILTRO_USUARIO FU"),
        "Regiões do Norte – ação:1:3,Mesmas escolhas:0:3,Sem escolhas:0:0");

    // Another user's default is no obstacle.
    ts_.run([&] { session::UniMainModule(ts_.session()).UserKey = "7"; });
    save(kValues, "Do outro", true);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO WHERE PADRAO = 1"), "2");
}

// A multi-select value too long for an item fails the whole save: no filter is left without its items.
TEST_F(FiltroUsuarioTest, AFailingItemSavesNothing) {
    std::string ids;
    // This builds '1000','1001' and so on: twelve ids of six characters plus eleven commas, 83
    // characters in all.
    for (int id = 1000; id < 1012; ++id) ids += (ids.empty() ? "'" : ",'") + std::to_string(id) + "'";
    ASSERT_GT(ids.size(), 50u);
    save(R"({"101":"'Norte'","104":")" + ids + R"("})", "Longo demais", true);
    // rfind at position 0 tests that the message starts with this prefix.
    EXPECT_EQ(shown().rfind("Erro ao salvar filtro do usuario: '", 0), 0u) << shown();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO_ITENS"), "0");

    // A default can still be saved afterwards.
    save(kValues, "Curto", true);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO_ITENS"), "3");
}

TEST_F(FiltroUsuarioTest, NameIsRequiredAndAtMost200Characters) {
    // Blank and all-space names get a dialog and write nothing.
    for (const std::string blank : {"", "   "}) {
        save(kValues, blank, false);
        EXPECT_NE(shown(), "") << "'" << blank << "'";
    }
    // 201 characters is refused, while exactly 200 is stored whole.
    save(kValues, std::string(201, 'x'), false);
    EXPECT_NE(shown(), "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO"), "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM FILTRO_USUARIO_ITENS"), "0");

    save(kValues, std::string(200, 'x'), false);
    EXPECT_EQ(scalar("SELECT LENGTH(DESCRICAO) FROM FILTRO_USUARIO"), "200");
}

}  // namespace
