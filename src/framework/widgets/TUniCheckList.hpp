#pragma once

#include <vector>

#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A drop-down list whose entries the user ticks, several at a time.
class TUniCheckList : public TUniFormField {
  public:
    using TUniFormField::TUniFormField;
    const char* kind() const override { return "multiselect"; }

    void setItems(const std::vector<ListItem>& items) { set("items", toJson(items)); }
    std::vector<ListItem> items() const { return listItemsOf(get("items")); }
    // The values of the ticked entries, in list order.
    std::vector<std::string> selected() const;
    void setSelected(const std::vector<std::string>& values) { set("selected", Json(values)); }
    std::vector<std::string> selectedTexts() const;
    // What the box shows: the ticked entries' texts separated by ";".
    std::string text() const;
    void clear() { setSelected({}); }

  protected:
    bool isClientState(std::string_view key) const override { return key == "selected" && takesInput(); }

  private:
    std::vector<ListItem> selectedItems() const;
};

}  // namespace corvane::framework
