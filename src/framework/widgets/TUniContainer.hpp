#pragma once

#include "framework/Widget.hpp"

namespace corvane::framework {

// How a container places its children. In the box layouts a child's flex shares out the free length.
enum class Layout { Auto, Vertical, Horizontal, Absolute, Fit };
// Box layouts: where children sit across the box's direction ...
enum class BoxAlign { Start, Center, End, Stretch };
// ... and where they gather along it.
enum class BoxPack { Start, Center, End };

// A widget that lays out children: pages, panels, tab sheets.
class TUniContainer : public Widget {
  public:
    using Widget::Widget;

    // A title bar shows it when it is not empty.
    void setCaption(std::string caption) { set("caption", std::move(caption)); }
    std::string caption() const;
    void setLayout(Layout layout);
    void setAlign(BoxAlign align);
    void setPack(BoxPack pack);
};

}  // namespace corvane::framework
