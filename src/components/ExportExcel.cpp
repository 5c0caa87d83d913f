/*
 * Exports the rows shown by a grid to a spreadsheet. Grids of up to kMaxXlsRows rows become an
 * Excel 2.x .xls file written record by record. Larger grids go to the framework's .xlsx writer
 * instead. writeXls first maps every column to a cell kind, then writes the fonts, column widths,
 * formats, XFs and dimensions before any cell. SheetWriter shares the row counter FRow with
 * writeXls. Every file is written under a temporary name and renamed into place only when
 * complete. Any failure raises a std::runtime_error.
 */
#include "components/ExportExcel.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "db/Value.hpp"
#include "framework/Random.hpp"
#include "framework/Utf8.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/data/XlsxExport.hpp"
#include "framework/widgets/TUniDBGrid.hpp"

namespace corvane::components {

namespace fs = std::filesystem;
using framework::GridCell;
using framework::GridColumn;

namespace {

// Words and doubles are written straight from memory, so the byte layout is the machine's own.
static_assert(std::endian::native == std::endian::little, "the records are written as little-endian");

// A label's text length is stored in one byte, so a cell keeps at most 255 characters.
constexpr std::size_t kMaxAnsiText = 255;
// Column indexes in COLWIDTH records are single bytes, so a sheet takes at most 256 columns.
constexpr int kMaxColumns = 256;
constexpr int kMaxColumnWidth = 20480;  // 80 characters in 1/256 of a character

enum RecordNumber : std::uint16_t {
    kDimensions = 0x0000,
    kNumber = 0x0003,
    kLabel = 0x0004,
    kBof = 0x0009,
    kEof = 0x000A,
    kFormat = 0x001E,
    kColWidth = 0x0024,
    kFont = 0x0031,
    kXf = 0x0043,
};

// Format codes are stored in the notation every reader parses (comma for thousands, point for decimals,
// yyyy); the reader shows them in its own locale, "1.234,5000" and "01/03/2024" in a Brazilian one.
constexpr std::array<std::string_view, 6> kFormats = {
    "General", "0", "#,##0.0000", "dd/mm/yyyy hh:mm:ss", "dd/mm/yyyy", "hh:mm:ss"};

// How a cell looks. Excel 2.x cells carry their font and format in the middle attribute byte (font index in
// the two high bits, format index in the low six), but readers such as LibreOffice apply a number format
// only through an XF record, named by the low six bits of the first byte: each look below has both, its XF
// index being its position.
struct CellLook {
    std::uint8_t attribute;
    std::uint8_t font;
    std::uint8_t format;
};

// Each value is a position in kLooks and also the index of the XF record written for it, because
// writeXfs writes them in kLooks order.
enum Look : std::uint8_t { kPlain, kBoldHeader, kWholeNumber, kDecimal, kDateTime, kDate, kTime };

constexpr std::array<CellLook, 7> kLooks = {{
    {0x00, 0, 0},
    {0x40, 1, 0},
    {0x81, 0, 1},
    {0x82, 0, 2},
    {0x83, 0, 3},
    {0x84, 0, 4},
    {0x85, 0, 5},
}};

// Every export failure is raised through here with the same prefix, so the caller of writeFile
// sees one message style.
[[noreturn]] void fail(const std::string& detail) {
    throw std::runtime_error("Erro ao gerar a planilha: " + detail);
}

enum class CellKind { Label, WholeNumber, Decimal, DateTime, Date, Time };

// Columns of an unsupported kind fail here. writeXls calls this before the file is created.
CellKind cellKindOf(const db::FieldDef& field) {
    switch (field.kind) {
        // PostgreSQL's text is its everyday string type, not only long notes: its values are written too.
        case db::FieldKind::Text:
        case db::FieldKind::Memo:
        case db::FieldKind::Boolean:
            return CellKind::Label;
        case db::FieldKind::Integer:
            return CellKind::WholeNumber;
        case db::FieldKind::Decimal:
        case db::FieldKind::Float:
            return CellKind::Decimal;
        case db::FieldKind::DateTime:
            return CellKind::DateTime;
        case db::FieldKind::Date:
            return CellKind::Date;
        case db::FieldKind::Time:
            return CellKind::Time;
        default:
            fail("o campo " + field.name + " tem um tipo que a planilha não aceita");
    }
}

// Counts the bytes that do not continue a UTF-8 sequence. "Descrição" is 11 bytes but counts as 9
// characters.
std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Windows-1252 bytes 0x80..0x9F by the code point they stand for; 0x81, 0x8D, 0x8F, 0x90 and 0x9D are unused.
constexpr std::array<char32_t, 32> kAnsiHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ASCII and U+00A0..U+00FF keep their value as a single byte, so 'ã' (U+00E3) becomes byte 0xE3. A
// code point at position i of the table becomes 0x80 + i. Anything else becomes '?'.
char ansiByteOf(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    const auto* found = std::find(kAnsiHighControls.begin(), kAnsiHighControls.end(), code);
    if (found == kAnsiHighControls.end()) return '?';
    return static_cast<char>(0x80 + (found - kAnsiHighControls.begin()));
}

// The whole text must parse as a number. from_chars takes no locale and uses a point for decimals,
// so "12,5" fails.
double numberIn(const std::string& text) {
    double number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size())
        fail("número inválido: " + text);
    return number;
}

// Days since 30 December 1899, the time of day as the fraction.
double serialDateOf(const std::string& text, CellKind kind) {
    using namespace std::chrono;
    static const db::DateTime kEpoch = db::makeDateTime(1899, 12, 30);
    try {
        // A time alone is placed on the epoch day, so only the fraction remains. "06:00:00" gives
        // 0.25, and "1900-01-01 12:00:00" gives 2.5.
        const db::DateTime when = db::parseIsoDateTime(kind == CellKind::Time ? "1899-12-30 " + text : text);
        return duration<double, days::period>(when - kEpoch).count();
    } catch (const std::invalid_argument&) {
        fail("data inválida: " + text);
    }
}

// Buffered records into one file; every write failure surfaces at finish().
class BiffFile {
  public:
    // The deleter closes the file if the export throws before finish. The stream uses a 64 KiB
    // buffer.
    explicit BiffFile(const fs::path& path) : file_(std::fopen(path.c_str(), "wb"), &std::fclose) {
        if (!file_) fail("não foi possível criar " + path.string());
        std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 16);
    }

