#pragma once

#include <functional>
#include <vector>

#include "framework/Widget.hpp"

namespace corvane::framework {

// A grid of colour swatches; the value is the chosen colour as "#RRGGBB" (upper-case digits).
class TUniColorPalette : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "colorpalette"; }

    // The swatches, as hexadecimal RGB texts without "#".
    void setColors(const std::vector<std::string>& colors) { set("colors", Json(colors)); }
    std::string value() const;
    // Chooses a colour in the browser ("EA4335", with or without "#"), as a click on its swatch would.
    void select(std::string_view color);
    // The user chose a colour (value() already holds it).
    void onSelect(std::function<void()> handler);

  protected:
    bool isClientState(std::string_view key) const override { return key == "value" && acceptsEvents(); }
};

}  // namespace corvane::framework
