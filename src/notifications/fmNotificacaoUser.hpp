#pragma once

#include <string>

#include "framework/Screens.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/MainModule.hpp"

namespace corvane::notifications {

// The phone's notification inbox: the user's notifications that went out, "Pendente" (not yet read by this
// user) and "Lidas", newest first. Clicking a card marks it read for this user, updates the start page's
// badge and rebuilds both tabs.
class TfmNotificacaoUser : public framework::TUniFrame {
  public:
    explicit TfmNotificacaoUser(framework::Widget& parent);

  private:
    void buildTabs();
    // The tab's cards go into a scrolling box that fills the tab.
    static framework::TUniContainerPanel& cardBox(framework::TUniTabSheet& tab, std::string name);
    void buildTab(framework::TUniContainerPanel& box, bool read);
    void cardClick(const std::string& logEntryId);

    session::TUniMainModule& module_;
    framework::TUniPageControl& UniPageControl1;
    framework::TUniTabSheet& tabPendente;
    framework::TUniTabSheet& tabLidas;
    framework::TUniContainerPanel& boxPendente;
    framework::TUniContainerPanel& boxLidas;
    int cardsMade_ = 0;
};

}  // namespace corvane::notifications
