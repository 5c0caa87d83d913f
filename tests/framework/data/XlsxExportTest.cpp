/*
 * Exports a grouped grid with summaries to an .xlsx file and checks the result by reading the
 * archive's members back through python3. The grid is built on a three-row table and has a hidden
 * column, a memo column, a date, a cell style, and server texts for group and grand-total
 * summaries. exportGridToXlsx writes into a folder that TempFolder creates and deletes. The sheet
 * XML is then searched piece by piece in the expected order, and the styles part is searched for
 * the colour and the number format.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/data/XlsxExport.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::framework;
using corvane::db::Query;

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with everything in it.
struct TempFolder {
    // The process id keeps the folders of concurrent test processes apart.
    fs::path path = fs::temp_directory_path() / ("corvane-xlsx-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// One member of the zip archive, read with Python's zipfile (the test machine's python3).
std::string zipMember(const fs::path& archive, const std::string& member) {
    // Both paths are wrapped in single quotes for the shell; Python decodes the member's bytes as
    // text and writes them to stdout.
    const std::string command =
        "python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
        ".read(sys.argv[2]).decode())\" '" +
        archive.string() + "' '" + member + "'";
    // pclose is the deleter, so the pipe is closed however the function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    // The loop below appends each chunk until fread returns 0 at the end of the output.
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    return text;
}

TEST(XlsxExport, WritesTheGridWithGroupsAndSummaries) {
    corvane::test::TestDatabase db;
    db.connection().execute(
        "CREATE TABLE VENDA (ID NUMERIC(5) PRIMARY KEY, REGIAO VARCHAR(10), VALOR NUMERIC(12,2), "
        "DIA DATE, OBS TEXT)");
    db.connection().execute(
        "INSERT INTO VENDA VALUES (1, 'Sul', 100.50, '2024-03-01', 'linha 1\nlinha 2'), "
        "(2, 'Norte', 20, NULL, NULL), (3, 'Sul', 5.25, '2024-03-02', NULL)");
    corvane::test::GridSession s;
    Query vendas(db.connection());
    DataSource dsVendas("dsVendas", &vendas);
    TUniDBGrid* grid = nullptr;
    TempFolder temp;
    fs::path file;
    s.run([&] {
        vendas.setSql("SELECT ID, REGIAO, VALOR, DIA, OBS FROM VENDA ORDER BY ID");
        dsVendas.open();
        vendas.field("VALOR").setDisplayFormat("###,###,#0.00");  // a "numero" field: two decimals
        grid = &s.root().create<TUniDBGrid>("gridVendas");
        grid->setDataSource(&dsVendas);
        grid->addColumn("REGIAO", "Região");
        grid->addColumn("ID", "Código").setVisible(false);
        grid->addColumn("VALOR", "Valor").setSummary(SummaryKind::Sum);
        grid->addColumn("DIA", "Dia");
        grid->addColumn("OBS", "Observação").setMemo(true);
        grid->setGrouping("REGIAO");
        grid->onGroupSummary = [](const GridColumn&, const GridGroup& group) -> std::optional<SummaryText> {
            return SummaryText{"Subtotal " + group.key, {}};
        };
        // A sum of doubles carries binary noise: the file stores it at the figure's decimals.
        grid->onGrandTotal = [](const GridColumn&, const SummaryValues& values) -> std::optional<SummaryText> {
            // The text is what the sheet shows, while 125.75 + 1e-9 is stored rounded to 2
            // decimals: 100.50 + 20 + 5.25 gives 125.75.
            return SummaryText{"125,75", {}, values.sum + 1e-9, 2};
        };
        grid->onCellStyle = [](const GridColumn& column, const corvane::db::Field& field) {
            // Only 100.50 exceeds 100, so exactly one cell takes the bold red style.
            return column.fieldName() == "VALOR" && field.asFloat() > 100 ? CellStyle{true, false, "#FF0000"}
                                                                          : CellStyle{};
        };
        file = exportGridToXlsx(*grid, temp.path);
    });

    EXPECT_EQ(file.parent_path(), temp.path);
    EXPECT_EQ(file.extension(), ".xlsx");
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    in.read(magic, 4);
    // Every zip archive starts with the local file header signature PK\x03\x04.
    EXPECT_EQ(std::string(magic, 4), std::string("PK\x03\x04", 4)) << "a zip archive";

    const std::string sheet = zipMember(file, "xl/worksheets/sheet1.xml");
    ASSERT_FALSE(sheet.empty());
    // Group by group in the grid's order: header, rows one outline level down, summary; then the total.
    const std::vector<std::string> inOrder = {"<t>Região</t>",
                                              "<t>Valor</t>",
                                              "<t>Dia</t>",
                                              "<t>Observação</t>",
                                              "<t>Região: Norte (1)</t>",
                                              "outlineLevel=\"1\"",
                                              "<t>Norte</t>",
                                              "<v>20</v>",
                                              "<t>Subtotal Norte</t>",
                                              "<t>Região: Sul (2)</t>",
                                              "<v>100.5</v>",
                                              "<v>45352</v>",
                                              "linha 1\nlinha 2",
                                              "<v>5.25</v>",
                                              "<t>Subtotal Sul</t>",
                                              "<t>Total</t>",
                                              "<v>125.75</v>"};
    std::size_t at = 0;
    // Each piece is searched from the end of the previous match, so one that appears only earlier
    // fails; Norte has one row and Sul two, and 2024-03-01 is stored as the spreadsheet day number
    // 45352.
    for (const auto& piece : inOrder) {
        const auto found = sheet.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " missing or out of order in\n" << sheet;
        at = found + piece.size();
    }
    EXPECT_EQ(sheet.find("Código"), std::string::npos) << "hidden columns are left out";
    const std::string styles = zipMember(file, "xl/styles.xml");
    EXPECT_NE(styles.find("FFFF0000"), std::string::npos) << "the cell style's colour";
    // The display format ###,###,#0.00 is written as the number format #,##0.00.
    EXPECT_NE(styles.find("formatCode=\"#,##0.00\""), std::string::npos) << "the field's two decimals";
    // Exporting walks the rows yet leaves the dataset on its first record.
    EXPECT_EQ(vendas.recNo(), 0);
}

}  // namespace
