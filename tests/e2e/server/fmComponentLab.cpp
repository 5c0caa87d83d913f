/*
 * Builds one page that shows the dashboard components side by side on live data from the given
 * connection: a data card and a filter card, two paged tables, three charts, two progress rings,
 * and a multi-select list that can save a filter. The constructor creates the event label first
 * and then builds each section in a fixed order. Each builder adds its own captioned panel through
 * section, opens the queries it needs and wires its component events to write into lblEventos_.
 * Cards and rings sit on absolutely placed canvases with the designer's client events attached, so
 * they can be dragged and resized as in the dashboard designer. The progress section also writes
 * its indicator rows to the database before drawing.
 */
#include "fmComponentLab.hpp"

#include "catalog/QueryModel.hpp"
#include "components/TCardBI.hpp"
#include "components/TProgressCircle.hpp"
#include "components/TTableBI.hpp"
#include "components/TUniCheckComboBoxBI.hpp"
#include "components/TpanelBI.hpp"
#include "dashboard/DashboardFilters.hpp"
#include "dashboard/fmFiltroUsuario.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniButton.hpp"

namespace corvane::e2e {

using namespace framework;

TfmComponentLab::TfmComponentLab(Session& session, db::Connection& connection)
    : TUniPage(session, "fmComponentLab"), connection_(connection) {
    setCaption("Laboratório de componentes");
    setLayout(Layout::Auto);
    setPadding("8 8 8 8");
    // Created before the sections because the click, change and series handlers they attach all
    // write their reports into this label.
    lblEventos_ = &create<TUniLabel>("lblEventos");
    lblEventos_->setCaption("-");
    lblEventos_->setFontBold(true);
    buildCards();
    buildTables();
    buildCharts();
    buildProgress();
    buildMultiSelect();
}

// Each section panel is a direct child of the page, with an 8-pixel top margin and 6-pixel
// padding; callers put their components inside the returned panel.
TUniPanel& TfmComponentLab::section(const std::string& name, const std::string& caption) {
    auto& panel = create<TUniPanel>(name);
    panel.setCaption(caption);
    panel.setLayout(Layout::Auto);
    panel.setMargins("8 0 0 0");
    panel.setPadding("6 6 6 6");
    return panel;
}

// ---- cards ----

namespace {

// The client events the dashboard designer attaches to an indicator so it can be sized and moved.
constexpr const char* kDesignerResize =
    "resize=function resize(sender, width, height, oldWidth, oldHeight, eOpts)  { if  ((width!= oldWidth) || "
    "(height != oldHeight)) { ajaxRequest(sender, \"resize\", [\"w=\" + width, \"h=\" + height, \"x=\" + "
    "sender.x ]);  }   }";
// Posts every move as a "move" request with the new x and y.
constexpr const char* kDesignerMove =
    "move=function move(sender, x, y, eOpts) {  ajaxRequest(sender, \"move\", [\"x=\" + x, \"y=\" + y]);  }";
// Runs when the component joins a container and makes it resizable and draggable in the browser.
constexpr const char* kDesignerAdded =
    "added=function added(sender, container, pos, eOpts){ sender.resizable= true; sender.draggable= true; }";

// Adds the resize, move and added handlers in that order. Resize only posts w, h and x when the
// size actually changed, and these are the same event names and parameters the designer canvas
// handles.
void attachDesignerEvents(Widget& indicator) {
    for (const char* event : {kDesignerResize, kDesignerMove, kDesignerAdded})
        indicator.addClientEvent(event);
}

// Item lists as the indicator model writes them (only the members the card and the ring read).
constexpr const char* kCardItems =
    R"json({"10":[{"CAMPO":"FATURAMENTO","TXT_CARD":"Faturamento (R$)","SERIE":"1"}],)json"
    R"json("20":[{"CAMPO":"QTD_VENDAS","TXT_CARD":"","SERIE":"1"}],)json"
    R"json("30":[{"CAMPO":"TICKET_MEDIO","TXT_CARD":"Média por venda","SERIE":"1"}],)json"
    R"json("40":[{"CAMPO":"ULTIMA_VENDA","TXT_CARD":"Última venda","SERIE":"1"}]})json";

// A bar-chart icon, as a dashboard's IMG_CARD would point to one.
constexpr const char* kCardIcon =
    "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E%3Cg "
    "fill='%234682B4'%3E"
    "%3Crect x='3' y='12' width='4' height='9' rx='1'/%3E%3Crect x='10' y='7' width='4' height='14' "
    "rx='1'/%3E"
    "%3Crect x='17' y='3' width='4' height='18' rx='1'/%3E%3C/g%3E%3C/svg%3E";

// kLabQueryId is the card's indicator id and also the id of the category, query and query field
// that addProgressIndicators inserts. kProgressId has the same value but is used only for
// indicator and item rows.
constexpr std::int64_t kLabQueryId = 9001;
constexpr int kProgressId = 9001;
constexpr int kHostileProgressId = 9002;
// A caption that mixes an apostrophe, double quotes, a closing script tag and a backslash, given
// to the second ring so its title has to come through as plain text.
constexpr const char* kHostileCaption = "Meta d'água \"100%\" </script><script>alert('x')</script> C:\\temp";

}  // namespace

TUniPanel& TfmComponentLab::designerCanvas(TUniPanel& body, const std::string& name, int height) {
    // Absolute layout makes children sit at their own left and top, as on the designer canvas; the
    // fixed height gives the canvas its size.
    auto& canvas = body.create<TUniContainerPanel>(name);
    canvas.setLayout(Layout::Absolute);
    canvas.setHeight(height);
    canvas.setColor("#f4f6f8");
    return canvas;
}

void TfmComponentLab::buildCards() {
    auto& body = section("pnlCards", "Cards");
    // Owned by the page, so the pointer stays valid for the card that reads it. It is opened here
    // so the fields exist before their display formats are set.
    qCard_ = &own<TUniQuery>("qCard", connection_);
    qCard_->setSql(
        "SELECT SUM(VALOR) AS FATURAMENTO, COUNT(*) AS QTD_VENDAS, AVG(VALOR) AS TICKET_MEDIO, "
        "MAX(DATA_VENDA) AS ULTIMA_VENDA FROM VENDAS");
    qCard_->open();
    // The formats the stored query's field types give.
    qCard_->field("FATURAMENTO").setDisplayFormat(std::string(catalog::kDecimalFormat));
    qCard_->field("TICKET_MEDIO").setDisplayFormat(std::string(catalog::kDecimalFormat));
    qCard_->field("QTD_VENDAS").setDisplayFormat(std::string(catalog::kIntegerFormat));
    qCard_->field("ULTIMA_VENDA").setDisplayFormat(std::string(catalog::kDateFormat));

    auto& canvas = designerCanvas(body, "pnlCanvasCards", 264);
    // The name ends in _9001, and each key from 10 to 40 in the item list names one column of
    // qCard_.
    auto& card = canvas.create<components::TCardBI>("Card1_" + std::to_string(kLabQueryId), kCardItems);
    card.setTituloIndicador("Vendas do período");
    card.setIDIndicador(std::to_string(kLabQueryId));
    card.setCorTopo(indicators::colorFromText("$00B48246"));
    card.setLoadImage(kCardIcon);
    card.setLeft(12);
    card.setTop(12);
    card.setConnection(&connection_);
    card.setDataConsulta(qCard_);
    attachDesignerEvents(card);
    // Drawn last, once the query, connection, icon, colour and position are all set.
    card.Draw();

    // A filter card with no item list, query or connection, drawn through DrawCardRealTime with
    // IndicadorFiltro 1 instead of through Draw.
    auto& filtro = canvas.create<components::TCardBI>("CardFiltro2_77");
    filtro.setBorder(false);
    filtro.setTituloIndicador("Região de venda");
    filtro.setIDIndicador("77");
    filtro.setLeft(332);
    filtro.setTop(12);
    filtro.setHeight(150);
    filtro.setWidth(260);
    filtro.setCorTopo(indicators::colorFromText("$00B48246"));
    filtro.setIndicadorFiltro(1);
    filtro.DrawCardRealTime();

    // What the card kept from the designer's events, as the designer saves it.
    auto& show = body.create<TUniButton>("btnPosicaoCard");
    show.setCaption("Posição do card");
    show.setWidth(180);
    // The lambda captures the card by reference and reads its bounds at click time, so after a
    // drag from 12,12 to 40,30 the label shows left=40 top=30.
    show.onClick([this, &card] {
        const auto& b = card.bounds();
        lblEventos_->setCaption(card.name() + " left=" + std::to_string(b.left) +
                                " top=" + std::to_string(b.top) + " width=" + std::to_string(b.width) +
                                " height=" + std::to_string(b.height));
    });
}

// ---- tables ----

namespace {

// Item and range lists as the indicator model writes them for indicators 101 and 102.
constexpr const char* kTabelaVendasItens =
    R"j({"10":[{"CAMPO":"REGIAO","DESC_CAMPO":"Região","ATIVA_TOTALIZADOR":"0","TIPO_TOTALIZADOR":"",)j"
    R"j("TIPO_CAMPO":"TEXTO","ATIVA_MEMO":"0","ID_INDICADOR":"101","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"1","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("20":[{"CAMPO":"CIDADE","DESC_CAMPO":"Cidade","ATIVA_TOTALIZADOR":"0","TIPO_TOTALIZADOR":"",)j"
    R"j("TIPO_CAMPO":"TEXTO","ATIVA_MEMO":"0","ID_INDICADOR":"101","TXT_CARD":"","ATIVA_FILTRO_TABELA":"1",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("30":[{"CAMPO":"VENDEDOR","DESC_CAMPO":"Vendedor","ATIVA_TOTALIZADOR":"0","TIPO_TOTALIZADOR":"",)j"
    R"j("TIPO_CAMPO":"TEXTO","ATIVA_MEMO":"0","ID_INDICADOR":"101","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("40":[{"CAMPO":"QUANTIDADE","DESC_CAMPO":"Quantidade","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Soma",)j"
    R"j("TIPO_CAMPO":"INTEIRO","ATIVA_MEMO":"0","ID_INDICADOR":"101","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("50":[{"CAMPO":"VALOR","DESC_CAMPO":"Valor (R$)","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Soma",)j"
    R"j("TIPO_CAMPO":"NUMERO","ATIVA_MEMO":"0","ID_INDICADOR":"101","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}]})j";

// Small sales in red and bold, big ones in green; sales in São Paulo in purple.
constexpr const char* kTabelaVendasFaixas =
    R"j({"20":[{"CAMPO":"CIDADE","TIPO":"IGUAL","VALOR_INI":"","VALOR_FIM":"","NEGRITO":"1",)j"
    R"j("COR_FAIXA":"clPurple","TIPO_CAMPO":"TEXTO","TXT_IGUAL":"São Paulo","SERIE":"1"}],)j"
    R"j("50":[{"CAMPO":"VALOR","TIPO":"FAIXA","VALOR_INI":"0","VALOR_FIM":"500","NEGRITO":"1",)j"
    R"j("COR_FAIXA":"$000000C0","TIPO_CAMPO":"NUMERO","TXT_IGUAL":"","SERIE":"1"}],)j"
    R"j("50":[{"CAMPO":"VALOR","TIPO":"FAIXA","VALOR_INI":"15000","VALOR_FIM":"30000","NEGRITO":"0",)j"
    R"j("COR_FAIXA":"$00008000","TIPO_CAMPO":"NUMERO","TXT_IGUAL":"","SERIE":"1"}]})j";

constexpr const char* kTabelaGrandeItens =
    R"j({"10":[{"CAMPO":"ID","DESC_CAMPO":"Venda","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Contador",)j"
    R"j("TIPO_CAMPO":"INTEIRO","ATIVA_MEMO":"0","ID_INDICADOR":"102","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("20":[{"CAMPO":"PRODUTO","DESC_CAMPO":"Produto","ATIVA_TOTALIZADOR":"0","TIPO_TOTALIZADOR":"",)j"
    R"j("TIPO_CAMPO":"TEXTO","ATIVA_MEMO":"0","ID_INDICADOR":"102","TXT_CARD":"","ATIVA_FILTRO_TABELA":"1",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("30":[{"CAMPO":"QUANTIDADE","DESC_CAMPO":"Quantidade","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Soma",)j"
    R"j("TIPO_CAMPO":"INTEIRO","ATIVA_MEMO":"0","ID_INDICADOR":"102","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}],)j"
    R"j("40":[{"CAMPO":"VALOR","DESC_CAMPO":"Valor médio","ATIVA_TOTALIZADOR":"1","TIPO_TOTALIZADOR":"Media",)j"
    R"j("TIPO_CAMPO":"NUMERO","ATIVA_MEMO":"0","ID_INDICADOR":"102","TXT_CARD":"","ATIVA_FILTRO_TABELA":"0",)j"
    R"j("SERIE":"1","AGRUPADOR":"0","CHART_SERIE_OPOSTA":"0","COR_SERIE":"","TP_GRAFICO":""}]})j";

}  // namespace

