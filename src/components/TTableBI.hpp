#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/IndicatorPanel.hpp"
#include "db/Connection.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::components {

// A summary figure as the table shows it: thousands dot, `decimals` decimals after a comma ("1.234,50").
std::string summaryNumberText(double value, int decimals);

// One column item of a table indicator's item list.
struct TableItem {
    std::string campo;
    std::string descCampo;
    std::string tipoCampo;  // upper-cased
    bool totalizer = false;
    std::string tipoTotalizador;  // upper-cased
    std::string idIndicador;
    bool memo = false;
    bool filter = false;

    bool isInteger() const { return tipoCampo == "INTEIRO"; }
    bool isNumeric() const { return isInteger() || tipoCampo == "NUMERO"; }
};

// One highlighting rule of the range list, already reduced to plain letters.
struct ValueRange {
    std::string campo;
    bool equality = false;  // "IGUAL"; otherwise "FAIXA"
    std::string tipoCampo;  // upper-cased
    std::optional<double> low;
    std::optional<double> high;
    std::string equalText;  // upper-cased
    bool bold = false;
    std::string color;  // "#RRGGBB"; empty: the grid's own

    // Whether a cell of the range's column, with this database text, takes the range's style.
    bool matches(std::string_view cellText) const;
};

// The table indicator: a grid whose columns are the series items of the indicator's item list, with group
// figures and grand totals (sum, count or average over the group or the whole result), value-range
// highlighting and column filters (through the statement's LIKE parameter of the column's name when it has
// one, else over the result's rows).
class TTableBI : public framework::TUniDBGrid {
  public:
    // The flags are the indicator's texts TABELA_TOTAL_GRUPO and TABELA_TOTAL_GERAL ("1": on). Throws
    // std::invalid_argument for a list that is no JSON object.
    TTableBI(framework::Widget& owner, std::string name, std::string_view groupTotals,
             std::string_view grandTotal, std::string_view ranges, std::string_view items);

    void setTituloIndicador(std::string title);
    const std::string& tituloIndicador() const { return FTituloIndicador; }
    void setIDIndicador(std::string id) { FIDIndicador = std::move(id); }
    const std::string& idIndicador() const { return FIDIndicador; }
    void setConnection(db::Connection* connection) { FConnection = connection; }
    db::Connection* connection() const { return FConnection; }

    // Gives each column whose item asks for it (ATIVA_FILTRO_TABELA "1") a filter box with its title as
    // placeholder; typing narrows the rows through the statement's parameter named as the column's field.
    void attachFilterEditors();

    const std::vector<TableItem>& items() const { return FItems; }
    const std::vector<ValueRange>& ranges() const { return FRanges; }
    framework::TUniPanel& hiddenPanel() const { return *FHiddenPanel; }

  protected:
    framework::CellStyle cellStyle(const framework::GridColumn& column, const db::Field& field) override;
    std::optional<framework::SummaryText> groupSummary(const framework::GridColumn& column,
                                                       const framework::GridGroup& group) override;
    std::optional<framework::SummaryText> grandTotalSummary(const framework::GridColumn& column,
                                                            const framework::SummaryValues& values) override;
    void filterColumn(framework::GridColumn& column, const std::string& value) override;
    void clearFilters() override;
    bool filterInStatement(const framework::GridColumn& column) const override;
    void describeColumn(const framework::GridColumn& column, framework::Json& description) const override;

  private:
    void buildColumns();
    const TableItem* itemOf(const framework::GridColumn& column) const;
    std::string holderName(const TableItem& item) const;
    // Empty pattern: each column's own text between "%"s.
    std::vector<std::pair<std::string, std::string>> filterParams(const std::string& pattern) const;
    void setFilterParams(const std::vector<std::pair<std::string, std::string>>& values);
    void runFilter(const char* prefix, const std::function<void()>& apply);
    framework::SummaryText summaryOf(const TableItem& item, const framework::SummaryValues& values) const;

    std::vector<TableItem> FItems;  // series items, in column order
    std::vector<ValueRange> FRanges;
    std::string FTituloIndicador;
    std::string FIDIndicador;
    db::Connection* FConnection = nullptr;
    framework::TUniPanel* FHiddenPanel = nullptr;
    IndicatorBounds FBounds;
    std::string lastFilterError_;
};

}  // namespace corvane::components
