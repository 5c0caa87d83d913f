/*
 * Writes the rows of a data grid into an .xlsx workbook with libxlsxwriter in constant-memory
 * mode. writeGridXlsx opens the workbook and hands it to a GridWriter. The writer reads the grid's
 * rows once and puts each in the next row of the current sheet, starting a new sheet with a
 * repeated header whenever sheetRows is reached. Column kinds and decimals come from the dataset's
 * field definitions, so numbers and dates are written as real spreadsheet values with cached
 * formats; anything that does not parse falls back to text. On failure the partial file is closed
 * and deleted before the error propagates.
 */
#include "framework/data/XlsxExport.hpp"

#include <openssl/rand.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "db/DisplayFormat.hpp"
#include "framework/widgets/TUniDBGrid.hpp"

namespace corvane::framework {

namespace {

constexpr std::size_t kMaxCellText = 32767;  // Excel's limit for one cell

// Every export failure ends here, so callers see one runtime_error type with the detail appended
// to a fixed prefix.
[[noreturn]] void fail(const std::string& detail) {
    throw std::runtime_error("Erro ao gerar a planilha: " + detail);
}

// Turns a library status into that same runtime_error, carrying the library's own message.
void check(lxw_error error) {
    if (error != LXW_NO_ERROR) fail(lxw_strerror(error));
}

// The cut keeps whole UTF-8 characters.
std::string cellString(std::string text) {
    if (text.size() <= kMaxCellText) return text;
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes. Stepping back over them lands on
    // the lead byte of the character that would be split, which is then dropped too. For example,
    // with a 3-byte character starting at 32766, text[32767] is a continuation byte, cut moves
    // back to 32766, and 32766 bytes are kept.
    std::size_t cut = kMaxCellText;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

std::optional<double> numberIn(std::string_view text) {
    double number = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must parse: "12.5" gives 12.5, while "12,5" or "12 " give nullopt and the
    // cell is written as text. from_chars ignores the locale, so only a dot separator is read.
    if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<lxw_color_t> htmlColor(const std::string& color) {
    // Only the #RRGGBB form is accepted: "#FF0000" gives 0xFF0000. Short forms such as "#F00" give
    // nullopt, and the font keeps its default color.
    if (color.size() != 7 || color[0] != '#') return std::nullopt;
    lxw_color_t rgb = 0;
    auto [ptr, ec] = std::from_chars(color.data() + 1, color.data() + 7, rgb, 16);
    if (ec != std::errc{} || ptr != color.data() + 7) return std::nullopt;
    return rgb;
}

enum class CellKind { Text, Memo, Number, Date, DateTime, Time };

// Field kinds not listed here become Text. Columns flagged as memo but backed by a text field are
// promoted to Memo in GridWriter's constructor.
CellKind cellKindOf(db::FieldKind kind) {
    switch (kind) {
        case db::FieldKind::Integer:
        case db::FieldKind::Decimal:
        case db::FieldKind::Float:
            return CellKind::Number;
        case db::FieldKind::Date:
            return CellKind::Date;
        case db::FieldKind::DateTime:
            return CellKind::DateTime;
        case db::FieldKind::Time:
            return CellKind::Time;
        case db::FieldKind::Memo:
            return CellKind::Memo;
        default:
            return CellKind::Text;
    }
}

// "2024-03-01", "2024-03-01 10:20:30.5" or "10:20:30" as the database writes them.
std::optional<lxw_datetime> dateTimeIn(const std::string& text, CellKind kind) {
    lxw_datetime t{};
    int read = 0;
    // A time needs hours, minutes and seconds. A date needs year, month and day, and %n records
    // where the date ended so a DateTime can read its time from there. If that second read fails,
    // the time stays at midnight because t was zero-initialised.
    if (kind == CellKind::Time) {
        if (std::sscanf(text.c_str(), "%d:%d:%lf", &t.hour, &t.min, &t.sec) < 3) return std::nullopt;
        return t;
    }
    if (std::sscanf(text.c_str(), "%d-%d-%d%n", &t.year, &t.month, &t.day, &read) < 3) return std::nullopt;
    if (kind == CellKind::DateTime) std::sscanf(text.c_str() + read, " %d:%d:%lf", &t.hour, &t.min, &t.sec);
    return t;
}

// Deleter for the unique_ptr. Closing is what writes out and frees the workbook, so resetting the
// pointer on an error path still closes it.
struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

// "#,##0" and "#,##0.00": the spreadsheet's own notation, shown with the reader's separators.
std::string numberFormat(int decimals) {
    // For example, 2 decimals give "#,##0.00" and 0 gives "#,##0".
    return decimals > 0 ? "#,##0." + std::string(static_cast<std::size_t>(decimals), '0') : "#,##0";
}

// The workbook's formats, made once per combination of cell kind, decimals and style.
class Formats {
  public:
    explicit Formats(lxw_workbook* workbook) : workbook_(workbook) {}

    // decimals < 0: a number shown as the reader likes.
    lxw_format* get(CellKind kind, const CellStyle& style, int decimals = -1) {
        // Only numbers carry decimals, so every date cell with the same style shares one format
        // whatever decimals are passed. A null result makes the library use its default format.
        if (kind != CellKind::Number) decimals = -1;
        // The library looks every format up by hashing it, per cell: plain cells go without one.
        if (style.isPlain() && decimals < 0 && (kind == CellKind::Number || kind == CellKind::Text))
            return nullptr;
        // The key holds the raw color string, so two spellings of the same RGB still get separate
        // formats.
        const auto key = std::make_tuple(kind, decimals, style.bold, style.italic, style.fontColor);
        if (auto it = formats_.find(key); it != formats_.end()) return it->second;
        lxw_format* format = workbook_add_format(workbook_);
        if (!format) fail("formato");
        if (style.bold) format_set_bold(format);
        if (style.italic) format_set_italic(format);
        if (auto color = htmlColor(style.fontColor)) format_set_font_color(format, *color);
        if (decimals >= 0) format_set_num_format(format, numberFormat(decimals).c_str());
        if (kind == CellKind::Date) format_set_num_format(format, "dd/mm/yyyy");
        if (kind == CellKind::DateTime) format_set_num_format(format, "dd/mm/yyyy hh:mm:ss");
        if (kind == CellKind::Time) format_set_num_format(format, "hh:mm:ss");
        if (kind == CellKind::Memo) {
            format_set_text_wrap(format);
            format_set_align(format, LXW_ALIGN_VERTICAL_TOP);
        }
        formats_.emplace(key, format);
        return format;
    }

  private:
    lxw_workbook* workbook_;
    std::map<std::tuple<CellKind, int, bool, bool, std::string>, lxw_format*> formats_;
};

class GridWriter {
  public:
    // sheetRows is clamped to at least 2, so each sheet holds the header and at least one data
    // row, and to at most the library's row limit. kinds_ and decimals_ are filled in columns_
    // order. writeCell indexes them by a cell's position in the row, so rows from readRows are
    // expected to list cells in that same order.
    GridWriter(TUniDBGrid& grid, lxw_workbook* workbook, const XlsxExportOptions& options)
        : grid_(grid),
          workbook_(workbook),
          formats_(workbook),
          options_(options),
          sheetRows_(std::clamp<lxw_row_t>(options.sheetRows, 2, LXW_ROW_MAX)),
          columns_(grid.dataColumns()) {
        // writeGridXlsx has already checked that this dataset exists and is open. A column whose
        // field has no definition is written as text with no decimals.
        const db::Query* query = grid.dataSet();
        for (const GridColumn* column : columns_) {
            auto def = std::find_if(query->fieldDefs().begin(), query->fieldDefs().end(),
                                    [&](const db::FieldDef& d) { return d.name == column->fieldName(); });
            const CellKind kind = def == query->fieldDefs().end() ? CellKind::Text : cellKindOf(def->kind);
            kinds_.push_back(kind == CellKind::Text && column->memo() ? CellKind::Memo : kind);
            decimals_.push_back(def == query->fieldDefs().end() ? std::nullopt : db::fieldDecimals(*def));
        }
    }

    void write() {
        startSheet();
        const GridLayout& layout = grid_.layout();
        // Groups are written only when requested and the layout has some. Otherwise all rows go
        // flat at outline level 0. The grand total follows in either case when summaries are on.
        if (options_.groups && !layout.groups.empty()) {
            writeGroups(layout.groups, layout.rowCount);
        } else {
            writeRows(0, layout.rowCount, 0);
        }
        if (options_.summaries && grid_.grandTotal()) writeSummary(layout.totalTexts, 0, "Total");
    }

  private:
    static inline const CellStyle kBold{true, false, {}};

    // A set pixel width wins. Otherwise the width is the title's byte length plus 4, kept between
    // 12 and 60: a 5-byte title gives 12 and a 30-byte one gives 34.
    void writeColumnWidths() {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const auto col = static_cast<lxw_col_t>(c);
            if (columns_[c]->width() > 0) {
                check(worksheet_set_column_pixels(sheet_, col, col,
                                                  static_cast<uint32_t>(columns_[c]->width()), nullptr));
            } else {
                const double width =
                    std::clamp<double>(static_cast<double>(columns_[c]->title().size()) + 4, 12, 60);
                check(worksheet_set_column(sheet_, col, col, width, nullptr));
            }
        }
    }

    // One pass over the rows (one statement for a server-paged grid): each group's header before its first
    // row, its summary after its last.
    void writeGroups(const std::vector<GridGroup>& groups, int rowCount) {
        std::size_t g = 0;
        int position = 0;
        // groups is non-empty here, since write() checked it. Before each row, every group whose
        // range has ended is closed and the next one opened. The g + 1 check keeps the last group
        // open for any rows beyond its range. For example, with groups at firstRow 0 and 3 and
        // rowCount 3 and 2, rows 0 to 2 fall under the first; at position 3 it closes and the
        // second opens.
        openGroup(groups[g]);
        grid_.readRows(0, rowCount, [&](int, const std::vector<GridCell>& cells) {
            while (position >= groups[g].firstRow + groups[g].rowCount && g + 1 < groups.size()) {
                closeGroup(groups[g]);
                openGroup(groups[++g]);
            }
            // Data rows sit at outline level 1 under their level-0 header, so each group can be
            // collapsed.
            startRow(1);
            for (std::size_t c = 0; c < cells.size(); ++c) writeCell(c, cells[c]);
            ++position;
        });
        closeGroup(groups[g]);
    }

    void openGroup(const GridGroup& group) {
        startRow(0);
        // For example, a group field titled Cidade with key Recife and 4 rows gives the bold
        // header "Cidade: Recife (4)".
        text(0, groupTitle() + ": " + group.key + " (" + std::to_string(group.rowCount) + ")", kBold);
    }

    void closeGroup(const GridGroup& group) {
        // A group's summary row sits at level 1 inside the group and has no label.
        if (options_.summaries && grid_.groupSummaries()) writeSummary(group.texts, 1, "");
    }

    std::string groupTitle() const {
        const GridColumn* column = grid_.findColumn(grid_.groupField());
        return column ? column->title() : grid_.groupField();
    }

    void writeRows(int begin, int end, uint8_t level) {
        grid_.readRows(begin, end, [&](int, const std::vector<GridCell>& cells) {
            startRow(level);
            for (std::size_t c = 0; c < cells.size(); ++c) writeCell(c, cells[c]);
        });
    }

    void writeCell(std::size_t c, const GridCell& cell) {
        // A cell with no value is left empty instead of being written as an empty string.
        if (!cell.value) return;
        const CellKind kind = kinds_[c];
        const std::optional<int> decimals = decimals_[c];
        lxw_format* format = formats_.get(kind, cell.style, decimals.value_or(-1));
        const auto col = static_cast<lxw_col_t>(c);
        if (kind == CellKind::Number) {
            if (auto number = numberIn(*cell.value)) {
                // Rounding to the field's decimals stores the value as shown, not with the
                // database's extra digits.
                const double value = decimals ? db::roundToDecimals(*number, *decimals) : *number;
                return check(worksheet_write_number(sheet_, row_, col, value, format));
            }
        } else if (kind == CellKind::Date || kind == CellKind::DateTime || kind == CellKind::Time) {
            if (auto when = dateTimeIn(*cell.value, kind))
                return check(worksheet_write_datetime(sheet_, row_, col, &*when, format));
        }
        // This is the fallback for text and memo columns, and for numbers or dates whose value
        // failed to parse: the grid's display text is written instead.
        text(c, cell.text, cell.style, kind == CellKind::Memo ? CellKind::Memo : CellKind::Text);
    }

    // A summary row: every summary text under its column; the label goes to the first column when free.
    void writeSummary(const std::vector<std::optional<SummaryText>>& texts, uint8_t level,
                      const std::string& label) {
        startRow(level);
        bool firstTaken = false;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            // texts is indexed by the column's own grid index, not by its position in columns_. An
            // index beyond texts, or a column without a summary, leaves the cell empty.
            const auto index = static_cast<std::size_t>(columns_[c]->index());
            if (index >= texts.size() || !texts[index]) continue;
            const SummaryText& summary = *texts[index];
            CellStyle style = summary.style;
            style.bold = true;
            if (summary.number) {
                const double value = summary.decimals
                                         ? db::roundToDecimals(*summary.number, *summary.decimals)
                                         : *summary.number;
                check(worksheet_write_number(
                    sheet_, row_, static_cast<lxw_col_t>(c), value,
                    formats_.get(CellKind::Number, style, summary.decimals.value_or(-1))));
            } else {
                text(c, summary.text, style);
            }
            // firstTaken records whether column 0 got a summary. Only when it did not is the label
            // written there; for example, "Total" goes in the first column when that column has no
            // total of its own.
            firstTaken = firstTaken || c == 0;
        }
        if (!firstTaken && !label.empty()) text(0, label, kBold);
    }

    // A new sheet that starts with the header row.
    void startSheet() {
        // Only the first sheet takes the configured name. Later sheets get the library's default
        // names, since sheet names must differ.
        const bool named = sheetCount_++ == 0 && !options_.sheetName.empty();
        sheet_ = workbook_add_worksheet(workbook_, named ? options_.sheetName.c_str() : nullptr);
        if (!sheet_) fail("nome de planilha inválido");
        // Outline symbols are shown above each group and to the right, matching headers that come
        // before their rows.
        worksheet_outline_settings(sheet_, LXW_TRUE, LXW_FALSE, LXW_TRUE, LXW_FALSE);
        writeColumnWidths();
        nextRow_ = 0;
        placeRow(0);
        for (std::size_t c = 0; c < columns_.size(); ++c) text(c, columns_[c]->title(), kBold);
    }

    void startRow(uint8_t level) {
        // The check runs before each row. With sheetRows 3, a sheet holds the header and two rows,
        // and the third row opens a new sheet with its own header.
        if (nextRow_ >= sheetRows_) startSheet();
        placeRow(level);
    }

    void placeRow(uint8_t level) {
        row_ = nextRow_++;
        lxw_row_col_options outline{};
        outline.level = level;
        // Every row gets its outline level set explicitly: 0 for headers and group titles, 1 for
        // grouped rows and their summaries.
        check(worksheet_set_row_opt(sheet_, row_, LXW_DEF_ROW_HEIGHT, nullptr, &outline));
    }

    void text(std::size_t c, const std::string& value, const CellStyle& style,
              CellKind kind = CellKind::Text) {
        // Text longer than one cell can hold is cut by cellString before it is written.
        check(worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(c), cellString(value).c_str(),
                                     formats_.get(kind, style)));
    }

