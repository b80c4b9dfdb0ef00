// The screen (the desktop window and its size setting), window styles, positions, the top-most
// flag, placement and the focus window.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "WindowRegistry.h"

using namespace w32;

namespace {

// Supplies screen geometry and applies styles, rectangles and focus to windows. The metric,
// monitor and desktop functions start from currentScreens, which asks the installed service or
// falls back to the size setting, and fits an existing desktop window to the main screen.
// SetWindowLongA and SetWindowPos change the record under the registry lock, note what differs,
// and after releasing it notify hooks, then repaint or send messages. MoveWindow and
// SetWindowPlacement go through SetWindowPos. Focus is kept per thread, and SetFocus records it
// before sending its messages.
constexpr int kDefaultScreenWidth = 1920;
constexpr int kDefaultScreenHeight = 1080;

// "WIDTHxHEIGHT", both 1 to 65535 and nothing after; false otherwise.
bool parseScreenSize(const char* text, int* width, int* height) {
    if (!text) return false;
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were read and is not counted in the result, so 2 means both
    // numbers were found. "800x600" gives used 7, where the text ends; "800x600x" also gives 7,
    // but an x stands there and the text is refused.
    if (sscanf(text, "%dx%d%n", &w, &h, &used) != 2 || text[used] != '\0') return false;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) return false;
    *width = w;
    *height = h;
    return true;
}

struct Screen {
    std::once_flag once;
    HWND desktop = nullptr; // made under the registry lock
    // Once screen() has set them up, width and height are read and written under the registry
    // lock.
    int width = kDefaultScreenWidth;
    int height = kDefaultScreenHeight;
};
Screen& screen() {
    static Screen* s = new Screen;
    // The setting is read once, on the first call. If it is missing or malformed the default size
    // stays, since parseScreenSize writes its results only after its checks pass.
    std::call_once(s->once, [] { parseScreenSize(getenv("VQ_SCREEN_SIZE"), &s->width, &s->height); });
    return *s;
}

// Under the lock: the desktop window, made on first use (owned by no thread: tid 0 is none).
HWND desktopLocked(Windows& w, Screen& s) {
    // The stored handle is looked up again, so a desktop no longer in the registry is made anew.
    if (s.desktop && findWindow(w, s.desktop)) return s.desktop;
    WindowRec rec;
    rec.tid = 0;
    rec.style = WS_VISIBLE | WS_POPUP;
    rec.rect = RECT{0, 0, s.width, s.height};
    // The caller's lock keeps two windows from taking the same value. Values must keep rising,
    // because EnumThreadWindows sorts by them to get the order of creation.
    const uintptr_t v = w.next;
    w.next += 4;
    w.windows[v] = std::move(rec);
    s.desktop = reinterpret_cast<HWND>(v);
    return s.desktop;
}

// Each thread has its own focus window. The handle may outlast the window, so it is read through
// GetFocus, which drops a dead one.
thread_local HWND tlsFocus = nullptr;

} // namespace

