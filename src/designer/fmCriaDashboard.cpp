/*
 * Designs the layout of the dashboard in the session's EditedDashboardId on an absolute-positioned
 * canvas inside a scrolling panel. Two lists share one drag group: indicators not yet stored on
 * the dashboard, and that dashboard's realtime filters. A drop reaches the server as a "dropped"
 * ajax event that moves the source grid to the dragged row and then creates a component at the
 * drop point. On showing, the form builds the filter bar first and then the stored layout under
 * its opening values; components added later open with the filter state kept in build_. "Salvar"
 * writes one placement row per indicator on the canvas, and closing the form clears the session's
 * selection.
 */
#include "designer/fmCriaDashboard.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "components/IndicatorPanel.hpp"
#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TTableBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/DrillDown.hpp"
#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"

namespace corvane::designer {

using namespace corvane::framework;
using components::TCardBI;
using components::TpanelBI;
using components::TProgressCircle;
using components::TTableBI;

namespace {

// The indicators not yet placed on the dashboard, with their stored query.
constexpr const char* kAvailableIndicatorsSql =
    "SELECT\n"
    "CI.*,\n"
    "CC.QUERY,\n"
    "CT.DESCRICAO AS DESC_CATEGORIA\n"
    "FROM CADINDICADOR CI, CADCONSULTA CC, CADCATEGORIA CT\n"
    "WHERE\n"
    "CC.ID = CI.ID_CONSULTA AND\n"
    "CI.ID_CATEGORIA = CT.ID AND\n"
    "UPPER(CI.DESCRICAO) LIKE UPPER(:DESCRICAO) AND\n"
    "UPPER(CT.DESCRICAO) LIKE UPPER(:DESC_CATEGORIA) AND\n"
    "CI.ID NOT IN (SELECT DI.ID_INDICADOR FROM DASHINDICADOR DI\n"
    "WHERE DI.ID_DASHBOARD = :ID_DASHBOARD)\n"
    "ORDER BY CI.DESCRICAO";
// COALESCE counts a NULL REALTIME as 0, so only rows explicitly marked 1 are listed, in
// ID_ORDENACAO order with ID breaking ties.
constexpr const char* kRealtimeFiltersSql =
    "SELECT * FROM DASHFILTROS DA\n"
    "WHERE\n"
    "COALESCE(DA.REALTIME,0) = 1 AND DA.ID_DASHBOARD = :ID_DASHBOARD\n"
    "ORDER BY DA.ID_ORDENACAO, DA.ID";
constexpr const char* kFilteredFields[] = {"DESCRICAO", "DESC_CATEGORIA"};

// This must equal the literal group inside kDropTarget, and the two grid names must equal the
// names given in buildSourcePanel, because ContainerCentralDropped compares the event's "name"
// parameter against them.
constexpr const char* kDragGroup = "D1";
constexpr const char* kIndicatorGrid = "UniDBGrid1";
constexpr const char* kFilterGrid = "UniDBGrid2";
// The canvas makes itself the drop target of the lists' drag group once it is in the page.
constexpr const char* kDropTarget =
    "added=function added(sender, container, pos, eOpts){ CorvaneGrid.dropTarget(sender, \"D1\", "
    "\"dropped\"); }";

// Each "Expandir Tela" click adds kCanvasGrowth: 1000 becomes 1200, then 1400.
constexpr int kCanvasHeight = 1000;
// Wider than most screens, so components can be moved and sized past the visible part; it scrolls.
constexpr int kCanvasWidth = 1600;
constexpr int kCanvasGrowth = 200;
constexpr int kSuccessToastMs = 3000;
constexpr const char* kBackground = "#F4F6F9";

// A property that is unset or not a number reads as 0, so an unplaced component reports left 0 and
// top 0.
int numberProperty(const Widget& widget, const char* key) {
    const Json& value = widget.get(key);
    return value.is_number() ? value.get<int>() : 0;
}

// Only these four kinds count as placed indicators; hidden filter panels and other children are
// skipped by placement, clearing and saving.
bool isIndicator(const Widget& widget) {
    return dynamic_cast<const TpanelBI*>(&widget) || dynamic_cast<const TCardBI*>(&widget) ||
           dynamic_cast<const TTableBI*>(&widget) || dynamic_cast<const TProgressCircle*>(&widget);
}

// The caller must have checked isIndicator: for any other widget the final cast to a reference
// throws std::bad_cast.
const std::string& indicatorIdOf(const Widget& widget) {
    if (auto* chart = dynamic_cast<const TpanelBI*>(&widget)) return chart->idIndicador();
    if (auto* card = dynamic_cast<const TCardBI*>(&widget)) return card->idIndicador();
    if (auto* table = dynamic_cast<const TTableBI*>(&widget)) return table->idIndicador();
    return dynamic_cast<const TProgressCircle&>(widget).idIndicador();
}

// Returns nullptr for children that are not indicators, so dropUnusedQueries can test every child.
const db::Query* queryShownBy(const Widget& widget) {
    if (auto* chart = dynamic_cast<const TpanelBI*>(&widget)) return chart->dataSource();
    if (auto* card = dynamic_cast<const TCardBI*>(&widget)) return card->dataConsulta();
    if (auto* table = dynamic_cast<const TTableBI*>(&widget)) return table->dataSet();
    if (auto* ring = dynamic_cast<const TProgressCircle*>(&widget)) return ring->dataConsulta();
    return nullptr;
}

TUniButton& toolButton(Widget& bar, const char* name, const char* caption, const char* icon) {
    auto& button = bar.create<TUniButton>(name);
    button.setCaption(caption);
    button.setIcon(fontAwesome(icon));
    return button;
}

}  // namespace

// One row per indicator child, in child order; only cards carry a filter indicator, every other
// kind saves 0.
std::vector<PlacementRow> canvasPlacements(const Widget& canvas) {
    std::vector<PlacementRow> rows;
    for (const auto& child : canvas.children()) {
        if (!isIndicator(*child)) continue;
        const auto* card = dynamic_cast<const TCardBI*>(child.get());
        rows.push_back({idFromText(indicatorIdOf(*child)), card ? card->indicadorFiltro() : 0,
                        numberProperty(*child, "left"), numberProperty(*child, "top"),
                        numberProperty(*child, "width"), numberProperty(*child, "height")});
    }
    return rows;
}

// The dashboard ID is read once here; the destructor clears the session copy, so it is not read
// back later.
TfmCriaDashboard::TfmCriaDashboard(Session& session)
    : TUniForm(session, "fmCriaDashboard"),
      module_(session::UniMainModule(session)),
      dashboardId_(idFromText(module_.EditedDashboardId)),
      qAddIndicador_(own<TUniQuery>("qAddIndicador", module_.UniConnection())),
      qAddIndFiltro_(own<TUniQuery>("qAddIndFiltro", module_.UniConnection())),
      qFiltroBar_(own<TUniQuery>("qFiltroBar", module_.UniConnection())),
      dsAddIndicador_("dsAddIndicador", &qAddIndicador_),
      dsAddIndFiltro_("dsAddIndFiltro", &qAddIndFiltro_) {
    setCaption("Criação de dashboard");
    set("maximizable", true);
    setWidth("100vw");
    setHeight("100vh");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setCls("fm-cria-dashboard");

    buildTopBar();
    buildBody();
    UniPopupMenu_ = &create<TUniPopupMenu>("UniPopupMenu");
    UniPopupMenu_->addItem(
        "DeletaIndicador", "Deleta Indicador", [this] { DeletaIndicadorClick(); }, fontAwesome("trash"));

    // build_ is shared with buildDashboard and every later drop, so events, counter and filter
    // state are the same for stored and newly placed components.
    build_.member = dashboard::PageMember::Designer;
    build_.events.contextMenu = [this](Widget& component, int x, int y) { showContextMenu(component, x, y); };
    // Drill-down from a table uses the bar's current values, read at click time rather than at
    // build time.
    build_.events.cellClick = [this](TTableBI& table, const std::string& field, const std::string& value) {
        try {
            dashboard::drillDownFromViewer(
                this->session(), idFromText(table.idIndicador()), field, value, dashboardId_,
                dashboard::collectDrillFilterState(*containerFiltro_, dashboardId_));
        } catch (const std::exception& e) {
            toastFailure(this->session(), "", e.what());
        }
    };
    labelTituloDash_->setCaption(module_.SelectedOptionCaption);
    openLists();
    UniFormShow();
}

// Closing without "Salvar" discards the layout: the canvas was its only copy.
TfmCriaDashboard::~TfmCriaDashboard() {
    // Clearing the session selection here is why the list frame selects its current row again once
    // this modal closes.
    dsAddIndicador_.close();
    dsAddIndFiltro_.close();
    module_.EditedDashboardId.clear();
    module_.SelectedOptionCaption.clear();
}

void TfmCriaDashboard::buildTopBar() {
    auto& bar = create<TUniContainerPanel>("panelTopo");
    bar.setHeight(52);
    bar.setLayout(Layout::Horizontal);
    bar.setAlign(BoxAlign::Center);
    bar.setPadding("0 12 0 12");
    bar.setCls("fm-dashboard-top cv-toolbar");
    labelTituloDash_ = &bar.create<TUniLabel>("labelTituloDash");
    labelTituloDash_->setCls("titulosTelas");
    labelTituloDash_->setFlex(1);
    toolButton(bar, "btnSalvar", "Salvar", "floppy-o").onClick([this] { btnSalvarClick(); });
    toolButton(bar, "btnLimpar", "Limpar tudo", "eraser").onClick([this] { btnLimparClick(); });
    toolButton(bar, "btnCarregaFiltros", "Carrega Filtros", "sliders").onClick([this] {
        screens()
            .openForm("fmAddFiltros", session())
            .showModal([refresh = whileAlive<TfmCriaDashboard>(*this, [](TfmCriaDashboard& designer) {
                            // The filters form may add or change realtime filters, so the list is
                            // read again once it closes.
                            designer.dsAddIndFiltro_.refresh();
                        })](ModalResult) { refresh(); });
    });
    toolButton(bar, "btnExpandir", "Expandir Tela", "arrows-v").onClick([this] {
        // With the height at 1000 a click sets 1200; the canvas is never shrunk back.
        ContainerCentral_->setHeight(numberProperty(*ContainerCentral_, "height") + kCanvasGrowth);
    });
    toolButton(bar, "btnIndicadores", "Indicadores", "bar-chart").onClick([this] {
        panelIndicador_->setVisible(!panelIndicador_->visible());
    });
    toolButton(bar, "btnFiltros", "Filtros", "filter").onClick([this] {
        panelFiltro_->setVisible(!panelFiltro_->visible());
    });
}

void TfmCriaDashboard::buildBody() {
    auto& body = create<TUniContainerPanel>("panelConteudo");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);

