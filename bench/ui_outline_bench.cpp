// Reloading the device outline of 1,000 cameras in two expanded groups (the tree read again, the
// rows of the shown range and a screen made from reused views, the pass ended) beside making 1,000
// label views once each in a container and ending the pass: the reload should cost at most twice
// as much, though it reads the whole tree.
#include "BenchRatio.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/controls/Collections.h"

namespace {

using namespace vq::ui;

constexpr int kCameras = 1000;

struct Model {
    Model() : runLoop(clock), loop(bind(runLoop)), app(*loop) {}
    static std::unique_ptr<Loop> bind(vq::RunLoop& rl) {
        rl.bindToCurrentThread();
        return Loop::onRunLoop(rl);
    }
    vq::VirtualClock clock;
    vq::RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    Application app;
};

struct Camera {
    std::string name;
    bool group = false;
    std::vector<Camera*> children;
};

struct Devices : OutlineDataSource {
    std::vector<Camera> groups{2};
    std::vector<Camera> cameras{kCameras};
    Devices() {
        groups[0].name = "Cloud";
        groups[1].name = "LAN";
        for (auto& g : groups)
            g.group = true;
        for (int i = 0; i < kCameras; ++i) {
            cameras[size_t(i)].name = "camera " + std::to_string(i);
            groups[size_t(i % 2)].children.push_back(&cameras[size_t(i)]);
        }
    }
    static const Camera& of(OutlineItem item) { return *static_cast<const Camera*>(item); }
    int numberOfChildren(OutlineView&, OutlineItem item) override {
        return item ? int(of(item).children.size()) : int(groups.size());
    }
    OutlineItem child(OutlineView&, int i, OutlineItem item) override {
        return item ? of(item).children[size_t(i)] : &groups[size_t(i)];
    }
    bool isExpandable(OutlineView&, OutlineItem item) override { return of(item).group; }
    bool isGroupItem(OutlineView&, OutlineItem item) override { return of(item).group; }
    double heightOfRowByItem(OutlineView&, OutlineItem item) override { return of(item).group ? 17 : 40; }
    std::shared_ptr<View> viewFor(OutlineView& o, OutlineItem item) override {
        auto v = o.makeView("cell", [] { return std::make_shared<Label>("cell"); });
        static_cast<Label&>(*v).setText(of(item).name);
        return v;
    }
};

void BM_OutlineReload1000(benchmark::State& state) {
    Model m;
    Window w("devices", {0, 0, 300, 800});
    auto outline = std::make_shared<OutlineView>("outline", Rect{0, 0, 300, 800});
    Devices devices;
    outline->setDataSource(&devices);
    w.contentView().addSubview(outline);
    outline->reloadData();
    outline->expandItem(&devices.groups[0]);
    outline->expandItem(&devices.groups[1]);
    for (auto _ : state) {
        outline->reloadData();
        m.app.endPass();
    }
    benchmark::DoNotOptimize(outline->numberOfRows());
    state.SetItemsProcessed(int64_t(state.iterations()) * kCameras);
}
BENCHMARK(BM_OutlineReload1000);

void BM_Make1000Views(benchmark::State& state) {
    Model m;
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
