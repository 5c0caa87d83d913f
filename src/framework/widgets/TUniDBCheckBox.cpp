/*
 * A check box bound to a field. A boolean column shows checked when it is true on a current
 * record; any other field shows checked when its text equals the checked text. The browser's tick
 * is written back as the checked or unchecked text.
 */
#include "framework/widgets/TUniDBCheckBox.hpp"

namespace corvane::framework {

TUniDBCheckBox::TUniDBCheckBox(Widget& parent, std::string name) : DataBound(parent, std::move(name)) {
    // Reads the bound field at once, so the box starts in the field's state.
    refresh();
}

void TUniDBCheckBox::setValues(std::string checked, std::string unchecked) {
    valueChecked_ = std::move(checked);
    valueUnchecked_ = std::move(unchecked);
    // Reads the field again so that the new texts take effect at once.
    refresh();
}

void TUniDBCheckBox::showField() {
    const auto field = binding_.field();
    const bool boolean = field && field->kind() == db::FieldKind::Boolean;
    // A boolean column with no current record reads as unchecked.
    setChecked(boolean ? binding_.dataSet()->hasCurrentRecord() && field->asBoolean()
                       : binding_.text() == valueChecked_);
}

std::optional<db::Value> TUniDBCheckBox::enteredValue(const Json& state) const {
    auto ticked = state.find("checked");
    // A missing or non-boolean "checked" gives no value, so nothing is written to the field.
    if (ticked == state.end() || !ticked->is_boolean()) return std::nullopt;
    return db::Value(ticked->get<bool>() ? valueChecked_ : valueUnchecked_);
}

}  // namespace corvane::framework
