// CWnd: creation and attachment, message maps along the class chain, default processing, family,
// text, client rectangle and repaint requests.
#include "comwnd/Wnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes down each message it handles as text, so a test can compare the order and the unpacked
// arguments in one step.
class Recorder : public CWnd {
public:
    std::vector<std::string> seen;
    int paints = 0;
    bool ncDestroyed = false;

protected:
    void OnPaint() {
        ++paints;
        // Marks the window as painted. Without this it would stay invalid and the next
        // UpdateWindow would count another paint.
        ValidateRect(m_hWnd, nullptr);
    }
    void OnMouseMove(UINT flags, CPoint point) {
        seen.push_back("move " + std::to_string(flags) + " " + std::to_string(point.x) + "," + std::to_string(point.y));
    }
    void OnKeyUp(UINT key, UINT repeat, UINT flags) {
        seen.push_back("keyup " + std::to_string(key) + " " + std::to_string(repeat) + " " + std::to_string(flags));
    }
    // Serves two messages and tells them apart through GetCurrentMessage. Doubling wParam shows
    // that the argument came in and the result went back.
    LRESULT OnUser(WPARAM wParam, LPARAM) {
        seen.push_back("user " + std::to_string(GetCurrentMessage()->message - WM_USER));
        return static_cast<LRESULT>(wParam * 2);
    }
    void OnClose() {
        seen.push_back("close");
        // Default processing of WM_CLOSE destroys the window; without this call it would stay
        // open.
        Default();
    }
    void PostNcDestroy() override { ncDestroyed = true; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Recorder, CWnd)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_KEYUP()
ON_MESSAGE(WM_USER + 1, OnUser)
ON_MESSAGE(WM_USER + 2, OnUser)
ON_WM_CLOSE()
END_MESSAGE_MAP()

// Takes over one message of its base and leaves the others to it.
class Derived : public Recorder {
protected:
    LRESULT OnOwn(WPARAM, LPARAM) {
        seen.push_back("derived");
        return 7;
    }
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override {
        // The test creates the window with style 0, so visibility comes from here. UpdateWindow
        // would not lead to a paint in a hidden window.
        cs.style |= WS_VISIBLE;
        return refuse ? FALSE : TRUE;
    }

public:
    bool refuse = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Derived, Recorder)
ON_MESSAGE(WM_USER + 2, OnOwn)
END_MESSAGE_MAP()

TEST(Wnd, MessagesGoThroughTheMapChainAndElseToDefaultProcessing) {
    Derived w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "first", 0, 10, 20, 100, 50, nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    // Derived has no entry for this message, so the search goes on to Recorder's map: 21 * 2 = 42.
    // The next message is in both maps and Derived's entry wins with 7.
    EXPECT_EQ(w.SendMessage(WM_USER + 1, 21), 42);
    EXPECT_EQ(w.SendMessage(WM_USER + 2, 21), 7);
    // -3 is packed into 16 bits and has to come out with its sign, as it would for a mouse left of
    // the window. MK_LBUTTON is the 1 in the expected text.
    w.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-3, 40));
    // The low word is the repeat count 1, the high word holds the flags: 0xC001 is 49153.
    // VK_ESCAPE is 27.
    w.SendMessage(WM_KEYUP, VK_ESCAPE, MAKELPARAM(1, 0xC001));
    EXPECT_EQ(w.seen, (std::vector<std::string>{"user 1", "derived", "move 1 -3,40", "keyup 27 1 49153"}));
    // Each WindowProc call has put back what was there before it, down to the initial null.
    EXPECT_EQ(CWnd::GetCurrentMessage(), nullptr);

    // Not in the map: default processing keeps the text.
    char text[16];
    // The count leaves out the terminating null.
    EXPECT_EQ(w.GetWindowText(text, sizeof text), 5);
    EXPECT_STREQ(text, "first");
    w.SetWindowText("second");
    EXPECT_EQ(w.GetWindowTextLength(), 6);

    // Painting requests reach OnPaint once.
    EXPECT_EQ(w.paints, 0);
    w.UpdateWindow(); // the window is visible (PreCreateWindow) and new, so invalid
    EXPECT_EQ(w.paints, 1);
    // OnPaint has validated the window, so this call has nothing to paint until Invalidate is
    // called.
    w.UpdateWindow();
    EXPECT_EQ(w.paints, 1);
    w.Invalidate(FALSE);
    w.UpdateWindow();
    EXPECT_EQ(w.paints, 2);

    // WM_CLOSE's handler hands it on: the window goes and the object is detached.
    const HWND hwnd = w.m_hWnd;
    w.SendMessage(WM_CLOSE);
    EXPECT_EQ(w.seen.back(), "close");
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_TRUE(w.ncDestroyed);
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST(Wnd, ChildrenKnowTheirParentIdAndPlace) {
    Recorder control, other;
    ASSERT_TRUE(control.CreateEx(0, nullptr, "", WS_VISIBLE, 100, 50, 642, 482, nullptr, nullptr));
    ASSERT_TRUE(other.CreateEx(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr));
    HWND paneWindow = nullptr;
    {
        Recorder pane;
        // 636 by 476 at 3, 3 in a parent at 100, 50. On the screen that gives left 103, top 53,
        // right 103 + 636 = 739 and bottom 53 + 476 = 529.
        ASSERT_TRUE(pane.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{3, 3, 639, 479}, &control, 4));
        EXPECT_EQ(pane.GetParent(), &control);
        EXPECT_EQ(pane.GetDlgCtrlID(), 4);
        RECT r{};
        pane.GetClientRect(&r);
        EXPECT_EQ(r.right, 636);
        EXPECT_EQ(r.bottom, 476);
        pane.ClientToScreen(&r);
        EXPECT_EQ(r.left, 103);
        EXPECT_EQ(r.top, 53);
        EXPECT_EQ(r.right, 739);
        EXPECT_EQ(r.bottom, 529);
        // SetParent returns the parent before the change, so each call names the one set
        // previously.
        EXPECT_EQ(pane.SetParent(&other), &control);
        EXPECT_EQ(pane.GetParent(), &other);
        EXPECT_EQ(pane.SetParent(&control), &other);
        // The result tells whether the window was visible before the call, not whether hiding
        // worked.
        EXPECT_TRUE(pane.ShowWindow(SW_HIDE));
        EXPECT_FALSE(IsWindowVisible(pane.m_hWnd));
        // Kept outside the block so the handle can be checked after the object is gone.
        paneWindow = pane.m_hWnd;
    } // the object's end destroys its window
    EXPECT_FALSE(IsWindow(paneWindow));
    EXPECT_TRUE(IsWindow(control.m_hWnd));
    EXPECT_EQ(control.GetParent(), nullptr);
}

