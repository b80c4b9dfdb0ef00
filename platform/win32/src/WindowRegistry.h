// The window registry shared by the sources of W32Compat (classes, creation, geometry, painting).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Internal.h"

namespace w32 {

struct ClassRec {
    std::string name;
    std::string key; // lower-case name
    std::string menuName;
    WNDCLASSA wc{};
    ATOM atom = 0;
    int windows = 0; // live windows of the class, under the registry lock
};

// A rectangle with elliptic corners (0 x 0 for a plain rectangle).
struct RegionRec {
    RECT box{};
    int ellipseWidth = 0, ellipseHeight = 0;
};
bool regionContains(const RegionRec& region, int x, int y);

struct WindowRec {
    DWORD tid = 0;
    std::shared_ptr<ClassRec> cls; // null for a bare handle (W32CreateWindowHandle)
    WNDPROC proc = nullptr;
    bool destroying = false;
    HWND parent = nullptr; // a child's parent window; null otherwise
    bool messageOnly = false;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{}; // a child's in its parent's client coordinates, else in screen coordinates
    std::string text;
    RECT update{}; // the update rectangle, in client coordinates; empty when nothing is to paint
    bool erase = false;
    DWORD tracking = 0;    // TME_HOVER / TME_LEAVE requested
    HWND owner = nullptr;  // an owned pop-up's owner (a top-level window)
    LONG_PTR userData = 0; // GWLP_USERDATA
    std::vector<std::pair<std::string, HANDLE>> props;
    std::shared_ptr<RegionRec> region; // window coordinates; null for none
    RECT normal{};                     // while minimised or maximised: the rectangle a restore returns to
};

struct Windows {
    std::mutex m;
    std::unordered_map<uintptr_t, WindowRec> windows; // handle -> window
    // The handles whose update region is not empty: the message loops look for a window to paint
    // on every pass, and there are few of these among hundreds of windows.
    std::unordered_set<uintptr_t> unpainted;
    std::vector<std::shared_ptr<ClassRec>> classes;
    uintptr_t next = 0x10010; // above 0xFFFF, which means "every queue"
    ATOM nextAtom = 0xC000;   // registered class atoms, as on Windows
};
Windows& wins();

inline uintptr_t key(HWND hwnd) {
    return reinterpret_cast<uintptr_t>(hwnd);
}
// Under the lock: the window or null.
inline WindowRec* findWindow(Windows& w, HWND hwnd) {
    auto it = w.windows.find(key(hwnd));
    return it == w.windows.end() ? nullptr : &it->second;
}

// Runs f(w, rec) under the lock; FALSE with ERROR_INVALID_WINDOW_HANDLE for no window.
template <class F> BOOL withWindow(HWND hwnd, F f) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    f(w, *rec);
    return TRUE;
}

// withWindow for calls that fill in out: FALSE with ERROR_INVALID_PARAMETER when it is null.
template <class T, class F> BOOL withWindowInto(T* out, HWND hwnd, F f) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withWindow(hwnd, f);
}

// Under the lock: the window and all its parents have WS_VISIBLE.
bool visibleLocked(Windows& w, const WindowRec& rec);

inline bool rectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// WM_SETTEXT and WM_GETTEXT(LENGTH) of DefWindowProcA: the text kept with the window. Copying gives
// the bytes copied (at most maxCount - 1, then a NUL), or the length when text is null.
bool storeWindowText(HWND hwnd, LPCSTR text);
LRESULT copyWindowText(HWND hwnd, LPSTR text, int maxCount);

// Outside the lock, on the thread that made the change: the hooks of W32AddWindowChangeHook.
void windowChanged(HWND hwnd, UINT change);

// After a window is gone (outside the lock): the hooks of W32AddWindowGoneHook.
void windowsGone(const std::vector<HWND>& gone);

// DefWindowProcA's cases for non-client input, activation and system commands; false when msg is
// not one of them.
bool defWindowProcExtra(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// After a window is gone: activation, capture and the pointer's state forget it.
void forgetWindowInput(HWND hwnd);

} // namespace w32
