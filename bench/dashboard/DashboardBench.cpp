// A 10-indicator dashboard over 6 stored queries of different weights on the --big sales data (3 M rows),
// opened as a user opens it: the desktop viewer from creation until its ready step has run (filter bar,
// builder, every query opened side by side with the bar's state, components drawn); then "Filtrar" and
// "Atualizar" on it. Each against the sum and the maximum of the same 6 statements run raw through libpq in
// the same run; then the server memory one open page and one session of that dashboard cost.
//
//   scripts/demo-data corvanebi --big
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_dashboard [RUNS]
//
// The dashboard (queries, indicators, placements, filters) lives in a scratch schema the bench migrates and
// drops again; the sales table comes from public. Each time is the median of RUNS runs (5 by default).
// Targets: open <= 1.2 x the slowest raw statement on 4+ cores, and never worse than 1.2 x their sum.
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "components/TUniCheckComboBoxBI.hpp"
#include "dashboard/fmDashboard.hpp"
#include "db/ConnectionPool.hpp"
#include "db/SqlText.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Atualizador.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "support/Measure.hpp"
#include "support/ScratchSchema.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using dashboard::TfmDashboard;
using framework::TUniQuery;
using framework::Widget;

namespace {

constexpr std::int64_t kDashboard = 1;
constexpr const char* kUser = "bench";
constexpr std::size_t kPerSession = 4;
constexpr int kPages = 4;
constexpr int kSessions = 4;
constexpr int kDistinctQueries = 6;

// Six stored queries of different weights: sellers over the last third of the sales (the heaviest, about
// 1 s alone), states by month over the last sixth, the whole table by day (parallel workers make it
// lighter), products over the last tenth, a summary of the last thirtieth and the 50 newest sales by key.
// Every one takes the bar's region macro and date range, which spans every sale. Ten indicators show them:
// a chart and a table on 1 and 2, two cards and a progress circle on 4, one chart each on 3 and 5, a table
// on 6.
const char* const kSetupSql = R"sql(
INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Bench');
INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel de bench', 1);
INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA, FILTRO, QUERY) VALUES
(1, 'Vendas por dia', 1, 0, $q$SELECT DATA_VENDA, SUM(VALOR) AS VALOR, SUM(QUANTIDADE) AS ITENS
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY DATA_VENDA ORDER BY 1$q$),
(2, 'Vendedores', 1, 0, $q$SELECT FILIAL, VENDEDOR, SUM(VALOR) AS VALOR, SUM(QUANTIDADE) AS ITENS
  FROM VENDAS WHERE ID > 2000000 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES
 GROUP BY FILIAL, VENDEDOR ORDER BY 3 DESC$q$),
(3, 'Produtos', 1, 0, $q$SELECT PRODUTO, SUM(QUANTIDADE) AS ITENS, ROUND(AVG(VALOR), 2) AS TICKET
  FROM VENDAS WHERE ID > 2700000 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY PRODUTO ORDER BY 2 DESC$q$),
(4, 'Resumo', 1, 0, $q$SELECT SUM(VALOR) AS VALOR_TOTAL, COUNT(*) AS QTD_VENDAS, 75 AS PERC_META
  FROM VENDAS WHERE ID > 2900000 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES$q$),
(5, 'Estados por mês', 1, 0, $q$SELECT ESTADO, DATE_TRUNC('month', DATA_VENDA) AS MES, SUM(VALOR) AS VALOR
  FROM VENDAS WHERE ID > 2500000 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY 1, 2 ORDER BY 1, 2$q$),
(6, 'Últimas vendas', 1, 0, $q$SELECT ID, DATA_VENDA, FILIAL, VALOR FROM VENDAS
 WHERE ID > 2999950 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES ORDER BY ID$q$),
(7, 'Regiões', 1, 1, $q$SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VENDAS ORDER BY 1$q$);
INSERT INTO CADINDICADOR (ID, DESCRICAO, TP_INDICADOR, ID_CONSULTA, ID_CATEGORIA, GRAF_LEGEND, LABEL_PERCENT,
                          PAGINA_GRID, TABELA_TOTAL_GERAL) VALUES
