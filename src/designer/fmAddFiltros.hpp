#pragma once

#include <cstdint>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "session/MainModule.hpp"

namespace corvane::designer {

// The filter definitions of the dashboard in EditedDashboardId: one editable row per DASHFILTROS row, written
// as it is edited; "Carrega filtros" adds the macros and parameters the placed indicators' queries use, and
// rows are ordered by dragging them.
class TfmAddFiltros : public framework::TUniForm {
  public:
    explicit TfmAddFiltros(framework::Session& session);
    ~TfmAddFiltros() override;

  private:
    void buildToolbar();
    void buildGrid();
    void btnReloadClick();
    void btnExcluirClick();
    void deleteAll();
    void UniDBGrid1ColumnAction();
    void UniDBGrid1DropRows(const framework::RowDrop& drop);
    void reopen();

    session::TUniMainModule& module_;
    std::int64_t dashboardId_ = 0;
    framework::TUniQuery& qFiltros_;
    framework::DataSource dsFiltros_;
    framework::TUniDBGrid* UniDBGrid1_ = nullptr;
};

}  // namespace corvane::designer
