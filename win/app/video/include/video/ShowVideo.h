// The live video window of one camera: it prepares its own camera control (the cloud camera's
// service and registration, or a LAN camera called directly back to back), invites the camera and
// shows the stream, asks for the stream key of an encrypted stream, closes the video and the
// window, and keeps its buttons off while another window holds the process's busy status. Its size
// follows the video: three size modes over two tables of video areas, and a right panel that folds
// away. The device windows open it through their opener (OpenLiveVideoWindow).
#pragma once

#include <cstddef>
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

namespace app {

// Text ids of the window.
inline constexpr uint32_t kTextConnecting = 325;
inline constexpr uint32_t kTextConnected = 326;
inline constexpr uint32_t kTextConnectFailed = 327;
inline constexpr uint32_t kTextRetryConnect = 328;
inline constexpr uint32_t kTextOpeningVideo = 330;
inline constexpr uint32_t kTextVideoClosed = 331;
inline constexpr uint32_t kTextLostCheckFailed = 347;
inline constexpr uint32_t kTextRelayNote = 712;

// Its timers: the busy poll, the signal reading and the packet-loss pop-up (the last two, and
// timer 5, belong to the window's events).
inline constexpr UINT kBusyPollTimer = 2, kBusyPollMs = 500;
inline constexpr UINT kSignalTimer = 3, kSignalMs = 3000;
inline constexpr UINT kLostPacketTimer = 6, kLostPacketMs = 10000;
inline constexpr UINT kTalkTimer = 5;

inline constexpr int32_t kLanVideoPort = 4060;
inline constexpr int32_t kDefaultRightPanelWidth = 214;
inline constexpr int32_t kMaxWrongKeys = 3;
// Rows free at the bottom of the screen when the window is centred.
inline constexpr int32_t kBottomReserve = 20;

// The model and firmware gates of one camera (its model text and firmware version).
struct LiveVideoGates {
    bool buffering = false;         // SetVideoBufferingMode and SetAudioBufferingMode are called
    bool hd720 = false;             // 720P capable: the 16:9 table and the 720P item
    bool presets = false;           // the preset buttons
    bool rtpModes = false;          // the stored switches reach SetRtpIntelliECMode and SetRtpFixMode
    bool ptzFromCapability = false; // the PTZ flag is the capability word's bit 1 (else 1)
    bool sdMedia = false;           // BtnSDMediaFile may be enabled
    bool ptzEx = false;             // pan commands use PanControlEx
    bool recordingWarning = false;
};
LiveVideoGates LiveVideoGatesFor(const char* model, const char* firmware);

// Where the control draws the overlay texts: position mode (x, y of 1 to 99) from "x,y", alignment
// mode (codes 0 to 2) from "x|y"; anything else keeps alignment mode (1, 1).
struct OverlayPlace {
    bool position = false;
    int32_t x = 1, y = 1;
    bool operator==(const OverlayPlace& o) const { return position == o.position && x == o.x && y == o.y; }
};
OverlayPlace ParseOverlayPlace(const std::string& userData);

// The INVITE answer read by position: up to six "key=value" tokens joined by "&", stopping at the
// first without "="; a value not present is 0.
struct InviteAnswer {
    int32_t read = 0; // tokens read; 0 leaves the window's values as they were
    int32_t encrypted = 0, frameSize = 0, quality = 0, bitrate = 0, unused = 0, audio = 0;
};
InviteAnswer ParseInviteAnswer(const std::string& answer);

// The video area of a table row (0 to 3) in the 4:3 or the 16:9 table.
SIZE VideoAreaSize(bool wide, int32_t row);
// The right panel's width from its user data: a decimal number, 214 when missing, 0 or not a number.
int32_t RightPanelWidthOf(const std::string& userData);
// The window's title: "name(serial)", the one present, or (with neither) the LAN address of a LAN
// window; both trimmed.
std::string LiveVideoTitle(const std::string& name, const std::string& serial, bool cloud,
                           const std::string& lanAddress);

} // namespace app