(11, 'Vendas por dia', 'Grafico', 1, 1, 1, 0, 1, 0), (12, 'Dias', 'Tabela', 1, 1, 0, 0, 1, 1),
(21, 'Vendedores', 'Grafico', 2, 1, 0, 0, 1, 0), (22, 'Ranking', 'Tabela', 2, 1, 0, 0, 1, 1),
(31, 'Produtos', 'Grafico', 3, 1, 0, 1, 1, 0),
(41, 'Faturamento', 'Card', 4, 1, 0, 0, 1, 0), (42, 'Vendas', 'Card', 4, 1, 0, 0, 1, 0),
(43, 'Meta', 'Progress', 4, 1, 0, 1, 1, 0),
(51, 'Estados por mês', 'Grafico', 5, 1, 1, 0, 1, 0), (61, 'Últimas vendas', 'Tabela', 6, 1, 0, 0, 1, 0);
INSERT INTO CADINDICADOR_ITENS (ID, ID_INDICADOR, CAMPO, SERIE, AGRUPADOR, ID_ORDENACAO, TXT_CARD, TP_GRAFICO,
                                ATIVA_TOTALIZADOR, TIPO_TOTALIZADOR, TXT_PROGRESS) VALUES
(111, 11, 'DATA_VENDA', 0, 1, 10, NULL, NULL, 0, NULL, NULL), (112, 11, 'VALOR', 1, 0, 20, NULL, 'Linhas', 0, NULL, NULL),
(121, 12, 'DATA_VENDA', 1, 1, 10, NULL, NULL, 0, NULL, NULL), (122, 12, 'VALOR', 1, 0, 20, NULL, NULL, 1, 'Soma', NULL),
(211, 21, 'VENDEDOR', 0, 1, 10, NULL, NULL, 0, NULL, NULL), (212, 21, 'VALOR', 1, 0, 20, NULL, 'Barras', 0, NULL, NULL),
(221, 22, 'FILIAL', 1, 0, 10, NULL, NULL, 0, NULL, NULL), (222, 22, 'VENDEDOR', 1, 1, 20, NULL, NULL, 0, NULL, NULL),
(223, 22, 'VALOR', 1, 0, 30, NULL, NULL, 1, 'Soma', NULL),
(311, 31, 'PRODUTO', 0, 1, 10, NULL, NULL, 0, NULL, NULL), (312, 31, 'ITENS', 1, 0, 20, NULL, 'Pizza', 0, NULL, NULL),
(411, 41, 'VALOR_TOTAL', 1, 0, 10, 'Total R$', NULL, 0, NULL, NULL),
(421, 42, 'QTD_VENDAS', 1, 0, 10, 'Vendas', NULL, 0, NULL, NULL),
(431, 43, 'PERC_META', 1, 0, 10, NULL, NULL, 0, NULL, 'da meta'),
(511, 51, 'MES', 0, 1, 10, NULL, NULL, 0, NULL, NULL), (512, 51, 'VALOR', 1, 0, 20, NULL, 'Colunas', 0, NULL, NULL),
(611, 61, 'ID', 1, 1, 10, NULL, NULL, 0, NULL, NULL), (612, 61, 'VALOR', 1, 0, 20, NULL, NULL, 0, NULL, NULL);
INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "left") VALUES
(1, 1, 41, 0, 145, 300, 0, 0), (2, 1, 42, 0, 145, 300, 0, 310), (3, 1, 43, 0, 300, 300, 0, 620),
(4, 1, 11, 0, 400, 610, 310, 0), (5, 1, 12, 0, 400, 610, 310, 620), (6, 1, 21, 0, 400, 610, 720, 0),
(7, 1, 22, 0, 400, 610, 720, 620), (8, 1, 31, 0, 400, 610, 1130, 0), (9, 1, 51, 0, 400, 610, 1130, 620),
(10, 1, 61, 0, 400, 1230, 1540, 0);
INSERT INTO DASHFILTROS (ID, ID_DASHBOARD, MACRO, DESC_MACRO, TP_MACRO_PARAM, TIPO_FILTRO, MULTISELECAO,
                         ID_CONSULTA, CODIGO, VALOR_PADRAO, VLR_PADRAO_DATA, VISIVEL, ID_ORDENACAO, REALTIME)
VALUES
(1, 1, 'REGIOES', 'Região', 1, 'TEXTO', 1, 7, 'AND REGIAO IN ({REGIAO})', NULL, NULL, 1, 10, 0),
(2, 1, 'DATA_INI', 'Data inicial', 0, 'DATA', 0, NULL, NULL, '01/01/2000', NULL, 1, 20, 0),
(3, 1, 'DATA_FIM', 'Data final', 0, 'DATA', 0, NULL, NULL, '31/12/2100', NULL, 1, 30, 0);
)sql";

