// CCtlQORVIpcamCtrl: the camera control a host places to show one camera. It owns the records the
// engine threads work on (request blocks, media settings, session state), its media objects
// (player surface, sound player, talk capture) and the settings the scripting methods change.
// The calls into the media objects are kept together in ControlMedia.cpp.
#pragma once

#include <climits>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "ControlCalls.h"

#include "comctl/OleControl.h"
#include "ctl/BuildPolicy.h"
#include "ctl/CtlRawCallbacks.h"
#include "ctl/CtlResult.h"
#include "ctl/EventOutlet.h"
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
    int32_t recording = 0; // a record start was answered 0 and no stop followed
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
    AccountSecrets secrets{}; // under the session-state record's mutex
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

// The scripting map with the control's built methods bound (ControlDispatch.cpp).
const vq::com::DispatchTable& ControlDispatchMap();

class CCtlQORVIpcamCtrl : public COleControl {
public:
    // Made by the class factory on the heap (its references own it), or built in place as a
    // member of a browser plug-in's instance, whose holder calls SetHeldInPlace() and destroys it.
    CCtlQORVIpcamCtrl();
    ~CCtlQORVIpcamCtrl() override;

    // The browser plug-in's two fields: the element's browser instance and the page's window
    // object, set by the instance that holds the control and read by its page events.
    void SetPluginFields(void* browserInstance, void* pageWindowObject) {
        pluginBrowserInstance_ = browserInstance;
        pluginPageWindowObject_ = pageWindowObject;
    }
    void* PluginBrowserInstance() const { return pluginBrowserInstance_; }
    void* PluginPageWindowObject() const { return pluginPageWindowObject_; }
    // The outlet of events 201 to 204 (null: the connection points); owned by whoever sets it,
    // who clears it before it goes.
    void SetEventOutlet(EventOutlet* outlet) { eventOutlet_ = outlet; }

    const ControlState& State() const { return state_; }
    ControlState& MutableState() { return state_; }

    // A local-time field of a 64-bit time value: the year or month (0 when the value cannot be
    // converted), the hour, minute or second (-1 then).
    static int32_t TimeYear(int64_t time);
    static int32_t TimeMonth(int64_t time);
    static int32_t TimeHour(int64_t time);
    static int32_t TimeMinute(int64_t time);
    static int32_t TimeSecond(int64_t time);

    // ---- The call pattern of the scripting methods (CallPattern.cpp) ----
    // The busy status of the process (concurrent 0) or of the calling thread (1): 1 taken, 0 busy.
    int32_t AcquireIdleStatus(int32_t concurrent);
    void ReleaseIdleStatus(int32_t concurrent);
    // Under the block's mutex: 0, or -2, -4, -7 (and -9 for INFO) with the block and its sequence
    // unchanged. params: the operation's parameter area (as the block holds it), or NULL.
    int32_t BuildMessageRequest(int32_t operation, const char* account, const void* params);
    int32_t BuildInfoRequest(int32_t operation, const char* account, const void* params);
    // A request block's server texts: the account's server data with the default configuration's
    // client account, password and OEM id.
    void FillServerFields(SipServerFields& to, const DeviceServiceRecord& server) const;
    // A request head addressed from this control (its replies to the control window), stamped now.
    void AddressRequest(RequestHead& head);
    // The MESSAGE and INFO frames: checks, busy status, build, post, wait. text (size bytes, may be
    // NULL) receives the answer text of the operations that have one. takeBusy false: the caller
    // holds the busy status already.
    int32_t MessageCall(int32_t operation, const char* account, const void* params, char* text, size_t size,
                        bool takeBusy = true);
    int32_t InfoCall(int32_t operation, const char* account, const void* params, char* text, size_t size,
                     bool takeBusy = true);
    int32_t WaitMessageReply(char* text, size_t size);
    int32_t WaitInfoReply(char* text, size_t size);
    // Waits for reply code on the control window for up to timeoutMs (10 ms turns, window messages
    // dispatched when pump is set), then one last look. Messages of codes 0 to 512 that are not the
    // reply, or a reply of another sequence (a second parameter of 0 also passes; kAnySequence
    // takes every one), are dropped. 1 with the reply's value and second parameter, 0 when none came.
    static constexpr int32_t kAnySequence = INT32_MIN;
    int32_t WaitEngineReply(uint32_t code, int32_t sequence, DWORD timeoutMs, bool pump, int32_t* value,
                            LPARAM* second);
    // Ends the request of block (EndEngineRequest). The SIP thread holds a block for as long as it
    // carries its request out, which may outlast the reply wait; with pump set, window messages
    // are dispatched meanwhile, as during the wait.
    void EndRequest(RequestHead* block, bool pump);
    // Removes the control window's pending messages of code (every sequence: while the busy status
    // is held none of them can be current).
    void FlushReplies(uint32_t code);
    int32_t ConcurrentMode() const;
    int32_t BlockingMode() const;

