#pragma once

#include <string>

#include "framework/Session.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"

namespace corvane::session {

// The page after login. A desktop gets the menu tree on the left and a tab per opened option on the right,
// beside the fixed tab "Inicio"; a phone gets the mobile start page instead.
class TMainForm : public framework::TUniPage {
  public:
    explicit TMainForm(framework::Session& session);
    ~TMainForm() override;

  private:
    void UniFormCreate();
    void NavTreeClick(const std::string& nodeId);
    void openOption(const std::string& caption, const TMyrec& option);
    void openStartUrlDashboard();

    TUniMainModule& module_;
    framework::TUniTreeMenu& NavTree;
    framework::TUniContainerPanel& UniContainerPanel1;
    framework::TUniPageControl& UniPageControl1;
    MenuOptions options_;
    PhoneScreen phoneScreen_;
};

}  // namespace corvane::session
