/*
 * Combo box items are stored as a JSON array of texts. The index is never stored: it is found by
 * looking up the current text among the items.
 */
#include "framework/widgets/TUniComboBox.hpp"

#include <algorithm>

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

void TUniComboBox::setItems(const std::vector<std::string>& items) {
    set("items", Json(items));
}

std::vector<std::string> TUniComboBox::items() const {
    std::vector<std::string> texts;
    for (const auto& item : get("items")) texts.push_back(textOf(item));
    return texts;
}

int TUniComboBox::itemIndex() const {
    const auto texts = items();
    // With duplicate texts the first position is reported, and a typed text that is no item gives
    // -1.
    auto it = std::find(texts.begin(), texts.end(), text());
    return it == texts.end() ? -1 : static_cast<int>(it - texts.begin());
}

void TUniComboBox::setItemIndex(int index) {
    const auto texts = items();
    // Index 3 with two items, like -1, falls outside the list and empties the text.
    const bool inList = index >= 0 && index < static_cast<int>(texts.size());
    setText(inList ? texts[index] : std::string());
}

}  // namespace corvane::framework