void TfmComponentLab::buildTables() {
    auto& tables = section("pnlTabelas", "Tabelas");

    // 2 000 sales: held in memory, grouped by region.
    qTabelaVendas_.setSql(
        "SELECT ID, REGIAO, CIDADE, VENDEDOR, QUANTIDADE, VALOR FROM VENDAS WHERE ID <= 2000 AND CIDADE LIKE "
        ":CIDADE ORDER BY ID");
    // '%%' as a LIKE pattern matches every non-null CIDADE, so the table starts unfiltered.
    qTabelaVendas_.setParam("CIDADE", "%%");
    auto& vendas =
        tables.create<components::TTableBI>("Table1_101", "1", "1", kTabelaVendasFaixas, kTabelaVendasItens);
    vendas.setTituloIndicador("Vendas por região");
    vendas.setIDIndicador("101");
    vendas.setConnection(&connection_);
    vendas.setWidth("100%");
    vendas.setHeight(420);
    vendas.setDataSource(&dsTabelaVendas_);
    dsTabelaVendas_.open();
    // Shows 25 rows per page, grouped by REGIAO, the field the item list marks as AGRUPADOR.
    vendas.setPaging(true, 25);
    vendas.setGrouping("REGIAO");
    // Filter editors are attached only after the source is open and paging and grouping are set.
    vendas.attachFilterEditors();
    // Each cell click reports the field name and the clicked value in the event label.
    vendas.onCellClick = [this](const std::string& field, const std::string& value) {
        lblEventos_->setCaption("Tabela 101: " + field + " = " + value);
    };

    // Every demo sale: more than the grid holds, so pages and totals come from SQL.
    qTabelaGrande_.setSql(
        "SELECT ID, PRODUTO, QUANTIDADE, VALOR FROM VENDAS WHERE PRODUTO LIKE :PRODUTO ORDER BY ID");
    qTabelaGrande_.setParam("PRODUTO", "%%");
    // No range list here. Totals are a count of ID, a sum of QUANTIDADE and an average of VALOR,
    // and only PRODUTO has the table filter.
    auto& grande = tables.create<components::TTableBI>("Table2_102", "0", "1", "", kTabelaGrandeItens);
    grande.setTituloIndicador("Todas as vendas");
    grande.setIDIndicador("102");
    grande.setConnection(&connection_);
    grande.setWidth("100%");
    grande.setHeight(420);
    grande.setMargins("8 0 0 0");
    grande.setDataSource(&dsTabelaGrande_);
    dsTabelaGrande_.open();
    grande.setPaging(true, 25);
    grande.attachFilterEditors();
}

