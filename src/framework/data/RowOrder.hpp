#pragma once

#include <optional>
#include <string_view>

#include "framework/data/DataSource.hpp"

namespace corvane::framework {

inline constexpr int kOrderStep = 10;

// A row dragged within a grid ordered by a number column (ID_ORDENACAO): the dataset's current record moves
// before the row at `targetKey` (its position in the dataset's order; none: after the last row), then every
// row is numbered 10, 20, 30... in the new order. Each change is posted at once; the dragged row stays
// current and the data source is refreshed.
void moveRecordToDrop(DataSource& source, std::optional<int> targetKey, std::string_view orderField,
                      std::string_view keyField = "ID");

}  // namespace corvane::framework
