// CCtlQORVIpcamCtrl: the camera control a host places to show one camera. It owns the records the
// engine threads work on (request blocks, media settings, session state), its media objects
// (player surface, sound player, talk capture) and the settings the scripting methods change.
// The calls into the media objects are kept together in ControlMedia.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <vector>

#include "comctl/OleControl.h"
#include "ctl/CtlRawCallbacks.h"
#include "engine/EngineRecords.h"

class CCamPlayerSurface;

namespace ctl {

constexpr size_t kCodecNameSize = 256;
constexpr size_t kDefaultConfigTextSize = 64;
constexpr size_t kRemoteAccountSize = 128;

// The session with DevSetup's remote configuration (its lock first).
struct RemoteConfigContext {
    std::mutex lock;
    int32_t open = 0;
    char account[kRemoteAccountSize] = {};
    void* owner = nullptr;        // the control
    void* replyHandler = nullptr; // as DevSetup exports it for the session
    void* replyArgument = nullptr;
};

// SetDefaultConfigInfo's values.
struct DefaultConfig {
    int32_t sipServerPort = 0;
    char sipServerAddress[kDefaultConfigTextSize] = {};
    char sipDomain[kDefaultConfigTextSize] = {};
    char sipServerName[kDefaultConfigTextSize] = {};
    int32_t stunServerPort = 0;
    char stunServerAddress[kDefaultConfigTextSize] = {};
    char clientAccount[kSipTextSize] = {};
    char clientPassword[kSipTextSize] = {};
    char oemId[kSipTextSize] = {};
};

// The media objects the media settings record points to.
struct MediaObjects {
    HANDLE paneMutex = nullptr;
    HANDLE mediaMutex = nullptr;
    void* decoder = nullptr;
    FifoList* videoFrameList = nullptr;
    FifoList* audioList = nullptr;
    FifoList* secondAudioList = nullptr;
    NatKeepAliveRecord natKeepAlive{};
    CallCopyRecord callCopy{};
};

// Per-control state, in the order the object holds it.
struct ControlState {
    int32_t initialised = 0;
    HWND controlWindow = nullptr;
    HWND sipWindow = nullptr;
    int32_t b2bMode = 0;
    int32_t localQueryTimeoutMs = 1500;
    int32_t windowed = 1;
    int32_t paneCount = 1;
    int32_t currentPane = 0;
    int32_t frameSizeIndex = 2; // 320 x 240
    int32_t frameRate = 15;
    char videoCodecName[kCodecNameSize] = {};
    int32_t videoPayloadType = 97;
    int32_t videoClockRate = 90000;
    char audioCodecName[kCodecNameSize] = {};
    int32_t audioPayloadType = 8;
    int32_t audioSampleRate = 8000;
    int32_t configTimeoutMs = 5000;
    DWORD creatingThread = 0;
    int32_t agentRegistrationMode = 0;
    FifoList* deviceServices = nullptr; // device service records
    MediaSettingsRecord mediaSettings{};
    SessionStateRecord sessionState{};
    MediaObjects media;
    CDirectSoundPlayer* soundPlayer = nullptr;  // made with the control; its device at Init
    CDirectSoundCapture* talkCapture = nullptr; // made with the control; its device at Init
    RegistrationBlock registration{};
    CallBlock call{};
    ByeBlock bye{};
    MessageBlock message{};
    InfoBlock info{};
    CCamPlayerSurface* surface = nullptr;
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    void* hashContext = nullptr;
    int32_t videoEncryptionType = 1;
    RemoteConfigContext remoteConfig;
    DefaultConfig defaultConfig;
    int32_t borderMode = 1;
    int32_t textColor = 0;
};

// What all controls of the process share.
struct ControlStatics {
    std::mutex initLock; // Init, InitEx and UnInit of every control
    std::mutex blockingLock;
    int32_t blockingMode = 0; // 1: reply waits do not pump messages
    std::mutex concurrentLock;
    int32_t concurrentMode = 0;
    int32_t concurrentConfigured = 0;
    HANDLE sipThread = nullptr;
    DWORD sipThreadId = 0;
    int32_t sipReady = 0;
    HWND sipWindow = nullptr; // the SIP thread's hidden window
};
ControlStatics& Statics();

class CCtlQORVIpcamCtrl : public COleControl {
public:
    CCtlQORVIpcamCtrl();

