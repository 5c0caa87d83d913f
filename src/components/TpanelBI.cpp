/*
 * Turns a chart indicator's item list and its query's rows into a JSON description for the browser
 * chart, and maps clicks on that chart back to a series name, category and value. describeChart
 * reads the item objects, keeps the series items (SERIE "1"), and asks a ChartRows for each
 * series' numbers and decimals and for the category labels. TpanelBI::drawChart passes it a
 * QueryRows over the panel's query, capped at kMaxChartRows, hands the result to its TUniChartBI
 * child and warns when rows were left out. onSeriesClick checks the click's series and point
 * indices against the description the chart holds at that moment.
 */
#include "components/TpanelBI.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "db/DisplayFormat.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "indicators/IndicatorModel.hpp"

namespace corvane::components {

using framework::Json;

namespace {

// How long each drawChart notice stays on screen, in milliseconds.
constexpr int kNoticeMs = 8000;
// A chart carries at most this many rows to the browser: more could not be told apart on a dashboard tile,
// and a page sent a description of hundreds of thousands of points would be dropped as a client that cannot
// keep up with what it is sent, then sent it again on reconnecting.
constexpr int kMaxChartRows = 50000;
// The count written in this text has to be changed together with kMaxChartRows.
constexpr const char* kChartCutNotice =
    "O gráfico mostra as primeiras 50.000 linhas do resultado: refine os filtros da consulta para ver o "
    "restante.";

struct NamedType {
    std::string_view name;
    ChartType type;
    const char* key;
};

// Both lookups scan this table in order; chartTypeKey falls back to "area" for a type not listed
// here.
constexpr NamedType kTypes[] = {
    {"Area", ChartType::Area, "area"},        {"Barras", ChartType::Bar, "bar"},
    {"Colunas", ChartType::Column, "column"}, {"Linhas", ChartType::Line, "line"},
    {"Pizza", ChartType::Pie, "pie"},
};

// How each chart shows its data labels: pies name the slice above its figure; percentages are written
// without thousands separators, values with them.
Json labelsFor(ChartType type, bool percent) {
    const bool pie = type == ChartType::Pie;
    // Example: a pie with percentages gives {"value":"percentage","decimals":1,"name":true}; a
    // column chart with values gives {"value":"y","decimals":2,"name":false}.
    return Json{{"value", percent ? "percentage" : "y"}, {"decimals", pie && percent ? 1 : 2}, {"name", pie}};
}

// Every item object of the list, in order; an empty text is a list without items.
std::vector<Json> itemObjects(std::string_view itemsText) {
    std::vector<Json> items;
    // Whitespace-only text counts as empty and is never passed to readListMembers.
    if (itemsText.find_first_not_of(" \t\r\n") == std::string_view::npos) return items;
    // Accents are removed before reading, so keys and values are compared as plain letters.
    for (auto& member : indicators::readListMembers(indicators::removeAccents(itemsText))) {
        // A member holds either one object or an array; array elements that are not objects are
        // skipped.
        if (member.value.is_object()) items.push_back(std::move(member.value));
        if (!member.value.is_array()) continue;
        for (auto& item : member.value)
            if (item.is_object()) items.push_back(std::move(item));
    }
    return items;
}

std::string itemText(const Json& item, const char* key) {
    const auto it = item.find(key);
    // A missing key reads as empty text, so every "1" flag check is false for it.
    return it == item.end() ? std::string() : framework::textOf(*it);
}

bool isSeries(const Json& item) {
    return itemText(item, "SERIE") == "1";
}

// The series colour in hash form; nothing for an empty, unreadable, "none" or "default" colour, so the
// browser's palette colours that series.
std::optional<std::string> seriesColor(const std::string& text) {
    // The "none" and "default" colours are read once, through the same parser that reads each
    // series colour, so the comparison below uses the same values.
    static const indicators::Color kNone = indicators::colorFromText("clNone");
    static const indicators::Color kDefault = indicators::colorFromText("clDefault");
    try {
        const indicators::Color color = indicators::colorFromText(text);
        if (color == kNone || color == kDefault) return std::nullopt;
        return indicators::colorToHtml(color);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

Json numbersJson(const std::vector<std::optional<double>>& values) {
    Json data = Json::array();
    // A missing or unreadable value stays in place as a JSON null, so each point keeps its row's
    // position and lines up with its category.
    for (const auto& value : values) data.push_back(value ? Json(*value) : Json());
    return data;
}

// Without a grouper item the points are numbered from 1, as many as the longest series has.
Json categoriesJson(const std::string& field, const Json& series, ChartRows& rows) {
    // Example without a grouper: series of 3 and 5 points give the categories "1" to "5".
    if (!field.empty()) return Json(rows.labels(field));
    std::size_t count = 0;
    for (const auto& one : series) count = std::max(count, one["data"].size());
    Json numbers = Json::array();
    for (std::size_t n = 1; n <= count; ++n) numbers.push_back(std::to_string(n));
    return numbers;
}

std::optional<double> numberIn(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The first rows of an opened query, read without disturbing its current record. A query being edited is
// not read: moving it would post the edit.
class QueryRows : public ChartRows {
  public:
    QueryRows(db::Query* query, int limit) : query_(query), limit_(limit) {}

    std::vector<std::string> labels(const std::string& field) override {
        std::vector<std::string> texts;
        forEachRow(field, [&](const db::Field& cell) { texts.push_back(cell.displayText()); });
        return texts;
    }

    std::vector<std::optional<double>> numbers(const std::string& field) override {
        std::vector<std::optional<double>> values;
        forEachRow(field, [&](const db::Field& cell) {
            // A null cell or text that is not wholly a finite number gives no value: "12.5" reads
            // as 12.5, "12,5" as nothing.
            values.push_back(cell.isNull() ? std::nullopt : numberIn(cell.asString()));
        });
        return values;
    }

    std::optional<int> decimals(const std::string& field) override {
        // A missing, closed or fieldless query gives no decimals, and the series then carries no
        // "decimals" key.
        const auto found = query_ && query_->isOpen() ? query_->findField(field) : std::nullopt;
        return found ? db::fieldDecimals(found->def()) : std::nullopt;
    }

  private:
    template <typename Read>
    void forEachRow(const std::string& fieldName, Read read) {
        // Outside the Browse state nothing is read, so labels and numbers come back empty.
        if (!query_ || query_->state() != db::DatasetState::Browse) return;
        const auto field = query_->findField(fieldName);
        if (!field) return;
        // The current record is put back after the loop so the caller's position does not change;
        // a negative record number is not moved back to.
        const int kept = query_->recNo();
        // Example: with a limit of 50000 and 120000 records, records 0 to 49999 are read.
        for (int record = 0; record < std::min(query_->recordCount(), limit_); ++record) {
            query_->moveTo(record);
            read(*field);
        }
        if (kept >= 0) query_->moveTo(kept);
    }

    db::Query* query_;
    int limit_;
};

// The index has to be a non-negative integer below the list's size, so the click handler only
// indexes inside the description's arrays.
std::optional<std::size_t> indexIn(const Json& data, const char* key, const Json& list) {
    const auto it = data.is_object() ? data.find(key) : data.end();
    if (it == data.end() || !it->is_number_integer()) return std::nullopt;
    const auto index = it->get<std::int64_t>();
    if (index < 0 || !list.is_array() || static_cast<std::uint64_t>(index) >= list.size())
        return std::nullopt;
    return static_cast<std::size_t>(index);
}

}  // namespace

std::optional<ChartType> chartTypeNamed(std::string_view name) {
    for (const auto& named : kTypes)
        if (named.name == name) return named.type;
    return std::nullopt;
}

const char* chartTypeKey(ChartType type) {
    for (const auto& named : kTypes)
        if (named.type == type) return named.key;
    return "area";
}

ChartDescription describeChart(std::string_view itemsText, const ChartSettings& settings, ChartRows& rows) {
    const std::vector<Json> items = itemObjects(itemsText);
    ChartDescription chart;
    // The last series item naming a known type sets the chart's overall type; without one the type
    // stays ChartDescription's default.
    for (const auto& item : items)
        if (const auto type = chartTypeNamed(itemText(item, "TP_GRAFICO")); type && isSeries(item))
            chart.type = *type;
    std::string categoryField;
    // The last AGRUPADOR item wins, series item or not; no grouper leaves the field empty and the
    // categories numbered.
    for (const auto& item : items)
        if (itemText(item, "AGRUPADOR") == "1") categoryField = itemText(item, "CAMPO");

    Json axes = Json::array();
    Json series = Json::array();
    // A series item without its own TP_GRAFICO takes the type of the series before it, starting
    // from the chart's type.
    ChartType running = chart.type;
    for (const auto& item : items) {
        if (!isSeries(item)) continue;
        running = chartTypeNamed(itemText(item, "TP_GRAFICO")).value_or(running);
        const bool opposite = itemText(item, "CHART_SERIE_OPOSTA") == "1";
        // One axis entry is pushed per series, so the axis clamp below has an upper index only
        // when there is a series.
        axes.push_back(Json{{"opposite", opposite}});
        const std::string field = itemText(item, "CAMPO");
        Json one{{"type", chartTypeKey(running)},
                 {"field", field},
                 {"name", itemText(item, "DESC_CAMPO")},
                 {"axis", opposite ? 1 : 0}};
        // Pie series carry no colour, so the browser's palette colours their slices.
        if (const auto color = seriesColor(itemText(item, "COR_SERIE")); color && running != ChartType::Pie)
            one["color"] = *color;
        one["data"] = numbersJson(rows.numbers(field));
        // Value labels show the field's decimals: counts whole, money with its cents.
        if (const auto decimals = rows.decimals(field)) one["decimals"] = *decimals;
        series.push_back(std::move(one));
    }
    // A lone series on the opposite side has no second axis to go to: it keeps the one there is.
    for (auto& one : series)
        one["axis"] = std::min<std::size_t>(one["axis"].get<std::size_t>(), axes.size() - 1);

    // The top-level type is the chart's overall type, not the last series' running type.
    chart.json = Json{{"type", chartTypeKey(chart.type)},
                      {"legend", settings.legend},
                      {"labels", labelsFor(chart.type, settings.percentLabels)},
                      {"categoryField", categoryField}};
    chart.json["categories"] = categoriesJson(categoryField, series, rows);
    chart.json["emptyText"] = kNoDataText;
    chart.json["valueAxes"] = std::move(axes);
    chart.json["series"] = std::move(series);
    return chart;
}

void TUniChartBI::onSeriesClick(std::function<void(const SeriesClick&)> handler) {
    on("seriesclick", [this, handler = std::move(handler)](const framework::EventArgs& args) {
        // The description is read when the click arrives, so a redraw between drawing and clicking
        // is taken into account.
        const Json& chart = description();
        if (!chart.is_object()) return;
        const auto series = indexIn(args.data, "series", chart["series"]);
        if (!series) return;
        const Json& one = chart["series"][*series];
        const auto point = indexIn(args.data, "point", one["data"]);
        if (!point) return;
        const Json& value = one["data"][*point];
        const Json& categories = chart["categories"];
        // A point beyond the categories has an empty category, and a null point has no value.
        handler(
            SeriesClick{one["name"].get<std::string>(),
                        *point < categories.size() ? categories[*point].get<std::string>() : std::string(),
                        value.is_number() ? std::optional(value.get<double>()) : std::nullopt});
    });
}

// The name is copied, not moved, into the panel because the chart's name is built from it below.
TpanelBI::TpanelBI(framework::Widget& parent, std::string name, std::string itemsJson)
    : TUniPanel(parent, name), itemsJson_(std::move(itemsJson)) {
    setColor("#FFFFFF");
    setLayout(framework::Layout::Vertical);
    addClientEvent(kIndicatorPanelInit);
    setWidth(600);
    setHeight(400);
    chart_ = &create<TUniChartBI>(name + "_grafico");
    followBoundsEvents(*this, bounds_);
}

void TpanelBI::setTituloIndicador(std::string title) {
    titulo_ = std::move(title);
    setCaption(titulo_);
}

void TpanelBI::drawChart() {
    // The chart's layout is set again on each draw, before the description is built.
    chart_->setFlex(1);
    chart_->setWidth("100%");
    chart_->setHeight("100%");
    chart_->setMargins("2 2 2 2");
    // Without a query QueryRows reads nothing, and the series are described with empty data.
    QueryRows rows(dataSource_, kMaxChartRows);
    ChartDescription chart = describeChart(itemsJson_, settings_, rows);
    chartType_ = chart.type;
    chart_->setDescription(std::move(chart.json));
    if (!dataSource_) return;
    // The cut notice is shown instead of the query's own truncation notice, never both.
    if (dataSource_->recordCount() > kMaxChartRows) {
        framework::toast(session(), framework::ToastKind::Info, kChartCutNotice, kNoticeMs);
    } else if (dataSource_->truncated()) {
        framework::toast(session(), framework::ToastKind::Info, dataSource_->truncationNotice(), kNoticeMs);
    }
}

}  // namespace corvane::components