namespace {

struct ScreenServiceSlot {
    std::mutex m;
    // A null screens function means that no service is installed.
    W32ScreenService service{};
};
ScreenServiceSlot& screenService() {
    static ScreenServiceSlot* s = new ScreenServiceSlot;
    return *s;
}

// The screens now: the service's (read outside every lock of the layer, as it may call back), else
// the one screen of the setting (which stays as it was). The desktop window follows the main screen.
std::vector<W32ScreenRect> currentScreens() {
    W32ScreenService service;
    {
        std::lock_guard<std::mutex> lk(screenService().m);
        service = screenService().service;
    }
    std::vector<W32ScreenRect> list;
    if (service.screens) {
        W32ScreenRect out[W32_MAX_SCREENS];
        int n = service.screens(service.context, out, W32_MAX_SCREENS);
        // The second bound keeps the loop inside the array if the service reports more screens
        // than it was given room for. Screens with an empty rectangle are dropped, which moves the
        // later ones down one place.
        for (int i = 0; i < n && i < W32_MAX_SCREENS; ++i)
            if (out[i].monitor.right > out[i].monitor.left && out[i].monitor.bottom > out[i].monitor.top)
                list.push_back(out[i]);
    }
    Screen& s = screen();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    // The list leaves here with at least one entry, so callers take element 0, the main screen,
    // without a check.
    if (list.empty()) {
        RECT whole{0, 0, s.width, s.height};
        list.push_back(W32ScreenRect{whole, whole});
    }
    if (WindowRec* desktop = s.desktop ? findWindow(w, s.desktop) : nullptr) desktop->rect = list[0].monitor;
    return list;
}

bool inside(const RECT& r, POINT p) {
    // The right and bottom edges lie outside. With screens from 0 to 1920 and from 1920 to 3840, x
    // 1920 belongs to the second alone.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Squared distance from the point to the rectangle.
int64_t distance2(const RECT& r, POINT p) {
    // The last column inside is right - 1: with right 1920, x 1919 gives 0 and x 1920 gives 1. The
    // 64-bit type holds the squares, as 50000 squared is 2500000000, too large for a signed 32-bit
    // value.
    int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
    int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
    return dx * dx + dy * dy;
}

HMONITOR monitorHandle(size_t index) {
    // One more than the position, so the first screen's handle is not null. A handle is only a
    // place in the current list and may name another screen after the list changes.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1));
}

} // namespace

W32_API void W32SetScreenService(const W32ScreenService* service) {
    {
        std::lock_guard<std::mutex> lk(screenService().m);
        // The struct is copied, but its context is not. A currentScreens call already under way on
        // another thread may still use the old service after this returns, so the old context must
        // outlive such calls.
        screenService().service = service ? *service : W32ScreenService{};
    }
    // Called for its effect on the desktop's rectangle. The slot's mutex must be free by now,
    // because currentScreens locks it again.
    currentScreens();
}

W32_API int GetSystemMetrics(int index) {
    RECT main = currentScreens()[0].monitor;
    if (index == SM_CXSCREEN) return main.right - main.left;
    if (index == SM_CYSCREEN) return main.bottom - main.top;
    return 0;
}

// Answers only for the main screen's work area; param must point to a RECT.
W32_API BOOL SystemParametersInfoA(UINT action, UINT, LPVOID param, UINT) {
    if (action != SPI_GETWORKAREA || !param) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<RECT*>(param) = currentScreens()[0].work;
    return TRUE;
}

W32_API HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    std::vector<W32ScreenRect> list = currentScreens();
    for (size_t i = 0; i < list.size(); ++i)
        if (inside(list[i].monitor, point)) return monitorHandle(i);
    if (flags == MONITOR_DEFAULTTOPRIMARY) return monitorHandle(0);
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    size_t best = 0;
    // The strict comparison leaves a tie with the earlier screen. With screens of 1920x1080 side
    // by side and the point (2000, -10), the first gives 81 * 81 + 10 * 10 = 6661 and the second
    // 100, so the second is chosen.
    for (size_t i = 1; i < list.size(); ++i)
        if (distance2(list[i].monitor, point) < distance2(list[best].monitor, point)) best = i;
    return monitorHandle(best);
}