    const ControlState& State() const { return state_; }
    ControlState& MutableState() { return state_; }

    // A local-time field of a 64-bit time value: the year or month (0 when the value cannot be
    // converted), the hour, minute or second (-1 then).
    static int32_t TimeYear(int64_t time);
    static int32_t TimeMonth(int64_t time);
    static int32_t TimeHour(int64_t time);
    static int32_t TimeMinute(int64_t time);
    static int32_t TimeSecond(int64_t time);

protected:
    ~CCtlQORVIpcamCtrl() override;

    const vq::com::DispatchTable& GetDispatchMap() const override;
    const vq::com::EventTable& GetEventMap() const override;
    void* DispatchObject() override { return this; }
    const CLSID& GetClassID() const override;
    const GUID& GetTypeLibID() const override;
    UINT GetUserTypeNameID() const override;
    DWORD GetMiscStatus() const override;
    std::vector<CLSID> GetPropPageIDs() const override;
    DWORD GetControlFlags() const override;
    BOOL IsSubclassedControl() const override { return TRUE; }
    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    void OnDraw(HDC dc, const RECT& bounds, const RECT& invalid) override;

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaintControl(WPARAM wParam, LPARAM lParam);
    LRESULT OnTimer(WPARAM wParam, LPARAM lParam);
    LRESULT OnToggleFullScreen(WPARAM wParam, LPARAM lParam);
    LRESULT OnZoom(WPARAM wParam, LPARAM lParam);
    LRESULT OnNothing(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // The per-call settings WM_CREATE puts back to their defaults.
    void ResetCallSettings();

    // ControlMedia.cpp: every call into the media objects.
    void CreateMediaObjects();
    void DestroyMediaObjects();
    bool SurfaceWindowed() const;
    void SurfaceSetCurrentPane(int32_t pane);
    void SurfaceSetWindowedMode(int32_t mode); // 0 full screen, 1 windowed
    void SurfaceResize(int32_t width, int32_t height);
    HWND SurfaceFirstPaneWindow() const;

public:
    // ---- Local media, modes, statistics (CtlLocalMedia.cpp) and the picture (CtlPicture.cpp) ----
    int32_t SetConfigTimeout(int32_t timeout);
    int32_t SetVideoRotate(const char* sipAccount, int32_t rotateStyle, int32_t degree);
    int32_t SetExceptionFilter(int32_t install, const char* message, const char* dumpFileName);
    int32_t SetSignalingEncryptionInfo(uint32_t flags, uint32_t value, int32_t timeout);
    int32_t TalkStart(const char* arg);
    int32_t TalkStop();
    int32_t GetRtpAssembleMode(uint32_t flags);
    int32_t SetRtpAssembleMode(int32_t mode, uint32_t flags);
    int32_t GetRealTimeFrameRate(const char* sipAccount, int32_t update);
    int32_t GetRealTimeFrameSize(const char* sipAccount, int32_t update);
    int32_t SetVideoWindowSize(const char* sipAccount, int32_t width, int32_t height);
    int32_t CheckDirectoryWritable(const char* dir);
    int32_t GetBlockingMode();
    int32_t SetBlockingMode(int32_t blocking);
    int32_t QueryAgentRegMode();
    int32_t QueryConcurrentMode();
    int32_t GetVideoPlayback();
    int32_t SetVideoPlayback(int32_t playback);
    int32_t GetAudioPlayback();
    int32_t SetAudioPlayback(int32_t playback);
    // Through dispatch only the clear form is taken: a non-null pointer is -10 and nothing is
    // stored, so no script can make the receive threads call an address of its choosing.
    int32_t SetVideoCallback(int32_t clear, BYTE* callback, BYTE* argument);
    int32_t SetAudioCallback(int32_t clear, BYTE* callback, BYTE* argument);
    // The host's typed callbacks (ICtlRawCallbacks): NULL clears.
    int32_t InstallVideoCallback(RawFrameCallback callback, void* argument);
    int32_t InstallAudioCallback(RawFrameCallback callback, void* argument);
    int32_t GetVideoBufferingLength();
    int32_t SetVideoBufferingMode(int32_t enable, int32_t length);
    int32_t GetAudioBufferingLength();
    int32_t SetAudioBufferingMode(int32_t enable, int32_t length);
    int32_t GetRtpIntelliECMode();
    int32_t SetRtpIntelliECMode(int32_t enable);
    int32_t GetRtpFixMode();
    int32_t SetRtpFixMode(int32_t fixNum);
    int32_t SetMFileAttr(const char* sipAccount, const char* mediaFile);
    int32_t QueryPTimeAttr(const char* sipAccount);
    int32_t QueryVideoRtpTraffic(const char* sipAccount, int32_t average);
    int32_t QueryAudioRtpTraffic(const char* sipAccount, int32_t average);
    int32_t SetBorder(int32_t mode);
    int32_t GetBorder();
    int32_t SetTextColor(int32_t colour);
    int32_t GetTextColor();
    int32_t DisplayMessage(int32_t xAlignment, int32_t yAlignment, const char* content);
    int32_t DisplayMessageEx(int32_t x, int32_t y, const char* content);
    int32_t SetBackgroundImage(const char* imageName);
    int32_t SnapPicture(const char* fileName);
    int32_t RecordStart(const char* fileName);
    int32_t RecordStop();
    // REQ_RECORD_STOP to the display thread and 500 ms for it: 0 posted, -1 not, -2, -5 (busy, only
    // when asked to take the busy status; Bye and UnInit hold it already).
    int32_t StopRecording(bool takeBusy);

protected:
    void* FindExtraInterface(REFIID iid) override; // ICtlRawCallbacks

private:
    // Posts a request record to the display thread's queue window: true when it was taken (the
    // record is the display thread's then), false when it was not (the caller frees it).
    bool PostDisplayRequest(uint32_t code, void* record);
    // A snapshot or record start: the file request posted (replies of replyCode flushed first) and
    // its reply awaited. 0, -1 (refused, not posted or no display thread), -8 (no reply), -11.
    int32_t FileRequest(uint32_t code, uint32_t replyCode, const char* fileName, int32_t frameRate);
    // The camera's frame rate for a recording's header: above 0, or -1 when unknown.
    int32_t CameraFrameRate(const char* account);
    // The stored-as-switch settings of the session-state record, read and written under its mutex.
    int32_t ReadSessionField(int32_t SessionStateRecord::*field);
    void WriteSessionField(int32_t SessionStateRecord::*field, int32_t value);

    // A WM_CAM_ZOOM_* of a connected call for the camera account: what ZoomIn, ZoomOut or ZoomReset
    // answer. Those INFO methods are not built yet, so the call answers -1 as an unconnected one.
    int32_t ZoomConnectedCall(UINT message, const char* account);

    ControlState state_;
    // ICtlRawCallbacks, a part of the control: its references are the control's.
    class RawCallbacks : public ICtlRawCallbacks {
    public:
        explicit RawCallbacks(CCtlQORVIpcamCtrl& control) : control_(control) {}
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override;
        ULONG Release() override;
        int32_t SetVideoCallback(CtlRawFrameCallback callback, void* argument) override;
        int32_t SetAudioCallback(CtlRawFrameCallback callback, void* argument) override;

    private:
        CCtlQORVIpcamCtrl& control_;
    };
    RawCallbacks rawCallbacks_{*this};
};

} // namespace ctl
