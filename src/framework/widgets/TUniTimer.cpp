/*
 * Sets the timer's starting state and forwards its ticks and restarts between server and browser.
 */
#include "framework/widgets/TUniTimer.hpp"

#include "framework/widgets/Common.hpp"

namespace corvane::framework {

TUniTimer::TUniTimer(Widget& parent, std::string name) : Widget(parent, std::move(name)) {
    setInterval(kDefaultInterval);
    setEnabled(true);
}

void TUniTimer::restart() {
    setEnabled(true);
    // The timer is enabled before the client restarts it, so the next tick is not dropped as
    // coming from a disabled widget.
    callClient("restart");
}

void TUniTimer::onTimer(std::function<void()> handler) {
    on("timer", withoutArgs(std::move(handler)));
}

}  // namespace corvane::framework
