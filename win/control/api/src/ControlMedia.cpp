// Every call the control makes into its media objects: the sound player, the talk capture and the
// player surface (CCamPlayerSurface). The sound objects are made with the control and take their
// devices at Init. The player surface is not part of the engine yet: until it is, the control has
// none, reports itself windowed by its own flag and its surface calls do nothing.
#include "CtlQORVIpcamCtrl.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"

namespace ctl {

void CCtlQORVIpcamCtrl::CreateMediaObjects() {
    state_.soundPlayer = new CDirectSoundPlayer;
    state_.talkCapture = new CDirectSoundCapture;
    state_.surface = nullptr;
}

// In reverse order of construction.
void CCtlQORVIpcamCtrl::DestroyMediaObjects() {
    state_.surface = nullptr;
    delete state_.talkCapture; // ends talk and releases its device
    state_.talkCapture = nullptr;
    delete state_.soundPlayer; // stops playback
    state_.soundPlayer = nullptr;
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
