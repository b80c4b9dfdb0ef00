// The window registry (each window names the thread that made it), window classes, creation and
// destruction.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "WindowRegistry.h"

namespace {

using namespace w32;

// Changes only A to Z, whatever the locale, so a key made at registration matches one made later.
// The argument must not be null.
std::string lower(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Under the lock: the class of that name and instance, or null.
std::shared_ptr<ClassRec> findClass(Windows& w, const char* name, HINSTANCE instance) {
    // Looks up by text alone: an atom passed in place of a name finds nothing, and IS_INTRESOURCE
    // keeps it from being read as a string pointer.
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    const std::string key = lower(name);
    for (const auto& c : w.classes)
        if (c->key == key && c->wc.hInstance == instance) return c;
    return nullptr;
}

// Under the lock: a new handle owned by the calling thread.
HWND addWindow(Windows& w, WindowRec rec) {
    // Handles come from a counter in steps of 4, so a destroyed window's handle is not soon given
    // to another window, and a stale handle is recognised as invalid.
    uintptr_t v = w.next;
    w.next += 4;
    w.windows[v] = std::move(rec);
    return reinterpret_cast<HWND>(v);
}

// Under the lock: drops the entry and its class count; children of it become top-level.
void eraseWindow(Windows& w, std::unordered_map<uintptr_t, WindowRec>::iterator it) {
    // Taken before the erase, which makes the iterator unusable. The scan afterwards clears links
    // to this handle so that no record names a window that is gone.
    const HWND gone = reinterpret_cast<HWND>(it->first);
    // Balances the increment in CreateWindowExA; UnregisterClassA refuses while the count is above
    // 0. Windows from W32CreateWindowHandle have no class.
    if (it->second.cls) --it->second.cls->windows;
    w.unpainted.erase(it->first);
    w.windows.erase(it);
    for (auto& [handle, rec] : w.windows) {
        if (rec.parent == gone) rec.parent = nullptr;
        if (rec.owner == gone) rec.owner = nullptr;
    }
}

// Under the lock: the children of a window that its thread owns.
std::vector<HWND> ownChildren(Windows& w, HWND parent, DWORD tid) {
    std::vector<HWND> out;
    // Windows already being destroyed are left out, since a DestroyWindow call further up the
    // stack is dealing with them.
    for (const auto& [handle, rec] : w.windows)
        if (rec.parent == parent && rec.tid == tid && !rec.destroying) out.push_back(reinterpret_cast<HWND>(handle));
    return out;
}

} // namespace

namespace w32 {

Windows& wins() {
    // Not freed, so threads still running during process exit can use the registry and its lock.
    static Windows* w = new Windows;
    return *w;
}

// Removes a thread's windows without calling their procedures, so no WM_DESTROY or WM_NCDESTROY is
// delivered. The handles are collected first, then erased under the same lock, and windowsGone is
// told once the lock is released.
void destroyThreadWindows(DWORD tid) {
    Windows& w = wins();
    std::vector<HWND> gone;
    {
        std::lock_guard<std::mutex> lk(w.m);
        for (auto it = w.windows.begin(); it != w.windows.end();) {
            auto cur = it++;
            if (cur->second.tid == tid) gone.push_back(reinterpret_cast<HWND>(cur->first));
        }
        for (HWND h : gone)
            eraseWindow(w, w.windows.find(key(h)));
    }
    windowsGone(gone);
}

// Reads thread and procedure under one lock, so the two belong together. Either pointer may be
// null. A window being destroyed is still found until its record is erased.
bool windowTarget(HWND hwnd, DWORD* tid, WNDPROC* proc) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    if (!rec) return false;
    if (tid) *tid = rec->tid;
    if (proc) *proc = rec->proc;
    return true;
}

} // namespace w32

W32_API HWND W32CreateWindowHandle(void) {
    DWORD tid = w32::currentThreadId();
    w32::ensureThreadQueue();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    // The record has no class and no procedure, so DestroyWindow sends it no messages and just
    // removes it.
    WindowRec rec;
    rec.tid = tid;
    rec.messageOnly = true;
    return addWindow(w, std::move(rec));
}

W32_API BOOL DestroyWindow(HWND hwnd) {
    Windows& w = wins();
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lk(w.m);
        WindowRec* rec = findWindow(w, hwnd);
        if (!rec) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (rec->tid != w32::currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (rec->destroying) return TRUE; // called again from its own WM_DESTROY
        // Set under the lock and before any message goes out, so a nested call from a handler
        // returns at once instead of sending WM_DESTROY again.
        rec->destroying = true;
        proc = rec->proc;
    }
    // Called without the lock: the procedure may call window functions that take it, and a
    // std::mutex locked twice by one thread would deadlock.
    if (proc) proc(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lk(w.m);
        // Collected after WM_DESTROY, so windows the handler created or destroyed are accounted
        // for. Children of other threads are not destroyed here; eraseWindow makes them top-level.
        children = ownChildren(w, hwnd, w32::currentThreadId());
        // Owned pop-ups go with their owner, before it.
        for (const auto& [handle, rec] : w.windows)
            if (rec.owner == hwnd && rec.tid == w32::currentThreadId() && !rec.destroying)
                children.push_back(reinterpret_cast<HWND>(handle));
    }
    // A child's handler may already have destroyed a later one in the list; that call then fails
    // on the unknown handle, which does no harm.
    for (HWND child : children)
        DestroyWindow(child);
    if (proc) proc(hwnd, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lk(w.m);
        // Looked up afresh, because handlers ran while the lock was free and earlier iterators or
        // pointers may no longer hold.
        auto it = w.windows.find(key(hwnd));
        if (it != w.windows.end()) eraseWindow(w, it);
    }
    // This clean-up follows the erase, when the handle can no longer be found in the registry.
    w32::forgetWindowInput(hwnd);
    w32::cancelSendsTo(hwnd);
    w32::windowsGone({hwnd});
    return TRUE;
}