    // ---- Server and account data (ServerData.cpp) ----
    int32_t SetDefaultConfigInfo(int32_t bClear, const char* sipServerIp, int32_t sipServerPort,
                                 const char* sipServerDomain, const char* sipServerName, const char* stunServerIp,
                                 int32_t stunServerPort, const char* clientAccount, const char* clientPassword,
                                 const char* clientOEMID);
    int32_t AddDeviceServiceInfo(int32_t bOverwrite, const char* sipAccount, const char* serialNo,
                                 const char* sipServerIp, int32_t sipServerPort, const char* sipServerDomain,
                                 const char* sipServerName, const char* stunServerIp, int32_t stunServerPort,
                                 const char* sipOEMID);
    int32_t DelDeviceServiceInfo(int32_t bDelAll, const char* sipAccount);
    int32_t SetPayloadType(int32_t payloadType);
    // The receive threads' alarm interval, in the builds that have it: the larger of timeout and
    // 10 s into the session-state record (also before Init); -5 busy.
    template <class B = Build>
    requires B::kHasRtpTimeout int32_t SetRtpTimeout(int32_t timeout) { return StoreRtpTimeout(timeout); }
    int32_t StoreRtpTimeout(int32_t timeout);
    int32_t SetVideoEncryptionInfo(int32_t encryptType, const char* password);
    int32_t SetBack2BackMode(int32_t mode);
    int32_t SetB2BUserAuth(const char* username, const char* userpass);
    int32_t SetLocalQueryTimeout(int32_t timeout);
    int32_t SetDebugMessage(const char* destIP, int32_t destPort, int32_t msgLevel);
    int32_t GetRtpPacketLostRate(const char* sipAccount);
    int32_t GetRtpStyle(const char* sipAccount);
    std::string GetClientVersion();
    std::string GetMFileAttr(const char* sipAccount);
    std::string GetPluginPath();
    // 0 with the account's server data in *out (cleared by the caller), or -10.
    int32_t FindSipServerConfig(const char* account, DeviceServiceRecord* out);

    // ---- Session methods (SessionMethods.cpp) ----
    int32_t Init(int32_t width, int32_t height, int32_t timeout);
    int32_t InitEx(int32_t width, int32_t height, int32_t timeout, int32_t bAgentRegMode, int32_t bConcurrentMode);
    int32_t InitInternal(int32_t width, int32_t height, int32_t timeout);
    int32_t UnInit(int32_t timeout);
    int32_t Register(const char* sipAccount, int32_t expiry, int32_t timeout);
    int32_t RegisterEx(const char* sipAccount, int32_t expiry, int32_t timeout, uint32_t flags);
    int32_t UnRegister(const char* sipAccount, int32_t bRemoveImmediately, int32_t timeout);
    int32_t UnRegisterEx(const char* sipAccount, int32_t bRemoveImmediately, int32_t timeout, uint32_t flags);
    std::string Invite(const char* sipAccount, int32_t expiry, int32_t timeout);
    std::string InviteEx(const char* sipAccount, int32_t expiry, int32_t timeout, const char* arg);
    int32_t Bye(const char* sipAccount, int32_t timeout);
    int32_t ByeEx(const char* sipAccount, int32_t timeout, const char* arg);
    // selection: the notification bits; plain: Register (its own log lines).
    int32_t RegisterInternal(const char* sipAccount, int32_t expiry, int32_t timeout, int32_t selection, bool plain);
    int32_t UnRegisterInternal(const char* account, int32_t removeFlag, int32_t timeout, bool takeBusy);
    int32_t ByeInternal(const char* account, int32_t timeout, bool takeBusy);
    std::string InviteInternal(const char* account, int32_t expiry, int32_t timeout, bool takeBusy);
    // The steps of Init: the panes, sound and talk devices (video) or the no-display flag; the SIP
    // thread for the first control; the control's media settings at the SIP thread; the display
    // thread; and the one exit (0, or the failure with the window class let go).
    void OpenLocalMedia(int32_t width, int32_t height, bool video);
    int32_t StartSipEngine();
    int32_t PostMediaSettings(DWORD waitMs);
    int32_t StartDisplay(bool video);
    int32_t FinishInit(int32_t result);
    // The steps of Register: the refusals (0 or the result, server data in *server); the block
    // posted (false when nothing is to be sent: agent mode or a registration shared with another
    // control); the answer awaited (0, or the failure; *answered whether one came); the one exit
    // (a failed or unanswered REGISTER withdrawn, a new one kept in the table).
    int32_t RegisterRefused(const char* account, DeviceServiceRecord* server);
    bool PostRegistration(const char* account, const DeviceServiceRecord& server, int32_t expiry, int32_t selection,
                          int32_t* sequence);
    int32_t AwaitRegistration(const char* account, int32_t sequence, DWORD waitMs, bool pump, bool plain,
                              bool* answered);
    int32_t FinishRegistration(const char* account, int32_t result, bool answered);
    // The steps of Invite: the refusals (NULL, or the text to return; server data in *server); the
    // session and call block prepared and the INVITE posted (its sequence number); the answer's
    // text read from the block; the one exit (a failed or unanswered call ended again).
    const char* InviteRefused(const char* account, DeviceServiceRecord* server);
    int32_t PostCall(const char* account, const DeviceServiceRecord& server, int32_t expiry, DWORD waitMs);
    std::string CallAnswerText(const char* account);
    std::string FinishInvite(const char* account, bool answered, int32_t value, const std::string& text, bool pump);
    int32_t SetForcedNatFlag(int32_t flag);
    int32_t SetForcedNatType(int32_t type);
    void ResetRegisterRequest();
    void ResetByeRequest();
    void ResetCallRequest();

