// What a window is beyond its procedure: family, rectangle, visibility, text, update rectangle,
// mouse tracking; the key state; the hooks run when a window goes.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

#include "WindowRegistry.h"

using namespace w32;

namespace {

// Under the lock: the window's client origin in screen coordinates.
POINT screenOrigin(Windows& w, const WindowRec& rec) {
    // Adds up the rectangles from the window to its top-level ancestor. With a top window at
    // 100,50, a child at 3,4 and a grandchild at 10,20, the grandchild's origin is 113,74.
    POINT origin{0, 0};
    const WindowRec* cur = &rec;
    // A parent chain cannot loop (SetParent refuses that); the bound is for safety only.
    for (size_t depth = 0; cur && depth < w.windows.size() + 1; ++depth) {
        // A message-only window has no place on the screen: it adds nothing and ends the walk.
        if (cur->messageOnly) break;
        origin.x += cur->rect.left;
        origin.y += cur->rect.top;
        cur = cur->parent ? findWindow(w, cur->parent) : nullptr;
    }
    return origin;
}

// No frame is subtracted, so the client area is as large as the window and a client origin equals
// the window's top left corner.
RECT clientOf(const WindowRec& rec) {
    return RECT{0, 0, rec.rect.right - rec.rect.left, rec.rect.bottom - rec.rect.top};
}

RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give crossed edges; they become all zeros so that callers see
    // one form of empty.
    if (rectEmpty(r)) r = RECT{};
    return r;
}

RECT unite(const RECT& a, const RECT& b) {
    // An empty rectangle must not take part in the minimum: {0,0,0,0} with {10,10,20,20} would
    // otherwise grow to {0,0,20,20}.
    if (rectEmpty(a)) return b;
    if (rectEmpty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Moves a point by the window's client origin in screen coordinates, times sign.
BOOL shiftByOrigin(HWND hwnd, LPPOINT point, LONG sign) {
    // The sign is 1 from client to screen and -1 back. The origin is read and applied under one
    // lock, so a window moved meanwhile cannot give a mixed result.
    return withWindowInto(point, hwnd, [&](Windows& w, WindowRec& rec) {
        const POINT o = screenOrigin(w, rec);
        point->x += sign * o.x;
        point->y += sign * o.y;
    });
}

// One state for the whole process, not one per thread; atomics let any thread set and read it
// without a lock.
std::array<std::atomic<SHORT>, 256> keyStates{};

constexpr size_t kMaxGoneHooks = 8;
// Slots are filled from the front and not emptied again, which lets windowsGone read them without
// a lock.
std::array<std::atomic<W32WindowGoneHook>, kMaxGoneHooks> goneHooks{};

} // namespace

namespace w32 {

bool visibleLocked(Windows& w, const WindowRec& rec) {
    const WindowRec* cur = &rec;
    for (size_t depth = 0; cur && depth < w.windows.size() + 1; ++depth) {
        if (!(cur->style & WS_VISIBLE)) return false;
        if (!cur->parent) return true;
        cur = findWindow(w, cur->parent);
    }
    // Reached when a parent is no longer registered or the bound runs out; such a window counts as
    // hidden.
    return false;
}

// Finds a window of the thread that is due for WM_PAINT. The handle stays in the unpainted set, so
// the same window can be returned again until it is validated. The set has no order, so neither
// has the choice among several windows.
HWND nextPaintWindow(DWORD tid, HWND filter) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    for (const uintptr_t handle : w.unpainted) {
        auto it = w.windows.find(handle);
        if (it == w.windows.end()) continue;
        const WindowRec& rec = it->second;
        HWND hwnd = reinterpret_cast<HWND>(handle);
        if (rec.tid != tid || rec.messageOnly || rec.destroying || rectEmpty(rec.update)) continue;
        if (filter && filter != hwnd) continue;
        // Tested last because it walks the parents. A hidden window is passed over but keeps its
        // update rectangle for when it is shown.
        if (visibleLocked(w, rec)) return hwnd;
    }
    return nullptr;
}

bool storeWindowText(HWND hwnd, LPCSTR text) {
    bool changed = false;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) {
            const std::string next = text ? text : "";
            changed = rec.text != next;
            rec.text = next;
        }))
        return false;
    // Reported only for a real change, and after withWindow has released the lock: the mutex is
    // not recursive, so a hook asking about the window would block on it.
    if (changed) windowChanged(hwnd, W32_WINDOW_TEXT);
    return true;
}