    uniContainerPainel1_ = &body.create<TUniContainerPanel>("uniContainerPainel1");
    // The outer panel scrolls while the canvas inside keeps its fixed size, so positions stay
    // absolute pixels of the canvas.
    uniContainerPainel1_->setScrollable(true);
    uniContainerPainel1_->setFlex(1);
    uniContainerPainel1_->setColor(kBackground);
    ContainerCentral_ = &uniContainerPainel1_->create<TUniContainerPanel>("ContainerCentral");
    ContainerCentral_->setLayout(Layout::Absolute);
    ContainerCentral_->setHeight(kCanvasHeight);
    ContainerCentral_->setWidth(kCanvasWidth);
    ContainerCentral_->setCls("cv-design-canvas");
    ContainerCentral_->addClientEvent(kDropTarget);
    // All ajax events of the canvas arrive here; ContainerCentralDropped keeps only the "dropped"
    // one.
    ContainerCentral_->on("ajax", [this](const EventArgs& args) { ContainerCentralDropped(args); });

    buildFilterPanel(body);
    buildSourcePanel(body);
}

void TfmCriaDashboard::buildSourcePanel(Widget& body) {
    panelIndicador_ = &body.create<TUniPanel>("panelIndicador");
    panelIndicador_->setCaption("Indicadores");
    panelIndicador_->setWidth(440);
    panelIndicador_->setLayout(Layout::Vertical);
    panelIndicador_->setAlign(BoxAlign::Stretch);
    panelIndicador_->setCls("fm-dashboard-side");
    // Hidden at first; UniFormShow opens it only when the canvas is empty.
    panelIndicador_->setVisible(false);

    auto& indicators = panelIndicador_->create<TUniDBGrid>(kIndicatorGrid);
    UniDBGrid1_ = &indicators;
    indicators.setTitle("Indicadores Padrao");
    indicators.setFlex(2);
    indicators.setDataSource(&dsAddIndicador_);
    indicators.setDragGroup(kDragGroup);
    indicators.setEmptyText("Todos os indicadores já estão na dashboard");
    indicators.addColumn("DESCRICAO", "Descrição").setFlex(2).setFilter(ColumnFilter("Descrição"));
    indicators.addColumn("TP_INDICADOR", "Tipo").setWidth(80);
    indicators.addColumn("DESC_CATEGORIA", "Categoria").setFlex(1).setFilter(ColumnFilter("Categoria"));
    indicators.onColumnFilter = [this](GridColumn& column, const std::string& typed) {
        qAddIndicador_.setParam(column.fieldName(), "%" + typed + "%");
        dsAddIndicador_.refresh();
    };
    indicators.onClearFilters = [this] {
        for (const char* field : kFilteredFields) qAddIndicador_.setParam(field, "%");
        dsAddIndicador_.refresh();
    };

    auto& filters = panelIndicador_->create<TUniDBGrid>(kFilterGrid);
    UniDBGrid2_ = &filters;
    filters.setTitle("Filtros visuais");
    filters.setFlex(1);
    filters.setDataSource(&dsAddIndFiltro_);
    filters.setDragGroup(kDragGroup);
    filters.setEmptyText("Nenhum filtro de tempo real");
    filters.addColumn("MACRO", "Filtro").setFlex(1);
    filters.addColumn("TIPO_REALTIME", "Tipo").setWidth(100);
}

