#include "components/TTableBI.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "db/DbError.hpp"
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

std::string totalText(double value) {
    const double rounded = std::round(value * 10000) / 10000;
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.2f", rounded);
    std::string fixed(buffer, static_cast<std::size_t>(std::max(0, length)));
    if (fixed == "-0.00") fixed = "0.00";
    const std::size_t point = fixed.find('.');
    const std::size_t digitsFrom = fixed.starts_with('-') ? 1 : 0;
    std::string text = fixed.substr(0, digitsFrom);
    for (std::size_t i = digitsFrom; i < point; ++i) {
        if (i > digitsFrom && (point - i) % 3 == 0) text += '.';
        text += fixed[i];
    }
    return text + ',' + fixed.substr(point + 1) + ' ';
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
        if (item.totalizer && item.isNumeric()) column.setSummary(summaryKindOf(item));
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
    if (!item || !item->isNumeric()) return TUniDBGrid::groupSummary(column, group);
    // Group figures are sums whatever the totalizer kind: whole numbers without separators for integers.
    const double sum = group.values[static_cast<std::size_t>(column.index())].sum;
    if (item->isInteger()) {
        const auto whole = std::llround(sum);
        return SummaryText{std::to_string(whole), kSummaryStyle, static_cast<double>(whole)};
    }
    return SummaryText{totalText(sum), kSummaryStyle, sum};
}

std::optional<SummaryText> TTableBI::grandTotalSummary(const GridColumn& column,
                                                       const framework::SummaryValues& values) {
    const TableItem* item = itemOf(column);
    if (!item || !item->isNumeric()) return TUniDBGrid::grandTotalSummary(column, values);
    std::optional<SummaryText> total;
    switch (summaryKindOf(*item)) {
        case SummaryKind::Count:
            total.emplace(std::to_string(values.count), kSummaryStyle, values.count);
            break;
        case SummaryKind::Average:
            total.emplace(totalText(values.average()), kSummaryStyle, values.average());
            break;
        default:
            total.emplace(totalText(values.sum), kSummaryStyle, values.sum);
    }
    if (auto* holder = dynamic_cast<framework::TUniEdit*>(FHiddenPanel->findChild(holderName(*item))))
        holder->setText(total->text);
    return total;
}

void TTableBI::setFilterParams(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) dataSet()->setParam(name, db::Value(value));
    if (dataSet()->isOpen()) dataSource()->refresh();
}

// The filter texts of the columns whose parameter the statement has, as LIKE patterns.
std::vector<std::pair<std::string, std::string>> TTableBI::filterParams(const std::string& pattern) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& column : columns()) {
        if (!column->filter() || !dataSet()->hasParam(column->fieldName())) continue;
        values.emplace_back(column->fieldName(),
                            pattern.empty() ? "%" + column->filter()->text + "%" : pattern);
    }
    return values;
}

void TTableBI::filterColumn(GridColumn& column, const std::string&) {
    if (!dataSource() || !dataSet()) return;
    try {
        dataSet()->param(column.fieldName());  // the framework's error for a statement without it
        setFilterParams(filterParams({}));
    } catch (const db::DbError& e) {
        // The rows stay as they were.
        framework::toastFailure(session(), "Erro ao filtrar a tabela", e.what());
    }
}

void TTableBI::clearFilters() {
    // Only the filters' own parameters: others (a user key, a date) keep their values.
    if (!dataSource() || !dataSet()) return;
    try {
        setFilterParams(filterParams("%%"));
    } catch (const db::DbError& e) {
        framework::toastFailure(session(), "Erro ao limpar os filtros da tabela", e.what());
    }
}

}  // namespace corvane::components
