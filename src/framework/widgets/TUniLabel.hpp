#pragma once

#include <functional>

#include "framework/Widget.hpp"

namespace corvane::framework {

enum class TextAlign { Left, Center, Right };

class TUniLabel : public Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "label"; }

    void setCaption(std::string caption) { set("caption", std::move(caption)); }
    std::string caption() const;
    // The caption is HTML written by the server, not text to escape.
    void setHtml(bool html) { set("html", html); }
    void setFontSize(int pixels) { set("fontSize", pixels); }
    void setFontBold(bool bold) { set("fontBold", bold); }
    void setFontColor(std::string htmlColor) { set("fontColor", std::move(htmlColor)); }
    void setFontName(std::string fontName) { set("fontName", std::move(fontName)); }
    void setAlign(TextAlign align);
    void onClick(std::function<void()> handler);
};

// A screen's title line: the label "lblTitulo" in the screens' title style.
TUniLabel& createScreenTitle(Widget& parent, std::string caption);

}  // namespace corvane::framework
