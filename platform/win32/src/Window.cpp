// The window registry (each window names the thread that made it) and window classes.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"

namespace {

struct ClassRec {
    std::string name;
    std::string key; // lower-case name
    std::string menuName;
    WNDCLASSA wc{};
    ATOM atom = 0;
    int windows = 0; // live windows of the class, under the registry lock
};

struct WindowRec {
    DWORD tid = 0;
    std::shared_ptr<ClassRec> cls; // null for a bare handle (W32CreateWindowHandle)
    WNDPROC proc = nullptr;
    bool destroying = false;
};

struct Windows {
    std::mutex m;
    std::unordered_map<uintptr_t, WindowRec> windows; // handle -> window
    std::vector<std::shared_ptr<ClassRec>> classes;
    uintptr_t next = 0x10010; // above 0xFFFF, which means "every queue"
    ATOM nextAtom = 0xC000;   // registered class atoms, as on Windows
};
Windows& wins() {
    static Windows* w = new Windows;
    return *w;
}

std::string lower(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Under the lock: the class of that name and instance, or null.
std::shared_ptr<ClassRec> findClass(Windows& w, const char* name, HINSTANCE instance) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    const std::string key = lower(name);
    for (const auto& c : w.classes)
        if (c->key == key && c->wc.hInstance == instance) return c;
    return nullptr;
}

// Under the lock: a new handle owned by the calling thread.
HWND addWindow(Windows& w, WindowRec rec) {
    uintptr_t v = w.next;
    w.next += 4;
    w.windows[v] = std::move(rec);
    return reinterpret_cast<HWND>(v);
}

// Under the lock: drops the entry and its class count.
void eraseWindow(Windows& w, std::unordered_map<uintptr_t, WindowRec>::iterator it) {
    if (it->second.cls) --it->second.cls->windows;
    w.windows.erase(it);
}

} // namespace

namespace w32 {

void destroyThreadWindows(DWORD tid) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    for (auto it = w.windows.begin(); it != w.windows.end();) {
        auto cur = it++;
        if (cur->second.tid == tid) eraseWindow(w, cur);
    }
}

bool windowTarget(HWND hwnd, DWORD* tid, WNDPROC* proc) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    auto it = w.windows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == w.windows.end()) return false;
    if (tid) *tid = it->second.tid;
    if (proc) *proc = it->second.proc;
    return true;
}

} // namespace w32

W32_API HWND W32CreateWindowHandle(void) {
    DWORD tid = w32::currentThreadId();
    w32::ensureThreadQueue();
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec rec;
    rec.tid = tid;
    return addWindow(w, std::move(rec));
}

W32_API BOOL DestroyWindow(HWND hwnd) {
    Windows& w = wins();
    const uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lk(w.m);
        auto it = w.windows.find(v);
        if (it == w.windows.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (it->second.tid != w32::currentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (it->second.destroying) return TRUE; // called again from its own WM_DESTROY
        it->second.destroying = true;
        proc = it->second.proc;
    }
    if (proc) proc(hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lk(w.m);
        auto it = w.windows.find(v);
        if (it != w.windows.end()) eraseWindow(w, it);
    }
    w32::cancelSendsTo(hwnd);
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
    c->name = wc->lpszClassName;
    c->key = lower(wc->lpszClassName);
    const bool hasMenu = wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName);
    if (hasMenu) c->menuName = wc->lpszMenuName;
    c->wc = *wc;
    c->wc.lpszClassName = c->name.c_str();
    if (hasMenu) c->wc.lpszMenuName = c->menuName.c_str();
    c->atom = w.nextAtom++;
    if (w.nextAtom == 0) w.nextAtom = 0xC000;
    w.classes.push_back(c);
    return c->atom;
}

W32_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASSA wc) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    auto c = findClass(w, className, instance);
    if (!c || !wc) {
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
    std::erase(w.classes, c);
    return TRUE;
}

W32_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                             int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    if (parent && parent != HWND_MESSAGE) {
        SetLastError(ERROR_NOT_SUPPORTED); // child windows are not offered yet
        return nullptr;
    }
    const DWORD tid = w32::currentThreadId();
    w32::ensureThreadQueue();
    Windows& w = wins();
    HWND hwnd;
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> lk(w.m);
        auto c = findClass(w, className, instance);
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowRec rec;
        rec.tid = tid;
        rec.cls = c;
        rec.proc = proc = c->wc.lpfnWndProc;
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
    if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

W32_API LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}
