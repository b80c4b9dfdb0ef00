// The player surface on the control's window thread: the grid, the pane windows, Resize and full
// screen (over W32Compat's desktop window and the DirectDraw stand-in's counts).
#include "engine/PlayerSurface.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "SurfaceRig.h"
#include "ddraw/DirectDrawSwitches.h"

using namespace vq::test;

namespace {

// Drives CCamPlayerSurface through real windows and checks window placement, renderer size and the
// decoder fields of the shared state after each step. The grid arithmetic is tested on its own
// first, and its results (such as 324 x 244 for a 330 x 250 control with border) return as
// expected values in the window tests. A SurfaceRig supplies the control, the surface and the
// state, and its Create has to succeed before the surface is used. Counts of DirectDraw objects
// made tell a rebuilt renderer from a kept one.
bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Takes a size where RECT holds edges. Right and bottom lie one past the last pixel, which the gap
// checks below depend on.
RECT rectOf(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

// The pane's rectangle in its parent's client coordinates.
RECT placed(HWND pane) {
    WINDOWPLACEMENT p{};
    // Win32 wants the structure's length filled in before the call.
    p.length = sizeof p;
    GetWindowPlacement(pane, &p);
    return p.rcNormalPosition;
}

// Without a border, 642 x 482 is rounded down to multiples of 4, 640 x 480, and the 2 pixels over
// are split 1 and 1. With a border it is 636 x 476 at (3, 3). Five panes need side 3, since 2 x 2
// holds four, and the columns step by 212 + 1: 2, 215, 428.
TEST(PaneGridLayout, Table) {
    struct Case {
        const char* what;
        int width, height, panes, border;
        int side, paneWidth, paneHeight;
        // Lists the spare windows too: five panes in a 3 x 3 grid have nine entries.
        std::vector<POINT> origins; // of every window, in order
    };
    const Case cases[] = {
        {"one pane, border", 642, 482, 1, 1, 1, 636, 476, {{3, 3}}},
        {"one pane, no border", 642, 482, 1, 0, 1, 640, 480, {{1, 1}}},
        {"five panes: 3 x 3, 1 px apart",
         642,
         482,
         5,
         1,
         3,
         212,
         156,
         {{2, 3}, {215, 3}, {428, 3}, {2, 160}, {215, 160}, {428, 160}, {2, 317}, {215, 317}, {428, 317}}},
        // The third pane goes to the next row, not past the right edge.
        {"four panes in columns", 407, 300, 4, 0, 2, 200, 148, {{1, 0}, {202, 0}, {1, 149}, {202, 149}}},
        {"no panes is one window", 100, 100, 0, 0, 1, 100, 100, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PaneGrid g = LayOutPanes(c.width, c.height, c.border, c.panes);
        EXPECT_EQ(g.side, c.side);
        EXPECT_EQ(g.paneWidth, c.paneWidth);
        EXPECT_EQ(g.paneHeight, c.paneHeight);
        // Has to be fatal, since the loop below indexes the origins by window number.
        ASSERT_EQ(g.WindowCount(), static_cast<int>(c.origins.size()));
        for (int i = 0; i < g.WindowCount(); ++i)
            EXPECT_TRUE(same(g.PaneRect(i), rectOf(c.origins[i].x, c.origins[i].y, c.paneWidth, c.paneHeight)))
                << "pane " << i;
    }
}

// Every size and count: panes of multiples of 4 inside the display, 1 px apart (so never overlapping).
TEST(PaneGridLayout, PanesStayInsideTheDisplay) {
    for (int panes : {1, 2, 4, 5, 9, 10, 17, 255})
        for (int width = 16; width <= 700; width += 37)
            for (int height = 16; height <= 500; height += 53)
                for (int border : {0, 1}) {
                    const PaneGrid g = LayOutPanes(width, height, border, panes);
                    // Together with the next line this says that the side is the smallest that
                    // fits. For 10 panes it is 4, as 9 < 10 <= 16, and for 255 it is 16.
                    ASSERT_GE(g.side * g.side, panes);
                    ASSERT_LT((g.side - 1) * (g.side - 1), panes);
                    ASSERT_EQ(g.paneWidth % 4, 0);
                    ASSERT_EQ(g.paneHeight % 4, 0);
                    // Panes of size 0 (a display too small for the grid) show nothing wherever they are.
                    for (int i = 0; g.paneWidth > 0 && g.paneHeight > 0 && i < g.WindowCount(); ++i) {
                        const RECT r = g.PaneRect(i);
                        ASSERT_GE(r.left, 0);
                        ASSERT_LE(r.right, width) << width << "x" << height << " panes " << panes << " pane " << i;
                        ASSERT_LE(r.bottom, height) << width << "x" << height << " panes " << panes << " pane " << i;
                        // The first column has no left neighbour and the first row, below, none
                        // above. As the right edge is exclusive, right + 1 leaves one free pixel:
                        // a pane from 2 to 214 is followed by one at 215.
                        if (i % g.side) {
                            ASSERT_EQ(r.left, g.PaneRect(i - 1).right + 1);
                        }
                        if (i >= g.side) {
                            ASSERT_EQ(r.top, g.PaneRect(i - g.side).bottom + 1);
                        }
                    }
                }
}

// Sets the process-wide state these tests depend on: no injected DirectDraw faults, and a screen
// of 800 x 600 against which full-screen sizes are checked. Clearing the faults first matters,
// because the test that creates the grid ends with failCreate still switched on.
class Surface : public testing::Test {
protected:
    void SetUp() override {
        vq::gdi::SetDirectDrawFaults({});
        ASSERT_TRUE(W32SetScreenSize(800, 600));
    }
    void TearDown() override { ASSERT_TRUE(W32SetScreenSize(1920, 1080)); }
};

TEST_F(Surface, CreateMakesTheWholeGridOfPanes) {
    SurfaceRig rig(5);
    // A fatal failure inside Create returns from Create only. The wrapper makes the test stop as
    // well, before it uses a surface that was not set up.
    ASSERT_NO_FATAL_FAILURE(rig.Create(642, 482, 5, true));
    CCamPlayerSurface& s = *rig.surface;
    EXPECT_EQ(s.PaneCount(), 5);
    ASSERT_EQ(s.WindowCount(), 9);
    int32_t w = 0, h = 0;
    s.GetPaneSize(&w, &h);
    EXPECT_EQ(w, 212);
    EXPECT_EQ(h, 156);
    EXPECT_TRUE(s.SurfaceCreated());
    EXPECT_EQ(s.Renderer().Width(), 212);
    // A set drops duplicates, so nine entries at the end prove nine different windows.
    std::set<HWND> windows;
    for (int i = 0; i < 9; ++i) {
        const HWND pane = s.Pane(i)->m_hWnd;
        windows.insert(pane);
        EXPECT_EQ(GetParent(pane), rig.control.m_hWnd);
        // The pane's index doubles as its child window identifier.
        EXPECT_EQ(GetDlgCtrlID(pane), i);
        EXPECT_TRUE(same(placed(pane), s.Grid().PaneRect(i)));
        EXPECT_TRUE(IsWindowVisible(pane));
    }
    EXPECT_EQ(windows.size(), 9u);
    EXPECT_EQ(s.Pane(9), nullptr);

    // A renderer that cannot be made is logged and leaves the panes.
    LogCapture log;
    ASSERT_TRUE(log.ok());
    // Makes the next renderer creation fail. CreatePanes still returns 1 and replaces the nine
    // windows by one, so its result tells nothing about the renderer; SurfaceCreated does.
    vq::gdi::SetDirectDrawFaults({.failCreate = true});
    EXPECT_EQ(s.CreatePanes(1), 1);
    EXPECT_FALSE(s.SurfaceCreated());
    EXPECT_EQ(s.WindowCount(), 1);
    EXPECT_TRUE(IsWindow(s.Pane(0)->m_hWnd));
    EXPECT_EQ(log.next("DisplayProc-"), "DisplayProc- create display surface failed");
}

TEST(SurfaceSetters, RefuseWhatIsMissingOrTaken) {
    CCamPlayerSurface s;
    EXPECT_EQ(s.SetDecoders(nullptr), -1);
    EXPECT_EQ(s.SetFrameLists(nullptr), -1);
    EXPECT_EQ(s.SetPaneMutexes(nullptr), -1);
    EXPECT_EQ(s.SetSoundPlayer(nullptr), -1);
    // Two distinct, aligned addresses are enough, as the test only hands them over as pointers.
    // The first is accepted and the second refused, so a surface keeps the player it was given
    // first.
    alignas(8) static char player[2][16];
    EXPECT_EQ(s.SetSoundPlayer(reinterpret_cast<CDirectSoundPlayer*>(player[0])), 0);
    EXPECT_EQ(s.SetSoundPlayer(reinterpret_cast<CDirectSoundPlayer*>(player[1])), -1);
    // Nothing made yet: no panes, size 0, not running; full screen refused.
    int32_t w = -1, h = -1;
    // The sizes start at -1, so the zeros must have been written by the call.
    s.GetPaneSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s.GetDisplayState(), 0);
    EXPECT_EQ(s.EnterFullScreen(), -1);
    // Returns 1 although entering full screen is refused in this state, as the line before shows.
    // The result of SetWindowedMode is therefore no proof that the mode changed; InFullScreen is.
    EXPECT_EQ(s.SetWindowedMode(0), 1);
    EXPECT_EQ(s.StopDisplayThread(), 0);
}

// Covers the outcomes in turn: -10 below 16 pixels on either axis, 0 with nothing rebuilt for the
// same size, 0 with a new layout for another size, and -1 while the display is switched off.
TEST_F(Surface, ResizeRefusesKeepsOrLaysOutAgain) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(642, 482, 1, true));
    CCamPlayerSurface& s = *rig.surface;
    const HWND pane = s.Pane(0)->m_hWnd;
    for (auto [w, h] : std::vector<std::pair<int, int>>{{15, 100}, {100, 15}, {0, 0}})
        EXPECT_EQ(s.Resize(w, h), -10) << w << "x" << h;

