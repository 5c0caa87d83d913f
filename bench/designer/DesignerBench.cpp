// The dashboard designer against the desktop viewer, in one run, on the demo sales (scripts/demo-data):
//
// 1. Opening: the demo "Painel de vendas" (loaded from its export file into a scratch schema) opened in the
//    designer until its canvas is built, against the viewer's open of the same dashboard until its ready
//    step ran; both open each distinct stored query once, side by side on the pool.
// 2. A canvas holding 30 components: a drop of one more indicator until it is drawn, and a move of one until
//    its bounds are stored, against the viewer building a page of that one indicator.
// 3. Server memory per placed component (30 drops in a fresh process).
//
//   CORVANE_BENCH_DSN="$(scripts/pg url corvanebi)" build/corvane_bench_designer [RUNS]
//
// Each time is the median of RUNS runs (7 by default). Targets: each ratio <= 1.2.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "dashboard/fmDashboard.hpp"
#include "db/ConnectionPool.hpp"
#include "designer/fmCriaDashboard.hpp"
#include "framework/widgets/TUniPage.hpp"
#include "server/Atualizador.hpp"
#include "server/Config.hpp"
#include "session/MainModule.hpp"
#include "session/Menus.hpp"
#include "support/Measure.hpp"
#include "support/ScratchSchema.hpp"
#include "support/TestSession.hpp"
#include "transfer/DashboardImport.hpp"

using namespace corvane;
using framework::TUniQuery;
using framework::Widget;

