// Reloading the account panel's device outline of 1,000 cameras (500 LAN, 500 cloud, both groups
// open) whose stream thumbnails lie on disk (each shown row's cell filled by camera state, its
// thumbnail looked up afresh, the pass ended) beside the bare outline reload of as many rows of
// the same heights with plain label cells: the panel's reload should cost at most twice as much.
#include "BenchRatio.h"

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

struct Model {
    Model() : runLoop(clock), loop(bind(runLoop)), model(*loop), dir("outlinebench") {
        services = ui::Services::Doubles(dir.path(), [](const std::string&) {});
        services.resources = std::make_shared<ui::FolderResources>(app::resourceFolder());
        services.strings = std::make_shared<ui::TableStrings>(app::resourceFolder(), dir.path(), "en");
        app::registerClasses();
        appkit = std::make_unique<ui::appkit::AppKitApplication>(model, services);
    }
    static std::unique_ptr<ui::Loop> bind(RunLoop& rl) {
        rl.bindToCurrentThread();
        return ui::Loop::onRunLoop(rl);
    }
    VirtualClock clock;
    RunLoop runLoop;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    ui::Services services;
    std::unique_ptr<ui::appkit::AppKitApplication> appkit;
};

void BM_DeviceOutlineReload1000(benchmark::State& state) {
    Model m;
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
        m.model.endPass();
    }
    benchmark::DoNotOptimize(panel->outline()->numberOfRows());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
}
BENCHMARK(BM_DeviceOutlineReload1000);

// The bare outline: two groups of label cells, the panel's row heights and size.
struct Bare : ui::OutlineDataSource {
    struct Node {
        std::string name;
        std::vector<Node*> children;
    };
    std::vector<Node> groups{2};
    std::vector<Node> cameras{kCameras};
    Bare() {
        for (int i = 0; i < kCameras; ++i) {
            cameras[size_t(i)].name = "camera " + std::to_string(i);
            groups[size_t(i % 2)].children.push_back(&cameras[size_t(i)]);
        }
    }
    bool isGroup(ui::OutlineItem item) const { return item == &groups[0] || item == &groups[1]; }
    static const Node& of(ui::OutlineItem item) { return *static_cast<const Node*>(item); }
    int numberOfChildren(ui::OutlineView&, ui::OutlineItem item) override {
        return item ? int(of(item).children.size()) : int(groups.size());
    }
    ui::OutlineItem child(ui::OutlineView&, int i, ui::OutlineItem item) override {
        return item ? of(item).children[size_t(i)] : &groups[size_t(i)];
    }
    bool isExpandable(ui::OutlineView&, ui::OutlineItem item) override { return isGroup(item); }
    bool isGroupItem(ui::OutlineView&, ui::OutlineItem item) override { return isGroup(item); }
    double heightOfRowByItem(ui::OutlineView&, ui::OutlineItem item) override { return isGroup(item) ? 32 : 108; }
    std::shared_ptr<ui::View> viewFor(ui::OutlineView& o, ui::OutlineItem item) override {
        auto v = o.makeView("cell", [] { return std::make_shared<ui::Label>("cell"); });
        static_cast<ui::Label&>(*v).setText(of(item).name);
        return v;
    }
};

void BM_BareOutlineReload1000(benchmark::State& state) {
    Model m;
    ui::Window w("devices", {0, 0, kPanelWidth, kPanelHeight});
    auto outline = std::make_shared<ui::OutlineView>("outline", ui::Rect{0, 0, kPanelWidth, kPanelHeight});
    Bare devices;
    outline->setDataSource(&devices);
    w.contentView().addSubview(outline);
    outline->reloadData();
    outline->expandItem(&devices.groups[0]);
    outline->expandItem(&devices.groups[1]);
    for (auto _ : state) {
        outline->reloadData();
        m.model.endPass();
    }
    benchmark::DoNotOptimize(outline->numberOfRows());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
}
BENCHMARK(BM_BareOutlineReload1000);

const bool kRatios = [] {
    vqbench::ratio("device outline reload with thumbnails, 1,000 cameras / bare outline reload",
                   "BM_DeviceOutlineReload1000", "BM_BareOutlineReload1000", "real_time", 0.5);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
