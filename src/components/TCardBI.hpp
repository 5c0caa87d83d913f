#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "components/IndicatorPanel.hpp"
#include "db/Connection.hpp"
#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "indicators/IndicatorModel.hpp"

namespace corvane::components {

// A number for a child's name that no child of `scope` uses yet: prefix + number + suffix is free. `draw`
// gives candidates (0 to 99998 at random in the card) and is asked again while the name is taken.
int freeChildNumber(const framework::Widget& scope, std::string_view prefix, std::string_view suffix,
                    const std::function<int()>& draw);

// The dashboard card: a white tile with a coloured top strip, a title, an icon and one line per indicator
// item
// ("caption value", the value from the current record of the indicator's result). Drawn differently it is the
// realtime filter card: a caption, a text box and an arrow button the dashboard viewer wires up.
//
// Set IDIndicador before anything that names children (the title, Draw, DrawCardRealTime): their names end
// with it. The designer's "resize" and "move" ajax events move and size the card and are kept in bounds().
class TCardBI : public framework::TUniPanel {
  public:
    // `itemsJson` is the indicator's item list; empty for a realtime filter card.
    TCardBI(framework::Widget& parent, std::string name, std::string itemsJson = {});

    void setCorPrincipal(indicators::Color color);
    indicators::Color corPrincipal() const { return corPrincipal_; }
    void setCorTopo(indicators::Color color);
    indicators::Color corTopo() const { return corTopo_; }
    // An empty title keeps the label there is; another replaces it.
    void setTituloIndicador(std::string title);
    const std::string& tituloIndicador() const { return titulo_; }
    void setLoadImage(std::string url) { loadImage_ = std::move(url); }
    const std::string& loadImage() const { return loadImage_; }
    void setIDIndicador(std::string id) { idIndicador_ = std::move(id); }
    const std::string& idIndicador() const { return idIndicador_; }
    // The opened result the value lines show; the caller keeps it alive as long as the card.
    // The card's figures come from every row: the query never holds only a window of them while it shows it.
    void setDataConsulta(db::Query* query) {
        dataSource_.setDataSet(showWholeResult(dataSource_.dataSet(), query, this));
    }
    db::Query* dataConsulta() const { return dataSource_.dataSet(); }
    // Kept for the owner: the card runs no SQL.
    void setConnection(db::Connection* connection) { connection_ = connection; }
    db::Connection* connection() const { return connection_; }
    // 1 marks a realtime filter card.
    void setIndicadorFiltro(int indicadorFiltro) { indicadorFiltro_ = indicadorFiltro; }
    int indicadorFiltro() const { return indicadorFiltro_; }

    // The icon and one line per item of the item list: its TXT_CARD (when there is one) and its CAMPO's
    // value.
    void Draw();
    // The "Valor:" caption, the text box and the arrow button of a realtime filter card.
    void DrawCardRealTime();

    const IndicatorBounds& bounds() const { return bounds_; }

  private:
    // Follows the card's result: an empty one shows a sentence in place of the value lines.
    class RowsWatch : public framework::DataLink {
      public:
        explicit RowsWatch(TCardBI& card) : card_(card) {}

      protected:
        void dataEvent(framework::DataEvent) override { card_.showRowsOrNone(); }

      private:
        TCardBI& card_;
    };

    bool showsNothing();
    void showRowsOrNone();
    framework::TUniPanel& createInnerPanel(const std::string& prefix);
    // The name prefix + a number free in this card + "_" + IDIndicador.
    std::string childName(std::string_view prefix, int number) const;
    int freeNumber(std::string_view prefix) const;
    void drawItemLine(const std::string& campo, const std::string& txtCard);

    std::string itemsJson_;
    indicators::Color corPrincipal_ = 0xFFFFFF;
    indicators::Color corTopo_ = 0xFFFFFF;
    std::string titulo_;
    std::string loadImage_;
    std::string idIndicador_;
    db::Connection* connection_ = nullptr;
    int indicadorFiltro_ = 0;
    framework::DataSource dataSource_;
    IndicatorBounds bounds_;

    framework::TUniPanel& topPanel_;
    framework::TUniPanel& leftPanel_;
    framework::TUniPanel& rightPanel_;
    framework::TUniPanel& topPanelTitulo_;
    framework::TUniLabel* labelTitulo_ = nullptr;
    std::vector<framework::Widget*> valueLines_;
    std::vector<std::string> campos_;
    framework::TUniLabel* noDataLabel_ = nullptr;
    RowsWatch rowsWatch_{*this};
};

}  // namespace corvane::components
