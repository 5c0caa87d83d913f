/*
 * Drives the notification screen through a test session: it fires widget events the way the
 * browser would and then checks the rows these events leave in the database. For sends, it checks
 * the mail that a peer SMTP process receives. The fixture prepares everything before the first
 * event. It creates a private home folder and starts a server on the test schema. It registers the
 * filter form and stores query 7, then installs a main module with user key 1 and opens the
 * notification form on a page. Each test then works only through `ts_.fire`, reading results back
 * with `scalar`, the grid queries, the SMTP peer and the toast list.
 */
#include <gtest/gtest.h>

#include "NotificationFixture.hpp"
#include "framework/Random.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "notifications/fmCadFiltroNotificacao.hpp"
#include "notifications/fmNotificacao.hpp"
#include "session/MainModule.hpp"
#include "support/PeerProcess.hpp"
#include "support/ServerOnSchema.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using framework::Json;
using test::PeerProcess;

namespace {

class NotificationScreen : public test::NotificationFixture {
  protected:
    void SetUp() override {
        // A random suffix keeps separate runs from sharing a home folder; the destructor deletes
        // it again.
        home_ = std::filesystem::temp_directory_path() / ("corvane-notif-" + framework::randomHex(4));
        // The extra configuration points the server at the peer process's CA file and sets the
        // SMTP time limit used when a test sends through the peer below.
        server_ = test::startServerOnSchema(
            db_, home_, "ArquivoCA=" + PeerProcess::caFile().string() + "\nSmtpTempoLimite=20\n");
        // `screens()` is a shared registry, so the filter form is added only when no earlier test
        // registered it.
        if (!framework::screens().hasForm("fmCadFiltroNotificacao")) {
            framework::screens().addForm<notifications::TfmCadFiltroNotificacao>("fmCadFiltroNotificacao");
        }
        // Stored query 7 takes a `:REGIAO` parameter and returns one column, SAUDACAO, with
        // non-ASCII text on both sides. The first test's body macro `{CONSULTA_7_SAUDACAO}` and
        // its filter REGIAO both refer to this query.
        addStoredQuery(7, "SELECT 'Olá ' || CAST(:REGIAO AS VARCHAR) || ' €' AS SAUDACAO");
        // The main module is installed before the form is created, so the form is built in a
        // session that already has its module and user key.
        ts_.run([&] {
            auto module = std::make_unique<session::TUniMainModule>(ts_.session(), server_->config());
            module->UserKey = "1";
            ts_.session().setModule(std::move(module));
            ts_.session().createRoot<framework::TUniPage>("MainForm").create<notifications::TfmNotificacao>();
        });
    }
    ~NotificationScreen() override { std::filesystem::remove_all(home_); }

    std::filesystem::path home_;
    std::unique_ptr<server::TUniServerModule> server_;
    test::TestSession ts_;  // goes before the server module, whose settings its main module reads
};

}  // namespace

