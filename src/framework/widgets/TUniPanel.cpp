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

}  // namespace corvane::framework
