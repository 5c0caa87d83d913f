#pragma once

#include <functional>
#include <vector>

#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A drop-down list of keyed entries that the user narrows by typing.
class TUniLookupList : public TUniFormField {
  public:
    // The entries that match what the user typed.
    using RemoteQuery = std::function<std::vector<ListItem>(const std::string& typed)>;

    using TUniFormField::TUniFormField;
    const char* kind() const override { return "lookup"; }

    void setItems(const std::vector<ListItem>& items) { set("items", toJson(items)); }
    std::vector<ListItem> items() const { return listItemsOf(get("items")); }
    // The value of the chosen entry; "" when no entry of the list is chosen.
    std::string value() const;
    // What the box shows: the chosen entry's text or the text the user typed.
    std::string text() const;
    // Chooses the entry with that value; a value that is no entry's empties the box.
    void setValue(const std::string& value);
    void clear();

    // Typed text matches anywhere in an entry's text, not only at its start.
    void setAnyMatch(bool anyMatch) { set("anyMatch", anyMatch); }
    // The user may leave a typed text that is no entry (value() stays "").
    void setAllowTyped(bool allowTyped) { set("allowTyped", allowTyped); }
    // The list asks the server for its entries as the user types.
    void onRemoteQuery(RemoteQuery query);

    // An extra button in the field; onTrigger learns its position among the triggers (from 0).
    void addTrigger(std::string hint, std::string iconClasses = {});
    void onTrigger(std::function<void(int index)> handler);

  protected:
    bool isClientState(std::string_view key) const override;
};

}  // namespace corvane::framework
