// The input bridge: hit tests, caption moves and double clicks, client button messages to the
// child-most window with CS_DBLCLKS deciding double clicks, keys to the focus window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "w32/windows.h"

namespace {

struct Heard {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
// Points at the log of the running test and is null between tests, so the window procedure records
// nothing then.
std::vector<Heard>* heard = nullptr;
LRESULT captionBottom = 0; // the top window answers HTCAPTION above this client y

// The range covers moves and the left, right and middle buttons in the client area. WM_NCLBUTTONUP
// is not recorded, so a caption click leaves only its press in the log.
bool recorded(UINT msg) {
    return (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || msg == WM_NCLBUTTONDOWN || msg == WM_NCLBUTTONDBLCLK ||
           msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR || msg == WM_MOUSEWHEEL;
}

// Recording does not consume a message: it still goes on to the default procedure, which the wheel
// test relies on to reach the parent.
LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (heard && recorded(msg)) heard->push_back({hwnd, msg, wParam, lParam});
    // Hit tests carry screen coordinates. For a window at y 100 with captionBottom 30, screen y
    // 110 becomes client y 10 and is caption, while 140 becomes 40 and is client area. Child
    // windows take the default answer.
    if (msg == WM_NCHITTEST && !GetParent(hwnd)) {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &p);
        return p.y < captionBottom ? HTCAPTION : HTCLIENT;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class InputBridge : public testing::Test {
protected:
    void SetUp() override {
        // The two classes differ only in CS_DBLCLKS, so a difference in double-click behaviour can
        // come only from that style.
        for (const auto& [name, style] : {std::pair{"BridgePlain", 0u}, std::pair{"BridgeDbl", CS_DBLCLKS}}) {
            WNDCLASSA wc{};
            wc.style = style;
            wc.lpfnWndProc = proc;
            wc.lpszClassName = name;
            ASSERT_NE(RegisterClassA(&wc), 0);
        }
        heard = &log;
        captionBottom = 30;
        W32SetTickCountOffset(0);
    }
    void TearDown() override {
        // Recording stops before the windows are destroyed, so teardown messages stay out of the
        // log.
        heard = nullptr;
        // Destroying a parent also destroys its children, and some tests destroy windows
        // themselves, so each handle is checked first.
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        // A class can be unregistered only once its windows are gone. The next test registers the
        // same names again.
        UnregisterClassA("BridgePlain", nullptr);
        UnregisterClassA("BridgeDbl", nullptr);
        W32SetTickCountOffset(0);
    }
    // The rectangle gives edges, not a size: {100, 100, 400, 300} makes a window 300 wide and 200
    // high. For a child the edges are in the parent's client coordinates.
    HWND make(const char* cls, HWND parent, DWORD style, RECT r) {
        HWND h = CreateWindowExA(0, cls, "", style | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                 parent, nullptr, nullptr, nullptr);
        if (h) made.push_back(h);
        return h;
    }
    void click(POINT p, int button = VK_LBUTTON) {
        W32InputButton(button, TRUE, p, 0);
        W32InputButton(button, FALSE, p, 0);
    }
    std::vector<UINT> messages() const {
        std::vector<UINT> out;
        for (const Heard& h : log)
            out.push_back(h.msg);
        return out;
    }
    std::vector<HWND> made;
    std::vector<Heard> log;
};

TEST_F(InputBridge, CaptionPressMovesTheWindowByThePointersDelta) {
    HWND top = make("BridgePlain", nullptr, WS_POPUP, {100, 100, 400, 300});
    // The window's top is 100, so the press at y 110 is client y 10, inside the caption band of
    // 30.
    EXPECT_EQ(W32InputButton(VK_LBUTTON, TRUE, {150, 110}, 0), HTCAPTION);
    EXPECT_EQ(W32InputMove({170, 95}, MK_LBUTTON), HTCAPTION);
    EXPECT_EQ(W32InputMove({180, 105}, MK_LBUTTON), HTCAPTION);
    W32InputButton(VK_LBUTTON, FALSE, {180, 105}, 0);
    RECT r{};
    GetWindowRect(top, &r);
    // The pointer went from (150, 110) to (180, 105), a delta of +30 and -5, so the corner goes
    // from (100, 100) to (130, 95). Counting from the press, the step through (170, 95) leaves no
    // trace.
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 95);
    EXPECT_EQ(r.right - r.left, 300);
    // Released: moving the pointer no longer moves it.
    W32InputMove({300, 250}, 0);
    GetWindowRect(top, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(GetActiveWindow(), top);
}

TEST_F(InputBridge, CaptionDoubleClickGivesNcDoubleClickEvenWithoutDblclks) {
    HWND top = make("BridgePlain", nullptr, WS_POPUP, {100, 100, 400, 300});
    click({150, 110});
    // One pixel away and straight after the first click, so it still counts as the second half of
    // a double click.
    click({151, 111});
    const std::vector<UINT> want{WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK};
    EXPECT_EQ(messages(), want);
    EXPECT_EQ(log[1].hwnd, top);
    EXPECT_EQ(log[1].wParam, static_cast<WPARAM>(HTCAPTION));
}

TEST_F(InputBridge, ClientDoubleClicksOnlyWhereTheClassAsksForThem) {
    struct Case {
        const char* cls;
        DWORD laterMs;
        int dx;
        UINT second;
    } cases[] = {
        {"BridgeDbl", 0, 0, WM_LBUTTONDBLCLK},
        {"BridgePlain", 0, 0, WM_LBUTTONDOWN},
        {"BridgeDbl", 600, 0, WM_LBUTTONDOWN},
        {"BridgeDbl", 0, 9, WM_LBUTTONDOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " +" + std::to_string(c.laterMs) + "ms +" + std::to_string(c.dx) + "px");
        // With no caption band, the whole window answers HTCLIENT and the clicks arrive as client
        // messages.
        captionBottom = 0;
        HWND top = make(c.cls, nullptr, WS_POPUP, {0, 0, 200, 200});
        log.clear();
        W32SetTickCountOffset(0);
        click({50, 50});
        // Shifts the tick count instead of sleeping, so the 600 ms row takes no real time.
        W32SetTickCountOffset(c.laterMs);
        click({50 + c.dx, 50});
        // The log holds press, release, press, release, so index 2 is the second press.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[2].msg, c.second);
        EXPECT_EQ(log[2].hwnd, top);
        DestroyWindow(top);
    }
}

TEST_F(InputBridge, ClientButtonsGoToTheChildMostWindowInItsCoordinates) {
    HWND top = make("BridgePlain", nullptr, WS_POPUP, {100, 100, 400, 300});
    HWND pane = make("BridgePlain", top, WS_CHILD, {10, 40, 210, 190});
    HWND button = make("BridgeDbl", pane, WS_CHILD, {20, 20, 80, 50});
    HWND disabled = make("BridgePlain", pane, WS_CHILD | WS_DISABLED, {100, 20, 150, 50});
    // Child offsets add up: the button's corner is at 100+10+20 = 130 and 100+40+20 = 160 on
    // screen, so the point (135, 165) is (5, 5) in its client area.
    struct Case {
        POINT screen;
        HWND want;
        POINT client;
    } cases[] = {
        {{135, 165}, button, {5, 5}},  // inside the button
        {{115, 145}, pane, {5, 5}},    // the pane around it
        {{215, 165}, pane, {105, 25}}, // a disabled child lets its parent take it
        {{350, 250}, top, {250, 150}}, // the top window's own client area
    };
    for (const Case& c : cases) {
        log.clear();
        W32InputButton(VK_RBUTTON, TRUE, c.screen, MK_SHIFT);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].msg, WM_RBUTTONDOWN);
        EXPECT_EQ(log[0].hwnd, c.want);
        // The caller passes only MK_SHIFT; the bridge adds the flag of the button being pressed.
        EXPECT_EQ(log[0].wParam, static_cast<WPARAM>(MK_SHIFT | MK_RBUTTON));
        EXPECT_EQ(GET_X_LPARAM(log[0].lParam), c.client.x);
        EXPECT_EQ(GET_Y_LPARAM(log[0].lParam), c.client.y);
        W32InputButton(VK_RBUTTON, FALSE, c.screen, 0);
    }
    (void)disabled;
    // Nothing under the point, or a disabled top window: no message.
    log.clear();
    EXPECT_EQ(W32InputButton(VK_LBUTTON, TRUE, {1900, 1000}, 0), HTNOWHERE);
    EnableWindow(top, FALSE);
    EXPECT_EQ(W32InputButton(VK_LBUTTON, TRUE, {350, 250}, 0), HTNOWHERE);
    EXPECT_TRUE(log.empty());
}

TEST_F(InputBridge, RegionAndTopMostDecideTheWindowUnderThePointer) {
    captionBottom = 0;
    HWND below = make("BridgePlain", nullptr, WS_POPUP, {0, 0, 200, 200});
    HWND above = make("BridgePlain", nullptr, WS_POPUP, {0, 0, 200, 200});
    // The corner arcs have a radius of 20 around (20, 20). The point (1, 1) is about 27 away from
    // that centre and so lies outside the region.
    SetWindowRgn(above, CreateRoundRectRgn(0, 0, 201, 201, 40, 40), FALSE);
    W32InputButton(VK_LBUTTON, TRUE, {100, 100}, 0);
    W32InputButton(VK_LBUTTON, TRUE, {1, 1}, 0); // the corner is cut: the window below takes it
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hwnd, above);
    EXPECT_EQ(log[1].hwnd, below);
    // The two flags make the zero position and size count for nothing, so only the stacking order
    // changes.
    SetWindowPos(below, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    W32InputButton(VK_LBUTTON, TRUE, {100, 100}, 0);
    EXPECT_EQ(log.back().hwnd, below);
}

TEST_F(InputBridge, CaptureTakesEveryPointerMessage) {
    captionBottom = 0;
    HWND a = make("BridgePlain", nullptr, WS_POPUP, {0, 0, 100, 100});
    HWND b = make("BridgePlain", nullptr, WS_POPUP, {300, 300, 400, 400});
    // The point (350, 350) lies over b, yet a gets the messages while it holds the capture. Its
    // origin is (0, 0), so the client x stays 350 although that is outside the window.
    SetCapture(a);
    W32InputMove({350, 350}, 0);
    W32InputButton(VK_LBUTTON, FALSE, {350, 350}, 0);
    ReleaseCapture();
    W32InputMove({350, 350}, 0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].hwnd, a);
    EXPECT_EQ(GET_X_LPARAM(log[0].lParam), 350);
    EXPECT_EQ(log[1].msg, WM_LBUTTONUP);
    EXPECT_EQ(log[2].hwnd, b);
}

