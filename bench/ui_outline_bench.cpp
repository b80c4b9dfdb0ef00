// Reloading the device outline of 1,000 cameras in two expanded groups (the tree read again, the
// rows of the shown range and a screen made from reused views, the pass ended) beside making 1,000
// label views once each in a container and ending the pass: the reload should cost at most twice
// as much, though it reads the whole tree.
#include "BenchRatio.h"
#include "UiBenchModel.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/controls/Collections.h"

namespace {

using namespace vq::ui;

constexpr int kCameras = 1000;

void BM_OutlineReload1000(benchmark::State& state) {
    vqbench::UiModel m;
    vqbench::TwoGroupOutline devices(kCameras, 17, 40, "Cloud", "LAN");
    vqbench::RunOutlineReload(state, m.app, devices, 300, 800);
}
BENCHMARK(BM_OutlineReload1000);

void BM_Make1000Views(benchmark::State& state) {
    vqbench::UiModel m;
    Window w("devices", {0, 0, 300, 800});
    auto container = std::make_shared<View>("container", Rect{0, 0, 300, 800});
    w.contentView().addSubview(container);
    for (auto _ : state) {
        for (int i = 0; i < kCameras; ++i) {
            auto v = std::make_shared<Label>("cell", Rect{0, double(i) * 40, 300, 40});
            v->setText("camera");
            container->addSubview(std::move(v));
        }
        m.app.endPass();
        container->removeAllSubviews();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
}
BENCHMARK(BM_Make1000Views);

const bool kRatios = [] {
    vqbench::ratio("outline reload, 1,000 cameras / making 1,000 views", "BM_OutlineReload1000", "BM_Make1000Views",
                   "real_time", 0.5);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
