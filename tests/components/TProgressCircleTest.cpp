/*
 * Tests the progress ring component in three parts: how text is escaped into a single-quoted
 * script literal, how whole numbers are rounded and given dot thousands separators, and the HTML a
 * ring writes for an indicator seeded into a migrated test database. The fixture seeds four
 * Progress indicators over one query and draws each ring over an open query whose SELECT returns a
 * fixed PCT of 37.5 and TOTAL of 1234567.5. The emitted script is run under node, where a minimal
 * jQuery prints the circleProgress options as JSON, so the checks see what a browser would
 * receive. Tests that need node skip when it is missing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "components/TProgressCircle.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Atualizador.hpp"
#include "support/TestDatabase.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using namespace corvane::framework;
using components::scriptStringLiteral;
using components::TProgressCircle;

namespace {

// Hostile and everyday captions a ring must show literally.
const std::string kCaptions[] = {
    "Meta d'água",
    "Taxa \"real\" (%) & $",
    R"(C:\temp\novo)",
    "fim </script><script>alert(1)</script>",
    "<!-- <script> -->",
    "linha 1\nlinha 2\r\n\tfim",
    "separadores \u2028 e \u2029",
    std::string(5000, '\''),
};

TEST(ScriptString, EscapesWhatCouldEndTheStringOrTheScript) {
    const std::pair<std::string, std::string> cases[] = {
        {"Meta d'água", R"('Meta d\'água')"},
        {"diz \"oi\"", R"('diz \"oi\"')"},
        {R"(C:\temp)", R"('C:\\temp')"},
        {"</script>", R"('\x3C/script\x3E')"},
        {"<!--", R"('\x3C!--')"},
        {"a\nb\r\tc", R"('a\nb\r\x09c')"},
        {"\u2028\u2029", R"('\u2028\u2029')"},
        {"", "''"},
    };
    // The streamed text names the failing input in the gtest message.
    for (const auto& [text, literal] : cases) EXPECT_EQ(scriptStringLiteral(text), literal) << text;
}

TEST(ScriptString, WholeNumbersWithThousandsDotsAndHalvesAwayFromZero) {
    const std::pair<double, std::string> cases[] = {
        {37.5, "38"},
        {-37.5, "-38"},
        {2.5, "3"},
        {0.4, "0"},
        {-0.4, "0"},
        {999.5, "1.000"},
        {1234567.5, "1.234.568"},
        {1e21, "1.000.000.000.000.000.000.000"},
        {std::numeric_limits<double>::quiet_NaN(), "0"},
        {std::numeric_limits<double>::infinity(), "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(components::wholeNumberText(value), text) << value;
}

// Runs the script of a ring under node with a stand-in jQuery that prints the widget's options: the script
// must parse and hand over the very texts the server meant. Null when node is not installed.
std::unique_ptr<Json> runRingScript(const std::string& html) {
    // The script body starts after the first '>', which closes the opening script tag, and ends at
    // the first "</script>".
    const auto open = html.find('>') + 1;
    const auto close = html.find("</script>");
    // A second "</script>" would mean a caption broke out of its literal and closed the element
    // early, so that case fails just like a missing close does.
    if (close == std::string::npos || html.find("</script>", close + 1) != std::string::npos) {
        ADD_FAILURE() << "not exactly one script element: " << html;
        return nullptr;
    }
    // The process id keeps temp files of test processes that run at the same time apart.
    const auto path = std::filesystem::temp_directory_path() / ("ring-" + std::to_string(::getpid()) + ".js");
    // The prefix defines document and a $ whose ready runs its callback at once and whose
    // circleProgress adds the selector it was built with to the options and writes them to stdout.
    // The ring's script is appended after it.
    std::ofstream(path) << "var document = {};\n"
                           "var $ = function (x) { return {ready: function (f) { f(); },"
                           " circleProgress: function (o) { o.selector = x;"
                           " process.stdout.write(JSON.stringify(o)); }}; };\n"
                        << html.substr(open, close - open);
    std::string output;
    // With stderr merged into the output, a parse error from node ends up in the failure message.
    if (FILE* node = ::popen(("node " + path.string() + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, node)) output.append(buffer, n);
        // pclose yields a wait status, so the exit code sits in the high byte.
        const int status = ::pclose(node);
        std::filesystem::remove(path);
        // Exit code 127 is the shell's "command not found", so a null result here tells callers
        // that node is missing, not that the script failed.
        if (status == 127 << 8) return nullptr;
        if (status != 0) {
            ADD_FAILURE() << "node failed: " << output;
            return nullptr;
        }
    }
    // The printed output is the options object the ring's script handed to circleProgress.
    return std::make_unique<Json>(Json::parse(output));
}

// Each test gets a fresh database, session and query, so the seeded IDs below never clash across
// tests.
class ProgressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The migration creates the tables that the inserts below fill, so it must run first.
        server::Atualizador(db_.connection(), std::filesystem::temp_directory_path()).runSchemaMigration();
        run("INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Vendas')");
        run("INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA) VALUES (7, 'Metas', 1)");
        run("INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, TIPO_CAMPO) VALUES "
            "(1, 7, 'PCT', 'numero'), (2, 7, 'TOTAL', 'numero')");
        run("INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) VALUES "
            "(10, 'Meta', 'Progress', 7, 1), (11, 'Total', 'Progress', 7, 1), (12, 'Vazio', 'Progress', 7, "
            "1), (13, 'Legenda', 'Progress', 7, 1)");
        // 10: one series item (and a grouper); 11: two series items, the later one (by ID) decides.
        run("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR) VALUES "
            "(100, 10, 'PCT', 1, 0), (101, 10, 'TOTAL', 0, 1), "
            "(111, 11, 'TOTAL', 1, 0), (110, 11, 'PCT', 1, 0)");
        // 13: the series item's text is the ring's caption.
        run("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, TXT_PROGRESS) VALUES "
            "(130, 13, 'PCT', 1, 0, 'da meta anual')");
    }

    void run(const std::string& sql) { db_.connection().execute(sql); }

    // Swaps the query's WHERE clause, then draws a ring for the indicator on a new root page
    // (Form1, Form2, ...) of the shared session. It returns the HTML and keeps the element id in
    // ringId_. percValor and rotacao are passed through as given.
    std::string drawRing(const std::string& indicatorId, const std::string& where, int percValor,
                         const std::string& title = "Meta", int rotacao = 0) {
        // The query is closed first so that the new statement, with its WHERE clause, takes effect
        // on open.
        query_.close();
        query_.setSql(
            "SELECT CAST(37.5 AS NUMERIC(5, 1)) AS PCT, CAST(1234567.5 AS NUMERIC(14, 2)) AS TOTAL " + where);
        query_.open();
        ts_.run([&] {
            // A fresh page name on each call lets one test draw the same indicator twice in the
            // session.
            auto& page = ts_.session().createRoot<TUniPage>("Form" + std::to_string(++forms_));
            auto& ring = page.create<TProgressCircle>("Progress1_" + indicatorId);
            ring.setTituloIndicador(title);
            ring.setIDIndicador(indicatorId);
            ring.setCorProgress(indicators::colorFromText("$0035A8EA"));
            ring.setPercValor(percValor);
            ring.setRotacao(rotacao);
            ring.setConnection(&db_.connection());
            ring.setDataConsulta(&query_);
            ring.drawProgress();
            html_ = ring.htmlFrame().html();
            ringId_ = ring.ringElementId();
        });
        return html_;
    }

    test::TestDatabase db_;
    db::Query query_{db_.connection()};
    test::TestSession ts_;
    int forms_ = 0;
    std::string html_;
    std::string ringId_;
};

// PCT 37.5 rounds to 38, so with percValor 1 the title reads "38%" and value 38. The script comes
// before the div it targets, inside a ready handler.
TEST_F(ProgressTest, WritesTheRingScriptThenItsElement) {
    const std::string html = drawRing("10", "", 1, "Meta", 1);
    EXPECT_EQ(html,
              "<script type=\"text/javascript\">$(document).ready(function(){circle1=$('#" + ringId_ +
                  "').circleProgress({"
                  "title:'38%',caption:'Meta',bgcolor:'#e1dddd',fgcolor:'#EAA835',tfntcolor:'#EAA835',"
                  "cfntcolor:'#73879C',animationstep:1,rotateanimationstep:0.2,total:100,value:38,mstyle:0,"
                  "thik:25,shadow:1});});</script>"
                  "<div id=\"" +
                  ringId_ + "\" style=\"width:100%;height:100%;overflow:hidden;border-style: none;\"></div>");
    // The element id starts with the indicator id and an underscore.
    EXPECT_TRUE(ringId_.starts_with("10_")) << ringId_;
    // The same indicator drawn again in the session (another dashboard's tab) gets an element of its own.
    const std::string first = ringId_;
    // A second draw of indicator 10 must get a different id from the first.
    drawRing("10", "", 1);
    EXPECT_NE(ringId_, first);
}

// percValor 1 appends "%" to the title and 0 leaves the number bare. Indicator 11 shows TOTAL
// 1234567.5 as "1.234.568" with value 1234568. An empty result gives an empty title, value 0 and
// the no-data caption in place of the title.
TEST_F(ProgressTest, TheLastSeriesItemDecidesItsTextCaptionsAndNoRowSaysSo) {
    const struct {
        const char* indicator;
        const char* where;
        int percValor;
        const char* title;
        int value;
        const char* caption;
    } cases[] = {
        {"10", "", 1, "38%", 38, "Meta"},  // the grouper item is no series
        {"10", "", 0, "38", 38, "Meta"},
        {"11", "", 0, "1.234.568", 1234568, "Meta"},  // ordered by item id: TOTAL (111) comes last
        {"12", "", 1, "0%", 0, "Meta"},               // no series item
        {"13", "", 1, "38%", 38, "da meta anual"},
        {"10", "WHERE 1 = 0", 1, "", 0, "Sem dados para os filtros escolhidos"},
    };
    for (const auto& c : cases) {
        const auto options = runRingScript(drawRing(c.indicator, c.where, c.percValor));
        // GTEST_SKIP ends the whole test, so without node none of the cases are checked.
        if (!options) GTEST_SKIP() << "node is not installed";
        EXPECT_EQ((*options)["title"], c.title) << c.indicator << c.where;
        EXPECT_EQ((*options)["value"], c.value) << c.indicator << c.where;
        EXPECT_EQ((*options)["caption"], c.caption) << c.indicator << c.where;
        // The selector ties the script to the div written next to it.
        EXPECT_EQ((*options)["selector"], "#" + ringId_);
    }
}

// Every caption in kCaptions must come back byte for byte from the parsed options, including the
// 5000 apostrophes and the line separators.
TEST_F(ProgressTest, AnyCaptionGivesAValidScriptShowingItLiterally) {
    for (const auto& caption : kCaptions) {
        const std::string html = drawRing("10", "", 1, caption);
        // A raw "<!--" inside a script element changes where the HTML parser looks for its end, so
        // it may appear nowhere in the output.
        EXPECT_EQ(html.find("<!--"), std::string::npos);
        const auto options = runRingScript(html);
        if (!options) GTEST_SKIP() << "node is not installed";
        EXPECT_EQ((*options)["caption"], caption);
        // The caption must not disturb the title, which stays "38%".
        EXPECT_EQ((*options)["title"], "38%");
    }
}

// A ring with no indicator data still defaults to 300 by 300, and its inner HTML frame fills the
// ring's width.
TEST(Progress, PanelFrameAndBoundsEvents) {
    test::TestSession ts;
    ts.run([&] { ts.session().createRoot<TUniPage>("MainForm").create<TProgressCircle>("Progress1_10"); });
    auto& ring = ts.widget<TProgressCircle>("Progress1_10");
    EXPECT_EQ(ring.get("width"), 300);
    EXPECT_EQ(ring.get("height"), 300);
    const std::string frame = ring.htmlFrame().name();
    ASSERT_TRUE(frame.starts_with("TUniHTMLFrame")) << frame;
    // 13 is the length of "TUniHTMLFrame", so the number after that prefix is parsed.
    EXPECT_LT(std::stoi(frame.substr(13)), 5000);
    EXPECT_EQ(ring.htmlFrame().get("width"), "100%");
    // The fractional sizes are cut, not rounded: 250.5 gives 250 and 260.5 gives 260, not 261.
    ts.ajax("Progress1_10", "resize", {{"w", "250.5"}, {"h", "260.5"}});
    EXPECT_EQ(ring.bounds().width, 250);
    EXPECT_EQ(ring.bounds().height, 260);
}

}  // namespace
