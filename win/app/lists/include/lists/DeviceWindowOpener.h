// The windows a device window opens for one camera (live video, SD-card media, properties, the
// LAN camera's administrator account and stream key dialogs) and for itself (add camera, program
// settings), reached through one opener interface so that the device windows do not depend on
// those windows' own code. A created window clears its entry's pointer and open flag when it is
// destroyed. Both device windows use the one installed opener.
#pragma once

#include <memory>
#include <string>

#include "comwnd/Wnd.h"
#include "lists/DeviceEntry.h"
#include "shell/SkinWindows.h"

// What the opener hands to a live video window before it is created.
struct LiveVideoSetup {
    DeviceEntry* entry = nullptr;
    std::string sipAccount; // a cloud camera's account, a LAN camera's serial number
    std::string name, serial;
    bool cloud = true;
    std::string localAddress; // a LAN camera's address and port
    int localPort = 0;
};
// ... and to an SD-card media window.
struct MediaSetup {
    DeviceEntry* entry = nullptr;
    bool cloud = true;
    std::string localAddress;
    int localPort = 0;
};

class DeviceWindowOpener {
public:
    virtual ~DeviceWindowOpener() = default;

    // The live video window, created with parent and shown; null when it could not be made.
    virtual CWnd* CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) = 0;
    virtual bool IsVideoConnected(CWnd* video) = 0;
    virtual void CloseVideo(CWnd* video) = 0; // its close-video command
    virtual void OpenVideo(CWnd* video) = 0;  // its open-video command

    // The SD-card media window, created with parent and shown normally.
    virtual CWnd* CreateMedia(CWnd* parent, const MediaSetup& setup) = 0;
    virtual bool IsMediaPlaying(CWnd* media) = 0;
    virtual void StopPlay(CWnd* media) = 0;
    virtual void Replay(CWnd* media) = 0;

    // The property window, created modeless with parent; it opens its property sheet itself.
    virtual CWnd* CreateProperty(CWnd* parent, DeviceEntry* entry, bool cloud) = 0;
    virtual void ActivatePropertySheet(CWnd* property) = 0;

    // The modeless children of a device window, not yet created (the slot creates them).
    virtual std::unique_ptr<CSkinDialog> MakeAddCamera(CWnd* parent) = 0;
    virtual std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd* parent, bool fromLanWindow) = 0;

    // A LAN camera's administrator account dialog (template 169) and stream key dialog (template
    // 166, with the serial number for its titles), created modeless with parent and shown; null
    // when they could not be made. By default the LAN dialogs themselves, over a LAN device window
    // (any other parent opens neither).
    virtual CWnd* CreateAdminPwd(CWnd* parent, DeviceEntry* entry);
    virtual CWnd* CreateVideoPwd(CWnd* parent, DeviceEntry* entry, const std::string& serial);
};
// The installed opener, or null (no window can be opened).
void SetDeviceWindowOpener(DeviceWindowOpener* opener);
DeviceWindowOpener* GetDeviceWindowOpener();
