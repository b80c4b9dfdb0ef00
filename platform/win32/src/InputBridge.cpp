// The input bridge: pointer events at screen points become hit tests, caption moves and client
// button messages; keys are posted to the focus window. Also DefWindowProcA's non-client cases and
// TranslateMessage.
#include <cstdlib>
#include <mutex>

#include "InputState.h"

namespace {

using namespace w32;

// Turns raw pointer and key events into window messages. For the pointer, a caption drag comes
// first, then the capture window, then the window windowAt finds, whose WM_NCHITTEST answer picks
// client or caption handling. Drag and double-click memory is shared by all threads in one locked
// record. Window procedures are called with neither that lock nor the window table's lock held,
// since they may call back into this code or destroy windows, which is why IsWindow is asked again
// after a send.
struct Pointer {
    std::mutex m;
    HWND dragging = nullptr; // a top-level window moved by its caption
    POINT dragFrom{};
    // The last press, for double clicks.
    HWND lastWindow = nullptr;
    int lastButton = 0;
    bool lastCaption = false;
    DWORD lastTime = 0;
    POINT lastPoint{};
    bool haveLast = false;
};
Pointer& pointer() {
    static Pointer* p = new Pointer;
    return *p;
}

// Right and bottom are outside, so adjoining rectangles never both take a point.
bool contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Under the lock: the screen origin of a window's client area.
POINT originLocked(Windows& w, const WindowRec* rec) {
    POINT o{0, 0};
    // Adds up rectangles relative to their parents: a child at 10,20 in a window at 100,50 starts
    // at 110,70. The depth limit ends the walk should the parent links form a loop.
    for (int depth = 0; rec && depth < 1000; ++depth) {
        o.x += rec->rect.left;
        o.y += rec->rect.top;
        rec = rec->parent ? findWindow(w, rec->parent) : nullptr;
    }
    return o;
}

// The point is relative to the window's top left corner, as is its region. A point outside the
// region goes through to whatever lies below.
bool takesPoint(const WindowRec& rec, POINT local) {
    const RECT size{0, 0, rec.rect.right - rec.rect.left, rec.rect.bottom - rec.rect.top};
    if (!contains(size, local)) return false;
    return !rec.region || regionContains(*rec.region, local.x, local.y);
}

struct Target {
    HWND top = nullptr;
    HWND hwnd = nullptr; // child-most enabled window under the point
    bool dblclks = false;
};

// The window that takes a pointer event at a screen point.
Target windowAt(POINT screen) {
    Windows& w = wins();
    // Held through both searches, so the record pointers stay valid and the tree cannot change
    // between them.
    std::lock_guard<std::mutex> lk(w.m);
    Target t;
    bool topmost = false;
    for (const auto& [handle, rec] : w.windows) {
        if (rec.parent || rec.messageOnly || rec.tid == 0 || rec.destroying || !(rec.style & WS_VISIBLE)) continue;
        if (!takesPoint(rec, POINT{screen.x - rec.rect.left, screen.y - rec.rect.top})) continue;
        const bool isTop = (rec.exStyle & WS_EX_TOPMOST) != 0;
        HWND h = reinterpret_cast<HWND>(handle);
        // A topmost window beats an ordinary one; between equals the higher handle value wins, so
        // the table's iteration order has no influence.
        if (!t.top || (isTop && !topmost) || (isTop == topmost && handle > reinterpret_cast<uintptr_t>(t.top))) {
            t.top = h;
            topmost = isTop;
        }
    }
    if (!t.top) return t;
    HWND cur = t.top;
    // Goes down one level per round until no child takes the point. Disabled children are passed
    // over, which leaves the event to the parent.
    for (int depth = 0; depth < 1000; ++depth) {
        const WindowRec* parent = findWindow(w, cur);
        const POINT o = originLocked(w, parent);
        HWND best = nullptr;
        for (const auto& [handle, rec] : w.windows) {
            if (rec.parent != cur || rec.destroying || !(rec.style & WS_VISIBLE) || (rec.style & WS_DISABLED)) continue;
            if (!takesPoint(rec, POINT{screen.x - o.x - rec.rect.left, screen.y - o.y - rec.rect.top})) continue;
            if (!best || handle > reinterpret_cast<uintptr_t>(best)) best = reinterpret_cast<HWND>(handle);
        }
        if (!best) break;
        cur = best;
    }
    const WindowRec* rec = findWindow(w, cur);
    const WindowRec* topRec = findWindow(w, t.top);
    if (topRec->style & WS_DISABLED) return Target{}; // a disabled (modal owner) window takes nothing
    t.hwnd = cur;
    // Only windows whose class has CS_DBLCLKS get double-click messages in their client area.
    t.dblclks = rec->cls && (rec->cls->wc.style & CS_DBLCLKS);
    return t;
}

LPARAM clientPoint(HWND hwnd, POINT screen) {
    POINT p = screen;
    ScreenToClient(hwnd, &p);
    return MAKELPARAM(p.x, p.y);
}

UINT buttonMessage(int button, bool down, bool doubled) {
    const UINT base = button == VK_RBUTTON ? WM_RBUTTONDOWN : button == VK_MBUTTON ? WM_MBUTTONDOWN : WM_LBUTTONDOWN;
    // Relies on the message order down, up, double click: 0x201, 0x202, 0x203 for the left button.
    return down ? (doubled ? base + 2 : base) : base + 1;
}

WPARAM buttonKeys(DWORD keys, int button, bool down) {
    const DWORD flag = button == VK_RBUTTON ? MK_RBUTTON : button == VK_MBUTTON ? MK_MBUTTON : MK_LBUTTON;
    // The flag follows the event whatever the caller passed: set on a press, cleared on a release.
    return down ? (keys | flag) : (keys & ~flag);
}

// Whether this press is the second of a double click on the same window and part; remembers it.
bool secondPress(HWND hwnd, int button, bool caption, POINT screen) {
    Pointer& p = pointer();
    std::lock_guard<std::mutex> lk(p.m);
    // The unsigned difference stays right when the tick count wraps: 5 minus 0xFFFFFFFB is 10.
    const DWORD now = GetTickCount();
    const bool doubled = p.haveLast && p.lastWindow == hwnd && p.lastButton == button && p.lastCaption == caption &&
                         now - p.lastTime <= W32_DOUBLE_CLICK_MS &&
                         std::abs(screen.x - p.lastPoint.x) <= W32_DOUBLE_CLICK_PIXELS &&
                         std::abs(screen.y - p.lastPoint.y) <= W32_DOUBLE_CLICK_PIXELS;
    // A third press starts over.
    p.haveLast = !doubled;
    p.lastWindow = hwnd;
    p.lastButton = button;
    p.lastCaption = caption;
    p.lastTime = now;
    p.lastPoint = screen;
    return doubled;
}

HWND keyTarget() {
    HWND focus = GetFocus();
    if (focus) return focus;
    HWND active = GetActiveWindow();
    DWORD tid = 0;
    // Without a focus window the active window gets the keys, but only if it belongs to the
    // calling thread.
    return active && windowTarget(active, &tid, nullptr) && tid == currentThreadId() ? active : nullptr;
}

// The character a key down types, as a US keyboard gives it; 0 for none.
int keyChar(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    // Letter key codes equal the upper-case ASCII letters, so only the lower-case form needs
    // computing.
    if (key >= 'A' && key <= 'Z') return shift ? static_cast<int>(key) : static_cast<int>(key - 'A' + 'a');
    if (key >= '0' && key <= '9') return static_cast<int>(key);
    switch (key) {
    case VK_SPACE:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_TAB:
    case VK_BACK:
        return static_cast<int>(key);
    default:
        return 0;
    }
}

} // namespace

