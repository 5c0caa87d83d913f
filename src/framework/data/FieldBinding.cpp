/*
 * Reads and writes one named field of the linked dataset on behalf of a control. field() resolves
 * the name only while the dataset is open and a name is set; text(), editable() and write() all
 * build on it.
 */
#include "framework/data/FieldBinding.hpp"

namespace corvane::framework {

std::string fieldDisplayText(const db::Field& field) {
    return field.displayText();
}

void FieldBinding::setDataField(std::string name) {
    dataField_ = std::move(name);
    // A new field name redraws the control as if the dataset were new, since both its value and
    // its editability may differ.
    show_(DataEvent::Opened);
}

std::optional<db::Field> FieldBinding::field() const {
    db::Query* query = dataSet();
    if (!query || !query->isOpen() || dataField_.empty()) return std::nullopt;
    return query->findField(dataField_);
}

std::string FieldBinding::text() const {
    const auto bound = field();
    return bound && dataSet()->hasCurrentRecord() ? fieldDisplayText(*bound) : std::string();
}

bool FieldBinding::editable() const {
    return field().has_value() && dataSource()->editing();
}

void FieldBinding::write(const db::Value& value) {
    // A value that arrives when nothing is being edited is dropped without an error.
    if (auto bound = field(); bound && dataSource()->editing()) bound->setValue(value);
}

}  // namespace corvane::framework