// Covers refusals by PreCreateWindow, by an unknown class, by a missing parent and by an object
// that already has a window. The same w is used after its failures, which shows that a failed
// creation leaves it free for another.
TEST(Wnd, CreationRefusals) {
    Derived refused;
    refused.refuse = true;
    EXPECT_FALSE(refused.CreateEx(0, nullptr, "", 0, 0, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(refused.m_hWnd, nullptr);
    Recorder w;
    EXPECT_FALSE(w.Create("NoSuchSystemClass", "", 0, RECT{0, 0, 1, 1}, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(w.Create(nullptr, "", WS_CHILD, RECT{0, 0, 1, 1}, nullptr, 0)); // a child needs a parent
    ASSERT_TRUE(w.Create(nullptr, "", 0, RECT{0, 0, 1, 1}, nullptr, 0));
    EXPECT_FALSE(w.Create(nullptr, "", 0, RECT{0, 0, 1, 1}, nullptr, 0)); // one window per object
    // The first call clears the handle through WM_NCDESTROY, so the second has no window to
    // destroy.
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_FALSE(w.DestroyWindow());
}

// A system class (instance NULL) that answers what it is sent with a mark of its own.
LRESULT SystemProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) return 0x5157;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Wnd, ASuperclassedWindowRoutesToItsMapAndDefaultsToTheSystemClass) {
    // No instance is set, which makes this a system class that registerSuperclass can look up.
    // Being static, it is registered once even if the test is repeated in one process.
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = SystemProc;
        wc.lpszClassName = "VqTestSystemClass";
        return RegisterClassA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    Recorder w;
    ASSERT_TRUE(w.Create("VqTestSystemClass", "face", 0, RECT{0, 0, 20, 10}, nullptr, 0));
    // The procedure of the system class is kept as the fallback, while the window itself runs
    // CWndProc.
    EXPECT_EQ(w.m_pfnSuper, &SystemProc);
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    EXPECT_EQ(w.SendMessage(WM_USER + 1, 21), 42); // the map's handler
    EXPECT_EQ(w.SendMessage(WM_USER + 7), 0x5157); // not in the map: the system class's procedure
    Recorder second;                               // the layer's class of that name is made once
    ASSERT_TRUE(second.Create("VqTestSystemClass", "", 0, RECT{0, 0, 1, 1}, nullptr, 0));
    // The second window reuses the layer's class but still has to get the system procedure as its
    // own fallback.
    EXPECT_EQ(second.SendMessage(WM_USER + 7), 0x5157);
    char text[8] = {};
    EXPECT_EQ(w.GetWindowText(text, sizeof text), 4);
    EXPECT_STREQ(text, "face");
}

} // namespace

// Command entries take WM_COMMAND of their id only; other ids fall to a WM_COMMAND message entry.
class Commands : public CWnd {
public:
    std::vector<std::string> seen;

protected:
    void OnSave() { seen.push_back("save"); }
    void OnOpen() { seen.push_back("open"); }
    LRESULT OnAnyCommand(WPARAM wParam, LPARAM) {
        seen.push_back("other " + std::to_string(LOWORD(wParam)));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Commands, CWnd)
ON_COMMAND(617, OnSave)
ON_COMMAND(618, OnOpen)
ON_MESSAGE(WM_COMMAND, OnAnyCommand)
END_MESSAGE_MAP()

TEST(Wnd, CommandEntriesGoByIdAndTheRestToTheMessageEntry) {
    Commands w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "", 0, 0, 0, 10, 10, nullptr, nullptr));
    // Sent in the opposite order to the map's entries, so the result shows matching by id and not
    // by position. 619 has no command entry and reaches OnAnyCommand.
    w.SendMessage(WM_COMMAND, MAKEWPARAM(618, 0));
    w.SendMessage(WM_COMMAND, MAKEWPARAM(617, 0));
    w.SendMessage(WM_COMMAND, MAKEWPARAM(619, 0));
    w.SendMessage(WM_USER + 617); // a message of another number is no command
    EXPECT_EQ(w.seen, (std::vector<std::string>{"open", "save", "other 619"}));
}

