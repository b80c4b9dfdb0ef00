// Window data (GWLP_WNDPROC, GWLP_USERDATA, the owner), owner and ancestor relations, properties.
#include <cstring>
#include <strings.h>

#include "WindowRegistry.h"

namespace {

using namespace w32;

// Reads and writes what a window's registry record holds beyond its styles: procedure, user value,
// owner and named properties. The pointer-sized accessors handle three indexes themselves and pass
// the others to GetWindowLongA and SetWindowLongA before locking, as those take the same mutex.
// Property names match without regard to case, so SetPropA replaces a value stored under another
// spelling. Setting a procedure returns the old one, which the new one can call through
// CallWindowProcA.
bool sameName(const std::string& a, LPCSTR b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

W32_API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    if (index != GWLP_WNDPROC && index != GWLP_USERDATA && index != GWLP_HWNDPARENT) return GetWindowLongA(hwnd, index);
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(rec->proc);
    // A child reports its parent; only a window without a parent reports its owner.
    if (index == GWLP_HWNDPARENT) return reinterpret_cast<LONG_PTR>(rec->parent ? rec->parent : rec->owner);
    return rec->userData;
}

W32_API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    if (index != GWLP_WNDPROC && index != GWLP_USERDATA && index != GWLP_HWNDPARENT)
        return SetWindowLongA(hwnd, index, static_cast<LONG>(value));
    Windows& w = wins();
    std::unique_lock<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    // A record with tid 0, such as the desktop, can be read but not changed here.
    if (!rec || rec->tid == 0) {
        SetLastError(rec ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        // A window's procedure is never null: messages must reach something.
        if (!value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(rec->proc);
        rec->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_HWNDPARENT: {
        HWND owner = reinterpret_cast<HWND>(value);
        // A child can't be given an owner, and a window can't own itself. A null owner is accepted
        // and clears the old one.
        if (rec->parent || (owner && (owner == hwnd || !findWindow(w, owner)))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        previous = reinterpret_cast<LONG_PTR>(rec->owner);
        rec->owner = owner;
        // Hooks may query windows, which would lock w.m again on this thread. rec must not be used
        // after this, as the window may be gone.
        lk.unlock();
        if (previous != value) w32::windowChanged(hwnd, W32_WINDOW_OWNER);
        break;
    }
    default:
        previous = rec->userData;
        rec->userData = value;
        break;
    }
    // The previous value may be 0, as for a window without an owner, so the last error is what
    // tells success from failure.
    SetLastError(ERROR_SUCCESS);
    return previous;
}

W32_API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
}

W32_API HWND GetWindow(HWND hwnd, UINT relation) {
    HWND out = nullptr;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) { out = relation == GW_OWNER ? rec.owner : nullptr; }))
        return nullptr;
    return out;
}

// For a top-level window GA_PARENT gives null, while GA_ROOT gives the window itself.
W32_API HWND GetAncestor(HWND hwnd, UINT flags) {
    Windows& w = wins();
    std::lock_guard<std::mutex> lk(w.m);
    WindowRec* rec = findWindow(w, hwnd);
    if (!rec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (flags == GA_PARENT) return rec->parent;
    if (flags != GA_ROOT) return nullptr;
    HWND cur = hwnd;
    for (int depth = 0; rec && rec->parent && depth < 1000; ++depth) {
        cur = rec->parent;
        rec = findWindow(w, cur);
    }
    return cur;
}

W32_API BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE value) {
    // IS_INTRESOURCE must be tested before *name: an integer name is not an address that can be
    // read.
    if (!name || IS_INTRESOURCE(name) || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        for (auto& [key, v] : rec.props)
            if (sameName(key, name)) {
                v = value;
                return;
            }
        rec.props.emplace_back(name, value);
    });
}

// Null can mean a missing property or one stored with a null value.
W32_API HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    HANDLE out = nullptr;
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        for (auto& [key, v] : rec.props)
            if (sameName(key, name)) out = v;
    });
    return out;
}

W32_API HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    HANDLE out = nullptr;
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    withWindow(hwnd, [&](Windows&, WindowRec& rec) {
        for (auto it = rec.props.begin(); it != rec.props.end(); ++it)
            if (sameName(it->first, name)) {
                out = it->second;
                // Erasing invalidates the iterator, so the loop must be left at once.
                rec.props.erase(it);
                return;
            }
    });
    return out;
}
