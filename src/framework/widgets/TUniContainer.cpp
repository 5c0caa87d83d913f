/*
 * Maps the layout, alignment and pack choices to the names stored as container properties. Each
 * mapping names its first enumerator only through the fall-through after the switch, so that name
 * also covers any value outside the named cases.
 */
#include "framework/widgets/TUniContainer.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

namespace {

// Auto falls through, together with any unnamed value, to "auto".
const char* nameOf(Layout layout) {
    switch (layout) {
        case Layout::Vertical:
            return "vbox";
        case Layout::Horizontal:
            return "hbox";
        case Layout::Absolute:
            return "absolute";
        case Layout::Fit:
            return "fit";
        case Layout::Auto:
            break;
    }
    return "auto";
}

// Start falls through, together with any unnamed value, to "start". BoxAlign and BoxPack share the
// names "center" and "end".
const char* nameOf(BoxAlign align) {
    switch (align) {
        case BoxAlign::Center:
            return "center";
        case BoxAlign::End:
            return "end";
        case BoxAlign::Stretch:
            return "stretch";
        case BoxAlign::Start:
            break;
    }
    return "start";
}

// Same names as the align mapping, without "stretch", which packing does not have.
const char* nameOf(BoxPack pack) {
    switch (pack) {
        case BoxPack::Center:
            return "center";
        case BoxPack::End:
            return "end";
        case BoxPack::Start:
            break;
    }
    return "start";
}

}  // namespace

// A missing or non-text caption reads as "".
std::string TUniContainer::caption() const {
    return textOf(get("caption"));
}

void TUniContainer::setLayout(Layout layout) {
    set("layout", nameOf(layout));
}

void TUniContainer::setAlign(BoxAlign align) {
    set("align", nameOf(align));
}

void TUniContainer::setPack(BoxPack pack) {
    set("pack", nameOf(pack));
}

}  // namespace corvane::framework
