#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dashboard/DashboardBuilder.hpp"
#include "designer/DashboardDesign.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "session/MainModule.hpp"

namespace corvane::designer {

// The placements a canvas holds, in child order: its chart panels, tables, cards and progress circles with
// their bounds as the browser last reported them.
std::vector<PlacementRow> canvasPlacements(const framework::Widget& canvas);

// The dashboard designer: indicators and realtime filter cards dragged from two lists onto a canvas, moved
// and sized there with the mouse, and saved as the placements of the dashboard in EditedDashboardId. The
// canvas draws every component live, exactly as the desktop viewer builds it, and the dashboard's filter bar
// can be applied to it.
class TfmCriaDashboard : public framework::TUniForm {
  public:
    explicit TfmCriaDashboard(framework::Session& session);
    ~TfmCriaDashboard() override;

    framework::Widget& canvas() { return *ContainerCentral_; }
    // What a drop of the grid's row does (the grid's name as the browser sends it); the dropped row is the
    // grid's current record. The coordinates are the drop point on the canvas.
    void dropRow(const std::string& gridName, const std::string& left, const std::string& top);

  private:
    void buildTopBar();
    void buildBody();
    void buildSourcePanel(framework::Widget& body);
    void buildFilterPanel(framework::Widget& body);
    void openLists();
    void UniFormShow();
    void fitCanvasToComponents();
    void ContainerCentralDropped(const framework::EventArgs& args);
    void addIndicatorToCanvas(std::int64_t indicatorId, int left, int top);
    framework::Widget& addFilterCardToCanvas(std::int64_t filterId);
    int nextComponentNumber();
    void wireRealtimeCards();
    void applyFiltersToCanvas();
    void btnSalvarClick();
    void btnLimparClick();
    void clearCanvas();
    void btnFiltrarClick();
    void showContextMenu(framework::Widget& component, int x, int y);
    void DeletaIndicadorClick();
    void dropUnusedQueries();

    session::TUniMainModule& module_;
    std::int64_t dashboardId_ = 0;
    dashboard::PageBuild build_;
    std::string contextComponent_;
    framework::TUniQuery& qAddIndicador_;
    framework::TUniQuery& qAddIndFiltro_;
    framework::TUniQuery& qFiltroBar_;
    framework::DataSource dsAddIndicador_;
    framework::DataSource dsAddIndFiltro_;
    framework::TUniLabel* labelTituloDash_ = nullptr;
    framework::TUniPanel* uniContainerPainel1_ = nullptr;
    framework::TUniPanel* ContainerCentral_ = nullptr;
    framework::TUniPanel* panelIndicador_ = nullptr;
    framework::TUniPanel* panelFiltro_ = nullptr;
    framework::TUniPanel* containerFiltro_ = nullptr;
    framework::TUniDBGrid* UniDBGrid1_ = nullptr;
    framework::TUniDBGrid* UniDBGrid2_ = nullptr;
    framework::TUniPopupMenu* UniPopupMenu_ = nullptr;
};

}  // namespace corvane::designer
