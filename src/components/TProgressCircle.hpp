#pragma once

#include <string>
#include <string_view>

#include "components/IndicatorPanel.hpp"
#include "db/Connection.hpp"
#include "db/Query.hpp"
#include "framework/widgets/TUniHTMLFrame.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "indicators/IndicatorModel.hpp"

namespace corvane::components {

// A single-quoted JavaScript string holding the text, safe inside an HTML script element: quotes and
// backslashes escaped, line breaks (also U+2028 and U+2029) and other control characters written as escapes,
// and "<" written as \x3C so no "</script>" or "<!--" can end or hide the script.
std::string scriptStringLiteral(std::string_view text);

// A number as "##,###,##0" shows it: rounded to a whole number, halves away from zero, with the regional
// thousands dot. Not a finite number shows as 0.
std::string wholeNumberText(double value);

// The progress indicator: a tile holding an HTML frame in which the browser's circleProgress widget draws an
// animated ring filled to the indicator's value out of 100, with the value and the title in the middle.
class TProgressCircle : public framework::TUniPanel {
  public:
    TProgressCircle(framework::Widget& parent, std::string name);

    void setCorProgress(indicators::Color color) { corProgress_ = color; }
    indicators::Color corProgress() const { return corProgress_; }
    // 1: the ring turns while it fills.
    void setRotacao(int rotacao) { rotacao_ = rotacao; }
    int rotacao() const { return rotacao_; }
    // 1: a "%" follows the value.
    void setPercValor(int percValor) { percValor_ = percValor; }
    int percValor() const { return percValor_; }
    // The indicator's id, also the HTML id of the ring's element.
    void setIDIndicador(std::string id) { idIndicador_ = std::move(id); }
    const std::string& idIndicador() const { return idIndicador_; }
    // The ring's element in the page: the indicator id made unique in the session.
    std::string ringElementId() const;
    void setTituloIndicador(std::string title);
    const std::string& tituloIndicador() const { return titulo_; }
    // The opened result of the indicator's query; the caller keeps it alive as long as the panel.
    // The ring's figure comes from every row: the query never holds only a window of them while it shows it.
    void setDataConsulta(db::Query* query) { dataConsulta_ = showWholeResult(dataConsulta_, query, this); }
    db::Query* dataConsulta() const { return dataConsulta_; }
    // Where drawProgress reads the indicator's series items.
    void setConnection(db::Connection* connection) { connection_ = connection; }
    db::Connection* connection() const { return connection_; }

    // Reads the value (the last series item's field in the current record) and its caption text, and writes
    // the ring into the HTML frame; an empty result writes an empty ring that says so. Throws the database's
    // error when the items cannot be read.
    void drawProgress();

    framework::TUniHTMLFrame& htmlFrame() const { return frame_; }
    const IndicatorBounds& bounds() const { return bounds_; }

  private:
    // What the ring shows: the last series item's value and caption text, and whether there is one (a row
    // whose value is not null).
    struct Reading {
        double value = 0;
        bool hasRows = false;
        std::string caption;
    };
    Reading readSeries();
    std::string ringHtml(const Reading& reading) const;

    indicators::Color corProgress_ = 0;
    int rotacao_ = 0;
    int percValor_ = 0;
    std::string idIndicador_;
    std::string titulo_;
    db::Query* dataConsulta_ = nullptr;
    db::Connection* connection_ = nullptr;
    IndicatorBounds bounds_;
    framework::TUniHTMLFrame& frame_;
};

}  // namespace corvane::components
