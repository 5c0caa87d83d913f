#pragma once

#include <optional>
#include <string_view>

#include "db/Query.hpp"
#include "framework/Widget.hpp"

namespace corvane::components {

// The client event every indicator panel carries, so the style sheet draws it as a dashboard tile.
inline constexpr const char* kIndicatorPanelInit =
    "beforeInit=function beforeInit(sender, config){sender.cls=\"x-panel-bi x-panel-bi-title "
    "round_borders\";}";

// What an indicator shows in place of its figures when its query returned no rows.
inline constexpr const char* kNoDataText = "Sem dados para os filtros escolhidos";

// Where the dashboard designer last put an indicator, as the browser reported it.
struct IndicatorBounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// A chart, card or ring moving from one query to another: the old one forgets the consumer, the new one holds
// every row for it. Returns the new query.
inline db::Query* showWholeResult(db::Query* previous, db::Query* next, const void* consumer) {
    if (previous == next) return next;
    if (previous) previous->forgetConsumer(consumer);
    if (next) next->needEveryRow(consumer);
    return next;
}

// A coordinate as the browser writes it ("300.6"), read with the regional decimal comma and rounded to whole
// pixels, halves to the even neighbour; nothing for text that is no number or no pixel count.
std::optional<int> browserPixels(std::string_view text);

// Answers the designer's "resize" (w, h) and "move" (x, y) ajax events on an indicator: the widget takes the
// rounded size or position and `kept` remembers it. Other events, and values that are no number, change
// nothing.
void applyBoundsEvent(framework::Widget& indicator, IndicatorBounds& kept, const framework::EventArgs& args);
// Makes the indicator answer those events from now on.
void followBoundsEvents(framework::Widget& indicator, IndicatorBounds& kept);

}  // namespace corvane::components