    BiffFile& word(std::uint16_t value) { return bytes(&value, 2); }
    BiffFile& byte(std::uint8_t value) { return bytes(&value, 1); }
    BiffFile& number(double value) { return bytes(&value, 8); }
    // Writes three attribute bytes: the look's XF index first, its kLooks attribute byte second,
    // and zero third.
    BiffFile& attributes(Look look) { return byte(look).byte(kLooks[look].attribute).byte(0); }
    // Writes a length byte followed by the bytes. The size is cast to one byte, so callers keep
    // the text at 255 bytes or fewer.
    BiffFile& text(std::string_view ansi) {
        return byte(static_cast<std::uint8_t>(ansi.size())).bytes(ansi.data(), ansi.size());
    }

    // Writes the record number and body length. The caller must then write exactly that many body
    // bytes.
    void record(RecordNumber number, std::size_t length) {
        word(number).word(static_cast<std::uint16_t>(length));
    }

    void finish() {
        const bool written = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
        // release hands the FILE over to this fclose, so the deleter does not close it a second
        // time.
        if (std::fclose(file_.release()) != 0 || !written) fail("erro de gravação");
    }

  private:
    BiffFile& bytes(const void* data, std::size_t size) {
        std::fwrite(data, 1, size, file_.get());
        return *this;
    }

    std::unique_ptr<FILE, int (*)(FILE*)> file_;
};

class SheetWriter {
  public:
    // row_ refers to the caller's FRow, so writeXls decides which row each cell goes to.
    SheetWriter(BiffFile& out, std::uint16_t& row) : out_(out), row_(row) {}

