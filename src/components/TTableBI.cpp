#include "components/TTableBI.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "db/DbError.hpp"
#include "db/DisplayFormat.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniMemo.hpp"
#include "indicators/IndicatorModel.hpp"

namespace corvane::components {

using framework::CellStyle;
using framework::GridColumn;
using framework::Json;
using framework::SummaryKind;
using framework::SummaryText;

namespace {

constexpr int kHiddenPanelNumbers = 3000;

const CellStyle kSummaryStyle{true, true, "#808080"};
constexpr int kFigureColumnMinPx = 104;

std::string textOf(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The item objects of a list text, member by member: each member holds an array of objects (or one object).
std::vector<Json> listObjects(std::string_view text) {
    std::vector<Json> objects;
    for (auto& member : indicators::readListMembers(text)) {
        if (member.value.is_object()) objects.push_back(std::move(member.value));
        if (!member.value.is_array()) continue;
        for (auto& element : member.value) {
            if (element.is_object()) objects.push_back(std::move(element));
        }
    }
    return objects;
}

std::optional<double> plainNumber(std::string_view text) {
    double number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// A bound as the range list writes it: decimal comma, possibly thousands dots ("1.500,5").
std::optional<double> regionalNumber(std::string text) {
    if (text.find(',') != std::string::npos) {
        std::erase(text, '.');
        std::replace(text.begin(), text.end(), ',', '.');
    }
    return plainNumber(text);
}

std::string htmlColor(const std::string& colorText) {
    if (colorText.empty()) return {};
    try {
        return indicators::colorToHtml(indicators::colorFromText(colorText));
    } catch (const std::invalid_argument&) {
        return {};  // an unreadable colour leaves the cell's colour alone
    }
}

std::vector<TableItem> seriesItems(std::string_view itemList) {
    std::vector<TableItem> items;
    for (const Json& object : listObjects(itemList)) {
        if (textOf(object, "SERIE") != "1") continue;
        items.push_back(
            TableItem{textOf(object, "CAMPO"), textOf(object, "DESC_CAMPO"),
                      upper(textOf(object, "TIPO_CAMPO")), textOf(object, "ATIVA_TOTALIZADOR") == "1",
                      upper(textOf(object, "TIPO_TOTALIZADOR")), textOf(object, "ID_INDICADOR"),
                      textOf(object, "ATIVA_MEMO") == "1", textOf(object, "ATIVA_FILTRO_TABELA") == "1"});
    }
    return items;
}

// The ranges of the series items, in list order, read from the list reduced to plain letters.
std::vector<ValueRange> seriesRanges(std::string_view rangeList) {
    std::vector<ValueRange> ranges;
    if (rangeList.empty()) return ranges;
    for (const Json& object : listObjects(indicators::removeAccents(rangeList))) {
        if (textOf(object, "SERIE") != "1") continue;
        ValueRange range;
        range.campo = textOf(object, "CAMPO");
        range.equality = textOf(object, "TIPO") == "IGUAL";
        range.tipoCampo = upper(textOf(object, "TIPO_CAMPO"));
        range.low = regionalNumber(textOf(object, "VALOR_INI"));
        range.high = regionalNumber(textOf(object, "VALOR_FIM"));
        range.equalText = upper(textOf(object, "TXT_IGUAL"));
        range.bold = textOf(object, "NEGRITO") == "1";
        range.color = htmlColor(textOf(object, "COR_FAIXA"));
        ranges.push_back(std::move(range));
    }
    return ranges;
}

SummaryKind summaryKindOf(const TableItem& item) {
    if (item.tipoTotalizador == "CONTADOR") return SummaryKind::Count;
    if (item.tipoTotalizador == "MEDIA") return SummaryKind::Average;
    return SummaryKind::Sum;
}

}  // namespace

std::string summaryNumberText(double value, int decimals) {
    return db::groupedNumber(db::roundToDecimals(value, decimals), decimals);
}

bool ValueRange::matches(std::string_view cellText) const {
    if (equality && tipoCampo == "TEXTO")
        return !equalText.empty() && upper(indicators::removeAccents(cellText)) == equalText;
    const auto number = plainNumber(cellText);
    if (!number) return false;
    if (equality) return tipoCampo == "NUMERO" && high && *number == *high;
    return low && high && *low <= *number && *number <= *high;
}

TTableBI::TTableBI(framework::Widget& owner, std::string name, std::string_view groupTotals,
                   std::string_view grandTotal, std::string_view ranges, std::string_view items)
    : TUniDBGrid(owner, std::move(name)), FItems(seriesItems(items)), FRanges(seriesRanges(ranges)) {
    static std::atomic<unsigned> panels{0};
    FHiddenPanel =
        &create<framework::TUniPanel>("THiddenPanel" + std::to_string(panels++ % kHiddenPanelNumbers));
    FHiddenPanel->setVisible(false);
    setWidth(600);
    setHeight(350);
    setLoadMask("Carregando...");
    setEmptyText(kNoDataText);
    setFilterClearButton(true);
    addClientEvent(kIndicatorPanelInit);
    setGroupSummaries(groupTotals == "1");
    setGrandTotal(grandTotal == "1");
    buildColumns();
    followBoundsEvents(*this, FBounds);
}

void TTableBI::buildColumns() {
    for (const TableItem& item : FItems) {
        GridColumn& column = addColumn(item.campo, item.descCampo).setFlex(1).setSortable(true);
        // A count means something over any column; a sum or an average only over numbers.
        const SummaryKind kind = summaryKindOf(item);
        if (item.totalizer && (item.isNumeric() || kind == SummaryKind::Count)) column.setSummary(kind);
        if (item.totalizer) FHiddenPanel->create<framework::TUniEdit>(holderName(item));
        if (item.memo) {
            FHiddenPanel->create<framework::TUniMemo>("MEMO_" + item.campo + "_" + item.idIndicador);
            column.setMemo(true);
        }
    }
}

void TTableBI::setTituloIndicador(std::string title) {
    FTituloIndicador = std::move(title);
    setTitle(FTituloIndicador);
}

void TTableBI::attachFilterEditors() {
    for (const TableItem& item : FItems) {
        GridColumn* column = findColumn(item.campo);
        if (item.filter && column) column->setFilter(framework::ColumnFilter(item.descCampo));
    }
}

std::string TTableBI::holderName(const TableItem& item) const {
    return "EDIT_" + item.campo + "_" + item.idIndicador;
}

const TableItem* TTableBI::itemOf(const GridColumn& column) const {
    const std::string field = upper(column.fieldName());
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [&](const TableItem& i) { return upper(i.campo) == field; });
    return it == FItems.end() ? nullptr : &*it;
}

// Figures keep room for "1.054.460,55": on a narrow screen the table scrolls sideways rather than cutting.
void TTableBI::describeColumn(const GridColumn& column, Json& description) const {
    const TableItem* item = itemOf(column);
    if (item && item->isNumeric()) description["minWidth"] = kFigureColumnMinPx;
}

CellStyle TTableBI::cellStyle(const GridColumn& column, const db::Field& field) {
    CellStyle style = TUniDBGrid::cellStyle(column, field);
    if (FRanges.empty()) return style;
    const std::string fieldName = indicators::removeAccents(column.fieldName());
    const std::string text = field.asString();
    // Ranges come in VALOR_INI order and apply one after the other: the last match sets the colour.
    for (const ValueRange& range : FRanges) {
        if (range.campo != fieldName || !range.matches(text)) continue;
        if (range.bold) style.bold = true;
        if (!range.color.empty()) style.fontColor = range.color;
    }
    return style;
}

std::optional<SummaryText> TTableBI::groupSummary(const GridColumn& column,
                                                  const framework::GridGroup& group) {
    const TableItem* item = itemOf(column);
    if (!item || column.summary() == SummaryKind::None) return TUniDBGrid::groupSummary(column, group);
    return summaryOf(*item, group.values[static_cast<std::size_t>(column.index())]);
}

std::optional<SummaryText> TTableBI::grandTotalSummary(const GridColumn& column,
                                                       const framework::SummaryValues& values) {
    const TableItem* item = itemOf(column);
    if (!item || column.summary() == SummaryKind::None) return TUniDBGrid::grandTotalSummary(column, values);
    SummaryText total = summaryOf(*item, values);
    if (auto* holder = dynamic_cast<framework::TUniEdit*>(FHiddenPanel->findChild(holderName(*item))))
        holder->setText(total.text);
    return total;
}

// A group's figure and the grand total are of the column's totalizer kind; the text follows the one number
// rule of the screens and files: whole numbers (counts, sums of an "inteiro" column) without decimals, sums
// with the field's decimals, averages with at least two.
SummaryText TTableBI::summaryOf(const TableItem& item, const framework::SummaryValues& values) const {
    const auto field = dataSet() ? dataSet()->findField(item.campo) : std::nullopt;
    const int scale = item.isInteger() ? 0 : field ? db::fieldDecimals(field->def()).value_or(2) : 2;
    double figure = values.sum;
    int decimals = scale;
    switch (summaryKindOf(item)) {
        case SummaryKind::Count:
            figure = values.count;
            decimals = 0;
            break;
        case SummaryKind::Average:
            figure = values.average();
            decimals = std::max(scale, 2);
            break;
        default:
            break;
    }
    const double rounded = db::roundToDecimals(figure, decimals);
    return SummaryText{summaryNumberText(rounded, decimals), kSummaryStyle, rounded, decimals};
}

void TTableBI::setFilterParams(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) dataSet()->setParam(name, db::Value(value));
    if (dataSet()->isOpen()) dataSource()->refresh();
}

bool TTableBI::filterInStatement(const GridColumn& column) const {
    return dataSet() && dataSet()->hasParam(column.fieldName());
}

// The filter texts of the columns whose parameter the statement has, as LIKE patterns.
std::vector<std::pair<std::string, std::string>> TTableBI::filterParams(const std::string& pattern) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& column : columns()) {
        if (!column->filter() || !filterInStatement(*column)) continue;
        values.emplace_back(column->fieldName(),
                            pattern.empty() ? "%" + column->filter()->text + "%" : pattern);
    }
    return values;
}

// A column whose name the statement has as a parameter filters through it (LIKE, as the stored query
// writes it); any other filters the result's rows itself, without case or accents.
void TTableBI::filterColumn(GridColumn& column, const std::string&) {
    if (!dataSource() || !dataSet()) return;
    if (!filterInStatement(column)) return applyContainsFilters();
    runFilter("Erro ao filtrar a tabela", [&] { setFilterParams(filterParams({})); });
}

void TTableBI::clearFilters() {
    // Only the filters' own parameters: others (a user key, a date) keep their values.
    if (!dataSource() || !dataSet()) return;
    applyContainsFilters();
    runFilter("Erro ao limpar os filtros da tabela", [&] { setFilterParams(filterParams("%%")); });
}

// A failing filter says so once, not at every keystroke while the same error holds; the rows stay.
void TTableBI::runFilter(const char* prefix, const std::function<void()>& apply) {
    try {
        apply();
        lastFilterError_.clear();
    } catch (const db::DbError& e) {
        if (lastFilterError_ != e.what()) framework::toastFailure(session(), prefix, e.what());
        lastFilterError_ = e.what();
    }
}

}  // namespace corvane::components