    // ---- Events (CtlEvents.cpp) ----
    // The session idle status an exception handler holds while it fires: 0, or -1 while a
    // scripting call holds the busy status (or the status was not held, for the release).
    int32_t AcquireSessionIdleStatus();
    int32_t ReleaseSessionIdleStatus();
    // On the window thread: hands up to limit of the control window's queued engine events
    // (WM_CAM_EXCEPTION, WM_CAM_NOTIFY, WM_CAM_ENCRYPTED) to their handlers; the number handled.
    int32_t DeliverEngineEvents(int32_t limit);
    // Frees the notification records still queued for the control window and, when it differs,
    // for the window the control is attached to (a subclassed window about to be given back).
    void FreePendingNotifications();
    LRESULT OnExceptionMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnNotifyMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnEncryptedVideoMessage(WPARAM wParam, LPARAM lParam);
    void FireOnExceptionNotify(int32_t opCommand, int32_t opStatus);
    void FireOnAlarmNotify(const NotificationRecord& r);
    void FireOnStatusChangeNotify(const NotificationRecord& r);
    void FireOnAdNotify(const NotificationRecord& r);
    // The four emitters, each handing its event's arguments to the event outlet.
    void FireOnExceptionEvent(int32_t opCommand, int32_t opStatus, const char* arg1, const char* arg2, const char* arg3,
                              const char* arg4);
    void FireOnAlarmEvent(const char* msgId, const char* reason, const char* sn, const char* name, const char* account,
                          const char* oemId, const char* utc, const char* zone, const char* line, const char* charSet,
                          const char* type, const char* message);
    void FireOnOnlineChangeEvent(const char* msgId, const char* reason, const char* online, const char* utc,
                                 const char* sn, const char* name, const char* account, const char* oemId,
                                 const char* charSet, const char* type, const char* message);
    void FireOnAdEvent(const char* msgId, const char* utc, const char* oemId, const char* name, const char* charSet,
                       const char* type, const char* message);
    void FireEngineEvent(DISPID id, std::initializer_list<vq::com::EventArg> args);
    // The engine posts to the control window's own queue, which the host's message loop does not
    // read: a relay thread wakes the window with kEngineEventsWaiting while events wait there.
    static constexpr UINT kEngineEventsWaiting = 0x511;
    void StartEventRelay();
    void StopEventRelay();
    LRESULT OnEngineEventsWaiting(WPARAM wParam, LPARAM lParam);
    struct EventRelay* eventRelay_ = nullptr;

