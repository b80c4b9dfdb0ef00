// The windows a device window opens for one camera (live video, SD-card media, properties) and
// for itself (add camera, program settings), reached through one opener interface so that the
// device windows do not depend on those windows' own code. A created window clears its entry's
// pointer and open flag when it is destroyed.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
};
// The installed opener, or null (no window can be opened).
void SetDeviceWindowOpener(DeviceWindowOpener* opener);
DeviceWindowOpener* GetDeviceWindowOpener();

// ---- Recording doubles --------------------------------------------------------------------------
// Plain top-level windows that record what was asked of them and behave as the real windows do
// towards their entry and parent; they serve until the real windows bind the opener.
class RecordingCameraWindow : public CWnd {
public:
    enum Kind { Video, Media, Property };
    RecordingCameraWindow(Kind kind, DeviceEntry* entry, std::vector<std::string>* log);
    Kind kind;
    DeviceEntry* entry;
    bool connected = false; // live video
    bool playing = false;   // SD-card media
    LiveVideoSetup video;
    MediaSetup media;
    bool cloud = true;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    std::vector<std::string>* log_;
};

class RecordingDeviceWindows : public DeviceWindowOpener {
public:
    RecordingDeviceWindows();
    ~RecordingDeviceWindows() override;
    // Every call and every window's close and destruction, in order ("video SN-1", "close video SN-1", ...).
    std::vector<std::string> log;
    bool failCreate = false;
    // Windows created and not yet destroyed.
    static int Alive();

    CWnd* CreateLiveVideo(CWnd* parent, const LiveVideoSetup& setup) override;
    bool IsVideoConnected(CWnd* video) override;
    void CloseVideo(CWnd* video) override;
    void OpenVideo(CWnd* video) override;
    CWnd* CreateMedia(CWnd* parent, const MediaSetup& setup) override;
    bool IsMediaPlaying(CWnd* media) override;
    void StopPlay(CWnd* media) override;
    void Replay(CWnd* media) override;
    CWnd* CreateProperty(CWnd* parent, DeviceEntry* entry, bool cloud) override;
    void ActivatePropertySheet(CWnd* property) override;
    std::unique_ptr<CSkinDialog> MakeAddCamera(CWnd* parent) override;
    std::unique_ptr<CSkinDialog> MakeProgramSetting(CWnd* parent, bool fromLanWindow) override;

private:
    CWnd* make(RecordingCameraWindow* window, CWnd* parent, const char* title);
};
