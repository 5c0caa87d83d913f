/*
 * Builds the dashboard card from four inner panels created in the constructor (a coloured top
 * strip, a values column, an icon column and a title bar) and fills them later: setTituloIndicador
 * adds the title label, Draw the icon and one value line per item, DrawCardRealTime the filter
 * controls. Line children take a random number checked free against the card, plus the indicator
 * id, in their names. Value lines read through the card's own data source, and a data link on it
 * switches them against the no-data sentence whenever the result changes.
 */
#include "components/TCardBI.hpp"

#include <random>

#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBText.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniImage.hpp"

namespace corvane::components {

using namespace framework;

namespace {

constexpr const char* kTitleInit = "function (sender, config) {config.cls=\"subtitleCard2\"}";
constexpr const char* kLineTextInit = "function (sender, config) {config.cls=\"titleCard2\"}";
// uniform_int_distribution includes both ends, so candidates run 0 through 99998.
constexpr int kLargestNameNumber = 99998;
constexpr int kLogoWidth = 56;

int randomNameNumber() {
    // One generator per thread, seeded once from random_device on first use.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, kLargestNameNumber)(generator);
}

// The look shared by the title and the texts of the card's lines.
template <typename Text>
void styleCardText(Text& text, const char* beforeInit) {
    text.setClientEvent("beforeInit", beforeInit);
    text.callClient("addCls", Json::array({"titleCard2"}));
    text.setAlign(TextAlign::Left);
    text.setFontSize(12);
}

}  // namespace

int freeChildNumber(const Widget& scope, std::string_view prefix, std::string_view suffix,
                    const std::function<int()>& draw) {
    // Never gives up: draw must at some point return a number whose name is free.
    for (;;) {
        const int number = draw();
        const std::string name = std::string(prefix) + std::to_string(number) + std::string(suffix);
        if (!scope.findChild(name)) return number;
    }
}

// idIndicador_ is declared before the panels and is still empty here, so they are named by their
// prefix alone.
TCardBI::TCardBI(Widget& parent, std::string name, std::string itemsJson)
    : TUniPanel(parent, std::move(name)),
      itemsJson_(std::move(itemsJson)),
      topPanel_(createInnerPanel("TopPanel_")),
      leftPanel_(createInnerPanel("LeftPanel_")),
      rightPanel_(createInnerPanel("RightPanel_")),
      topPanelTitulo_(createInnerPanel("TopPanelTitulo_")) {
    setCls("cardBI");
    setLayout(Layout::Horizontal);
    setHeight(200);
    setWidth(300);
    addClientEvent(kIndicatorPanelInit);
    // The handler captures this card and bounds_ by reference; both live as long as the card.
    followBoundsEvents(*this, bounds_);

    topPanel_.setCls("cardBI-topo");
    topPanel_.setHeight(5);
    topPanel_.setColor(indicators::colorToHtml(corTopo_));

    leftPanel_.setCls("cardBI-valores");
    leftPanel_.setLayout(Layout::Vertical);
    leftPanel_.setAlign(BoxAlign::Start);
    leftPanel_.setPack(BoxPack::Center);
    leftPanel_.setFlex(80);
    leftPanel_.setHeight(96);
    leftPanel_.setWidth(152);
    leftPanel_.setTop(8);
    leftPanel_.setLeft(0);

    rightPanel_.setCls("cardBI-icone");
    rightPanel_.setLayout(Layout::Vertical);
    rightPanel_.setAlign(BoxAlign::Center);
    rightPanel_.setPack(BoxPack::Center);
    rightPanel_.setFlex(20);
    rightPanel_.setHeight(96);
    rightPanel_.setWidth(73);
    rightPanel_.setTop(8);
    rightPanel_.setLeft(159);

    topPanelTitulo_.setCls("cardBI-titulo");
    topPanelTitulo_.setLayout(Layout::Horizontal);
    topPanelTitulo_.setAlign(BoxAlign::End);
    topPanelTitulo_.setHeight(50);
    // Paints the card, values column and icon column in the default white; the top strip keeps its
    // own colour.
    setCorPrincipal(corPrincipal_);
}

TUniPanel& TCardBI::createInnerPanel(const std::string& prefix) {
    auto& panel = create<TUniPanel>(prefix + idIndicador_);
    panel.setCaption("");
    panel.setBorder(false);
    return panel;
}

void TCardBI::setCorPrincipal(indicators::Color color) {
    corPrincipal_ = color;
    const std::string html = indicators::colorToHtml(color);
    setColor(html);
    leftPanel_.setColor(html);
    rightPanel_.setColor(html);
}

void TCardBI::setCorTopo(indicators::Color color) {
    corTopo_ = color;
    topPanel_.setColor(indicators::colorToHtml(color));
}

void TCardBI::setTituloIndicador(std::string title) {
    titulo_ = std::move(title);
    // titulo_ becomes empty, yet an existing label keeps its earlier caption.
    if (titulo_.empty()) return;
    // The old label goes before the new one is created, since both take the same name.
    if (labelTitulo_) topPanelTitulo_.destroyChild(*labelTitulo_);
    labelTitulo_ = &topPanelTitulo_.create<TUniLabel>("FLabelTitulo_" + idIndicador_);
    styleCardText(*labelTitulo_, kTitleInit);
    labelTitulo_->setMargins("0 0 0 10");
    labelTitulo_->setWidth("100%");
    labelTitulo_->setCaption(titulo_);
}

std::string TCardBI::childName(std::string_view prefix, int number) const {
    return std::string(prefix) + std::to_string(number) + "_" + idIndicador_;
}

int TCardBI::freeNumber(std::string_view prefix) const {
    // The suffix matches the one childName appends, so the checked name is the one later created.
    return freeChildNumber(*this, prefix, "_" + idIndicador_, randomNameNumber);
}

void TCardBI::Draw() {
    auto& image = rightPanel_.create<TUniImage>("FImagem_" + idIndicador_);
    image.setHeight(30);
    image.setWidth(30);
    image.setTop(9);
    image.setLeft(13);
    // A logo is wider than tall (545 by 120): it keeps its shape within the room beside the values.
    image.setWidth(kLogoWidth);
    image.setStretch(true);
    image.setProportional(true);
    image.setUrl(loadImage_);
    // A realtime filter card stops here, without the no-data sentence or the data link, so
    // showRowsOrNone does nothing for it.
    if (itemsJson_.empty()) return;
    // Reduced before parsing, so captions lose their accents as the dashboards have always shown them.
    for (const auto& member : indicators::readListMembers(indicators::removeAccents(itemsJson_))) {
        // Every array member counts whatever its name; each object in it becomes one line.
        if (!member.value.is_array()) continue;
        for (const auto& item : member.value) {
            if (!item.is_object()) continue;
            // A missing CAMPO or TXT_CARD reaches textOf as a null Json.
            drawItemLine(textOf(item.value("CAMPO", Json())), textOf(item.value("TXT_CARD", Json())));
        }
    }
    noDataLabel_ = &leftPanel_.create<TUniLabel>("FLabelSemDados_" + idIndicador_);
    styleCardText(*noDataLabel_, kLineTextInit);
    noDataLabel_->setMargins("0 0 0 10");
    noDataLabel_->setCaption(kNoDataText);
    // Linked only once the lines and the sentence exist, then the first state is set directly.
    rowsWatch_.setDataSource(&dataSource_);
    showRowsOrNone();
}

// No rows, or a row of nothing: every value null or zero with at least one null, as an aggregate over no
// rows reads (SUM null, COUNT 0). A row of plain zeros is a figure.
bool TCardBI::showsNothing() {
    db::Query* rows = dataSource_.dataSet();
    // A missing or closed result shows the lines, not the sentence.
    if (!rows || !rows->isOpen()) return false;
    if (rows->recordCount() == 0) return true;
    if (!rows->hasCurrentRecord()) return false;
    bool anyNull = false;
    for (const std::string& campo : campos_) {
        const auto field = rows->findField(campo);
        // A CAMPO the result lacks is skipped; if all are missing, anyNull stays false and the
        // lines show.
        if (!field) continue;
        if (field->isNull()) {
            anyNull = true;
        } else if (field->asString().find_first_not_of("0.-") != std::string::npos) {
            return false;
        }
    }
    return anyNull;
}

void TCardBI::showRowsOrNone() {
    if (!noDataLabel_) return;
    const bool none = showsNothing();
    noDataLabel_->setVisible(none);
    // Lines and sentence always show opposite to each other.
    for (Widget* line : valueLines_) line->setVisible(!none);
}

void TCardBI::drawItemLine(const std::string& campo, const std::string& txtCard) {
    // One number names the line, its caption and its value; only the line's name is checked free.
    const int number = freeNumber("FLabelPanel");
    auto& line = leftPanel_.create<TUniContainerPanel>(childName("FLabelPanel", number));
    // valueLines_ and campos_ grow together, so showsNothing checks exactly the fields shown.
    valueLines_.push_back(&line);
    campos_.push_back(campo);
    line.setLayout(Layout::Horizontal);
    line.setAlign(BoxAlign::Center);
    line.setMargins("0 0 5 10");
    line.setLeft(15);
    if (!txtCard.empty()) {
        auto& caption = line.create<TUniLabel>(childName("FLabelData2", number));
        styleCardText(caption, kLineTextInit);
        // The trailing space separates the caption from the value beside it.
        caption.setCaption(txtCard + " ");
    }
    auto& value = line.create<TUniDBText>(childName("FLabelData1", number));
    styleCardText(value, kLineTextInit);
    value.setMargins("0 0 0 4");
    // The value shows field campo of the current record of the card's own data source.
    value.setDataSource(&dataSource_);
    value.setDataField(campo);
}

void TCardBI::DrawCardRealTime() {
    // These controls join neither valueLines_ nor the no-data check.
    const int number = freeNumber("FLabelPanel");
    auto& line = leftPanel_.create<TUniContainerPanel>(childName("FLabelPanel", number));
    line.setLayout(Layout::Vertical);
    line.setAlign(BoxAlign::Start);
    line.setPack(BoxPack::Center);
    line.setMargins("0 0 0 10");

    auto& caption = line.create<TUniLabel>(childName("FLabelData2", number));
    styleCardText(caption, kLineTextInit);
    caption.setCaption("Valor:  ");

    auto& edit = line.create<TUniEdit>(childName("FLabelEdit", number));
    edit.setClientEvent("beforeInit", kLineTextInit);
    edit.callClient("addCls", Json::array({"titleCard2"}));
    edit.setClearButton(true);
    edit.setWidth("85%");

    // The button sits in the icon column, apart from its line, but carries the same number.
    auto& button = rightPanel_.create<TUniButton>(childName("FButonFiltra", number));
    button.setIcon(fontAwesome("arrow_right"));
    button.setMargins("4 0 0 0");
    button.setHeight(35);
    button.setWidth(40);
}

}  // namespace corvane::components
