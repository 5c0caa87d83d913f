/*
 * Checks the functions that turn a rule's message template into text. They fill {CONSULTA_n_FIELD}
 * single values and <LOOP_n>…<FLOOP_n> row blocks for a shared e-mail body, a per-recipient body
 * and a one-row mobile text, and they build the comma-separated recipient list. Each test seeds
 * rules, stored queries, links and filters through NotificationFixture, then reads the links back
 * with readLinkedQueries before composing, so the composers see what the database holds. Expected
 * strings pin escaping, number formats, case rules and the start or whole of each error text.
 */
#include <gtest/gtest.h>

#include "NotificationFixture.hpp"
#include "notifications/NotificationComposer.hpp"

using namespace corvane;
using namespace corvane::notifications;

namespace {

// Three rows ordered by N. The second name holds HTML to show escaping, and rows 1 and 3 share one
// address, so a per-recipient body for that address gets two rows. TOTAL mixes 10.5 with whole
// numbers to show decimal formatting.
constexpr const char* kClients =
    "SELECT * FROM (VALUES (1, 'Ana', 10.5, 'ana@example.com'), (2, '<script>x</script>', 20, "
    "'bia@example.com'), (3, 'Ana 2', 30, 'ana@example.com')) AS T(N, CLIENTE, TOTAL, EMAIL) ORDER BY N";

class NotificationComposer : public test::NotificationFixture {
  protected:
    // Links are keyed by the rule id as a string; this returns one rule's list as
    // readLinkedQueries gives it.
    std::vector<LinkedQuery> queriesOf(int ruleId) {
        return readLinkedQueries(std::to_string(ruleId), conn());
    }
};

}  // namespace

TEST_F(NotificationComposer, SharedBodyFillsSingleValuesAndLoops) {
    addStoredQuery(7, kClients);
    addRule(1, "Email", 1, "");
    link(1, 7);
    EXPECT_EQ(composeSharedBody(queriesOf(1), "<p>Sem marcas</p>", conn()), "<p>Sem marcas</p>");
    // Shared body: the text between the markers is repeated once per row in query order, with each
    // {FIELD} taken from that row and HTML-escaped, and both markers stay in the output.
    EXPECT_EQ(composeSharedBody(queriesOf(1), "<LOOP_7><tr><td>{CLIENTE}</td></tr><FLOOP_7>", conn()),
              "<LOOP_7><tr><td>Ana</td></tr><tr><td>&lt;script&gt;x&lt;/script&gt;</td></tr>"
              "<tr><td>Ana 2</td></tr><FLOOP_7>")
        << "one copy per row, values escaped, markers kept";
    // Single values take the last row, so N=3 and TOTAL=30 come from row 3, not row 1.
    EXPECT_EQ(composeSharedBody(queriesOf(1), "Total {CONSULTA_7_TOTAL} <b>{CONSULTA_7_N}</b>", conn()),
              "Total 30 <b>3</b>")
        << "single values come from the last row";
    EXPECT_EQ(composeSharedBody(queriesOf(1), "{consulta_7_total}", conn()), "{consulta_7_total}")
        << "recognised only in the exact case";
    EXPECT_EQ(composeSharedBody(queriesOf(1), "{CONSULTA_7_NADA} {CONSULTA_8_TOTAL}", conn()),
              "{CONSULTA_7_NADA} {CONSULTA_8_TOTAL}")
        << "a field the query lacks, or another query's, stays as written";
    // Case rule traced: the uppercase form makes the placeholder known, and then the lowercase
    // copy before it is replaced too; on its own, as in the earlier check, the lowercase form is
    // left alone.
    EXPECT_EQ(composeSharedBody(queriesOf(1), "{consulta_7_total} {CONSULTA_7_TOTAL}", conn()), "30 30")
        << "once recognised, replaced ignoring case";
    // A block with no row placeholders gives nothing for any row, leaving only the two markers.
    EXPECT_EQ(composeSharedBody(queriesOf(1), "a<LOOP_7>sem campos<FLOOP_7>b", conn()), "a<LOOP_7><FLOOP_7>b")
        << "a block without row placeholders vanishes";
    EXPECT_EQ(composeSharedBody(queriesOf(1), "<FLOOP_7>{CLIENTE}<LOOP_7>", conn()),
              "<FLOOP_7>{CLIENTE}<LOOP_7>")
        << "closing marker first: nothing replaced";
}

