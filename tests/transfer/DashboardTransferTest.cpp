/*
 * Checks exporting and importing of dashboards against a migrated database: the exact text of an
 * export, which objects it writes and in what order, imports that copy or write over, stored texts
 * that are never run, concurrent imports, refusals of bad files, random mutations of valid files,
 * and the demo dashboards copied into a second database. Many tests start from dashboard 70, which
 * test::createSmallDashboard inserts and data/small-dashboard.txt holds in exported form. Refusals
 * are checked by comparing test::touchedTables snapshots taken before and after.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/Json.hpp"
#include "session/Menus.hpp"
#include "support/DemoDashboards.hpp"
#include "transfer/DashboardExport.hpp"
#include "transfer/ExportFile.hpp"
#include "transfer/TransferFixture.hpp"

using namespace corvane;
using framework::Json;
using transfer::exportDashboard;
using transfer::importDashboard;
using transfer::ImportError;

namespace {

namespace fs = std::filesystem;

// Each test builds its own TestDatabase and migrates it in the constructor, so tests share no
// rows.
class DashboardTransferTest : public ::testing::Test {
  protected:
    DashboardTransferTest() { test::migrate(source_); }

    db::Connection& conn() { return source_.connection(); }
    std::string scalar(const std::string& sql, const db::NamedValues& params = {}) {
        return std::string(conn().execute(sql, params).value(0, 0));
    }
    // The argument is appended after FROM, so callers pass a table, a table with a WHERE clause,
    // or a parenthesised subquery with an alias.
    std::int64_t count(const std::string& sql, const db::NamedValues& params = {}) {
        return std::stoll(scalar("SELECT COUNT(*) FROM " + sql, params));
    }
    // Uses EXPECT rather than ASSERT, so a missing export records a failure and yields empty text;
    // the fixture's connection is used unless another is given.
    std::string exported(std::int64_t dashboardId, bool exportIds, db::Connection* connection = nullptr) {
        const auto file = exportDashboard(connection ? *connection : conn(), dashboardId, exportIds);
        EXPECT_TRUE(file.has_value());
        return file ? file->text : std::string();
    }
    // Located beside this source file rather than in the working directory, so the tests find it
    // wherever they are run from.
    static std::string smallFile() {
        return test::readFile(fs::path(__FILE__).parent_path() / "data/small-dashboard.txt");
    }

    test::TestDatabase source_;
};

// ---- the file format ----

TEST_F(DashboardTransferTest, ExportWritesTheHandMadeFileByteForByte) {
    test::createSmallDashboard(conn());
    const auto file = exportDashboard(conn(), 70, false);
    ASSERT_TRUE(file);
    // The slash of the description 'Vendas/Região' shows up as a space in the file name, while the
    // description inside the file keeps it.
    EXPECT_EQ(file->fileName, "Vendas Região.txt");
    EXPECT_EQ(file->text, smallFile());
    // A reader of the format gets the texts back unchanged.
    const Json parsed = Json::parse(file->text);
    EXPECT_EQ(parsed["DESCRICAO"], "Vendas/Região");
    // The query holds a tab, newline, carriage return, backspace, form feed, a control byte, a
    // euro sign and an emoji, all of which must survive the JSON escaping.
    EXPECT_EQ(parsed["CADCONSULTA"][0]["QUERY"], "SELECT 'x' AS \"A\"\n\tFROM VENDAS\r\b\f\x01 € 😀");
}

TEST_F(DashboardTransferTest, ExportIdsPutsEveryObjectsOwnIdInItsIdexporta) {
    test::createSmallDashboard(conn());
    const Json parsed = Json::parse(exported(70, true));
    // With ids on, the dashboard's own id 70 becomes the file's top-level IDEXPORTA.
    EXPECT_EQ(parsed["IDEXPORTA"], "70");
    int objects = 0;
    // The dashboard's fields sit at the top level, so only arrays hold the other objects; the
    // small dashboard has one row in each of its eight object tables, giving 8.
    for (const auto& [name, value] : parsed.items()) {
        if (!value.is_array()) continue;
        for (const auto& row : value) {
            EXPECT_EQ(row["IDEXPORTA"], row["ID"]) << name;
            ++objects;
        }
    }
    EXPECT_EQ(objects, 8);
}

TEST_F(DashboardTransferTest, DrillChainsStopAtALoopAndRepeatedIndicatorsAreWrittenTwice) {
    test::createSmallDashboard(conn());
    // 40 -> 41 -> 40: 41 is also placed, so it is written after 40 and again on its own (with its items).
    conn().execute(
        "INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, DRILLDOWN, "
        "ID_IND_DRILLDOWN) VALUES (41, 'Detalhe', 'Tabela', 20, 10, 1, 40)");
    // Closes the loop: 40 now drills down to 41, which drills back to 40.
    conn().execute("UPDATE CADINDICADOR SET DRILLDOWN = 1, ID_IND_DRILLDOWN = 41 WHERE ID = 40");
    conn().execute("INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO) VALUES (51, 41, 'A')");
    conn().execute("INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR) VALUES (91, 70, 41)");
    // The filter's query is written once although the indicators use it too.
    conn().execute("UPDATE DASHFILTROS SET ID_CONSULTA = 20 WHERE ID = 80");
    const Json parsed = Json::parse(exported(70, false));
    std::vector<std::string> indicators, items;
    for (const auto& row : parsed["CADINDICADOR"]) indicators.push_back(row["ID"]);
    for (const auto& row : parsed["CADINDICADOR_ITENS"]) items.push_back(row["ID"]);
    // Placement 90 writes 40 and then its drill target 41, stopping before 40 repeats; placement
    // 91 writes 41 and then 40 the same way, so each placement carries its whole chain.
    EXPECT_EQ(indicators, (std::vector<std::string>{"40", "41", "41", "40"}));
    EXPECT_EQ(items, (std::vector<std::string>{"50", "51", "51", "50"}));
    EXPECT_EQ(parsed["CADCONSULTA"].size(), 1u);
    EXPECT_EQ(parsed["CONSULTACAMPO"].size(), 1u);
}

TEST_F(DashboardTransferTest, ADashboardWithoutPlacementsIsNotExported) {
    test::createSmallDashboard(conn());
    conn().execute("DELETE FROM DASHINDICADOR");
    // Dashboard 70 exists but has no placements, and 12345 does not exist: both give no file.
    EXPECT_FALSE(exportDashboard(conn(), 70, false));
    EXPECT_FALSE(exportDashboard(conn(), 12345, false));
}

// ---- importing ----

TEST_F(DashboardTransferTest, ImportingTwiceGivesTwoIndependentCopiesUnderTheNewName) {
    test::createSmallDashboard(conn());
    const auto before = count("CADDASHBOARD");
    std::vector<std::pair<std::string, std::int64_t>> options;
    auto settings = test::importOptions();
    // Records each menu option the import asks for, with the name and the new dashboard id, which
    // is how the test learns the ids of the copies.
    settings.createMenuOption = [&](const std::string& name, std::int64_t id) {
        options.emplace_back(name, id);
    };
    importDashboard(conn(), smallFile(), settings);
    settings.newName = "Cópia renomeada";
    importDashboard(conn(), smallFile(), settings);

    ASSERT_EQ(options.size(), 2u);
    // The first import keeps the description from the file as the name.
    EXPECT_EQ(options[0].first, "Vendas/Região");
    EXPECT_EQ(options[1].first, "Cópia renomeada");
    EXPECT_EQ(count("CADDASHBOARD"), before + 2);
    EXPECT_EQ(scalar("SELECT DESCRICAO FROM CADDASHBOARD WHERE ID = :ID", {{"ID", options[1].second}}),
              "Cópia renomeada");
    // Every object three times, each copy pointing at its own parents; the other objects keep their names.
    for (const char* table : {"CADCATEGORIA", "CADCONSULTA", "CONSULTACAMPO", "CADINDICADOR",
                              "CADINDICADOR_ITENS", "IND_ITENS_PARAM", "DASHFILTROS", "DASHINDICADOR"})
        EXPECT_EQ(count(table), 3) << table;
    EXPECT_EQ(count("CADCATEGORIA WHERE DESCRICAO = 'Catégoria \"A\"/B'"), 3);
    // One distinct combination of dashboard, indicator, query and category per copy shows that no
    // copy points at another copy's parents or at the source's.
    EXPECT_EQ(
        count("(SELECT DISTINCT DI.ID_DASHBOARD, CI.ID, CC.ID, CA.ID FROM DASHINDICADOR DI "
              "JOIN CADINDICADOR CI ON CI.ID = DI.ID_INDICADOR JOIN CADCONSULTA CC ON CC.ID = CI.ID_CONSULTA "
              "JOIN CADCATEGORIA CA ON CA.ID = CC.ID_CATEGORIA) COPIES"),
        3);
    // The texts and the regional numbers come back as they were.
    EXPECT_EQ(count("CADCONSULTA WHERE QUERY = (SELECT QUERY FROM CADCONSULTA WHERE ID = 20)"), 3);
    EXPECT_EQ(count("IND_ITENS_PARAM WHERE VALOR_INI = 1500.5 AND VALOR_FIM = 3000000"), 3);
    // The mapping of the latest import only.
    EXPECT_EQ(count("IMPORTADASH WHERE NOME_TABELA = 'CADDASHBOARD' AND ID_DESTINO = :ID",
                    {{"ID", options[1].second}}),
              1);
    // Eight rows after two imports is one import's worth, so the earlier mapping was dropped
    // rather than added to.
    EXPECT_EQ(count("IMPORTADASH"), 8);
    // Mappings are kept per user key: user '1' maps source dashboard 70 to the second copy, while
    // user '2' has nothing.
    EXPECT_EQ(transfer::mappedId(conn(), "1", "CADDASHBOARD", 70), options[1].second);
    EXPECT_EQ(transfer::mappedId(conn(), "2", "CADDASHBOARD", 70), std::nullopt);
}

TEST_F(DashboardTransferTest, WriteOverChangesTheExistingRowsOnlyAndSkipsMissingOnes) {
    test::createSmallDashboard(conn());
    // Exported with ids, every object's IDEXPORTA equals its own id, so importing into the same
    // database targets the existing rows.
    const std::string file = exported(70, true);
    conn().execute("UPDATE CADDASHBOARD SET DESCRICAO = 'Mudado', TIMER = 5 WHERE ID = 70");
    conn().execute("UPDATE IND_ITENS_PARAM SET VALOR_INI = 1 WHERE ID = 60");
    conn().execute("DELETE FROM DASHINDICADOR WHERE ID = 90");
    bool menuOption = false;
    auto settings = test::importOptions();
    settings.newName = "Ignorado ao escrever por cima";
    settings.createMenuOption = [&](const std::string&, std::int64_t) { menuOption = true; };
    const auto rowsBefore = count("CADDASHBOARD") + count("CADINDICADOR") + count("DASHINDICADOR");
    // Taking the counts before the import lets the test show that no row was added, not even for
    // placement 90 deleted above.
    importDashboard(conn(), file, settings);

    // Writing over creates no new dashboard, so no menu option is requested and the newName
    // setting has no effect.
    EXPECT_FALSE(menuOption);
    EXPECT_EQ(count("CADDASHBOARD") + count("CADINDICADOR") + count("DASHINDICADOR"), rowsBefore);
    // The file's values replace the changes made after the export: the description comes back and
    // TIMER returns to 0.
    EXPECT_EQ(scalar("SELECT DESCRICAO || '|' || TIMER FROM CADDASHBOARD WHERE ID = 70"), "Vendas/Região|0");
    // The numeric column prints 1500.5 as 1500.50, so the range row was rewritten from the file.
    EXPECT_EQ(scalar("SELECT VALOR_INI FROM IND_ITENS_PARAM WHERE ID = 60"), "1500.50");
    // The deleted placement is not recreated; only rows that still exist are written over.
    EXPECT_EQ(count("DASHINDICADOR"), 0);
    EXPECT_EQ(count("IMPORTADASH"), 0);
}

TEST_F(DashboardTransferTest, AHostileStoredQueryIsStoredExactlyAndNeverRun) {
    // The fixture database has no dashboard yet here, so the file is imported as a new copy.
    Json file = Json::parse(smallFile());
    // Quotes, a statement separator, a comment marker, macro and parameter markers and dollar
    // quoting: text that would change a statement if it were spliced into SQL.
    const std::string hostile = "'); DROP TABLE CADCATEGORIA; -- &MACRO :PARAM \"x\" $$ $q$";
    file["CADCONSULTA"][0]["QUERY"] = hostile;
    file["CADCATEGORIA"][0]["DESCRICAO"] = "x'); DELETE FROM CADDASHBOARD; --";
    importDashboard(conn(), file.dump(), test::importOptions());
    EXPECT_EQ(scalar("SELECT QUERY FROM CADCONSULTA"), hostile);
    EXPECT_EQ(scalar("SELECT DESCRICAO FROM CADCATEGORIA"), "x'); DELETE FROM CADDASHBOARD; --");
    // Exactly one dashboard, the imported one, shows that the DELETE inside the category text did
    // not run.
    EXPECT_EQ(count("CADDASHBOARD"), 1);
}

TEST_F(DashboardTransferTest, ConcurrentImportsOfOneUserKeepTheirMappingsApart) {
    std::atomic<int> failures = 0;
    std::vector<std::thread> importers;
    // Four threads import the same file under the same user key at once, each with its own
    // connection opened from the fixture's settings.
    for (int n = 0; n < 4; ++n) {
        importers.emplace_back([&] {
            db::Connection own(source_.settings());
            try {
                importDashboard(own, smallFile(), test::importOptions());
            } catch (const std::exception&) {
                // Caught here because an exception escaping a std::thread would terminate the
                // process; the count is checked after join.
                ++failures;
            }
        });
    }
    for (auto& importer : importers) importer.join();
    EXPECT_EQ(failures, 0);
    // Each copy's placement, indicator, query and category belong together.
    EXPECT_EQ(count("CADDASHBOARD"), 4);
    // Only rows where the placement's indicator, its query and the dashboard share one category
    // are counted; four distinct triples means every copy's objects were mapped within that copy.
    EXPECT_EQ(
        count("(SELECT DISTINCT CI.ID_CATEGORIA, CC.ID_CATEGORIA, CD.ID_CATEGORIA FROM DASHINDICADOR DI "
              "JOIN CADINDICADOR CI ON CI.ID = DI.ID_INDICADOR JOIN CADCONSULTA CC ON CC.ID = CI.ID_CONSULTA "
              "JOIN CADDASHBOARD CD ON CD.ID = DI.ID_DASHBOARD WHERE CI.ID_CATEGORIA = CC.ID_CATEGORIA AND "
              "CC.ID_CATEGORIA = CD.ID_CATEGORIA) MATCHING"),
        4);
    // Four imports leave one import's worth of mapping rows for the single user.
    EXPECT_EQ(count("IMPORTADASH"), 8);
}

// ---- bad input: a clear message and no change at all ----

using Mutation = std::function<void(Json&)>;

TEST_F(DashboardTransferTest, BadFilesAreRefusedWithAMessageAndChangeNothing) {
    test::createSmallDashboard(conn());
    // The snapshot taken in each case includes this mapping, so a refused import that got as far
    // as the mapping table shows up as a difference.
    importDashboard(conn(), smallFile(), test::importOptions());  // a mapping the next import would drop
    const std::string valid = smallFile();
    // Edits go through the parsed JSON and are dumped back, so the result is well-formed JSON with
    // only the intended structural change.
    const auto mutated = [&](const Mutation& change) {
        Json file = Json::parse(valid);
        change(file);
        return file.dump();
    };
    // Edits the raw text instead, for byte sequences and escapes that the JSON library would not
    // write; only the first occurrence of 'from' is replaced.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = valid;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Ten thousand opening brackets followed by as many closing ones: valid JSON that is nested
    // too deep to accept.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // The file name includes the schema, so concurrent test runs use separate files.
    const fs::path big = fs::temp_directory_path() / ("corvane-100mb-" + source_.schema());
    { std::ofstream create(big); }
    // 100u << 20 is 104857600 bytes; the limit passed below, 16u << 20, is 16777216 bytes, the
    // 16384 KB named in the message.
    fs::resize_file(big, 100u << 20);  // sparse: the import must refuse it without reading it

    // Each case names itself, runs one import and gives the start of the message the ImportError
    // must carry.
    const struct {
        const char* name;
        std::function<void()> import;
        std::string message;
    } cases[] = {
        {"not JSON", [&] { importDashboard(conn(), "isto não é JSON", test::importOptions()); },
         "Arquivo de importação inválido: o conteúdo não é JSON válido em UTF-8."},
        {"an array", [&] { importDashboard(conn(), "[]", test::importOptions()); },
         "Arquivo de importação inválido: o conteúdo não é um objeto JSON."},
        {"an array that is an object",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["CADCONSULTA"] = Json::object(); }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o membro CADCONSULTA não é uma lista."},
        {"a row that is no object",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["CADCATEGORIA"][0] = "10"; }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: CADCATEGORIA[0] não é um objeto."},
        {"a missing array",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f.erase("DASHFILTROS"); }), test::importOptions());
         },
         "Arquivo de importação inválido: falta o membro DASHFILTROS."},
        {"a missing member",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["CADINDICADOR"][0].erase("DESCRICAO"); }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: falta o membro DESCRICAO em CADINDICADOR[0]."},
        {"a number where a text belongs",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["CADCONSULTA"][0]["FILTRO"] = 0; }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o membro FILTRO em CADCONSULTA[0] não é texto."},
        {"an id that is no whole number",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["CONSULTACAMPO"][0]["ID"] = "3,5"; }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o membro ID em CONSULTACAMPO[0] não é um número inteiro: '3,5'."},
        {"an IDEXPORTA that is no whole number",
         [&] {
             importDashboard(conn(), mutated([](Json& f) { f["IDEXPORTA"] = "zero"; }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o membro IDEXPORTA em o painel não é um número inteiro: 'zero'."},
        {"a reference to an object not in the file",
         [&] {
             // 999 is no CADCONSULTA id in the file, so the reference cannot be resolved inside
             // it.
             importDashboard(conn(), mutated([](Json& f) { f["CONSULTACAMPO"][0]["ID_CONSULTA"] = "999"; }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: CONSULTACAMPO[0] refere-se a CADCONSULTA 999, que não está no "
         "arquivo."},
        {"duplicate ids with different content",
         [&] {
             // A copy of category 10 with another description makes two rows with the same ID that
             // disagree.
             importDashboard(conn(), mutated([](Json& f) {
                                 Json copy = f["CADCATEGORIA"][0];
                                 copy["DESCRICAO"] = "Outra";
                                 f["CADCATEGORIA"].push_back(copy);
                             }),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o ID 10 aparece em CADCATEGORIA mais de uma vez com conteúdo "
         "diferente."},
        {"a 100 MB file",
         [&] { transfer::importDashboardFile(conn(), big, 16u << 20, test::importOptions()); },
         "O arquivo de importação passa do limite de 16384 KB."},
        {"10 000-deep nesting", [&] { importDashboard(conn(), deep, test::importOptions()); },
         "Arquivo de importação inválido: listas e objetos aninhados fundo demais."},
        {"invalid UTF-8",
         [&] {
             importDashboard(conn(),
                             replaced("Indicador",
                                      "Indic\xC3\x28"
                                      "dor"),
                             test::importOptions());
         },
         "Arquivo de importação inválido: o conteúdo não é JSON válido em UTF-8."},
        {"an escaped lone surrogate",
         [&] { importDashboard(conn(), replaced("Indicador", "Indi\\ud800cador"), test::importOptions()); },
         "Arquivo de importação inválido: o conteúdo não é JSON válido em UTF-8."},
        {"an escaped NUL",
         [&] { importDashboard(conn(), replaced("Indicador", "Indi\\u0000cador"), test::importOptions()); },
         "Arquivo de importação inválido: o membro DESCRICAO em CADINDICADOR[0] contém o caractere nulo."},
        // Found only by the database, after earlier objects were written: all of them are rolled back.
        {"a value the column refuses",
         [&] {
             // 'um' passes every check on the file, but the numeric column rejects it, so the
             // database reports it mid-import.
             importDashboard(conn(), replaced("\"SERIE\":\"1\"", "\"SERIE\":\"um\""), test::importOptions());
         },
         "CADINDICADOR_ITENS INSERT Erro: 'ERROR:  invalid input syntax for type numeric: \"um\""},
        {"a text too long for its column, written over",
         [&] {
             importDashboard(conn(), mutated([](Json& f) {
                                 // IDEXPORTA 10 matches the existing category 10, so this row is
                                 // written over, and 101 characters exceed the column's 100,
                                 // failing the UPDATE.
                                 f["CADCATEGORIA"][0]["IDEXPORTA"] = "10";
                                 f["CADCATEGORIA"][0]["DESCRICAO"] = std::string(101, 'x');
                             }),
                             test::importOptions());
         },
         "CADCATEGORIA UPDATE Erro: 'ERROR:  value too long for type character varying(100)"},
    };
    for (const auto& c : cases) {
        // A snapshot before each case, since every case must leave the tables exactly as it found
        // them.
        const std::string before = test::touchedTables(conn());
        try {
            c.import();
            ADD_FAILURE() << c.name << ": imported";
        } catch (const ImportError& e) {
            // Only the start is compared because database errors append text after the part given.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << c.name;
        }
        EXPECT_EQ(test::touchedTables(conn()), before) << c.name;
    }
    fs::remove(big);
}

// ---- fuzzing: mutated valid files never crash the importer, and a refused one changes nothing ----

std::string mutate(std::string text, std::mt19937& random) {
    // pick(n) draws uniformly from 0 to n - 1, so it needs n of at least 1; the loop stops on
    // empty text for that reason.
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    static const std::string kBytes = "{}[]\":,\\/u0123456789abcdefABCDEF \x01\x7f\xc3\xa9\xff\xed\xa0\x80";
    // One to four edits: pick(4) gives 0 to 3.
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        switch (pick(6)) {
            case 0:
                text[at] = kBytes[pick(kBytes.size())];
                break;
            case 1:
                // Erases 1 to min(40, size - at) characters, never past the end; with 10
                // characters and at = 8 that is 1 or 2.
                text.erase(at, 1 + pick(std::min<std::size_t>(40, text.size() - at)));
                break;
            case 2:
                // Copies up to 60 characters from a random place in the text to 'at'; substr stops
                // at the end of the text.
                text.insert(at, text.substr(pick(text.size()), 1 + pick(60)));
                break;
            case 3:
                text.insert(at, 1, kBytes[pick(kBytes.size())]);
                break;
            case 4: {  // a quoted number in a random place becomes another number
                const auto digit = text.find_first_of("0123456789", at);
                // Changes the first digit at or after 'at', which may sit in an id, a reference or
                // a number value.
                if (digit != std::string::npos) text[digit] = static_cast<char>('0' + pick(10));
                break;
            }
            default:
                text = text.substr(0, at);
                break;
        }
    }
    return text;
}

TEST_F(DashboardTransferTest, FuzzedFilesNeverCrashAndRefusedOnesChangeNothing) {
    constexpr int kInputs = 1500;
    test::createSmallDashboard(conn());
    // The hand-made file matches an export without ids and is imported as new copies, while the
    // export with ids writes over dashboard 70's rows, so the inputs alternate between the two
    // paths.
    const std::vector<std::string> seeds = {smallFile(), exported(70, true)};
    // A fixed seed makes every run produce the same inputs, so a failing input can be reproduced.
    std::mt19937 random(20261217);
    int accepted = 0, refused = 0;
    // Updated after each accepted import, since those change the tables legitimately; a refusal is
    // compared with the latest accepted state.
    std::string state = test::touchedTables(conn());
    for (int n = 0; n < kInputs; ++n) {
        const std::string input = mutate(seeds[n % seeds.size()], random);
        try {
            importDashboard(conn(), input, test::importOptions());
            ++accepted;
            state = test::touchedTables(conn());
        } catch (const ImportError&) {
            ++refused;
            // ASSERT stops the test at the first refusal that left a change and prints the input;
            // exceptions other than ImportError are not caught and fail the test.
            ASSERT_EQ(test::touchedTables(conn()), state) << "input " << n << ": " << input;
        }
    }
    std::cout << "[ fuzz     ] " << kInputs << " inputs: " << accepted << " imported, " << refused
              << " refused, none crashed or left a change\n";
    EXPECT_EQ(accepted + refused, kInputs);
}

// ---- the demo dashboards into a second, empty database ----

// The dashboard as its viewer shows it, without ids: placements, indicators reached from them (drill-down
// targets included, by description), items, value ranges, filters and the fields of every query used.
std::set<std::string> viewedDashboard(db::Connection& connection, std::int64_t dashboardId) {
    // R is every indicator placed on the dashboard except filter placements, plus the drill-down
    // targets reached from them; UNION drops repeats, so a drill loop ends the recursion.
    const std::string reached =
        "WITH RECURSIVE R(ID) AS (SELECT ID_INDICADOR FROM DASHINDICADOR WHERE ID_DASHBOARD = :D AND "
        "COALESCE(IND_FILTRO, 0) <> 1 UNION SELECT CI.ID_IND_DRILLDOWN FROM CADINDICADOR CI JOIN R ON CI.ID "
        "= R.ID "
        "WHERE CI.ID_IND_DRILLDOWN IS NOT NULL) ";
    // Each query turns rows into text lines with the id columns removed by jsonb minus, so a copy
    // with new ids gives the same lines; the keys are lowercase because PostgreSQL folds unquoted
    // column names. A placement with IND_FILTRO = 1 holds a DASHFILTROS id, so its line names the
    // filter's MACRO instead of an indicator.
    const char* const queries[] = {
        "SELECT 'dashboard ' || CD.DESCRICAO || '|' || COALESCE(CD.TIMER, 0) || '|' || CA.DESCRICAO FROM "
        "CADDASHBOARD CD JOIN CADCATEGORIA CA ON CA.ID = CD.ID_CATEGORIA WHERE CD.ID = :D",
        "SELECT 'placement ' || (to_jsonb(DI) - 'id' - 'id_dashboard' - 'id_indicador' - 'idexporta')::text "
        "|| "
        "COALESCE(CI.DESCRICAO, DF.MACRO) FROM DASHINDICADOR DI LEFT JOIN CADINDICADOR CI ON CI.ID = "
        "DI.ID_INDICADOR AND COALESCE(DI.IND_FILTRO, 0) <> 1 LEFT JOIN DASHFILTROS DF ON DF.ID = "
        "DI.ID_INDICADOR "
        "AND DI.IND_FILTRO = 1 WHERE DI.ID_DASHBOARD = :D",
        "SELECT 'indicator ' || (to_jsonb(CI) - 'id' - 'id_consulta' - 'id_categoria' - 'id_ind_drilldown' - "
        "'idexporta')::text || CC.DESCRICAO || '|' || CC.QUERY || '|' || CA.DESCRICAO || '|' || "
        "COALESCE(T.DESCRICAO, '-') FROM R JOIN CADINDICADOR CI ON CI.ID = R.ID JOIN CADCONSULTA CC ON CC.ID "
        "= "
        "CI.ID_CONSULTA JOIN CADCATEGORIA CA ON CA.ID = CI.ID_CATEGORIA LEFT JOIN CADINDICADOR T ON T.ID = "
        "CI.ID_IND_DRILLDOWN",
        "SELECT 'item ' || CI.DESCRICAO || (to_jsonb(IT) - 'id' - 'id_indicador' - 'idexporta')::text FROM R "
        "JOIN "
        "CADINDICADOR CI ON CI.ID = R.ID JOIN CADINDICADOR_ITENS IT ON IT.ID_INDICADOR = CI.ID",
        "SELECT 'range ' || CI.DESCRICAO || IT.CAMPO || (to_jsonb(P) - 'id' - 'id_ind_itens' - "
        "'idexporta')::text "
        "FROM R JOIN CADINDICADOR CI ON CI.ID = R.ID JOIN CADINDICADOR_ITENS IT ON IT.ID_INDICADOR = CI.ID "
        "JOIN "
        "IND_ITENS_PARAM P ON P.ID_IND_ITENS = IT.ID",
        "SELECT 'filter ' || (to_jsonb(DF) - 'id' - 'id_dashboard' - 'id_consulta' - 'idexporta')::text || "
        "COALESCE(CC.DESCRICAO, '-') FROM DASHFILTROS DF LEFT JOIN CADCONSULTA CC ON CC.ID = DF.ID_CONSULTA "
        "WHERE "
        "DF.ID_DASHBOARD = :D",
        "SELECT 'field ' || CC.DESCRICAO || (to_jsonb(F) - 'id' - 'id_consulta' - 'idexporta' - "
        "'id_ordenacao')::text FROM CONSULTACAMPO F JOIN CADCONSULTA CC ON CC.ID = F.ID_CONSULTA WHERE CC.ID "
        "IN "
        "(SELECT CI.ID_CONSULTA FROM R JOIN CADINDICADOR CI ON CI.ID = R.ID UNION SELECT ID_CONSULTA FROM "
        "DASHFILTROS WHERE ID_DASHBOARD = :D)",
    };
    // A set ignores row order and collapses duplicate lines, such as an indicator reached from two
    // placements.
    std::set<std::string> lines;
    for (const char* sql : queries) {
        // The CTE is prefixed to every query, including those that do not use R; D is the
        // dashboard id for all of them.
        const auto result = connection.execute(reached + sql, {{"D", dashboardId}});
        for (int row = 0; row < result.rowCount(); ++row) lines.emplace(result.value(row, 0));
    }
    return lines;
}

TEST_F(DashboardTransferTest, DemoDashboardsRoundTripIntoAnEmptyDatabase) {
    source_.linkDemoTables();
    ASSERT_TRUE(session::seedDefaultMenus(conn()).empty());
    test::loadDemoDashboards(source_);
    // A second, separately migrated database receives the imports, so nothing can resolve to rows
    // of the source.
    test::TestDatabase target;
    test::migrate(target);
    for (const std::int64_t id : {99650, 99651}) {
        importDashboard(target.connection(), exported(id, false), test::importOptions());
        // The target's mapping table, under user key '1', gives the id of the copy of each source
        // dashboard.
        const auto newId = transfer::mappedId(target.connection(), "1", "CADDASHBOARD", id);
        ASSERT_TRUE(newId);
        EXPECT_NE(*newId, id);
        // Equal sets mean the copy shows the same content as the source dashboard once ids are
        // ignored.
        EXPECT_EQ(viewedDashboard(target.connection(), *newId), viewedDashboard(conn(), id)) << id;
        // The realtime card points at the new copy of its filter.
        if (id == 99650) {
            // A placement with IND_FILTRO = 1 holds a DASHFILTROS id in ID_INDICADOR; joining on
            // the same dashboard shows it was remapped to the copy's own filter.
            EXPECT_EQ(std::string(
                          target.connection()
                              .execute("SELECT DF.MACRO FROM DASHINDICADOR DI JOIN DASHFILTROS DF ON DF.ID = "
                                       "DI.ID_INDICADOR AND DF.ID_DASHBOARD = DI.ID_DASHBOARD WHERE "
                                       "DI.IND_FILTRO = 1 AND DI.ID_DASHBOARD = :D",
                                       {{"D", *newId}})
                              .value(0, 0)),
                      "PRODUTO");
        }
    }
    // Drill-downs point at the imported copies only.
    EXPECT_EQ(std::string(target.connection()
                              .execute("SELECT COUNT(*) FROM CADINDICADOR WHERE ID_IND_DRILLDOWN >= 99000")
                              .value(0, 0)),
              "0");
}

}  // namespace