LRESULT copyWindowText(HWND hwnd, LPSTR text, int maxCount) {
    LRESULT result = 0;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        if (!text) {
            result = static_cast<LRESULT>(rec.text.size());
            return;
        }
        // Without this test a count of 0 would make maxCount - 1 negative, and the cast would turn
        // it into a huge size.
        if (maxCount <= 0) return;
        // One byte is kept for the NUL: 13 characters into a buffer of 8 copy 7.
        const size_t n = std::min(rec.text.size(), static_cast<size_t>(maxCount - 1));
        memcpy(text, rec.text.data(), n);
        text[n] = 0;
        result = static_cast<LRESULT>(n);
    });
    return result;
}

// Goes through the windows in the order given, and for each runs the gone hooks before the change
// hooks.
void windowsGone(const std::vector<HWND>& gone) {
    for (HWND hwnd : gone) {
        for (auto& hook : goneHooks)
            if (W32WindowGoneHook h = hook.load()) h(hwnd);
        windowChanged(hwnd, W32_WINDOW_GONE);
    }
}

} // namespace w32

// Null stands for a top-level window as well as for an unknown handle; only the latter sets an
// error.
W32_API HWND GetParent(HWND hwnd) {
    HWND parent = nullptr;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) { parent = rec.parent; });
    return parent;
}

// Checks and assignment happen under one lock, so two threads cannot together build a loop that
// neither would see alone. The rectangle is left as it is and now counts from the new parent: a
// child at 10,10 moved to a parent at 500,500 appears at 510,510.
W32_API HWND SetParent(HWND child, HWND newParent) {
    Windows& w = wins();
    std::unique_lock<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, child);
    if (!rec || (newParent && !findWindow(w, newParent))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Walks up from the new parent. Meeting the child there means it would become its own
    // ancestor; making a window its own parent is caught in the first step.
    for (HWND up = newParent; up;) {
        if (up == child) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        up = findWindow(w, up)->parent;
    }
    HWND old = rec->parent;
    rec->parent = newParent;
    // Any successful call turns a message-only window into an ordinary one, which can be painted
    // and has a place on the screen.
    rec->messageOnly = false;
    lk.unlock();
    if (old != newParent) windowChanged(child, W32_WINDOW_OWNER);
    SetLastError(ERROR_SUCCESS); // a top-level window's old parent is NULL too: not a failure
    return old;
}

W32_API int GetDlgCtrlID(HWND hwnd) {
    int id = 0;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) { id = rec.id; });
    return id;
}

W32_API BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    return withWindowInto(rect, hwnd, [&](Windows&, WindowRec& rec) { *rect = clientOf(rec); });
}

W32_API BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    return withWindowInto(rect, hwnd, [&](Windows& w, WindowRec& rec) {
        const POINT o = screenOrigin(w, rec);
        *rect = RECT{o.x, o.y, o.x + rec.rect.right - rec.rect.left, o.y + rec.rect.bottom - rec.rect.top};
    });
}

W32_API BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    return shiftByOrigin(hwnd, point, 1);
}

W32_API BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    return shiftByOrigin(hwnd, point, -1);
}

