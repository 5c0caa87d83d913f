#include "fmComponentLab.hpp"

#include "components/TTableBI.hpp"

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
    vendas.setPaging(true, 25);
    vendas.setGrouping("REGIAO");
    vendas.attachFilterEditors();
    vendas.onCellClick = [this](const std::string& field, const std::string& value) {
        lblEventos_->setCaption("Tabela 101: " + field + " = " + value);
    };

    // Every demo sale: more than the grid holds, so pages and totals come from SQL.
    qTabelaGrande_.setSql(
        "SELECT ID, PRODUTO, QUANTIDADE, VALOR FROM VENDAS WHERE PRODUTO LIKE :PRODUTO ORDER BY ID");
    qTabelaGrande_.setParam("PRODUTO", "%%");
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

void TfmComponentLab::buildCharts() {}

// ---- progress circles ----

void TfmComponentLab::buildProgress() {}

// ---- multi-select lists ----

void TfmComponentLab::buildMultiSelect() {}

}  // namespace corvane::e2e
