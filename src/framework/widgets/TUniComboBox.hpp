#pragma once

#include <vector>

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A drop-down list of texts; the value is the chosen (or, when editable, typed) text.
class TUniComboBox : public TUniTextField {
  public:
    using TUniTextField::TUniTextField;
    const char* kind() const override { return "combobox"; }

    void setItems(const std::vector<std::string>& items);
    std::vector<std::string> items() const;
    // The position of the text among the items; -1 when it is none of them.
    int itemIndex() const;
    // -1 (or any position outside the list) empties the box.
    void setItemIndex(int index);
    // The user may type a text that is not an item.
    void setEditable(bool editable) { set("editable", editable); }
};

}  // namespace corvane::framework
