#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "components/TTableBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardBuilder.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/FilterText.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

// "Análise detalhada": the drill-down target of a clicked indicator in a tab, filtered by the dashboard's
// filters and the clicked category; clicks on it open the next level in a further tab. Starts from the
// session's Drill* values (callDetalhamento).
class TfmChartDetail : public framework::TUniForm {
  public:
    TfmChartDetail(framework::Session& session, std::string name);

    // Sizes the window to the browser, opens the first level and shows it modally; the Drill* values the
    // window started from are cleared when it closes.
    void showDrill();
    // Opens one drill level in a new, active tab: the clicked value under `paramName` joins the window's
    // filter state, which the levels after it keep.
    void buildDrillTab(const std::string& paramName, const std::string& value,
                       std::int64_t clickedIndicatorId);

    const FilterState& filterState() const { return filterState_; }
    framework::TUniPageControl& pageControl() const { return uniPageControl_; }

  private:
    void UniFormShow();
    void showDrillPath();
    void UniFormClose();
    PageBuild detailBuild();
    // The tab's query filled from the filter state and opened, through its data source; nullptr (after the
    // error toast) when it fails.
    PageDataSource* openTabQuery(framework::TUniTabSheet& tab, const IndicatorRow& target);
    void serieClick(components::TpanelBI& chart, const components::SeriesClick& click);
    void chamaDrillDownGrid(components::TTableBI& table, const std::string& field, const std::string& value);
    void drillFrom(framework::Widget& component, const std::string& indicatorId, const std::string& field,
                   const std::string& value);
    void showContextMenu(framework::Widget& component, int x, int y);
    void ExpExcelClick();

    session::TUniMainModule& module_;
    FilterState filterState_;
    int tabCounter_ = 0;
    // Per tab (by handle), what was clicked to reach it, level by level.
    std::map<std::string, std::string> drillPaths_;
    // The component of the last right-button press and its tab (by handle: the tab may close meanwhile).
    std::string menuComponent_;
    std::string menuTab_;
    framework::TUniPageControl& uniPageControl_;
    PageDataSource& dsExport_;
    framework::TUniDBGrid& UniDBGridExport_;
    framework::TUniPopupMenu& UniPopupMenu_;
};

}  // namespace corvane::dashboard