class CShowVideo;
namespace vq::ui {
class SurfaceView;
}

// The skin window: it drags by the caption except over the controls a person works, and a double
// click on the caption does nothing.
class CShowVideoUIWnd : public CSkinWnd {
public:
    CShowVideoUIWnd(CSkinDialog* owner, const SkinDialogSpec& spec) : CSkinWnd(owner, spec) {}

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
};

class CShowVideo : public CSkinDialog, public VideoKeyPromptOpener {
public:
    enum SizeMode : int32_t { Standard = 0, Native = 1, Small = 2 };

    explicit CShowVideo(CWnd* parent = nullptr);
    ~CShowVideo() override;

    // Set by the opener before Create.
    void SetDeviceEntry(DeviceEntry* entry, const std::string& account);
    void SetDeviceNames(const std::string& name, const std::string& serial);
    void SetLocalAddress(const std::string& address, int32_t port);
    void SetInternetDevice(bool cloud);

    // ---- Commands
    void OnOpenVideo();             // BtnPlay: the settings again, then the open with the busy check
    void OpenVideo(bool busyCheck); // the open steps
    void OnCloseVideo();            // BtnStop
    void ResetVideoState();         // ends every sub-state of the connected window
    void EnableVideoControls();
    void DisableVideoControls();
    void ShowOverlayText(uint32_t textId);
    void EnableLostPacketCheck();
    void DisableLostPacketCheck();
    void LoadSettings();
    // The size mode buttons' press.
    void PressSizeMode(int32_t mode);
    // Lays the window out for a mode (Native at a frame size row).
    void LayoutVideo(int32_t mode, int32_t row);
    void ToggleRightPanel();
    void OnDeferredAction();
    // The busy poll's one tick.
    void PollBusy();

    bool IsConnected() const { return m_bConnected; }

    // ---- The command set (ShowVideoCommands.cpp)
    // The capture file names below the settings' folders: 0 and the path (cut to size - 1), -1
    // without a buffer. The SD-card windows name their files the same way.
    int32_t MakeRecordFileName(char* buffer, size_t size);
    int32_t MakeSnapshotFileName(char* buffer, size_t size);
    // The camera's mirror answer, asked on the 1st, 4th, 7th ... pan; the effective swaps.
    void UpdateMirrorState();
    // Whether the relay allows frame size n at the current bit rate; else the limit to apply.
    bool CheckRelayFrameSize(int32_t frameSize, int32_t* limit) const;
    bool ApplyRelayFrameSize(int32_t frameSize, int32_t limit);
    bool CheckRelayBitrate(int32_t rate) const;
    // kind 1 frame size, 2 quality, 3 bit rate: the control's result, -1 when busy.
    int32_t SetPictureParameter(int32_t kind, int32_t value);
    void LimitRelayBitrate();
    void RefreshPictureControls() { refreshPictureControls(); }
    // A command button's click; false for a name that is none.
    bool RunCommand(const std::string& name);
    // A preset operation ("menu_PresetGoTo", "menu_PresetSet", "menu_PresetClear") of a button.
    void RunPresetOperation(const std::string& button, const std::string& operation);
    void OnPictureCommand(int32_t command);
    void OnPanStepSelected(int32_t item);
    // The preset menu of a preset button at a screen point; null for another button, a button
    // without a preset number, or a menu that could not be made.
    CSkinMenuWnd* OpenPresetMenu(const std::string& button, POINT screen);
    void SplitRecording(); // timer 4
    void EndPtzReset();    // timer 1

    bool m_bHScan = false, m_bVScan = false, m_bRestoring = false;
    bool m_bSwapH = false, m_bSwapV = false;
    int32_t m_nPanCount = 0, m_nCameraMirror = 0, m_nLimitedBitrate = 0;
    std::string m_strLastRecordFile;
    // The local time the capture names are made from (tests fix it).
    std::function<std::tm()> m_localTime;

