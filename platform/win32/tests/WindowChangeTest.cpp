// The change hooks a mirror follows, the thread's top-level windows, and maximising, minimising and
// restoring.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "w32/windows.h"

namespace {

// What the hook was told, in the order it was told; its address is the hook's context.
struct Heard {
    std::vector<std::pair<HWND, UINT>> changes;
};
void hearChange(void* context, HWND hwnd, UINT change) {
    static_cast<Heard*>(context)->changes.push_back({hwnd, change});
}

// Global because a window procedure has no context of its own; emptied before each use so that old
// sizes do not count.
std::vector<UINT> sizeKinds;
LRESULT changeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) sizeKinds.push_back(static_cast<UINT>(wParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Gives each test a registered class, a 1280 by 800 screen and a list of windows to destroy. The
// hook is removed first, since it points at heard, which dies with the fixture. The windows go
// before the class, because a class with live windows cannot be unregistered.
class WindowChange : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = changeProc;
        wc.lpszClassName = "WindowChangeTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        ASSERT_TRUE(W32SetScreenSize(1280, 800));
        sizeKinds.clear();
    }
    void TearDown() override {
        W32RemoveWindowChangeHook(hearChange, &heard);
        // A test may have destroyed a window itself, and destroying a parent or owner takes its
        // children and owned windows along, so some handles are already dead here.
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        EXPECT_TRUE(UnregisterClassA("WindowChangeTest", nullptr));
    }
    // Every window starts at 10,20 with a size of 300 by 200, which the expected rectangles rely
    // on. Failed creations are returned as null and not recorded.
    HWND make(HWND parent = nullptr, DWORD style = WS_POPUP) {
        HWND h =
            CreateWindowExA(0, "WindowChangeTest", "t", style, 10, 20, 300, 200, parent, nullptr, nullptr, nullptr);
        if (h) made.push_back(h);
        return h;
    }
    // Picks out one window's changes in order, since a single call can report on other windows as
    // well.
    std::vector<UINT> changesOf(HWND h) const {
        std::vector<UINT> out;
        for (auto& [hwnd, change] : heard.changes)
            if (hwnd == h) out.push_back(change);
        return out;
    }
    Heard heard;
    std::vector<HWND> made;
};

TEST_F(WindowChange, EachCallReportsWhatItChangedAndNothingWhenNothingChanged) {
    // Made before the hook is added, so its creation is not heard.
    HWND owner = make();
    ASSERT_TRUE(W32AddWindowChangeHook(hearChange, &heard));
    // Adding the same function and context again succeeds but does not register them twice;
    // otherwise the creation below would be heard two times.
    EXPECT_TRUE(W32AddWindowChangeHook(hearChange, &heard)); // once only
    HWND w = make();
    ASSERT_TRUE(w);
    EXPECT_EQ(changesOf(w), std::vector<UINT>{W32_WINDOW_CREATED});
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<UINT> expected;
    };
    // The cases share one window and each starts from the state the one before left, so their
    // order matters. "show again" expects nothing because "show" has already made the window
    // visible, and "maximise" reports SHOWN first because "hide by style" had hidden it.
    const std::vector<Case> cases = {
        {"show", [&] { ShowWindow(w, SW_SHOW); }, {W32_WINDOW_SHOWN}},
        {"show again", [&] { ShowWindow(w, SW_SHOW); }, {}},
        {"move", [&] { MoveWindow(w, 50, 60, 300, 200, TRUE); }, {W32_WINDOW_RECT}},
        {"same place", [&] { MoveWindow(w, 50, 60, 300, 200, TRUE); }, {}},
        {"top-most", [&] { SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }, {W32_WINDOW_STYLE}},
        {"disable", [&] { EnableWindow(w, FALSE); }, {W32_WINDOW_ENABLED}},
        {"enable", [&] { EnableWindow(w, TRUE); }, {W32_WINDOW_ENABLED}},
        {"text", [&] { SetWindowTextA(w, "Title"); }, {W32_WINDOW_TEXT}},
        {"same text", [&] { SetWindowTextA(w, "Title"); }, {}},
        {"style",
         [&] { SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) | static_cast<LONG>(WS_CAPTION)); },
         {W32_WINDOW_STYLE}},
        {"hide by style",
         [&] { SetWindowLongA(w, GWL_STYLE, GetWindowLongA(w, GWL_STYLE) & ~static_cast<LONG>(WS_VISIBLE)); },
         {W32_WINDOW_SHOWN}},
        {"owner",
         [&] { SetWindowLongPtrA(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner)); },
         {W32_WINDOW_OWNER}},
        {"activate", [&] { SetActiveWindow(w); }, {W32_WINDOW_ACTIVE}},
        {"maximise", [&] { ShowWindow(w, SW_SHOWMAXIMIZED); }, {W32_WINDOW_SHOWN, W32_WINDOW_STYLE, W32_WINDOW_RECT}},
        {"destroy", [&] { DestroyWindow(w); }, {W32_WINDOW_GONE}},
    };
    for (const Case& c : cases) {
        heard.changes.clear();
        c.act();
        EXPECT_EQ(changesOf(w), c.expected) << c.what;
    }
    // Activating another window tells the one that lost it too.
    HWND a = make(), b = make();
    // Makes a the active window before the list is cleared, so that activating b changes both.
    SetActiveWindow(a);
    heard.changes.clear();
    SetActiveWindow(b);
    EXPECT_EQ(changesOf(a), std::vector<UINT>{W32_WINDOW_ACTIVE});
    EXPECT_EQ(changesOf(b), std::vector<UINT>{W32_WINDOW_ACTIVE});
    // Gone from the hooks: nothing more is heard.
    ASSERT_TRUE(W32RemoveWindowChangeHook(hearChange, &heard));
    // The first removal took out the only registration, so a second finds nothing and fails.
    EXPECT_FALSE(W32RemoveWindowChangeHook(hearChange, &heard));
    heard.changes.clear();
    MoveWindow(a, 1, 1, 10, 10, TRUE);
    EXPECT_TRUE(heard.changes.empty());
}

