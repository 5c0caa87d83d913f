#pragma once

#include <cstdint>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// "Adicionar favoritos": the dashboards granted to the session's user that are not yet favourites. A click
// on one closes the window with ModalResult::OK and that dashboard as the answer.
class TfmAddFavoritos : public framework::TUniForm {
  public:
    explicit TfmAddFavoritos(framework::Session& session);

    // The dashboard clicked; 0 while none was.
    std::int64_t chosenDashboardId() const { return chosenDashboardId_; }

  private:
    void UniDBGrid1CellClick();

    framework::TUniQuery& qDashboards_;
    framework::DataSource dsDashboards_;
    std::int64_t chosenDashboardId_ = 0;
};

}  // namespace corvane::session
