/*
 * UiModel builds the clock, run loop and application a UI benchmark stands on, and TwoGroupOutline
 * feeds an outline view from nodes held in memory. RunOutlineReload joins them: it puts the view
 * in a window, fills it, opens the groups and then times reloads. The view knows the nodes by
 * address alone, handing them back to the data source's methods as items.
 */
#pragma once
// What the UI benchmarks share: the UI model on a virtual clock bound to the running thread, and a
// device outline of two groups of label rows (the cameras alternating between them) reloaded with
// both groups open, each pass ended.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/controls/Collections.h"

namespace vqbench {

struct UiModel {
    // Relies on the members' declaration order: each is built from the one before it and destroyed
    // ahead of it. The run loop is bound to the constructing thread before the UI loop is made on
    // it, so build the model on the thread that runs the benchmark.
    UiModel() : runLoop(clock), loop(bind(runLoop)), app(*loop) {}
    static std::unique_ptr<vq::ui::Loop> bind(vq::RunLoop& rl) {
        rl.bindToCurrentThread();
        return vq::ui::Loop::onRunLoop(rl);
    }
    vq::VirtualClock clock;
    vq::RunLoop runLoop;
    std::unique_ptr<vq::ui::Loop> loop;
    vq::ui::Application app;
};

struct TwoGroupOutline : vq::ui::OutlineDataSource {
    struct Node {
        std::string name;
        bool group = false;
        std::vector<Node*> children;
    };
    // Two default nodes: an int doesn't convert to Node, so the braces choose the vector's size
    // constructor.
    std::vector<Node> groups{2};
    // Sized once in the constructor and not resized after, since the groups' children point into
    // it. A copy of the whole struct would still point at the original's cameras.
    std::vector<Node> cameras;
    double groupHeight, rowHeight;

    TwoGroupOutline(int count, double groupRow, double cameraRow, const std::string& first = "",
                    const std::string& second = "")
        : cameras(size_t(count)), groupHeight(groupRow), rowHeight(cameraRow) {
        groups[0].name = first;
        groups[1].name = second;
        for (auto& g : groups)
            g.group = true;
        for (int i = 0; i < count; ++i) {
            cameras[size_t(i)].name = "camera " + std::to_string(i);
            // Even indices go to the first group and odd ones to the second, so 5 cameras split
            // into 3 and 2.
            groups[size_t(i % 2)].children.push_back(&cameras[size_t(i)]);
        }
    }
    // The item must not be null here; numberOfChildren and child test for null, which stands for
    // the root, before they call this.
    static const Node& of(vq::ui::OutlineItem item) { return *static_cast<const Node*>(item); }
    int numberOfChildren(vq::ui::OutlineView&, vq::ui::OutlineItem item) override {
        return item ? int(of(item).children.size()) : int(groups.size());
    }
    vq::ui::OutlineItem child(vq::ui::OutlineView&, int i, vq::ui::OutlineItem item) override {
        return item ? of(item).children[size_t(i)] : &groups[size_t(i)];
    }
    bool isExpandable(vq::ui::OutlineView&, vq::ui::OutlineItem item) override { return of(item).group; }
    bool isGroupItem(vq::ui::OutlineView&, vq::ui::OutlineItem item) override { return of(item).group; }
    double heightOfRowByItem(vq::ui::OutlineView&, vq::ui::OutlineItem item) override {
        return of(item).group ? groupHeight : rowHeight;
    }
    std::shared_ptr<vq::ui::View> viewFor(vq::ui::OutlineView& o, vq::ui::OutlineItem item) override {
        auto v = o.makeView("cell", [] { return std::make_shared<vq::ui::Label>("cell"); });
        // Set outside the factory, so the text is right for this row whether or not the factory
        // ran. The cast needs every view under "cell" to be a Label.
        static_cast<vq::ui::Label&>(*v).setText(of(item).name);
        return v;
    }
};

// The outline of devices in a window of width by height: both groups opened, then reloaded and
// the pass ended each iteration.
inline void RunOutlineReload(benchmark::State& state, vq::ui::Application& app, TwoGroupOutline& devices, double width,
                             double height) {
    vq::ui::Window w("devices", {0, 0, width, height});
    auto outline = std::make_shared<vq::ui::OutlineView>("outline", vq::ui::Rect{0, 0, width, height});
    outline->setDataSource(&devices);
    w.contentView().addSubview(outline);
    // The first load and the opening of both groups stay ahead of the loop, so their cost isn't
    // timed.
    outline->reloadData();
    outline->expandItem(&devices.groups[0]);
    outline->expandItem(&devices.groups[1]);
    for (auto _ : state) {
        outline->reloadData();
        app.endPass();
    }
    benchmark::DoNotOptimize(outline->numberOfRows());
    // Counts cameras but not the two group rows: 10 iterations over 1000 cameras make 10000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(devices.cameras.size()));
}

} // namespace vqbench
