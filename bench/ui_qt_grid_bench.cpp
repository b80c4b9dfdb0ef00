// A 25-view grid of 640 x 480 RGB pictures, a new picture in every view per step (one step of a
// 25 fps wall), through the Qt backend: the pictures set on the model's image views, the pass
// ended (the journal read, the widgets updated) and the window painted on Qt's offscreen platform.
// Beside it the same QImages painted straight into an image of the window's size: the backend
// should cost at most 1.5 times as much CPU time (the process's: Qt paints on threads too).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <ctime>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/controls/Controls.h"
#include "ui/qt/QtBackend.h"

namespace {

using namespace vq::ui;

constexpr int kSide = 5; // 5 x 5 views
constexpr int kPicW = 640, kPicH = 480;
constexpr int kCellW = 160, kCellH = 120;

// The process's CPU time, Qt's painting threads included.
double processCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "ui_qt_grid_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Two pictures per view, alternating, so that every step shows a new one.
std::vector<SharedPixels> pictures() {
    std::vector<SharedPixels> out;
    for (int i = 0; i < 2 * kSide * kSide; ++i) {
        auto bytes = std::make_shared<std::vector<uint8_t>>(size_t(kPicW) * kPicH * 3);
        for (size_t b = 0; b < bytes->size(); ++b)
            (*bytes)[b] = uint8_t((b * 7 + size_t(i) * 31) & 0xff);
        out.push_back({bytes, kPicW, kPicH, kPicW * 3, PixelFormat::RGB24});
    }
    return out;
}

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

void BM_QtGrid25(benchmark::State& state) {
    qtApp();
    Model m;
    Window w("wall", {0, 0, kSide * kCellW, kSide * kCellH + Window::kTitleBarHeight});
    std::vector<std::shared_ptr<ImageView>> views;
    for (int i = 0; i < kSide * kSide; ++i) {
        auto v = std::make_shared<ImageView>(
            "pane", Rect{double(i % kSide * kCellW), double(i / kSide * kCellH), double(kCellW), double(kCellH)});
        w.contentView().addSubview(v);
        views.push_back(v);
    }
    w.makeKeyAndOrderFront();
    vq::ui::qt::QtBackend backend(m.app);
    m.app.endPass();
    QWidget* top = backend.widgetFor(w);
    const auto pics = pictures();
    // The window painted by its widgets into an image of its size, as a backing store would be.
    QImage target(top->size(), QImage::Format_ARGB32_Premultiplied);
    size_t step = 0;
    const double cpu0 = processCpuUs();
    for (auto _ : state) {
        for (size_t i = 0; i < views.size(); ++i)
            views[i]->setPixels(pics[(step % 2) * views.size() + i]);
        m.app.endPass();
        top->render(&target);
        ++step;
    }
    state.counters["cpu_us"] = (processCpuUs() - cpu0) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_QtGrid25);

void BM_PaintQImages25(benchmark::State& state) {
    qtApp();
    const auto pics = pictures();
    QImage target(kSide * kCellW, kSide * kCellH + int(Window::kTitleBarHeight), QImage::Format_ARGB32_Premultiplied);
    size_t step = 0;
    const double cpu0 = processCpuUs();
    for (auto _ : state) {
        QPainter p(&target);
        for (int i = 0; i < kSide * kSide; ++i) {
            const SharedPixels& px = pics[(step % 2) * kSide * kSide + size_t(i)];
            const QImage img(px.bytes->data(), px.width, px.height, px.stride, QImage::Format_RGB888);
            p.drawImage(QRect(i % kSide * kCellW, i / kSide * kCellH, kCellW, kCellH), img);
        }
        ++step;
    }
    state.counters["cpu_us"] = (processCpuUs() - cpu0) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PaintQImages25);

const bool kRatios = [] {
    vqbench::ratio("Qt backend grid of 25 pictures / painting the QImages straight", "BM_QtGrid25", "BM_PaintQImages25",
                   "cpu_us", 1.5, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