    void label(int column, Look look, std::string_view utf8) {
        const std::string ansi = ansiCellText(utf8);
        // The body is 8 bytes plus the text: row 2, column 2, attributes 3 and the length byte 1.
        out_.record(kLabel, 8 + ansi.size());
        place(column).attributes(look).text(ansi);
    }

    void number(int column, Look look, double value) {
        // 15 bytes: row 2, column 2, attributes 3 and the double 8.
        out_.record(kNumber, 15);
        place(column).attributes(look).number(value);
    }

    void cell(int column, CellKind kind, const GridCell& cell) {
        switch (kind) {
            case CellKind::Label:  // the text users see: a boolean reads as a word, not as "t"
                return label(column, kPlain, cell.text);
            case CellKind::WholeNumber:
            case CellKind::Decimal:
                // A null number is written as 0, but a null date or time leaves its cell empty.
                return number(column, lookOf(kind), cell.value ? numberIn(*cell.value) : 0);
            case CellKind::DateTime:
            case CellKind::Date:
            case CellKind::Time:
                if (cell.value) number(column, lookOf(kind), serialDateOf(*cell.value, kind));
                return;
        }
    }

  private:
    static Look lookOf(CellKind kind) {
        switch (kind) {
            case CellKind::WholeNumber:
                return kWholeNumber;
            case CellKind::Decimal:
                return kDecimal;
            case CellKind::DateTime:
                return kDateTime;
            case CellKind::Date:
                return kDate;
            case CellKind::Time:
                return kTime;
            default:
                return kPlain;
        }
    }

    BiffFile& place(int column) { return out_.word(row_).word(static_cast<std::uint16_t>(column)); }

    BiffFile& out_;
    std::uint16_t& row_;
};

void writeFont(BiffFile& out, std::uint16_t options) {
    constexpr std::string_view kName = "Arial";
    // 5 bytes: two words plus the name's length byte, followed by the name.
    out.record(kFont, 5 + kName.size());
    out.word(200).word(options).text(kName);
}

// Font, format, and no protection, alignment or borders.
void writeXfs(BiffFile& out) {
    for (const CellLook& look : kLooks) {
        out.record(kXf, 4);
        out.byte(look.font).byte(0).byte(look.format).byte(0);
    }
}

// Finds a grid column's field definition by name. A column with no matching field fails the
// export.
const db::FieldDef& fieldOf(const db::Query& query, const GridColumn& column) {
    const auto& defs = query.fieldDefs();
    auto def = std::find_if(defs.begin(), defs.end(),
                            [&](const db::FieldDef& d) { return d.name == column.fieldName(); });
    if (def == defs.end()) fail("o campo " + column.fieldName() + " não existe");
    return *def;
}