// ---- charts ----

namespace {

// One member of a chart's item list, with the members the indicator model writes for it.
std::string chartItem(const std::string& order, const std::string& field, const std::string& caption,
                      bool series, const std::string& type = "", bool opposite = false,
                      const std::string& color = "") {
    // A series member becomes a numeric field with SERIE 1 and AGRUPADOR 0; a category member is
    // text with SERIE 0 and AGRUPADOR 1.
    const Json entry{{"CAMPO", field},
                     {"DESC_CAMPO", caption},
                     {"ATIVA_TOTALIZADOR", "0"},
                     {"TIPO_TOTALIZADOR", ""},
                     {"TIPO_CAMPO", series ? "numero" : "texto"},
                     {"ATIVA_MEMO", "0"},
                     {"ID_INDICADOR", "1"},
                     {"TXT_CARD", ""},
                     {"ATIVA_FILTRO_TABELA", "0"},
                     {"SERIE", series ? "1" : "0"},
                     {"AGRUPADOR", series ? "0" : "1"},
                     {"CHART_SERIE_OPOSTA", opposite ? "1" : "0"},
                     {"COR_SERIE", color},
                     {"TP_GRAFICO", type}};
    // Returns one key-and-array pair, not a whole object: chartItem("10", "REGIAO", "Região",
    // false) yields "10":[{...}] with the key quoted by dump, and the chart lambda wraps the pairs
    // in braces.
    return Json(order).dump() + ":" + Json::array({entry}).dump();
}

}  // namespace

