#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane::framework {

class TUniDBGrid;

struct XlsxExportOptions {
    bool groups = true;     // a header row per group, its rows one outline level down
    bool summaries = true;  // each group's summary row and the grand total row, as the grid shows them
    std::string sheetName;  // empty: Excel's default
    // Rows one sheet holds, its header row included; the rows past it go on to a new sheet that repeats the
    // header (Excel's limit by default).
    std::uint32_t sheetRows = 1048576;
};

// Writes a grid as an .xlsx workbook: a bold header row with the titles of its visible columns, then every
// row of its dataset in the grid's order (numbers and dates as typed cells, the rest as the grid's texts,
// with the grid's cell styles), on as many sheets as they need. The rows are streamed to the file, not held
// in memory. Overwrites the file.
void writeGridXlsx(TUniDBGrid& grid, const std::filesystem::path& file,
                   const XlsxExportOptions& options = {});

// Writes the grid to a new file named after it under the folder (the session's temp folder) and returns
// the file's path, for the session to send.
std::filesystem::path exportGridToXlsx(TUniDBGrid& grid, const std::filesystem::path& folder,
                                       const XlsxExportOptions& options = {});

}  // namespace corvane::framework
