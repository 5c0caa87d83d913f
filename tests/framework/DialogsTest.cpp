/*
 * Checks the dialog helpers on a TestSession, which runs code as a session event, records the ops
 * and batches it sends, and lets the test answer dialogs, press buttons, fire widget events and
 * signal the mask ready. Message, alert, confirm and toast ops are checked for kind, text and
 * buttons, and callbacks run only when an answer arrives in a later event. failureText,
 * toastFailure and alertFailure shape database error text, folding the whole message in as details
 * only for an administrator. The waitMask tests cover the order of showing the mask, running the
 * procedure and hiding the mask.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "support/LogCapture.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;

namespace {

TEST(Dialogs, OpsCarryTheirKindTextAndButtons) {
    test::TestSession ts;
    ts.run([&] {
        showMessage(ts.session(), "Mensagem");
        alertSuccess(ts.session(), "Feito");
        alertInfo(ts.session(), "Aviso");
        alertError(ts.session(), "Falhou");
        confirm(ts.session(), "Continuar?", [](bool) {});
        toast(ts.session(), ToastKind::Error, "Erro breve", 3000);
    });
    const auto dialogs = ts.ops("dialog");
    // Five dialog ops are expected, because the toast goes out under its own op kind.
    ASSERT_EQ(dialogs.size(), 5u);
    const Json ok = Json::array({"OK"});
    const struct {
        const char* kind;
        const char* text;
        Json buttons;
    } expected[] = {{"message", "Mensagem", ok},
                    {"success", "Feito", ok},
                    {"info", "Aviso", ok},
                    {"error", "Falhou", ok},
                    {"confirm", "Continuar?", Json::array({"SIM", "NÃO"})}};
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        EXPECT_EQ(dialogs[i]["kind"], expected[i].kind);
        EXPECT_EQ(dialogs[i]["text"], expected[i].text);
        EXPECT_EQ(dialogs[i]["buttons"], expected[i].buttons);
    }
    // showMessage takes no callback, so its op carries no "c" key to answer.
    EXPECT_FALSE(dialogs[0].contains("c")) << "nobody waits for the answer";
    EXPECT_EQ(dialogs[4]["icon"], "question");
    EXPECT_EQ(ts.toasts().at(0),
              (Json{{"op", "toast"}, {"kind", "error"}, {"text", "Erro breve"}, {"ms", 3000}}));
}

TEST(Dialogs, ConfirmCallbackRunsLaterWithTheAnswer) {
    const struct {
        Json reply;
        bool yes;
    } cases[] = {{"SIM", true}, {"NÃO", false}, {nullptr, false}};
    for (const auto& c : cases) {
        test::TestSession ts;
        std::vector<bool> answers;
        bool returned = false;
        ts.run([&] {
            confirm(ts.session(), "Excluir?", [&](bool yes) {
                answers.push_back(yes);
                alertInfo(ts.session(), "respondido");
            });
            returned = true;
        });
        EXPECT_TRUE(returned);
        EXPECT_TRUE(answers.empty()) << "nothing waits for the user";
        // Answering with the dialog's "c" key runs the callback in a new event, after the first
        // event has already returned.
        ts.answer(ts.lastDialog()["c"], c.reply);
        ASSERT_EQ(answers, std::vector<bool>{c.yes}) << c.reply;
        EXPECT_EQ(ts.lastDialog()["text"], "respondido") << "the callback's changes go out with its event";
        // A second answer with the same key does not run the callback again.
        ts.answer(ts.ops("dialog").front()["c"], c.reply);
        EXPECT_EQ(answers.size(), 1u) << "a callback answers once";
    }
}

TEST(Dialogs, AlertCallbackRunsOnOk) {
    test::TestSession ts;
    int closed = 0;
    ts.run([&] { alertError(ts.session(), "Falhou", [&] { ++closed; }); });
    EXPECT_EQ(closed, 0);
    // The callback runs only when OK is pressed, and once.
    ts.pressDialogButton("OK");
    EXPECT_EQ(closed, 1);
}

// A PostgreSQL message as libpq gives it: severity, two blanks, the message, then the statement and a caret.
constexpr const char* kDatabaseMessage =
    "ERROR:  column \"nada\" does not exist\nLINE 1: SELECT NADA FROM VENDAS\n               ^\n";

TEST(FailureText, PrefixSeparatorAndTheMessagesFirstLine) {
    const struct {
        const char* prefix;
        const char* message;
        const char* expected;
    } cases[] = {
        {"Erro ao carregar campos, verifique a consulta", kDatabaseMessage,
         "Erro ao carregar campos, verifique a consulta: ERROR: column \"nada\" does not exist"},
        {"Erro ao executar comando!", kDatabaseMessage,
         "Erro ao executar comando! ERROR: column \"nada\" does not exist"},
        {"Erro: ", "sem conexão", "Erro: sem conexão"},
        {"Erro ao salvar campos: '%s'", kDatabaseMessage,
         "Erro ao salvar campos: 'ERROR: column \"nada\" does not exist'"},
        {"Erro ao salvar registro! ", "", "Erro ao salvar registro! "},
        {"", "\r\n  valor   inválido (R$ 10,00)\r\nlinha 2", "valor inválido (R$ 10,00)"},
    };
    // Only the message's first line is kept, with runs of blanks collapsed and leading breaks
    // dropped, then joined to the prefix. After "consulta" the join is ": ", after "!" a space,
    // after a trailing space nothing, and a "%s" in the prefix is replaced instead. For example,
    // "\r\n  valor   inválido (R$ 10,00)\r\nlinha 2" gives "valor inválido (R$ 10,00)", and an
    // empty message leaves the prefix unchanged.
    for (const auto& c : cases) EXPECT_EQ(failureText(c.prefix, c.message), c.expected) << c.prefix;
}

TEST(FailureText, ToastAndAlertFoldTheWholeMessageForAnAdministratorAndLogIt) {
    test::TestSession ts;
    test::LogCapture log;
    ts.run([&] {
        // signIn(true) marks an administrator, whose toast and alert carry the whole message,
        // without its trailing newline, as details.
        ts.session().signIn(true);
        toastFailure(ts.session(), "Erro: ", kDatabaseMessage);
        alertFailure(ts.session(), "Erro ao salvar campos: '%s'", kDatabaseMessage);
        toastFailure(ts.session(), "Erro: ", "uma linha só");
    });
    const auto toasts = ts.ops("toast");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]["text"], "Erro: ERROR: column \"nada\" does not exist");
    EXPECT_EQ(toasts[0]["kind"], "error");
    // Error toasts last kErrorToastMs, not a duration chosen by the caller.
    EXPECT_EQ(toasts[0]["ms"], kErrorToastMs);
    EXPECT_EQ(toasts[0]["details"],
              "ERROR:  column \"nada\" does not exist\nLINE 1: SELECT NADA FROM VENDAS\n               ^");
    // The third call's one-line message has nothing to fold, so its toast has no details.
    EXPECT_FALSE(toasts[1].contains("details")) << "a one-line message has nothing to fold";
    const Json alert = ts.lastOp("dialog");
    EXPECT_EQ(alert["kind"], "error");
    EXPECT_EQ(alert["text"], "Erro ao salvar campos: 'ERROR: column \"nada\" does not exist'");
    EXPECT_EQ(alert["details"], toasts[0]["details"]);
    // The whole message, statement line included, goes to the log.
    EXPECT_NE(log.text().find("LINE 1: SELECT NADA FROM VENDAS"), std::string::npos) << log.text();
}

// The statement and its context are for administrators: any other session sees the first line only, and
// the log keeps the whole message.
TEST(FailureText, OtherSessionsGetNoDetails) {
    // Runs once with no sign-in and once signed in as a non-administrator. Neither gets details,
    // and both still log the full message.
    for (const bool signedIn : {false, true}) {
        test::TestSession ts;
        test::LogCapture log;
        ts.run([&] {
            if (signedIn) ts.session().signIn(false);
            toastFailure(ts.session(), "Erro: ", kDatabaseMessage);
            alertFailure(ts.session(), "Erro ao salvar campos: '%s'", kDatabaseMessage);
        });
        EXPECT_EQ(ts.toasts().at(0)["text"], "Erro: ERROR: column \"nada\" does not exist");
        EXPECT_FALSE(ts.toasts().at(0).contains("details")) << signedIn;
        EXPECT_FALSE(ts.lastOp("dialog").contains("details")) << signedIn;
        EXPECT_NE(log.text().find("LINE 1: SELECT NADA FROM VENDAS"), std::string::npos) << log.text();
    }
}

TEST(WaitMask, ProcedureRunsOnTheNextRoundTripAndTheMaskHidesAfterIt) {
    test::TestSession ts;
    bool ran = false;
    // The procedure does not run inside this event: the mask op goes out first, and the procedure
    // waits for the browser's ready answer.
    ts.run([&] { waitMask(ts.session(), "Carregando...", [&] { ran = true; }); });
    const Json shown = ts.lastOp("mask");
    EXPECT_EQ(shown["text"], "Carregando...");
    EXPECT_FALSE(ran) << "the browser paints the mask first";
    // Answers the mask's ready key, so the procedure runs now and a hide op follows it.
    ts.maskReady();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ts.lastOp("mask"), (Json{{"op", "mask"}, {"hide", true}}));
}

// A procedure that has something to show lifts its mask early, once: the mask is counted in the browser, so a
// second hide would take down another mask. Outside a procedure nothing is hidden.
TEST(WaitMask, AProcedureLiftsItsMaskOnceAndEarly) {
    test::TestSession ts;
    ts.run([&] {
        // Outside a procedure the lift sends nothing.
        liftWaitMask(ts.session());
        waitMask(ts.session(), "Carregando...", [&] {
            liftWaitMask(ts.session());
            liftWaitMask(ts.session());
            alertInfo(ts.session(), "depois");
        });
    });
    EXPECT_EQ(ts.ops("mask").size(), 1u) << "no hide outside the procedure";
    const std::size_t before = ts.ops().size();
    ts.maskReady();
    const auto ops = ts.ops();
    std::vector<std::string> sent;
    // Records the op kinds sent after ready, adding " hide" for hide ops. The double lift gives a
    // single hide, sent before the procedure's dialog, and no second hide at the end.
    for (std::size_t i = before; i < ops.size(); ++i)
        sent.push_back(ops[i].value("op", "") + (ops[i].contains("hide") ? " hide" : ""));
    EXPECT_EQ(sent, (std::vector<std::string>{"mask hide", "dialog"}));
}

TEST(WaitMask, HidesWhenTheProcedureFailsAndTheFailureIsLogged) {
    test::TestSession ts;
    test::LogCapture log;
    ts.run([&] {
        waitMask(ts.session(), "Processando", [&] {
            alertInfo(ts.session(), "antes da falha");
            throw std::runtime_error("consulta quebrou");
        });
    });
    // The mask op's "c" key is what the browser answers with. Clearing first leaves only the ops
    // of this round trip.
    const std::string ready = ts.lastOp("mask")["c"];
    ts.clear();
    ts.answer(ready, "ready");
    const auto ops = ts.ops();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]["text"], "antes da falha") << "what the procedure did before failing still goes out";
    // A throw in the procedure still sends the ops it made, then the hide, and the exception's
    // text is logged.
    EXPECT_EQ(ops[1]["hide"], true);
    EXPECT_NE(log.text().find("consulta quebrou"), std::string::npos);
}

TEST(Session, AnEventsChangesDialogsAndScriptsArriveAsOneBatchInOrder) {
    test::TestSession ts;
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        auto& button = page.create<TUniButton>("btnSalvar");
        button.onClick([&] {
            button.setCaption("Salvo");
            toast(ts.session(), ToastKind::Success, "ok", 1000);
            ts.session().sendScript("window.x = 1");
            button.setHint("feito");
        });
    });
    // Drops the setup's ops so that only the click's batch is counted.
    ts.clear();
    ts.fire("btnSalvar", "click");
    const auto batches = ts.batches();
    ASSERT_EQ(batches.size(), 1u);
    const Json& ops = batches[0]["ops"];
    // Both property changes merge into one set op ahead of the toast, and the script goes into the
    // batch's separate "js" list instead of ops.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]["op"], "set");
    EXPECT_EQ(ops[0]["p"], (Json{{"caption", "Salvo"}, {"hint", "feito"}}));
    EXPECT_EQ(ops[1]["op"], "toast");
    EXPECT_EQ(batches[0]["js"], Json::array({"window.x = 1"}));
}

}  // namespace
