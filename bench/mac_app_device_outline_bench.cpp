// Reloading the account panel's device outline of 1,000 cameras (500 LAN, 500 cloud, both groups
// open) whose stream thumbnails lie on disk (each shown row's cell filled by camera state, its
// thumbnail looked up afresh, the pass ended) beside the bare outline reload of as many rows of
// the same heights with plain label cells: the panel's reload should cost at most twice as much.
#include "BenchRatio.h"
#include "MacAppBenchModel.h"

#include <memory>
#include <string>
#include <vector>

#include "app/AppResources.h"
#include "app/account/VQUserViewController.h"
#include "app/image/ImageFile.h"
#include "app/outline/VQOutlineView.h"
#include "foundation/RunLoop.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"
#include "ui/controls/Collections.h"
#include "ui/services/Folders.h"

namespace {

using namespace vq;

constexpr int kCameras = 1000;
constexpr double kPanelWidth = 240, kPanelHeight = 520;

void BM_DeviceOutlineReload1000(benchmark::State& state) {
    vqbench::MacAppModel m("outlinebench");
    const std::string thumbnails = m.services.folders->thumbnails();
    app::ensureFolder(thumbnails);
    const std::vector<uint8_t> jpeg(2048, 0xAB); // only looked up, never decoded here
    std::vector<sdk::TermDeviceRef> lan, cloud;
    for (int i = 0; i < kCameras; ++i) {
        auto d = sdk::TermDevice::create();
        d->deviceNumber = "VQ" + std::to_string(1000000 + i);
        d->deviceName = "camera " + std::to_string(i);
        d->localDeviceName = d->deviceName;
        d->isOnline = i % 3 == 0;
        d->isLocalDevice = i % 2 == 0;
        d->localDeviceIsOnline = i % 3 == 1;
        app::writeFileReplacing(app::streamThumbnailPath(thumbnails, *d->deviceNumber), jpeg);
        (d->isLocalDevice ? lan : cloud).push_back(d);
    }
    auto panel = std::make_shared<app::VQUserViewController>();
    ui::View* v = panel->view();
    if (!v || !panel->outline()) {
        state.SkipWithError("the panel did not load");
        return;
    }
    ui::Window w("panel", {0, 0, kPanelWidth, kPanelHeight});
    w.contentView().addSubview(v->shared_from_this());
    panel->onLocalSearchIpcamSuccess(lan);
    panel->setInternetTermArray(&cloud);
    panel->willShowDeviceView();
    if (panel->outline()->numberOfRows() != kCameras + 2) {
        state.SkipWithError("the groups are not both open");
        return;
    }
    for (auto _ : state) {
        panel->reloadDeviceOutline();
        m.app.endPass();
    }
    benchmark::DoNotOptimize(panel->outline()->numberOfRows());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
}
BENCHMARK(BM_DeviceOutlineReload1000);

// The bare outline: two groups of label cells, the panel's row heights and size.
void BM_BareOutlineReload1000(benchmark::State& state) {
    vqbench::MacAppModel m("outlinebench");
    vqbench::TwoGroupOutline devices(kCameras, 32, 108);
    vqbench::RunOutlineReload(state, m.app, devices, kPanelWidth, kPanelHeight);
}
BENCHMARK(BM_BareOutlineReload1000);

const bool kRatios = [] {
    vqbench::ratio("device outline reload with thumbnails, 1,000 cameras / bare outline reload",
                   "BM_DeviceOutlineReload1000", "BM_BareOutlineReload1000", "real_time", 0.5);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
