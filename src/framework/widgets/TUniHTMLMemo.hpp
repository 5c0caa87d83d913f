#pragma once

#include "framework/widgets/TUniFormField.hpp"

namespace corvane::framework {

// A rich-text editor whose value is HTML (an e-mail body).
class TUniHTMLMemo : public TUniFormField {
  public:
    using TUniFormField::TUniFormField;
    const char* kind() const override { return "htmlmemo"; }

    void setHtml(std::string html) { set("html", std::move(html)); }
    std::string html() const;

  protected:
    bool isClientState(std::string_view key) const override { return key == "html" && takesInput(); }
};

}  // namespace corvane::framework
