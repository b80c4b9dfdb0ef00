// Every call the control makes into its media objects: the player surface (CCamPlayerSurface), the
// sound player and the talk capture. The player surface is not part of the engine yet: until it
// is, the control has none, reports itself windowed by its own flag and its surface calls do
// nothing. The sound player and talk capture are made by Init.
#include "CtlQORVIpcamCtrl.h"

namespace ctl {

void CCtlQORVIpcamCtrl::CreateMediaObjects() {
    state_.surface = nullptr;
}

void CCtlQORVIpcamCtrl::DestroyMediaObjects() {
    state_.surface = nullptr;
    state_.soundPlayer = nullptr;
    state_.talkCapture = nullptr;
}

bool CCtlQORVIpcamCtrl::SurfaceWindowed() const {
    return state_.windowed != 0;
}

void CCtlQORVIpcamCtrl::SurfaceSetCurrentPane(int32_t) {}

void CCtlQORVIpcamCtrl::SurfaceSetWindowedMode(int32_t) {}

void CCtlQORVIpcamCtrl::SurfaceResize(int32_t, int32_t) {}

HWND CCtlQORVIpcamCtrl::SurfaceFirstPaneWindow() const {
    return nullptr;
}

} // namespace ctl
