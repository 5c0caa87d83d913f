#pragma once

#include <functional>
#include <vector>

#include "framework/widgets/TUniContainer.hpp"

namespace corvane::framework {

class TUniTabSheet;

// A set of tabs, one tab sheet each. The user's choice of tab reaches the server as state; closing a
// closable tab asks the server, which frees the sheet with everything on it.
class TUniPageControl : public Widget {
  public:
    // Whether the sheet may close; false keeps it open.
    using CloseQuery = std::function<bool(TUniTabSheet& sheet)>;

    TUniPageControl(Widget& parent, std::string name);
    const char* kind() const override { return "pagecontrol"; }

    TUniTabSheet& addPage(std::string caption, bool closable);
    std::vector<TUniTabSheet*> pages() const;
    TUniTabSheet* findPage(std::string_view caption) const;
    TUniTabSheet* activePage() const;
    void setActivePage(TUniTabSheet& page);
    // Asks the close query, then frees the sheet; true when it was freed. When the active sheet goes, the
    // next one (or else the previous one) becomes active.
    bool closePage(TUniTabSheet& page);

    void onCloseQuery(CloseQuery query) { closeQuery_ = std::move(query); }
    // The user chose another tab.
    void onChange(std::function<void()> handler);

  protected:
    bool isClientState(std::string_view key) const override { return key == "active"; }

  private:
    TUniTabSheet* pageByHandle(const std::string& handle) const;

    CloseQuery closeQuery_;
    int lastPage_ = 0;
};

class TUniTabSheet : public TUniContainer {
  public:
    // The parent must be a TUniPageControl (std::invalid_argument otherwise).
    TUniTabSheet(Widget& parent, std::string name);
    const char* kind() const override { return "tabsheet"; }

    void setClosable(bool closable) { set("closable", closable); }
    bool closable() const { return get("closable") == true; }
    // CSS classes of the tab's icon: fontAwesome("desktop").
    void setIcon(std::string iconClasses) { set("icon", std::move(iconClasses)); }
    TUniPageControl& pageControl() const;
};

}  // namespace corvane::framework
