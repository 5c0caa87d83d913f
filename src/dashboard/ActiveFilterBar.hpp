#pragma once

#include <string>
#include <vector>

#include "framework/Widget.hpp"

// The bar of a dashboard viewer that lists the filters in force, one rounded chip per filter; shared by the
// desktop and phone viewers.
namespace corvane::dashboard {

// A filter in force: its label and the value as the user reads it.
struct ActiveFilter {
    std::string label;
    std::string value;
    bool operator==(const ActiveFilter&) const = default;
};
// In bar order the bar's controls that have a value: lists with a choice, multi-select lists with ticks
// (texts joined by ", "), dates with text; then, in page order, the page's realtime filter cards with text
// typed in them.
std::vector<ActiveFilter> activeFilters(const framework::Widget& bar, const framework::Widget& page);
// "Filtro(s) ativos: L: V | L2: V2"; empty when no filter is active.
std::string activeFilterText(const std::vector<ActiveFilter>& filters);

// Fills a panel with the chips: a white rounded panel "panel_filtro_" + label (blanks as "_") holding the
// label "label_filtro_" + the same suffix, or the one chip "não há filtro(s) ativo(s)". A chip takes the
// width its label reports.
class ActiveFilterBar {
  public:
    explicit ActiveFilterBar(framework::Widget& panel) : panel_(panel) {}

    void show(const std::vector<ActiveFilter>& filters);

  private:
    void addChip(const std::string& suffix, const std::string& labelName, const std::string& caption);
    void findSize(const framework::EventArgs& args);

    framework::Widget& panel_;
};

}  // namespace corvane::dashboard
