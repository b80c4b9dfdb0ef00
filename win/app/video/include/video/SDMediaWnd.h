// The SD-card media window of one camera: the recordings its camera keeps on the SD card after
// motion and I/O alarms as a tree (alarm kind, day, file), fetched page by page through its own
// camera control, and the chosen file handed to the window's player. The device windows open it
// through their opener (OpenSDMediaWindow).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lists/DeviceEntry.h"
#include "lists/DeviceWindowOpener.h"
#include "shell/CtlQORVIpcam.h"
#include "video/SDMediaList.h"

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

class CSDMediaWnd : public CSkinDialog {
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
    void StopPlay();
    void Replay();

    // The list toggle, as BtnShowList and BtnHideList press it.
    void ShowList(bool show);

    MediaFileListUI* List() const { return m_pList; }
    // The account the control's requests name: a cloud camera's account, a LAN camera's serial.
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

    // Playback of the chosen file (WM_PLAY_MEDIA_FILE; BtnPlay plays it again); by default only
    // recorded here.
    std::function<void(CSDMediaWnd&)> onPlay;
    int32_t m_nPlayRequests = 0;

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
    virtual void PlayMediaFile();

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
};

// The opener's SD-card members, as the program binds them: the window made with the setup, created
// modeless over parent and shown normally; null when it could not be made.
CWnd* OpenSDMediaWindow(CWnd* parent, const MediaSetup& setup);
bool IsSDMediaPlaying(CWnd* media);
void StopSDMediaPlay(CWnd* media);
void ReplaySDMedia(CWnd* media);
