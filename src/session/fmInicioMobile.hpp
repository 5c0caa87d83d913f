#pragma once

#include "framework/Screens.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "session/Menus.hpp"

namespace corvane::session {

// The phone start page: a top bar (back arrow, logo, "CorvaneBI"), the user's menu as a full-width tree
// and a bottom bar; an option's screen takes the tree's place until the back arrow brings the tree back.
// The bell at the top bar's right end shows the count of unread notifications and opens the inbox.
class TfmInicioMobile : public framework::TUniFrame {
  public:
    explicit TfmInicioMobile(framework::Widget& parent);

  private:
    void NavTreeMobileClick(const std::string& nodeId);
    // The dashboard of the app's start URL, in place of the tree (see openUrlDashboard).
    void openStartUrlDashboard();
    void openOption(const std::string& caption, const TMyrec& option);
    void UniPanel3Click();
    void UniPanel4Click();
    void UniFrameReady();
    void updateBadge();
    void showTree(bool show);
    void buildTopBar();

    TUniMainModule& module_;
    framework::TUniPanel& UniPanel1;            // the top bar
    framework::TUniPanel& UniPanel3;            // the top bar's back arrow
    framework::TUniPanel* UniPanel4 = nullptr;  // holds the bell
    framework::TUniContainerPanel& containerMobile;
    framework::TUniTreeMenu& NavTreeMobile;
    framework::TUniPanel& UniPanel2;  // the bottom bar
    MenuOptions options_;
    PhoneScreen screen_;
    PhoneScreen inbox_;
};

}  // namespace corvane::session