// Changes style and rectangle under the lock, then reports, invalidates and sends WM_SIZE after
// it, because the hooks and the window procedure may call back into the registry. The result is
// the earlier visibility, not success.
W32_API BOOL ShowWindow(HWND hwnd, int command) {
    bool wasVisible = false, sized = false, restyled = false;
    const bool show = command != SW_HIDE;
    const bool maximise = command == SW_SHOWMAXIMIZED;
    const bool minimise = command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
    const bool restore = command == SW_SHOWNORMAL || command == SW_RESTORE;
    // A top-level window fills the work area of the monitor it mostly lies on.
    RECT work{};
    // Worked out before the lock below, since GetWindowRect takes the same lock. If no monitor
    // information is found, work stays empty and the window is shown without being maximised.
    if (maximise) {
        RECT now{};
        GetWindowRect(hwnd, &now);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoA(MonitorFromPoint(POINT{(now.left + now.right) / 2, (now.top + now.bottom) / 2},
                                             MONITOR_DEFAULTTONEAREST),
                            &info))
            work = info.rcWork;
    }
    WPARAM sizeKind = SIZE_RESTORED;
    LONG width = 0, height = 0;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) {
            wasVisible = (rec.style & WS_VISIBLE) != 0;
            const DWORD before = rec.style;
            rec.style = show ? (rec.style | WS_VISIBLE) : (rec.style & ~WS_VISIBLE);
            const bool wasSized = (before & (WS_MAXIMIZE | WS_MINIMIZE)) != 0;
            if (maximise && !(before & WS_MAXIMIZE) && !rec.parent && !rectEmpty(work)) {
                // The restore rectangle is saved only from the normal state. A window minimised
                // and then maximised therefore still restores to its first rectangle, not to the
                // work area.
                if (!wasSized) rec.normal = rec.rect;
                rec.style = (rec.style & ~WS_MINIMIZE) | WS_MAXIMIZE;
                rec.rect = work;
                sized = true;
                sizeKind = SIZE_MAXIMIZED;
            } else if (minimise && !(before & WS_MINIMIZE)) {
                // Minimising leaves the rectangle alone; only the style changes, and WM_SIZE
                // reports 0 x 0.
                if (!wasSized) rec.normal = rec.rect;
                rec.style = (rec.style & ~WS_MAXIMIZE) | WS_MINIMIZE;
                sized = true;
                sizeKind = SIZE_MINIMIZED;
            } else if (restore && wasSized) {
                rec.style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
                rec.rect = rec.normal;
                sized = true;
            }
            // Visibility is left out because it has its own notification below.
            restyled = ((rec.style ^ before) & ~WS_VISIBLE) != 0;
            width = sizeKind == SIZE_MINIMIZED ? 0 : rec.rect.right - rec.rect.left;
            height = sizeKind == SIZE_MINIMIZED ? 0 : rec.rect.bottom - rec.rect.top;
        }))
        return FALSE;
    if (show != wasVisible) windowChanged(hwnd, W32_WINDOW_SHOWN);
    if (restyled) windowChanged(hwnd, W32_WINDOW_STYLE);
    if (sized) windowChanged(hwnd, W32_WINDOW_RECT);
    // Showing a window that is already visible and keeps its size asks for no repaint.
    if (show && (!wasVisible || sized)) InvalidateRect(hwnd, nullptr, TRUE);
    if (sized) SendMessageA(hwnd, WM_SIZE, sizeKind, MAKELPARAM(width, height));
    return wasVisible ? TRUE : FALSE;
}

W32_API BOOL IsWindowVisible(HWND hwnd) {
    bool visible = false;
    withWindow(hwnd, [&](Windows& w, WindowRec& rec) { visible = visibleLocked(w, rec); });
    return visible ? TRUE : FALSE;
}

// The text goes through the window procedure, which can act on it or refuse it. The handle is
// checked first so that a missing window gives a definite error.
W32_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

W32_API int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    if (!text || maxCount <= 0) return 0;
    // Leaves an empty string in the buffer if the message writes nothing.
    text[0] = 0;
    return static_cast<int>(
        SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

W32_API int GetWindowTextLengthA(HWND hwnd) {
    return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Adds to the update rectangle and wakes the owning thread, which may not be the caller's. In a
// client area of 100 x 80, {50,60,500,500} is cut to {50,60,100,80}; united with {10,10,20,20} it
// gives {10,10,100,80}.
W32_API BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
    DWORD owner = 0;
    bool changed = false;
    if (!withWindow(hwnd, [&](Windows& w, WindowRec& rec) {
            owner = rec.tid;
            if (rec.messageOnly) return;
            const RECT client = clientOf(rec);
            const RECT area = rect ? intersect(*rect, client) : client;
            // An area outside the client area succeeds without effect; even the erase request is
            // not recorded.
            if (rectEmpty(area)) return;
            const RECT before = rec.update;
            rec.update = unite(rec.update, area);
            w.unpainted.insert(key(hwnd));
            // Must come before the erase flag is set, as it compares with the old one. Repeating
            // an invalidation that adds nothing does not wake the thread.
            changed = memcmp(&before, &rec.update, sizeof(RECT)) != 0 || (erase && !rec.erase);
            if (erase) rec.erase = true;
        }))
        return FALSE;
    if (changed) wakeQueue(owner);
    return TRUE;
}

// All or nothing: a rectangle that covers only part of the update rectangle changes nothing,
// because a single rectangle cannot describe what would be left.
W32_API BOOL ValidateRect(HWND hwnd, LPCRECT rect) {
    return withWindow(hwnd, [&](Windows& w, WindowRec& rec) {
        if (!rect || covers(*rect, rec.update)) {
            rec.update = RECT{};
            rec.erase = false;
            w.unpainted.erase(key(hwnd));
        }
    });
}

W32_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    bool pending = false;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        pending = !rectEmpty(rec.update);
        if (rect) *rect = pending ? rec.update : RECT{};
    });
    return pending ? TRUE : FALSE;
}