// Walks the whole e-mail flow. It creates and saves a rule, then edits it to add query 7, sets the
// REGIAO filter to Sul and adds two users. Finally it sends from the rule grid and checks the
// mail, the log row and that no toast was shown.
TEST_F(NotificationScreen, AnAdministratorDefinesAnEmailRuleWithAFilteredQueryAndSendsItToTwoUsers) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    // The fixture's `useSmtp` directs sending to the peer's port.
    useSmtp(smtp.port());

    ts_.fire("btnNovo", "click");
    ts_.fire("cbTipo", "change", {.states = {{"cbTipo", {{"text", "Email"}}}}});  // enables the "Email" tab
    // The `states` map carries the widget values the client sends with the event. The non-ASCII
    // description and subject exercise text encoding through the save.
    ts_.fire("btnSalvar", "click",
             {.states = {{"edDescricao", {{"text", "Resumo diário"}}},
                         {"ckAtivo", {{"checked", true}}},
                         {"ckUserDest", {{"checked", true}}},
                         {"edAssunto", {{"text", "Resumo € 🚀"}}},
                         {"edCorpo", {{"text", "<p>{CONSULTA_7_SAUDACAO}</p>"}}}}});
    // Joining the columns with '|' checks every saved field in one comparison; both check boxes
    // are stored as 1.
    EXPECT_EQ(
        scalar("SELECT DESCRICAO || '|' || TIPO || '|' || ATIVO || '|' || USER_DEST || '|' || CORPO_MENSAGEM "
               "FROM NOTIFICACAO"),
        "Resumo diário|Email|1|1|<p>{CONSULTA_7_SAUDACAO}</p>");

    ts_.fire("btnEditar", "click");
    // The combo value "7" selects the stored query added in SetUp.
    ts_.fire("btnAddConsulta", "click", {.states = {{"cbConsultas", {{"value", "7"}}}}});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM NOTIFICACAO_QUERY WHERE ID_CONSULTA = 7"), "1");
    // Clicks button 0 in column 3 of the first query row. The filter row it opens carries REGIAO,
    // the parameter name taken from query 7's SQL.
    ts_.fire("gridConsultas", "action", {.data = {{"key", 0}, {"col", 3}, {"btn", 0}}});
    EXPECT_EQ(scalar("SELECT MACRO_PARAM FROM NOTI_QUERY_FILTRO"), "REGIAO");
    ts_.fire("btnEditarFiltro", "click");
    ts_.fire("btnSalvarFiltro", "click", {.states = {{"edValor", {{"text", "Sul"}}}}});
    EXPECT_EQ(scalar("SELECT VALOR FROM NOTI_QUERY_FILTRO"), "Sul");

    // Selecting rows 0 and 1 of the user grid adds users 1 and 2 as recipients.
    ts_.fire("btnAddEmail", "click", {.states = {{"gridUsuarios", {{"selected", Json::array({0, 1})}}}}});
    EXPECT_EQ(
        scalar("SELECT STRING_AGG(SEQ_PLA_USUARIO, ',' ORDER BY SEQ_PLA_USUARIO) FROM NOTIFICACAO_USER"),
        "1,2");
    ts_.fire("btnSalvar", "click");

    // The same kind of button action on the first rule row starts the send.
    ts_.fire("gridNotificacoes", "action", {.data = {{"key", 0}, {"col", 3}, {"btn", 0}}});
    ts_.maskReady();
    // The ASSERT on the size stops the test before the loop when fewer than two messages arrived.
    const auto received = smtp.waitFor(2);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& record : received) {
        // Query 7 runs with REGIAO = Sul, giving 'Olá ' || 'Sul' || ' €' = "Olá Sul €". That
        // result replaces the macro inside the template's `<p>` element.
        EXPECT_EQ(test::decodeMail(record).body, "<p>Olá Sul €</p>");
    }
    // `scalar` reads the first row, so this also relies on the send leaving one log row first.
    EXPECT_EQ(scalar("SELECT STATUS || '|' || MENSAGEM FROM NOTIFICACAO_LOG"),
              "SUCESSO|Email enviado com sucesso");
    EXPECT_TRUE(ts_.toasts().empty());
}

// For each recipient kind, the user grid lists everyone, narrows to "Bia" for the filter value
// "bI" (so case is ignored), and returns to the full list when the filter is emptied.
TEST_F(NotificationScreen, BothUserListsNarrowByName) {
    // Devices exist only for users 1 and 2, which is what limits the mobile grid to two names.
    conn().execute(
        "INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI) VALUES (1, '1', 't1', 'i1'), "
        "(2, '2', 't2', 'i2')");
    ts_.fire("btnNovo", "click");
    const struct {
        const char* kind;
        const char* grid;
        std::vector<std::string> everyone;
    } lists[] = {{"Email", "gridUsuarios", {"Ana", "Bia", "Caio"}},
                 {"Mobile", "gridUsuariosMobile", {"Ana", "Bia"}}};  // only users with a device
    for (const auto& list : lists) {
        // The kind enables its tab; the rule's own users as recipients, the e-mail "Destinatários" tab.
        ts_.fire("cbTipo", "change",
                 {.states = {{"cbTipo", {{"text", list.kind}}}, {"ckUserDest", {{"checked", true}}}}});
        // A reference to the grid's own dataset. `names()` walks it inside `ts_.eval`, so each
        // call sees the rows as left by the latest event.
        auto& users = ts_.widget<framework::TUniDBGrid>(list.grid).dataSource()->query();
        const auto names = [&] {
            return ts_.eval([&] {
                std::vector<std::string> shown;
                // Iterating moves the dataset's cursor; `first()` restarts it on every call.
                for (users.first(); !users.eof(); users.next())
                    shown.push_back(users.field("NOME_USUARIO").asString());
                return shown;
            });
        };
        EXPECT_EQ(names(), list.everyone) << list.grid;
        // Column 0 is the name column of both grids.
        ts_.fire(list.grid, "colfilter", {.data = {{"col", 0}, {"value", "bI"}}});
        EXPECT_EQ(names(), std::vector<std::string>{"Bia"}) << list.grid;
        // An empty value removes the filter instead of matching nothing.
        ts_.fire(list.grid, "colfilter", {.data = {{"col", 0}, {"value", ""}}});
        EXPECT_EQ(names(), list.everyone) << list.grid;
    }
}
