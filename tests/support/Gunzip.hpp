#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::test {

// The content of a gzip stream; nullopt when it is not one, or is cut short.
std::optional<std::string> gunzip(std::string_view compressed);

}  // namespace corvane::test
