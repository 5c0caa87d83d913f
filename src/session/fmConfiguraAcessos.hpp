#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/data/DataSource.hpp"
#include "session/MainModule.hpp"

namespace corvane::framework {
class TUniButton;
class TUniDBGrid;
class TUniLookupList;
}  // namespace corvane::framework

namespace corvane::session {

// Grants and withdraws menu options per user: the options the chosen user lacks on the left, the user's
// grants on the right, checked rows moved across by the arrow buttons. "Recarrega menu" rebuilds the
// administrator's own tree at once.
class TfmConfiguraAcessos : public framework::TUniFrame {
  public:
    explicit TfmConfiguraAcessos(framework::Widget& parent);
    ~TfmConfiguraAcessos() override;

  private:
    void buildUserRow();
    void buildGrids();
    framework::TUniDBGrid& buildOptionGrid(framework::Widget& container, const char* name, const char* title,
                                           framework::DataSource& source, framework::TUniQuery& query);
    void UniFrameCreate();
    void cbUsuariosChange();
    void btnAddClick();
    void btnRemoveClick();
    void UniButton1Click();
    void showUser(const std::string& userKey);
    void enableEditing(bool enabled);
    void refreshGrids();
    std::vector<std::int64_t> checkedIds(framework::TUniDBGrid& grid, const char* idField);

    TUniMainModule& module_;
    framework::TUniQuery& qUsuarios_;
    framework::TUniQuery& qMenuOpcoes_;
    framework::TUniQuery& qDropGrid_;
    framework::DataSource dsMenuOpcoes_;
    framework::DataSource dsDropGrid_;
    std::string shownUserKey_;  // the user whose options the grids show
    framework::TUniLookupList* cbUsuarios_ = nullptr;
    framework::TUniDBGrid* gridTelasDisponiveis_ = nullptr;
    framework::TUniDBGrid* UniDBGrid1_ = nullptr;
    framework::TUniButton* btnAdd_ = nullptr;
    framework::TUniButton* btnRemove_ = nullptr;
};

}  // namespace corvane::session
