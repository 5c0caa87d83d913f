/*
 * Gathers the filters in force from the bar's controls and the page's realtime filter cards, then
 * shows them either as one line of text or as chips in a panel. show() empties the panel and adds
 * one chip per filter. Each chip's label sends its width back to the server as a "findSize" ajax
 * request, and findSize then sizes the chip whose client id matches. The browser works out that id
 * from the label's id, so a chip and its label must share one suffix.
 */
#include "dashboard/ActiveFilterBar.hpp"

#include <algorithm>
#include <charconv>

#include "components/IndicatorPanel.hpp"
#include "components/TCardBI.hpp"
#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::dashboard {

using namespace corvane::framework;

namespace {

constexpr const char* kNoActiveFilter = "não há filtro(s) ativo(s)";
// Room beside a filter label inside its rounded panel, and the widest panel a report may ask for.
constexpr int kActiveFilterPadding = 10;
constexpr int kWidestActiveFilter = 2000;

constexpr const char* kRoundBorders =
    "beforeInit=function beforeInit(sender, config){sender.cls=\"round_borders\";}";
// The label reports its width when it changes; its panel (same suffix, "panel_" for "label_") follows.
constexpr const char* kReportLabelWidth =
    "resize=function resize(sender, width, height, oldWidth, oldHeight, eOpts){ if (width != oldWidth) { "
    "ajaxRequest(sender, \"findSize\", [\"w=\" + width, \"id=\" + sender.id.replace(/^label_[Ff]iltro_/, "
    "\"panel_filtro_\")]); } }";

// The suffix goes into both the panel name and the label name. For example, "Data de venda"
// becomes "Data_de_venda".
std::string withUnderscores(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

// The ticked entries' texts; joined here rather than by replacing the list's ";" so that a text holding ";"
// stays as it is.
std::string tickedTexts(const components::TUniCheckComboBoxBI& list) {
    std::string joined;
    for (const auto& text : list.selectedTexts()) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

// Only these three control kinds give a value; any other control gives "" and so is not listed. A
// lookup with no chosen value also gives "", whatever its text.
std::string controlValue(const Widget& control) {
    if (auto* multi = dynamic_cast<const components::TUniCheckComboBoxBI*>(&control))
        return tickedTexts(*multi);
    if (auto* lookup = dynamic_cast<const TUniLookupList*>(&control))
        return lookup->value().empty() ? std::string() : lookup->text();
    if (auto* picker = dynamic_cast<const TUniDatePicker*>(&control)) return picker->text();
    return {};
}

// from_chars reads only the leading digits, so "12abc" gives 12. Text that does not start with a
// number leaves the id at 0.
std::int64_t filterIdOf(const std::string& text) {
    std::int64_t id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

}  // namespace

std::vector<ActiveFilter> activeFilters(const Widget& bar, const Widget& page) {
    std::vector<ActiveFilter> filters;
    for (const auto& child : bar.children())
        if (std::string value = controlValue(*child); !value.empty())
            filters.push_back({static_cast<const TUniFormField&>(*child).fieldLabel(), std::move(value)});
    for (const auto& child : page.children()) {
        const auto* card = dynamic_cast<const components::TCardBI*>(child.get());
        // Only cards flagged with indicadorFiltro 1, the realtime filter cards, are counted.
        if (!card || card->indicadorFiltro() != 1) continue;
        if (std::string typed = realtimeCardText(page, filterIdOf(card->idIndicador())); !typed.empty())
            filters.push_back({card->tituloIndicador(), std::move(typed)});
    }
    return filters;
}

std::string activeFilterText(const std::vector<ActiveFilter>& filters) {
    std::string text;
    for (const auto& filter : filters)
        text += (text.empty() ? "Filtro(s) ativos: " : " | ") + filter.label + ": " + filter.value;
    return text;
}

void ActiveFilterBar::show(const std::vector<ActiveFilter>& filters) {
    // Clearing first means each call replaces the chips rather than adding to them.
    panel_.destroyChildren();
    // The placeholder label is named with a capital "F". The browser's [Ff] pattern still maps it
    // to "panel_filtro_sem_filtro", which is the chip created here.
    if (filters.empty()) return addChip("sem_filtro", "label_Filtro_sem_filtro", kNoActiveFilter);
    for (const ActiveFilter& filter : filters) {
        const std::string suffix = withUnderscores(filter.label);
        addChip(suffix, "label_filtro_" + suffix, filter.label + ": " + filter.value);
    }
}

void ActiveFilterBar::addChip(const std::string& suffix, const std::string& labelName,
                              const std::string& caption) {
    auto& chip = panel_.create<TUniPanel>("panel_filtro_" + suffix);
    chip.setColor("#FFFFFF");
    chip.setBorder(false);
    chip.setLayout(Layout::Vertical);
    chip.setAlign(BoxAlign::Center);
    chip.setPack(BoxPack::Center);
    chip.setHeight("100%");
    chip.setMargins("3 3 3 3");
    chip.addClientEvent(kRoundBorders);
    auto& label = chip.create<TUniLabel>(labelName);
    label.setCaption(caption);
    label.setCls("txtFiltroAtivo");
    label.addClientEvent(kReportLabelWidth);
    // Every ajax event from the label comes here; findSize ignores any whose name is not
    // "findSize".
    label.on("ajax", [this](const EventArgs& args) { findSize(args); });
}

// Only chips of the bar take a width, and no wider than a bar shows.
void ActiveFilterBar::findSize(const EventArgs& args) {
    if (args.name != "findSize") return;
    const std::optional<int> width = components::browserPixels(args.param("w"));
    // A width that is not a number, or that is negative, leaves the chip as it is.
    if (!width || *width < 0) return;
    const std::string chipId = args.param("id");
    for (const auto& chip : panel_.children())
        if (chip->clientId() == chipId)
            return chip->setWidth(std::min(*width + kActiveFilterPadding, kWidestActiveFilter));
}

}  // namespace corvane::dashboard
