// The busy bracket of the windows' camera actions: the process's session idle status taken
// through the window's control or through IdleGate, the busy box when it is taken elsewhere.
#pragma once

#include <cstdint>

#include "shell/CtlQORVIpcam.h"

namespace app {

// Shows the busy box (text 323, caption 119) owned by owner with its owner kind; kinds that count
// their boxes themselves (the device windows) have the count raised and their controls disabled.
void ShowBusyBox(CWnd* owner, int32_t ownerKind);

// The busy bracket as one guard: taking the session idle status through the window's control
// (dispid 98), or through IdleGate for a window without one. When it is taken elsewhere the busy
// box is shown and Held() is false: the action is dropped. Else the status is given back (99, or
// IdleGate's release) when the guard goes, on every way out.
class BusyBracket {
public:
    BusyBracket(CCtlQORVIpcam& control, CWnd* owner, int32_t ownerKind);
    BusyBracket(CWnd* owner, int32_t ownerKind);
    ~BusyBracket();
    BusyBracket(const BusyBracket&) = delete;
    BusyBracket& operator=(const BusyBracket&) = delete;
    bool Held() const { return held_; }
    explicit operator bool() const { return held_; }

private:
    CCtlQORVIpcam* control_ = nullptr;
    bool held_ = false;
};

} // namespace app