namespace w32 {

// Drops drag and double-click memory that names hwnd, so a later window with the same handle value
// does not inherit it.
void forgetPointer(HWND hwnd) {
    Pointer& p = pointer();
    std::lock_guard<std::mutex> lk(p.m);
    if (p.dragging == hwnd) p.dragging = nullptr;
    if (p.lastWindow == hwnd) p.haveLast = false;
}

// Returns true when the message is dealt with here; *result is 0 unless a case sets it.
bool defWindowProcExtra(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
    case WM_NCHITTEST:
        *result = HTCLIENT;
        return true;
    case WM_NCACTIVATE:
        *result = TRUE;
        return true;
    case WM_NCLBUTTONDOWN:
        // The caption moves the top-level window until the button is released.
        if (wParam == HTCAPTION) {
            // Looked up before the pointer lock is taken, so that lock is not held across the
            // call.
            HWND top = GetAncestor(hwnd, GA_ROOT);
            Pointer& p = pointer();
            std::lock_guard<std::mutex> lk(p.m);
            p.dragging = top;
            // lParam holds screen coordinates here, the same ones W32InputMove measures from.
            p.dragFrom = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        }
        return true;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command internally, so they are masked off before
        // comparing.
        switch (wParam & 0xFFF0u) {
        case SC_CLOSE:
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MAXIMIZE:
            ShowWindow(GetAncestor(hwnd, GA_ROOT), SW_SHOWMAXIMIZED);
            break;
        case SC_MINIMIZE:
            ShowWindow(GetAncestor(hwnd, GA_ROOT), SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(GetAncestor(hwnd, GA_ROOT), SW_RESTORE);
            break;
        default:
            break;
        }
        return true;
    case WM_MOUSEWHEEL: {
        // Unhandled wheel turns go up to the parent, as on Windows.
        HWND parent = GetParent(hwnd);
        if (parent) *result = SendMessageA(parent, msg, wParam, lParam);
        return true;
    }
    default:
        return false;
    }
}

} // namespace w32

