#pragma once

#include "framework/data/FieldBinding.hpp"
#include "framework/widgets/TUniCheckBox.hpp"

namespace corvane::framework {

// A check box bound to a field that stores "1" when checked and "0" when not (both texts can be changed).
// A boolean column reads as checked when true.
class TUniDBCheckBox : public DataBound<TUniCheckBox> {
  public:
    TUniDBCheckBox(Widget& parent, std::string name);

    void setValues(std::string checked, std::string unchecked);

  protected:
    void showField() override;
    std::optional<db::Value> enteredValue(const Json& state) const override;

  private:
    std::string valueChecked_ = "1";
    std::string valueUnchecked_ = "0";
};

}  // namespace corvane::framework
