#pragma once

#include <functional>

#include "framework/widgets/TUniContainer.hpp"

namespace corvane::framework {

class TUniPanel : public TUniContainer {
  public:
    TUniPanel(Widget& parent, std::string name) : TUniContainer(parent, std::move(name)) {}
    const char* kind() const override { return "panel"; }

    void setBorder(bool border) { set("border", border); }
    void setScrollable(bool scrollable) { set("scrollable", scrollable); }
    // A tool in the title bar folds the panel to its title.
    void setCollapsible(bool collapsible) { set("collapsible", collapsible); }
    void onClick(std::function<void()> handler);
};

// A plain panel that only holds other widgets: no border.
class TUniContainerPanel : public TUniPanel {
  public:
    TUniContainerPanel(Widget& parent, std::string name);
};

// The furniture of a screen, spaced by the style sheet's one scale so that every screen lines up: a row of
// buttons and other tools ("cv-toolbar"), and a group of labelled inputs, stacked or side by side, in which a
// button keeps its own width ("cv-fields").
TUniContainerPanel& createToolbar(Widget& parent, std::string name);
TUniContainerPanel& createFieldGroup(Widget& parent, std::string name, Layout layout);

}  // namespace corvane::framework
