// A 10-indicator dashboard over 6 stored queries of different weights on the --big sales data (3 M rows):
// server time to open its page (every query run side by side and its views told), to apply a filter from
// the bar and to refresh, against the sum and the maximum of the same 6 statements run raw through libpq in
// the same run; then the server memory one open page and one session of that dashboard cost.
//
//   scripts/demo-data corvanebi --big
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_dashboard [RUNS]
//
// The dashboard (queries, filters) lives in a scratch schema the bench migrates and drops again; the
// sales table comes from public. Each time is the median of RUNS runs (5 by default). Targets: open
// <= 1.2 x the slowest raw statement on 4+ cores, and never worse than 1.2 x their sum.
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
#include "dashboard/DashboardFilters.hpp"
#include "db/ConnectionPool.hpp"
#include "db/SqlText.hpp"
#include "framework/RecordActions.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "server/Atualizador.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "support/Measure.hpp"
#include "support/TestSession.hpp"

using namespace corvane;
using dashboard::PageDataSource;
using framework::TUniQuery;
using framework::Widget;

namespace {

constexpr std::int64_t kDashboard = 1;
constexpr const char* kUser = "bench";
constexpr std::size_t kPerSession = 4;
constexpr int kPages = 4;
constexpr int kSessions = 4;

// Six stored queries, from a full-table breakdown by day down to a 50-row lookup by key; every one takes
// the bar's region macro and date range. Ten indicators show them: 1, 2 and 3 twice, 4 twice more.
const char* const kSetupSql = R"sql(
INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Bench');
INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Painel de bench', 1);
INSERT INTO CADCONSULTA (ID, DESCRICAO, ID_CATEGORIA, FILTRO, QUERY) VALUES
(1, 'Vendas por dia', 1, 0, $q$SELECT DATA_VENDA, SUM(VALOR) AS VALOR, SUM(QUANTIDADE) AS ITENS
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY DATA_VENDA ORDER BY 1$q$),
(2, 'Vendedores', 1, 0, $q$SELECT FILIAL, VENDEDOR, SUM(VALOR) AS VALOR, SUM(QUANTIDADE) AS ITENS
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES
 GROUP BY FILIAL, VENDEDOR ORDER BY 3 DESC$q$),
(3, 'Produtos', 1, 0, $q$SELECT PRODUTO, SUM(QUANTIDADE) AS ITENS, ROUND(AVG(VALOR), 2) AS TICKET
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY PRODUTO ORDER BY 2 DESC$q$),
(4, 'Resumo', 1, 0, $q$SELECT SUM(VALOR) AS VALOR_TOTAL, COUNT(*) AS QTD_VENDAS
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES$q$),
(5, 'Estados por mês', 1, 0, $q$SELECT ESTADO, DATE_TRUNC('month', DATA_VENDA) AS MES, SUM(VALOR) AS VALOR
  FROM VENDAS WHERE DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES GROUP BY 1, 2 ORDER BY 1, 2$q$),
(6, 'Últimas vendas', 1, 0, $q$SELECT ID, DATA_VENDA, FILIAL, VALOR FROM VENDAS
 WHERE ID > 2999950 AND DATA_VENDA BETWEEN TO_DATE(:DATA_INI, 'DD/MM/YYYY') AND TO_DATE(:DATA_FIM, 'DD/MM/YYYY') &REGIOES ORDER BY ID$q$),
(7, 'Regiões', 1, 1, $q$SELECT DISTINCT REGIAO AS ID, REGIAO AS DESCRICAO FROM VENDAS ORDER BY 1$q$);
INSERT INTO DASHFILTROS (ID, ID_DASHBOARD, MACRO, DESC_MACRO, TP_MACRO_PARAM, TIPO_FILTRO, MULTISELECAO,
                         ID_CONSULTA, CODIGO, VALOR_PADRAO, VLR_PADRAO_DATA, VISIVEL, ID_ORDENACAO, REALTIME)
VALUES
(1, 1, 'REGIOES', 'Região', 1, 'TEXTO', 1, 7, 'AND REGIAO IN ({REGIAO})', NULL, NULL, 1, 10, 0),
(2, 1, 'DATA_INI', 'Data inicial', 0, 'DATA', 0, NULL, NULL, NULL, NULL, 1, 20, 0),
(3, 1, 'DATA_FIM', 'Data final', 0, 'DATA', 0, NULL, NULL, NULL, NULL, 1, 30, 0);
)sql";
const int kIndicatorQuery[10] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 5};  // plus query 6 below: 6 distinct
constexpr int kDistinctQueries = 6;

