#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::db {

class Result;

// Rows of text cells packed into large blocks: per row one pointer, a 4-byte end offset per cell (its top
// bit marks null) and the texts themselves, about the size of the rows on the wire. No per-cell allocation.
class RowStore {
  public:
    // Appends row `row` of the result, its first `columns` cells.
    void append(const Result& result, int row, int columns);
    std::size_t size() const { return rows_.size(); }
    std::optional<std::string_view> cell(std::size_t row, int column) const;
    std::size_t bytes() const { return blockBytes_ + rows_.capacity() * sizeof(const char*); }
    void clear();

  private:
    char* reserve(std::size_t bytes);

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0;      // bytes used in the last block
    std::size_t capacity_ = 0;  // size of the last block
    std::size_t blockBytes_ = 0;
    std::vector<const char*> rows_;
    int columns_ = 0;  // the same for every row
};

}  // namespace corvane::db
