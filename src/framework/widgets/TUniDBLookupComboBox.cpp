#include "framework/widgets/TUniDBLookupComboBox.hpp"

namespace corvane::framework {

TUniDBLookupComboBox::TUniDBLookupComboBox(Widget& parent, std::string name)
    : DataBound(parent, std::move(name)), list_([this](DataEvent event) {
          if (changesRows(event)) readItems();
      }) {
    refresh();
}

void TUniDBLookupComboBox::setKeyField(std::string fieldName) {
    keyField_ = std::move(fieldName);
    readItems();
}

void TUniDBLookupComboBox::readItems() {
    db::Query* query = list_.dataSet();
    // Walking an edited list would post it: its entries stay as they are until the edit ends.
    if (!query || !query->isOpen() || list_.dataSource()->editing()) return;
    const auto key = query->findField(keyField_);
    const auto text = list_.field();
    std::vector<ListItem> items;
    if (key && text) {
        const int current = query->recNo();
        for (int row = 0; row < query->recordCount(); ++row) {
            query->moveTo(row);
            // The key is stored back into the field: its raw value, never a display format.
            items.push_back({key->asString(), fieldDisplayText(*text)});
        }
        query->moveTo(current);
    }
    setItems(items);
    refresh();
}

std::optional<db::Value> TUniDBLookupComboBox::enteredValue(const Json& state) const {
    auto chosen = state.find("value");
    if (chosen == state.end() || !chosen->is_string()) return std::nullopt;
    const std::string key = chosen->get<std::string>();
    if (!key.empty() && !findItem(items(), key)) return std::nullopt;
    return db::Value(key);
}

}  // namespace corvane::framework
