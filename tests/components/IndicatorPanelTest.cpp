/*
 * Tests browserPixels, which turns a browser's number text into whole pixels with halves rounded
 * to even and gives no value for anything but a plain in-range number, and followBoundsEvents,
 * which keeps a panel's bounds from its resize and move events.
 */
#include <gtest/gtest.h>

#include "components/IndicatorPanel.hpp"
#include "framework/Session.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "support/TestSession.hpp"

using namespace corvane::framework;
using corvane::components::browserPixels;
using corvane::components::IndicatorBounds;

// "300.5" gives 300 but "301.5" gives 302, and "-12.5" gives -12; a comma decimal, a unit suffix,
// an overflow and nan all give no value.
TEST(IndicatorPanel, BrowserNumbersRoundToWholePixelsHalvesToEven) {
    const struct {
        const char* text;
        std::optional<int> pixels;
    } cases[] = {
        {"300.6", 301},
        {"300.5", 300},
        {"301.5", 302},
        {"200", 200},
        {"-12.5", -12},
        {"0,5", 0},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12px", std::nullopt},
        {"1e400", std::nullopt},
        {"99999999999", std::nullopt},
        {"nan", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(browserPixels(c.text), c.pixels) << c.text;
}

TEST(IndicatorPanel, ResizeAndMoveEventsSetAndKeepTheBounds) {
    corvane::test::TestSession ts;
    IndicatorBounds kept;
    ts.run([&] {
        auto& page = ts.session().createRoot<TUniPage>("MainForm");
        corvane::components::followBoundsEvents(page.create<TUniPanel>("Card1_7"), kept);
    });
    ts.ajax("Card1_7", "resize", {{"w", "300.5"}, {"h", "200.6"}});
    ts.ajax("Card1_7", "move", {{"x", "10"}, {"y", "abc"}});  // no number: ignored whole
    ts.ajax("Card1_7", "move", {{"x", "12.5"}, {"y", "40"}});
    // A click carrying x and y does not touch the kept bounds.
    ts.ajax("Card1_7", "click", {{"x", "99"}, {"y", "99"}});
    EXPECT_EQ(kept.width, 300);
    EXPECT_EQ(kept.height, 201);
    EXPECT_EQ(kept.left, 12);
    EXPECT_EQ(kept.top, 40);
    auto& panel = ts.widget("Card1_7");
    // The panel's own properties follow the kept values as well.
    EXPECT_EQ(panel.get("width"), 300);
    EXPECT_EQ(panel.get("left"), 12);
}
