// Child windows, geometry, text, painting requests, mouse tracking and key state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "w32/windows.h"

namespace {

// Checks the window calls from outside, through a test class whose procedure logs messages and
// passes them on to DefWindowProcA. The fixture registers that class, tracks the windows it makes
// and points the log at its own vector; tests clear the log, act, pump the queue where messages
// are posted, and compare the exact sequence. Some tests use a second thread to check ownership,
// waking and sends between threads. The last part collects child windows through a callback.
struct Event {
    HWND hwnd;
    UINT msg;
    bool operator==(const Event&) const = default;
};
std::vector<Event>* events = nullptr; // of the test's thread

LRESULT paneProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Creation and text reads are left out, so the tests can read a window's text without
    // disturbing the sequence they compare.
    if (events && msg != WM_CREATE && msg != WM_GETTEXT && msg != WM_GETTEXTLENGTH) events->push_back({hwnd, msg});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// A class for each test's windows, gone with the fixture.
class Windows : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = paneProc;
        wc.lpszClassName = "ChildTestClass";
        ASSERT_NE(RegisterClassA(&wc), 0);
        events = &seen;
    }
    void TearDown() override {
        // Children go with their parents and some tests destroy windows themselves, so each handle
        // is checked first. The windows must be gone before the log is detached and the class
        // unregistered.
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        events = nullptr;
        EXPECT_TRUE(UnregisterClassA("ChildTestClass", nullptr));
    }
    // Takes edges, while CreateWindowExA wants a size. For a child the menu argument carries its
    // id.
    HWND make(HWND parent, DWORD style, RECT r, int id = 0, const char* text = "") {
        HWND h = CreateWindowExA(0, "ChildTestClass", text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        if (h) made.push_back(h);
        return h;
    }
    // Every message the thread's queue hands out now, dispatched; bounded.
    void pump() {
        MSG m;
        // A window that is not validated gives WM_PAINT again and again, so without the limit a
        // mistake would hang the test.
        for (int i = 0; i < 100 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&m);
    }
    std::vector<Event> seen;
    std::vector<HWND> made;
};

TEST_F(Windows, ChildrenHaveParentIdRectangleAndScreenPlace) {
    HWND top = make(nullptr, WS_OVERLAPPED, {100, 50, 740, 530});
    ASSERT_NE(top, nullptr);
    HWND pane = make(top, WS_CHILD | WS_CLIPSIBLINGS, {3, 4, 639, 480}, 7);
    ASSERT_NE(pane, nullptr);
    HWND inner = make(pane, WS_CHILD, {10, 20, 30, 60}, 2);
    ASSERT_NE(inner, nullptr);

    EXPECT_EQ(GetParent(pane), top);
    EXPECT_EQ(GetParent(inner), pane);
    EXPECT_EQ(GetParent(top), nullptr);
    EXPECT_EQ(GetDlgCtrlID(pane), 7);
    EXPECT_EQ(GetDlgCtrlID(top), 0);

    RECT r{};
    ASSERT_TRUE(GetClientRect(pane, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The client size comes from the edges given to make: 639 - 3 = 636 and 480 - 4 = 476.
    EXPECT_EQ(r.right, 636);
    EXPECT_EQ(r.bottom, 476);
    ASSERT_TRUE(GetWindowRect(inner, &r));
    // The origins add up: 100 + 3 + 10 = 113 and 50 + 4 + 20 = 74. The far corner adds the size of
    // 20 x 40.
    EXPECT_EQ(r.left, 113);
    EXPECT_EQ(r.top, 74);
    EXPECT_EQ(r.right, 133);
    EXPECT_EQ(r.bottom, 114);

    POINT p{5, 6};
    ASSERT_TRUE(ClientToScreen(inner, &p));
    // The inner origin 113,74 is added to 5,6. Going back through the pane subtracts only 103,54,
    // which leaves 15,26.
    EXPECT_EQ(p.x, 118);
    EXPECT_EQ(p.y, 80);
    ASSERT_TRUE(ScreenToClient(pane, &p));
    EXPECT_EQ(p.x, 15);
    EXPECT_EQ(p.y, 26);

    // A handle that was valid once and has been destroyed, so the calls must fail because the
    // window is missing.
    HWND gone = W32CreateWindowHandle();
    ASSERT_TRUE(DestroyWindow(gone));
    EXPECT_FALSE(GetClientRect(gone, &r));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(ClientToScreen(gone, &p));
}

TEST_F(Windows, SetParentMovesAWindowAndRefusesLoops) {
    HWND control = make(nullptr, 0, {0, 0, 200, 100});
    HWND other = make(nullptr, 0, {500, 500, 600, 600});
    HWND pane = make(control, WS_CHILD, {10, 10, 50, 50});
    ASSERT_TRUE(control && other && pane);

    EXPECT_EQ(SetParent(pane, other), control);
    EXPECT_EQ(GetParent(pane), other);
    POINT p{0, 0};
    ClientToScreen(pane, &p);
    // The child keeps its 10,10 and now counts from the new parent at 500,500.
    EXPECT_EQ(p.x, 510);
    EXPECT_EQ(p.y, 510);

    EXPECT_EQ(SetParent(other, pane), nullptr); // other would be its own grandparent
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetParent(other), nullptr);
    // The shortest loop: the window as its own parent.
    EXPECT_EQ(SetParent(pane, pane), nullptr);

    EXPECT_EQ(SetParent(pane, nullptr), other);
    EXPECT_EQ(GetParent(pane), nullptr);
    // Null is the right answer here as well as the sign of failure, so the last error has to tell
    // them apart.
    EXPECT_EQ(SetParent(pane, control), nullptr); // a top-level window had none
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetParent(pane), control);
}

