#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/IndicatorPanel.hpp"
#include "db/Connection.hpp"
#include "db/Query.hpp"
#include "framework/Json.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::components {

enum class ChartType { Area, Bar, Column, Line, Pie };

// The type a series item's TP_GRAFICO names ("Area", "Barras", "Colunas", "Linhas", "Pizza", exactly);
// nothing for any other text.
std::optional<ChartType> chartTypeNamed(std::string_view name);
// "area", "bar" (horizontal), "column" (vertical), "line", "pie": the names the browser's chart kind draws.
const char* chartTypeKey(ChartType type);

// The data set as a chart reads it: one field at a time, row by row. A field the data set lacks has no rows.
class ChartRows {
  public:
    virtual ~ChartRows() = default;
    // The texts users see, "" for null: the categories.
    virtual std::vector<std::string> labels(const std::string& field) = 0;
    // The values as numbers; nothing for null and for a value that is no number.
    virtual std::vector<std::optional<double>> numbers(const std::string& field) = 0;
    // The decimals the field's values show (0 for whole numbers); nothing when its type does not say.
    virtual std::optional<int> decimals(const std::string& /*field*/) { return std::nullopt; }
};

struct ChartSettings {
    bool legend = false;
    bool percentLabels = false;  // data labels show each point's share of its series instead of its value
};

// What the browser's "chart" kind draws, as plain JSON:
//   {"type", "legend", "labels": {"value": "y" | "percentage", "decimals", "name"}, "categoryField",
//    "categories": [...], "valueAxes": [{"opposite"}...],
//    "series": [{"type", "field", "name", "axis", "color"?, "data": [number | null...]}...]}
// Built from an item list: the last series item with a known TP_GRAFICO decides the chart's type, the last
// grouper item gives the categories, and every series item gives one value axis and one series whose type
// runs on from the series before it when its own TP_GRAFICO names none.
struct ChartDescription {
    ChartType type = ChartType::Area;
    framework::Json json;
};
ChartDescription describeChart(std::string_view itemsText, const ChartSettings& settings, ChartRows& rows);

// A click on a point, told in the chart's own terms: the series' name as the legend shows it, the point's
// category and its value (nothing for a gap).
struct SeriesClick {
    std::string series;
    std::string category;
    std::optional<double> value;
};

// The chart control of a chart panel: draws a chart description (describeChart) with ECharts in the browser.
class TUniChartBI : public framework::Widget {
  public:
    using Widget::Widget;
    const char* kind() const override { return "chart"; }

    void setDescription(framework::Json description) { set("chart", std::move(description)); }
    const framework::Json& description() const { return get("chart"); }
    // The browser reports the series and point index; the point is read back from the description drawn, so
    // a page can only name points the chart has.
    void onSeriesClick(std::function<void(const SeriesClick&)> handler);
};

// The chart indicator: a titled dashboard tile holding one chart drawn from the indicator's item list over
// the opened result of its stored query. Answers the designer's resize and move events.
class TpanelBI : public framework::TUniPanel {
  public:
    TpanelBI(framework::Widget& parent, std::string name, std::string itemsJson);

    void setTituloIndicador(std::string title);
    const std::string& tituloIndicador() const { return titulo_; }
    void setConnection(db::Connection* connection) { connection_ = connection; }
    db::Connection* connection() const { return connection_; }
    // The query must stay open and alive while the chart is drawn from it.
    // The chart draws from every row: the query never holds only a window of them while it shows it.
    void setDataSource(db::Query* query) { dataSource_ = showWholeResult(dataSource_, query, this); }
    db::Query* dataSource() const { return dataSource_; }
    ChartType chartType() const { return chartType_; }
    void setLoadImage(std::string image) { loadImage_ = std::move(image); }
    const std::string& loadImage() const { return loadImage_; }
    void setIDIndicador(std::string id) { idIndicador_ = std::move(id); }
    const std::string& idIndicador() const { return idIndicador_; }
    void setLegenda(bool legend) { settings_.legend = legend; }
    bool legenda() const { return settings_.legend; }
    void setVlrPorcentagem(bool percent) { settings_.percentLabels = percent; }
    bool vlrPorcentagem() const { return settings_.percentLabels; }
    const IndicatorBounds& bounds() const { return bounds_; }

    // Draws the chart again from the item list and the rows of the data source (the first 50 000 of a longer
    // result, with a notice).
    void drawChart();
    void onSeriesClick(std::function<void(const SeriesClick&)> handler) {
        chart_->onSeriesClick(std::move(handler));
    }
    TUniChartBI& chart() const { return *chart_; }

  private:
    std::string itemsJson_;
    std::string titulo_;
    db::Connection* connection_ = nullptr;
    db::Query* dataSource_ = nullptr;
    ChartType chartType_ = ChartType::Area;
    std::string loadImage_;
    std::string idIndicador_;
    ChartSettings settings_;
    IndicatorBounds bounds_;
    TUniChartBI* chart_ = nullptr;
};

}  // namespace corvane::components
