#pragma once

#include <cstdint>
#include <string>

#include "framework/RecordActions.hpp"
#include "framework/RecordButtons.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "session/MainModule.hpp"

namespace corvane::designer {

// The dashboard list: creates, renames, re-files and deletes dashboards, keeps each one's menu option named
// after it, and opens the layout designer and the filter definitions of the selected one.
class TfmCadDashBoard : public framework::TUniFrame {
  public:
    explicit TfmCadDashBoard(framework::Widget& parent);
    ~TfmCadDashBoard() override;

  private:
    void buildInputs();
    void buildGrid();
    void btnEditarClick();
    void btnSalvarClick();
    void btnExcluirClick();
    void deleteSelected();
    void UniButton2Click();
    void UniButton1Click();
    void gridTelasDisponiveisCellClick();
    void selectCurrentRow();
    void applyButtonStates();
    std::int64_t currentId();

    session::TUniMainModule& module_;
    framework::TUniQuery& qCadDashboard_;
    framework::TUniQuery& qCategorias_;
    framework::DataSource dsCadDashboard_;
    framework::DataSource dsCategorias_;
    framework::RecordButtons buttons_;
    framework::TUniDBEdit* editDescricao_ = nullptr;
    framework::TUniDBLookupComboBox* cbCategoria_ = nullptr;
    framework::TUniDBEdit* editTimer_ = nullptr;
    framework::TUniButton* UniButton2_ = nullptr;
    framework::TUniButton* UniButton1_ = nullptr;
};

}  // namespace corvane::designer