W32_API BOOL W32TakeEraseRequest(HWND hwnd) {
    bool erase = false;
    // Reads and clears in one step under the lock, so only one caller gets each request.
    withWindow(hwnd, [&](Windows&, WindowRec& rec) { erase = std::exchange(rec.erase, false); });
    return erase ? TRUE : FALSE;
}

// Sends WM_PAINT directly instead of leaving it to the message loop. The update rectangle is not
// cleared here; a second call does nothing only if the procedure has validated the window.
W32_API BOOL UpdateWindow(HWND hwnd) {
    bool paint = false;
    if (!withWindow(hwnd, [&](Windows& w, WindowRec& rec) {
            paint = !rec.messageOnly && !rectEmpty(rec.update) && visibleLocked(w, rec);
        }))
        return FALSE;
    if (paint) SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

W32_API BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD kinds = TME_HOVER | TME_LEAVE;
    if (track->dwFlags & TME_QUERY) {
        // The request in force, for the window named (Windows reports the one being tracked).
        return withWindow(track->hwndTrack, [&](Windows&, WindowRec& rec) {
            track->dwFlags = rec.tracking;
            track->dwHoverTime = HOVER_DEFAULT;
        });
    }
    // Starts as true so that an unknown window keeps the error set by withWindow and is not
    // reported as access denied.
    bool own = true;
    const BOOL found = withWindow(track->hwndTrack, [&](Windows&, WindowRec& rec) {
        own = rec.tid == currentThreadId();
        if (!own) return;
        if (track->dwFlags & TME_CANCEL)
            rec.tracking &= ~(track->dwFlags & kinds);
        else
            rec.tracking |= track->dwFlags & kinds;
    });
    if (found && !own) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return found;
}

// Turns a request into one posted message and uses it up. Leaving ends hovering as well and is
// tested first, while a hover keeps the leave request. Without a matching request nothing is
// posted.
W32_API BOOL W32EndMouseTracking(HWND hwnd, DWORD event) {
    UINT message = 0;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        if ((event & TME_LEAVE) && (rec.tracking & TME_LEAVE)) {
            message = WM_MOUSELEAVE;
            rec.tracking = 0;
        } else if ((event & TME_HOVER) && (rec.tracking & TME_HOVER)) {
            message = WM_MOUSEHOVER;
            rec.tracking &= ~TME_HOVER;
        }
    });
    return message && PostMessageA(hwnd, message, 0, 0) ? TRUE : FALSE;
}

W32_API SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(keyStates.size())) return 0;
    return keyStates[static_cast<size_t>(virtualKey)].load();
}

W32_API void W32SetKeyState(int virtualKey, BOOL down) {
    if (virtualKey < 0 || virtualKey >= static_cast<int>(keyStates.size())) return;
    // The high bit makes the SHORT negative, which is how callers test for a key that is down.
    keyStates[static_cast<size_t>(virtualKey)].store(down ? static_cast<SHORT>(0x8000) : static_cast<SHORT>(0));
}

// Adding a hook that is already present succeeds without a second entry. With all eight slots
// taken by others it fails.
W32_API BOOL W32AddWindowGoneHook(W32WindowGoneHook hook) {
    if (!hook) return FALSE;
    for (auto& slot : goneHooks) {
        // Set anew for each slot, because a failed exchange overwrites it with the hook it found
        // there.
        W32WindowGoneHook expected = nullptr;
        if (slot.load() == hook) return TRUE;
        if (slot.compare_exchange_strong(expected, hook)) return TRUE;
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}
