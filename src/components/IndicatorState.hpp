#pragma once

#include <string>
#include <vector>

#include "db/Query.hpp"
#include "framework/Widget.hpp"

// What an indicator shows over its figures about the query behind them: that it runs (the browser shows it
// only once a run takes a moment, so quick runs do not flicker) or why it failed, instead of a blank panel.
namespace corvane::components {

void showQueryRunning(framework::Widget& indicator, bool running);
// Its first line; empty: the indicator shows its figures again.
void showQueryFailure(framework::Widget& indicator, const std::string& text);
bool showsQueryFailure(const framework::Widget& indicator);

// The query a chart panel, card, table or progress circle shows; null for anything else.
db::Query* indicatorQuery(const framework::Widget& widget);
// Draws a chart panel, progress circle or card afresh from its query after the query ran again: charts and
// rings draw from a copy of their rows, and a card reads its values through a data source of its own that a
// reopen through the page's source does not tell, so it is linked to its query anew. Anything else: nothing.
void redrawIndicator(framework::Widget& indicator);
// The owner's indicators, among its children, that show the query.
std::vector<framework::Widget*> indicatorsOver(const framework::Widget& owner, const db::Query& query);

}  // namespace corvane::components
