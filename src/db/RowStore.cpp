#include "db/RowStore.hpp"

#include <algorithm>
#include <cstring>

#include "db/Connection.hpp"

namespace corvane::db {

namespace {

// Blocks grow from a few pages to a megabyte: a page of rows (most opens) stays below the allocator's mmap
// threshold, where a megabyte block cost a map, page faults and an unmap with a TLB shootdown per open.
constexpr std::size_t kFirstBlockBytes = 16 << 10;
constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::uint32_t kNullBit = 0x80000000u;

std::uint32_t endAt(const char* row, int column) {
    std::uint32_t end = 0;
    std::memcpy(&end, row + static_cast<std::size_t>(column) * sizeof end, sizeof end);
    return end;
}

}  // namespace

char* RowStore::reserve(std::size_t bytes) {
    if (blocks_.empty() || used_ + bytes > capacity_) {
        const std::size_t next = blocks_.empty() ? kFirstBlockBytes : std::min(capacity_ * 2, kBlockBytes);
        capacity_ = std::max(next, bytes);  // a huge row gets a block of its own
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(
            capacity_));  // not zeroed: pages are touched only as rows fill them
        blockBytes_ += capacity_;
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    used_ += bytes;
    return at;
}

void RowStore::append(const Result& result, int row, int columns) {
    columns_ = columns;
    const std::size_t header = static_cast<std::size_t>(columns) * sizeof(std::uint32_t);
    std::size_t textBytes = 0;
    for (int c = 0; c < columns; ++c) textBytes += result.value(row, c).size();
    char* at = reserve(header + textBytes);
    std::uint32_t end = 0;
    for (int c = 0; c < columns; ++c) {
        const std::string_view text = result.value(row, c);
        std::memcpy(at + header + end, text.data(), text.size());
        end += static_cast<std::uint32_t>(text.size());
        const std::uint32_t mark = result.isNull(row, c) ? (end | kNullBit) : end;
        std::memcpy(at + static_cast<std::size_t>(c) * sizeof mark, &mark, sizeof mark);
    }
    rows_.push_back(at);
}

std::optional<std::string_view> RowStore::cell(std::size_t row, int column) const {
    const char* at = rows_[row];
    const std::uint32_t mark = endAt(at, column);
    if (mark & kNullBit) return std::nullopt;
    const std::uint32_t begin = column == 0 ? 0 : endAt(at, column - 1) & ~kNullBit;
    const std::size_t header = static_cast<std::size_t>(columns_) * sizeof(std::uint32_t);
    return std::string_view(at + header + begin, mark - begin);
}

void RowStore::clear() {
    blocks_.clear();
    rows_.clear();
    rows_.shrink_to_fit();
    used_ = capacity_ = blockBytes_ = 0;
    columns_ = 0;
}

}  // namespace corvane::db