    // The same size: nothing is made again.
    const vq::gdi::DirectDrawCounts before = vq::gdi::DirectDrawObjectsMade();
    EXPECT_EQ(s.Resize(642, 482), 0);
    const vq::gdi::DirectDrawCounts after = vq::gdi::DirectDrawObjectsMade();
    EXPECT_EQ(after.directDraws, before.directDraws);
    EXPECT_EQ(after.surfaces, before.surfaces);
    EXPECT_EQ(s.Pane(0)->m_hWnd, pane);
    EXPECT_EQ(rig.state().decoderReady, 1);

    // A new size: the same pane window at its new place, a new renderer, the decoder output size
    // stored and the decoder-ready handshake for it.
    EXPECT_EQ(s.Resize(330, 250), 0);
    EXPECT_EQ(s.Pane(0)->m_hWnd, pane);
    EXPECT_TRUE(same(placed(pane), rectOf(3, 3, 324, 244)));
    // The counter covers objects ever made, so its growth shows that a new renderer was created
    // and the old one not simply reused.
    EXPECT_GT(vq::gdi::DirectDrawObjectsMade().directDraws, after.directDraws);
    EXPECT_EQ(s.Renderer().Width(), 324);
    EXPECT_EQ(s.Renderer().Height(), 244);
    EXPECT_EQ(rig.state().decoderWidth, 324);
    EXPECT_EQ(rig.state().decoderHeight, 244);
    // Zero tells that the decoder has to be made again for the size stored just before. The rig
    // had it at 1.
    EXPECT_EQ(rig.state().decoderReady, 0);