// Written under a temporary name beside the target and renamed over it only when complete.
void writeThenRename(const fs::path& target, const std::function<void(const fs::path&)>& write) {
    // The random suffix keeps concurrent exports to the same target from sharing a partial file.
    // On any exception the partial file is removed and the error rethrown.
    fs::path partial = target;
    partial += "." + framework::randomHex(6) + ".part";
    try {
        write(partial);
        fs::rename(partial, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

}  // namespace

// Converts one code point at a time. A malformed sequence becomes U+FFFD, which maps to '?'. Each
// code point yields one byte, so at most 255 characters are kept.
std::string ansiCellText(std::string_view utf8) {
    std::string ansi;
    for (std::size_t pos = 0; pos < utf8.size() && ansi.size() < kMaxAnsiText;)
        ansi += ansiByteOf(framework::nextCodePoint(utf8, pos).value_or(0xFFFD));
    return ansi;
}

// The extension is forced: "relatorio.csv" becomes "relatorio.xls".
TDataSetToExcel::TDataSetToExcel(const fs::path& fileName)
    : FFileName(fs::path(fileName).replace_extension(".xls")) {}

void TDataSetToExcel::checkSource() const {
    // The grid, its data source and its dataset are checked in that order, and the first one
    // missing is reported.
    if (!FGrid) throw std::runtime_error("There is no Grid is vinculated.");
    const framework::DataSource* source = FGrid->dataSource();
    if (!source) throw std::runtime_error("There is no DataSource is vinculated to Grid " + FGrid->name());
    if (!source->dataSet())
        throw std::runtime_error("There is no DataSet is vinculated to DataSource " + source->name());
}

// Returns the path actually written, which ends in .xlsx when the grid has more rows than
// kMaxXlsRows. The .xlsx keeps the .xls file's stem and is written without groups or summaries.
fs::path TDataSetToExcel::writeFile() {
    checkSource();
    if (FGrid->layout().rowCount <= kMaxXlsRows) {
        writeThenRename(FFileName, [this](const fs::path& partial) { writeXls(partial); });
        return FFileName;
    }
    const fs::path xlsx = fs::path(FFileName).replace_extension(".xlsx");
    writeThenRename(xlsx, [this](const fs::path& partial) {
        framework::XlsxExportOptions plain;
        plain.groups = false;
        plain.summaries = false;
        framework::writeGridXlsx(*FGrid, partial, plain);
    });
    return xlsx;
}

void TDataSetToExcel::writeXls(const fs::path& target) {
    const db::Query& query = *FGrid->dataSet();
    const auto columns = FGrid->dataColumns();
    if (columns.size() > kMaxColumns) fail("mais de 256 colunas");
    std::vector<CellKind> kinds;
    // Every column's kind is resolved before the file is created, so an unsupported field fails
    // without leaving a file.
    for (const GridColumn* column : columns) kinds.push_back(cellKindOf(fieldOf(query, *column)));
    const int rowCount = FGrid->layout().rowCount;

    FRow = 0;
    BiffFile out(target);
    out.record(kBof, 4);
    out.word(0x0000).word(0x0010);
    writeFont(out, 0x0000);
    // The second font record is font index 1, the one kBoldHeader's XF names.
    writeFont(out, 0x0001);

    FFieldCount = 0;
    for (const GridColumn* column : columns) {
        const auto characters = std::max<std::size_t>(
            static_cast<std::size_t>(fieldOf(query, *column).displayWidth), characterCount(column->title()));
        // Width is the larger of the field's display width and the title length, plus one, in
        // 1/256 character units, capped at kMaxColumnWidth. A display width of 10 with a
        // 9-character title gives 11 × 256 = 2816.
        const auto width = std::min<std::size_t>((characters + 1) * 256, kMaxColumnWidth);
        out.record(kColWidth, 4);
        // The first and last column are the same, so each record sets one column.
        out.byte(static_cast<std::uint8_t>(FFieldCount))
            .byte(static_cast<std::uint8_t>(FFieldCount))
            .word(static_cast<std::uint16_t>(width));
        ++FFieldCount;
    }
    for (std::string_view format : kFormats) {
        out.record(kFormat, 1 + format.size());
        out.text(format);
    }
    writeXfs(out);
    out.record(kDimensions, 8);
    // The header adds one row to the count, and the total is capped at the 16-bit maximum.
    out.word(0)
        .word(static_cast<std::uint16_t>(std::min(rowCount + 1, 65535)))
        .word(0)
        .word(static_cast<std::uint16_t>(FFieldCount));

    SheetWriter sheet(out, FRow);
    // The header labels go in row 0, because FRow is still 0 at this point.
    for (int c = 0; c < FFieldCount; ++c) sheet.label(c, kBoldHeader, columns[c]->title());
    FGrid->readRows(0, rowCount, [&](int, const std::vector<GridCell>& cells) {
        // The row advances before its cells are written, so data starts at row 1, under the
        // header.
        ++FRow;
        for (int c = 0; c < FFieldCount; ++c) sheet.cell(c, kinds[c], cells[c]);
    });
    out.record(kEof, 0);
    // Write errors surface here, inside writeThenRename, so a failed file is removed rather than
    // renamed over the target.
    out.finish();
}

}  // namespace corvane::components
