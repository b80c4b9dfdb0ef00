// The main window's layout of a 25-grid of idle live views (each idle view removed, 25 new ones
// made from their interface file, placed cell by cell, the first selected, the pass ended) beside
// making 25 plain views in a container and ending the pass: the layout should cost at most twice
// as much.
#include "BenchRatio.h"
#include "MacAppBenchModel.h"

#include <memory>

#include "app/AppResources.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace {

using namespace vq;

void BM_GridLayout25(benchmark::State& state) {
    vqbench::MacAppModel m("gridbench");
    auto c = std::make_shared<app::VQMultiVideoWindowController>();
    c->setLocalSearch([] {});
    m.services.defaults->setText(app::kAutoLoginDefault, "yes");
    if (!c->window()) {
        state.SkipWithError("the main window did not load");
        return;
    }
    c->setVideoLayoutType(25);
    for (auto _ : state) {
        c->videoViewLayout();
        m.app.endPass();
    }
    benchmark::DoNotOptimize(c->videoViewControllerArray().size());
    state.SetItemsProcessed(int64_t(state.iterations()) * 25);
    c->releaseWindow();
}
BENCHMARK(BM_GridLayout25);

void BM_Make25Views(benchmark::State& state) {
    vqbench::MacAppModel m("gridbench");
    ui::Window w("grid", {0, 0, 1024, 700});
    auto container = std::make_shared<ui::View>("container", ui::Rect{0, 0, 1024, 700});
    w.contentView().addSubview(container);
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            container->addSubview(
                std::make_shared<ui::View>("cell", ui::Rect{(i % 5) * 204.8, (i / 5) * 140.0, 204.8, 140}));
        m.app.endPass();
        container->removeAllSubviews();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 25);
}
BENCHMARK(BM_Make25Views);

const bool kRatios = [] {
    vqbench::ratio("25-grid layout / making 25 plain views", "BM_GridLayout25", "BM_Make25Views", "real_time", 0.5);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
