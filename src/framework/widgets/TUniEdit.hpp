#pragma once

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A one-line text box.
class TUniEdit : public TUniTextField {
  public:
    using TUniTextField::TUniTextField;
    const char* kind() const override { return "edit"; }

    // The browser turns typed letters to upper case.
    void setUpperCase(bool upperCase) { set("upperCase", upperCase); }
    // Typed characters are shown as "*".
    void setPassword(bool password) { set("password", password); }
    // A pattern the browser holds typed text to, such as "99/99/9999".
    void setMask(std::string mask) { set("mask", std::move(mask)); }
    void setMaxLength(int maxLength) { set("maxLength", maxLength); }
    void onEnter(std::function<void()> handler);
};

}  // namespace corvane::framework