void TfmCriaDashboard::buildFilterPanel(Widget& body) {
    auto [panel, controls, buttons] = dashboard::createFilterSidePanel(body, "Filtros");
    panelFiltro_ = &panel;
    containerFiltro_ = &controls;

    toolButton(buttons, "btnFiltrar", "Filtrar", "filter").onClick([this] { btnFiltrarClick(); });
}

// The ID_DASHBOARD parameter keeps indicators already stored for this dashboard out of the list;
// the filter-bar query is only prepared here and opened in UniFormShow.
void TfmCriaDashboard::openLists() {
    qAddIndicador_.setSql(kAvailableIndicatorsSql);
    for (const char* field : kFilteredFields) qAddIndicador_.setParam(field, "%");
    qAddIndicador_.setParam("ID_DASHBOARD", dashboardId_);
    qAddIndFiltro_.setSql(kRealtimeFiltersSql);
    qAddIndFiltro_.setParam("ID_DASHBOARD", dashboardId_);
    qFiltroBar_.setSql(dashboard::kFilterBarSql);
    // The macro restricts the shared filter-bar SQL to this dashboard's rows.
    qFiltroBar_.setMacro("FILTRO", " AND DA.ID_DASHBOARD = :ID_DASHBOARD");
    qFiltroBar_.setParam("ID_DASHBOARD", dashboardId_);
    dsAddIndicador_.open();
    dsAddIndFiltro_.open();
}

