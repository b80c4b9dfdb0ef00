// The surface view: a Win32-layer window's framebuffers copied at most once per refresh and only
// when they changed, input handed to the window through the input bridge, and a drawing thread
// that never waits for a stalled UI thread.
#include "ui/controls/SurfaceView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "UiRig.h"
#include "gdi/Framebuffer.h"
#include "testsupport/Wait.h"

using namespace vq;
using namespace vq::ui;

namespace {

struct Heard {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Heard>* heard = nullptr;

LRESULT paneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (heard && ((msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || msg == WM_KEYDOWN || msg == WM_KEYUP))
        heard->push_back({hwnd, msg, wParam, lParam});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void fill(HWND hwnd, COLORREF colour) {
    RECT c{};
    GetClientRect(hwnd, &c);
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &c, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

// B, G, R of a pixel of the view's picture.
uint32_t pixelAt(const SharedPixels& px, int x, int y) {
    const uint8_t* p = px.bytes->data() + static_cast<size_t>(y) * px.stride + static_cast<size_t>(x) * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A control window at (300, 200) on the Win32 side with a pane child; the model window shows the
// control in a surface view at half its size.
struct SurfaceRig : vq::ui::test::UiRig {
    SurfaceRig() {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = paneProc;
        wc.lpszClassName = "SurfacePane";
        RegisterClassA(&wc);
        control =
            CreateWindowExA(0, "SurfacePane", "", WS_VISIBLE, 300, 200, 320, 240, nullptr, nullptr, nullptr, nullptr);
        pane = CreateWindowExA(0, "SurfacePane", "", WS_VISIBLE | WS_CHILD, 160, 0, 160, 120, control, nullptr, nullptr,
                               nullptr);
        win = std::make_unique<Window>("dialog", Rect{0, 0, 400, 300});
        view = std::make_shared<SurfaceView>("video", Rect{20, 30, 160, 120});
        win->contentView().addSubview(view);
        win->makeKeyAndOrderFront();
        heard = &log;
    }
    ~SurfaceRig() {
        heard = nullptr;
        view.reset();
        win.reset();
        DestroyWindow(control);
        UnregisterClassA("SurfacePane", nullptr);
    }
    void advance(double sec) { loop->runForSec(sec); }
    HWND control = nullptr, pane = nullptr;
    std::unique_ptr<Window> win;
    std::shared_ptr<SurfaceView> view;
    std::vector<Heard> log;
};

TEST(SurfaceView, ShowsTheCompositedWindowAtMostOncePerRefreshAndOnlyWhenItChanged) {
    SurfaceRig r;
    ASSERT_TRUE(r.control && r.pane);
    fill(r.control, RGB(0, 0, 255));
    fill(r.pane, RGB(0, 255, 0));
    r.view->setSurface(r.control);
    ASSERT_EQ(r.view->copies(), 1u);
    ASSERT_EQ(r.view->source(), ImageView::Source::Pixels);
    const SharedPixels& px = r.view->pixels();
    EXPECT_EQ(px.width, 320);
    EXPECT_EQ(px.height, 240);
    EXPECT_EQ(px.format, PixelFormat::BGR24);
    EXPECT_EQ(pixelAt(px, 10, 10), 0x0000FFu);
    EXPECT_EQ(pixelAt(px, 200, 10), 0x00FF00u);
    // Nothing drawn: a second of refreshes copies nothing.
    r.advance(1.0);
    EXPECT_EQ(r.view->copies(), 1u);
    // Ten fills between two refreshes: one copy, showing the last.
    for (int i = 0; i < 10; ++i)
        fill(r.pane, RGB(i, 0, 0));
    EXPECT_EQ(r.view->copies(), 1u);
    r.advance(SurfaceView::kDefaultRefreshSec * 1.01);
    EXPECT_EQ(r.view->copies(), 2u);
    EXPECT_EQ(pixelAt(r.view->pixels(), 200, 10), 0x090000u);
    EXPECT_EQ(r.view->frameCounter(), 2u);
    // Moving the child changes the picture too.
    MoveWindow(r.pane, 0, 0, 160, 120, FALSE);
    r.advance(SurfaceView::kDefaultRefreshSec * 1.01);
    EXPECT_EQ(r.view->copies(), 3u);
    EXPECT_EQ(pixelAt(r.view->pixels(), 10, 10), 0x090000u);
    EXPECT_EQ(pixelAt(r.view->pixels(), 200, 10), 0x0000FFu);
    // The window gone: the view shows nothing and stops copying.
    DestroyWindow(r.control);
    r.advance(SurfaceView::kDefaultRefreshSec * 2);
    EXPECT_EQ(r.view->surface(), nullptr);
    EXPECT_EQ(r.view->source(), ImageView::Source::None);
}

TEST(SurfaceView, PointerAndKeysReachTheChildMostWindowThroughTheBridge) {
    SurfaceRig r;
    r.view->setSurface(r.control);
    // The view is half the window's size: its point (100, 20) is the window's (200, 40), in the pane
    // at (40, 40). Two clicks within the double-click time make a double click there.
    const Point at = r.win->convertToScreen(r.view->convertToWindow({100, 20}));
    for (int i = 0; i < 2; ++i) {
        r.app.mouse(EventType::MouseDown, at);
        r.app.mouse(EventType::MouseUp, at);
    }
    ASSERT_EQ(r.log.size(), 4u);
    const UINT expected[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.log[i].hwnd, r.pane) << i;
        EXPECT_EQ(r.log[i].msg, expected[i]) << i;
        EXPECT_EQ(GET_X_LPARAM(r.log[i].lParam), 40) << i;
        EXPECT_EQ(GET_Y_LPARAM(r.log[i].lParam), 40) << i;
    }
    EXPECT_EQ(r.win->firstResponder(), r.view.get());
    // Escape, as the model delivers it to the first responder, posted to the active window.
    r.log.clear();
    r.app.key(EventType::KeyDown, Key::Escape);
    r.app.key(EventType::KeyUp, Key::Escape);
    MSG m;
    for (int i = 0; i < 10 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
        DispatchMessageA(&m);
    ASSERT_EQ(r.log.size(), 2u);
    EXPECT_EQ(r.log[0].hwnd, r.control);
    EXPECT_EQ(r.log[0].msg, UINT(WM_KEYDOWN));
    EXPECT_EQ(r.log[0].wParam, WPARAM(VK_ESCAPE));
    EXPECT_EQ(r.log[1].msg, UINT(WM_KEYUP));
}

// A pane drawn at 30 fps by its own thread while the UI thread stalls for 200 ms: no draw waits for
// the UI thread, and the first refresh after the stall shows the newest picture.
TEST(SurfaceView, ADrawingThreadNeverWaitsForAStalledUiThread) {
    RunLoop runLoop; // the real clock: real threads, real stall
    runLoop.bindToCurrentThread();
    auto loop = Loop::onRunLoop(runLoop);
    Application app(*loop);
    WNDCLASSA wc{};
    wc.lpfnWndProc = paneProc;
    wc.lpszClassName = "StalledPane";
    RegisterClassA(&wc);
    HWND pane = CreateWindowExA(0, "StalledPane", "", WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pane);
    Window win("video", Rect{0, 0, 640, 360});
    auto view = std::make_shared<SurfaceView>("pane", Rect{0, 0, 640, 360});
    win.contentView().addSubview(view);
    view->setSurface(pane);
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::atomic<int64_t> longestUs{0};
    std::thread display([&] {
        using namespace std::chrono;
        auto next = steady_clock::now();
        for (int i = 1; i <= 300 && !stop; ++i) {
            const auto t0 = steady_clock::now();
            fill(pane, RGB(i & 0xFF, i >> 8, 7));
            const int64_t us = duration_cast<microseconds>(steady_clock::now() - t0).count();
            if (us > longestUs) longestUs = us;
            drawn = i;
            next += milliseconds(33);
            std::this_thread::sleep_until(next);
        }
    });
    ASSERT_TRUE(loop->runUntil([&] { return drawn >= 3; }, 5));
    int atStallEnd = 0;
    loop->post([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the stall
        atStallEnd = drawn;
    });
    const uint64_t before = view->copies();
    ASSERT_TRUE(loop->runUntil([&] { return atStallEnd > 0 && view->copies() > before; }, 5));
    const int newest = drawn;
    stop = true;
    display.join();
    // The frames drawn during the stall went on at their pace (about six of them).
    EXPECT_GE(atStallEnd - 3, 3);
    // The copy after the stall is a picture drawn after it (never one from before the stall).
    const uint32_t shown = pixelAt(view->pixels(), 5, 5);
    const int shownFrame = int(shown >> 16) | int((shown >> 8) & 0xFF) << 8;
    EXPECT_GE(shownFrame, atStallEnd);
    EXPECT_LE(shownFrame, newest);
    // No draw waited for the stalled UI thread (that would take the stall's 200 ms).
    EXPECT_LT(longestUs.load(), 150000);
    view.reset();
    DestroyWindow(pane);
    UnregisterClassA("StalledPane", nullptr);
}

} // namespace
