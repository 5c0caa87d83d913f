/*
 * Form-field properties are read from and written to the widget's state. The label alignment is
 * sent as the text "top" or "left", and change events reach their handler without arguments.
 */
#include "framework/widgets/TUniFormField.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

std::string TUniFormField::fieldLabel() const {
    return textOf(get("fieldLabel"));
}

void TUniFormField::setFieldLabelAlign(LabelAlign align) {
    set("fieldLabelAlign", align == LabelAlign::Top ? "top" : "left");
}

void TUniFormField::onChange(std::function<void()> handler) {
    on("change", withoutArgs(std::move(handler)));
}

std::string TUniTextField::text() const {
    return textOf(get("text"));
}

}  // namespace corvane::framework