TEST_F(NotificationComposer, RecipientBodyUsesTheRecipientsRows) {
    addStoredQuery(7, kClients);
    addRule(1, "Email", 0, "");
    link(1, 7);
    const std::string body = "Olá {CONSULTA_7_CLIENTE}: <LOOP_7><i>{TOTAL}</i><FLOOP_7>.";
    // Only rows whose EMAIL equals the address are used, here rows 1 and 3. The single value takes
    // the first of them (Ana), the block writes the opening marker before every row and the
    // closing marker once, and 10.5 is written with a decimal comma as 10,5.
    EXPECT_EQ(composeRecipientBody(queriesOf(1), body, "ana@example.com", conn()),
              "Olá Ana: <LOOP_7><i>10,5</i><LOOP_7><i>30</i><FLOOP_7>.")
        << "first row for single values; the opening marker repeats with each row";
    // No row matches this address exactly, so the single placeholder stays as written and the
    // block goes with its opening marker, leaving only the closing one.
    EXPECT_EQ(composeRecipientBody(queriesOf(1), body, "ANA@example.com", conn()),
              "Olá {CONSULTA_7_CLIENTE}: <FLOOP_7>.")
        << "addresses compare exactly; with no row the block and its opening marker go";

    // Query 8 has no EMAIL column, so composing throws; only the start of the message is checked.
    addStoredQuery(8, "SELECT 1 AS X");
    addRule(2, "Email", 0, "");
    link(2, 8);
    try {
        composeRecipientBody(queriesOf(2), "{CONSULTA_8_X}", "ana@example.com", conn());
        FAIL() << "a query without EMAIL cannot serve per-recipient bodies";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Erro no loop que monta o corpo do email: '", 0), 0u)
            << e.what();
    }
}

TEST_F(NotificationComposer, MobileBodyFromOneRowWithFilterValuesAndNumberFormats) {
    // The SQL takes a :VALOR parameter, bound from the link's filter stored as lowercase valor.
    // TOTAL, ZERO and NADA are declared numero below, TEXTO texto, and REGIAO has no declared
    // type.
    addStoredQuery(12,
                   "SELECT CAST(:VALOR AS NUMERIC) * 1 AS TOTAL, CAST(0 AS NUMERIC) AS ZERO, "
                   "CAST(NULL AS NUMERIC) AS NADA, CAST(NULL AS VARCHAR) AS TEXTO, 'Sul' AS REGIAO");
    for (const char* field : {"TOTAL", "ZERO", "NADA"}) addField(12, field, "numero");
    addField(12, "TEXTO", "texto");
    addRule(1, "Mobile", 0, "");
    addFilter(link(1, 12), "valor", "1234.5");
    // Traced: 1234.5 becomes 1.234,50, 0 becomes 0,00, a NULL numero also becomes 0,00, and a NULL
    // texto becomes an empty string, so the text ends right after the last slash; REGIAO is copied
    // as is.
    EXPECT_EQ(composeMobileBody(queriesOf(1),
                                "{CONSULTA_12_REGIAO}: {CONSULTA_12_TOTAL} / {CONSULTA_12_ZERO} / "
                                "{CONSULTA_12_NADA} /{CONSULTA_12_TEXTO}",
                                conn()),
              "Sul: 1.234,50 / 0,00 / 0,00 /")
        << "filter value bound by name ignoring case; NUMERO fields as #,##0.00";
    // A template with no placeholder yields an empty string rather than the template itself.
    EXPECT_EQ(composeMobileBody(queriesOf(1), "sem campos", conn()), "") << "no placeholder: nothing to send";

    // Query 13 returns no row and query 14 two rows; the mobile text needs exactly one, and both
    // cases throw the same message. Each rule id equals its query id.
    addStoredQuery(13, "SELECT 1 AS X WHERE 1 = 0");
    addStoredQuery(14, "SELECT 1 AS X UNION ALL SELECT 2");
    for (int consulta : {13, 14}) {
        addRule(consulta, "Mobile", 0, "");
        link(consulta, consulta);
        try {
            composeMobileBody(queriesOf(consulta), "{CONSULTA_" + std::to_string(consulta) + "_X}", conn());
            FAIL() << consulta;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "Erro ao enviar notificacao: Consulta só pode retornar um registro");
        }
    }
}