std::string dsn() {
    return bench::benchDsn();
}

// The dashboard's tables in a schema of their own, first on the search path, with public behind it.
class ScratchSchema {
  public:
    ScratchSchema() : name_("bench_dashboard_" + std::to_string(getpid())), admin_({dsn(), "", ""}) {
        admin_.execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
        admin_.execute("CREATE SCHEMA " + name_);
    }
    ~ScratchSchema() { admin_.execute("DROP SCHEMA " + name_ + " CASCADE"); }
    db::ConnectionSettings settings() const {
        return {dsn() + " options='-csearch_path=" + name_ + ",public'", "", ""};
    }

  private:
    std::string name_;
    db::Connection admin_;
};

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

std::string storedQuery(db::Connection& connection, int id) {
    return std::string(
        connection.execute("SELECT QUERY FROM CADCONSULTA WHERE ID = :ID", {{"ID", id}}).value(0, 0));
}

// An indicator's view: reads every row of its query whenever it changes, as a chart takes its snapshot.
class IndicatorView : public framework::DataLink {
  public:
    std::size_t cells = 0;

  private:
    void dataEvent(framework::DataEvent event) override {
        db::Query* query = dataSet();
        if (!framework::changesRows(event) || !query || !query->isOpen()) return;
        cells = 0;
        for (query->first(); !query->eof(); query->next())
            for (int f = 0; f < static_cast<int>(query->fieldDefs().size()); ++f)
                cells += query->field(f).asString().size();
    }
};

// One open dashboard page: its filter bar, one query per distinct stored query, ten views.
struct Page {
    Widget* root = nullptr;
    Widget* bar = nullptr;
    Widget* panel = nullptr;
    std::unique_ptr<db::Query> barQuery;
    std::vector<TUniQuery*> queries;
    std::vector<std::unique_ptr<IndicatorView>> views;
};