// Posts the character rather than sending it, so it is handled after the current key message.
// Other messages and keys without a character return FALSE.
W32_API BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN || !msg->hwnd) return FALSE;
    const int ch = keyChar(msg->wParam);
    if (!ch) return FALSE;
    return PostMessageA(msg->hwnd, WM_CHAR, static_cast<WPARAM>(ch), msg->lParam);
}

// Returns the hit code that decided the event, or HTNOWHERE when no window takes it.
W32_API LRESULT W32InputButton(int button, BOOL down, POINT screen, DWORD keys) {
    if (button != VK_LBUTTON && button != VK_RBUTTON && button != VK_MBUTTON) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return HTNOWHERE;
    }
    if (!down) {
        HWND dragged;
        {
            Pointer& p = pointer();
            std::lock_guard<std::mutex> lk(p.m);
            dragged = p.dragging;
            // Only the left button ends a drag; releasing another button goes on as usual.
            if (button == VK_LBUTTON) p.dragging = nullptr;
        }
        // The release that ends a drag is used up, and the window gets no button-up message.
        if (dragged && button == VK_LBUTTON) return HTCAPTION;
    }
    const WPARAM wKeys = buttonKeys(keys, button, down);
    HWND capture = GetCapture();
    if (capture) {
        // Capture skips the hit test and the double-click check, so a captured press is always a
        // single one and is not remembered.
        SendMessageA(capture, buttonMessage(button, down, false), wKeys, clientPoint(capture, screen));
        return HTCLIENT;
    }
    Target t = windowAt(screen);
    if (!t.hwnd) return HTNOWHERE;
    const LRESULT hit = SendMessageA(t.hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    // Activation follows the hit test but precedes the button message, so the window is already
    // active when it sees the press.
    if (down && IsWindow(t.top) && GetActiveWindow() != t.top) SetActiveWindow(t.top);
    if (!IsWindow(t.hwnd)) return hit;
    if (hit == HTCAPTION && button == VK_LBUTTON) {
        if (!down) return hit;
        const bool doubled = secondPress(t.hwnd, button, true, screen);
        // A double press sends no WM_NCLBUTTONDOWN, so it does not start a drag.
        SendMessageA(t.hwnd, doubled ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN, HTCAPTION,
                     MAKELPARAM(screen.x, screen.y));
        return hit;
    }
    // Other non-client parts only report their code; no button message is sent.
    if (hit != HTCLIENT) return hit;
    // The order matters: a release never reaches secondPress, while a press is remembered even if
    // the class wants no double clicks.
    const bool doubled = down && secondPress(t.hwnd, button, false, screen) && t.dblclks;
    SendMessageA(t.hwnd, buttonMessage(button, down != FALSE, doubled), wKeys, clientPoint(t.hwnd, screen));
    return hit;
}

