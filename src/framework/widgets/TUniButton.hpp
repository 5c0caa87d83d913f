#pragma once

#include <functional>

#include "framework/Widget.hpp"

namespace corvane::framework {

enum class IconAlign { Left, Right, Top, Bottom };

class TUniButton : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "button"; }

    void setCaption(std::string caption) { set("caption", std::move(caption)); }
    std::string caption() const;
    // CSS classes of the icon: fontAwesome("arrow-right"), or a class of the application's style sheet.
    void setIcon(std::string iconClasses) { set("icon", std::move(iconClasses)); }
    void setIconAlign(IconAlign align);
    void onClick(std::function<void()> handler);
};

}  // namespace corvane::framework