    // ---- Camera methods: settings over MESSAGE (CtlCameraSettings.cpp), controls over INFO
    // (CtlCameraControls.cpp), storage and firmware (CtlStorage.cpp), remote configuration
    // (CtlRemoteConfig.cpp); their checks are the rows of CameraMethods.h ----
    int32_t GetBrightness(const char* sipAccount);
    int32_t SetBrightness(const char* sipAccount, int32_t nNewValue);
    int32_t GetContrast(const char* sipAccount);
    int32_t SetContrast(const char* sipAccount, int32_t nNewValue);
    int32_t GetSaturation(const char* sipAccount);
    int32_t SetSaturation(const char* sipAccount, int32_t nNewValue);
    int32_t GetNightSion(const char* sipAccount);
    int32_t SetNightSion(const char* sipAccount, int32_t nNewValue);
    int32_t GetAudioInput(const char* sipAccount);
    int32_t SetAudioInput(const char* sipAccount, int32_t nNewValue);
    int32_t GetRegisterExpiry(const char* sipAccount);
    int32_t SetRegisterExpiry(const char* sipAccount, int32_t nNewValue);
    std::string GetReboot(const char* sipAccount);
    int32_t SetReboot(const char* sipAccount, int32_t type, int32_t delayTime);
    int32_t GetTotalAlert(const char* sipAccount);
    int32_t SetTotalAlert(const char* sipAccount, int32_t bSwitch, const char* startTime, const char* stopTime);
    std::string GetVmdAlert(const char* sipAccount);
    int32_t SetVmdAlert(const char* sipAccount, int32_t bSwitch, const char* startTime, const char* stopTime,
                        int32_t interval, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t sensitivity);
    std::string GetDido(const char* sipAccount);
    int32_t SetDido(const char* sipAccount, int32_t line, int32_t value, const char* startTime, const char* stopTime,
                    int32_t interval);
    std::string QueryNumOfRtpLinks(const char* sipAccount);
    int32_t RemoteUpdateConfigInfo(const char* sipAccount, int32_t value, int32_t flags);

    int32_t GetPanAbility(const char* sipAccount);
    int32_t PanControl(const char* sipAccount, const char* action, int32_t value);
    int32_t PanControlEx(const char* sipAccount, const char* action, int32_t speed, int32_t value);
    int32_t GetZoomAbility(const char* sipAccount);
    int32_t ZoomIn(const char* sipAccount);
    int32_t ZoomOut(const char* sipAccount);
    int32_t ZoomReset(const char* sipAccount);
    int32_t GetFrameSize(const char* sipAccount);
    int32_t SetFrameSize(const char* sipAccount, int32_t nNewValue);
    int32_t GetFrameRate(const char* sipAccount);
    int32_t SetFrameRate(const char* sipAccount, int32_t nNewValue);
    int32_t GetImageQuality(const char* sipAccount);
    int32_t SetImageQuality(const char* sipAccount, int32_t nNewValue);
    int32_t GetBitrate(const char* sipAccount);
    int32_t SetBitrate(const char* sipAccount, int32_t nNewValue);
    std::string GetVisualEffect(const char* sipAccount);
    int32_t SetVisualEffect(const char* sipAccount, int32_t nFrameSize, int32_t nImageQulity, int32_t nBitrate);
    int32_t CamInfoTrim(const char* sipAccount, int32_t type, int32_t stepValue);
    int32_t ReportRtpLinkStatus(const char* sipAccount, const char* MsgID, int32_t nUtcTime, int32_t status,
                                const char* OEMID, const char* charset, const char* type, const char* message);
    // The frame-size and frame-rate getters for a caller that holds the busy status (RecordStart).
    int32_t GetFrameSizeHeld(const char* sipAccount);
    int32_t GetFrameRateHeld(const char* sipAccount);

    std::string QueryFirmware(const char* sipAccount, const char* manufacturer, const char* model,
                              const char* latestVersion);
    int32_t UpdateFirmware(const char* sipAccount, int32_t transport, const char* server, const char* user,
                           const char* password, const char* manufacturer, const char* model, const char* version,
                           const char* fileName);
    std::string ListMediaStorage(const char* sipAccount, const char* fDir, int32_t fFNR, int32_t fFilterAlg,
                                 const char* fFilterContent, int32_t fSort);
    std::string QueryMediaStorageInfo(const char* sipAccount, const char* dummy);