    CCtlQORVIpcam m_ctl;

    // ---- State (tests read it)
    DeviceEntry* m_pEntry = nullptr;
    std::string m_strAccount;
    bool m_bCloud = true;
    std::string m_strLanAddress;
    int32_t m_nLanPort = app::kLanVideoPort;
    std::string m_strName, m_strSerial, m_strTitle;
    std::string m_strOemId;
    int32_t m_nInitResult = -1, m_nRegisterResult = -1;
    bool m_bConnected = false;
    int32_t m_nNetMode = 0;
    int32_t m_nFrameSize = 2, m_nQuality = 3, m_nBitrate = 128, m_nMeasuredFrameSize = -1;
    bool m_bListening = false;
    // The combos' copy of the picture values and the pan step.
    int32_t m_nShownFrameSize = 2, m_nShownQuality = 3, m_nShownBitrate = 128, m_nPanStep = 3;
    int32_t m_nEncrypted = 0;
    bool m_bKeyDialogOpen = false, m_bKeyAccepted = false;
    int32_t m_nWrongKeys = 0;
    int32_t m_nLostTicks = 0;
    // Sub-states of the connected window that the closing steps end (their commands come later).
    bool m_bRecording = false, m_bTalking = false, m_bHMirror = false, m_bVMirror = false, m_bZoom = false;
    bool m_bPtzResetPending = false;
    bool m_bIgnoreComboNotify = false;
    app::ProgramSettings m_settings;
    app::LiveVideoGates m_gates;
    bool m_bPtz = true;
    std::string m_strOverlayText;
    app::OverlayPlace m_overlay;
    int32_t m_nSizeMode = Standard;
    bool m_bRightPanelOpen = false;
    int32_t m_nRightPanelWidth = app::kDefaultRightPanelWidth;
    int32_t m_nVideoWidth = 0, m_nVideoHeight = 0;
    std::string m_strProgramFolder, m_strBackground, m_strBackground720;
    // The two warning pop-ups (packet loss, relay note), hidden children of the window.
    CWnd* m_pLostPacketPop = nullptr;
    CWnd* m_pRelayNotePop = nullptr;

    // Where the window has a model mirror (the Qt windows), the control's pictures are shown in the
    // video panel's view.
    std::shared_ptr<vq::ui::SurfaceView> m_pSurface;

    // The panels' rectangles as the skin was built.
    RECT m_rcInfoBar{}, m_rcTitle{}, m_rcCaption{}, m_rcVideoControl{}, m_rcOriginal{}, m_rcEnlarge{}, m_rcReduce{},
        m_rcClose{}, m_rcRightControl{}, m_rcVideo{};

    // The client size a layout gives.
    SIZE LayoutClientSize(int32_t mode, int32_t row) const;