    TUniDBGrid& grid_;
    lxw_workbook* workbook_;
    lxw_worksheet* sheet_ = nullptr;
    Formats formats_;
    const XlsxExportOptions& options_;
    const lxw_row_t sheetRows_;
    int sheetCount_ = 0;
    std::vector<const GridColumn*> columns_;
    std::vector<CellKind> kinds_;
    std::vector<std::optional<int>> decimals_;
    lxw_row_t row_ = 0;
    lxw_row_t nextRow_ = 0;
};

// 8 random bytes become 16 hex characters, so two exports of the same grid into one folder get
// different file names.
std::string randomSuffix() {
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) fail("sem números aleatórios");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string suffix;
    for (unsigned char b : bytes) {
        suffix += kHex[b >> 4];
        suffix += kHex[b & 15];
    }
    return suffix;
}

}  // namespace

void writeGridXlsx(TUniDBGrid& grid, const std::filesystem::path& file, const XlsxExportOptions& options) {
    const db::Query* query = grid.dataSet();
    if (!query || !query->isOpen()) fail("a grade " + grid.name() + " não tem dados abertos");
    // Constant memory: each row goes to a temporary file beside the result as soon as it is complete.
    std::string tmpdir = file.parent_path().empty() ? std::string(".") : file.parent_path().string();
    lxw_workbook_options settings{};
    settings.constant_memory = LXW_TRUE;
    settings.tmpdir = tmpdir.data();
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(file.c_str(), &settings));
    if (!workbook) fail("não foi possível criar " + file.string());
    try {
        GridWriter(grid, workbook.get(), options).write();
    } catch (...) {
        // Resetting closes the workbook through WorkbookCloser before the file is removed. A
        // failed removal is ignored so the original error propagates.
        workbook.reset();
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        throw;
    }
    // release hands the pointer over so the workbook is closed exactly once with its status
    // checked. Closing is where the library assembles the file, so it can still fail here.
    check(workbook_close(workbook.release()));
}

std::filesystem::path exportGridToXlsx(TUniDBGrid& grid, const std::filesystem::path& folder,
                                       const XlsxExportOptions& options) {
    // The folder and any missing parents are created first; the returned path is the file that was
    // written.
    std::filesystem::create_directories(folder);
    std::filesystem::path file = folder / (grid.name() + "_" + randomSuffix() + ".xlsx");
    writeGridXlsx(grid, file, options);
    return file;
}

}  // namespace corvane::framework
