// The change counter of windows' pixels and the composited copy of a window with its children.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "GdiTestSupport.h"
#include "gdi/PixelStore.h"

using gditest::TestWindows;
using vq::gdi::WindowPixels;

namespace {

void paint(HWND hwnd, COLORREF colour, RECT r) {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
}

void paintAll(HWND hwnd, COLORREF colour) {
    RECT c{};
    GetClientRect(hwnd, &c);
    paint(hwnd, colour, c);
}

// 0x00RRGGBB from a COLORREF (0x00BBGGRR).
uint32_t rgb(COLORREF c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

TEST(WindowPixelChanges, MoveOnEveryWriteAndResizeOnly) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 40, 30);
    ASSERT_TRUE(w);
    EXPECT_EQ(vq::gdi::WindowPixelChanges(w), 0u); // none made yet
    paintAll(w, RGB(1, 2, 3));
    const uint64_t afterFill = vq::gdi::WindowPixelChanges(w);
    EXPECT_GT(afterFill, 0u);
    WindowPixels px;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(w, &px)); // reading is no change
    EXPECT_EQ(vq::gdi::WindowPixelChanges(w), afterFill);
    HDC dc = GetDC(w);
    EXPECT_TRUE(Rectangle(dc, 1, 1, 5, 5));
    EXPECT_GT(vq::gdi::WindowPixelChanges(w), afterFill);
    const uint64_t afterRect = vq::gdi::WindowPixelChanges(w);
    EXPECT_TRUE(BitBlt(dc, 10, 10, 5, 5, dc, 0, 0, SRCCOPY));
    EXPECT_GT(vq::gdi::WindowPixelChanges(w), afterRect);
    ReleaseDC(w, dc);
    EXPECT_EQ(vq::gdi::WindowPixelChanges(nullptr), 0u);
}

TEST(CompositedCopy, ShowsChildrenOverTheParentClippedAndLaterSiblingsAbove) {
    TestWindows windows;
    HWND top = windows.make(100, 50, 60, 40);
    HWND left = windows.make(5, 5, 20, 20, top);
    HWND over = windows.make(15, 10, 20, 20, top);     // made later: above left where they overlap
    HWND inner = windows.make(10, 10, 30, 30, over);   // clipped to over's client area
    HWND hidden = windows.make(40, 0, 20, 20, top, 0); // not shown: left out
    HWND neverDrew = windows.make(0, 30, 10, 10, top); // no pixels: the parent shows through
    ASSERT_TRUE(top && left && over && inner && hidden && neverDrew);
    paintAll(top, RGB(10, 10, 10));
    paintAll(left, RGB(200, 0, 0));
    paintAll(over, RGB(0, 200, 0));
    paintAll(inner, RGB(0, 0, 200));
    paintAll(hidden, RGB(255, 255, 255));
    WindowPixels px;
    uint64_t stamp = 0;
    ASSERT_TRUE(vq::gdi::CopyWindowComposited(top, &px, &stamp));
    ASSERT_EQ(px.width, 60);
    ASSERT_EQ(px.height, 40);
    struct Case {
        int x, y;
        COLORREF expected;
    } cases[] = {
        {0, 0, RGB(10, 10, 10)},  {5, 5, RGB(200, 0, 0)},   {14, 24, RGB(200, 0, 0)},  {15, 10, RGB(0, 200, 0)},
        {24, 19, RGB(0, 200, 0)}, {25, 20, RGB(0, 0, 200)}, {34, 29, RGB(0, 0, 200)},  {35, 30, RGB(10, 10, 10)},
        {45, 5, RGB(10, 10, 10)}, {3, 33, RGB(10, 10, 10)}, {59, 39, RGB(10, 10, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(px.At(c.x, c.y), rgb(c.expected)) << c.x << "," << c.y;
    // The stamp stays while nothing changes and moves on a write, a move, a show and a hide.
    EXPECT_EQ(vq::gdi::CompositedStamp(top), stamp);
    paint(inner, RGB(1, 1, 1), RECT{0, 0, 1, 1});
    uint64_t now = vq::gdi::CompositedStamp(top);
    EXPECT_NE(now, stamp);
    ASSERT_TRUE(MoveWindow(left, 6, 5, 20, 20, FALSE));
    EXPECT_NE(vq::gdi::CompositedStamp(top), now);
    now = vq::gdi::CompositedStamp(top);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_NE(vq::gdi::CompositedStamp(top), now);
    ASSERT_TRUE(vq::gdi::CopyWindowComposited(top, &px));
    EXPECT_EQ(px.At(45, 5), rgb(RGB(255, 255, 255)));
    ShowWindow(over, SW_HIDE); // takes its child along
    ASSERT_TRUE(vq::gdi::CopyWindowComposited(top, &px));
    EXPECT_EQ(px.At(20, 15), rgb(RGB(200, 0, 0)));
    EXPECT_EQ(px.At(30, 25), rgb(RGB(10, 10, 10)));
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(vq::gdi::CopyWindowComposited(top, &px));
    EXPECT_EQ(vq::gdi::CompositedStamp(top), 0u);
    EXPECT_FALSE(vq::gdi::CopyWindowComposited(nullptr, nullptr));
}

// A video pane inside its control's 3-pixel border: the border comes from the parent in every copy
// (also into a picture reused from the copy before), the rest from the pane.
TEST(CompositedCopy, APaneInsideABorderLeavesTheBorderToItsParent) {
    TestWindows windows;
    HWND top = windows.make(0, 0, 40, 30);
    HWND pane = windows.make(3, 3, 34, 24, top);
    ASSERT_TRUE(top && pane);
    paintAll(pane, RGB(0, 0, 200));
    WindowPixels px;
    for (const COLORREF border : {RGB(10, 10, 10), RGB(250, 0, 0)}) {
        paintAll(top, border);
        ASSERT_TRUE(vq::gdi::CopyWindowComposited(top, &px));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 3 && x < 37 && y >= 3 && y < 27;
                ASSERT_EQ(px.At(x, y), rgb(inside ? RGB(0, 0, 200) : border)) << x << "," << y;
            }
    }
}

// A drawing thread fills the child while the copying thread composites: every copy shows one whole
// fill of the child (the copy of each framebuffer is taken under its lock).
TEST(CompositedCopy, NeverShowsAHalfWrittenFillOfAChild) {
    TestWindows windows;
    HWND top = windows.make(0, 0, 64, 64);
    HWND pane = windows.make(0, 0, 64, 64, top);
    ASSERT_TRUE(top && pane);
    paintAll(pane, RGB(0, 0, 0));
    std::atomic<bool> stop{false};
    std::thread drawer([&] {
        for (int i = 0; i < 2000 && !stop; ++i)
            paintAll(pane, RGB(i & 1 ? 255 : 0, 0, 0));
    });
    int torn = 0;
    WindowPixels px;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(vq::gdi::CopyWindowComposited(top, &px));
        if (px.At(0, 0) != px.At(63, 63)) ++torn;
    }
    stop = true;
    drawer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
