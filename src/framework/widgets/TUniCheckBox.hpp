/*
 * A check box whose "checked" property the browser may report back as state while it takes input.
 */
#pragma once

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

class TUniCheckBox : public TUniFormField {
  public:
    using TUniFormField::TUniFormField;
    const char* kind() const override { return "checkbox"; }

    void setCaption(std::string caption) { set("caption", std::move(caption)); }
    void setChecked(bool checked) { set("checked", checked); }
    // Only a stored JSON true counts: a missing value or the text "true" reads as unchecked.
    bool checked() const { return get("checked") == true; }

  protected:
    // Outside takesInput() the browser's "checked" is not taken as the box's state.
    bool isClientState(std::string_view key) const override { return key == "checked" && takesInput(); }
};

}  // namespace corvane::framework