W32_API BOOL IsWindow(HWND hwnd) {
    return w32::windowTarget(hwnd, nullptr, nullptr) ? TRUE : FALSE;
}

W32_API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    DWORD tid = 0;
    if (!w32::windowTarget(hwnd, &tid, nullptr)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = GetCurrentProcessId();
    return tid;
}

W32_API ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    if (findClass(w, wc->lpszClassName, wc->hInstance)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassRec>();
    // The strings are copied into the record because the caller's text may not outlive the call.
    // The pointers in wc are then turned to these copies, which stay put as w.classes grows since
    // the vector holds shared pointers.
    c->name = wc->lpszClassName;
    c->key = lower(wc->lpszClassName);
    // A menu given as a resource number is no string, so it is left in wc unchanged.
    const bool hasMenu = wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName);
    if (hasMenu) c->menuName = wc->lpszMenuName;
    c->wc = *wc;
    c->wc.lpszClassName = c->name.c_str();
    if (hasMenu) c->wc.lpszMenuName = c->menuName.c_str();
    c->atom = w.nextAtom++;
    // The counter skips 0 when it wraps, because 0 is what this function returns for failure.
    if (w.nextAtom == 0) w.nextAtom = 0xC000;
    w.classes.push_back(c);
    return c->atom;
}

W32_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    auto c = findClass(w, className, instance);
    if (!c || !wc) {
        // A missing class is reported first; a null wc is an invalid parameter only when the class
        // exists.
        SetLastError(c ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    wc->lpszClassName = className; // as on Windows: the caller's text
    return TRUE;
}

W32_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    auto c = findClass(w, className, instance);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Found by shared pointer identity, so exactly the record checked above is removed.
    std::erase(w.classes, c);
    return TRUE;
}

W32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                             int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    const bool messageOnly = parent == HWND_MESSAGE;
    // HWND_MESSAGE takes precedence over WS_CHILD, so a message-only window is not treated as a
    // child and passes the parent check below.
    const bool child = !messageOnly && (style & WS_CHILD);
    if (child && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    const DWORD tid = w32::currentThreadId();
    w32::ensureThreadQueue();
    Windows& w = wins();
    HWND hwnd;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> lk(w.m);
        // The parent check and the insertion happen under one lock, so the parent cannot vanish
        // between them and leave a dangling link.
        if (parent && !messageOnly && !findWindow(w, parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        auto c = findClass(w, className, instance);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowRec rec;
        rec.tid = tid;
        rec.cls = c;
        rec.proc = proc = c->wc.lpfnWndProc;
        rec.messageOnly = messageOnly;
        // The one parent argument has two meanings: with WS_CHILD it is the parent, without it the
        // owner. DestroyWindow follows both links.
        rec.parent = child ? parent : nullptr;
        rec.owner = !child && !messageOnly ? parent : nullptr;
        // For a child window the menu argument carries its numeric id, not a menu.
        rec.id = child ? static_cast<int>(reinterpret_cast<intptr_t>(menu)) : 0;
        rec.style = style;
        rec.exStyle = exStyle;
        // Width and height become right and bottom edges, with negative sizes taken as 0: x 10 and
        // width -5 give left 10 and right 10. WM_CREATE still sees the numbers as passed.
        if (!messageOnly) rec.rect = RECT{x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
        if (windowName) rec.text = windowName;
        ++c->windows;
        hwnd = addWindow(w, std::move(rec));
    }
    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cy = height;
    cs.cx = width;
    cs.y = y;
    cs.x = x;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // The window is registered before this call, so the handler can already use its handle. An
    // answer of -1 undoes the creation through DestroyWindow, so the procedure also gets
    // WM_DESTROY and WM_NCDESTROY.
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!messageOnly) w32::windowChanged(hwnd, W32_WINDOW_CREATED);
    if ((style & WS_VISIBLE) && !messageOnly) InvalidateRect(hwnd, nullptr, TRUE);
    return hwnd;
}

W32_API LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        // Marks the window as painted; otherwise a procedure that leaves WM_PAINT to this default
        // would keep its update pending.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_SETTEXT:
        return w32::storeWindowText(hwnd, reinterpret_cast<LPCSTR>(lParam)) ? TRUE : FALSE;
    case WM_GETTEXT:
        return w32::copyWindowText(hwnd, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return w32::copyWindowText(hwnd, nullptr, 0);
    default: {
        LRESULT result = 0;
        // The result stays 0 unless the helper stores another value for the message.
        w32::defWindowProcExtra(hwnd, msg, wParam, lParam, &result);
        return result;
    }
    }
}
