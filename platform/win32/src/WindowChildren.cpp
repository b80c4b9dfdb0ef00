// EnumChildWindows: a window's descendants, taken under the registry lock and handed to the
// callback outside it (the callback may make, move or destroy windows).
#include <algorithm>

#include "WindowRegistry.h"

namespace {

using namespace w32;

// Under the lock: the children of parent, top first (a later-made sibling lies above an earlier
// one, as the input bridge's hit test takes them), each followed by its own descendants.
void collectLocked(Windows& w, HWND parent, std::vector<HWND>* out, int depth) {
    if (depth > 1000) return;
    std::vector<HWND> direct;
    for (const auto& [handle, rec] : w.windows)
        if (rec.parent == parent && !rec.destroying) direct.push_back(reinterpret_cast<HWND>(handle));
    std::sort(direct.begin(), direct.end(),
              [](HWND a, HWND b) { return reinterpret_cast<uintptr_t>(a) > reinterpret_cast<uintptr_t>(b); });
    for (HWND child : direct) {
        out->push_back(child);
        collectLocked(w, child, out, depth + 1);
    }
}

} // namespace

W32_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> children;
    {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        if (!findWindow(w, parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        collectLocked(w, parent, &children, 0);
    }
    for (HWND child : children) {
        if (!IsWindow(child)) continue; // gone during an earlier callback
        if (!proc(child, lParam)) break;
    }
    return TRUE;
}