TEST_F(NotificationComposer, RecipientLists) {
    // User 4 repeats user 1's address and user 5 has an empty one, to exercise the skipping rules.
    conn().execute("INSERT INTO USUARIOS VALUES ('4', 'Ana de novo', 'ana@example.com'), ('5', 'Sem', '')");
    addRule(1, "Email", 1, "");
    // Taken in the order added, these users give the addresses empty, ana, ana, bia, ana: the
    // empty one and the direct repeat are dropped, while the final ana stays because the address
    // just before it is bia.
    for (const char* user : {"5", "1", "4", "2", "1"}) addRecipient(1, user);
    EXPECT_EQ(buildRecipientList("1", true, {}, conn(), conn()),
              "ana@example.com,bia@example.com,ana@example.com")
        << "an empty first address is skipped, and only a repeat of the last one";

    // Addresses from the query's EMAIL column: the second differs from the first only in letter
    // case and is left out of the list.
    addStoredQuery(7,
                   "SELECT * FROM (VALUES (1, 'x@example.com'), (2, 'X@Example.com'), (3, 'y@example.com')) "
                   "AS T(N, EMAIL) ORDER BY N");
    addRule(2, "Email", 0, "");
    link(2, 7);
    EXPECT_EQ(buildRecipientList("2", false, queriesOf(2), conn(), conn()), "x@example.com,y@example.com");

    // A second linked query without EMAIL makes the whole list fail. The inner catch checks the
    // message prefix and rethrows, so EXPECT_THROW still sees the runtime_error.
    addStoredQuery(8, "SELECT 1 AS X");
    link(2, 8);
    EXPECT_THROW(
        {
            try {
                buildRecipientList("2", false, queriesOf(2), conn(), conn());
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Erro na rotina monta lista de emails: '", 0), 0u)
                    << e.what();
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(NotificationComposer, LinkedQueriesOfSeveralRulesReadTogether) {
    addStoredQuery(7, "SELECT 7 AS X");
    addStoredQuery(8, "SELECT 8 AS X");
    for (int rule : {1, 2, 3}) addRule(rule, "Email", 0, "");
    // Link ids come from the fixture counter: this one is 101, the next 102, and rule 2's link
    // 103, which the last check reads as first + 2.
    const int first = link(1, 8);
    addFilter(first, "A", "1");
    addFilter(first, "b", "2");
    link(1, 7);
    link(2, 7);
    const auto linked = readLinkedQueries(std::vector<std::string>{"1", "2", "3"}, conn());
    // Rule 3 has no link and so no key in the map.
    ASSERT_EQ(linked.size(), 2u) << "a rule without linked queries has no entry";
    const auto& ofFirst = linked.at("1");
    ASSERT_EQ(ofFirst.size(), 2u);
    // Within a rule the links come back in the order they were made: query 8 was linked before
    // query 7.
    EXPECT_EQ(ofFirst[0].consultaId, "8");
    EXPECT_EQ(ofFirst[0].sql, "SELECT 8 AS X");
    // Filter names keep the case they were stored with, in the order added.
    EXPECT_EQ(ofFirst[0].filterValues,
              (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"b", "2"}}));
    EXPECT_EQ(ofFirst[1].consultaId, "7");
    EXPECT_TRUE(ofFirst[1].filterValues.empty());
    ASSERT_EQ(linked.at("2").size(), 1u);
    EXPECT_EQ(linked.at("2")[0].id, std::to_string(first + 2));
}
