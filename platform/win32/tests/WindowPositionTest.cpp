// The screen and the desktop window, styles, moving and sizing, the top-most flag, placement and
// focus: what a pane needs to show on the whole screen and come back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "w32/windows.h"

namespace {

// The defaulted comparison lets a test check a whole vector at once: which window was told, in
// which order and with which size.
struct Got {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Got&) const = default;
};
// Set by the fixture for the length of one test; while it is null, proc records nothing.
std::vector<Got>* sizes = nullptr;

LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (sizes && msg == WM_SIZE) sizes->push_back({hwnd, msg, wParam, lParam});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Position : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = "PositionTestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        sizes = &seen;
    }
    void TearDown() override {
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        sizes = nullptr;
        EXPECT_TRUE(UnregisterClassA("PositionTestClass", nullptr));
    }
    // Takes edges, as RECT has them, and passes on width and height: {100, 50, 742, 532} makes a
    // window of 642 by 482. For a child the position is relative to the parent's client area.
    HWND make(HWND parent, DWORD style, RECT r) {
        HWND h = CreateWindowExA(0, "PositionTestClass", "", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent, nullptr, nullptr, nullptr);
        if (h) made.push_back(h);
        return h;
    }
    static RECT windowRect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    // Reads the pending paint area without validating it or erasing. The rectangle is empty when
    // nothing is to be painted.
    static RECT updateRect(HWND h) {
        RECT r{};
        GetUpdateRect(h, &r, FALSE);
        return r;
    }
    // Clears both the paint area and the pending erase request, so that what a test finds
    // afterwards comes from its own next call.
    static void validate(HWND h) {
        ValidateRect(h, nullptr);
        W32TakeEraseRequest(h);
    }
    std::vector<Got> seen;
    std::vector<HWND> made;
};