W32_API LRESULT W32InputMove(POINT screen, DWORD keys) {
    HWND dragged;
    POINT from;
    {
        Pointer& p = pointer();
        std::lock_guard<std::mutex> lk(p.m);
        dragged = p.dragging;
        from = p.dragFrom;
        // Updated on each move, so the next offset counts from here and not from the start of the
        // drag.
        p.dragFrom = screen;
    }
    if (dragged && IsWindow(dragged)) {
        RECT r{};
        GetWindowRect(dragged, &r);
        // Shifts by the pointer's step: from 150,110 to 155,108 moves a window at 100,100 to
        // 105,98.
        SetWindowPos(dragged, nullptr, r.left + screen.x - from.x, r.top + screen.y - from.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return HTCAPTION;
    }
    HWND capture = GetCapture();
    if (capture) {
        SendMessageA(capture, WM_MOUSEMOVE, keys, clientPoint(capture, screen));
        return HTCLIENT;
    }
    Target t = windowAt(screen);
    if (!t.hwnd) return HTNOWHERE;
    const LRESULT hit = SendMessageA(t.hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    if (!IsWindow(t.hwnd)) return hit;
    if (hit == HTCLIENT)
        SendMessageA(t.hwnd, WM_MOUSEMOVE, keys, clientPoint(t.hwnd, screen));
    else
        SendMessageA(t.hwnd, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), MAKELPARAM(screen.x, screen.y));
    return hit;
}

// The focus window comes first; the window under the pointer is used only when there is none.
W32_API BOOL W32InputWheel(POINT screen, int delta, DWORD keys) {
    HWND target = GetFocus();
    if (!target) target = windowAt(screen).hwnd;
    if (!target) return FALSE;
    // The mask keeps a negative delta inside the high word: -120 becomes 0xFF88.
    const WPARAM w =
        static_cast<WPARAM>(static_cast<DWORD>(keys & 0xFFFFu) | (static_cast<DWORD>(delta & 0xFFFF) << 16));
    SendMessageA(target, WM_MOUSEWHEEL, w, MAKELPARAM(screen.x, screen.y));
    return TRUE;
}

W32_API BOOL W32InputKey(int virtualKey, BOOL down) {
    HWND target = keyTarget();
    if (!target) return FALSE;
    W32SetKeyState(virtualKey, down);
    // A press carries repeat count 1; a release also sets bits 30 and 31, for a key that was down
    // and is now let go.
    return PostMessageA(target, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), down ? 1 : 0xC0000001);
}

// Each byte becomes its own WM_CHAR. If a post fails, the characters before it stay queued.
W32_API BOOL W32InputText(LPCSTR text) {
    HWND target = keyTarget();
    if (!target || !text) return FALSE;
    // The unsigned cast stops bytes from 0x80 up being sign-extended, so E9 arrives as 0xE9.
    for (const char* c = text; *c; ++c)
        if (!PostMessageA(target, WM_CHAR, static_cast<unsigned char>(*c), 1)) return FALSE;
    return TRUE;
}
