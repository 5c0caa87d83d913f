#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::framework {
class TUniDBGrid;
}

namespace corvane::components {

// A BIFF2 sheet numbers its rows with 16-bit words: a result with more data rows than this is written as
// .xlsx instead, under the same name.
inline constexpr int kMaxXlsRows = 65535;

// Writes the visible columns and every row of a grid's dataset as an Excel 2.x worksheet (.xls): a bold
// header row of the column titles, then typed cells, streamed row by row. The file appears only when it is
// complete: it is written under a temporary name beside it and renamed at the end.
class TDataSetToExcel {
  public:
    // The extension of the name becomes ".xls".
    explicit TDataSetToExcel(const std::filesystem::path& fileName);

    void setGrid(framework::TUniDBGrid* grid) { FGrid = grid; }
    framework::TUniDBGrid* grid() const { return FGrid; }
    const std::filesystem::path& fileName() const { return FFileName; }

    // Writes the whole file and returns its path: the .xls name, or the same name with ".xlsx" when the
    // result has more than kMaxXlsRows rows. Throws when the grid, its data source or its dataset is
    // missing (nothing written) and when writing fails (no file left behind).
    std::filesystem::path writeFile();

  private:
    void checkSource() const;
    void writeXls(const std::filesystem::path& target);

    std::uint16_t FRow = 0;
    int FFieldCount = 0;
    std::filesystem::path FFileName;
    framework::TUniDBGrid* FGrid = nullptr;
};

// The text in Windows-1252 (a character outside it becomes "?"), cut to 255 bytes as a sheet cell holds.
std::string ansiCellText(std::string_view utf8);

}  // namespace corvane::components
