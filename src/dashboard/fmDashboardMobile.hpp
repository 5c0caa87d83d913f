#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dashboard/ActiveFilterBar.hpp"
#include "dashboard/DashboardBuilder.hpp"
#include "db/Query.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

// The phone's dashboard viewer: the dashboard's components stacked full width (cards first) under a title
// bar whose filter image slides the filter panel in from the right, and the bar of the filters in force. No
// saved filters, timer, context menu or sharing: a phone only looks and filters.
class TfmDashboardMobile : public framework::TUniFrame {
  public:
    explicit TfmDashboardMobile(framework::Widget& parent);

    // What the failure of opening the viewer (building, wiring or first filtering) is shown with; empty
    // while opening went well.
    std::string openingError() const;

  private:
    void UniFrameBeforeReady();
    void UniFrameReady();
    void btnFiltroClick();
    void UniImage2Click();
    void ContainerCentralClick();

    // Runs one step of opening the viewer; a failure is kept with the step's message prefix ("%s" takes the
    // error's first line) and ends the opening.
    bool attempt(const char* prefix, const std::function<void()>& step);
    void showOpeningFailure();

    // Re-applies every filter to every indicator query and redraws the page.
    void applyRealtimeFilter();
    void redrawPage();
    void showActiveFilters();
    void showFilterPanel(bool show);
    // Runs the procedure under the wait mask "Aplicando filtros..", if this viewer is still open by then.
    void hold(std::function<void(TfmDashboardMobile&)> procedure);
    // Runs the procedure as the session's next task, if this viewer is still open by then.
    void later(std::function<void(TfmDashboardMobile&)> procedure);

    session::TUniMainModule& module_;
    const std::int64_t dashboardId_;
    // The viewer's own filter-bar query: two viewers of one session never read each other's filters.
    db::Query filterBarQuery_;
    PageBuild build_;
    const char* failurePrefix_ = nullptr;
    std::string failure_;

    framework::TUniContainerPanel& panelTopo;
    framework::TUniLabel& labelTituloDash;
    framework::TUniImage& UniImage2;
    framework::TUniContainerPanel& panelFiltrosAtivos;
    ActiveFilterBar activeFilterBar_;
    framework::TUniContainerPanel& panelCorpo;
    framework::TUniContainerPanel& ContainerCentral;
    framework::TUniContainerPanel& panelCentral;
    framework::TUniPanel& panelFiltro;
    framework::TUniContainerPanel& containerFiltro;
    framework::TUniButton& btnFiltro;
};

}  // namespace corvane::dashboard