void TfmComponentLab::buildCharts() {
    auto& pnl = section("pnlGraficos", "Gráficos");
    qVendasRegiao_.setSql(
        "SELECT REGIAO, SUM(VALOR) AS VENDAS, SUM(QUANTIDADE) AS QUANTIDADE FROM VENDAS GROUP BY REGIAO "
        "ORDER BY REGIAO");
    // Both region charts share this query, so it is opened once before either chart is drawn.
    qVendasRegiao_.open();
    qVendasProduto_.setSql(
        "SELECT PRODUTO, SUM(VALOR) AS VENDAS FROM VENDAS GROUP BY PRODUTO ORDER BY 2 DESC");
    qVendasProduto_.open();
    // click.value is optional. When it is present it is written as JSON, so a number shows bare
    // and a string keeps its quotes; when it is absent the text ends after "valor=".
    const auto report = [this](const components::SeriesClick& click) {
        lblEventos_->setCaption("serie=" + click.series + " categoria=" + click.category +
                                " valor=" + (click.value ? Json(*click.value).dump() : std::string()));
    };
    const auto chart = [&](const std::string& name, const std::string& title, db::Query& query,
                           std::initializer_list<std::string> items, bool percent) {
        std::string list;
        // Joins the pairs into one object: the first pair gets "{" in front, the rest get ",", and
        // the closing brace is added on the next line.
        for (const auto& item : items) list += (list.empty() ? "{" : ",") + item;
        auto& panel = pnl.create<components::TpanelBI>(name, list + "}");
        panel.setMargins("0 8 8 0");
        panel.setVlrPorcentagem(percent);
        panel.setLegenda(true);
        panel.setDataSource(&query);
        panel.setTituloIndicador(title);
        // The indicator id is the text after the first underscore, so "Chart1_1" gives "1". A name
        // without an underscore would give the whole name, because npos + 1 wraps to 0.
        panel.setIDIndicador(name.substr(name.find('_') + 1));
        panel.setConnection(&connection_);
        // drawChart runs after the data source, title, id and connection are set, and the click
        // handler is added after drawing.
        panel.drawChart();
        panel.onSeriesClick(report);
    };
    // Sales are drawn as columns and quantity as a line on the opposite axis.
    chart("Chart1_1", "Vendas e quantidade por região", qVendasRegiao_,
          {chartItem("10", "REGIAO", "Região", false),
           chartItem("20", "VENDAS", "Vendas (R$)", true, "Colunas", false, "$00B48246"),
           chartItem("30", "QUANTIDADE", "Quantidade", true, "Linhas", true, "$00007FFF")},
          false);
    // The only chart with the percentage value turned on, for the pie.
    chart("Chart2_2", "Participação por região", qVendasRegiao_,
          {chartItem("10", "REGIAO", "Região", false),
           chartItem("20", "VENDAS", "Participação", true, "Pizza")},
          true);
    chart("Chart3_3", "Vendas por produto", qVendasProduto_,
          {chartItem("10", "PRODUTO", "Produto", false),
           chartItem("20", "VENDAS", "Vendas", true, "Barras", false, "$0050AF4C")},
          false);
}

