#pragma once

#include <string>

#include "db/Connection.hpp"
#include "db/Query.hpp"
#include "framework/RecordActions.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::e2e {

// The browser tests' page for the indicator components: every kind drawn over the demo sales table VENDAS
// from item and range lists written here, as the dashboard builder will draw them, so tests and screenshots
// see each kind without a dashboard. What the components report back lands in the label "lblEventos".
class TfmComponentLab : public framework::TUniPage {
  public:
    TfmComponentLab(framework::Session& session, db::Connection& connection);

  private:
    framework::TUniPanel& section(const std::string& name, const std::string& caption);
    void buildCards();
    void buildTables();
    void buildCharts();
    void buildProgress();
    void buildMultiSelect();
    void showLastSavedFilter();

    db::Connection& connection_;
    framework::TUniLabel* lblEventos_ = nullptr;

    // ---- cards and progress circles ----
    framework::TUniPanel& designerCanvas(framework::TUniPanel& section, const std::string& name, int height);
    void addProgressIndicators();
    void addProgressCircle(framework::TUniPanel& canvas, int indicatorId, const std::string& title, int left);
    framework::TUniQuery* qCard_ = nullptr;
    framework::TUniQuery* qProgress_ = nullptr;
    // ---- charts ----
    db::Query qVendasRegiao_{connection_};
    db::Query qVendasProduto_{connection_};
    // ---- tables ----
    db::Query qTabelaVendas_{connection_};
    framework::DataSource dsTabelaVendas_{"dsTabelaVendas", &qTabelaVendas_};
    db::Query qTabelaGrande_{connection_};
    framework::DataSource dsTabelaGrande_{"dsTabelaGrande", &qTabelaGrande_};
};

}  // namespace corvane::e2e