W32_API BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info) {
    if (!info || info->cbSize != sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<W32ScreenRect> list = currentScreens();
    uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
    // Handles count from 1. One kept from a time with more screens is refused here instead of
    // reading past the list.
    if (index < 1 || index > list.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    info->rcMonitor = list[index - 1].monitor;
    info->rcWork = list[index - 1].work;
    info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

W32_API BOOL W32SetScreenSize(int width, int height) {
    // The same range as parseScreenSize accepts, so both ways of setting the size keep to one
    // rule.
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
    // Must come before the lock below, as currentScreens takes w.m itself.
    std::vector<W32ScreenRect> list = currentScreens();
    Screen& s = screen();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    // Noted before desktopLocked creates the window. currentScreens could only fit a desktop that
    // already existed, so a new one gets the main screen's rectangle here.
    bool made = !(s.desktop && findWindow(w, s.desktop));
    HWND desktop = desktopLocked(w, s);
    if (made) findWindow(w, desktop)->rect = list[0].monitor;
    return desktop;
}

// A result of 0 may be a real value. The last error is set on failure but not cleared on success,
// so a caller who must tell them apart clears it first.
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
    DWORD before = 0, after = 0;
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
            // Worked out before the style is overwritten; only a change from hidden to visible
            // counts.
            shown = !(rec->style & WS_VISIBLE) && (static_cast<DWORD>(value) & WS_VISIBLE);
            before = rec->style;
            rec->style = after = static_cast<DWORD>(value);
            break;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(rec->exStyle);
            rec->exStyle = static_cast<DWORD>(value);
            // The two values differ in bit 0, which is neither WS_VISIBLE nor WS_DISABLED, so only
            // the last of the three reports below is made.
            if (static_cast<DWORD>(previous) != rec->exStyle) before = 1, after = 0; // reported as a style change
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
    // XOR leaves the bits that changed. Turning on WS_VISIBLE and WS_DISABLED together gives two
    // reports and no style report; a change of GWL_ID leaves both values 0 and gives none.
    if ((before ^ after) & WS_VISIBLE) w32::windowChanged(hwnd, W32_WINDOW_SHOWN);
    if ((before ^ after) & WS_DISABLED) w32::windowChanged(hwnd, W32_WINDOW_ENABLED);
    if ((before ^ after) & ~(WS_VISIBLE | WS_DISABLED)) w32::windowChanged(hwnd, W32_WINDOW_STYLE);
    // A window that becomes visible has everything to paint, as with ShowWindow.
    if (shown) InvalidateRect(hwnd, nullptr, TRUE);
    SetLastError(ERROR_SUCCESS); // a previous value of 0 is not a failure
    return previous;
}

W32_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    bool resized = false, changed = false, restacked = false;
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
            // Moves with the old size first, so that the size step can build on the new corner. A
            // window {10, 20, 110, 70} sent to (200, 300) at 80x40 becomes {200, 300, 300, 350}
            // here, then {200, 300, 280, 340}.
            r = RECT{x, y, x + w0, y + h0};
        }
        if (!(flags & SWP_NOSIZE)) {
            // A negative size counts as 0, so the rectangle is not turned inside out.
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
            const DWORD was = rec->exStyle;
            // Only these two values of insertAfter change the record, by setting or clearing the
            // top-most flag.
            if (insertAfter == HWND_TOPMOST) rec->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST) rec->exStyle &= ~WS_EX_TOPMOST;
            restacked = was != rec->exStyle;
        }
    }
    // The registry lock is free from here on, since hooks and window procedures may call functions
    // that take it.
    if (changed) w32::windowChanged(hwnd, W32_WINDOW_RECT);
    if (restacked) w32::windowChanged(hwnd, W32_WINDOW_STYLE);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (changed && !(flags & SWP_NOREDRAW)) InvalidateRect(hwnd, nullptr, (flags & SWP_DEFERERASE) ? FALSE : TRUE);
    // The width goes in the low word and the height in the high one: 80x40 gives 40 * 65536 + 80 =
    // 2621520. A move alone sends no WM_SIZE.
    if (resized) SendMessageA(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(newWidth, newHeight));
    return TRUE;
}

W32_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // With SWP_NOZORDER set, HWND_TOP has no effect.
    return SetWindowPos(hwnd, HWND_TOP, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

W32_API HWND SetFocus(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = GetFocus();
    if (previous == hwnd) return previous;
    // Stored before the messages go out, so a WM_KILLFOCUS handler that asks for the focus already
    // sees the new window.
    tlsFocus = hwnd;
    // The loser hears first, as on Windows, so a pop-up can close before the winner paints.
    if (previous) SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed hwnd; WM_SETFOCUS is then
    // left out.
    if (hwnd && GetFocus() == hwnd) SendMessageA(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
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
        const bool sized = (rec.style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0;
        // Hidden is tested first, so a hidden maximised window reports SW_HIDE, while its
        // rcNormalPosition still comes from rec.normal.
        placement->showCmd = !(rec.style & WS_VISIBLE)   ? SW_HIDE
                             : (rec.style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                             : (rec.style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                                         : SW_SHOWNORMAL;
        placement->ptMinPosition = POINT{-1, -1};
        placement->ptMaxPosition = POINT{-1, -1};
        placement->rcNormalPosition = sized ? rec.normal : rec.rect;
    });
}

W32_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    // The caller must fill in length beforehand; any other size is refused before the remaining
    // fields are read.
    if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = placement->rcNormalPosition;
    // Any showCmd other than SW_HIDE counts as a plain show.
    const UINT show = placement->showCmd == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    return SetWindowPos(hwnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                        SWP_NOZORDER | SWP_NOACTIVATE | show);
}