// ---- progress circles ----

// The indicators whose series items the rings read, in this server's own schema; sessions opening the lab
// at once all find them.
void TfmComponentLab::addProgressIndicators() {
    // Rows go in the order they reference each other: category, query, query field, then each
    // indicator and its item. ON CONFLICT DO NOTHING lets a repeat run leave existing rows as they
    // are.
    connection_.execute(
        "INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (:ID, 'Laboratório') ON CONFLICT (ID) DO NOTHING",
        {{"ID", kLabQueryId}});
    // The query uses 9001 both as its own id and as its category.
    connection_.execute(
        "INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA) VALUES (:ID, 'Metas', :ID) "
        "ON CONFLICT (ID) DO NOTHING",
        {{"ID", kLabQueryId}});
    connection_.execute(
        "INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO) "
        "VALUES (:ID, :ID, 'PCT_META', 'Meta atingida', 'numero') ON CONFLICT (ID) DO NOTHING",
        {{"ID", kLabQueryId}});
    // Both ring indicators point at query 9001, and each gets one series item on PCT_META whose id
    // equals the indicator's id.
    for (int id : {kProgressId, kHostileProgressId}) {
        connection_.execute(
            "INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA) "
            "VALUES (:ID, 'Meta', 'Progress', :CONSULTA, :CONSULTA) ON CONFLICT (ID) DO NOTHING",
            {{"ID", id}, {"CONSULTA", kLabQueryId}});
        connection_.execute(
            "INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE) "
            "VALUES (:ID, :ID, 'PCT_META', 1) ON CONFLICT (ID) DO NOTHING",
            {{"ID", id}});
    }
}

