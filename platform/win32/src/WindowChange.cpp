// Change hooks (what a mirror of the windows follows), the thread's top-level windows in order of
// creation, and the minimised and maximised states.
#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <vector>

#include "WindowRegistry.h"

namespace {

using namespace w32;

// Holds the process-wide list of change hooks and answers queries about registered windows.
// windowChanged calls the hooks in the order they were added, on the thread that reports the
// change and with the list locked for sharing, so a hook must not add or remove hooks itself.
// EnumThreadWindows copies the matching handles under the registry lock and runs the callback
// after releasing it, which lets the callback use the registry.
struct ChangeHooks {
    std::shared_mutex m;
    std::vector<std::pair<W32WindowChangeHook, void*>> hooks;
};
ChangeHooks& changeHooks() {
    static ChangeHooks* h = new ChangeHooks;
    return *h;
}

} // namespace

namespace w32 {

void windowChanged(HWND hwnd, UINT change) {
    ChangeHooks& h = changeHooks();
    // Shared: changes on several threads report at once; adding or removing a hook waits for them.
    std::shared_lock<std::shared_mutex> lk(h.m);
    for (const auto& [hook, context] : h.hooks)
        hook(context, hwnd, change);
}

} // namespace w32

W32_API BOOL W32AddWindowChangeHook(W32WindowChangeHook hook, void* context) {
    if (!hook) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ChangeHooks& h = changeHooks();
    std::unique_lock<std::shared_mutex> lk(h.m);
    const std::pair<W32WindowChangeHook, void*> entry{hook, context};
    // Hook and context together make the entry: one hook may be added with two contexts, while the
    // same pair added twice is called once and needs one removal.
    if (std::find(h.hooks.begin(), h.hooks.end(), entry) == h.hooks.end()) h.hooks.push_back(entry);
    return TRUE;
}

W32_API BOOL W32RemoveWindowChangeHook(W32WindowChangeHook hook, void* context) {
    ChangeHooks& h = changeHooks();
    // The exclusive lock waits for running hooks, so once this returns no call of the removed pair
    // is still in progress.
    std::unique_lock<std::shared_mutex> lk(h.m);
    auto it = std::find(h.hooks.begin(), h.hooks.end(), std::pair<W32WindowChangeHook, void*>{hook, context});
    if (it == h.hooks.end()) return FALSE;
    h.hooks.erase(it);
    return TRUE;
}

W32_API BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> found;
    {
        Windows& w = wins();
        std::lock_guard<std::mutex> lk(w.m);
        for (const auto& [handle, rec] : w.windows)
            if (rec.tid == threadId && !rec.parent && !rec.messageOnly && !rec.destroying)
                found.push_back(reinterpret_cast<HWND>(handle));
    }
    // Handles are given out in rising order, so this is the order of creation.
    std::sort(found.begin(), found.end(),
              [](HWND a, HWND b) { return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b); });
    // An earlier callback may have destroyed the window, hence the new check. A callback that
    // returns FALSE ends the walk, yet the result stays TRUE.
    for (HWND hwnd : found)
        if (IsWindow(hwnd) && !proc(hwnd, lParam)) break;
    return found.empty() ? FALSE : TRUE;
}

W32_API BOOL IsZoomed(HWND hwnd) {
    // An unknown window gives style 0 and so FALSE.
    return (GetWindowLongA(hwnd, GWL_STYLE) & static_cast<LONG>(WS_MAXIMIZE)) ? TRUE : FALSE;
}

W32_API BOOL IsIconic(HWND hwnd) {
    return (GetWindowLongA(hwnd, GWL_STYLE) & static_cast<LONG>(WS_MINIMIZE)) ? TRUE : FALSE;
}

W32_API int GetClassNameA(HWND hwnd, LPSTR name, int maxCount) {
    if (!name || maxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string className;
    if (!withWindow(hwnd, [&](Windows&, WindowRec& rec) {
            if (rec.cls) className = rec.cls->name;
        }))
        return 0;
    // One place is kept for the final zero: with maxCount 5, a name of 6 characters is cut to 4,
    // and 4 is returned.
    const size_t n = std::min(className.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(name, className.data(), n);
    name[n] = 0;
    return static_cast<int>(n);
}
