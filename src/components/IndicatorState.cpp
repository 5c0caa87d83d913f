/*
 * Marks indicators as busy or failed through widget properties, finds the query behind each
 * indicator kind, and redraws an indicator after its query ran again; indicatorsOver uses the
 * lookup to find an owner's children bound to one query.
 */
#include "components/IndicatorState.hpp"

#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TTableBI.hpp"
#include "components/TpanelBI.hpp"

namespace corvane::components {

void showQueryRunning(framework::Widget& indicator, bool running) {
    indicator.set("busy", running);
}

// Only the first line: the database's message, without the excerpt of the statement it may add below.
void showQueryFailure(framework::Widget& indicator, const std::string& text) {
    // With no newline find gives npos, and substr(0, npos) keeps the whole text.
    indicator.set("failure", text.substr(0, text.find('\n')));
}

bool showsQueryFailure(const framework::Widget& indicator) {
    const framework::Json& failure = indicator.get("failure");
    // A property never set, set to a non-string, or empty counts as no failure.
    return failure.is_string() && !failure.get<std::string>().empty();
}

db::Query* indicatorQuery(const framework::Widget& widget) {
    // Each kind names its getter differently, so the types are tried one by one.
    if (auto* chart = dynamic_cast<const TpanelBI*>(&widget)) return chart->dataSource();
    if (auto* card = dynamic_cast<const TCardBI*>(&widget)) return card->dataConsulta();
    if (auto* table = dynamic_cast<const TTableBI*>(&widget)) return table->dataSet();
    if (auto* ring = dynamic_cast<const TProgressCircle*>(&widget)) return ring->dataConsulta();
    return nullptr;
}

void redrawIndicator(framework::Widget& indicator) {
    if (auto* chart = dynamic_cast<TpanelBI*>(&indicator)) {
        chart->drawChart();
    } else if (auto* progress = dynamic_cast<TProgressCircle*>(&indicator)) {
        progress->drawProgress();
    } else if (auto* card = dynamic_cast<TCardBI*>(&indicator); card && card->dataConsulta()) {
        db::Query* rows = card->dataConsulta();
        // Detaching first makes the second call a real change: with the same query showWholeResult
        // would return early, so this way the card forgets and re-registers as a consumer and its
        // data source is set anew.
        card->setDataConsulta(nullptr);
        card->setDataConsulta(rows);
    }
}

std::vector<framework::Widget*> indicatorsOver(const framework::Widget& owner, const db::Query& query) {
    std::vector<framework::Widget*> indicators;
    // Only direct children, compared by query address.
    for (const auto& child : owner.children())
        if (indicatorQuery(*child) == &query) indicators.push_back(child.get());
    return indicators;
}

}  // namespace corvane::components