// The bar comes first, as in the viewer, so the canvas's queries open once with its defaults and show what
// the viewer shows. The administrator's saved filters play no part: the bar is built without a user.
void TfmCriaDashboard::UniFormShow() {
    // The order matters: the bar query opens before its controls are built, and the opening filter
    // state is read before the stored layout is built from it. An exception skips the remaining
    // steps, yet realtime wiring and canvas fitting still run.
    try {
        qFiltroBar_.open();
        dashboard::buildFilterControls(dashboardId_, "", *containerFiltro_, qFiltroBar_, *ContainerCentral_,
                                       dashboard::ListOpening::WithPage);
        build_.filterState =
            dashboard::openingFilterState(*containerFiltro_, qFiltroBar_, *ContainerCentral_);
        dashboard::buildDashboard(*ContainerCentral_, dashboardId_, build_);
        dashboard::fillFilterLists(*containerFiltro_, *ContainerCentral_);
        dashboard::wireCascadingFilters(*containerFiltro_, qFiltroBar_, *ContainerCentral_);
        // When no opening state is returned, applying the filters also stores their state in
        // build_ for later drops.
        if (!build_.filterState) applyFiltersToCanvas();
    } catch (const std::exception& e) {
        toastFailure(session(), "", e.what());
    }
    wireRealtimeCards();
    fitCanvasToComponents();
    // An empty canvas starts with the lists open: dragging from them is the only thing to do.
    if (canvasPlacements(*ContainerCentral_).empty()) panelIndicador_->setVisible(true);
}

