// State shared by the activation calls and the input bridge.
#pragma once

#include "WindowRegistry.h"

namespace w32 {

// The pointer's drag and double-click memory forgets a window that is gone.
void forgetPointer(HWND hwnd);
// Under the lock: the top-level window above hwnd (hwnd itself when top-level).
HWND rootLocked(Windows& w, HWND hwnd);

} // namespace w32
