#pragma once

#include <string>
#include <string_view>

namespace corvane::framework {

// The text as HTML content or a quoted attribute value: & < > " ' become entities.
std::string escapeHtml(std::string_view text);

}  // namespace corvane::framework