    // A new size with the same pane size keeps the decoder as it is.
    rig.state().decoderReady = 1;
    // One pixel more each way still rounds down to 324 x 244. The decoder's output size is
    // unchanged, so the ready flag has to survive.
    EXPECT_EQ(s.Resize(331, 251), 0);
    EXPECT_EQ(rig.state().decoderReady, 1);

    // With noDisplay set the call is refused before it touches anything: the renderer keeps its
    // width of 324.
    rig.state().noDisplay = 1;
    EXPECT_EQ(s.Resize(400, 300), -1);
    EXPECT_EQ(s.Renderer().Width(), 324);
}

TEST_F(Surface, FullScreenShowsTheCurrentPaneOnTheScreenAndComesBack) {
    SurfaceRig rig(4);
    ASSERT_NO_FATAL_FAILURE(rig.Create(407, 300, 4, false));
    CCamPlayerSurface& s = *rig.surface;
    const HWND control = rig.control.m_hWnd;
    s.SetCurrentPane(0);
    const HWND pane = s.Pane(0)->m_hWnd;
    // Kept for an exact comparison after the return, which shows that WS_POPUP and any other
    // change of style has been undone.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(pane, GWL_STYLE));

    EXPECT_EQ(s.SetWindowedMode(0), 1);
    EXPECT_TRUE(s.InFullScreen());
    EXPECT_EQ(s.WindowedMode(), 0);
    // The pane window itself moves to the desktop and no second window is made, so the handle
    // taken above stays valid throughout.
    EXPECT_EQ(GetParent(pane), GetDesktopWindow());
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_STYLE)) & WS_POPUP, WS_POPUP);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_EXSTYLE)) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    RECT r{};
    GetWindowRect(pane, &r);
    EXPECT_TRUE(same(r, rectOf(0, 0, 800, 600)));
    EXPECT_TRUE(IsWindowVisible(pane));
    EXPECT_EQ(GetFocus(), pane);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(IsWindowVisible(s.Pane(i)->m_hWnd)) << i;
    // The pane size now means the full screen, and the decoder has to follow it. The stored size
    // becomes 800 x 600 and the ready flag drops to 0, as after a resize.
    int32_t w = 0, h = 0;
    s.GetPaneSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(s.Renderer().Width(), 800);
    EXPECT_EQ(rig.state().decoderReady, 0);
    EXPECT_EQ(rig.state().decoderWidth, 800);
    EXPECT_EQ(rig.state().decoderHeight, 600);
    EXPECT_EQ(s.EnterFullScreen(), -1); // once is enough

    // The control moves meanwhile; leaving puts it back where it was.
    ASSERT_TRUE(MoveWindow(control, 5, 5, 407, 300, TRUE));
    // Set back by hand to play the part of a finished decoder, so that the 0 checked after leaving
    // comes from the way back and not from the way in.
    rig.state().decoderReady = 1;
    EXPECT_EQ(s.SetWindowedMode(1), 1);
    EXPECT_FALSE(s.InFullScreen());
    EXPECT_EQ(GetParent(pane), control);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_EXSTYLE)) & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(pane, GWL_STYLE)), style);
    GetWindowRect(control, &r);
    // The place from before full screen, not the 5, 5 of the move in between.
    EXPECT_TRUE(same(r, rectOf(100, 50, 407, 300)));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(same(placed(s.Pane(i)->m_hWnd), s.Grid().PaneRect(i))) << i;
        EXPECT_TRUE(IsWindowVisible(s.Pane(i)->m_hWnd)) << i;
    }
    s.GetPaneSize(&w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 148);
    EXPECT_EQ(s.Renderer().Width(), 200);
    EXPECT_EQ(rig.state().decoderWidth, 200);
    EXPECT_EQ(rig.state().decoderHeight, 148);
    EXPECT_EQ(rig.state().decoderReady, 0);
    // Leaving twice is refused, just as entering twice is.
    EXPECT_EQ(s.LeaveFullScreen(), -1);

    // Other values are only kept.
    EXPECT_EQ(s.SetWindowedMode(7), 1);
    // Only 0 and 1 switch anything. Another value is stored and reported back while the window
    // stays as it is.
    EXPECT_EQ(s.WindowedMode(), 7);
    EXPECT_FALSE(s.InFullScreen());

    rig.state().noDisplay = 1;
    EXPECT_EQ(s.EnterFullScreen(), -1);
    // The pane still belongs to the control, so the refusal comes before any change of parent.
    EXPECT_EQ(GetParent(pane), control);
}

