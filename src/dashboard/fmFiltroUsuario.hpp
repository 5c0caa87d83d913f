#pragma once

#include <cstdint>

#include "dashboard/FilterText.hpp"
#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "session/MainModule.hpp"

namespace corvane::dashboard {

// "Filtros do usuário": saves the viewer's current filter choices (SaveFilterValues) for the dashboard
// SaveFilterDashboardId under a name, optionally as the user's default for it.
class TfmFiltroUsuario : public framework::TUniForm {
  public:
    explicit TfmFiltroUsuario(framework::Session& session);
    ~TfmFiltroUsuario() override;

  private:
    void buildTopBar();
    void btnSaveClick();
    void saveFilter();
    // The user's default filter for the dashboard, read into qFiltroUsuario; its name, or empty without one.
    std::string existingDefault();
    void insertFilter(std::int64_t filterId, bool isDefault);
    void insertItems(std::int64_t filterId);

    session::TUniMainModule& module_;
    std::int64_t dashboardId_ = 0;
    SavedValues values_;
    framework::TUniQuery& qFiltroUsuario_;
    framework::TUniQuery& qfiltroItens_;
    framework::TUniEdit* UniEdit1_ = nullptr;
    framework::TUniCheckBox* UniCheckBox1_ = nullptr;
};

}  // namespace corvane::dashboard
