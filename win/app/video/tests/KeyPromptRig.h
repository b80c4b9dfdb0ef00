// The stream key prompts a player window opened on this thread, for the tests of both windows.
#pragma once

#include <vector>

#include "lists/AuthVideoEncrypt.h"

namespace videorig {

inline std::vector<CAuthVideoEncrypt*> KeyPrompts() {
    std::vector<CAuthVideoEncrypt*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (auto* p = dynamic_cast<CAuthVideoEncrypt*>(CWnd::FromHandlePermanent(hwnd)))
                reinterpret_cast<std::vector<CAuthVideoEncrypt*>*>(out)->push_back(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace videorig
