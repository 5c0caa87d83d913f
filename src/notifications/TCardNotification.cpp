/*
 * Builds the inbox card's widget tree: a horizontal panel with a text column at flex 80 and a
 * picture column at flex 20. The text column stacks the date, title and description labels; the
 * picture column holds a 30×30 image placed absolutely at 30,30. The member references are
 * initialised in declaration order, which is also the order the children are created and therefore
 * the order they appear.
 */
#include "notifications/TCardNotification.hpp"

namespace corvane::notifications {

using namespace framework;

namespace {

constexpr const char* kFont = "Times New Roman";
constexpr int kFontSize = 13;  // 10 pt
constexpr const char* kGrayText = "#808080";
constexpr const char* kWindowText = "#000000";

// Gives the three labels a shared look; descricao_ later drops the margin.
TUniLabel& cardLabel(Widget& parent, std::string name, const char* color) {
    auto& label = parent.create<TUniLabel>(std::move(name));
    label.setFontName(kFont);
    label.setFontSize(kFontSize);
    label.setFontColor(color);
    label.setMargins("0 0 2 0");
    return label;
}

}  // namespace

TCardNotification::TCardNotification(Widget& parent, std::string name)
    : TUniPanel(parent, std::move(name)),
      texts_(create<TUniContainerPanel>("boxTextos")),
      dataRecebido_(cardLabel(texts_, "LabelDataRecebido", kGrayText)),
      titulo_(cardLabel(texts_, "LabelTitulo", kWindowText)),
      descricao_(cardLabel(texts_, "LabelDescricao", kGrayText)),
      pictureBox_(create<TUniContainerPanel>("boxImagem")),
      imagem_(pictureBox_.create<TUniImage>("LoadImage")) {
    setHeight(80);
    setWidth("100%");
    setMargins("1 1 1 1");
    setLayout(Layout::Horizontal);
    setAlign(BoxAlign::Stretch);
    // Runs in the browser before the component is built and gives the card its CSS class.
    setClientEvent("beforeInit",
                   "function beforeInit(sender, config) { config.cls = 'x-cardNotficacao-bi'; }");

    texts_.setFlex(80);
    texts_.setLayout(Layout::Vertical);
    texts_.setAlign(BoxAlign::Start);
    texts_.setPadding("15 5 10 20");
    titulo_.setFontBold(true);
    descricao_.setMargins("0 0 0 0");

    pictureBox_.setFlex(20);
    pictureBox_.setLayout(Layout::Absolute);
    imagem_.setLeft(30);
    imagem_.setTop(30);
    imagem_.setWidth(30);
    imagem_.setHeight(30);
    imagem_.setStretch(true);
}

}  // namespace corvane::notifications