namespace {

constexpr std::int64_t kSalesDashboard = 99650;
constexpr std::int64_t kCanvasDashboard = 1;
constexpr std::int64_t kOneIndicatorDashboard = 2;
constexpr std::int64_t kDroppedIndicator = 99302;  // "Vendas por região", a chart
constexpr int kPlaced = 30;
constexpr const char* kUser = "bench";

// The demo sales dashboard from its export file, an empty dashboard for the canvas and one that places only
// the dropped indicator, for the viewer.
void setUp(const db::ConnectionSettings& settings) {
    db::Connection connection(settings);
    server::Atualizador atualizador(connection, std::filesystem::temp_directory_path());
    atualizador.runSchemaMigration();
    if (!atualizador.errors().empty()) throw std::runtime_error(atualizador.errors().front());
    session::seedDefaultMenus(connection);
    const std::filesystem::path file =
        std::filesystem::path(CORVANE_SOURCE_DIR) / "scripts/demo/Painel de vendas.txt";
    transfer::ImportOptions options;
    options.createMissing = true;
    transfer::importDashboardFile(connection, file, std::filesystem::file_size(file), options);
    connection.execute(
        "INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (1, 'Canvas', 99000), (2, 'Um', "
        "99000)");
    connection.execute(
        "INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, TOP, \"left\", LARGURA, "
        "ALTURA) "
        "VALUES (5, 2, 99302, 0, 0, 0, 600, 400)");
}

void startModule(test::TestSession& ts, const server::ServerConfig& config, db::ConnectionPool& pool) {
    ts.run([&] {
        auto module = std::make_unique<session::TUniMainModule>(ts.session(), config, pool);
        module->UserKey = kUser;
        ts.session().setModule(std::move(module));
    });
}

// The viewer as the menu opens it, in a page of its own, until its ready step has run; then closed.
void openViewer(test::TestSession& ts, std::int64_t dashboard) {
    Widget* page = nullptr;
    ts.run([&] {
        auto& module = session::UniMainModule(ts.session());
        module.SelectedDashboardId = std::to_string(dashboard);
        module.SelectedOptionCaption = "Painel";
        page = &ts.session().createRoot<framework::TUniPage>("MainForm");
        page->create<dashboard::TfmDashboard>();
    });
    ts.settle();
    ts.run([&] { ts.session().destroyRoot(*page); });
}

designer::TfmCriaDashboard& openDesigner(test::TestSession& ts, std::int64_t dashboard) {
    designer::TfmCriaDashboard* form = nullptr;
    ts.run([&] {
        auto& module = session::UniMainModule(ts.session());
        module.EditedDashboardId = std::to_string(dashboard);
        module.SelectedOptionCaption = "Painel";
        form = &ts.session().createRoot<designer::TfmCriaDashboard>();
        form->showModal();
    });
    ts.settle();
    return *form;
}

void closeDesigner(test::TestSession& ts, designer::TfmCriaDashboard& form) {
    ts.run([&] { ts.session().destroyRoot(form); });
}

int canvasQueries(test::TestSession& ts, designer::TfmCriaDashboard& form) {
    return ts.eval([&] {
        int count = 0;
        for (const auto& component : form.canvas().components())
            if (auto* query = dynamic_cast<TUniQuery*>(component.get());
                query && query->Component::name().rfind("query_", 0) == 0)
                ++count;
        return count;
    });
}

// One drop of the indicator's row onto the canvas, as the browser sends it, until its batch is recorded.
void drop(test::TestSession& ts, designer::TfmCriaDashboard& form, int at) {
    ts.run([&] {
        auto& indicators = dynamic_cast<framework::TUniDBGrid&>(*form.findChild("UniDBGrid1"));
        indicators.dataSet()->locate("ID", db::Value(kDroppedIndicator));
        form.dropRow("UniDBGrid1", std::to_string(20 + 7 * at) + ".4", std::to_string(10 + 5 * at) + ".6");
    });
}

std::string lastComponentName(test::TestSession& ts, designer::TfmCriaDashboard& form) {
    return ts.eval([&] { return form.canvas().children().back()->name(); });
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    bench::ScratchSchema schema("bench_designer_");
    const db::ConnectionSettings settings = schema.settings();
    setUp(settings);
    server::ServerConfig config;

    const bench::Figures memory = bench::inChild([&] {
        db::ConnectionPool pool(settings, 32);
        test::TestSession ts;
        startModule(ts, config, pool);
        auto& form = openDesigner(ts, kCanvasDashboard);
        drop(ts, form, 0);  // warms the allocator and the pool
        const double before = bench::rssMb();
        for (int i = 1; i <= kPlaced; ++i) drop(ts, form, i);
        return bench::Figures{{"component_kb", (bench::rssMb() - before) * 1024 / kPlaced}};
    });

    db::ConnectionPool pool(settings, 32);
    test::TestSession ts;
    startModule(ts, config, pool);

    // 1. Opening the sales dashboard.
    openViewer(ts, kSalesDashboard);  // warms the pool and the database's caches
    const double viewerOpen = bench::medianOf(runs, {}, [&] { openViewer(ts, kSalesDashboard); });
    designer::TfmCriaDashboard* form = nullptr;
    const auto closeForm = [&] {
        if (form) closeDesigner(ts, *form);
        form = nullptr;
    };
    const double designerOpen =
        bench::medianOf(runs, closeForm, [&] { form = &openDesigner(ts, kSalesDashboard); });
    const int queries = canvasQueries(ts, *form);
    closeForm();

    // 2. The canvas with 30 components.
    form = &openDesigner(ts, kCanvasDashboard);
    for (int i = 0; i < kPlaced; ++i) drop(ts, *form, i);
    const double viewerDraw = bench::medianOf(runs, {}, [&] { openViewer(ts, kOneIndicatorDashboard); });
    int at = kPlaced;
    const double dropMs = bench::medianOf(runs, {}, [&] { drop(ts, *form, at++); });
    const std::string moved = lastComponentName(ts, *form);
    int step = 0;
    const double moveMs = bench::medianOf(runs, {}, [&] {
        ++step;
        ts.ajax(moved, "move", {{"x", std::to_string(100 + step) + ".5"}, {"y", "40"}});
    });
    const int storedLeft = ts.eval([&] { return designer::canvasPlacements(form->canvas()).back().left; });
    closeForm();

    std::printf("designer bench: %d runs (medians)\n", runs);
    std::printf("%-52s %9.1f ms\n", "viewer: open \"Painel de vendas\" until ready", viewerOpen);
    std::printf("%-52s %9.1f ms   %5.2f x viewer   (%d distinct queries on the canvas)\n",
                "designer: open \"Painel de vendas\"", designerOpen, designerOpen / viewerOpen, queries);
    std::printf("%-52s %9.1f ms\n", "viewer: a page of the one chart, until ready", viewerDraw);
    std::printf("%-52s %9.1f ms   %5.2f x viewer\n", "designer: drop onto 30 components until drawn", dropMs,
                dropMs / viewerDraw);
    std::printf("%-52s %9.1f ms   %5.2f x viewer   (stored left %d)\n",
                "designer: move until its bounds are kept", moveMs, moveMs / viewerDraw, storedLeft);
    std::printf("%-52s %9.1f KB\n", "server memory per placed component", memory.at("component_kb"));
    return 0;
}
