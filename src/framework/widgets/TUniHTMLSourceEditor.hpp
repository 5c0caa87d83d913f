#pragma once

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A code editor with HTML highlighting: the text is the HTML exactly as typed, never reparsed by the
// browser (a rich-text editor would move tags it does not know, such as a template's loop markers).
class TUniHTMLSourceEditor : public TUniTextField {
  public:
    using TUniTextField::TUniTextField;
    const char* kind() const override { return "htmlsource"; }
};

}  // namespace corvane::framework
