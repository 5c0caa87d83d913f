#pragma once

#include "framework/Screens.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "session/Menus.hpp"

namespace corvane::session {

// The phone start page: the user's menu as a full-width tree; an option's screen takes the tree's place
// until the back arrow brings the tree back. The bell with the count of unread notifications comes with
// the notification inbox.
class TfmInicioMobile : public framework::TUniFrame {
  public:
    explicit TfmInicioMobile(framework::Widget& parent);

  private:
    void NavTreeMobileClick(const std::string& nodeId);
    // The dashboard of the app's start URL, in place of the tree (see openUrlDashboard).
    void openStartUrlDashboard();
    void openOption(const std::string& caption, const TMyrec& option);
    void UniPanel3Click();
    void showTree(bool show);

    TUniMainModule& module_;
    framework::TUniPanel& UniPanel3;  // the top bar's back arrow
    framework::TUniContainerPanel& containerMobile;
    framework::TUniTreeMenu& NavTreeMobile;
    MenuOptions options_;
    PhoneScreen screen_;
};

}  // namespace corvane::session