// The counterpart of the test above: leaving through Resize keeps the place the control was moved
// to, while leaving through SetWindowedMode(1) brings back the old one.
TEST_F(Surface, ResizeInFullScreenLeavesItKeepingTheNewPlacement) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(642, 482, 1, true));
    CCamPlayerSurface& s = *rig.surface;
    ASSERT_EQ(s.EnterFullScreen(), 0);
    ASSERT_TRUE(MoveWindow(rig.control.m_hWnd, 10, 20, 330, 250, TRUE));
    EXPECT_EQ(s.Resize(330, 250), 0);
    EXPECT_FALSE(s.InFullScreen());
    RECT r{};
    GetWindowRect(rig.control.m_hWnd, &r);
    EXPECT_TRUE(same(r, rectOf(10, 20, 330, 250)));
    EXPECT_EQ(GetParent(s.Pane(0)->m_hWnd), rig.control.m_hWnd);
    EXPECT_TRUE(same(placed(s.Pane(0)->m_hWnd), rectOf(3, 3, 324, 244)));
    // The decoder size comes from the new layout, 330 - 6 = 324, and not from the 800 of the full
    // screen or the 636 before it.
    EXPECT_EQ(rig.state().decoderWidth, 324);
}

// A double click in a pane reaches SetWindowedMode through the control's handler, both ways.
TEST_F(Surface, DoubleClickTogglesThroughTheControl) {
    SurfaceRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.Create(642, 482, 1, true));
    const HWND pane = rig.surface->Pane(0)->m_hWnd;
    // SendMessage returns only after the pane has handled the click, so the results can be checked
    // at once without running a message loop.
    SendMessageA(pane, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(rig.control.toggles, 1);
    EXPECT_TRUE(rig.surface->InFullScreen());
    EXPECT_EQ(GetParent(pane), GetDesktopWindow());
    // Sent to the same handle, now a child of the desktop. The second toggle shows that the pane
    // still reaches its control from there.
    SendMessageA(pane, WM_LBUTTONDBLCLK, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(rig.control.toggles, 2);
    EXPECT_FALSE(rig.surface->InFullScreen());
    EXPECT_EQ(GetParent(pane), rig.control.m_hWnd);
    EXPECT_TRUE(same(placed(pane), rectOf(3, 3, 636, 476)));
}

} // namespace
