#pragma once

#include <functional>

#include "framework/Widget.hpp"

namespace corvane::framework {

class TUniImage : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "image"; }

    void setUrl(std::string url) { set("url", std::move(url)); }
    std::string url() const;
    // Stretched to the widget's size; proportional keeps the picture's aspect while doing so.
    void setStretch(bool stretch) { set("stretch", stretch); }
    void setProportional(bool proportional) { set("proportional", proportional); }
    void setCenter(bool center) { set("center", center); }
    void onClick(std::function<void()> handler);
};

}  // namespace corvane::framework