// A stored layout may reach past the canvas's own size: the canvas grows to hold it.
void TfmCriaDashboard::fitCanvasToComponents() {
    // Starts at the default size and only grows: a component at left 1500 with width 300 widens
    // the canvas to 1800.
    int right = kCanvasWidth;
    int bottom = kCanvasHeight;
    for (const PlacementRow& row : canvasPlacements(*ContainerCentral_)) {
        right = std::max(right, row.left + row.width);
        bottom = std::max(bottom, row.top + row.height);
    }
    ContainerCentral_->setWidth(right);
    ContainerCentral_->setHeight(bottom);
}

void TfmCriaDashboard::ContainerCentralDropped(const EventArgs& args) {
    if (args.name != "dropped") return;
    const std::string grid = args.param("name");
    // Moving the source grid to the dragged row's key makes it the current record that dropRow
    // reads; an unparseable key leaves the cursor where it was.
    if (const auto key = components::browserPixels(args.param("key"))) {
        if (grid == kIndicatorGrid) UniDBGrid1_->moveToKey(*key);
        if (grid == kFilterGrid) UniDBGrid2_->moveToKey(*key);
    }
    waitMask(session(), "Adicionando indicador....",
             whileAlive<TfmCriaDashboard>(
                 *this, [grid, left = args.param("w"), top = args.param("y")](TfmCriaDashboard& designer) {
                     designer.dropRow(grid, left, top);
                 }));
}

void TfmCriaDashboard::dropRow(const std::string& gridName, const std::string& left, const std::string& top) {
    const auto x = components::browserPixels(left);
    const auto y = components::browserPixels(top);
    // If either coordinate does not parse, the drop adds nothing.
    if (!x || !y) return;
    try {
        // A drop partly off the canvas is clamped: x of -12 becomes 0.
        if (gridName == kIndicatorGrid && qAddIndicador_.hasCurrentRecord())
            addIndicatorToCanvas(idFromText(qAddIndicador_.field("ID").asString()), std::max(0, *x),
                                 std::max(0, *y));
        if (gridName == kFilterGrid && qAddIndFiltro_.hasCurrentRecord()) {
            Widget& card = addFilterCardToCanvas(idFromText(qAddIndFiltro_.field("ID").asString()));
            card.setLeft(std::max(0, *x));
            card.setTop(std::max(0, *y));
        }
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao carregar indicador: ", e.what());
    }
}

