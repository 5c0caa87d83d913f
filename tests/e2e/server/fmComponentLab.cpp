#include "fmComponentLab.hpp"

#include "components/TpanelBI.hpp"

namespace corvane::e2e {

using namespace framework;

TfmComponentLab::TfmComponentLab(Session& session, db::Connection& connection)
    : TUniPage(session, "fmComponentLab"), connection_(connection) {
    setCaption("Laboratório de componentes");
    setLayout(Layout::Auto);
    setPadding("8 8 8 8");
    lblEventos_ = &create<TUniLabel>("lblEventos");
    lblEventos_->setCaption("-");
    lblEventos_->setFontBold(true);
    buildCards();
    buildTables();
    buildCharts();
    buildProgress();
    buildMultiSelect();
}

TUniPanel& TfmComponentLab::section(const std::string& name, const std::string& caption) {
    auto& panel = create<TUniPanel>(name);
    panel.setCaption(caption);
    panel.setLayout(Layout::Auto);
    panel.setMargins("8 0 0 0");
    panel.setPadding("6 6 6 6");
    return panel;
}

// ---- cards ----

void TfmComponentLab::buildCards() {}

// ---- tables ----

void TfmComponentLab::buildTables() {}

// ---- charts ----

namespace {

// One member of a chart's item list, with the members the indicator model writes for it.
std::string chartItem(const std::string& order, const std::string& field, const std::string& caption,
                      bool series, const std::string& type = "", bool opposite = false,
                      const std::string& color = "") {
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
    return Json(order).dump() + ":" + Json::array({entry}).dump();
}

}  // namespace

void TfmComponentLab::buildCharts() {
    auto& pnl = section("pnlGraficos", "Gráficos");
    qVendasRegiao_.setSql(
        "SELECT REGIAO, SUM(VALOR) AS VENDAS, SUM(QUANTIDADE) AS QUANTIDADE FROM VENDAS GROUP BY REGIAO "
        "ORDER BY REGIAO");
    qVendasRegiao_.open();
    qVendasProduto_.setSql(
        "SELECT PRODUTO, SUM(VALOR) AS VENDAS FROM VENDAS GROUP BY PRODUTO ORDER BY 2 DESC");
    qVendasProduto_.open();
    const auto report = [this](const components::SeriesClick& click) {
        lblEventos_->setCaption("serie=" + click.series + " categoria=" + click.category +
                                " valor=" + (click.value ? Json(*click.value).dump() : std::string()));
    };
    const auto chart = [&](const std::string& name, const std::string& title, db::Query& query,
                           std::initializer_list<std::string> items, bool percent) {
        std::string list;
        for (const auto& item : items) list += (list.empty() ? "{" : ",") + item;
        auto& panel = pnl.create<components::TpanelBI>(name, list + "}");
        panel.setMargins("0 8 8 0");
        panel.setVlrPorcentagem(percent);
        panel.setLegenda(true);
        panel.setDataSource(&query);
        panel.setTituloIndicador(title);
        panel.setIDIndicador(name.substr(name.find('_') + 1));
        panel.setConnection(&connection_);
        panel.drawChart();
        panel.onSeriesClick(report);
    };
    chart("Chart1_1", "Vendas e quantidade por região", qVendasRegiao_,
          {chartItem("10", "REGIAO", "Região", false),
           chartItem("20", "VENDAS", "Vendas (R$)", true, "Colunas", false, "$00B48246"),
           chartItem("30", "QUANTIDADE", "Quantidade", true, "Linhas", true, "$00007FFF")},
          false);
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

void TfmComponentLab::buildProgress() {}

// ---- multi-select lists ----

void TfmComponentLab::buildMultiSelect() {}

}  // namespace corvane::e2e
