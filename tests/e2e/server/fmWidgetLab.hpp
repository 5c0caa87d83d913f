#pragma once

#include <string>

#include "db/Connection.hpp"
#include "db/Query.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::e2e {

// The browser tests' page: one or more widgets of every kind, each wired to something the test can see
// (mostly a label the server writes into), so a test proves the whole round trip and not only the drawing.
// Its grids read LAB_ITENS, which every new lab session fills afresh, and the demo table VENDAS.
class TfmWidgetLab : public framework::TUniPage {
  public:
    explicit TfmWidgetLab(framework::Session& session);

  private:
    framework::TUniPanel& section(const std::string& name, const std::string& caption);
    void buildControls();
    void buildContainers();
    void buildFeedback();
    void buildFiles();
    void buildClientEvents();
    void buildGrids();
    framework::TUniDBGrid& itemGrid(Widget& parent, const std::string& name, framework::DataSource& source);
    // Moves the dragged row of the drop's source grid into the list ('A' or 'B') of the grid it fell on.
    void moveItem(const framework::RowDrop& drop, const std::string& list, const std::string& gridName);

    framework::TUniLabel* lblResultado_ = nullptr;  // what the simple controls report
    framework::TUniLabel* lblResposta_ = nullptr;   // dialog answers
    framework::TUniLabel* lblArquivo_ = nullptr;    // uploads
    framework::TUniLabel* lblEventos_ = nullptr;    // client events
    framework::TUniLabel* lblArraste_ = nullptr;    // grid drops

    db::Connection connection_;
    db::Query qOrigem_{connection_};
    db::Query qDestino_{connection_};
    db::Query qVendas_{connection_};
    framework::DataSource dsOrigem_{"dsOrigem", &qOrigem_};
    framework::DataSource dsDestino_{"dsDestino", &qDestino_};
    framework::DataSource dsVendas_{"dsVendas", &qVendas_};
};

}  // namespace corvane::e2e