void TfmComponentLab::addProgressCircle(TUniPanel& canvas, int indicatorId, const std::string& title,
                                        int left) {
    const std::string id = std::to_string(indicatorId);
    // The name is built from left and id, so left 12 and id 9001 give "Progress12_9001"; two rings
    // on one canvas differ by position.
    auto& ring = canvas.create<components::TProgressCircle>("Progress" + std::to_string(left) + "_" + id);
    ring.setBorder(false);
    ring.setTituloIndicador(title);
    ring.setIDIndicador(id);
    ring.setCorProgress(indicators::colorFromText("$0035A8EA"));
    ring.setPercValor(1);
    ring.setRotacao(0);
    ring.setLeft(left);
    ring.setTop(12);
    ring.setWidth(260);
    ring.setHeight(260);
    ring.setConnection(&connection_);
    // Every ring reads the shared qProgress_, so it must be created and opened before any ring is
    // added.
    ring.setDataConsulta(qProgress_);
    attachDesignerEvents(ring);
    ring.drawProgress();
}

void TfmComponentLab::buildProgress() {
    auto& body = section("pnlProgress", "Progresso");
    // Seeding comes first, then the query, then the rings, since each ring is drawn as soon as it
    // is added.
    addProgressIndicators();
    qProgress_ = &own<TUniQuery>("qProgress", connection_);
    // A single row with PCT_META 37.5 typed as NUMERIC(5, 1), the field both rings' items name.
    qProgress_->setSql("SELECT CAST(37.5 AS NUMERIC(5, 1)) AS PCT_META");
    qProgress_->open();
    auto& canvas = designerCanvas(body, "pnlCanvasProgress", 290);
    addProgressCircle(canvas, kProgressId, "Meta de vendas", 12);
    // The second ring starts at left 292, 280 pixels right of the first, which with a width of 260
    // leaves a 20-pixel gap.
    addProgressCircle(canvas, kHostileProgressId, kHostileCaption, 292);
}

