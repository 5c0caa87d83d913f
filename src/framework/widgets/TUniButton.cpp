/*
 * Button accessors over the widget's property store. The icon alignment is stored as a lower-case
 * name, and click handlers are wrapped so they ignore the event's data.
 */
#include "framework/widgets/TUniButton.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

namespace {

// Left, and any value outside the named cases, falls through to "left".
const char* nameOf(IconAlign align) {
    switch (align) {
        case IconAlign::Right:
            return "right";
        case IconAlign::Top:
            return "top";
        case IconAlign::Bottom:
            return "bottom";
        case IconAlign::Left:
            break;
    }
    return "left";
}

}  // namespace

std::string TUniButton::caption() const {
    return textOf(get("caption"));
}

void TUniButton::setIconAlign(IconAlign align) {
    set("iconAlign", nameOf(align));
}

void TUniButton::onClick(std::function<void()> handler) {
    on("click", withoutArgs(std::move(handler)));
}

}  // namespace corvane::framework
