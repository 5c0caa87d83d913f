/*
 * Builds the designer for the indicator chosen on the list screen: its CADINDICADOR row stays in
 * edit mode beside its stored query's fields, its series and grouper items, the current series and
 * its value ranges. Fields dropped on the series or grouper grid become CADINDICADOR_ITENS rows; a
 * series click posts the row left and re-points the single-row series query, and the ranges
 * follow. The chosen kind drives applyKindLayout, which enables one options tab and the item grids
 * and empties unused options. Salvar posts the indicator and current series; ranges have their own
 * buttons; Visualizar previews from the stored query.
 */
#include "indicators/fmCriaIndicador.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "catalog/QueryModel.hpp"
#include "dashboard/DashboardBuilder.hpp"
#include "dashboard/DrillDown.hpp"
#include "db/SqlText.hpp"
#include "framework/Dialogs.hpp"
#include "framework/data/RowOrder.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniColorPalette.hpp"
#include "framework/widgets/TUniComboBox.hpp"
#include "framework/widgets/TUniDBCheckBox.hpp"
#include "framework/widgets/TUniDBComboBox.hpp"
#include "framework/widgets/TUniDBEdit.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniDBLookupComboBox.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "indicators/IndicatorModel.hpp"
#include "server/ServerModule.hpp"