TEST_F(InputBridge, KeysReachTheFocusWindowAfterPreTranslation) {
    HWND top = make("BridgePlain", nullptr, WS_POPUP, {0, 0, 100, 100});
    HWND edit = make("BridgePlain", top, WS_CHILD, {0, 0, 50, 20});
    SetFocus(edit);
    W32InputKey('A', TRUE);
    W32InputKey('A', FALSE);
    W32InputKey(VK_ESCAPE, TRUE);
    W32InputText("z");
    MSG msg;
    int swallowed = 0;
    // PeekMessageA does not block, and the limit of 20 ends the loop even if messages keep coming.
    for (int i = 0; i < 20 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        // The loop's pre-translation: Escape never reaches the window.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            ++swallowed;
            continue;
        }
        // Queues the WM_CHAR for a key press behind what is already waiting. Escape skips this
        // too, so it leaves no character either.
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(swallowed, 1);
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const Heard& h : log) {
        EXPECT_EQ(h.hwnd, edit);
        got.emplace_back(h.msg, h.wParam);
    }
    // The text "z" was queued before the loop translated the press of A, so its character comes
    // first. No Shift is down, which makes the translated character a lower-case 'a'.
    const std::vector<std::pair<UINT, WPARAM>> want{{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_CHAR, 'z'}, {WM_CHAR, 'a'}};
    EXPECT_EQ(got, want);
}

TEST_F(InputBridge, WheelGoesToTheFocusWindowThenUpToItsParent) {
    HWND top = make("BridgePlain", nullptr, WS_POPUP, {0, 0, 100, 100});
    HWND list = make("BridgePlain", top, WS_CHILD, {0, 0, 50, 50});
    SetFocus(list);
    // The pointer at (90, 90) is outside the 50 by 50 list, so only the focus can bring the
    // message there.
    EXPECT_TRUE(W32InputWheel({90, 90}, -WHEEL_DELTA, 0));
    // What the list leaves to the default goes up to its parent.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hwnd, list);
    EXPECT_EQ(log[1].hwnd, top);
    // The high word is unsigned, so without the cast a delta of -120 would read as 65416.
    EXPECT_EQ(static_cast<short>(HIWORD(log[0].wParam)), -WHEEL_DELTA);
}

} // namespace