// Global because the hook receives only the handle and has no way to reach the fixture.
std::vector<HWND> goneWindows;
void recordGone(HWND hwnd) {
    goneWindows.push_back(hwnd);
}

TEST_F(Windows, DestroyTakesChildrenBetweenDestroyAndNcDestroy) {
    // There is no call here to remove a hook, so it goes on recording in later tests; the list is
    // therefore cleared before each use.
    ASSERT_TRUE(W32AddWindowGoneHook(recordGone));
    goneWindows.clear();
    HWND top = make(nullptr, 0, {0, 0, 100, 100});
    HWND a = make(top, WS_CHILD, {0, 0, 10, 10}, 1);
    HWND b = make(a, WS_CHILD, {0, 0, 5, 5}, 2);
    ASSERT_TRUE(top && a && b);
    HWND theirs = nullptr;
    // The window belongs to the second thread although its parent is owned by the first. The join
    // makes sure that thread has ended before the checks.
    std::thread([&] {
        theirs = CreateWindowExA(0, "ChildTestClass", "", WS_CHILD, 0, 0, 1, 1, top, nullptr, nullptr, nullptr);
        ASSERT_NE(theirs, nullptr);
    }).join();
    // Their window went with their thread, through the hook too.
    EXPECT_FALSE(IsWindow(theirs));
    EXPECT_EQ(goneWindows, std::vector<HWND>{theirs});
    goneWindows.clear();
    seen.clear();
    ASSERT_TRUE(DestroyWindow(top));
    // WM_DESTROY goes from the parent down and WM_NCDESTROY from the innermost child up, so a
    // parent is still there while its children finish.
    EXPECT_EQ(seen, (std::vector<Event>{{top, WM_DESTROY},
                                        {a, WM_DESTROY},
                                        {b, WM_DESTROY},
                                        {b, WM_NCDESTROY},
                                        {a, WM_NCDESTROY},
                                        {top, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_FALSE(IsWindow(b));
    // The hooks run in the order of WM_NCDESTROY, children before parents.
    EXPECT_EQ(goneWindows, (std::vector<HWND>{b, a, top}));
}

TEST_F(Windows, TextGoesThroughTheProcedureAndIsCut) {
    HWND w = make(nullptr, 0, {0, 0, 10, 10}, 0, "first");
    char buf[8];
    EXPECT_EQ(GetWindowTextLengthA(w), 5);
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    seen.clear();
    ASSERT_TRUE(SetWindowTextA(w, "a longer text"));
    // Only the set is logged, since paneProc leaves the text reads out.
    EXPECT_EQ(seen, (std::vector<Event>{{w, WM_SETTEXT}}));
    EXPECT_EQ(GetWindowTextLengthA(w), 13);
    // The buffer holds 8 bytes, so 7 of the 13 characters fit before the NUL.
    EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "a longe");
    // A count of 1 has room for the NUL alone.
    EXPECT_EQ(GetWindowTextA(w, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    // Another thread reads it through the owner, which serves the send while it waits here.
    std::atomic<bool> done{false};
    std::string read;
    std::thread reader([&] {
        char other[32];
        GetWindowTextA(w, other, sizeof other);
        read = other;
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The reader is blocked in its send until this thread handles messages. The wait ends after
    // 100 ms at the latest so that the flag is looked at again, and the deadline bounds the loop.
    while (!done && std::chrono::steady_clock::now() < until)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_SENDMESSAGE), pump();
    reader.join();
    EXPECT_EQ(read, "a longer text");
    SetWindowTextA(w, nullptr);
    EXPECT_EQ(GetWindowTextLengthA(w), 0);
}

TEST_F(Windows, PaintComesAfterPostedMessagesUntilValidated) {
    HWND top = make(nullptr, WS_VISIBLE, {0, 0, 100, 80});
    HWND hidden = make(top, WS_CHILD, {0, 0, 10, 10});
    ASSERT_TRUE(top && hidden);
    // A visible window starts invalid; a hidden one is never painted, whatever is invalid.
    ASSERT_TRUE(InvalidateRect(hidden, nullptr, FALSE));
    // Posted after both windows are already invalid, yet it must be delivered before WM_PAINT.
    PostMessageA(top, WM_USER, 0, 0);
    seen.clear();
    pump();
    EXPECT_EQ(seen, (std::vector<Event>{{top, WM_USER}, {top, WM_PAINT}}));
    seen.clear();
    pump();
    // DefWindowProcA validated the window during the first paint, so there is nothing left to hand
    // out.
    EXPECT_TRUE(seen.empty());

    // Rectangles unite, clipped to the client area; a partial validation keeps them.
    RECT a{10, 10, 20, 20}, b{50, 60, 500, 500}, r{};
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    ASSERT_TRUE(GetUpdateRect(top, &r, FALSE));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    // The second rectangle reaches to 500,500 and is cut to the client area of 100 x 80 before the
    // two are united.
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_FALSE(W32TakeEraseRequest(top));
    // Covers only one of the two rectangles, so the whole update rectangle stays.
    ValidateRect(top, &a);
    EXPECT_TRUE(GetUpdateRect(top, nullptr, FALSE));
    RECT all{0, 0, 100, 80};
    ValidateRect(top, &all);
    EXPECT_FALSE(GetUpdateRect(top, &r, FALSE));
    // Lies wholly outside the client area: the call succeeds but leaves nothing to paint.
    RECT outside{200, 200, 300, 300};
    InvalidateRect(top, &outside, TRUE);
    EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));

    // Showing the hidden child invalidates it; UpdateWindow paints at once, once.
    ShowWindow(hidden, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hidden));
    seen.clear();
    ASSERT_TRUE(UpdateWindow(hidden));
    // The first call painted and validated the window, so this one sends nothing.
    ASSERT_TRUE(UpdateWindow(hidden));
    EXPECT_EQ(seen, (std::vector<Event>{{hidden, WM_PAINT}}));
    EXPECT_FALSE(W32TakeEraseRequest(hidden)); // validated by DefWindowProcA with its erase request
    // The child keeps its own WS_VISIBLE but counts as hidden as soon as a parent is.
    ShowWindow(top, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(hidden));
    InvalidateRect(hidden, nullptr, FALSE);
    seen.clear();
    UpdateWindow(hidden);
    pump();
    EXPECT_TRUE(seen.empty());
}

TEST_F(Windows, InvalidationFromAnotherThreadWakesGetMessage) {
    HWND top = make(nullptr, WS_VISIBLE, {0, 0, 40, 40});
    // Uses up the first paint of the new window, so that only the other thread's invalidation can
    // end the wait below.
    pump();
    seen.clear();
    std::thread other([&] { InvalidateRect(top, nullptr, TRUE); });
    // With no handles to wait for, WAIT_OBJECT_0 means that the queue has something, here a paint
    // request.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_PAINT), WAIT_OBJECT_0);
    other.join();
    MSG m{};
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.hwnd, top);
    EXPECT_EQ(m.message, WM_PAINT);
    // Taken before the dispatch, because the validation in DefWindowProcA also clears the erase
    // request.
    EXPECT_TRUE(W32TakeEraseRequest(top));
    DispatchMessageA(&m);
    EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
    // A filter for thread messages or another range leaves WM_PAINT out.
    InvalidateRect(top, nullptr, FALSE);
    // The window handle -1 asks for messages posted to the thread itself, which belong to no
    // window.
    EXPECT_FALSE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&m, top, WM_PAINT, WM_PAINT, PM_REMOVE));
    EXPECT_TRUE(PeekMessageA(&m, top, WM_PAINT, WM_PAINT, PM_REMOVE)); // not removed: still invalid
}

