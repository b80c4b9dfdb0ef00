// The SD-card media window of one camera: the recordings its camera keeps on the SD card after
// motion and I/O alarms as a tree (alarm kind, day, file), fetched page by page through its own
// camera control, and the chosen file handed to the window's player. The device windows open it
// through their opener (OpenSDMediaWindow).
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "lists/AuthVideoEncrypt.h"
#include "lists/DeviceEntry.h"
#include "lists/DeviceWindowOpener.h"
#include "shell/CtlQORVIpcam.h"
#include "video/ProgramSettingsStore.h"
#include "video/SDMediaList.h"
#include "video/ShowVideo.h"

namespace app {

inline constexpr uint32_t kTextMotionAlarms = 713, kTextIoAlarms = 714;
inline constexpr int32_t kMediaListWidth = 214;
inline constexpr int32_t kMediaFetchTimeoutMs = 10000;
inline constexpr int32_t kDispidSetConfigTimeout = 77;

// Where the camera control goes in a window of w x h: x 1, y 67, the list's room left free while
// it is shown.
RECT MediaControlRect(int32_t w, int32_t h, bool listShown);
// "name[serial]", the one present ("[serial]" alone), or (with neither) a LAN camera's address.
std::string MediaWindowTitle(const std::string& name, const std::string& serial, bool cloud,
                             const std::string& lanAddress);

} // namespace app

class CSDMediaWnd;
namespace vq::ui {
class SurfaceView;
}

// The skin window: the rounded region and the control's place on size, dragging by the caption
// except over the controls a person works, and a caption double click maximising or restoring.
class CMediaFileUIWnd : public CSkinWnd {
public:
    CMediaFileUIWnd(CSkinDialog* owner, const SkinDialogSpec& spec) : CSkinWnd(owner, spec) {}
    void SetTitle(const std::string& title);

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
};

// Makes the skin's "VideoList" a MediaFileListUI.
class CSDFileListBuilderCallbackEx : public DuiLib::IDialogBuilderCallback {
public:
    DuiLib::CControlUI* CreateControl(const std::string& cls) override;
};

class CSDMediaWnd : public CSkinDialog, public VideoKeyPromptOpener {
public:
    explicit CSDMediaWnd(CWnd* parent = nullptr);
    ~CSDMediaWnd() override;

    // Set by the opener before Create.
    void SetDeviceEntry(DeviceEntry* entry, bool cloud);
    void SetLocalAddress(const std::string& address, int32_t port);

    // One page of a camera directory into the tree below parent: 0, or -1 when the camera gave no
    // answer (the tree is unchanged).
    int32_t FetchMediaList(MediaTreeNode* parent, const std::string& directory, int32_t firstIndex, int32_t filterKind,
                           const std::string& filterText, int32_t sort);
    // What the device windows ask of it.
    bool IsPlaying() const { return m_bPlaying; }
    // Ends the playing file: ended 1 when its stream ran out (text 715), else 0 (text 331).
    void StopPlay(int32_t ended = 0);
    // The chosen file played again.
    void Replay();

    // The list toggle, as BtnShowList and BtnHideList press it.
    void ShowList(bool show);

    MediaFileListUI* List() const { return m_pList; }
    // The account the control's requests name: a cloud camera's account, a LAN camera's address.
    std::string Account() const;

    CCtlQORVIpcam m_ctl;

    // ---- State (tests read it)
    DeviceEntry* m_pEntry = nullptr;
    bool m_bCloud = true;
    std::string m_strLanAddress;
    int32_t m_nLanPort = 0;
    std::string m_strName, m_strSerial, m_strTitle;
    bool m_bListShown = false;
    int32_t m_nListWidth = app::kMediaListWidth;
    // The chosen file.
    std::string m_strFilePath, m_strFileLabel;
    bool m_bPlaying = false;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    CSkinWnd* CreateSkinWindow() override;
    DuiLib::IDialogBuilderCallback* GetBuilderCallback() override { return &m_builder; }
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void onRowClick(MediaTreeNode* node, DuiLib::CControlUI* row);
    void onRowActivate(MediaTreeNode* node, DuiLib::CControlUI* row);
    void fetchFolder(MediaTreeNode* node);
    void setVisible(const char* name, bool visible);
    void onClose();

