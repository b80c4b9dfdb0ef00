// Owned pop-ups, window data and subclassing, properties, enabling, activation, focus and capture,
// round regions, the system menu and the wait cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w32/windows.h"

namespace {

// Points at the running fixture's log from SetUp until TearDown and is null otherwise, so note can
// drop messages that come outside that span.
std::vector<std::string>* heard = nullptr;

// An entry is "who:message:wParam" in decimal: WM_ENABLE is 10, so enabling a window gives
// "base:10:1". The window itself is not recorded, so tests with two windows tell them apart by
// order and wParam.
void note(HWND, const char* who, UINT msg, WPARAM wParam) {
    if (heard) heard->push_back(std::string(who) + ":" + std::to_string(msg) + ":" + std::to_string(wParam));
}

// The fixed answers 100 and 101 show that a message came all the way down the subclass chain. The
// noted messages still go on to DefWindowProcA, so recording does not change the default handling.
LRESULT baseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) return 100;
    if (msg == WM_USER + 1) return 101;
    if (msg == WM_ENABLE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_NCACTIVATE || msg == WM_ACTIVATE ||
        msg == WM_CAPTURECHANGED)
        note(hwnd, "base", msg, wParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Two subclass procedures chained through their saved previous procedures.
WNDPROC previousA = nullptr, previousB = nullptr;
LRESULT procA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 2) return 200;
    // Whatever this procedure does not answer goes to the one it replaced. previousA must
    // therefore be set before a message reaches the window.
    return CallWindowProcA(previousA, hwnd, msg, wParam, lParam);
}
LRESULT procB(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER + 3) return 300;
    if (msg == WM_USER + 1) return 301; // overrides the base
    return CallWindowProcA(previousB, hwnd, msg, wParam, lParam);
}

class WindowData : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = baseProc;
        wc.lpszClassName = "WindowDataTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        heard = &log;
    }
    void TearDown() override {
        // Cleared before the windows go, so the messages their destruction sends are not logged.
        heard = nullptr;
        // A test may have destroyed some of these already, and a child or owned window goes
        // together with its parent or owner, so each handle is checked first.
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        // A class with live windows cannot be unregistered, so this also shows that the loop above
        // left none behind.
        EXPECT_TRUE(UnregisterClassA("WindowDataTest", nullptr));
    }
    HWND make(HWND parent, DWORD style, DWORD exStyle = 0) {
        HWND h =
            CreateWindowExA(exStyle, "WindowDataTest", "", style, 10, 10, 100, 80, parent, nullptr, nullptr, nullptr);
        if (h) made.push_back(h);
        return h;
    }
    std::vector<HWND> made;
    std::vector<std::string> log;
};

TEST_F(WindowData, OwnedPopUpStaysTopLevelAndGoesBeforeItsOwner) {
    HWND owner = make(nullptr, WS_POPUP | WS_VISIBLE);
    // For a WS_POPUP window the parent argument names an owner, not a parent, which is why
    // GetParent gives null below while GW_OWNER gives the owner.
    HWND tool = make(owner, WS_POPUP, WS_EX_TOOLWINDOW);
    ASSERT_TRUE(tool);
    EXPECT_EQ(GetParent(tool), nullptr);
    EXPECT_EQ(GetWindow(tool, GW_OWNER), owner);
    EXPECT_EQ(GetAncestor(tool, GA_ROOT), tool);
    RECT r{};
    GetWindowRect(tool, &r);
    EXPECT_EQ(r.left, 10); // screen coordinates, not the owner's
    EXPECT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(tool));
}

