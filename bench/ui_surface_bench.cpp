// The surface view of a full-screen 1280 x 720 pane: the backend's copy of one frame (the
// composited copy of the pane's framebuffer into the view's picture) beside a plain memcpy of the
// framebuffer's bytes into two pictures in turn (target: within 2 times); and, through the Qt backend on its offscreen
// platform with a drawing thread at 30 fps, the time from a frame's blit to the paint that shows it
// (p50 and p99 beside the refresh interval; p99 within two intervals).
#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchRatio.h"
#include "foundation/RunLoop.h"
#include "gdi/Framebuffer.h"
#include "gdi/PixelStore.h"
#include "ui/Application.h"
#include "ui/controls/SurfaceView.h"
#include "ui/qt/QtBackend.h"
#include "w32/windows.h"

namespace {

using namespace vq::ui;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1280, kH = 720;

QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "ui_surface_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND makePane() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "BenchPane";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowExA(0, "BenchPane", "", WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr, nullptr);
}

// A frame's worth of drawing: the whole pane in one colour (the frame number in red and green).
void draw(HWND pane, int frame) {
    RECT r{0, 0, kW, kH};
    HDC dc = GetDC(pane);
    HBRUSH b = CreateSolidBrush(RGB(frame & 0xFF, (frame >> 8) & 0xFF, 0x40));
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(pane, dc);
}

// A one-pixel write: the framebuffer changed, at almost no cost of its own.
void touch(HWND pane, int i) {
    RECT r{0, 0, 1, 1};
    HDC dc = GetDC(pane);
    HBRUSH b = CreateSolidBrush(RGB(i & 0xFF, 0, 0));
    FillRect(dc, &r, b);
    DeleteObject(b);
    ReleaseDC(pane, dc);
}

struct Model {
    explicit Model(vq::Clock& clock) : runLoop(clock), loop(bind(runLoop)), app(*loop) {}
    static std::unique_ptr<Loop> bind(vq::RunLoop& rl) {
        rl.bindToCurrentThread();
        return Loop::onRunLoop(rl);
    }
    vq::RunLoop runLoop;
    std::unique_ptr<Loop> loop;
    Application app;
};

void BM_SurfaceCopy720(benchmark::State& state) {
    vq::VirtualClock clock;
    Model m(clock);
    HWND pane = makePane();
    draw(pane, 1);
    auto view = std::make_shared<SurfaceView>("pane", Rect{0, 0, kW, kH});
    Window w("full", {0, 0, kW, kH}, Borderless);
    w.contentView().addSubview(view);
    view->setSurface(pane);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touch(pane, ++i);
        state.ResumeTiming();
        if (!view->refresh()) state.SkipWithError("no copy");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
    view.reset();
    DestroyWindow(pane);
}
BENCHMARK(BM_SurfaceCopy720);

// The reference: the pane's framebuffer bytes memcpy'd into two pictures in turn, as a view must
// keep the picture shown while the next one is taken (the same bytes moved, cache for cache).
void BM_MemcpyFramebuffer720(benchmark::State& state) {
    vq::VirtualClock clock;
    Model m(clock);
    HWND pane = makePane();
    draw(pane, 1);
    auto store = vq::gdi::KeptWindowStore(pane);
    if (!store) {
        state.SkipWithError("no framebuffer");
        return;
    }
    std::vector<uint8_t> to[2] = {std::vector<uint8_t>(store->bytes.size()), std::vector<uint8_t>(store->bytes.size())};
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        touch(pane, ++i);
        state.ResumeTiming();
        std::lock_guard<std::mutex> lk(store->m);
        memcpy(to[i & 1].data(), store->bytes.data(), store->bytes.size());
        benchmark::DoNotOptimize(to[i & 1].data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 3);
    DestroyWindow(pane);
}
BENCHMARK(BM_MemcpyFramebuffer720);