// Children plus non-visual components plus drops so far: 3 children, 5 components and a counter of
// 2 give 10. This is only a starting number; callers step it up until the name is free.
int TfmCriaDashboard::nextComponentNumber() {
    return static_cast<int>(ContainerCentral_->children().size() + ContainerCentral_->components().size()) +
           build_.placementCounter;
}

void TfmCriaDashboard::addIndicatorToCanvas(std::int64_t indicatorId, int left, int top) {
    const auto indicator = dashboard::readIndicator(module_.UniConnection(), indicatorId);
    if (!indicator) throw std::runtime_error("o indicador não existe mais");
    const std::string word = dashboard::componentWord(indicator->kind);
    if (word.empty())
        throw std::runtime_error("o indicador ainda não tem tipo; defina-o no designer de indicadores");
    // The counter rises before numbering, so each drop starts above the previous one even when the
    // child count drops after a removal.
    ++build_.placementCounter;
    int n = nextComponentNumber();
    while (ContainerCentral_->findChild(word + std::to_string(n) + "_" + std::to_string(indicatorId))) ++n;
    Widget* component = dashboard::createOwnQueryIndicator(
        *ContainerCentral_, *indicator, word + std::to_string(n) + "_" + std::to_string(indicatorId), n,
        build_);
    // When no component is created the drop is ignored without a message.
    if (!component) return;
    component->setLeft(left);
    component->setTop(top);
}

Widget& TfmCriaDashboard::addFilterCardToCanvas(std::int64_t filterId) {
    // Filter cards follow the same scheme: filter 7 with n 10 becomes "Card10_7".
    int n = nextComponentNumber();
    while (ContainerCentral_->findChild("Card" + std::to_string(n) + "_" + std::to_string(filterId))) ++n;
    Widget* card = dashboard::createFilterCardComponent(
        *ContainerCentral_, filterId, "Card" + std::to_string(n) + "_" + std::to_string(filterId), build_);
    // Thrown here and turned into a toast by dropRow.
    if (!card) throw std::runtime_error("o filtro não é um card de tempo real");
    // Wiring runs again over all cards so the one just created gets the same handler as those
    // already placed.
    wireRealtimeCards();
    return *card;
}

// Every realtime card on the canvas, those dropped since it opened included, filters the canvas.
void TfmCriaDashboard::wireRealtimeCards() {
    dashboard::wireRealtimeButtons(
        *ContainerCentral_,
        [this] {
            applyFiltersToCanvas();
            labelTituloDash_->setFocus();
        },
        [this](const std::string& error) { toastFailure(session(), "", error); });
}

// As the viewer applies its bar; components dropped later open with the same values.
void TfmCriaDashboard::applyFiltersToCanvas() {
    // The stored state is read after redrawing, so a component dropped later opens with the values
    // the others now show.
    dashboard::applyFilters(*containerFiltro_, qFiltroBar_, *ContainerCentral_);
    dashboard::redrawIndicators(*ContainerCentral_);
    build_.filterState = dashboard::readFilterState(*containerFiltro_, qFiltroBar_, *ContainerCentral_);
}

void TfmCriaDashboard::btnFiltrarClick() {
    waitMask(session(), "Aplicando filtros..",
             whileAlive<TfmCriaDashboard>(*this, [](TfmCriaDashboard& designer) {
                 try {
                     designer.applyFiltersToCanvas();
                 } catch (const std::exception& e) {
                     toastFailure(designer.session(), "", e.what());
                 }
                 // The filter panel toggles after the attempt whether or not applying failed.
                 designer.panelFiltro_->setVisible(!designer.panelFiltro_->visible());
             }));
}

