// Every call the control makes into its media objects: the sound player, the talk capture and the
// player surface (CCamPlayerSurface). All three are made with the control (the sound objects take
// their devices at Init, the surface makes its panes there) and go with it in reverse order.
#include "CtlQORVIpcamCtrl.h"
#include "engine/PlayerSurface.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"

namespace ctl {

void CCtlQORVIpcamCtrl::CreateMediaObjects() {
    state_.soundPlayer = new CDirectSoundPlayer;
    state_.talkCapture = new CDirectSoundCapture;
    state_.surface = new CCamPlayerSurface;
    state_.surface->SetSessionStates(&state_.sessionState);
}

void CCtlQORVIpcamCtrl::DestroyMediaObjects() {
    delete state_.surface; // its display thread stops, its panes go
    state_.surface = nullptr;
    delete state_.talkCapture; // ends talk and releases its device
    state_.talkCapture = nullptr;
    delete state_.soundPlayer; // stops playback
    state_.soundPlayer = nullptr;
}

bool CCtlQORVIpcamCtrl::SurfaceWindowed() const {
    return state_.surface->WindowedMode() == 1;
}

void CCtlQORVIpcamCtrl::SurfaceSetCurrentPane(int32_t pane) {
    state_.surface->SetCurrentPane(static_cast<uint8_t>(pane));
}

void CCtlQORVIpcamCtrl::SurfaceSetWindowedMode(int32_t mode) {
    state_.surface->SetWindowedMode(static_cast<uint8_t>(mode));
}

void CCtlQORVIpcamCtrl::SurfaceResize(int32_t width, int32_t height) {
    state_.surface->Resize(width, height);
}

HWND CCtlQORVIpcamCtrl::SurfaceFirstPaneWindow() const {
    CDrawWnd* first = state_.surface->Pane(0);
    return first ? first->m_hWnd : nullptr;
}

} // namespace ctl
