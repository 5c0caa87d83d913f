#pragma once

#include <functional>

#include "framework/Widget.hpp"

namespace corvane::framework {

enum class LabelAlign { Left, Top };

// A control the user enters a value into. Not every kind draws every option: a check box has no
// placeholder.
class TUniFormField : public Widget {
  public:
    using Widget::Widget;

    // A label drawn with the field (above it or on its left).
    void setFieldLabel(std::string label) { set("fieldLabel", std::move(label)); }
    std::string fieldLabel() const;
    void setFieldLabelAlign(LabelAlign align);
    void setReadOnly(bool readOnly) { set("readOnly", readOnly); }
    bool readOnly() const { return get("readOnly") == true; }
    // Grey text shown while the field is empty.
    void setPlaceholder(std::string placeholder) { set("placeholder", std::move(placeholder)); }
    // A trigger in the field that empties it.
    void setClearButton(bool clearButton) { set("clearButton", clearButton); }
    // The user changed the value (the new value has already been stored).
    void onChange(std::function<void()> handler);

  protected:
    // The browser's report of a value counts only while the user can edit the field.
    bool takesInput() const { return acceptsEvents() && !readOnly(); }
};

// A field whose value is one text: edits, memos, the SQL editor, combo boxes.
class TUniTextField : public TUniFormField {
  public:
    using TUniFormField::TUniFormField;

    void setText(std::string text) { set("text", std::move(text)); }
    std::string text() const;

  protected:
    bool isClientState(std::string_view key) const override { return key == "text" && takesInput(); }
};

}  // namespace corvane::framework
