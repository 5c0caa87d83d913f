/*
 * Reads the ticked entries by matching the stored "selected" values against the items. Results
 * therefore follow the items' order, not the order of ticking. A selected value that names no item
 * is dropped. The value, text and joined-text views all derive from that one match.
 */
#include "framework/widgets/TUniCheckList.hpp"

#include <algorithm>

namespace corvane::framework {

std::vector<ListItem> TUniCheckList::selectedItems() const {
    std::vector<std::string> ticked;
    for (const auto& value : get("selected")) ticked.push_back(textOf(value));
    std::vector<ListItem> chosen;
    // items() returns a fresh vector, so its entries can be moved out without touching the stored
    // property.
    for (auto& item : items()) {
        if (std::find(ticked.begin(), ticked.end(), item.value) != ticked.end())
            chosen.push_back(std::move(item));
    }
    return chosen;
}

std::vector<std::string> TUniCheckList::selected() const {
    std::vector<std::string> values;
    for (auto& item : selectedItems()) values.push_back(std::move(item.value));
    return values;
}

std::vector<std::string> TUniCheckList::selectedTexts() const {
    std::vector<std::string> texts;
    for (auto& item : selectedItems()) texts.push_back(std::move(item.text));
    return texts;
}

std::string TUniCheckList::text() const {
    std::string joined;
    const auto texts = selectedTexts();
    // With ticked texts "Red" and "Blue" the result is "Red;Blue"; with none ticked it is "".
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? ";" : "") + texts[i];
    return joined;
}

}  // namespace corvane::framework
