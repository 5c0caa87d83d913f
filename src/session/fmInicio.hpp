#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/RecordActions.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "session/MainModule.hpp"

namespace corvane::session {

// The desktop start page in the main page's fixed tab "Inicio": a search box over the user's menu options
// and ten favourite slots (fav1 ... fav10) that open a dashboard with one click. What opens is always looked
// up again among the user's grants; the browser only names a slot or an option caption.
class TfmInicio : public framework::TUniFrame {
  public:
    static constexpr std::size_t kSlots = 10;

    explicit TfmInicio(framework::Widget& parent);

  private:
    struct Slot {
        framework::TUniPanel* panel = nullptr;
        framework::TUniImage* picture = nullptr;
        framework::TUniLabel* caption = nullptr;
        std::int64_t tag = 0;  // the dashboard shown, 0 when empty
    };
    // A row of qDashboards: what opening an option needs.
    struct Option {
        std::string caption;
        std::string form;
        std::string dashboardId;
    };

    void UniFrameCreate();
    void buildSearchBox();
    void buildSlots();
    void buildSlotMenu();
    void readQueries();
    std::vector<framework::ListItem> searchItems();
    void paintFavourites();
    void paintSlot(Slot& slot, std::int64_t dashboardId, const std::string& caption);
    void paintEmpty(Slot& slot);

    void UniDBLookupComboBox1Select();
    void slotClick(Slot& slot);
    void slotRightClick(Slot& slot, int x, int y);
    void DeletaIndicador1Click();
    void Alterar1Click();

    std::optional<Option> optionOf(std::int64_t dashboardId);
    std::optional<Option> optionCaptioned(const std::string& text);
    bool isFavourite(std::int64_t dashboardId);
    // Behind the wait mask, in a tab of the main page (the one of that caption when it is open).
    void openMasked(const Option& option);
    void chooseDashboard(std::function<void(std::int64_t dashboardId)> onChosen);
    void addFavourite(Slot& slot, std::int64_t dashboardId);
    void changeFavourite(Slot& slot, std::int64_t dashboardId);
    void writeFavourite(Slot& slot, std::int64_t dashboardId, const char* statement,
                        const db::NamedValues& values);
    void removeFavourite(Slot& slot);
    // Runs a user's action; a failure is shown as an error alert.
    void act(const std::function<void()>& action);

    TUniMainModule& module_;
    framework::TUniQuery& qDashboards_;
    framework::TUniQuery& qFavoritos_;
    framework::TUniLookupList* UniDBLookupComboBox1_ = nullptr;
    framework::TUniPopupMenu* UniPopupMenu1_ = nullptr;
    std::array<Slot, kSlots> slots_;
    Slot* remembered_ = nullptr;  // the slot last clicked or right-clicked
};

}  // namespace corvane::session
