// The screen (the desktop window and its size setting), window styles, positions, the top-most
// flag, placement and the focus window.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "WindowRegistry.h"

using namespace w32;

namespace {

constexpr int kDefaultScreenWidth = 1920;
constexpr int kDefaultScreenHeight = 1080;

// "WIDTHxHEIGHT", both 1 to 65535 and nothing after; false otherwise.
bool parseScreenSize(const char* text, int* width, int* height) {
    if (!text) return false;
    int w = 0, h = 0, used = 0;
    if (sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used] != '\0') return false;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return false;
    *width = w;
    *height = h;
    return true;
}

struct Screen {
    std::once_flag once;
    HWND desktop = nullptr; // made under the registry lock
    int width = kDefaultScreenWidth;
    int height = kDefaultScreenHeight;
};
Screen& screen() {
    static Screen* s = new Screen;
    std::call_once(s->once, [] { parseScreenSize(getenv("VQ_SCREEN_SIZE"), &s->width, &s->height); });
    return *s;
}

// Under the lock: the desktop window, made on first use (owned by no thread: tid 0 is none).
HWND desktopLocked(Windows& w, Screen& s) {
    if (s.desktop && findWindow(w, s.desktop)) return s.desktop;
    WindowRec rec;
    rec.tid = 0;
    rec.style = WS_VISIBLE | WS_POPUP;
    rec.rect = RECT{0, 0, s.width, s.height};
    const uintptr_t v = w.next;
    w.next += 4;
    w.windows[v] = std::move(rec);
    s.desktop = reinterpret_cast<HWND>(v);
    return s.desktop;
}

thread_local HWND tlsFocus = nullptr;

} // namespace

W32_API int GetSystemMetrics(int index) {
    Screen& s = screen();
    std::lock_guard<std::mutex> lk(wins().m);
    if (index == SM_CXSCREEN) return s.width;
    if (index == SM_CYSCREEN) return s.height;
    return 0;
}

W32_API BOOL W32SetScreenSize(int width, int height) {
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Screen& s = screen();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    s.width = width;
    s.height = height;
    if (WindowRec* desktop = s.desktop ? findWindow(w, s.desktop) : nullptr) desktop->rect = RECT{0, 0, width, height};
    return TRUE;
}

W32_API HWND GetDesktopWindow(void) {
    Screen& s = screen();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    return desktopLocked(w, s);
}

W32_API LONG GetWindowLongA(HWND hwnd, int index) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG>(rec->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(rec->exStyle);
    case GWL_ID:
        return rec->id;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

W32_API LONG SetWindowLongA(HWND hwnd, int index, LONG value) {
    bool shown = false;
    LONG previous = 0;
    {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        WindowRec* rec = findWindow(w, hwnd);
        if (!rec || rec->tid == 0) { // the desktop keeps its style
            SetLastError(rec ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
        case GWL_STYLE:
            previous = static_cast<LONG>(rec->style);
            shown = !(rec->style & WS_VISIBLE) && (static_cast<DWORD>(value) & WS_VISIBLE);
            rec->style = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(rec->exStyle);
            rec->exStyle = static_cast<DWORD>(value);
            break;
        case GWL_ID:
            previous = rec->id;
            rec->id = value;
            break;
        default:
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    // A window that becomes visible has everything to paint, as with ShowWindow.
    if (shown) InvalidateRect(hwnd, nullptr, TRUE);
    SetLastError(ERROR_SUCCESS); // a previous value of 0 is not a failure
    return previous;
}

W32_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    bool resized = false, changed = false;
    LONG newWidth = 0, newHeight = 0;
    {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        WindowRec* rec = findWindow(w, hwnd);
        if (!rec || rec->tid == 0) { // the desktop stays where it is
            SetLastError(rec ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        RECT r = rec->rect;
        if (!(flags & SWP_NOMOVE)) {
            const LONG w0 = r.right - r.left, h0 = r.bottom - r.top;
            r = RECT{x, y, x + w0, y + h0};
        }
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + (width > 0 ? width : 0);
            r.bottom = r.top + (height > 0 ? height : 0);
        }
        resized = (r.right - r.left) != (rec->rect.right - rec->rect.left) ||
                  (r.bottom - r.top) != (rec->rect.bottom - rec->rect.top);
        changed = resized || r.left != rec->rect.left || r.top != rec->rect.top;
        rec->rect = r;
        newWidth = r.right - r.left;
        newHeight = r.bottom - r.top;
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST) rec->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) rec->exStyle &= ~WS_EX_TOPMOST;
        }
    }
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (changed && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, (flags & SWP_DEFERERASE) ? FALSE : TRUE);
    if (resized) SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(newWidth, newHeight));
    return TRUE;
}

W32_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, HWND_TOP, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

W32_API HWND SetFocus(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = GetFocus();
    tlsFocus = hwnd;
    return previous;
}

W32_API HWND GetFocus(void) {
    if (tlsFocus && !IsWindow(tlsFocus)) tlsFocus = nullptr;
    return tlsFocus;
}

W32_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    return withWindowInto(placement, hwnd, [&](Windows&, WindowRec& rec) {
        *placement = WINDOWPLACEMENT{};
        placement->length = sizeof(WINDOWPLACEMENT);
        placement->showCmd = (rec.style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
        placement->ptMinPosition = POINT{-1, -1};
        placement->ptMaxPosition = POINT{-1, -1};
        placement->rcNormalPosition = rec.rect;
    });
}

W32_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = placement->rcNormalPosition;
    const UINT show = placement->showCmd == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    return SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        SWP_NOZORDER | SWP_NOACTIVATE | show);
}