namespace corvane::indicators {

using namespace corvane::framework;

namespace {

// Each &FILTRO is a macro replaced through setMacro; WHERE 1=1 lets the macro text start with AND,
// e.g. "AND ID = :ID".
constexpr const char* kIndicatorSql = "SELECT\n*   \nFROM CADINDICADOR \nWHERE 1=1\n&FILTRO";
constexpr const char* kStoredQuerySql = "SELECT * FROM CADCONSULTA\nWHERE 1=1\n&FILTRO";
constexpr const char* kFieldsSql =
    "SELECT CC.CAMPO, CC.DESC_CAMPO, CC.TIPO_CAMPO FROM CADCONSULTA CS,CONSULTACAMPO CC\nWHERE \n"
    "CS.ID = CC.ID_CONSULTA AND\n1=1 \n&FILTRO";
// Has no macro of its own: openQueries appends the list's flag and "&FILTRO", e.g. series get "AND
// SERIE = 1" before the indicator filter.
constexpr const char* kItemsSql =
    "SELECT \nCI.*, CC.DESC_CAMPO\nFROM CADINDICADOR_ITENS CI, CONSULTACAMPO CC, CADINDICADOR C \nWHERE \n"
    "CI.ID_INDICADOR = C.ID \nAND C.ID_CONSULTA = CC.ID_CONSULTA \nAND CI.CAMPO = CC.CAMPO\n";
constexpr const char* kRangesSql = "SELECT\n*   \nFROM IND_ITENS_PARAM CI\nWHERE \n1 = 1\n&FILTRO";
constexpr const char* kDrillTargetsSql = "SELECT\n*   \nFROM CADINDICADOR ";
// Used both when one item is deleted and when a list is cleared, always before the item row
// itself.
constexpr const char* kDeleteRangesSql = "DELETE FROM IND_ITENS_PARAM IP WHERE IP.ID_IND_ITENS = :ID";

// Items carry their place in this column; the client index over it orders both item grids.
constexpr const char* kOrderField = "ID_ORDENACAO";
constexpr const char* kOrderIndex = "ID_ORDENACAO_index_asc";
// The fields grid and both item grids share this group, so rows drag between them.
constexpr const char* kDragGroup = "camposIndicador";
constexpr int kOptionsWidth = 430;
constexpr int kItemGridsHeight = 270;
constexpr int kPreviewChartWidth = 600;
constexpr int kPreviewChartHeight = 500;
constexpr int kRangeGridHeight = 110;
constexpr int kLabelWidth = 150;

// The 22 colours every palette of the designer offers.
const std::vector<std::string> kPaletteColors{"EA4335", "67C2EF", "FBBC05", "077A41", "EA9E35", "1C1C1C",
                                              "808080", "4169E1", "1E90FF", "4682B4", "20B2AA", "66CDAA",
                                              "2E8B57", "DAA520", "A0522D", "DEB887", "D2691E", "BA55D3",
                                              "DA70D6", "B22222", "A52A2A", "9dd478 "};

// The values the kind combo stores in TP_INDICADOR; each matches one entry of kKindLayouts.
const std::vector<std::string> kKinds{"Grafico", "Tabela", "Card", "Progress"};
// selectChartType finds a stored TP_GRAFICO here by position.
const std::vector<std::string> kChartTypes{"Area", "Colunas", "Barras", "Linhas", "Pizza"};

// applyKindLayout sets these as the item grids' dropRefusal, or an empty text while a grid is
// enabled.
constexpr const char* kFieldsRefusal = "Arraste os campos para Agrupadores ou Series.";
constexpr const char* kNoKindRefusal = "Escolha o Tipo Indicador antes de adicionar campos.";
constexpr const char* kCardGroupersRefusal = "Um indicador Card não usa agrupadores.";
constexpr const char* kDrillGroupersRefusal =
    "Marque \"Habilita Detalhamento?\" para usar agrupadores neste tipo de indicador.";

// How a kind lays the designer out: its tab, whether its groupers always count or only for the drill-down,
// and which series options it does not use (emptied when the kind is chosen).
struct KindLayout {
    const char* kind;
    enum class Groupers { Always, WithDrillDown, Never } groupers;
    bool keepsChartType;
    bool keepsCardImage;
    bool keepsCardText;
    bool keepsProgressText;
};

// Example: choosing "Card" disables the grouper grid with kCardGroupersRefusal, clears the chart
// type and TXT_PROGRESS, and keeps the card image and TXT_CARD.
constexpr KindLayout kKindLayouts[] = {
    {"Grafico", KindLayout::Groupers::Always, true, false, false, false},
    {"Card", KindLayout::Groupers::Never, false, true, true, false},
    {"Tabela", KindLayout::Groupers::WithDrillDown, false, false, false, false},
    {"Progress", KindLayout::Groupers::WithDrillDown, false, false, false, true},
};

// No match, including an empty or unknown kind, gives nullptr, which the callers treat as no kind
// chosen.
const KindLayout* layoutOf(const std::string& kind) {
    for (const KindLayout& layout : kKindLayouts)
        if (kind == layout.kind) return &layout;
    return nullptr;
}

// Ids are bound as 64-bit integers here, e.g. "42" gives 42; an empty id gives null, and a
// non-numeric one makes std::stoll throw.
db::Value idValue(const std::string& id) {
    return id.empty() ? db::Value{} : db::Value(std::int64_t{std::stoll(id)});
}

TUniLabel& addLabel(Widget& parent, std::string name, std::string caption) {
    auto& label = parent.create<TUniLabel>(std::move(name));
    label.setCaption(std::move(caption));
    return label;
}

TUniButton& addButton(Widget& parent, std::string name, std::string caption, std::function<void()> click) {
    auto& button = parent.create<TUniButton>(std::move(name));
    button.setCaption(std::move(caption));
    button.onClick(std::move(click));
    return button;
}

// Labels of one width line the inputs of a tab up.
template <typename Field>
Field& labelled(Field& field, std::string label) {
    field.setFieldLabel(std::move(label));
    field.set("fieldLabelWidth", kLabelWidth);
    return field;
}

template <typename Field>
Field& addBound(Widget& parent, std::string name, std::string label, DataSource& source, std::string field) {
    auto& control = parent.create<Field>(std::move(name));
    // Check boxes show their text as caption; every other control gets the aligned field label.
    if constexpr (std::is_base_of_v<TUniCheckBox, Field>)
        control.setCaption(std::move(label));
    else
        labelled(control, std::move(label));
    control.setDataSource(&source);
    control.setDataField(std::move(field));
    return control;
}

TUniContainerPanel& pairOf(Widget& group, std::string name) {
    auto& pair = group.create<TUniContainerPanel>(std::move(name));
    pair.setLayout(Layout::Horizontal);
    pair.setAlign(BoxAlign::Center);
    return pair;
}

TUniColorPalette& addPalette(Widget& parent, std::string name, const std::string& label) {
    addLabel(parent, name + "Label", label);
    auto& palette = parent.create<TUniColorPalette>(std::move(name));
    palette.setColors(kPaletteColors);
    return palette;
}

TUniDBGrid& addItemGrid(Widget& parent, const char* name, const char* title, DataSource& source) {
    auto& grid = parent.create<TUniDBGrid>(name);
    grid.setTitle(title);
    grid.setFlex(1);
    grid.setDataSource(&source);
    grid.setDragGroup(kDragGroup);
    // Sorting is off: the item order comes from the ID_ORDENACAO index.
    grid.addColumn("CAMPO", "Campo").setFlex(1).setSortable(false);
    grid.addColumn("DESC_CAMPO", "Descrição").setFlex(1).setSortable(false);
    return grid;
}

// "#RRGGBB" as stored colour text (00BBGGRR); empty for an empty value.
std::string colorTextOfHtml(const std::string& html) {
    if (html.size() != 7 || html.front() != '#') return {};
    const Color rgb = static_cast<Color>(std::strtoul(html.c_str() + 1, nullptr, 16));
    // Swaps the outer bytes, e.g. "#112233" reads 0x112233 and is stored as the text of 0x332211;
    // any text not 7 long or not starting with '#' gives empty.
    return colorToText(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// "1.500,5" as a number; an empty text is 0.
double decimalOfText(std::string text) {
    std::string plain;
    for (char c : text) {
        // Dots and spaces are taken as thousand separators and dropped, and the comma becomes the
        // decimal point: "2 000,25" gives 2000.25.
        if (c == '.' || c == ' ') continue;
        plain += c == ',' ? '.' : c;
    }
    if (plain.empty()) return 0;
    char* end = nullptr;
    const double value = std::strtod(plain.c_str(), &end);
    // Any leftover character fails, e.g. "12a" throws invalid_argument, which the range save turns
    // into its failure message.
    if (end != plain.c_str() + plain.size()) throw std::invalid_argument("Valor inválido: '" + text + "'");
    return value;
}

// Gives the comma form decimalOfText reads back: stored "1500.5" shows as "1500,5" and is saved
// again as 1500.5.
std::string commaDecimal(std::string text) {
    for (char& c : text)
        if (c == '.') c = ',';
    return text;
}

dashboard::IndicatorRow rowOfRecord(db::Query& query) {
    dashboard::IndicatorRow row;
    // Every column is copied under its upper-case name, so row.text finds it as "ID", "DRILLDOWN"
    // and so on.
    for (int column = 0; column < static_cast<int>(query.fieldDefs().size()); ++column) {
        db::Field field = query.field(column);
        row.columns.emplace(db::toUpperAscii(field.name()), field.asString());
    }
    const auto number = [&](const char* column) {
        const std::string& text = row.text(column);
        // Empty numeric columns read as 0, e.g. an indicator without a drill-down target gets
        // drillTargetId 0.
        return text.empty() ? std::int64_t{0} : std::stoll(text);
    };
    row.id = number("ID");
    row.queryId = number("ID_CONSULTA");
    row.kind = row.text("TP_INDICADOR");
    row.description = row.text("DESCRICAO");
    // Only the text "1" turns the drill-down on.
    row.drillDown = row.text("DRILLDOWN") == "1";
    row.drillTargetId = number("ID_IND_DRILLDOWN");
    return row;
}

}  // namespace

// module_ comes first in the list: the ids and every query's connection come from it.
TfmCriaIndicador::TfmCriaIndicador(Session& session)
    : TUniForm(session, "fmCriaIndicador"),
      module_(session::UniMainModule(session)),
      indicatorId_(module_.SelectedIndicatorId),
      indicatorDescription_(module_.SelectedIndicatorDescription),
      qIndicador_(own<TUniQuery>("qIndicador", module_.UniConnection())),
      qConsulta_(own<TUniQuery>("qConsulta", module_.UniConnection())),
      qCampos_(own<TUniQuery>("qCampos", module_.UniConnection())),
      qCamposAgrupamento_(own<TUniQuery>("qCamposAgrupamento", module_.UniConnection())),
      qSeries_(own<TUniQuery>("qSeries", module_.UniConnection())),
      qSerie_(own<TUniQuery>("qSerie", module_.UniConnection())),
      qAgrupadores_(own<TUniQuery>("qAgrupadores", module_.UniConnection())),
      qFaixas_(own<TUniQuery>("qFaixas", module_.UniConnection())),
      qDrillDown_(own<TUniQuery>("qDrillDown", module_.UniConnection())),
      qPreview_(own<TUniQuery>("qPreview", module_.UniConnection())),
      dsIndicador_("dsIndicador", &qIndicador_),
      dsCampos_("dsCampos", &qCampos_),
      dsCamposAgrupamento_("dsCamposAgrupamento", &qCamposAgrupamento_),
      dsSeries_("dsSeries", &qSeries_),
      dsSerie_("dsSerie", &qSerie_),
      dsAgrupadores_("dsAgrupadores", &qAgrupadores_),
      dsFaixas_("dsFaixas", &qFaixas_),
      dsDrillDown_("dsDrillDown", &qDrillDown_),
      dsPreview_(own<dashboard::PageDataSource>("dsPreview", &qPreview_)) {
    setCaption("Criação de indicadores");
    setWidth("100%");
    setHeight("100%");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    buildHeader();
    auto& body = create<TUniContainerPanel>("pnlCorpo");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);
    auto& left = body.create<TUniContainerPanel>("pnlEsquerda");
    left.setLayout(Layout::Vertical);
    left.setAlign(BoxAlign::Stretch);
    left.setFlex(1);
    buildItemGrids(left);
    pnlPreview_ = &left.create<TUniPanel>("pnlPreview");
    pnlPreview_->setCaption("Preview Indicador");
    pnlPreview_->setLayout(Layout::Absolute);
    pnlPreview_->setScrollable(true);
    pnlPreview_->setFlex(1);
    buildOptions(body);

    // UniFormCreate, UniFormShow
    openQueries();
    loadPalettes();
    applyKindLayout();
    selectKindTab();
    // The chart type combo is unbound, so its value is loaded once from the current series.
    if (qSerie_.hasCurrentRecord()) selectChartType(qSerie_.field("TP_GRAFICO").asString());
    updateRangeControls();
}

// UniFormClose
TfmCriaIndicador::~TfmCriaIndicador() {
    // Closing without "Salvar" drops the pending options.
    if (dsIndicador_.editing()) dsIndicador_.cancel();
    if (dsSerie_.editing()) dsSerie_.cancel();
    for (DataSource* source : {&dsFaixas_, &dsSerie_, &dsSeries_, &dsAgrupadores_, &dsCampos_,
                               &dsCamposAgrupamento_, &dsDrillDown_, &dsIndicador_})
        source->close();
    qConsulta_.close();
    qPreview_.close();
}

// ---- building ----

void TfmCriaIndicador::buildHeader() {
    auto& header = createToolbar(*this, "pnlTitulo");
    // The title shows the description the session module held when the form was built.
    addLabel(header, "lblTitulo", indicatorDescription_).setCls("titulosTelas");
    addButton(header, "UniButton2", "Visualizar Indicador", [this] { previewIndicator(); });
    addButton(header, "btnSalvar", "Salvar", [this] { btnSalvarClick(); });
}

void TfmCriaIndicador::buildItemGrids(Widget& parent) {
    auto& grids = parent.create<TUniContainerPanel>("pnlCampos");
    grids.setLayout(Layout::Horizontal);
    grids.setAlign(BoxAlign::Stretch);
    grids.setHeight(kItemGridsHeight);

    gridCampos_ = &addItemGrid(grids, "gridCampos", "Campos disponíveis", dsCampos_);
    // Check-box multi-select lets several fields be dragged in one drop.
    gridCampos_->setCheckboxSelect(true);
    gridCampos_->setMultiSelect(true);
    // The fields grid keeps this refusal text at all times; it has no drop handler.
    gridCampos_->set("dropRefusal", kFieldsRefusal);

    const auto itemColumn = [&](ItemList list, const char* gridName, const char* title, DataSource& source,
                                const char* actions, const char* clearName, const char* clearCaption) {
        // Each item list gets a column panel with its grid and a toolbar holding its clear button;
        // the handlers capture which list they serve.
        auto& column = grids.create<TUniContainerPanel>(std::string("pnl") + gridName);
        column.setLayout(Layout::Vertical);
        column.setAlign(BoxAlign::Stretch);
        column.setFlex(1);
        auto& grid = addItemGrid(column, gridName, title, source);
        grid.setRowDragDrop(true);
        // Disabled until applyKindLayout finds a chosen kind.
        grid.setEnabled(false);
        grid.addActionColumn(actions).setWidth(64).addActionButton("Excluir campo", "delete");
        // The action column's row index is ignored; the handler works on the list's current
        // record.
        grid.onColumnAction = [this, list](GridColumn&, int) { gridItemsColumnActionClick(list); };
        grid.onDropRows = [this, list](const RowDrop& drop) { gridItemsDropRowsEvent(list, drop); };
        auto& tools = createToolbar(column, std::string("pnlBotoes") + gridName);
        addButton(tools, clearName, clearCaption, [this, list] { btnLimpaClick(list); });
        return &grid;
    };
    gridAgrupador_ = itemColumn(ItemList::Groupers, "gridAgrupador", "Agrupadores", dsAgrupadores_, "Ações",
                                "btnLimpaAgrupador", "Limpa Agrupador");
    gridSeries_ = itemColumn(ItemList::Series, "gridSeries", "Series", dsSeries_, " Ações", "btnLimpaSerie",
                             "Limpa Série");
    gridSeries_->onCellClick = [this](const std::string&, const std::string&) { gridSeriesCellClick(); };
}

void TfmCriaIndicador::buildOptions(Widget& parent) {
    pgcOpcoes_ = &parent.create<TUniPageControl>("pgcOpcoes");
    pgcOpcoes_->setWidth(kOptionsWidth);
    tabGeral_ = &pgcOpcoes_->addPage("Geral", false);
    tabGrafico_ = &pgcOpcoes_->addPage("Gráfico", false);
    tabCard_ = &pgcOpcoes_->addPage("Card", false);
    tabTabela_ = &pgcOpcoes_->addPage("Tabela", false);
    tabProgress_ = &pgcOpcoes_->addPage("ProgressBar", false);
    for (TUniTabSheet* tab : {tabGeral_, tabGrafico_, tabCard_, tabTabela_, tabProgress_}) {
        tab->setLayout(Layout::Vertical);
        tab->setAlign(BoxAlign::Stretch);
    }
    buildGeneralTab(*tabGeral_);
    buildChartTab(*tabGrafico_);
    buildCardTab(*tabCard_);
    buildTableTab(*tabTabela_);
    buildProgressTab(*tabProgress_);
}

void TfmCriaIndicador::buildGeneralTab(TUniTabSheet& tab) {
    auto& fields = createFieldGroup(tab, "pnlGeral", Layout::Vertical);
    comboIndicador_ =
        &addBound<TUniDBComboBox>(fields, "comboIndicador", "Tipo Indicador:", dsIndicador_, "TP_INDICADOR");
    comboIndicador_->setItems(kKinds);
    // Changing the kind re-applies the whole layout, including the options it empties.
    comboIndicador_->onChange([this] { comboIndicadorChange(); });
    ckDrillDown_ =
        &addBound<TUniDBCheckBox>(fields, "ckDrillDown", "Habilita Detalhamento?", dsIndicador_, "DRILLDOWN");
    ckDrillDown_->onChange([this] { ckDrillDownClick(); });
    cbDrillDown_ = &addBound<TUniDBLookupComboBox>(fields, "cbDrillDown",
                                                   "Indicador DrillDown:", dsIndicador_, "ID_IND_DRILLDOWN");
    cbDrillDown_->setListSource(&dsDrillDown_);
    cbDrillDown_->setKeyField("ID");
    cbDrillDown_->setListField("DESCRICAO");
    cbDrillDown_->setAnyMatch(true);
    // applyDrillRule enables the target only while DRILLDOWN is "1".
    cbDrillDown_->setEnabled(false);
}

void TfmCriaIndicador::buildChartTab(TUniTabSheet& tab) {
    auto& fields = createFieldGroup(tab, "pnlGrafico", Layout::Vertical);
    ckLegenda_ =
        &addBound<TUniDBCheckBox>(fields, "ckLegenda", "Habilita legenda?", dsIndicador_, "GRAF_LEGEND");
    // Unbound: its text reaches TP_GRAFICO of the current series only on Salvar with kind Grafico.
    cbTipoGrafico_ = &fields.create<TUniComboBox>("cbTipoGrafico");
    labelled(*cbTipoGrafico_, "Tipo Gráfico:");
    cbTipoGrafico_->setItems(kChartTypes);
    // Also unbound; its colour goes to COR_SERIE on the same Salvar, and an empty choice keeps
    // what is stored.
    paletteSerie_ = &addPalette(fields, "paletteSerie", "Cor Faixa:");
    addBound<TUniDBCheckBox>(fields, "ckSerieOposta", "Série oposta", dsSerie_, "CHART_SERIE_OPOSTA");
    // LABEL_PERCENT is bound here and on the progress tab, so both boxes show one column.
    addBound<TUniDBCheckBox>(fields, "ckPorcentagem", "Série em porcentagem", dsIndicador_, "LABEL_PERCENT");
}

void TfmCriaIndicador::buildCardTab(TUniTabSheet& tab) {
    auto& fields = createFieldGroup(tab, "pnlCard", Layout::Vertical);
    // Unbound; written to IMG_CARD on Salvar only when the kind is Card.
    edImagem_ = &fields.create<TUniEdit>("edImagem");
    labelled(*edImagem_, "Imagem:");
    // The click reads uploadCard_ when it runs, after the assignment just below.
    addButton(fields, "UniButton3", "Carrega IMG", [this] { uploadCard_->execute(); });
    uploadCard_ = &fields.create<TUniFileUpload>("UniFileUpload1");
    uploadCard_->setCaption("Carrega IMG");
    uploadCard_->setAccept("image/*");
    uploadCard_->onCompleted([this](const std::string& name, const std::string& path, std::uint64_t) {
        UniFileUpload1Completed(name, path);
    });
    paletteTopo_ = &addPalette(fields, "paletteTopo", "Cor topo:");
    addBound<TUniDBEdit>(fields, "edTituloTexto", "Titulo Texto", dsSerie_, "TXT_CARD");
}

void TfmCriaIndicador::buildTableTab(TUniTabSheet& tab) {
    auto& inner = tab.create<TUniPageControl>("pgcTabela");
    inner.setFlex(1);
    auto& general = inner.addPage("Geral", false);
    general.setLayout(Layout::Vertical);
    auto& fields = createFieldGroup(general, "pnlTabelaGeral", Layout::Vertical);
    // Several table boxes only re-apply the totalizer rule of the current series on change.
    addBound<TUniDBCheckBox>(fields, "ckPaginacao", "Paginação na grid?", dsIndicador_, "PAGINA_GRID")
        .onChange([this] { ckAtivaTotalizadorClick(); });
    addBound<TUniDBCheckBox>(fields, "ckTotalGeral", "Ativa totalizador geral", dsIndicador_,
                             "TABELA_TOTAL_GERAL")
        .onChange([this] { ckAtivaTotalizadorClick(); });
    auto& grouping = general.create<TUniPanel>("grpAgrupamento");
    grouping.setCaption("Configurar agrupamento");
    grouping.setLayout(Layout::Vertical);
    auto& groupFields = createFieldGroup(grouping, "pnlAgrupamento", Layout::Vertical);
    ckAgrupaLinhas_ = &addBound<TUniDBCheckBox>(groupFields, "ckAgrupaLinhas", "Agrupa linhas?", dsIndicador_,
                                                "AGRUP_TABELA");
    ckAgrupaLinhas_->onChange([this] { ckAgrupaLinhasClick(); });
    cbCampoAgrupamento_ = &addBound<TUniDBLookupComboBox>(
        groupFields, "cbCampoAgrupamento", "Campo de agrupamento", dsIndicador_, "AGRUP_CAMPO_TABELA");
    cbCampoAgrupamento_->setListSource(&dsCamposAgrupamento_);
    cbCampoAgrupamento_->setKeyField("CAMPO");
    cbCampoAgrupamento_->setListField("DESC_CAMPO");
    ckTotalGrupo_ = &addBound<TUniDBCheckBox>(groupFields, "ckTotalGrupo", "Totalizador por grupo?",
                                              dsIndicador_, "TABELA_TOTAL_GRUPO");
    ckTotalGrupo_->onChange([this] { ckAtivaTotalizadorClick(); });

    auto& series = inner.addPage("Config. Series", false);
    series.setLayout(Layout::Fit);
    auto& scroller = series.create<TUniContainerPanel>("pnlConfigSeries");
    scroller.setLayout(Layout::Vertical);
    scroller.setAlign(BoxAlign::Stretch);
    scroller.setScrollable(true);
    buildTableSeriesTab(scroller);
}

void TfmCriaIndicador::buildTableSeriesTab(Widget& tab) {
    auto& column = createFieldGroup(tab, "pnlColuna", Layout::Vertical);
    ckAtivaTotalizador_ = &addBound<TUniDBCheckBox>(column, "ckAtivaTotalizador", "Ativa Totalizador Coluna",
                                                    dsSerie_, "ATIVA_TOTALIZADOR");
    ckAtivaTotalizador_->onChange([this] { ckAtivaTotalizadorClick(); });
    cbTipoTotalizador_ = &addBound<TUniDBComboBox>(column, "cbTipoTotalizador", "Tipo totalizador:", dsSerie_,
                                                   "TIPO_TOTALIZADOR");
    cbTipoTotalizador_->setItems({"Soma", "Contador", "Media"});
    cbTipoTotalizador_->onChange([this] { cbTipoFaixaChange(); });
    addBound<TUniDBCheckBox>(column, "ckFiltroColuna", "Ativa filtros da coluna", dsSerie_,
                             "ATIVA_FILTRO_TABELA")
        .onChange([this] { ckAtivaTotalizadorClick(); });
    addBound<TUniDBCheckBox>(column, "ckMemo", "Ativa memo na grid", dsSerie_, "ATIVA_MEMO").onChange([this] {
        ckAtivaTotalizadorClick();
    });

    auto& buttons = createToolbar(tab, "pnlBotoesFaixa");
    // rangeButtons_ 0 to 2 (Editar, Novo, Excluir) work while browsing ranges, 3 and 4 (Salvar,
    // Cancela) while one is edited; updateRangeControls switches them.
    rangeButtons_[0] =
        &addButton(buttons, "UniBitBtn1", "Editar", [this] { rangeAction(&DataSource::edit); });
    rangeButtons_[1] = &addButton(buttons, "UniBitBtn2", "Novo", [this] {
        rangeAction(&DataSource::append);
        // A new range defaults to kind FAIXA when the kind box is empty.
        if (cbTipoFaixa_->text().empty()) cbTipoFaixa_->setText("FAIXA");
    });
    rangeButtons_[2] =
        &addButton(buttons, "UniBitBtn3", "Excluir", [this] { rangeAction(&DataSource::remove); });
    rangeButtons_[3] = &addButton(buttons, "UniBitBtn4", "Salvar", [this] { UniBitBtn4Click(); });
    rangeButtons_[4] =
        &addButton(buttons, "UniBitBtn5", "Cancela", [this] { rangeAction(&DataSource::cancel); });

    // The ranges of the current series, then the range being edited.
    auto& grid = tab.create<TUniDBGrid>("UniDBGrid1");
    grid.setHeight(kRangeGridHeight);
    grid.setDataSource(&dsFaixas_);
    grid.addColumn("TIPO", "Tipo").setFlex(1);
    grid.addColumn("COR_FAIXA", "Cor").setFlex(1);
    grid.addColumn("VALOR_INI", "Valor Ini").setFlex(1);
    grid.addColumn("VALOR_FIM", "Valor Fim").setFlex(1);
    grid.onCellClick = [this](const std::string&, const std::string&) { UniDBGrid1CellClick(); };

    auto& range = createFieldGroup(tab, "pnlFaixa", Layout::Vertical);
    // The range inputs are unbound: a grid click copies a range into them and Salvar copies them
    // back.
    ckNegrito_ = &range.create<TUniCheckBox>("ckNegrito");
    ckNegrito_->setCaption("Fonte Negrito?");
    cbTipoFaixa_ = &range.create<TUniComboBox>("cbTipoFaixa");
    labelled(*cbTipoFaixa_, "Tipo Faixa:");
    cbTipoFaixa_->setItems({"FAIXA", "IGUAL"});
    cbTipoFaixa_->onChange([this] { cbTipoFaixaChange(); });
    auto& image = pairOf(range, "pnlImagemFaixa");
    edImagemFaixa_ = &image.create<TUniEdit>("edImagemFaixa");
    labelled(*edImagemFaixa_, "Imagem:").setFlex(1);
    btnImagemFaixa_ = &addButton(image, "UniButton1", "Carrega IMG", [this] { uploadFaixa_->execute(); });
    uploadFaixa_ = &range.create<TUniFileUpload>("UniFileUpload2");
    uploadFaixa_->setCaption("Carrega IMG");
    uploadFaixa_->setAccept("image/*");
    uploadFaixa_->onCompleted([this](const std::string& name, const std::string&, std::uint64_t) {
        // Only the uploaded name is kept, under the served images path: "imgs/seta.png" becomes
        // "files/images/seta.png".
        edImagemFaixa_->setText("files/images/" + std::filesystem::path(name).filename().string());
    });
    paletteFaixa_ = &addPalette(range, "paletteFaixa", "Cor Faixa:");
    edVlrInicial_ = &range.create<TUniEdit>("edVlrInicial");
    labelled(*edVlrInicial_, "Vlr Inicial:");
    edVlrFinal_ = &range.create<TUniEdit>("edVlrFinal");
    labelled(*edVlrFinal_, "Vlr Final:");
    edTextoIgual_ = &range.create<TUniEdit>("edTextoIgual");
    labelled(*edTextoIgual_, "Texto Igual:");
}

void TfmCriaIndicador::buildProgressTab(TUniTabSheet& tab) {
    auto& fields = createFieldGroup(tab, "pnlProgress", Layout::Vertical);
    paletteProgress_ = &addPalette(fields, "paletteProgress", "Cor barra de progresso:");
    addBound<TUniDBCheckBox>(fields, "ckPorcentagemProgress", "Série em porcentagem", dsIndicador_,
                             "LABEL_PERCENT");
    addBound<TUniDBCheckBox>(fields, "ckAnimado", "Progress animado?", dsIndicador_, "ANIMA_PROGRESS");
    edTextoSecundario_ =
        &addBound<TUniDBEdit>(fields, "edTextoSecundario", "Text Secundário", dsSerie_, "TXT_PROGRESS");
    // Kept hidden; applyKindLayout still empties its column for kinds other than Progress.
    edTextoSecundario_->setVisible(false);
}

// ---- opening ----

void TfmCriaIndicador::openQueries() {
    qIndicador_.setSql(kIndicatorSql);
    qIndicador_.setUpdateTable("CADINDICADOR");
    // Loads only the selected indicator; an empty id binds null, so no row comes back and every
    // rule below sees no current record.
    qIndicador_.setMacro("FILTRO", "AND ID = :ID");
    qIndicador_.setParam("ID", idValue(indicatorId_));
    dsIndicador_.open();
    // The row goes into edit mode right away and stays there, so the bound controls write into it
    // and Salvar posts it.
    editIndicator();
    qDrillDown_.setSql(kDrillTargetsSql);
    dsDrillDown_.open();

    const db::Value queryId =
        qIndicador_.hasCurrentRecord() ? qIndicador_.field("ID_CONSULTA").value() : db::Value{};
    qConsulta_.setSql(kStoredQuerySql);
    qConsulta_.setMacro("FILTRO", "AND ID = :ID");
    qConsulta_.setParam("ID", queryId);
    try {
        // A failure is only shown; Salvar and the preview check that qConsulta_ is open before
        // reading it.
        qConsulta_.open();
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro: ", e.what());
    }
    // The drag grid and the grouping lookup get one query each from the same SQL, so moving in one
    // does not move the other.
    for (db::Query* fields :
         {static_cast<db::Query*>(&qCampos_), static_cast<db::Query*>(&qCamposAgrupamento_)}) {
        fields->setSql(kFieldsSql);
        fields->setMacro("FILTRO", "AND CC.ID_CONSULTA = :ID_CONSULTA");
        fields->setParam("ID_CONSULTA", queryId);
    }
    dsCampos_.open();
    dsCamposAgrupamento_.open();

    // Example: the grouper query becomes the item SQL, then "AND CI.AGRUPADOR=1", then the macro
    // "AND CI.ID_INDICADOR = :ID_INDICADOR".
    for (auto [query, filter] :
         {std::pair{&qSeries_, "AND SERIE = 1\n"}, std::pair{&qAgrupadores_, "AND CI.AGRUPADOR=1\n"}}) {
        query->setSql(std::string(kItemsSql) + filter + "&FILTRO");
        query->setUpdateTable("CADINDICADOR_ITENS");
        query->setMacro("FILTRO", "AND CI.ID_INDICADOR = :ID_INDICADOR");
        query->setParam("ID_INDICADOR", idValue(indicatorId_));
    }
    dsSeries_.open();
    // The index keeps each grid in ID_ORDENACAO order.
    qSeries_.addIndex(kOrderIndex, kOrderField, false);
    dsSeries_.setIndexName(kOrderIndex);
    dsAgrupadores_.open();
    qAgrupadores_.addIndex(kOrderIndex, kOrderField, false);
    dsAgrupadores_.setIndexName(kOrderIndex);

    // The single series row whose options the tabs edit; editCurrentSeries points it at the series
    // grid's current row.
    qSerie_.setSql("SELECT * FROM CADINDICADOR_ITENS WHERE ID = :ID");
    qSerie_.setUpdateTable("CADINDICADOR_ITENS");
    editCurrentSeries();

    qFaixas_.setSql(kRangesSql);
    qFaixas_.setUpdateTable("IND_ITENS_PARAM");
    qFaixas_.setMacro("FILTRO", "AND CI.ID_IND_ITENS = :ID_IND_ITENS");
    // Ranges follow the current series; reopenRanges also sets the range buttons and inputs.
    reopenRanges();
}

void TfmCriaIndicador::loadPalettes() {
    // Palettes and the card image are unbound, so they are filled from the opened rows here; an
    // empty colour leaves its palette as it is.
    if (!qIndicador_.hasCurrentRecord()) return;
    selectPaletteColor(*paletteTopo_, qIndicador_.field("CORTOPO_CARD").asString());
    selectPaletteColor(*paletteProgress_, qIndicador_.field("COR_PROGRESS").asString());
    if (qSerie_.hasCurrentRecord()) selectPaletteColor(*paletteSerie_, qSerie_.field("COR_SERIE").asString());
    edImagem_->setText(qIndicador_.field("IMG_CARD").asString());
}

// ---- option rules ----

std::string TfmCriaIndicador::chosenKind() const {
    // Accents are removed before the text is compared with the unaccented kinds.
    return removeAccents(comboIndicador_->text());
}

void TfmCriaIndicador::applyKindLayout() {
    // The grouping, drill and totalizer rules run first, whatever the kind.
    applyGroupingRules();
    applyDrillRule();
    applyTotalizerRule();

    const KindLayout* layout = layoutOf(chosenKind());
    const bool drillDown = qIndicador_.hasCurrentRecord() && qIndicador_.field("DRILLDOWN").asString() == "1";
    // Only the tab named for the chosen kind is enabled; with no kind none of the four is.
    for (auto [tab, tabKind] : {std::pair{tabGrafico_, "Grafico"}, std::pair{tabCard_, "Card"},
                                std::pair{tabTabela_, "Tabela"}, std::pair{tabProgress_, "Progress"}})
        tab->setEnabled(layout && std::string(layout->kind) == tabKind);

    gridSeries_->setEnabled(layout != nullptr);
    gridSeries_->set("dropRefusal", layout ? "" : kNoKindRefusal);
    // Example: "Tabela" with DRILLDOWN "0" leaves the grouper grid off with kDrillGroupersRefusal;
    // ticking the drill-down box turns it on.
    const bool groupers = layout && (layout->groupers == KindLayout::Groupers::Always ||
                                     (layout->groupers == KindLayout::Groupers::WithDrillDown && drillDown));
    gridAgrupador_->setEnabled(groupers);
    gridAgrupador_->set("dropRefusal", groupers  ? ""
                                       : !layout ? kNoKindRefusal
                                       : layout->groupers == KindLayout::Groupers::Never
                                           ? kCardGroupersRefusal
                                           : kDrillGroupersRefusal);
    // Without a kind nothing is emptied.
    if (!layout) return;
    // Unused options are emptied on each call, so switching to another kind and back does not
    // restore them.
    if (!layout->keepsChartType) cbTipoGrafico_->setItemIndex(-1);
    if (!layout->keepsCardImage) edImagem_->setText("");
    if (!layout->keepsCardText) clearSeriesColumn("TXT_CARD");
    if (!layout->keepsProgressText) clearSeriesColumn("TXT_PROGRESS");
    if (std::string(layout->kind) == "Grafico") {
        cbTipoGrafico_->setEnabled(true);
        paletteSerie_->setEnabled(true);
        ckLegenda_->setEnabled(true);
        // A chart kind turns its legend on once, when the stored flag is not "1"; notify lets the
        // bound box show the new value.
        if (qIndicador_.hasCurrentRecord() && qIndicador_.field("GRAF_LEGEND").asString() != "1") {
            dsIndicador_.edit();
            qIndicador_.field("GRAF_LEGEND").setValue(std::int64_t{1});
            dsIndicador_.notify(DataEvent::Editing);
        }
    }
}

void TfmCriaIndicador::applyGroupingRules() {
    const bool grouped =
        qIndicador_.hasCurrentRecord() && qIndicador_.field("AGRUP_TABELA").asString() == "1";
    ckTotalGrupo_->setEnabled(grouped);
    cbCampoAgrupamento_->setEnabled(grouped);
    // Leaving grouping off resets its options: a group total of "1" becomes 0 and the grouping
    // field is emptied; the row is edited only when one of them holds a value.
    if (grouped || !qIndicador_.hasCurrentRecord()) return;
    const bool totals = qIndicador_.field("TABELA_TOTAL_GRUPO").asString() == "1";
    if (!totals && qIndicador_.field("AGRUP_CAMPO_TABELA").isNull()) return;
    dsIndicador_.edit();
    qIndicador_.field("TABELA_TOTAL_GRUPO").setValue(std::int64_t{0});
    qIndicador_.field("AGRUP_CAMPO_TABELA").clear();
    dsIndicador_.notify(DataEvent::Editing);
}

void TfmCriaIndicador::applyDrillRule() {
    cbDrillDown_->setEnabled(qIndicador_.hasCurrentRecord() &&
                             qIndicador_.field("DRILLDOWN").asString() == "1");
}

void TfmCriaIndicador::applyTotalizerRule() {
    const bool totals = qSerie_.hasCurrentRecord() && qSerie_.field("ATIVA_TOTALIZADOR").asString() == "1";
    cbTipoTotalizador_->setEnabled(totals);
    // Turning the column total off empties its kind, through clearSeriesColumn.
    if (!totals) clearSeriesColumn("TIPO_TOTALIZADOR");
}

// A bound control emptied: its column of the current series row.
void TfmCriaIndicador::clearSeriesColumn(const char* column) {
    // Nothing changes unless the series row is being edited and the column holds a value; notify
    // lets the bound control show the empty value.
    if (!dsSerie_.editing() || qSerie_.field(column).isNull()) return;
    qSerie_.field(column).clear();
    dsSerie_.notify(DataEvent::Editing);
}

void TfmCriaIndicador::comboIndicadorChange() {
    applyKindLayout();
}

void TfmCriaIndicador::ckAgrupaLinhasClick() {
    applyGroupingRules();
}

void TfmCriaIndicador::ckAtivaTotalizadorClick() {
    applyTotalizerRule();
}

// The drill-down target and, for the kinds that group only to drill down, the grouper list follow the box.
void TfmCriaIndicador::ckDrillDownClick() {
    applyKindLayout();
}

void TfmCriaIndicador::selectKindTab() {
    if (!qIndicador_.hasCurrentRecord()) return;
    const std::string stored = db::toUpperAscii(qIndicador_.field("TP_INDICADOR").asString());
    // Tab captions are compared without accents and in upper case, e.g. "Gráfico" as "GRAFICO"
    // against a stored "Grafico"; an empty kind selects no tab.
    for (TUniTabSheet* tab : pgcOpcoes_->pages()) {
        if (db::toUpperAscii(removeAccents(textOf(tab->get("caption")))) == stored && !stored.empty())
            pgcOpcoes_->setActivePage(*tab);
    }
}

void TfmCriaIndicador::selectChartType(const std::string& chartType) {
    for (std::size_t i = 0; i < kChartTypes.size(); ++i)
        if (kChartTypes[i] == chartType) cbTipoGrafico_->setItemIndex(static_cast<int>(i));
}

void TfmCriaIndicador::selectPaletteColor(TUniColorPalette& palette, const std::string& colorText) {
    if (colorText.empty()) return;
    try {
        // A colour text that fails to convert is logged and leaves the palette unchanged.
        palette.select(colorToHtml(colorFromText(colorText)));
    } catch (const std::invalid_argument&) {
        spdlog::warn("Cor inválida no indicador {}: {}", indicatorId_, colorText);
    }
}

std::string TfmCriaIndicador::paletteColorText(const TUniColorPalette& palette) const {
    return colorTextOfHtml(palette.value());
}

// ---- items ----

void TfmCriaIndicador::gridItemsDropRowsEvent(ItemList list, const RowDrop& drop) {
    try {
        // Only series dropped on their own grid are reordered; any other drop adds the dropped
        // rows' fields to the list.
        if (list == ItemList::Series && drop.source == gridSeries_)
            reorderSeries(drop);
        else
            addItems(list, drop);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro: ", e.what());
    }
    // Re-read even after a failure, so the grid shows what was stored.
    reopenItems(list);
}

void TfmCriaIndicador::addItems(ItemList list, const RowDrop& drop) {
    DataSource& items = list == ItemList::Series ? dsSeries_ : dsAgrupadores_;
    db::Query& source = *drop.source->dataSet();
    std::vector<std::string> fields;
    // The fields are collected first; moveToKey moves the source's current row to each dropped
    // key.
    for (int key : drop.keys) {
        drop.source->moveToKey(key);
        fields.push_back(source.field("CAMPO").asString());
    }
    // New items go after the existing ones: with 2 items the first dropped field gets 3 ×
    // kOrderStep, the next 4 × kOrderStep.
    std::int64_t order = (items.query().recordCount() + 1) * kOrderStep;
    for (const std::string& field : fields) {
        items.append();
        db::Query& item = items.query();
        // Each item takes a new id from the session's sequence and is flagged as series or
        // grouper.
        item.field("ID").setValue(session::nextSequenceId(module_));
        item.field(list == ItemList::Series ? "SERIE" : "AGRUPADOR").setValue(std::int64_t{1});
        item.field("ID_INDICADOR").setValue(idValue(indicatorId_));
        item.field("CAMPO").setValue(field);
        item.field(kOrderField).setValue(order);
        try {
            items.post();
        } catch (...) {
            // A failing post drops its own new row and stops; items posted before it stay posted.
            items.cancel();
            throw;
        }
        order += kOrderStep;
    }
}

void TfmCriaIndicador::reorderSeries(const RowDrop& drop) {
    if (qSeries_.isEmpty()) return;
    moveRecordToDrop(dsSeries_, drop.targetKey, kOrderField);
}

void TfmCriaIndicador::gridItemsColumnActionClick(ItemList list) {
    DataSource& items = list == ItemList::Series ? dsSeries_ : dsAgrupadores_;
    if (!items.query().hasCurrentRecord()) return;
    // The id is taken now, since the dialog answers later and the current row can move meanwhile.
    const db::Value id = items.query().field("ID").value();
    confirm(session(), "Deseja Excluir o campo?", [this, list, id](bool yes) {
        if (!yes) return;
        // Pending options of the row go with it.
        if (dsSerie_.editing() && qSerie_.field("ID").value() == id) dsSerie_.cancel();
        // The item and its ranges go together, or neither does.
        try {
            db::Connection& connection = module_.UniConnection();
            db::Transaction transaction(connection);
            // The ranges go before the item row they belong to.
            connection.execute(kDeleteRangesSql, {{"ID", id}});
            connection.execute("DELETE FROM CADINDICADOR_ITENS WHERE ID = :ID", {{"ID", id}});
            transaction.commit();
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro: ", e.what());
        }
        // Re-read whether or not the delete succeeded.
        reopenItems(list);
    });
}

void TfmCriaIndicador::btnLimpaClick(ItemList list) {
    confirm(session(), "Excluir todos os registro?", [this, list](bool yes) {
        if (!yes) return;
        try {
            clearIndicatorItems(list);
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro: ", e.what());
        }
        reopenItems(list);
    });
}

// Every item of the list with its ranges, and the table grouping, in one transaction.
void TfmCriaIndicador::clearIndicatorItems(ItemList list) {
    DataSource& items = list == ItemList::Series ? dsSeries_ : dsAgrupadores_;
    // A pending series edit is dropped first, since the series rows are about to go.
    if (list == ItemList::Series && dsSerie_.editing()) dsSerie_.cancel();
    db::Query& rows = items.query();
    db::Connection& connection = module_.UniConnection();
    try {
        db::Transaction transaction(connection);
        db::Value owner;
        // Each row's ranges are deleted first; the owner is taken from the rows, so an empty list
        // leaves it null and skips the grouping check.
        for (items.first(); !rows.eof(); items.next()) {
            connection.execute(kDeleteRangesSql, {{"ID", rows.field("ID").value()}});
            owner = rows.field("ID_INDICADOR").value();
        }
        bool ungrouped = false;
        if (!owner.isNull()) {
            const db::Result indicator =
                connection.execute("SELECT * FROM CADINDICADOR CI WHERE CI.ID = :ID", {{"ID", owner}});
            int grouping = -1;
            // AGRUP_TABELA is found by name, case ignored; without that column or without the row
            // the indicator is left as it is.
            for (int column = 0; indicator.rowCount() > 0 && column < indicator.columnCount(); ++column)
                if (db::toUpperAscii(indicator.columnName(column)) == "AGRUP_TABELA") grouping = column;
            // Clearing either list turns table grouping off when it was "1", emptying the grouping
            // field too.
            if (grouping >= 0 && indicator.value(0, grouping) == "1") {
                connection.execute(
                    "UPDATE CADINDICADOR SET AGRUP_TABELA = 0, AGRUP_CAMPO_TABELA = NULL WHERE ID = :ID",
                    {{"ID", owner}});
                ungrouped = true;
            }
        }
        // One statement then deletes all the indicator's items of this list, e.g. series with
        // SERIE = 1.
        connection.execute(std::string("DELETE FROM CADINDICADOR_ITENS WHERE ID_INDICADOR = :ID AND ") +
                               (list == ItemList::Series ? "SERIE" : "AGRUPADOR") + "= :MARCA",
                           {{"ID", idValue(indicatorId_)}, {"MARCA", std::int64_t{1}}});
        transaction.commit();
        // The designer's own copy of the row agrees with what was written, keeping the other options typed.
        if (ungrouped && qIndicador_.hasCurrentRecord()) {
            dsIndicador_.edit();
            qIndicador_.field("AGRUP_TABELA").setValue(std::int64_t{0});
            qIndicador_.field("AGRUP_CAMPO_TABELA").clear();
            dsIndicador_.notify(DataEvent::Editing);
            applyGroupingRules();
        }
    } catch (const std::exception& e) {
        // Any failure is rethrown with a prefix that the confirmation handler shows as a toast.
        throw std::runtime_error(std::string("Erro ao excluir campos do indicador: ") + e.what());
    }
}

void TfmCriaIndicador::reopenItems(ItemList list) {
    DataSource& items = list == ItemList::Series ? dsSeries_ : dsAgrupadores_;
    items.refresh();
    (list == ItemList::Series ? gridSeries_ : gridAgrupador_)->reload();
    if (list != ItemList::Series) return;
    // A refreshed series list can have a different current row, so the series editor and its
    // ranges follow it.
    editCurrentSeries();
    reopenRanges();
}

void TfmCriaIndicador::gridSeriesCellClick() {
    editCurrentSeries();
    reopenRanges();
    // Chart type and colour are loaded only when the row's TP_INDICADOR is exactly "Grafico"; an
    // empty TP_GRAFICO leaves the combo as it was.
    if (qIndicador_.hasCurrentRecord() && qIndicador_.field("TP_INDICADOR").asString() == "Grafico" &&
        qSerie_.hasCurrentRecord()) {
        if (const std::string type = qSerie_.field("TP_GRAFICO").asString(); !type.empty())
            selectChartType(type);
        selectPaletteColor(*paletteSerie_, qSerie_.field("COR_SERIE").asString());
    }
    // The layout is applied again for the newly loaded series, whose columns the rules may empty.
    applyKindLayout();
}

// The row left keeps what was set on it: its pending options are written before the editor moves on.
void TfmCriaIndicador::editCurrentSeries() {
    if (dsSerie_.editing()) {
        try {
            dsSerie_.post();
        } catch (const std::exception& e) {
            // A post that fails drops the options and is reported; the editor still moves on.
            dsSerie_.cancel();
            toastFailure(session(), "Erro ao salvar registro!", e.what());
        }
    }
    // With no series the parameter is null and qSerie_ stays empty, so it is not put into edit
    // mode.
    qSerie_.setParam("ID", qSeries_.hasCurrentRecord() ? qSeries_.field("ID").value() : db::Value{});
    if (qSerie_.isOpen())
        dsSerie_.refresh();
    else
        dsSerie_.open();
    // The series row stays in edit mode like the indicator row, so its bound options write
    // straight into it.
    if (qSerie_.hasCurrentRecord()) dsSerie_.edit();
}

void TfmCriaIndicador::editIndicator() {
    // Called again after each post, so the row is editable for the whole life of the form.
    if (qIndicador_.hasCurrentRecord() && !dsIndicador_.editing()) dsIndicador_.edit();
}

// ---- value ranges ----

void TfmCriaIndicador::reopenRanges() {
    // Unlike a series, a range left in edit is cancelled, not posted, before the list moves.
    if (dsFaixas_.editing()) dsFaixas_.cancel();
    qFaixas_.setParam("ID_IND_ITENS",
                      qSeries_.hasCurrentRecord() ? qSeries_.field("ID").value() : db::Value{});
    if (qFaixas_.isOpen())
        dsFaixas_.refresh();
    else
        dsFaixas_.open();
    updateRangeControls();
}

void TfmCriaIndicador::updateRangeControls() {
    const bool editing = dsFaixas_.editing();
    for (Widget* input :
         std::initializer_list<Widget*>{ckNegrito_, cbTipoFaixa_, edImagemFaixa_, btnImagemFaixa_,
                                        paletteFaixa_, edVlrInicial_, edVlrFinal_, edTextoIgual_})
        input->setEnabled(editing);
    // Example: while a range is edited Editar, Novo and Excluir are off and Salvar and Cancela are
    // on.
    for (int i = 0; i < 3; ++i) rangeButtons_[i]->setEnabled(!editing);
    for (int i = 3; i < 5; ++i) rangeButtons_[i]->setEnabled(editing);
    if (editing) applyRangeKindRule();
}

// An "IGUAL" range compares one value: no initial bound.
void TfmCriaIndicador::applyRangeKindRule() {
    // Reads the kind box itself, so it follows the choice before the range is saved.
    const bool equal = cbTipoFaixa_->text() == "IGUAL";
    // Choosing IGUAL empties the initial value; only the final value and the equal text stay open.
    if (equal) edVlrInicial_->setText("");
    edVlrInicial_->setEnabled(!equal);
    edVlrFinal_->setEnabled(true);
    edTextoIgual_->setEnabled(equal);
}

// Both kind boxes apply the range rule while a range is edited; the totalizer kind is stored as chosen.
void TfmCriaIndicador::cbTipoFaixaChange() {
    if (dsFaixas_.editing()) applyRangeKindRule();
}

void TfmCriaIndicador::rangeAction(void (DataSource::*action)()) {
    try {
        (dsFaixas_.*action)();
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro: ", e.what());
    }
    updateRangeControls();
}

void TfmCriaIndicador::UniBitBtn4Click() {
    if (!dsFaixas_.editing()) return;
    try {
        // Only a new range gets a sequence id; an edited one keeps its own.
        if (qFaixas_.state() == db::DatasetState::Insert)
            qFaixas_.field("ID").setValue(session::nextSequenceId(module_));
        // The range is attached to the series selected now in the series grid.
        qFaixas_.field("ID_IND_ITENS")
            .setValue(qSeries_.hasCurrentRecord() ? qSeries_.field("ID").value() : db::Value{});
        qFaixas_.field("TIPO").setValue(cbTipoFaixa_->text());
        qFaixas_.field("NEGRITO").setValue(std::int64_t{ckNegrito_->checked() ? 1 : 0});
        const std::string color = paletteColorText(*paletteFaixa_);
        // No palette choice stores null.
        qFaixas_.field("COR_FAIXA").setValue(color.empty() ? db::Value{} : db::Value(color));
        qFaixas_.field("IMG_FAIXA").setValue(edImagemFaixa_->text());
        // Bad number text throws here and lands in the catch below.
        qFaixas_.field("VALOR_INI").setValue(decimalOfText(edVlrInicial_->text()));
        qFaixas_.field("VALOR_FIM").setValue(decimalOfText(edVlrFinal_->text()));
        qFaixas_.field("TXT_IGUAL").setValue(edTextoIgual_->text());
        dsFaixas_.post();
        alertSuccess(session(), "Registro salvo!");
    } catch (const std::exception& e) {
        // The inputs keep what was typed, so "Novo" or "Editar" and "Salvar" again sends it once more.
        dsFaixas_.cancel();
        alertFailure(session(), "Erro ao salvar faixa da tabela!", e.what());
    }
    // Re-read in both cases, so the grid shows the stored ranges.
    dsFaixas_.refresh();
    updateRangeControls();
}

void TfmCriaIndicador::UniDBGrid1CellClick() {
    if (!qFaixas_.hasCurrentRecord()) return;
    // An empty stored colour leaves the palette on its last colour, and an empty image keeps the
    // image text shown before.
    selectPaletteColor(*paletteFaixa_, qFaixas_.field("COR_FAIXA").asString());
    if (const std::string image = qFaixas_.field("IMG_FAIXA").asString(); !image.empty())
        edImagemFaixa_->setText(image);
    // The rest of the range too, so "Editar" starts from what is stored.
    cbTipoFaixa_->setText(qFaixas_.field("TIPO").asString());
    ckNegrito_->setChecked(qFaixas_.field("NEGRITO").asString() == "1");
    edVlrInicial_->setText(commaDecimal(qFaixas_.field("VALOR_INI").asString()));
    edVlrFinal_->setText(commaDecimal(qFaixas_.field("VALOR_FIM").asString()));
    edTextoIgual_->setText(qFaixas_.field("TXT_IGUAL").asString());
}

// ---- card image ----

// The image goes to the served images folder under its own name; a file already there is kept.
void TfmCriaIndicador::UniFileUpload1Completed(const std::string& name, const std::string& path) {
    // Only the file name is used, e.g. "../x/logo.png" gives "logo.png", and "." or ".." is
    // refused, so the copy stays inside the images folder.
    const std::string fileName = std::filesystem::path(name).filename().string();
    if (fileName.empty() || fileName == "." || fileName == "..") return;
    try {
        const std::filesystem::path folder = server::UniServerModule().folders().files / "images";
        std::filesystem::create_directories(folder);
        const std::filesystem::path target = folder / fileName;
        if (!std::filesystem::exists(target)) std::filesystem::copy_file(path, target);
        // The card image text is set even when an older file of that name was kept.
        edImagem_->setText("files/images/" + fileName);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro: ", e.what());
    }
}

// ---- saving ----

void TfmCriaIndicador::btnSalvarClick() {
    try {
        postIndicatorAndSeries();
        alertSuccess(session(), "Registro salvo!");
    } catch (const std::exception& e) {
        // What was typed stays in the rows, still pending, for another "Salvar".
        alertFailure(session(), "Erro ao salvar registro!", e.what());
    }
}

void TfmCriaIndicador::postIndicatorAndSeries() {
    if (!qIndicador_.hasCurrentRecord()) throw std::runtime_error("indicador não encontrado");
    editIndicator();
    // The stored query loaded for this indicator is written back as its ID_CONSULTA.
    if (qConsulta_.isOpen() && qConsulta_.hasCurrentRecord())
        qIndicador_.field("ID_CONSULTA").setValue(qConsulta_.field("ID").value());
    const std::string chosen = chosenKind();
    const auto storeColor = [](db::Query& query, const char* column, const std::string& color) {
        // An empty palette choice keeps the stored colour.
        if (!color.empty()) query.field(column).setValue(color);
    };
    if (chosen == "Card") {
        qIndicador_.field("IMG_CARD").setValue(edImagem_->text());
        storeColor(qIndicador_, "CORTOPO_CARD", paletteColorText(*paletteTopo_));
    }
    if (chosen == "Progress") storeColor(qIndicador_, "COR_PROGRESS", paletteColorText(*paletteProgress_));
    // The indicator row is posted, then put back into edit for further changes.
    dsIndicador_.post();
    editIndicator();

    // Without a series row in edit only the indicator is saved.
    if (!dsSerie_.editing()) return;
    if (chosen == "Grafico") {
        qSerie_.field("TP_GRAFICO").setValue(cbTipoGrafico_->text());
        storeColor(qSerie_, "COR_SERIE", paletteColorText(*paletteSerie_));
    }
    dsSerie_.post();
    dsSerie_.edit();
}

// ---- preview ----

void TfmCriaIndicador::previewIndicator() {
    // Each preview replaces the last one: old components go and the preview query is closed first.
    pnlPreview_->destroyChildren();
    qPreview_.close();
    const std::int64_t queryId =
        qConsulta_.isOpen() && qConsulta_.hasCurrentRecord() ? qConsulta_.field("ID").asInteger() : 0;
    try {
        catalog::prepareStoredQuery(qPreview_, queryId,
                                    queryId ? qConsulta_.field("QUERY").asString() : std::string(), {},
                                    module_.UserKey);
        qPreview_.open();
        catalog::addSortIndexes(qPreview_);
    } catch (const std::exception& e) {
        // A failed query is shown, but the component is still built.
        toastFailure(session(), "Erro na consulta do indicador: ", e.what());
    }
    try {
        if (!qIndicador_.hasCurrentRecord()) return;
        dashboard::IndicatorRow row = rowOfRecord(qIndicador_);
        // The preview follows the chosen kind, saved or not.
        row.kind = chosenKind();
        const bool table = row.kind == "Tabela";
        // A table keeps the row's description; the other kinds show the one from the session
        // module.
        if (!table) row.description = indicatorDescription_;
        dashboard::PageBuild build;
        build.events.cellClick = [this](components::TTableBI&, const std::string& field,
                                        const std::string& value) { previewDrillDown(field, value); };
        // A table is always created under the name "table"; other kinds take their name from
        // componentWord.
        const char* name = table ? "table" : dashboard::componentWord(row.kind);
        Widget* component = dashboard::createIndicatorComponent(*pnlPreview_, row, dsPreview_, name, build);
        if (!component) return;
        if (row.kind == "Grafico") {
            component->setWidth(kPreviewChartWidth);
            component->setHeight(kPreviewChartHeight);
        }
        if (auto* panel = dynamic_cast<TUniPanel*>(component);
            panel && (row.kind == "Card" || row.kind == "Progress"))
            panel->setBorder(false);
        // A table fills the panel and follows its size, as in a drill-down tab: a size it reported after
        // being dragged would pin its pixels. The others can be moved and sized to try them out.
        if (!table) return dashboard::makeMovable(*component);
        component->setWidth("100%");
        component->setHeight("100%");
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao criar indicador: ", e.what());
    }
}

void TfmCriaIndicador::previewDrillDown(const std::string& field, const std::string& value) {
    // The preview drills down as the viewer would, from this indicator, with dashboard id 0 when
    // no dashboard is selected; indicatorId_ is read as a number by std::stoll.
    const std::string& dashboardId = module_.SelectedDashboardId;
    dashboard::drillDownFromViewer(session(), std::stoll(indicatorId_), field, value,
                                   dashboardId.empty() ? 0 : std::stoll(dashboardId), "{}");
}

}  // namespace corvane::indicators