// The canvas stays as it is whether the save works or not.
void TfmCriaDashboard::btnSalvarClick() {
    try {
        // Only indicator children reach the stored layout, each with its position and size as read
        // from the canvas at this moment.
        saveLayout(module_.UniConnection(), dashboardId_, canvasPlacements(*ContainerCentral_));
    } catch (const std::exception& e) {
        return toastFailure(session(), "Erro: ", e.what());
    }
    toast(session(), ToastKind::Success, "Dashboard salva!", kSuccessToastMs);
}

void TfmCriaDashboard::btnLimparClick() {
    confirm(session(), "Deseja excluir todos os indicadores da tela?", [this](bool yes) {
        if (yes) clearCanvas();
    });
}

void TfmCriaDashboard::clearCanvas() {
    // Indicators are collected before any is destroyed so the child list is not changed while it
    // is being walked.
    std::vector<Widget*> placed;
    for (const auto& child : ContainerCentral_->children())
        if (isIndicator(*child)) placed.push_back(child.get());
    for (Widget* component : placed) ContainerCentral_->destroyChild(*component);
    dropUnusedQueries();
    try {
        // The canvas is already empty when this runs; if the database call fails, the stored
        // layout remains and reappears next time the form opens.
        clearLayout(module_.UniConnection(), dashboardId_);
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro: ", e.what());
    }
}

void TfmCriaDashboard::showContextMenu(Widget& component, int x, int y) {
    // The popup item's handler receives no component, so the right-clicked one is remembered by
    // name.
    contextComponent_ = component.name();
    UniPopupMenu_->popup(x, y);
}

void TfmCriaDashboard::DeletaIndicadorClick() {
    for (const auto& child : ContainerCentral_->children()) {
        if (child->name() != contextComponent_) continue;
        // Returning right after destroying avoids walking a child list that has just changed; only
        // the first child with that name is removed.
        ContainerCentral_->destroyChild(*child);
        dropUnusedQueries();
        return;
    }
}

// An indicator query no component shows any more leaves the canvas with its data sources, so removed
// components cost nothing and a later "Filtrar" does not run their queries; so does the hidden panel of
// column filter boxes of a table no longer placed ("THiddenPanel" + n + "_" + indicator id).
void TfmCriaDashboard::dropUnusedQueries() {
    // Suffixes such as "_42" of tables still placed; a hidden panel named "THiddenPanel3_42"
    // survives only while a table for indicator 42 is on the canvas, matched from its first
    // underscore.
    std::set<std::string> tables;
    for (const auto& child : ContainerCentral_->children())
        if (auto* table = dynamic_cast<const TTableBI*>(child.get()))
            tables.insert("_" + table->idIndicador());
    std::vector<Widget*> panels;
    for (const auto& child : ContainerCentral_->children()) {
        const std::string& name = child->name();
        if (name.rfind("THiddenPanel", 0) != 0) continue;
        const auto suffix = name.find('_');
        if (suffix == std::string::npos || !tables.count(name.substr(suffix))) panels.push_back(child.get());
    }
    for (Widget* panel : panels) ContainerCentral_->destroyChild(*panel);

    // A query is kept while any child shows it; only components whose names start with "query_"
    // are candidates for removal.
    std::set<const db::Query*> shown;
    for (const auto& child : ContainerCentral_->children())
        if (const db::Query* query = queryShownBy(*child)) shown.insert(query);
    std::vector<const Component*> unused;
    for (const auto& component : ContainerCentral_->components()) {
        const auto* query = dynamic_cast<const TUniQuery*>(component.get());
        if (!query || query->name().rfind("query_", 0) != 0 || shown.count(query)) continue;
        for (const auto& other : ContainerCentral_->components()) {
            const auto* source = dynamic_cast<const dashboard::PageDataSource*>(other.get());
            // Data sources bound to an unused query are listed before the query itself, so they
            // are destroyed first.
            if (source && source->dataSet() == query) unused.push_back(source);
        }
        unused.push_back(query);
    }
    for (const Component* component : unused) ContainerCentral_->destroyComponent(*component);
}

}  // namespace corvane::designer
