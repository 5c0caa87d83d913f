#pragma once

#include <vector>

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A text box of several lines.
class TUniMemo : public TUniTextField {
  public:
    using TUniTextField::TUniTextField;
    const char* kind() const override { return "memo"; }

    // The text split at line breaks ("\n" or "\r\n"); a break at the end starts no further line.
    std::vector<std::string> lines() const;
    void addLine(const std::string& line);
};

}  // namespace corvane::framework
