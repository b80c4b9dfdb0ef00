// The recording doubles of the opener of the camera windows (lists/DeviceWindowOpener.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "comwnd/Wnd.h"
#include "lists/DeviceEntry.h"
#include "lists/DeviceWindowOpener.h"
#include "shell/SkinWindows.h"

// ---- Recording doubles --------------------------------------------------------------------------
// Plain top-level windows that record what was asked of them and behave as the real windows do
// towards their entry and parent; they serve until the real windows bind the opener.
class RecordingCameraWindow : public CWnd {
public:
    enum Kind { Video, Media, Property, AdminPwd, VideoPwd };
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
    // The LAN camera's dialogs ("admin pwd SN-1", "video pwd SN-1 title SN-1").
    CWnd* CreateAdminPwd(CWnd* parent, DeviceEntry* entry) override;
    CWnd* CreateVideoPwd(CWnd* parent, DeviceEntry* entry, const std::string& serial) override;

private:
    CWnd* make(RecordingCameraWindow* window, CWnd* parent, const char* title);
};
