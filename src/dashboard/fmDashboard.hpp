#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/ActiveFilterBar.hpp"
#include "dashboard/DashboardBuilder.hpp"
#include "dashboard/SavedFilterList.hpp"
#include "dashboard/SharePanel.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "framework/widgets/TUniTimer.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

// The refresh timer's interval for a dashboard's TIMER (minutes, as the database gives it); none when the
// dashboard never refreshes by itself.
std::optional<int> refreshIntervalMs(std::string_view timerMinutes);

// The desktop dashboard viewer, in a tab: the page of indicators, the filter panel, the active-filter bar,
// the user's saved filters, the refresh timer, the indicators' context menu with the spreadsheet export
// and the drill-down. Opens the dashboard SelectedDashboardId titled SelectedOptionCaption.
class TfmDashboard : public framework::TUniFrame {
  public:
    explicit TfmDashboard(framework::Widget& parent);

    std::int64_t dashboardId() const { return dashboardId_; }
    bool loaded() const { return loaded_; }
    // What the active-filter bar shows, as one text (the filter caption of a shared snapshot).
    const std::string& activeFilterCaption() const { return activeFilterText_; }

  private:
    // ---- building the screen ----
    void buildTopBar();
    void buildBody();
    void buildFilterPanel(framework::Widget& body);
    void buildSharePanel(framework::Widget& body);
    void buildNonVisual();
    framework::TUniImage& imageButton(framework::Widget& bar, const char* name, const char* hint,
                                      const char* image);
    IndicatorEvents indicatorEvents();

    // ---- life cycle ----
    void UniFrameBeforeReady();
    void loadStep(const char* failurePrefix, const std::function<void()>& step);
    void UniFrameReady();
    bool readyStep(const char* failurePrefix, const std::function<void()>& step);
    void widenPage();
    void startRefreshTimer();
    // Runs the member on this frame as a later task of the session, if the frame is still open then.
    std::function<void()> whileOpen(void (TfmDashboard::*member)());

    // ---- filters ----
    void applyFilterBar();
    void applyAndRedraw();
    void btnFiltroClick();
    void filterUnderMask();
    void imgLimpaFiltroClick();
    void buildActiveFilterBar();

    // ---- saved filters ----
    void openSavedFilters();
    void showSavedFilters();
    void selectSavedFilter(const std::string& id);
    void cbFiltroSalvoSelect();
    void cbFiltroSalvoTriggerEvent(int button);
    void deleteSavedFilter();
    void btnFiltroUsuarioClick();
    void CallBackFilter();

    // ---- panels, refresh ----
    void toggle(framework::Widget& panel);
    void hideSidePanels();
    void imgRefreshClick();
    void refreshPage(bool fresh);
    void showDataAge();
    void UniTimer1Timer();

    // ---- context menu, export, drill-down ----
    void showContextMenu(framework::Widget& component, int x, int y);
    void ExpExcelClick();
    void exportQuery(db::Query* query, const std::string& title);
    void drillDown(const std::string& indicatorId, const std::string& field, const std::string& value);

    session::TUniMainModule& module_;
    std::int64_t dashboardId_ = 0;
    PageBuild build_;
    bool loaded_ = false;
    std::string loadError_;
    std::string contextComponent_;
    std::string activeFilterText_;

    // Each viewer holds its own filter-bar query and saved-filter list.
    framework::TUniQuery& qFiltroBar_;
    SavedFilterList savedFilters_;
    framework::DataSource& dsExport_;

    framework::TUniLabel* labelTituloDash_ = nullptr;
    framework::TUniLabel* labelIdadeDados_ = nullptr;
    framework::TUniLookupList* cbFiltroSalvo_ = nullptr;
    framework::TUniCheckBox* UniDBCheckBox1_ = nullptr;
    framework::TUniPanel* panelFiltrosAtivos_ = nullptr;
    std::optional<ActiveFilterBar> activeFilterBar_;
    framework::TUniPanel* ContainerCentral_ = nullptr;
    framework::TUniPanel* panelCentral_ = nullptr;
    framework::TUniPanel* panelFiltro_ = nullptr;
    framework::TUniPanel* containerFiltro_ = nullptr;
    framework::TUniPanel* PanelShare_ = nullptr;
    framework::TUniTimer* UniTimer1_ = nullptr;
    framework::TUniTimer* UniTimer2_ = nullptr;
    framework::TUniPopupMenu* UniPopupMenu_ = nullptr;
    framework::TUniDBGrid* UniDBGridExport_ = nullptr;
    // Last, so it goes first when the viewer closes, while the widgets it uses are still there.
    std::optional<SharePanel> sharePanel_;
};

}  // namespace corvane::dashboard
