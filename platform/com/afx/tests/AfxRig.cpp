/*
 * Builds the dialog templates in memory and runs the calling thread's message queue for tests,
 * either in bounded rounds or until a condition holds. TestApp hands the templates to the
 * application object and runs a test's opening steps from InitInstance, so dialogs opened there
 * are served by the ordinary loop. Drain sends messages through the same pre-translation as that
 * loop, and PumpUntil repeats it with short waits. RunGuard works from a timer on the same queue,
 * so it can fire only while the thread dispatches messages. Its fired flag is shared by successive
 * guards and reset when a new one is built.
 */
#include "AfxRig.h"

#include "afx/Dialog.h"

namespace afxtest {
namespace {

vq::com::DialogItem item(const char* windowClass, int id, int x, int y, int cx, int cy, DWORD style,
                         const char* text = "") {
    vq::com::DialogItem i;
    i.windowClass = windowClass;
    i.text = text;
    i.id = id;
    i.x = x;
    i.y = y;
    i.cx = cx;
    i.cy = cy;
    i.style = style;
    return i;
}

vq::com::DialogResource dialog(int cx, int cy, DWORD style, std::vector<vq::com::DialogItem> items = {}) {
    vq::com::DialogResource d;
    d.cx = cx;
    d.cy = cy;
    d.style = style;
    d.items = std::move(items);
    return d;
}

// At namespace scope because the timer callback captures nothing and Fired is static; it can still
// be read after the guard is gone.
bool guardFired = false;

} // namespace

const vq::com::ResourceTable& Templates() {
    // Built on the first call and kept for the life of the program, so references to it and its
    // strings stay valid.
    static const vq::com::ResourceTable table = [] {
        vq::com::ResourceTable t;
        constexpr DWORD popup = WS_POPUP | WS_SYSMENU;
        constexpr DWORD page = WS_CHILD;
        const DWORD control = WS_VISIBLE | WS_TABSTOP;
        t.dialogs[kPlainDialog] = dialog(200, 100, popup);
        t.dialogs[kFormDialog] = dialog(200, 100, popup,
                                        {item("EDIT", kEditFirst, 10, 10, 100, 12, control),
                                         item("STATIC", 1003, 10, 25, 100, 12, WS_VISIBLE, "label"),
                                         item("EDIT", kEditSecond, 10, 40, 100, 12, control),
                                         item("BUTTON", IDOK, 10, 70, 50, 14, control, "OK"),
                                         item("BUTTON", IDCANCEL, 70, 70, 50, 14, control, "Cancel")});
        t.dialogs[kHostDialog] = dialog(300, 120, popup,
                                        {item("{F0C27E6A-6B6D-4C1B-9E55-0D5C3E1A7B20}", static_cast<int>(kHostedVideo),
                                              197, 34, 68, 26, WS_VISIBLE),
                                         item("{F0C27E6A-6B6D-4C1B-9E55-0D5C3E1A7B20}",
                                              static_cast<int>(kHostedPlayback), 4, 4, 160, 96, WS_VISIBLE),
                                         item("EDIT", kEditFirst, 10, 104, 100, 12, control)});
        for (UINT id = kPageFirst; id < kPageFirst + 3; ++id)
            t.dialogs[id] = dialog(150, 80, page,
                                   {item("EDIT", kEditFirst, 10, 10, 100, 12, control),
                                    item("EDIT", kEditSecond, 10, 30, 100, 12, control)});
        t.dialogs[kChildPage] = dialog(160, 120, page);
        t.strings[7] = "text seven";
        return t;
    }();
    return table;
}

TestApp::TestApp(std::function<void()> steps) : CWinApp("afx test"), init(std::move(steps)) {
    SetResources(&Templates);
}

BOOL TestApp::InitInstance() {
    if (init) init();
    // FALSE makes Run return once the dialogs opened by the steps have ended and no task is
    // pending.
    return FALSE;
}

int TestApp::ExitInstance() {
    ++exits;
    return CWinApp::ExitInstance();
}

int Drain(int count) {
    MSG msg;
    int n = 0;
    // Messages posted by handlers count towards the limit too, so a handler that keeps reposting
    // cannot hold the loop forever.
    while (n < count && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++n;
        // The quit message is counted but not dispatched; it has left the queue, and the test is
        // marked as failed.
        if (msg.message == WM_QUIT) {
            ADD_FAILURE() << "quit message while draining";
            break;
        }
        const BOOL used =
            AfxGetApp() ? AfxGetApp()->PreTranslateMessage(&msg) : CWnd::WalkPreTranslateTree(nullptr, &msg);
        if (!used) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return n;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms. The limit is checked between rounds, so a slow handler can overrun it.
        if (GetTickCount() - start > timeoutMs) return false;
        Drain();
        // Waits at most 10 ms, so a condition met by another thread without posting a message is
        // still noticed.
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

RunGuard::RunGuard(UINT limitMs) {
    guardFired = false;
    // With no window, the callback runs when this thread dispatches WM_TIMER. The timer repeats
    // until the destructor kills it.
    timer_ = SetTimer(nullptr, 0, limitMs, [](HWND, UINT, UINT_PTR, DWORD) {
        guardFired = true;
        PostQuitMessage(99);
    });
}

RunGuard::~RunGuard() {
    KillTimer(nullptr, timer_);
}

bool RunGuard::Fired() {
    return guardFired;
}

} // namespace afxtest
