// Enabling, the active and foreground window, capture, and the cursor with its wait count.
#include <atomic>
#include <mutex>

#include "InputState.h"

namespace {

using namespace w32;

// Keeps one active window, one capture window and one cursor for the whole process. The window
// setters swap the stored handle under the Activation mutex, release it, and only then call hooks
// or window procedures, since these may call back into the same functions. Handles read back pass
// through liveOrNull, so a destroyed window reads as none. Activation is stored for root windows
// and ends by moving the calling thread's focus inside the new root; disabling a window takes
// focus and capture from it before WM_ENABLE is sent.
struct Activation {
    std::mutex m;
    HWND active = nullptr;
    HWND capture = nullptr;
    HCURSOR cursor = nullptr;
    int waitCount = 0;
};
// Allocated once and not freed, so calls made while static objects are torn down still find the
// mutex.
Activation& activation() {
    static Activation* a = new Activation;
    return *a;
}

HWND liveOrNull(HWND hwnd) {
    return hwnd && IsWindow(hwnd) ? hwnd : nullptr;
}

// Shared cursors are fixed values of their own; nothing draws them here.
HCURSOR sharedCursor(LPCSTR name) {
    // Meant for integer names below 0x10000, whose bits don't overlap the base: name 0x7F00 gives
    // 0x77F00. Equal names give equal cursors.
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x70000) | reinterpret_cast<uintptr_t>(name));
}

} // namespace

namespace w32 {

// The caller holds w.m. Climbs the parent links until a window has none; an unknown handle comes
// back unchanged. The depth limit ends the walk even if the links form a loop.
HWND rootLocked(Windows& w, HWND hwnd) {
    WindowRec* rec = findWindow(w, hwnd);
    for (int depth = 0; rec && rec->parent && depth < 1000; ++depth) {
        hwnd = rec->parent;
        rec = findWindow(w, hwnd);
    }
    return hwnd;
}

// Clears the stored handles without sending WM_ACTIVATE or WM_CAPTURECHANGED, and releases the
// mutex before forgetPointer runs.
void forgetWindowInput(HWND hwnd) {
    {
        Activation& a = activation();
        std::lock_guard<std::mutex> lk(a.m);
        if (a.active == hwnd) a.active = nullptr;
        if (a.capture == hwnd) a.capture = nullptr;
    }
    forgetPointer(hwnd);
}

} // namespace w32

W32_API BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled = false, changed = false;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) {
            wasDisabled = (rec.style & WS_DISABLED) != 0;
            // True when the call flips the state: disabled (true) matches enabling (true), and
            // enabled (false) matches disabling (false). A repeated call reports and sends
            // nothing.
            changed = wasDisabled == (enable != FALSE);
            if (enable)
                rec.style &= ~WS_DISABLED;
            else
                rec.style |= WS_DISABLED;
        }))
        return FALSE;
    if (changed && !enable) {
        // GetFocus sees only the calling thread's focus, so focus held on another thread stays.
        if (GetFocus() == hwnd) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    if (changed) w32::windowChanged(hwnd, W32_WINDOW_ENABLED);
    if (changed) SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

W32_API BOOL IsWindowEnabled(HWND hwnd) {
    bool enabled = false;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) { enabled = !(rec.style & WS_DISABLED); });
    return enabled ? TRUE : FALSE;
}

W32_API HWND SetActiveWindow(HWND hwnd) {
    HWND root = nullptr;
    {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        WindowRec* rec = findWindow(w, hwnd);
        if (!rec || rec->tid == 0 || rec->messageOnly) {
            SetLastError(rec ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        root = rootLocked(w, hwnd);
    }
    HWND previous;
    {
        Activation& a = activation();
        std::lock_guard<std::mutex> lk(a.m);
        previous = a.active;
        a.active = root;
    }
    previous = liveOrNull(previous);
    // Activating a child of the active window ends here, with no messages and no change of focus.
    if (previous == root) return previous;
    if (previous) w32::windowChanged(previous, W32_WINDOW_ACTIVE);
    w32::windowChanged(root, W32_WINDOW_ACTIVE);
    if (previous) {
        SendMessageA(previous, WM_NCACTIVATE, FALSE, 0);
        SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
    }
    SendMessageA(root, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    // The focus moves into the newly active window unless its procedure already put it there.
    HWND focus = GetFocus();
    bool inside = false;
    if (focus) {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        inside = rootLocked(w, focus) == root;
    }
    // The handlers may have activated another window meanwhile; the focus is then left alone.
    if (!inside && GetActiveWindow() == root) SetFocus(root);
    return previous;
}

W32_API HWND GetActiveWindow(void) {
    Activation& a = activation();
    HWND h;
    {
        std::lock_guard<std::mutex> lk(a.m);
        h = a.active;
    }
    return liveOrNull(h);
}

W32_API BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SetActiveWindow(hwnd);
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    return GetActiveWindow() == rootLocked(w, hwnd) ? TRUE : FALSE;
}

W32_API HWND GetForegroundWindow(void) {
    return GetActiveWindow();
}

W32_API HWND SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous;
    {
        Activation& a = activation();
        std::lock_guard<std::mutex> lk(a.m);
        previous = a.capture;
        a.capture = hwnd;
    }
    previous = liveOrNull(previous);
    // The new holder is stored before the old one is told. Capturing the same window again sends
    // nothing.
    if (previous && previous != hwnd) SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

W32_API BOOL ReleaseCapture(void) {
    HWND previous;
    {
        Activation& a = activation();
        std::lock_guard<std::mutex> lk(a.m);
        previous = a.capture;
        a.capture = nullptr;
    }
    previous = liveOrNull(previous);
    if (previous) SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

W32_API HWND GetCapture(void) {
    Activation& a = activation();
    HWND h;
    {
        std::lock_guard<std::mutex> lk(a.m);
        h = a.capture;
    }
    return liveOrNull(h);
}

W32_API HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
    if (name == IDC_ARROW || name == IDC_IBEAM || name == IDC_WAIT || name == IDC_HAND) return sharedCursor(name);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

W32_API HCURSOR SetCursor(HCURSOR cursor) {
    Activation& a = activation();
    std::lock_guard<std::mutex> lk(a.m);
    HCURSOR previous = a.cursor;
    a.cursor = cursor;
    return previous;
}

W32_API HCURSOR GetCursor(void) {
    Activation& a = activation();
    std::lock_guard<std::mutex> lk(a.m);
    // The wait cursor covers a.cursor without overwriting it, so the last SetCursor value shows
    // again once the count is back at 0.
    return a.waitCount > 0 ? sharedCursor(IDC_WAIT) : a.cursor;
}

W32_API int W32BeginWaitCursor(void) {
    Activation& a = activation();
    std::lock_guard<std::mutex> lk(a.m);
    return ++a.waitCount;
}

W32_API int W32EndWaitCursor(void) {
    Activation& a = activation();
    std::lock_guard<std::mutex> lk(a.m);
    // Stops at 0, so a surplus end can't cancel the next begin: an end at 0 followed by a begin
    // gives 1.
    if (a.waitCount > 0) --a.waitCount;
    return a.waitCount;
}

W32_API int W32GetWaitCursorCount(void) {
    Activation& a = activation();
    std::lock_guard<std::mutex> lk(a.m);
    return a.waitCount;
}