std::unique_ptr<Page> makePage(test::TestSession& ts, const std::string& name) {
    auto page = std::make_unique<Page>();
    ts.run([&] {
        auto& module = session::UniMainModule(ts.session());
        auto& root = ts.session().createRoot<framework::TUniPage>(name);
        page->root = &root;
        page->panel = &root.create<framework::TUniPanel>("pnlCentral");
        page->bar = &root.create<framework::TUniPanel>("pnlFiltros");
        page->barQuery = std::make_unique<db::Query>(module.UniConnection());
        dashboard::buildFilterControls(kDashboard, kUser, *page->bar, *page->barQuery, *page->panel);
        std::vector<PageDataSource*> sources;
        for (int id = 1; id <= kDistinctQueries; ++id) {
            auto& query = page->panel->own<TUniQuery>("Query" + std::to_string(id) + "_" + std::to_string(id),
                                                      module.UniConnection());
            query.setSql(storedQuery(module.UniConnection(), id));
            page->queries.push_back(&query);
            sources.push_back(&page->panel->own<PageDataSource>("ds" + std::to_string(id), &query));
        }
        for (int indicator : kIndicatorQuery) {
            page->views.push_back(std::make_unique<IndicatorView>());
            page->views.back()->setDataSource(sources[static_cast<std::size_t>(indicator - 1)]);
        }
        // Every sale: the whole table is the load.
        dynamic_cast<framework::TUniDatePicker&>(*root.findChild("dataPicker2_2")).setText("01/01/2000");
        dynamic_cast<framework::TUniDatePicker&>(*root.findChild("dataPicker3_3")).setText("31/12/2100");
        dashboard::applyFilters(*page->bar, *page->barQuery,
                                *page->panel);  // the page opens with the bar's state
    });
    return page;
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianOf(int runs, const std::function<void()>& before, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before) before();
        const auto start = bench::Clock::now();
        work();
        times.push_back(bench::msSince(start));
    }
    return median(times);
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
std::vector<double> rawTimes(const db::ConnectionSettings& settings, const Page& page, int runs) {
    PGconn* conn = PQconnectdb(settings.address.c_str());
    if (PQstatus(conn) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(conn));
    std::vector<double> times;
    for (TUniQuery* query : page.queries) {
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
        times.push_back(medianOf(runs, {}, [&] {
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

void closeAll(test::TestSession& ts, Page& page) {
    ts.run([&] {
        for (TUniQuery* query : page.queries) query->close();
    });
}

void printRow(const char* what, double ms, double sum, double max) {
    std::printf("%-42s %9.1f ms   %5.2f x sum   %5.2f x max\n", what, ms, ms / sum, ms / max);
}

// Resident memory one more open page costs in a session, and one more session with its page.
bench::Figures memory(const db::ConnectionSettings& settings, const server::ServerConfig& config) {
    return bench::inChild([&] {
        db::ConnectionPool pool(settings, 32);
        std::vector<std::unique_ptr<test::TestSession>> sessions;
        std::vector<std::unique_ptr<Page>> pages;
        sessions.push_back(std::make_unique<test::TestSession>());
        startModule(*sessions.front(), config, pool);
        pages.push_back(makePage(*sessions.front(), "fmDashboard0"));  // warms the allocator and the pool
        const double before = bench::rssMb();
        for (int p = 1; p <= kPages; ++p)
            pages.push_back(makePage(*sessions.front(), "fmDashboard" + std::to_string(p)));
        const double afterPages = bench::rssMb();
        for (int s = 0; s < kSessions; ++s) {
            sessions.push_back(std::make_unique<test::TestSession>());
            startModule(*sessions.back(), config, pool);
            pages.push_back(makePage(*sessions.back(), "fmDashboard"));
        }
        const double afterSessions = bench::rssMb();
        bench::Figures figures{{"page_mb", (afterPages - before) / kPages},
                               {"session_mb", (afterSessions - afterPages) / kSessions}};
        pages.clear();
        sessions.clear();
        return figures;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ScratchSchema schema;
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
    auto page = makePage(ts, "fmDashboard");

    const std::vector<double> raw = rawTimes(settings, *page, runs);
    double sum = 0, max = 0;
    for (double t : raw) {
        sum += t;
        max = std::max(max, t);
    }
    const auto open = [&] { ts.run([&] { dashboard::runIndicatorQueries(*page->panel, page->queries); }); };
    const double openMs = medianOf(
        runs, [&] { closeAll(ts, *page); }, open);
    pool.setParallelLimit(0);
    const double serialMs = medianOf(
        runs, [&] { closeAll(ts, *page); }, open);
    pool.setParallelLimit(32);
    const double refreshMs =
        medianOf(runs, {}, [&] { ts.run([&] { dashboard::refreshIndicators(*page->panel); }); });
    int choice = 0;
    const double filterMs = medianOf(
        runs,
        [&] {
            ts.run([&] {
                auto& regions =
                    dynamic_cast<components::TUniCheckComboBoxBI&>(*page->root->findChild("combo1_1"));
                // Every region, or none: the same rows either way, so the raw times still compare.
                regions.setSelected(choice++ % 2 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Centro-Oeste", "Nordeste",
                                                                            "Norte", "Sudeste", "Sul"});
            });
        },
        [&] { ts.run([&] { dashboard::applyFilters(*page->bar, *page->barQuery, *page->panel); }); });

    std::printf("dashboard: 10 indicators over %d distinct queries, %zu at once per session, %u cores\n",
                kDistinctQueries, kPerSession, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < raw.size(); ++i)
        std::printf("  raw libpq, query %zu                     %9.1f ms\n", i + 1, raw[i]);
    std::printf("%-42s %9.1f ms\n%-42s %9.1f ms\n", "raw libpq: sum of the 6", sum,
                "raw libpq: slowest of the 6", max);
    printRow("open (runIndicatorQueries)", openMs, sum, max);
    printRow("open, one connection (parallel limit 0)", serialMs, sum, max);
    printRow("filter (applyFilters)", filterMs, sum, max);
    printRow("refresh (refreshIndicators)", refreshMs, sum, max);
    std::printf("%-42s %9.2f MB\n%-42s %9.2f MB\n", "server memory per open page", mb.at("page_mb"),
                "server memory per session (with its page)", mb.at("session_mb"));
    const bool met = openMs <= 1.2 * max && openMs <= 1.2 * sum;
    std::printf("target open <= 1.2 x max: %s\n", met ? "met" : "NOT met");
    page.reset();
    return 0;
}