// ---- multi-select lists ----

// The region list a dashboard's multi-select filter would show; ticking reports the ticked regions.
void TfmComponentLab::buildMultiSelect() {
    auto& panel = section("pnlMultiSelecao", "Lista de seleção múltipla");
    // Room below the list, so that scrolled to the top of the view its open options fit without the page
    // scrolling under a pointer on its way to them.
    panel.setMargins("8 0 400 0");
    // ID and DESCRICAO are both the region, so each entry's value and text are the same string.
    auto& regions = own<TUniQuery>("QueryFiltro_Regioes", connection_);
    regions.setSql("SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VENDAS ORDER BY 1");
    regions.open();
    auto& list = panel.create<components::TUniCheckComboBoxBI>("comboRegioes");
    list.setFieldLabel("Região");
    list.setFieldLabelAlign(LabelAlign::Top);
    list.setClearButton(true);
    list.setWidth(360);
    list.setDataset(&regions);
    list.setItems(dashboard::listEntries(regions));
    // list.text() is read when the change fires, so the label follows every tick and untick.
    list.onChange([this, &list] { lblEventos_->setCaption("Regiões: " + list.text()); });

    // The ticked regions saved as a user filter of dashboard 1, as the viewer's "Salvar filtro" does.
    auto& save = panel.create<TUniButton>("btnSalvarFiltro");
    save.setCaption("Salvar filtro");
    save.onClick([this, &list] {
        // The module fields are filled before the filter dialog is created. The ticked regions
        // become an SQL literal list under key "1".
        auto& module = session::UniMainModule(session());
        module.SaveFilterDashboardId = "1";
        module.SaveFilterValues =
            dashboard::savedValuesText({{"1", dashboard::sqlLiteralList(list.selected())}});
        // The close callback ignores the modal result, so the label is refreshed even when the
        // dialog is cancelled.
        session().createRoot<dashboard::TfmFiltroUsuario>().showModal(
            [this](ModalResult) { showLastSavedFilter(); });
    });
}

void TfmComponentLab::showLastSavedFilter() {
    // Takes the newest filter by ID. The LEFT JOIN with COALESCE gives an empty value when the
    // filter has no items, and FETCH FIRST keeps one item row when it has several.
    const db::Result last = connection_.execute(
        "SELECT FU.DESCRICAO, FU.PADRAO, COALESCE(FUI.VALOR_FILTRO, '') FROM FILTRO_USUARIO FU "
        "LEFT JOIN FILTRO_USUARIO_ITENS FUI ON FUI.ID_FILTRO_USER = FU.ID ORDER BY FU.ID DESC FETCH FIRST 1 "
        "ROWS ONLY");
    // With no saved filter yet, the label keeps its previous text.
    if (last.rowCount() == 0) return;
    lblEventos_->setCaption("Filtro salvo: " + std::string(last.value(0, 0)) + " | padrão " +
                            std::string(last.value(0, 1)) + " | " + std::string(last.value(0, 2)));
}

}  // namespace corvane::e2e