void setUp(const db::ConnectionSettings& settings) {
    db::Connection connection(settings);
    server::Atualizador atualizador(connection, std::filesystem::temp_directory_path());
    atualizador.runSchemaMigration();
    if (!atualizador.errors().empty()) throw std::runtime_error(atualizador.errors().front());
    for (std::string_view rest = kSetupSql; !rest.empty();) {
        // The setup text holds no semicolon inside a statement but at its end.
        const auto end = rest.find(";\n");
        const std::string statement(rest.substr(0, end));
        if (statement.find_first_not_of(" \n") != std::string::npos) connection.execute(statement);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    }
}

// The desktop viewer as the menu opens it, in a page of its own, until its ready step has run.
TfmDashboard& openViewer(test::TestSession& ts, const std::string& pageName) {
    TfmDashboard* frame = nullptr;
    ts.run([&] {
        auto& module = session::UniMainModule(ts.session());
        module.SelectedDashboardId = std::to_string(kDashboard);
        module.SelectedOptionCaption = "Painel de bench";
        frame = &ts.session().createRoot<framework::TUniPage>(pageName).create<TfmDashboard>();
    });
    ts.settle();
    if (!ts.eval([&] { return frame->loaded(); })) throw std::runtime_error("the viewer did not load");
    return *frame;
}

void closeViewer(test::TestSession& ts, TfmDashboard& frame) {
    ts.run([&] { ts.session().destroyRoot(*frame.parent()); });
}

// The viewer's queries whose names start so ("query_": the indicator queries; "QueryFiltro": the bar's
// lists), in page order.
std::vector<TUniQuery*> pageQueries(test::TestSession& ts, TfmDashboard& frame, const std::string& prefix) {
    return ts.eval([&] {
        std::vector<TUniQuery*> queries;
        for (const auto& component : frame.findChild("panelCentral")->components())
            if (auto* query = dynamic_cast<TUniQuery*>(component.get());
                query && query->Component::name().rfind(prefix, 0) == 0)
                queries.push_back(query);
        return queries;
    });
}

// The type a value is bound with, as the server's connections bind it.
Oid wireType(const db::Value& value) {
    switch (value.type()) {
        case db::ValueType::Integer:
            return 20;
        case db::ValueType::Float:
            return 701;
        case db::ValueType::Date:
            return 1114;
        default:
            return 0;
    }
}

