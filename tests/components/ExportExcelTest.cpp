/*
 * Tests the export of a bound grid to a spreadsheet by writing into a per-process temporary folder
 * and checking the result three ways: byte for byte against expected records, through its own walk
 * of the record stream (recordsOf, then cellsOf), and through outside readers started with popen
 * (an xlrd script, a zipfile script and a soffice HTML conversion). The fixture owns one test
 * database, grid session, query and data source, and grid() rebinds that same source for every new
 * grid. write() runs the writer inside the session and keeps any exception text in error_ instead
 * of letting it escape, so the tests check messages and leftover files after each call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "components/ExportExcel.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/data/GridSession.hpp"
#include "framework/data/XlsxExport.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "support/TestDatabase.hpp"

using namespace corvane::framework;
using corvane::components::TDataSetToExcel;
using corvane::db::Query;

namespace {

namespace fs = std::filesystem;

// Creates a folder named after the process id when constructed and removes it with everything in
// it when destroyed, so each test starts from an empty folder; two instances alive in one process
// share the same path.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("corvane-xls-" + std::to_string(::getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
    // Sorted so that comparisons with expected vectors do not depend on the order the directory
    // lists its entries.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(path))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
};

// Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string commandOutput(const std::string& command) {
    // pclose is the deleter, so the pipe is closed and the child waited for on every path out of
    // this function.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
    return text;
}

// The cells as an independent reader (Debian's python3-xlrd, hence the system python) on a Windows-1252
// system sees them: one "row col
// type value" line each.
std::string xlrdCells(const fs::path& file) {
    // Prints one line per cell of the first sheet, with xlrd's cell type number and repr of the
    // value; stderr is merged so a Python traceback shows up in the compared text instead of an
    // empty result.
    return commandOutput(
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"import sys, xlrd\n"
        "s = xlrd.open_workbook(sys.argv[1], encoding_override='cp1252').sheet_by_index(0)\n"
        "for r in range(s.nrows):\n"
        "  for c in range(s.ncols):\n"
        "    x = s.cell(r, c)\n"
        "    print(r, c, x.ctype, repr(x.value))\" '" +
        file.string() + "' 2>&1");
}

// Writes one member of the archive to stdout decoded as UTF-8; the archive path and member name
// are passed as arguments in single quotes.
std::string zipMember(const fs::path& archive, const std::string& member) {
    return commandOutput(
        "python3 -c \"import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1])"
        ".read(sys.argv[2]).decode())\" '" +
        archive.string() + "' '" + member + "'");
}

// Counts non-overlapping matches, since the search resumes after the end of each match: "aaaa"
// with "aa" gives 2, not 3.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// One record of the stream: its number and its payload without the four header bytes.
struct Record {
    std::uint16_t number;
    std::string data;
};

// Each record is a little-endian 16-bit number, a 16-bit payload length, then the payload; the
// loop stops when fewer than four bytes remain. For example the bytes 0A 00 00 00 give one record
// numbered 0x0A with an empty payload.
std::vector<Record> recordsOf(const std::string& bytes) {
    std::vector<Record> records;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        const auto word = [&](std::size_t p) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[p]) |
                                              static_cast<unsigned char>(bytes[p + 1]) << 8);
        };
        // A length running past the end of the bytes gives a shorter payload from substr and moves
        // the position past the end, which ends the loop.
        const std::uint16_t length = word(at + 2);
        records.push_back({word(at), bytes.substr(at + 4, length)});
        at += 4 + length;
    }
    return records;
}

// A cell record's attribute byte and value: the text of a LABEL, the double of a NUMBER as text.
struct Cell {
    // The record number the cell came from: 3 or 4.
    std::uint16_t number;
    // Byte 5 of the payload.
    unsigned attribute;
    std::string value;
    unsigned xf;  // the XF index in the first attribute byte
};

// Keyed by (row, column); emplace keeps the first record for a cell and drops later ones, and
// records other than 3 and 4 are skipped.
std::map<std::pair<int, int>, Cell> cellsOf(const std::vector<Record>& records) {
    std::map<std::pair<int, int>, Cell> cells;
    for (const Record& r : records) {
        if (r.number != 3 && r.number != 4) continue;
        const auto at = [&](std::size_t p) { return static_cast<unsigned char>(r.data[p]); };
        const int row = at(0) | at(1) << 8;
        const int col = at(2) | at(3) << 8;
        std::string value;
        // A LABEL's text length is the byte at offset 7 and the text starts at offset 8.
        if (r.number == 4) {
            value = r.data.substr(8, at(7));
        } else {
            double number = 0;
            // The 8-byte double at offset 7 is copied in host byte order and printed with six
            // decimals, so 42 becomes "42.000000".
            std::memcpy(&number, r.data.data() + 7, 8);
            value = std::to_string(number);
        }
        cells.emplace(std::make_pair(row, col), Cell{r.number, at(5), value, at(4) & 0x3Fu});
    }
    return cells;
}

// Members are constructed in declaration order, so db_ exists before query_ takes its connection
// and query_ exists before source_ points at it.
class ExportExcelTest : public ::testing::Test {
  protected:
    // A grid with one column per "FIELD:Title" over the statement's rows.
    TUniDBGrid& grid(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& columns,
                     bool windowed = false) {
        TUniDBGrid* made = nullptr;
        s_.run([&] {
            // Closing first lets the shared query take the new SQL; the counter gives every grid a
            // distinct name under the same root.
            source_.close();
            query_.setSql(sql);
            made = &s_.root().create<TUniDBGrid>("gridExportar" + std::to_string(++grids_));
            // The only effect of windowed is whether the source is opened before or after the grid
            // is bound to it.
            if (!windowed) source_.open();
            made->setDataSource(&source_);
            if (windowed) source_.open();
            for (const auto& [field, title] : columns) made->addColumn(field, title);
        });
        return *made;
    }

    // The writer chooses the extension itself (the .txt name becomes vendas.xls or vendas.xlsx).
    // The returned path stays empty when writing throws, and error_ is never cleared here, so
    // tests clear it before each call they check.
    fs::path write(TUniDBGrid* grid, const std::string& name = "vendas.txt") {
        fs::path written;
        s_.run([&] {
            TDataSetToExcel writer(temp_.path / name);
            writer.setGrid(grid);
            try {
                written = writer.writeFile();
            } catch (const std::exception& e) {
                error_ = e.what();
            }
        });
        return written;
    }

    corvane::test::TestDatabase db_;
    corvane::test::GridSession s_;
    Query query_{db_.connection()};
    DataSource source_{"dsExportar", &query_};
    TempFolder temp_;
    std::string error_;
    int grids_ = 0;
};

TEST_F(ExportExcelTest, OneTextColumnWithANullGivesTheExactBiff2File) {
    auto& g = grid("SELECT NOME FROM (VALUES (1, 'A'::varchar), (2, NULL)) AS t(ID, NOME) ORDER BY ID",
                   {{"NOME", "Cliente"}});
    // Two rows, the second a NULL, under one column titled "Cliente".
    const fs::path file = write(&g);
    ASSERT_EQ(error_, "");
    EXPECT_EQ(file, temp_.path / "vendas.xls");

    using namespace std::string_literals;
    // File order is BOF, two fonts, one column width, six formats, seven XFs, dimensions, the
    // header label, one label per row and EOF; the NULL text becomes an empty label rather than a
    // missing cell.
    const std::vector<std::string> records = {
        "\x09\x00\x04\x00\x00\x00\x10\x00"s,  // BOF, worksheet
        "\x31\x00\x0A\x00\xC8\x00\x00\x00\x05"
        "Arial"s,  // font 0
        "\x31\x00\x0A\x00\xC8\x00\x01\x00\x05"
        "Arial"s,                             // font 1, bold
        "\x24\x00\x04\x00\x00\x00\x00\x15"s,  // column 0: 21 characters
        "\x1E\x00\x08\x00\x07General"s,       // format 0
        "\x1E\x00\x02\x00\x01"s + "0",        // format 1
        "\x1E\x00\x0B\x00\x0A#,##0.0000"s,    // format 2
        "\x1E\x00\x14\x00\x13"
        "dd/mm/yyyy hh:mm:ss"s,  // format 3
        "\x1E\x00\x0B\x00\x0A"
        "dd/mm/yyyy"s,                        // format 4
        "\x1E\x00\x09\x00\x08hh:mm:ss"s,      // format 5
        "\x43\x00\x04\x00\x00\x00\x00\x00"s,  // XF 0: font 0, format 0
        "\x43\x00\x04\x00\x01\x00\x00\x00"s,  // XF 1: the bold font
        "\x43\x00\x04\x00\x00\x00\x01\x00"s,  // XF 2..6: formats 1..5
        "\x43\x00\x04\x00\x00\x00\x02\x00"s,
        "\x43\x00\x04\x00\x00\x00\x03\x00"s,
        "\x43\x00\x04\x00\x00\x00\x04\x00"s,
        "\x43\x00\x04\x00\x00\x00\x05\x00"s,
        "\x00\x00\x08\x00\x00\x00\x03\x00\x00\x00\x01\x00"s,  // dimensions: 3 rows, 1 column
        "\x04\x00\x0F\x00\x00\x00\x00\x00\x01\x40\x00\x07"
        "Cliente"s,  // bold header, XF 1
        "\x04\x00\x09\x00\x01\x00\x00\x00\x00\x00\x00\x01"
        "A"s,                                                 // row 1
        "\x04\x00\x08\x00\x02\x00\x00\x00\x00\x00\x00\x00"s,  // row 2: an empty label
        "\x0A\x00\x00\x00"s,                                  // EOF
    };
    std::string expected;
    for (const std::string& record : records) expected += record;
    EXPECT_EQ(fileBytes(file), expected);
    // In xlrd's numbering, cell type 1 is text.
    EXPECT_EQ(xlrdCells(file), "0 0 1 'Cliente'\n1 0 1 'A'\n2 0 1 ''\n");
    // Only the final file remains, so anything written while exporting is gone once writeFile
    // returns.
    EXPECT_EQ(temp_.names(), std::vector<std::string>{"vendas.xls"}) << "no temporary file left";
}

TEST_F(ExportExcelTest, CellsByFieldType) {
    // Sixty copies of a six-character word, 360 characters in all, longer than a label can hold.
    const std::string longTitle = [] {
        std::string t;
        for (int i = 0; i < 60; ++i) t += "Título";
        return t;
    }();
    auto& g = grid(
        "SELECT 'Ação ç € (50%) & $ '' \"'::varchar(40) AS TEXTO, 42 AS INTEIRO, 1234.5::numeric(12,2) AS "
        "VALOR, "
        "DATE '2024-03-01' AS DIA, TIMESTAMP '2024-03-01 18:00:00' AS MOMENTO, TIME '06:00:00' AS HORA, "
        "NULL::date AS SEM_DIA, NULL::integer AS SEM_NUMERO, 'memo'::text AS OBS, repeat('x', 300)::varchar "
        "AS LONGO, "
        "'Ω😀中'::varchar AS FORA, NULL::varchar AS SEM_TEXTO, true AS ATIVO, false AS INATIVO, NULL::boolean "
        "AS SEM_BOOL",
        {{"TEXTO", "Descrição"},
         {"INTEIRO", "Qtd"},
         {"VALOR", "Valor"},
         {"DIA", "Data de emissão"},
         {"MOMENTO", "Momento"},
         {"HORA", "Hora"},
         {"SEM_DIA", "Sem dia"},
         {"SEM_NUMERO", "Sem número"},
         {"OBS", "Obs"},
         {"LONGO", longTitle},
         {"FORA", "Fora"},
         {"SEM_TEXTO", "Vazio"},
         {"ATIVO", "Ativo"},
         {"INATIVO", "Inativo"},
         {"SEM_BOOL", "?"}});
    const std::string bytes = fileBytes(write(&g));
    ASSERT_EQ(error_, "");
    const auto records = recordsOf(bytes);
    const auto cells = cellsOf(records);

    struct Expected {
        int col;
        std::uint16_t number;  // 3 NUMBER, 4 LABEL, 0 no cell
        unsigned attribute;
        std::string value;
    };
    // Expected cells of the first data row. Texts outside Windows-1252 become "?", the
    // 300-character text is cut to 255 bytes, and a NULL integer still gets a NUMBER cell holding
    // 0.
    const std::vector<Expected> row1 = {
        {0, 4, 0x00, "A\xE7\xE3o \xE7 \x80 (50%) & $ ' \""},
        {1, 3, 0x81, "42.000000"},
        {2, 3, 0x82, "1234.500000"},
        {3, 3, 0x84, "45352.000000"},
        {4, 3, 0x83, "45352.750000"},
        {5, 3, 0x85, "0.250000"},
        {6, 0, 0, ""},  // a null date: no cell, the next column keeps its index
        {7, 3, 0x81, "0.000000"},
        {8, 4, 0x00, "memo"},  // a text column is written like any other text
        {9, 4, 0x00, std::string(255, 'x')},
        {10, 4, 0x00, "???"},
        {11, 4, 0x00, ""},
        {12, 4, 0x00, "Verdadeiro"},  // the field's text, not the database's "t"
        {13, 4, 0x00, "Falso"},
        {14, 4, 0x00, ""},
    };
    for (const Expected& e : row1) {
        const auto found = cells.find({1, e.col});
        if (e.number == 0) {
            EXPECT_EQ(found, cells.end()) << "column " << e.col;
            continue;
        }
        ASSERT_NE(found, cells.end()) << "column " << e.col;
        EXPECT_EQ(found->second.number, e.number) << "column " << e.col;
        EXPECT_EQ(found->second.attribute, e.attribute) << "column " << e.col;
        // A nonzero attribute implies the XF index: for 0x84 the check expects (0x84 & 0x3F) + 1 =
        // 5; label cells expect XF 0.
        EXPECT_EQ(found->second.xf, e.attribute ? (e.attribute & 0x3Fu) + 1 : 0u) << "column " << e.col;
        EXPECT_EQ(found->second.value, e.value) << "column " << e.col;
    }
    EXPECT_EQ(cells.at({0, 0}).value, "Descri\xE7\xE3o");
    EXPECT_EQ(cells.at({0, 0}).attribute, 0x40u);
    std::string ansiTitle;
    for (int i = 0; i < 60; ++i) ansiTitle += "T\xEDtulo";
    // The title is converted to Windows-1252 before being cut, so the limit counts single-byte
    // characters.
    EXPECT_EQ(cells.at({0, 9}).value, ansiTitle.substr(0, 255));

    // Column widths: max(display width, title) + 1 characters, at most 80.
    std::vector<unsigned> widths;
    // The width is the 16-bit word at payload offsets 2 and 3, in 256ths of a character, so
    // varchar(40) gives (40 + 1) × 256 = 10496.
    for (const Record& r : records)
        if (r.number == 0x24)
            widths.push_back(static_cast<unsigned char>(r.data[2]) | static_cast<unsigned char>(r.data[3])
                                                                         << 8);
    ASSERT_EQ(widths.size(), 15u);
    EXPECT_EQ(widths[0], 41u * 256) << "varchar(40)";
    EXPECT_EQ(widths[2], 18u * 256) << "numeric(12,2) shows -9.999.999.999,99";
    EXPECT_EQ(widths[12], 11u * 256) << "\"Verdadeiro\"";
    // The 80-character cap: 80 × 256 = 20480.
    EXPECT_EQ(widths[9], 20480u) << "a 300-character title";
    EXPECT_EQ(widths[3], 16u * 256) << "\"Data de emissão\" is 15 characters, not 16 bytes";
    EXPECT_EQ(widths[1], 12u * 256) << "a whole number shows 11 characters";

    // Read by the fixed name because write's return value was not kept.
    const std::string read = xlrdCells(temp_.path / "vendas.xls");
    // repr escapes the single quote inside the text as \'.
    EXPECT_NE(read.find("1 0 1 'Ação ç € (50%) & $ \\' \"'"), std::string::npos) << read;
    // xlrd reports the date column as type 3 (date) and the numeric column as type 2 (number), so
    // the formats attached through the XFs are what it sees.
    EXPECT_NE(read.find("1 3 3 45352.0"), std::string::npos) << "a date cell\n" << read;
    EXPECT_NE(read.find("1 2 2 1234.5"), std::string::npos) << read;
}

// The cell texts LibreOffice shows for a file: it converts it to HTML in a Brazilian locale, with a profile
// of its own (its first start writes one, slow on a cold machine).
std::vector<std::vector<std::string>> libreOfficeRows(const fs::path& file) {
    // The profile lives next to the file, so TempFolder removes it with the rest; its registry
    // file sets the locale to pt-BR, which gives the comma decimals and dot thousands checked
    // below.
    const fs::path profile = file.parent_path() / "libreoffice-profile";
    fs::create_directories(profile / "user");
    std::ofstream(profile / "user" / "registrymodifications.xcu")
        << R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" )"
           R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse">)"
           R"(<value>pt-BR</value></prop></item>
</oor:items>
)";
    // HOME and UserInstallation both point at that profile; timeout stops the conversion after 840
    // seconds and kills it 10 seconds later. The output lands beside the input with a .html
    // extension.
    const std::string log =
        commandOutput("cd '" + file.parent_path().string() + "' && HOME='" + profile.string() +
                      "' timeout -k 10 840 soffice -env:UserInstallation=file://" + profile.string() +
                      " --headless --convert-to html '" + file.filename().string() + "' 2>&1");
    const std::string html = fileBytes(fs::path(file).replace_extension(".html"));
    EXPECT_FALSE(html.empty()) << log;
    std::vector<std::vector<std::string>> rows;
    // Every <tr starts a row, even one with no cells; the text of each <td up to its </td> is kept
    // with tags, newlines and tabs dropped.
    for (auto tr = html.find("<tr"); tr != std::string::npos; tr = html.find("<tr", tr + 1)) {
        const auto end = html.find("</tr>", tr);
        std::vector<std::string>& row = rows.emplace_back();
        for (auto td = html.find("<td", tr); td < end; td = html.find("<td", td + 1)) {
            std::string text;
            bool inTag = false;
            for (auto at = td; at < html.find("</td>", td); ++at) {
                if (html[at] == '<' || html[at] == '>')
                    inTag = html[at] == '<';
                else if (!inTag && html[at] != '\n' && html[at] != '\t')
                    text += html[at];
            }
            row.push_back(text);
        }
    }
    return rows;
}

// Its own suite: the test runner gives it more time than the others (see CMakeLists.txt).
class LibreOfficeRoundTrip : public ExportExcelTest {};

// What a user sees opening the file in LibreOffice: dates as dates, numbers in their formats, booleans as
// words, and every row.
TEST_F(LibreOfficeRoundTrip, DatesAndNumbersShowFormatted) {
    // Twenty thousand rows plus the header, so the converted table must have 20001 rows.
    auto& g = grid(
        "SELECT i AS ID, 1234.5::numeric(12,2) * i AS VALOR, DATE '2024-03-01' + i - 1 AS DIA, "
        "TIMESTAMP '2024-03-01 18:00:00' AS MOMENTO, TIME '06:00:00' AS HORA, i % 2 = 1 AS ATIVO, "
        "('Ação ' || i)::varchar(20) AS NOME FROM generate_series(1, 20000) AS i ORDER BY i",
        {{"ID", "Código"},
         {"VALOR", "Valor"},
         {"DIA", "Dia"},
         {"MOMENTO", "Momento"},
         {"HORA", "Hora"},
         {"ATIVO", "Ativo"},
         {"NOME", "Nome"}});
    const fs::path file = write(&g);
    ASSERT_EQ(error_, "");
    const auto rows = libreOfficeRows(file);
    ASSERT_EQ(rows.size(), 20001u);
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows[0], (Row{"Código", "Valor", "Dia", "Momento", "Hora", "Ativo", "Nome"}));
    EXPECT_EQ(rows[1], (Row{"1", "1.234,5000", "01/03/2024", "01/03/2024 18:00:00", "06:00:00", "Verdadeiro",
                            "Ação 1"}));
    // Row 20000: 1234.5 × 20000 = 24690000 shown with four decimals, and 2024-03-01 plus 19999
    // days is 02/12/2078.
    EXPECT_EQ(rows[20000], (Row{"20000", "24.690.000,0000", "02/12/2078", "01/03/2024 18:00:00", "06:00:00",
                                "Falso", "Ação 20000"}));
}

// The three messages come in this order: no grid, a grid without a data source, a data source
// without a dataset; none of them leaves a file.
TEST_F(ExportExcelTest, SourceErrorsWriteNothing) {
    write(nullptr);
    EXPECT_EQ(error_, "There is no Grid is vinculated.");

    TUniDBGrid* unbound = nullptr;
    s_.run([&] { unbound = &s_.root().create<TUniDBGrid>("gridSolto"); });
    error_.clear();
    write(unbound);
    EXPECT_EQ(error_, "There is no DataSource is vinculated to Grid gridSolto");

    DataSource empty("dsVazio");
    s_.run([&] { unbound->setDataSource(&empty); });
    error_.clear();
    write(unbound);
    EXPECT_EQ(error_, "There is no DataSet is vinculated to DataSource dsVazio");
    EXPECT_TRUE(temp_.names().empty());
}

// A failure leaves an earlier file of the same name as it was, and no partial file; a success replaces it.
TEST_F(ExportExcelTest, AFailureHalfWayLeavesNoFile) {
    // Row 3000 carries an infinite date and every row carries a bytea value; each of these columns
    // makes the export fail partway through.
    db_.connection().execute("CREATE TABLE NOTA (ID INTEGER, DIA DATE, ARQUIVO BYTEA)");
    db_.connection().execute(
        "INSERT INTO NOTA SELECT i, CASE WHEN i = 3000 THEN 'infinity' ELSE DATE '2024-01-01' + i END, "
        "'\\x00ff' FROM generate_series(1, 5000) AS i");
    // A file already under the target name, which a failed export must leave untouched.
    std::ofstream(temp_.path / "vendas.xls") << "anterior";

    for (const std::string field : {"DIA", "ARQUIVO"}) {
        SCOPED_TRACE(field);
        auto& g = grid("SELECT ID, " + field + " FROM NOTA ORDER BY ID", {{"ID", "Nota"}, {field, "Campo"}});
        error_.clear();
        write(&g);
        EXPECT_NE(error_.find("Erro ao gerar a planilha"), std::string::npos) << error_;
        EXPECT_EQ(temp_.names(), std::vector<std::string>{"vendas.xls"});
        EXPECT_EQ(fileBytes(temp_.path / "vendas.xls"), "anterior");
        // Unbinds the finished grid from the shared source before the next grid binds it.
        s_.run([&] { g.setDataSource(nullptr); });
    }

    auto& g = grid("SELECT ID FROM NOTA WHERE ID < 3000 ORDER BY ID", {{"ID", "Nota"}});
    error_.clear();
    write(&g);
    EXPECT_EQ(error_, "");
    // BOF, two fonts, one width for the single column, six formats, seven XFs, dimensions, the
    // header, 2999 rows (IDs 1 to 2999) and EOF.
    EXPECT_EQ(recordsOf(fileBytes(temp_.path / "vendas.xls")).size(), 1 + 2 + 1 + 6 + 7 + 1 + 1 + 2999 + 1);
}

TEST_F(ExportExcelTest, PastTheSheetLimitTheWholeResultGoesToXlsx) {
    auto& g =
        grid("SELECT i AS ID, ('Ação ' || i)::varchar AS NOME FROM generate_series(1, :ATE) AS i ORDER BY i",
             {{"ID", "Código"}, {"NOME", "Nome"}}, true);
    // 65535 data rows plus the header still fit an .xls sheet; one more row sends the whole result
    // to .xlsx.
    for (const int rows : {65535, 65536}) {
        SCOPED_TRACE(rows);
        s_.run([&] {
            // The :ATE parameter sets how many rows generate_series produces; refresh reruns the
            // query with it.
            query_.setParam("ATE", rows);
            source_.refresh();
        });
        const fs::path file = write(&g);
        ASSERT_EQ(error_, "");
        if (rows == 65535) {
            EXPECT_EQ(file, temp_.path / "vendas.xls");
            // Read by our own walk: xlrd keeps to Excel 2.x's 16 384 rows a sheet.
            const auto cells = cellsOf(recordsOf(fileBytes(file)));
            // 65536 rows (the header included) × 2 columns.
            EXPECT_EQ(cells.size(), 2u * 65536);
            EXPECT_EQ(cells.at({65535, 1}).value, "A\xE7\xE3o 65535");
            // Removed so the next round's folder check sees only the .xlsx file.
            fs::remove(file);
            continue;
        }
        EXPECT_EQ(file, temp_.path / "vendas.xlsx");
        EXPECT_EQ(temp_.names(), std::vector<std::string>{"vendas.xlsx"});
        const std::string sheet = zipMember(file, "xl/worksheets/sheet1.xml");
        // 65536 data rows plus the header; row A65537 holds the last ID.
        EXPECT_EQ(occurrences(sheet, "<row "), 65537u);
        EXPECT_NE(sheet.find("<v>65536</v>", sheet.find("r=\"A65537\"")), std::string::npos);
    }
}

// With sheetRows = 3 every sheet holds the header and two data rows, so five values fill sheets of
// 1–2, 3–4 and 5; values[(sheet - 1) * 2] is each sheet's first value: 1, 3, 5.
TEST(XlsxSheets, RowsPastASheetGoOnToANewSheetWithTheHeader) {
    corvane::test::TestDatabase db;
    corvane::test::GridSession s;
    Query query(db.connection());
    DataSource source("dsNumeros", &query);
    TempFolder temp;
    const fs::path file = temp.path / "numeros.xlsx";
    s.run([&] {
        query.setSql("SELECT i AS N FROM generate_series(1, 5) AS i ORDER BY i");
        source.open();
        auto& grid = s.root().create<TUniDBGrid>("gridNumeros");
        grid.setDataSource(&source);
        grid.addColumn("N", "Número");
        writeGridXlsx(grid, file,
                      {.groups = false, .summaries = false, .sheetName = "Números", .sheetRows = 3});
    });
    const std::vector<std::string> values = {"<v>1</v>", "<v>2</v>", "<v>3</v>", "<v>4</v>", "<v>5</v>"};
    for (int sheet = 1; sheet <= 3; ++sheet) {
        SCOPED_TRACE(sheet);
        const std::string xml = zipMember(file, "xl/worksheets/sheet" + std::to_string(sheet) + ".xml");
        EXPECT_EQ(occurrences(xml, "<row "), sheet < 3 ? 3u : 2u);
        EXPECT_NE(xml.find("<t>Número</t>"), std::string::npos) << "every sheet starts with the header";
        EXPECT_NE(xml.find(values[(sheet - 1) * 2]), std::string::npos);
    }
    EXPECT_NE(zipMember(file, "xl/workbook.xml").find("name=\"Números\""), std::string::npos);
}

}  // namespace
