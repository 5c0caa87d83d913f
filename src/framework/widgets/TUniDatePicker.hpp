#pragma once

#include <optional>

#include "db/Value.hpp"
#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A date field; its text is "dd/mm/yyyy".
class TUniDatePicker : public TUniFormField {
  public:
    using TUniFormField::TUniFormField;
    const char* kind() const override { return "date"; }

    void setText(std::string ddmmyyyy) { set("value", std::move(ddmmyyyy)); }
    std::string text() const;
    // The date at midnight; none when the text is empty or no valid dd/mm/yyyy date.
    std::optional<db::DateTime> date() const;
    // The time of day is dropped.
    void setDate(db::DateTime date);
    void clear() { setText({}); }

  protected:
    bool isClientState(std::string_view key) const override { return key == "value" && takesInput(); }
};

}  // namespace corvane::framework
