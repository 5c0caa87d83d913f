#include "framework/data/RowOrder.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::framework {

namespace {

// Renumbering in the direction of the move never makes two rows share a number on the way.
void renumber(DataSource& source, std::string_view orderField, std::string_view keyField, bool fromLast) {
    db::Query& query = source.query();
    // The rows in order as stored now (a post does not move a row within the client order).
    std::vector<std::pair<std::int64_t, db::Value>> rows;
    for (source.first(); !query.eof(); source.next())
        rows.emplace_back(query.field(orderField).asInteger(), query.field(keyField).value());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto n = static_cast<std::int64_t>(rows.size());
    for (std::int64_t step = 0; step < n; ++step) {
        const std::int64_t position = fromLast ? n - 1 - step : step;
        source.locate(keyField, rows[static_cast<std::size_t>(position)].second);
        source.edit();
        query.field(orderField).setValue((position + 1) * kOrderStep);
        source.post();
    }
}

}  // namespace

void moveRecordToDrop(DataSource& source, std::optional<int> targetKey, std::string_view orderField,
                      std::string_view keyField) {
    db::Query& query = source.query();
    const db::Value dragged = query.field(keyField).value();
    const std::int64_t oldOrder = query.field(orderField).asInteger();
    const std::int64_t k = targetKey.value_or(query.recordCount());
    // Just below the target's number, so it sorts right before the row it was dropped on.
    source.edit();
    query.field(orderField).setValue(k * kOrderStep + 2);
    source.post();
    renumber(source, orderField, keyField, k * kOrderStep < oldOrder);
    source.locate(keyField, dragged);
    source.refresh();
}

}  // namespace corvane::framework