    // The session is known to scripts only by its slot: a non-zero number of this control's table;
    // an unknown, closed or another control's slot gets DevSetup's bad-handle answer.
    int32_t RemoteConfigInit(const char* sipAccount, int32_t timeout, int32_t remote_config_type);
    int32_t RemoteConfigAdd(int32_t config_slot, int32_t config_id, const char* config_arg, int32_t over_write);
    int32_t RemoteConfigRemove(int32_t config_slot, int32_t config_id);
    int32_t RemoteConfigRemoveAll(int32_t config_slot);
    int32_t RemoteConfigQuery(int32_t config_slot);
    std::string RemoteConfigExport(int32_t config_slot, int32_t config_id);
    int32_t RemoteConfigCommit(int32_t config_slot);
    int32_t RemoteConfigUninit(int32_t config_slot);
    void CloseRemoteConfigSession();
    int32_t CloseRemoteConfigSessionLocked(); // the session's lock held
    int32_t RemoteConfigQueryErrorCode(int32_t config_slot);
    // One configuration text to the camera as MESSAGE 37 (set) or 36 (get), under the caller's busy
    // status; the answer text of a get into answer. 0 or a negative code.
    int32_t SendRemoteConfigMessage(int32_t isSet, const char* account, const char* text, int32_t length, char* answer,
                                    size_t size);
    // DevSetup's transport callback; userData is the control's remote configuration context.
    static int32_t RemoteConfigTransport(int32_t isSet, void* handle, int32_t timeoutMs, int32_t status,
                                         const char* text, int32_t length, void* userData);

protected:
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
    // The window-creation defaults (ResetCallSettings with the session-state record's payload
    // types); in the plug-in's build once only, at the first Init, the B2B mode kept.
    void ApplyDefaults();
    bool defaultsApplied_ = false;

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
    // The host's path policy: the folders the paths that callers name must lie in (snapshots,
    // recordings, the background image, the crash dump, the folder of CheckDirectoryWritable).
    // Unset (empty) by default: every path is taken. Each folder is resolved when set; 0, or -10
    // with the policy left as it was when one cannot be (it must be an existing folder).
    int32_t SetCallerPathFolders(const std::vector<std::string>& folders);
    // Under the policy: an absolute path whose folder part holds no "." or ".." component and no
    // symlink, and lies in one of the folders (wholeIsFolder: the path itself is the folder);
    // always true without a policy.
    bool CallerPathAllowed(const char* path, bool wholeIsFolder) const;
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
    // The stored-as-switch settings of the session-state record, read and written under its mutex.
    int32_t ReadSessionField(int32_t SessionStateRecord::*field);
    void WriteSessionField(int32_t SessionStateRecord::*field, int32_t value);
    // beforeInit: the field may be read or written before Init too (else -2 then).
    int32_t CheckedReadSessionField(int32_t SessionStateRecord::*field, bool beforeInit = false);
    int32_t CheckedWriteSessionField(int32_t SessionStateRecord::*field, int32_t value, bool beforeInit = false);
    int32_t CheckedBufferingLength(int32_t SessionStateRecord::*on, int32_t SessionStateRecord::*length);
    int32_t CheckedSetBuffering(int32_t SessionStateRecord::*on, int32_t SessionStateRecord::*length, int32_t enable,
                                int32_t requested);
    // A raw frame callback and its argument (kept only with a callback), checked and under the mutex.
    int32_t CheckedInstallCallback(RawFrameCallback SessionStateRecord::*slot, void* SessionStateRecord::*argumentSlot,
                                   RawFrameCallback callback, void* argument);
    // A call's traffic figure for the account: average or instant rate, at least 0.
    int32_t CheckedTrafficFigure(const char* sipAccount, MediaTraffic SessionStateRecord::*traffic, int32_t average);

    // A WM_CAM_ZOOM_* of a connected call for the camera account: what ZoomIn, ZoomOut or ZoomReset
    // answer (CtlCameraControls.cpp).
    int32_t ZoomConnectedCall(UINT message, const char* account);

    // The remote configuration session behind this control's slot (under state_.remoteConfig.lock).
    struct RemoteSession {
        int32_t slot = 0;       // 0: none
        void* handle = nullptr; // DevSetup's
        int32_t (*reply)(int32_t, void*, int32_t, int32_t, const char*, int32_t, void*) = nullptr;
    };
    // The session's DevSetup handle when slot is this control's live one, else NULL.
    void* RemoteConfigHandleOf(int32_t slot);
    RemoteSession remoteSession_;
    void* pluginBrowserInstance_ = nullptr;
    void* pluginPageWindowObject_ = nullptr;
    EventOutlet* eventOutlet_ = nullptr;
    mutable std::mutex pathPolicyLock_;
    std::vector<std::string> pathFolders_; // resolved; empty: no policy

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

public:
    // ---- What a host calling the methods directly (the browser plug-in) reaches beyond the bound
    // methods: SetOEMID, and SetNatMode and SetNatType through the one method of a number, are not
    // supported: -1 with nothing changed, as their dispatch rows answer ----
    int32_t SetOEMID(const char*) { return CTL_ERROR_FAILED; }
    int32_t NotSupported(int32_t) { return CTL_ERROR_FAILED; }
};

} // namespace ctl
