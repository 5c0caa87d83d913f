#pragma once

#include <nlohmann/json.hpp>

namespace corvane::framework {

// Member order is kept: property batches and several texts of the system depend on it.
using Json = nlohmann::ordered_json;

}  // namespace corvane::framework