// RECT has no comparison of its own. Argument-dependent lookup from inside gtest does not find
// this one, so the tests write EXPECT_TRUE(a == b) and not EXPECT_EQ.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The setting (VQ_SCREEN_SIZE, read once) or its default; this test runs once with and once without it.
TEST_F(Position, ScreenSizeIsTheSettingAndTheDesktopFollowsIt) {
    int w = 1920, h = 1080;
    if (const char* setting = getenv("VQ_SCREEN_SIZE")) {
        // Both numbers must be read: "1024x768" gives 1024 and 768. A setting of another form
        // fails the test and does not fall back to the default.
        ASSERT_EQ(sscanf(setting, "%dx%d", &w, &h), 2);
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), h);
    EXPECT_EQ(GetSystemMetrics(2), 0);
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_TRUE(windowRect(desktop) == (RECT{0, 0, w, h}));
    EXPECT_TRUE(IsWindowVisible(desktop));
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_FALSE(MoveWindow(desktop, 5, 5, 10, 10, TRUE));
    EXPECT_EQ(SetWindowLongA(desktop, GWL_STYLE, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The refused style was 0, without WS_VISIBLE. A desktop that is still visible shows that
    // nothing of it was applied.
    EXPECT_TRUE(IsWindowVisible(desktop));

    // Each side must be above 0, and 70000 is too large; it would not fit the 16 bits WM_SIZE has
    // for a side either.
    for (auto [width, height] : std::vector<std::pair<int, int>>{{0, 600}, {800, 0}, {-1, 5}, {70000, 5}})
        EXPECT_FALSE(W32SetScreenSize(width, height)) << width << "x" << height;
    ASSERT_TRUE(W32SetScreenSize(1024, 768));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_TRUE(windowRect(desktop) == (RECT{0, 0, 1024, 768}));
    // The size outlives this test, so it goes back to what the test found.
    ASSERT_TRUE(W32SetScreenSize(w, h));
}

// A child pane goes under the desktop as a top-most popup over the whole screen, and comes back.
TEST_F(Position, PaneToFullScreenAndBack) {
    ASSERT_TRUE(W32SetScreenSize(800, 600));
    HWND control = make(nullptr, WS_VISIBLE, {100, 50, 742, 532});
    HWND pane = make(control, WS_CHILD | WS_VISIBLE, {3, 3, 639, 479});
    ASSERT_NE(pane, nullptr);
    validate(pane);

    WINDOWPLACEMENT saved{};
    // The structure's length has to be filled in before the call.
    saved.length = sizeof saved;
    ASSERT_TRUE(GetWindowPlacement(control, &saved));
    EXPECT_EQ(saved.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_TRUE(saved.rcNormalPosition == (RECT{100, 50, 742, 532}));

    // SetParent returns the parent the window had before, here and on the way back.
    EXPECT_EQ(SetParent(pane, GetDesktopWindow()), control);
    EXPECT_EQ(GetParent(pane), GetDesktopWindow());
    const LONG style = GetWindowLongA(pane, GWL_STYLE);
    EXPECT_EQ(static_cast<DWORD>(style), WS_CHILD | WS_VISIBLE);
    // WS_POPUP is added beside WS_CHILD, not in place of it. The call returns the style from
    // before the change.
    EXPECT_EQ(SetWindowLongA(pane, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(style) | WS_POPUP)), style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_STYLE)), WS_CHILD | WS_VISIBLE | WS_POPUP);
    EXPECT_EQ(SetFocus(pane), nullptr);
    EXPECT_EQ(GetFocus(), pane);
    ASSERT_TRUE(SetWindowPos(pane, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                             SWP_DEFERERASE | SWP_FRAMECHANGED));
    EXPECT_TRUE(windowRect(pane) == (RECT{0, 0, 800, 600}));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_EXSTYLE)) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    EXPECT_TRUE(updateRect(pane) == (RECT{0, 0, 800, 600}));
    EXPECT_FALSE(W32TakeEraseRequest(pane)); // SWP_DEFERERASE
    // The pane grew from 636 by 476 to 800 by 600. This is the only entry, so neither creating the
    // two windows nor SetParent sent a WM_SIZE.
    EXPECT_EQ(seen, (std::vector<Got>{{pane, WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600)}}));
    // Client point 0,0 is screen point 0,0: the pane has no frame and keeps no offset from its
    // former parent.
    POINT origin{0, 0};
    ClientToScreen(pane, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);

    // Back under the control, not top-most, at its grid place; the control's placement restored.
    validate(pane);
    // Emptied so that the checks below see only what the way back causes.
    seen.clear();
    EXPECT_EQ(SetParent(pane, control), GetDesktopWindow());
    // The zeros for place and size are ignored because of the two flags; only the top-most flag
    // changes.
    ASSERT_TRUE(SetWindowPos(pane, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_EXSTYLE)) & WS_EX_TOPMOST, 0u);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(GetUpdateRect(pane, nullptr, FALSE)); // neither moved nor resized
    // Moves the control away first, so that SetWindowPlacement has something to put back. That
    // gives two WM_SIZE messages, 300 by 200 and then 742 - 100 = 642 by 532 - 50 = 482.
    ASSERT_TRUE(MoveWindow(control, 0, 0, 300, 200, TRUE));
    ASSERT_TRUE(SetWindowPlacement(control, &saved));
    EXPECT_TRUE(windowRect(control) == (RECT{100, 50, 742, 532}));
    EXPECT_EQ(seen, (std::vector<Got>{{control, WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 200)},
                                      {control, WM_SIZE, SIZE_RESTORED, MAKELPARAM(642, 482)}}));
    // ShowWindow returns whether the window was visible before, so hiding a visible pane gives
    // TRUE.
    ASSERT_TRUE(ShowWindow(pane, SW_HIDE));
    ASSERT_TRUE(MoveWindow(pane, 3, 3, 636, 476, TRUE));
    ShowWindow(pane, SW_SHOW);
    // The pane was moved while hidden. On the screen it stands at the control's origin plus its
    // own place: 100 + 3 = 103 and 50 + 3 = 53, then 636 and 476 further for right and bottom.
    EXPECT_TRUE(windowRect(pane) == (RECT{103, 53, 739, 529}));
    EXPECT_TRUE(IsWindowVisible(pane));
    ASSERT_TRUE(W32SetScreenSize(1920, 1080));
}