TEST(Wnd, CenterWindowOnTheOwnerTheParentOrTheWorkArea) {
    Recorder owner;
    // Has to be visible: CenterWindow passes over a hidden owner and would use the work area.
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    Recorder owned;
    ASSERT_TRUE(owned.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 100, 50, owner.m_hWnd, nullptr));
    owned.CenterWindow();
    RECT r{};
    owned.GetWindowRect(&r);
    // 100 + (400 - 100) / 2 = 250 across and 100 + (300 - 50) / 2 = 225 down.
    EXPECT_EQ(r.left, 250);
    EXPECT_EQ(r.top, 225);

    Recorder child;
    ASSERT_TRUE(child.Create(nullptr, "", WS_CHILD, RECT{0, 0, 40, 20}, &owner, 3));
    child.CenterWindow();
    RECT c{};
    ::GetWindowRect(child.m_hWnd, &c);
    // (400 - 40) / 2 = 180 and (300 - 20) / 2 = 140. The popup has no border, so its client area
    // starts at its own corner.
    EXPECT_EQ(c.left - 100, 180); // parent client coordinates, the parent at 100, 100
    EXPECT_EQ(c.top - 100, 140);

    Recorder alone;
    ASSERT_TRUE(alone.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
    // With neither owner nor alternate, the work area is the reference. It is read from the system
    // below because its size depends on the screen.
    alone.CenterWindow();
    RECT work{}, a{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    alone.GetWindowRect(&a);
    EXPECT_EQ(a.left, work.left + (work.right - work.left - 200) / 2);
    EXPECT_EQ(a.top, work.top + (work.bottom - work.top - 100) / 2);
}