// The page's six statements as the server sends them, run raw through libpq one after another on one
// connection: each one's median time.
std::vector<double> rawTimes(const db::ConnectionSettings& settings, const std::vector<TUniQuery*>& queries,
                             int runs) {
    PGconn* conn = PQconnectdb(settings.address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    std::vector<double> times;
    for (TUniQuery* query : queries) {
        const db::PreparedText prepared =
            db::bindParameterMarkers(db::expandMacros(query->sql(), query->macros()));
        std::vector<std::string> texts;
        std::vector<Oid> types;
        for (const auto& name : prepared.parameterNames) {
            texts.push_back(query->param(name).value.wireText());
            types.push_back(wireType(query->param(name).value));
        }
        std::vector<const char*> values;
        for (const auto& text : texts) values.push_back(text.c_str());
        times.push_back(bench::medianOf(runs, {}, [&] {
            PGresult* result = PQexecParams(conn, prepared.text.c_str(), static_cast<int>(values.size()),
                                            types.data(), values.data(), nullptr, nullptr, 0);
            if (PQresultStatus(result) != PGRES_TUPLES_OK) throw std::runtime_error(PQerrorMessage(conn));
            PQclear(result);
        }));
    }
    PQfinish(conn);
    return times;
}

void startModule(test::TestSession& ts, const server::ServerConfig& config, db::ConnectionPool& pool) {
    ts.run([&] {
        auto module = std::make_unique<session::TUniMainModule>(ts.session(), config, pool);
        module->UserKey = kUser;
        ts.session().setModule(std::move(module));
    });
}

void printRow(const char* what, double ms, double sum, double max) {
    std::printf("%-42s %9.1f ms   %5.2f x sum   %5.2f x max\n", what, ms, ms / sum, ms / max);
}

// Resident memory one more open viewer costs in a session, and one more session with its viewer.
bench::Figures memory(const db::ConnectionSettings& settings, const server::ServerConfig& config) {
    return bench::inChild([&] {
        db::ConnectionPool pool(settings, 32);
        std::vector<std::unique_ptr<test::TestSession>> sessions;
        sessions.push_back(std::make_unique<test::TestSession>());
        startModule(*sessions.front(), config, pool);
        openViewer(*sessions.front(), "MainForm0");  // warms the allocator and the pool
        const double before = bench::rssMb();
        for (int p = 1; p <= kPages; ++p) openViewer(*sessions.front(), "MainForm" + std::to_string(p));
        const double afterPages = bench::rssMb();
        for (int s = 0; s < kSessions; ++s) {
            sessions.push_back(std::make_unique<test::TestSession>());
            startModule(*sessions.back(), config, pool);
            openViewer(*sessions.back(), "MainForm");
        }
        const double afterSessions = bench::rssMb();
        sessions.clear();
        return bench::Figures{{"page_mb", (afterPages - before) / kPages},
                              {"session_mb", (afterSessions - afterPages) / kSessions}};
    });
}

void click(test::TestSession& ts, TfmDashboard& frame, const std::string& name) {
    ts.fireHandle(ts.eval([&] { return frame.findChild(name)->handle(); }), "click");
}

// Opens the filter panel and ticks every region or none: the same rows either way, so the raw times still
// compare.
void toggleRegions(test::TestSession& ts, TfmDashboard& frame, int& choice) {
    click(ts, frame, "imgFiltro");
    ts.run([&] {
        auto& regions = dynamic_cast<components::TUniCheckComboBoxBI&>(*frame.findChild("combo1_1"));
        regions.setSelected(
            choice++ % 2 ? std::vector<std::string>{}
                         : std::vector<std::string>{"Centro-Oeste", "Nordeste", "Norte", "Sudeste", "Sul"});
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::ScratchSchema schema("bench_dashboard_");
    const db::ConnectionSettings settings = schema.settings();
    setUp(settings);
    server::ServerConfig config;
    config.connectionsPerSession = static_cast<int>(kPerSession);
    // First, while this process has no lane threads yet: a forked child would inherit the lane pool's
    // bookkeeping without its threads.
    const bench::Figures mb = memory(settings, config);

    db::ConnectionPool pool(settings, 32);
    test::TestSession ts;
    startModule(ts, config, pool);
    TfmDashboard* probe = &openViewer(ts, "MainForm");
    const std::vector<TUniQuery*> queries = pageQueries(ts, *probe, "query_");
    if (queries.size() != kDistinctQueries) throw std::runtime_error("the page lacks some indicator queries");
    const std::vector<double> raw = rawTimes(settings, queries, runs);
    const double list = rawTimes(settings, pageQueries(ts, *probe, "QueryFiltro"), runs).at(0);
    closeViewer(ts, *probe);
    double sum = 0, max = 0;
    for (double t : raw) {
        sum += t;
        max = std::max(max, t);
    }
    TfmDashboard* frame = nullptr;
    const auto open = [&] { frame = &openViewer(ts, "MainForm"); };
    const auto closeLast = [&] {
        if (frame) closeViewer(ts, *frame);
        frame = nullptr;
    };
    const double openMs = bench::medianOf(runs, closeLast, open);
    pool.setParallelLimit(0);
    const double serialMs = bench::medianOf(runs, closeLast, open);
    pool.setParallelLimit(32);
    const double refreshMs = bench::medianOf(runs, {}, [&] { click(ts, *frame, "imgRefresh"); });
    int choice = 0;
    const double filterMs = bench::medianOf(
        runs, [&] { toggleRegions(ts, *frame, choice); },
        [&] {
            click(ts, *frame, "btnFiltro");
            ts.maskReady();
        });
    closeLast();

    std::printf("dashboard: 10 indicators over %d distinct queries, %zu at once per session, %u cores\n",
                kDistinctQueries, kPerSession, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < raw.size(); ++i)
        std::printf("  raw libpq, query %zu                     %9.1f ms\n", i + 1, raw[i]);
    std::printf("%-42s %9.1f ms\n%-42s %9.1f ms\n", "raw libpq: sum of the 6", sum,
                "raw libpq: slowest of the 6", max);
    // The bar's lists must be read before the indicator queries can open filtered by it.
    std::printf("%-42s %9.1f ms\n%-42s %9.1f ms\n", "raw libpq: the bar's region list", list,
                "raw libpq: the list, then the slowest", list + max);
    printRow("open (viewer until ready)", openMs, sum, max);
    std::printf("%-42s %9.2f x (list, then the slowest)\n", "", openMs / (list + max));
    printRow("open, one connection (parallel limit 0)", serialMs, sum, max);
    printRow("filter (\"Filtrar\")", filterMs, sum, max);
    printRow("refresh (\"Atualizar\")", refreshMs, sum, max);
    std::printf("%-42s %9.2f MB\n%-42s %9.2f MB\n", "server memory per open page", mb.at("page_mb"),
                "server memory per session (with its page)", mb.at("session_mb"));
    const bool met = openMs <= 1.2 * max && openMs <= 1.2 * sum;
    std::printf("target open <= 1.2 x max: %s\n", met ? "met" : "NOT met");
    return 0;
}