TEST_F(Position, MovesAndSizesAsTheFlagsSay) {
    HWND top = make(nullptr, WS_VISIBLE, {0, 0, 400, 300});
    HWND child = make(top, WS_CHILD | WS_VISIBLE, {10, 10, 110, 60});
    // The rows run in order on the same child, and each starts from where the one before left it,
    // so a row cannot be moved or dropped alone.
    struct Case {
        const char* what;
        int x, y, w, h;
        UINT flags;
        RECT expected; // in the parent's client coordinates
        bool sized;
        bool invalidated;
        bool erase;
    };
    // The 999 values must be ignored: "move only" keeps the size 50 by 40 and ends at 55,46. "No
    // redraw" asks for the size the child already has, so no WM_SIZE comes. A negative size
    // becomes 0, which does count as a resize.
    const Case cases[] = {
        {"move and size", 20, 30, 50, 40, SWP_NOZORDER, {20, 30, 70, 70}, true, true, true},
        {"move only", 5, 6, 999, 999, SWP_NOSIZE, {5, 6, 55, 46}, false, true, true},
        {"size only", 999, 999, 60, 20, SWP_NOMOVE | SWP_DEFERERASE, {5, 6, 65, 26}, true, true, false},
        {"no redraw", 7, 8, 60, 20, SWP_NOREDRAW, {7, 8, 67, 28}, false, false, false},
        {"negative size", 7, 8, -5, -5, 0, {7, 8, 7, 8}, true, false, false},
        {"nothing changes", 7, 8, 0, 0, 0, {7, 8, 7, 8}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        validate(child);
        seen.clear();
        ASSERT_TRUE(SetWindowPos(child, HWND_TOP, c.x, c.y, c.w, c.h, c.flags));
        WINDOWPLACEMENT p{};
        p.length = sizeof p;
        // A child's placement is given in its parent's client coordinates, which is how the table
        // states its expected rectangles.
        ASSERT_TRUE(GetWindowPlacement(child, &p));
        EXPECT_TRUE(p.rcNormalPosition == c.expected);
        EXPECT_EQ(seen.size(), c.sized ? 1u : 0u);
        // An empty window has nothing to paint.
        const bool empty = c.expected.right == c.expected.left;
        EXPECT_EQ(GetUpdateRect(child, nullptr, FALSE) != FALSE, c.invalidated && !empty);
        // The erase request is checked only where there is something to paint.
        if (c.invalidated && !empty) {
            EXPECT_EQ(W32TakeEraseRequest(child) != FALSE, c.erase);
        }
    }
    ASSERT_TRUE(SetWindowPos(child, HWND_TOP, 0, 0, 10, 10, SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(child));
    ASSERT_TRUE(SetWindowPos(child, HWND_TOP, 0, 0, 10, 10, SWP_SHOWWINDOW | SWP_NOZORDER));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_FALSE(SetWindowPos(reinterpret_cast<HWND>(0x7777), HWND_TOP, 0, 0, 1, 1, 0));
    EXPECT_FALSE(MoveWindow(nullptr, 0, 0, 1, 1, TRUE));
}

TEST_F(Position, StylesPlacementAndFocusRefuseWhatIsNotThere) {
    // Style 0 leaves the window hidden, which the WS_VISIBLE check below depends on.
    HWND top = make(nullptr, 0, {0, 0, 40, 30});
    // 0 is also a possible value of a style, so only the last error shows that the index was
    // refused.
    EXPECT_EQ(GetWindowLongA(top, 5), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(SetWindowLongA(top, 5, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongA(nullptr, GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);

    // Style WS_VISIBLE shows the window, which then has everything to paint.
    EXPECT_FALSE(IsWindowVisible(top));
    // The returned 0 is the old style, not a failure.
    EXPECT_EQ(SetWindowLongA(top, GWL_STYLE, static_cast<LONG>(WS_VISIBLE)), 0);
    EXPECT_TRUE(IsWindowVisible(top));
    EXPECT_TRUE(updateRect(top) == (RECT{0, 0, 40, 30}));
    EXPECT_EQ(SetWindowLongA(top, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOPMOST)), 0);
    EXPECT_EQ(GetWindowLongA(top, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOPMOST));

    WINDOWPLACEMENT p{};
    // p is all zero here, so its length is 0 and does not match the structure.
    EXPECT_FALSE(SetWindowPlacement(top, &p)); // no length
    EXPECT_FALSE(GetWindowPlacement(top, nullptr));
    p.length = sizeof p;
    EXPECT_FALSE(GetWindowPlacement(reinterpret_cast<HWND>(0x7777), &p));
    ASSERT_TRUE(GetWindowPlacement(top, &p));
    // -1 stands for a minimized position that was never set.
    EXPECT_EQ(p.ptMinPosition.x, -1);
    // One call applies both parts: the window is hidden and takes the new rectangle.
    p.showCmd = SW_HIDE;
    p.rcNormalPosition = RECT{1, 2, 11, 22};
    ASSERT_TRUE(SetWindowPlacement(top, &p));
    EXPECT_FALSE(IsWindowVisible(top));
    EXPECT_TRUE(windowRect(top) == (RECT{1, 2, 11, 22}));

    EXPECT_EQ(SetFocus(top), GetFocus());
    EXPECT_EQ(GetFocus(), top);
    // An unknown handle gives null and leaves the focus where it was, unlike SetFocus(nullptr),
    // which asks for no focus at all.
    EXPECT_EQ(SetFocus(reinterpret_cast<HWND>(0x7777)), nullptr);
    EXPECT_EQ(GetFocus(), top);
    DestroyWindow(top);
    EXPECT_EQ(GetFocus(), nullptr); // gone with the window
    EXPECT_EQ(SetFocus(nullptr), nullptr);
}

} // namespace
