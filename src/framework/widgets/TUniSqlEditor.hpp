#pragma once

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A code editor with SQL highlighting.
class TUniSqlEditor : public TUniTextField {
  public:
    using TUniTextField::TUniTextField;
    const char* kind() const override { return "sqleditor"; }
};

}  // namespace corvane::framework