    void SetVideoKeyPromptOpen(bool open) override { m_bKeyDialogOpen = open; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    CSkinWnd* CreateSkinWindow() override;
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinNotify(DuiLib::TNotifyUI& msg) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;
    // The two warning pop-ups; false when either cannot be made.
    virtual bool CreateWarningPops();

private:
    void prepareLayout();
    void centre();
    bool prepareCloud(); // false: the server data is incomplete
    void prepareLan();
    void applyBufferingGate();
    void apply720Gate();
    void applyPresetsGate();
    void applyRtpGate();
    void applyPtzGate();
    void applyLostPacketCheck();
    void setPresetButtons(bool enable);
    void setVideoButtons(bool enable);
    void endVideo(); // Bye, overlay 331, not connected, net mode -1
    void setNetMode(int32_t mode);
    void setNetModeImage(int32_t mode);
    void showListening(bool listening);
    void refreshPictureControls();
    void onKeyEntered(WPARAM token, LPARAM ok);
    void openKeyPrompt(bool again);
    void onClose();
    void box(uint32_t textId);
    void setVisible(const char* name, bool visible);
    void setEnabled(const char* name, bool enable);
    void placeControl();
    void hidePop(CWnd* pop);
    void destroyPops();
    RECT rectOf(const char* name) const;
    // The commands' shared steps.
    void boxText(const std::string& text);
    bool takeBusy(); // false (box 323) when another holds the busy status
    void sendPtz(const char* action, const char* button);
    void onPan(const char* button);
    void onCentre();
    void onCruise(bool horizontal);
    void onMirror(bool horizontal);
    void onListen();
    void onTalk(bool start);
    void onRecordStart();
    void onRecordStop();
    void onSnapshot();
    void onRestore();
    void postToFrame(UINT message);
    int32_t makeCaptureName(bool record, char* buffer, size_t size);
    int32_t queryCameraMirror();
    void selectCombo(const char* name, int32_t item);
    void setPtzButtons(bool enable);

    bool m_bLayoutReady = false;
    // The device window that opened it.
    CWnd* m_pFrame = nullptr;
    HWND m_hFrame = nullptr;

    // ---- The control's events, the signal indicator and the warning pop-ups (ShowVideoEvents.cpp)
public:
    BOOL OnExceptionNotify(LONG command, LONG status, BSTR arg1, BSTR arg2, BSTR arg3, BSTR arg4);
    BOOL OnAlarmNotify(BSTR msgId, BSTR reason, BSTR serial, BSTR name, BSTR account, BSTR oemId, BSTR utc, BSTR zone,
                       BSTR line, BSTR charset, BSTR type, BSTR message);
    BOOL OnStatusChangeNotify(BSTR msgId, BSTR reason, BSTR online, BSTR utc, BSTR serial, BSTR name, BSTR account,
                              BSTR oemId, BSTR charset, BSTR type, BSTR message);
    BOOL OnAdNotify(BSTR msgId, BSTR utc, BSTR oemId, BSTR name, BSTR charset, BSTR type, BSTR message);
    // The Yes of the network-repair question.
    void RepairNetworkConfig();
    void ShowLossPopup(bool show);
    void ShowRelayNote(bool show, bool keepTimer = false);
    // Timer 3: the loss rate, the bars and the net mode.
    void ReadSignal();
    // Timer 6: the packet-loss check.
    void CheckPacketLoss();
    // Timers 3, 5, 6 and 7; false for a timer of another part of the window.
    bool OnEventTimer(UINT_PTR timer);
    // WM_MOVING: the shown pop-ups follow the window.
    void OnWindowMoving();
    // Moves a pop-up over HorUI3 (screen coordinates, size kept); false when the skin lacks it.
    bool PlaceWarningPop(CWnd* pop);
    bool IsLossPopupShown() const { return m_bLossPopShown; }
    bool IsRelayNoteShown() const { return m_bRelayNoteShown; }

    std::string m_strLastAlarmId, m_strLastStatusId, m_strLastAdId;
    bool m_bLossPopShown = false, m_bRelayNoteShown = false;
    // The relay bit-rate correction that follows each signal reading (the picture commands' part).
    std::function<void()> m_fnLimitRelayBitrate;
    // The message box's Yes of action 8 (the picture commands' part); action 9 is the repair.
    std::function<void()> m_fnLostPacketsOff;

private:
    class EventBoxOwner;
    void eventBox(const std::string& text, UINT style = 0, int32_t action = 0);
    void endVideoOnEvent(bool bye);
    std::shared_ptr<EventBoxOwner> m_pBoxOwner; // shared: its deleter is made where it is complete
    DECLARE_EVENTSINK_MAP()
};

// The opener's live-video members, as the program binds them: the window made with the setup,
// created modeless over parent and shown; null when it could not be made.
CWnd* OpenLiveVideoWindow(CWnd* parent, const LiveVideoSetup& setup);
bool IsLiveVideoConnected(CWnd* video);
void CloseLiveVideo(CWnd* video);
void OpenLiveVideo(CWnd* video);