TEST_F(WindowData, SubclassingTwiceChainsToEachEarlierProcedure) {
    HWND h = make(nullptr, WS_POPUP);
    previousA = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procA)));
    // The second call returns procA, not baseProc, so the chain runs procB, procA, baseProc,
    // DefWindowProcA.
    previousB = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procB)));
    EXPECT_EQ(previousA, baseProc);
    EXPECT_EQ(previousB, procA);
    // WM_USER + 3 stops in procB, WM_USER + 2 passes procB and stops in procA, and WM_USER passes
    // both and reaches baseProc. WM_USER + 1 gives 301 because procB answers before baseProc can
    // say 101.
    const struct {
        UINT msg;
        LRESULT answer;
    } cases[] = {{WM_USER + 3, 300}, {WM_USER + 2, 200}, {WM_USER, 100}, {WM_USER + 1, 301}};
    for (const auto& c : cases)
        EXPECT_EQ(SendMessageA(h, c.msg, 0, 0), c.answer) << c.msg;
    // Unhooking goes in reverse order of hooking. With procB out, nobody answers WM_USER + 3 and
    // the default gives 0; taking procA out does the same for WM_USER + 2 and lets the base's 101
    // show again.
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousB)),
              reinterpret_cast<LONG_PTR>(procB));
    EXPECT_EQ(SendMessageA(h, WM_USER + 3, 0, 0), 0);
    SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousA));
    EXPECT_EQ(SendMessageA(h, WM_USER + 2, 0, 0), 0);
    EXPECT_EQ(SendMessageA(h, WM_USER + 1, 0, 0), 101);
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_WNDPROC, 0), 0); // never without a procedure
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(WindowData, UserDataAndPropertiesStayWithTheWindow) {
    HWND h = make(nullptr, WS_POPUP);
    int object = 0;
    EXPECT_EQ(SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object)), 0);
    // The call returns the earlier value, and 0 could also mean failure; the last error tells the
    // two apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(GetWindowLongPtrA(h, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&object));
    EXPECT_TRUE(SetPropA(h, "CamPilot_Local", reinterpret_cast<HANDLE>(1)));
    // Property names compare without case.
    EXPECT_EQ(GetPropA(h, "camPilot_local"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(GetPropA(h, "other"), nullptr);
    EXPECT_EQ(RemovePropA(h, "CamPilot_Local"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(GetPropA(h, "CamPilot_Local"), nullptr);
    EXPECT_FALSE(SetPropA(h, "", reinterpret_cast<HANDLE>(1)));
}

TEST_F(WindowData, EnablingSendsWmEnableOnlyOnChangeAndDropsFocus) {
    HWND h = make(nullptr, WS_POPUP | WS_VISIBLE);
    SetFocus(h);
    log.clear();
    // EnableWindow returns whether the window was disabled before the call, not whether the call
    // worked.
    EXPECT_FALSE(EnableWindow(h, FALSE)); // was enabled
    EXPECT_FALSE(IsWindowEnabled(h));
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_TRUE(EnableWindow(h, FALSE)); // already disabled: no message
    EXPECT_TRUE(EnableWindow(h, TRUE));
    EXPECT_TRUE(IsWindowEnabled(h));
    // 8 is WM_KILLFOCUS, with 0 because no window gains the focus, and it comes before WM_ENABLE
    // (10) with 0 for disabling. The repeated disabling adds nothing, and the last entry is the
    // enabling.
    const std::vector<std::string> want{"base:8:0", "base:10:0", "base:10:1"};
    EXPECT_EQ(log, want);
}

TEST_F(WindowData, ActivationTellsBothWindowsAndMovesFocus) {
    HWND a = make(nullptr, WS_POPUP | WS_VISIBLE);
    HWND b = make(nullptr, WS_POPUP | WS_VISIBLE);
    HWND child = make(b, WS_CHILD | WS_VISIBLE);
    // Gives a known start whatever the creation of visible windows did to the activation; the log
    // is cleared after it for the same reason.
    SetActiveWindow(a);
    log.clear();
    EXPECT_EQ(SetActiveWindow(child), a); // the child's top-level window becomes active
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetForegroundWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    // Activation first, then the focus moves from a into b.
    const std::string toB = std::to_string(reinterpret_cast<WPARAM>(b)),
                      fromA = std::to_string(reinterpret_cast<WPARAM>(a));
    // 134 is WM_NCACTIVATE and 6 is WM_ACTIVATE: the pair with 0 goes to a, the pair with 1 to b.
    // Then WM_KILLFOCUS (8) carries the window that gains the focus and WM_SETFOCUS (7) the one
    // that lost it.
    const std::vector<std::string> want{"base:134:0", "base:6:0",      "base:134:1",
                                        "base:6:1",   "base:8:" + toB, "base:7:" + fromA};
    EXPECT_EQ(log, want);
    DestroyWindow(b);
    // The activation does not fall back to a, although a still exists.
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowData, CaptureTellsTheLoser) {
    HWND a = make(nullptr, WS_POPUP);
    HWND b = make(nullptr, WS_POPUP);
    EXPECT_EQ(SetCapture(a), nullptr);
    log.clear();
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(GetCapture(), b);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    // One WM_CAPTURECHANGED when b takes the capture from a, and one when b gives it up in
    // ReleaseCapture.
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(WindowData, RoundRegionCutsTheCorners) {
    HRGN r = CreateRoundRectRgn(0, 0, 101, 81, 10, 10);
    // Right and bottom are exclusive, so x runs from 0 to 100 and (101,40) is out. The corner
    // ellipse is 10 wide and high, a radius of 5: (1,0) is cut off, while (5,0) is where the
    // straight top edge begins.
    struct Case {
        int x, y;
        bool in;
    } cases[] = {{0, 0, false},   {1, 0, false},  {5, 0, true},     {0, 40, true}, {100, 80, false},
                 {100, 40, true}, {50, 80, true}, {101, 40, false}, {2, 2, true},  {98, 78, true}};
    for (const Case& c : cases)
        EXPECT_EQ(PtInRegion(r, c.x, c.y) != FALSE, c.in) << c.x << "," << c.y;
    RECT box{};
    EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
    EXPECT_EQ(box.right, 101);
    HWND h = make(nullptr, WS_POPUP);
    EXPECT_EQ(SetWindowRgn(h, r, FALSE), 1);
    EXPECT_FALSE(W32DeleteRegion(r)); // the window owns it now
    // GetWindowRgn fills a region the caller has already made. The copy stays the test's own, so
    // it can be deleted, unlike the one handed to the window.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(h, copy), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(copy, 0, 0));
    EXPECT_TRUE(W32DeleteRegion(copy));
}

TEST_F(WindowData, SystemMenuItemsAndDefaultClose) {
    HWND h = make(nullptr, WS_POPUP | WS_SYSMENU);
    HMENU menu = GetSystemMenu(h, FALSE);
    ASSERT_TRUE(menu);
    EXPECT_EQ(GetSystemMenu(h, FALSE), menu);
    EXPECT_EQ(GetMenuItemCount(menu), 7);
    // The return value is the item's state before the call; the new state is read back on the next
    // line.
    EXPECT_EQ(EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_TRUE(DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuState(menu, SC_SIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    // -1 means the menu has no such item, which no earlier state can be mistaken for.
    EXPECT_EQ(EnableMenuItem(menu, 0x1234, MF_GRAYED), -1);
    EXPECT_EQ(GetSystemMenu(make(nullptr, WS_POPUP), FALSE), nullptr); // no WS_SYSMENU
    // SC_CLOSE ends in WM_CLOSE, whose default destroys.
    SendMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(h));
    // The menu belonged to the window and went with it, so its handle no longer counts.
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

// Begin and end return the nesting depth after the call. The wait cursor stays until the depth is
// back at 0, when the earlier cursor returns, and one end too many leaves the depth at 0.
TEST(WaitCursor, CountsAndNeverGoesBelowZero) {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    SetCursor(arrow);
    EXPECT_EQ(W32BeginWaitCursor(), 1);
    EXPECT_EQ(W32BeginWaitCursor(), 2);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_WAIT));
    EXPECT_EQ(W32EndWaitCursor(), 1);
    EXPECT_EQ(W32EndWaitCursor(), 0);
    EXPECT_EQ(W32EndWaitCursor(), 0);
    EXPECT_EQ(GetCursor(), arrow);
}

} // namespace