    CSDFileListBuilderCallbackEx m_builder;
    MediaFileListUI* m_pList = nullptr;
    CWnd* m_pFrame = nullptr;
    bool m_bFetching = false;

    // ---- Playback of the chosen file (SDMediaPlay.cpp)
public:
    // The control's preparation for the camera (the window's start runs it).
    void PrepareSession();
    // Plays a camera file: 0, or -1 for an empty path or while another holds the busy status.
    int32_t PlayMediaFile(const std::string& path, const std::string& label);
    void StartRecording(); // BtnRec
    void StopRecording();  // BtnRecOn
    void TakeSnapshot();   // BtnSnap
    void SplitRecording(); // timer 4
    // The capture names below the settings' folders, as the live video window makes them: 0 and the
    // path (cut to size - 1), -1 without a buffer.
    int32_t MakeRecordFileName(char* buffer, size_t size);
    int32_t MakeSnapFileName(char* buffer, size_t size);
    void LoadSettings();
    // Timers 3 (the signal), 10 and 11 (the end of the stream); false for another timer.
    bool OnPlayTimer(UINT_PTR timer);
    BOOL OnExceptionNotify(LONG code, LONG status, BSTR arg1, BSTR arg2, BSTR arg3, BSTR arg4);
    // The Yes of the network-repair question.
    void RepairNetworkConfig();
    void SetVideoKeyPromptOpen(bool open) override { m_bKeyDialogOpen = open; }
    // Where the window has a model mirror (the Qt windows), the control's pictures are shown in the
    // video panel's view; its place follows the panel.
    void PlaceSurface();
    std::shared_ptr<vq::ui::SurfaceView> m_pSurface;

    int32_t m_nInitResult = -1, m_nRegisterResult = -1;
    bool m_bRecording = false;
    std::string m_strRecordFile; // the file the current recording started in
    int32_t m_nSecurity = 0;
    bool m_bKeyDialogOpen = false;
    int32_t m_nWrongKeys = 0;
    int32_t m_nPlayTime = 0, m_nTraffic = 0, m_nNetStyle = -1;
    uint32_t m_nStopText = 0; // the text the last stop showed (331 or 715)
    app::OverlayPlace m_overlay;
    app::ProgramSettings m_settings;
    app::LiveVideoGates m_gates;
    std::string m_strBackground;
    // The local time the capture names are made from (tests fix it).
    std::function<std::tm()> m_localTime;

private:
    class PlayBoxOwner;
    void startPlayback(); // the window start's control steps
    void applyStreamOptions();
    void showText(uint32_t textId);
    void box(const std::string& text, UINT style = 0, int32_t action = 0);
    void setNetStyle(int32_t style);
    void setNetIcon(int32_t style);
    void setPlayButtons(bool enable);
    void resetPlayback();
    void endPlayback(); // Bye, 331, the playback state reset
    void onKeyEntered(WPARAM token, LPARAM ok);
    void openKeyPrompt(bool again);
    bool takeBusy(); // false (box 323) when another holds the busy status
    int32_t makeCaptureName(bool record, char* buffer, size_t size);
    void stopPlayback(int32_t ended); // StopPlay's steps inside the caller's busy bracket
    void endWatch();                  // the stream ran out: stopped now, or tried again in a second
    std::shared_ptr<PlayBoxOwner> m_pBoxOwner;
    HWND m_hFrame = nullptr;
    DECLARE_EVENTSINK_MAP()
};

// The opener's SD-card members, as the program binds them: the window made with the setup, created
// modeless over parent and shown normally; null when it could not be made.
CWnd* OpenSDMediaWindow(CWnd* parent, const MediaSetup& setup);
bool IsSDMediaPlaying(CWnd* media);
void StopSDMediaPlay(CWnd* media);
void ReplaySDMedia(CWnd* media);
