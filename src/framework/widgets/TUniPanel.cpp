/*
 * Wires a panel's click event and builds the borderless container panel, along with two helpers
 * that create one as a child of the given widget and set its layout and style class.
 */
#include "framework/widgets/TUniPanel.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

void TUniPanel::onClick(std::function<void()> handler) {
    on("click", withoutArgs(std::move(handler)));
}

TUniContainerPanel::TUniContainerPanel(Widget& parent, std::string name)
    : TUniPanel(parent, std::move(name)) {
    setBorder(false);
}

TUniContainerPanel& createToolbar(Widget& parent, std::string name) {
    auto& bar = parent.create<TUniContainerPanel>(std::move(name));
    // A horizontal layout puts the bar's tools side by side.
    bar.setLayout(Layout::Horizontal);
    bar.setCls("cv-toolbar");
    return bar;
}

TUniContainerPanel& createFieldGroup(Widget& parent, std::string name, Layout layout) {
    auto& group = parent.create<TUniContainerPanel>(std::move(name));
    group.setLayout(layout);
    // The layout comes from the caller, so the same class serves stacked and side-by-side groups.
    group.setCls("cv-fields");
    return group;
}

}  // namespace corvane::framework