TEST_F(Windows, MouseTrackingIsServedOnceAndOnlyWhenAsked) {
    HWND w = make(nullptr, 0, {0, 0, 10, 10});
    EXPECT_FALSE(W32EndMouseTracking(w, TME_LEAVE));
    TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, w, HOVER_DEFAULT};
    ASSERT_TRUE(TrackMouseEvent(&t));
    TRACKMOUSEEVENT q{sizeof q, TME_QUERY, w, 0};
    ASSERT_TRUE(TrackMouseEvent(&q));
    EXPECT_EQ(q.dwFlags, TME_HOVER | TME_LEAVE);

    seen.clear();
    // A hover uses up only its own request, so the second one fails while the leave request is
    // still in force.
    EXPECT_TRUE(W32EndMouseTracking(w, TME_HOVER));
    EXPECT_FALSE(W32EndMouseTracking(w, TME_HOVER));
    EXPECT_TRUE(W32EndMouseTracking(w, TME_LEAVE));
    EXPECT_FALSE(W32EndMouseTracking(w, TME_LEAVE));
    pump();
    // The messages are posted, not sent, so they reach the log only through pump.
    EXPECT_EQ(seen, (std::vector<Event>{{w, WM_MOUSEHOVER}, {w, WM_MOUSELEAVE}}));

    ASSERT_TRUE(TrackMouseEvent(&t));
    // Cancels leaving alone; the hover request made with it is untouched.
    TRACKMOUSEEVENT cancel{sizeof cancel, TME_CANCEL | TME_LEAVE, w, 0};
    ASSERT_TRUE(TrackMouseEvent(&cancel));
    EXPECT_FALSE(W32EndMouseTracking(w, TME_LEAVE));
    // The size field of 0 is wrong, and the call is refused before the window is looked up.
    TRACKMOUSEEVENT bad{0, TME_LEAVE, w, 0};
    EXPECT_FALSE(TrackMouseEvent(&bad));
    std::thread([&] {
        EXPECT_FALSE(TrackMouseEvent(&t)); // only for the thread's own windows
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }).join();
}