// Paints of the view's widget: which picture (frame counter) each showed and when.
class PaintWatch final : public QObject {
public:
    PaintWatch(SurfaceView& v, std::function<void(uint64_t)> onPaint) : view_(v), onPaint_(std::move(onPaint)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) onPaint_(view_.frameCounter());
        return false;
    }

private:
    SurfaceView& view_;
    std::function<void(uint64_t)> onPaint_;
};

void BM_BlitToPaintLatency(benchmark::State& state) {
    qtApp();
    Model m(vq::SystemClock::instance());
    auto waiter = std::make_shared<vq::ui::qt::QtWaiter>();
    m.runLoop.setWaiter(waiter);
    HWND pane = makePane();
    auto view = std::make_shared<SurfaceView>("pane", Rect{0, 0, kW, kH});
    Window w("full", {0, 0, kW, kH}, Borderless);
    w.contentView().addSubview(view);
    view->setSurface(pane);
    w.makeKeyAndOrderFront();
    vq::ui::qt::QtBackend backend(m.app);
    m.app.endPass();
    QWidget* widget = backend.widgetFor(*view);
    // Blit times by frame number, and for each copy (frame counter) the newest frame it held.
    std::mutex mu;
    std::vector<Clock::time_point> blitAt(4096);
    std::vector<int> frameOfCopy;
    std::vector<double> latenciesMs;
    std::atomic<int> drawn{0};
    std::atomic<bool> stop{false};
    uint64_t lastPainted = 0;
    PaintWatch watch(*view, [&](uint64_t counter) {
        if (counter == lastPainted) return;
        lastPainted = counter;
        // The frame this copy shows: read back from the picture's first pixel (red, green).
        const SharedPixels& px = view->pixels();
        if (!px.valid()) return;
        const uint8_t* p = px.bytes->data(); // B, G, R
        const int frame = int(p[2]) | int(p[1]) << 8;
        std::lock_guard<std::mutex> lk(mu);
        if (frame > 0 && frame < int(blitAt.size()))
            latenciesMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - blitAt[size_t(frame)]).count());
    });
    if (widget) widget->installEventFilter(&watch);
    for (auto _ : state) {
        std::thread display([&] {
            auto next = Clock::now();
            for (int f = 1; f < int(blitAt.size()) && !stop; ++f) {
                {
                    std::lock_guard<std::mutex> lk(mu);
                    blitAt[size_t(f)] = Clock::now();
                }
                draw(pane, f);
                drawn = f;
                next += std::chrono::microseconds(33333);
                std::this_thread::sleep_until(next);
            }
        });
        m.loop->runForSec(3.0);
        stop = true;
        display.join();
    }
    if (widget) widget->removeEventFilter(&watch);
    std::sort(latenciesMs.begin(), latenciesMs.end());
    auto pct = [&](double q) {
        return latenciesMs.empty() ? 0.0
                                   : latenciesMs[std::min(latenciesMs.size() - 1, size_t(q * latenciesMs.size()))];
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["refresh_ms"] = SurfaceView::kDefaultRefreshSec * 1000;
    state.counters["paints"] = double(latenciesMs.size());
    m.runLoop.setWaiter(nullptr);
    view.reset();
    DestroyWindow(pane);
}
BENCHMARK(BM_BlitToPaintLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool kRatios = [] {
    vqbench::ratio("surface copy of a 1280x720 pane / memcpy of its framebuffer", "BM_SurfaceCopy720",
                   "BM_MemcpyFramebuffer720", "real_time", 0.5);
    vqbench::figure("blit to paint, p50 (ms; the refresh interval is 16.7)", "BM_BlitToPaintLatency/iterations:1",
                    "p50_ms", 0);
    vqbench::figure("blit to paint, p99 (ms; within two refresh intervals)", "BM_BlitToPaintLatency/iterations:1",
                    "p99_ms", 2 * SurfaceView::kDefaultRefreshSec * 1000, vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
