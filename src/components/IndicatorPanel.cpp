/*
 * Turns the dashboard designer's ajax reports of an indicator's size and position into whole
 * pixels and applies them. browserPixels reads one coordinate, applyBoundsEvent picks the pair by
 * event name and updates both the widget and the caller's IndicatorBounds, and followBoundsEvents
 * registers that handler, capturing both by reference, so they must outlive it.
 */
#include "components/IndicatorPanel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace corvane::components {

std::optional<int> browserPixels(std::string_view text) {
    // The browser's decimal point and the regional comma both mark the fraction.
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');
    double value = 0;
    const char* end = number.data() + number.size();
    // Only fixed notation is accepted: "1e3" or "300px" leave stop short of end, so they are
    // refused.
    auto [stop, error] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    const double rounded = std::nearbyint(value);  // the default rounding mode sends halves to even
    // A magnitude beyond int, such as 3000000000, is refused rather than cast.
    if (std::fabs(rounded) > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(rounded);
}

void applyBoundsEvent(framework::Widget& indicator, IndicatorBounds& kept, const framework::EventArgs& args) {
    const bool resize = args.name == "resize";
    if (!resize && args.name != "move") return;
    const auto first = browserPixels(args.param(resize ? "w" : "x"));
    const auto second = browserPixels(args.param(resize ? "h" : "y"));
    // A half-valid event leaves both widget and bounds untouched.
    if (!first || !second) return;
    if (resize) {
        kept.width = *first;
        kept.height = *second;
        indicator.setWidth(kept.width);
        indicator.setHeight(kept.height);
    } else {
        kept.left = *first;
        kept.top = *second;
        indicator.setLeft(kept.left);
        indicator.setTop(kept.top);
    }
}

void followBoundsEvents(framework::Widget& indicator, IndicatorBounds& kept) {
    indicator.on("ajax", [&indicator, &kept](const framework::EventArgs& args) {
        applyBoundsEvent(indicator, kept, args);
    });
}

}  // namespace corvane::components
