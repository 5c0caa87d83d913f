#pragma once

#include <functional>
#include <map>
#include <string>

#include "framework/Widget.hpp"

namespace corvane::framework {

// A context menu that the server pops up at a page position (usually from Widget::onContextMenu).
class TUniPopupMenu : public Widget {
  public:
    TUniPopupMenu(Widget& parent, std::string name);
    const char* kind() const override { return "popupmenu"; }

    // id names the item in click events; iconClasses as fontAwesome("trash").
    void addItem(std::string id, std::string text, std::function<void()> onClick,
                 std::string iconClasses = {});
    void popup(int x, int y) { callClient("popup", Json::array({x, y})); }

  private:
    std::map<std::string, std::function<void()>> handlers_;
};

}  // namespace corvane::framework
