#include "components/TProgressCircle.hpp"

#include <charconv>
#include <cmath>
#include <random>

#include "framework/HtmlText.hpp"

namespace corvane::components {

using namespace framework;

namespace {

constexpr const char* kSeriesItemsSql =
    " SELECT CII.*, CC.TIPO_CAMPO FROM CADINDICADOR CI,CADINDICADOR_ITENS CII, CONSULTACAMPO CC  "
    " WHERE CI.ID = CII.ID_INDICADOR AND CI.ID_CONSULTA = CC.ID_CONSULTA AND CII.CAMPO = CC.CAMPO "
    " AND CII.ID_INDICADOR = :ID_INDICADOR AND CII.SERIE = :SERIE"
    " ORDER BY CII.ID";

constexpr int kFrameNumbers = 5000;

int randomFrameNumber() {
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, kFrameNumbers - 1)(generator);
}

// The value rounded as the ring shows it, halves away from zero; anything but a finite number is 0.
double roundedValue(double value) {
    const double rounded = std::isfinite(value) ? std::round(value) : 0.0;
    return rounded == 0 ? 0.0 : rounded;  // no "-0"
}

std::string plainNumber(double wholeNumber) {
    char buffer[400];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, wholeNumber, std::chars_format::fixed, 0).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::string scriptStringLiteral(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string literal = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+2028 and U+2029 (E2 80 A8 / A9) end a line in older script engines.
        if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA8") {
            literal += "\\u2028";
            i += 2;
        } else if (c == 0xE2 && text.substr(i + 1, 2) == "\x80\xA9") {
            literal += "\\u2029";
            i += 2;
        } else if (c == '\'' || c == '"' || c == '\\') {
            literal += '\\';
            literal += static_cast<char>(c);
        } else if (c == '\n') {
            literal += "\\n";
        } else if (c == '\r') {
            literal += "\\r";
        } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>') {
            literal += "\\x";
            literal += kHex[c >> 4];
            literal += kHex[c & 15];
        } else {
            literal += static_cast<char>(c);
        }
    }
    return literal + "'";
}

std::string wholeNumberText(double value) {
    const std::string digits = plainNumber(std::fabs(roundedValue(value)));
    std::string text = roundedValue(value) < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += '.';
        text += digits[i];
    }
    return text;
}

TProgressCircle::TProgressCircle(Widget& parent, std::string name)
    : TUniPanel(parent, std::move(name)),
      frame_(create<TUniHTMLFrame>("TUniHTMLFrame" + std::to_string(randomFrameNumber()))) {
    setCls("progressBI");
    setColor("#FFFFFF");
    setLayout(Layout::Vertical);
    setWidth(300);
    setHeight(300);
    addClientEvent(kIndicatorPanelInit);
    followBoundsEvents(*this, bounds_);

    frame_.set("border", false);
    frame_.setFlex(1);
    frame_.setMargins("1 1 1 1");
    frame_.setWidth("100%");
    frame_.setHeight("100%");
}

void TProgressCircle::setTituloIndicador(std::string title) {
    titulo_ = std::move(title);
    setCaption(titulo_);
}

TProgressCircle::Reading TProgressCircle::readSeries() {
    Reading reading;
    if (!connection_) return reading;
    db::Query items(*connection_);
    items.setSql(kSeriesItemsSql);
    items.setParam("ID_INDICADOR", idIndicador_);
    items.setParam("SERIE", "1");
    items.open();
    const bool hasRecord = dataConsulta_ && dataConsulta_->isOpen() && dataConsulta_->hasCurrentRecord();
    reading.hasRows = hasRecord;  // without a series item the ring shows 0
    for (items.first(); !items.eof(); items.next()) {
        // The last series item decides; a null value (an aggregate over no rows) is no figure either.
        const auto value = hasRecord ? dataConsulta_->findField(items.field("CAMPO").asString())
                                     : std::optional<db::Field>();
        reading.hasRows = value && !value->isNull();
        reading.value = reading.hasRows ? value->asFloat() : 0;
        const auto caption = items.findField("TXT_PROGRESS");
        reading.caption = caption ? caption->asString() : std::string();
    }
    return reading;
}

void TProgressCircle::drawProgress() {
    frame_.setHtml(ringHtml(readSeries()));
}

// The indicator id alone would repeat when one indicator shows twice in a page (two dashboards in tabs), and
// the second ring's script would draw into the first one's element.
std::string TProgressCircle::ringElementId() const {
    return idIndicador_ + "_" + handle();
}

// The ring's caption is the series item's text (TXT_PROGRESS, "da meta anual") under the figure, else the
// indicator's title; without rows an empty ring says so instead of showing 0.
std::string TProgressCircle::ringHtml(const Reading& reading) const {
    const double value = reading.hasRows ? reading.value : 0;
    const std::string colour = scriptStringLiteral(indicators::colorToHtml(corProgress_));
    const std::string title = reading.hasRows ? wholeNumberText(value) + (percValor_ == 1 ? "%" : "") : "";
    const std::string caption = !reading.hasRows          ? kNoDataText
                                : reading.caption.empty() ? titulo_
                                                          : reading.caption;
    return "<script type=\"text/javascript\">"
           "$(document).ready(function(){"
           "circle1=$(" +
           scriptStringLiteral("#" + ringElementId()) +
           ").circleProgress({"
           "title:" +
           scriptStringLiteral(title) + ",caption:" + scriptStringLiteral(caption) +
           ",bgcolor:'#e1dddd'"
           ",fgcolor:" +
           colour + ",tfntcolor:" + colour +
           ",cfntcolor:'#73879C'"
           ",animationstep:1"
           ",rotateanimationstep:" +
           (rotacao_ == 1 ? "0.2" : "0") +
           ",total:100"
           ",value:" +
           plainNumber(roundedValue(value)) +
           ",mstyle:0"
           ",thik:25"
           ",shadow:1"
           "});"
           "});"
           "</script>"
           "<div id=\"" +
           framework::escapeHtml(ringElementId()) +
           "\" style=\"width:100%;height:100%;overflow:hidden;border-style: none;\"></div>";
}

}  // namespace corvane::components
