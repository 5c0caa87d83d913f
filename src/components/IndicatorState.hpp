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
// The owner's indicators, among its children, that show the query.
std::vector<framework::Widget*> indicatorsOver(const framework::Widget& owner, const db::Query& query);

}  // namespace corvane::components
