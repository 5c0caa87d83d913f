/*
 * Label accessors over the widget's state, plus a helper that builds a screen's title label with a
 * fixed name and style class.
 */
#include "framework/widgets/TUniLabel.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

std::string TUniLabel::caption() const {
    return textOf(get("caption"));
}

// Left, and any value other than Center or Right, is sent as "left".
void TUniLabel::setAlign(TextAlign align) {
    set("align", align == TextAlign::Center ? "center" : align == TextAlign::Right ? "right" : "left");
}

void TUniLabel::onClick(std::function<void()> handler) {
    on("click", withoutArgs(std::move(handler)));
}

TUniLabel& createScreenTitle(Widget& parent, std::string caption) {
    auto& title = parent.create<TUniLabel>("lblTitulo");
    title.setCaption(std::move(caption));
    title.setCls("titulosTelas");
    return title;
}

}  // namespace corvane::framework
