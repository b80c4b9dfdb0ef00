// The session's real windows as the program runs them: the cloud device window after a log-in and
// the LAN device window after "BtnLocalMag", each as a device session of the session's chain (its
// end with Cancel is the return to a new login window, the quit message's end is the program's
// end); the account windows the login window opens; and the windows the cloud device window opens
// for itself (adding a camera) through the device window opener.
#pragma once

#include <memory>

#include "cloudframe/DeviceWindows.h"
#include "lists/LocalFrame.h"
#include "lists/SessionChain.h"
#include "ui/services/CredentialStore.h"

namespace app {

struct SessionWindowsSetup {
    // Where the device windows keep the remembered credential.
    vq::ui::CredentialStore* credentials = nullptr;
    // The LAN device window's seams (actions null: the window's own; openers null: its Add and
    // Settings buttons open nothing).
    LanDeviceActions* lanActions = nullptr;
    LanWindowOpeners* lanOpeners = nullptr;
};

// The chain's maker: a CInternetFrame for a cloud session, a CLocalFrame for LAN mode.
DeviceSessionMaker DeviceWindowsOf(const SessionWindowsSetup& setup);

// The login window's "BtnRegisterNew" and "BtnGetPassword" open CRegNewAccount and CGetPassward.
void UseAccountWindows();

// The device window opener of the program: the add-camera dialog is CAddInternetDevice; the
// camera windows and the program settings window are not part of this program yet, so their
// requests make nothing (the device window then opens nothing).
class ProgramDeviceWindows : public DeviceWindowOpener {
public:
    CWnd* CreateLiveVideo(CWnd*, const LiveVideoSetup&) override { return nullptr; }
    bool IsVideoConnected(CWnd*) override { return false; }
    void CloseVideo(CWnd*) override {}
    void OpenVideo(CWnd*) override {}
    CWnd* CreateMedia(CWnd*, const MediaSetup&) override { return nullptr; }
    bool IsMediaPlaying(CWnd*) override { return false; }
    void StopPlay(CWnd*) override {}
    void Replay(CWnd*) override {}
    CWnd* CreateProperty(CWnd*, DeviceEntry*, bool) override { return nullptr; }
    void ActivatePropertySheet(CWnd*) override {}
    std::unique_ptr<CSkinDialog> MakeAddCamera(CWnd* parent) override;
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd*, bool) override { return nullptr; }
};

} // namespace app
