#pragma once

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

// A region showing HTML written by the server; script elements in it run when it is shown.
class TUniHTMLFrame : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "htmlframe"; }

    void setHtml(std::string html) { set("html", std::move(html)); }
    std::string html() const { return textOf(get("html")); }
};

}  // namespace corvane::framework
