#pragma once

#include <functional>

#include "framework/Widget.hpp"

namespace corvane::framework {

// A timer that runs in the browser and raises "timer" on the server at every tick, so ticks queue with
// the session's other events and never overlap them. Enabled, 1000 ms, repeating when created; a tick
// that arrives after it was disabled is ignored like any event of a disabled widget.
class TUniTimer : public Widget {
  public:
    static constexpr int kDefaultInterval = 1000;

    TUniTimer(Widget& parent, std::string name);
    const char* kind() const override { return "timer"; }

    void setInterval(int milliseconds) { set("interval", milliseconds); }
    int interval() const { return get("interval").get<int>(); }
    // One tick, then the browser stops it until restart().
    void setRunOnce(bool runOnce) { set("runOnce", runOnce); }
    // Enables the timer and counts a whole interval from now.
    void restart();
    void onTimer(std::function<void()> handler);
};

}  // namespace corvane::framework