TEST_F(WindowChange, MessageOnlyWindowsAndChildrenAreNotTopLevelWindowsOfTheThread) {
    HWND a = make();
    HWND child = make(a, WS_CHILD);
    HWND b = make(a); // owned, still top-level
    HWND msgOnly = CreateWindowExA(0, "WindowChangeTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(child && b && msgOnly);
    // Created without make, so it is recorded by hand; left alive, it would keep TearDown from
    // unregistering the class.
    made.push_back(msgOnly);
    std::vector<HWND> seen;
    auto collect = [](HWND h, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    };
    ASSERT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen, (std::vector<HWND>{a, b}));
    seen.clear();
    EXPECT_TRUE(EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            // Stops after the first window, yet the enumeration as a whole still returns TRUE.
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen.size(), 1u);
    // FALSE here means that the id has no windows to list, which sets it apart from a callback
    // that stopped early.
    EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId() + 1000, collect, reinterpret_cast<LPARAM>(&seen)));
}

TEST_F(WindowChange, MaximiseFillsTheWorkAreaAndRestoreGivesBackTheRectangle) {
    HWND w = make(nullptr, WS_POPUP | WS_VISIBLE | WS_SYSMENU);
    RECT r{};
    struct Step {
        const char* what;
        std::function<void()> act;
        BOOL zoomed, iconic;
        RECT rect;
        std::vector<UINT> sizes;
        UINT showCmd;
    };
    // normal is make's rectangle as edges: 10 + 300 = 310 and 20 + 200 = 220. work is the whole
    // screen set in SetUp.
    const RECT normal{10, 20, 310, 220}, work{0, 0, 1280, 800};
    // A chain on one window, in which repeated steps expect no WM_SIZE. Minimising leaves the
    // rectangle at the work area and only changes the state; the restore after it goes straight
    // back to normal, not to maximised.
    const std::vector<Step> steps = {
        {"maximise", [&] { ShowWindow(w, SW_SHOWMAXIMIZED); }, TRUE, FALSE, work, {SIZE_MAXIMIZED}, SW_SHOWMAXIMIZED},
        {"maximise again", [&] { ShowWindow(w, SW_SHOWMAXIMIZED); }, TRUE, FALSE, work, {}, SW_SHOWMAXIMIZED},
        {"plain show keeps it", [&] { ShowWindow(w, SW_SHOW); }, TRUE, FALSE, work, {}, SW_SHOWMAXIMIZED},
        {"restore", [&] { ShowWindow(w, SW_RESTORE); }, FALSE, FALSE, normal, {SIZE_RESTORED}, SW_SHOWNORMAL},
        {"restore again", [&] { ShowWindow(w, SW_RESTORE); }, FALSE, FALSE, normal, {}, SW_SHOWNORMAL},
        {"system menu maximise",
         [&] { SendMessageA(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0); },
         TRUE,
         FALSE,
         work,
         {SIZE_MAXIMIZED},
         SW_SHOWMAXIMIZED},
        {"minimise from maximised",
         [&] { SendMessageA(w, WM_SYSCOMMAND, SC_MINIMIZE, 0); },
         FALSE,
         TRUE,
         work,
         {SIZE_MINIMIZED},
         SW_SHOWMINIMIZED},
        {"restore to the first rectangle",
         [&] { SendMessageA(w, WM_SYSCOMMAND, SC_RESTORE, 0); },
         FALSE,
         FALSE,
         normal,
         {SIZE_RESTORED},
         SW_SHOWNORMAL},
    };
    for (const Step& s : steps) {
        // Keeps only the sizes this step sends, so an empty list proves that the step sent none.
        sizeKinds.clear();
        s.act();
        EXPECT_EQ(IsZoomed(w), s.zoomed) << s.what;
        EXPECT_EQ(IsIconic(w), s.iconic) << s.what;
        ASSERT_TRUE(GetWindowRect(w, &r));
        EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
                  std::vector<LONG>({s.rect.left, s.rect.top, s.rect.right, s.rect.bottom}))
            << s.what;
        EXPECT_EQ(sizeKinds, s.sizes) << s.what;
        WINDOWPLACEMENT p{};
        // The caller must fill in length before GetWindowPlacement is called.
        p.length = sizeof(p);
        ASSERT_TRUE(GetWindowPlacement(w, &p));
        EXPECT_EQ(p.showCmd, s.showCmd) << s.what;
        // The normal position stays at the first rectangle through every step, also while the
        // window is maximised or minimised; that is what restoring returns to.
        EXPECT_EQ(p.rcNormalPosition.left, normal.left) << s.what;
        EXPECT_EQ(p.rcNormalPosition.bottom, normal.bottom) << s.what;
    }
    // A child is not maximised to the screen.
    HWND child = make(w, WS_CHILD | WS_VISIBLE);
    ShowWindow(child, SW_SHOWMAXIMIZED);
    EXPECT_FALSE(IsZoomed(child));
}

} // namespace