TEST(KeyState, SetByTestsWithTheHighBitWhileDown) {
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    W32SetKeyState(VK_MENU, TRUE);
    EXPECT_LT(GetKeyState(VK_MENU), 0);
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0x8000);
    // Another thread sees the same state, since it is kept for the whole process.
    std::thread([] { EXPECT_LT(GetKeyState(VK_MENU), 0); }).join();
    W32SetKeyState(VK_MENU, FALSE);
    EXPECT_EQ(GetKeyState(VK_MENU), 0);
    // Codes outside 0 to 255 read as not pressed.
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(4096), 0);
}

} // namespace

namespace {
struct Walk {
    std::vector<HWND> seen;
    // The default matches none of the ids used here, so the walk runs to its end.
    int stopAt = -1; // the child id after which the walk stops
};
// Records the window before deciding, so the one with the stop id is still in the result. FALSE
// ends the walk.
BOOL collect(HWND hwnd, LPARAM lParam) {
    auto* walk = reinterpret_cast<Walk*>(lParam);
    walk->seen.push_back(hwnd);
    return GetDlgCtrlID(hwnd) != walk->stopAt;
}
std::vector<HWND> childrenOf(HWND parent, int stopAt = -1) {
    Walk walk;
    walk.stopAt = stopAt;
    // Expected to be TRUE even when the callback stops the walk early.
    EXPECT_TRUE(EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&walk)));
    return walk.seen;
}
} // namespace

TEST_F(Windows, EnumChildWindowsGivesDescendantsTopSiblingFirstAndStopsWhenAsked) {
    HWND top = make(nullptr, WS_OVERLAPPED, {0, 0, 300, 200});
    HWND first = make(top, WS_CHILD, {0, 0, 100, 100}, 1);
    HWND inner = make(first, WS_CHILD, {0, 0, 10, 10}, 2);
    HWND second = make(top, WS_CHILD, {100, 0, 200, 100}, 3);
    ASSERT_TRUE(top && first && inner && second);
    // The sibling created last is on top and comes first; each window is followed by its own
    // descendants before the next sibling.
    EXPECT_EQ(childrenOf(top), (std::vector<HWND>{second, first, inner}));
    EXPECT_EQ(childrenOf(first), (std::vector<HWND>{inner}));
    // The walk stops at id 3, the first window visited.
    EXPECT_EQ(childrenOf(top, 3), (std::vector<HWND>{second}));
    DestroyWindow(inner);
    EXPECT_EQ(childrenOf(top), (std::vector<HWND>{second, first}));
    Walk none;
    // 0x1 lies below the first handle the registry gives out, so it names no window.
    EXPECT_FALSE(EnumChildWindows(reinterpret_cast<HWND>(0x1), collect, reinterpret_cast<LPARAM>(&none)));
    EXPECT_FALSE(EnumChildWindows(top, nullptr, 0));
    EXPECT_TRUE(none.seen.empty());
}
