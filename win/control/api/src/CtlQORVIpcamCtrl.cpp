/*
 * Sets up and tears down the control object, answers its window messages, draws it and splits time
 * values into date fields. The constructor gives the session, pane and request records their
 * mutexes and first values; the destructor runs UnInit if it is still due, then drops the media
 * objects before the mutexes they use. Creating the window leads from OnCreate through
 * ApplyDefaults to ResetCallSettings, which overwrites settings in the shared state_ record. The
 * toggle, zoom and size handlers turn messages into surface or camera calls, with call and session
 * fields touched under their own record's mutex.
 */
#include "CtlQORVIpcamCtrl.h"
#include "ctl/CtlResult.h"

#include <climits>

#include "CryptKit/CryptKit.h"
#include "CtlModule.h"
#include "ctl/CtlGuids.h"
#include "ctl/CtlResources.h"
#include "ctl/ScriptingMaps.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"

namespace ctl {

namespace {

constexpr UINT kUnusedCommand = 0x406;
constexpr UINT OCM_COMMAND = 0x2111; // WM_COMMAND reflected to the control
constexpr int kSmallestSurface = 16; // pixels a side

// Under the record's own mutex for a scope.
class RecordLock {
public:
    explicit RecordLock(HANDLE mutex) : mutex_(mutex) {
        // The mutex is null when CreateMutexA failed; the scope then runs without a lock, and the
        // destructor's matching test keeps it from releasing anything.
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~RecordLock() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    // A copy would release the same mutex a second time.
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    HANDLE mutex_;
};

// Takes the handle by reference and nulls it, so closing the same field again does nothing.
void closeHandle(HANDLE& h) {
    if (h) CloseHandle(h);
    h = nullptr;
}

// Local time of a value the platform's conversion takes: from 1970 to the end of year 3000.
bool localFields(int64_t time, std::tm* out) {
    constexpr int64_t kLastSecond = 32535215999; // 3000-12-31 23:59:59 UTC
    // Both ends are checked before the conversion, so a false return leaves the caller's fields
    // untouched and lets it return its own out-of-range value.
    if (time < 0 || time > kLastSecond) return false;
    const std::time_t t = static_cast<std::time_t>(time);
    return localtime_r(&t, out) != nullptr;
}

} // namespace

// Made on the first call and never deleted, so no destructor runs for it at exit and the reference
// stays valid for code that runs late.
ControlStatics& Statics() {
    static ControlStatics* statics = new ControlStatics;
    return *statics;
}

BEGIN_MESSAGE_MAP(CCtlQORVIpcamCtrl, COleControl)
ON_MESSAGE(WM_CREATE, OnCreate)
ON_MESSAGE(WM_CAM_TOGGLE_FULLSCREEN, OnToggleFullScreen)
ON_MESSAGE(WM_CAM_ZOOM_IN, OnZoom)
ON_MESSAGE(WM_CAM_ZOOM_OUT, OnZoom)
ON_MESSAGE(WM_CAM_ZOOM_RESET, OnZoom)
ON_MESSAGE(kUnusedCommand, OnNothing)
ON_MESSAGE(OCM_COMMAND, OnNothing)
ON_MESSAGE(WM_SIZE, OnSize)
ON_MESSAGE(WM_TIMER, OnTimer)
ON_MESSAGE(WM_PAINT, OnPaintControl)
// Engine events.
ON_MESSAGE(WM_CAM_EXCEPTION, OnExceptionMessage)
ON_MESSAGE(WM_CAM_NOTIFY, OnNotifyMessage)
ON_MESSAGE(WM_CAM_ENCRYPTED, OnEncryptedVideoMessage)
ON_MESSAGE(kEngineEventsWaiting, OnEngineEventsWaiting)
END_MESSAGE_MAP()

CCtlQORVIpcamCtrl::CCtlQORVIpcamCtrl() : COleControl(CtlModule(), DIID__DCtlQORVIpcam, DIID__DCtlQORVIpcamEvents) {
    // Session state and media objects: zero (the members start so), their mutexes, the defaults.
    state_.media.paneMutex = CreateMutexA(nullptr, FALSE, nullptr);
    state_.media.mediaMutex = CreateMutexA(nullptr, FALSE, nullptr);
    SessionStateRecord& session = state_.sessionState;
    session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    session.assembleMode = 0;
    session.noVideoTimeoutMs = 10000;
    session.audioPlaybackOn = 1;
    session.videoPlaybackOn = 1;
    session.audioCallback = nullptr;
    session.audioCallbackArgument = nullptr;
    session.videoCallback = nullptr;
    session.videoCallbackArgument = nullptr;
    session.errorCorrectionOn = 1;
    session.predictionCount = 8;
    session.audioPayloadType = state_.audioPayloadType;
    session.videoPayloadType = state_.videoPayloadType;
    CopyText(state_.videoCodecName, "MPEG-4");
    CopyText(state_.audioCodecName, "PCMA");
    CreateMediaObjects();

    state_.hashContext = HashInitAlgorithm(nullptr);
    state_.remoteConfig.open = 0;
    state_.remoteConfig.owner = nullptr;
    state_.defaultConfig = DefaultConfig{};

    state_.deviceServices = ListCreate();

    // Each of the five request records gets a mutex of its own, so holding the call record does
    // not block work on the registration or message record.
    for (RequestHead* head :
         {&state_.registration.head, &state_.call.head, &state_.bye.head, &state_.message.head, &state_.info.head})
        head->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    // The records point back at this object without owning it, so they must not be used through
    // this pointer once the control is gone.
    state_.call.head.control = state_.registration.head.control = state_.bye.head.control = this;
    state_.message.head.control = state_.info.head.control = this;

    state_.configTimeoutMs = 5000;
    state_.windowed = 1;
    state_.localQueryTimeoutMs = 1500;
    state_.mediaSettings = MediaSettingsRecord{};
    state_.creatingThread = GetCurrentThreadId();
    state_.agentRegistrationMode = 0;
    state_.borderMode = 1;
    state_.textColor = 0;
}

CCtlQORVIpcamCtrl::~CCtlQORVIpcamCtrl() {
    // A host that lets an initialised control go without UnInit: UnInit runs here, so that the SIP
    // thread keeps no record of this object.
    if (state_.initialised) UnInit(0);
    // The member objects go first: a display thread that did not stop in UnInit still locks the
    // pane mutex and session state, and the surface's end waits for it.
    DestroyMediaObjects();
    closeHandle(state_.media.paneMutex);
    closeHandle(state_.media.mediaMutex);
    closeHandle(state_.sessionState.mutex);
    if (state_.hashContext) HashUninitAlgorithm(state_.hashContext);
    state_.hashContext = nullptr;
    if (state_.deviceServices) {
        ListClear(state_.deviceServices); // frees every record
        // The mutex handle lives inside the list record, so it is closed before the record itself
        // is freed.
        closeHandle(state_.deviceServices->mutex);
        free(state_.deviceServices);
        state_.deviceServices = nullptr;
    }
    for (RequestHead* head :
         {&state_.registration.head, &state_.call.head, &state_.bye.head, &state_.message.head, &state_.info.head})
        closeHandle(head->mutex);
    // Then the framework's part with the window.
}

// ---- What the control declares ------------------------------------------------------------------

const vq::com::DispatchTable& CCtlQORVIpcamCtrl::GetDispatchMap() const {
    return ControlDispatchMap();
}
const vq::com::EventTable& CCtlQORVIpcamCtrl::GetEventMap() const {
    return EventMap();
}
const CLSID& CCtlQORVIpcamCtrl::GetClassID() const {
    return CLSID_CtlQORVIpcam;
}
const GUID& CCtlQORVIpcamCtrl::GetTypeLibID() const {
    return LIBID_CTLQORVIPCAMLib;
}
UINT CCtlQORVIpcamCtrl::GetUserTypeNameID() const {
    return IDS_CTLQORVIPCAM;
}
DWORD CCtlQORVIpcamCtrl::GetMiscStatus() const {
    return kMiscStatus;
}
std::vector<CLSID> CCtlQORVIpcamCtrl::GetPropPageIDs() const {
    return {CLSID_CtlQORVIpcamPropPage};
}
DWORD CCtlQORVIpcamCtrl::GetControlFlags() const {
    return COleControl::GetControlFlags() | noFlickerActivate | canOptimizeDraw;
}

BOOL CCtlQORVIpcamCtrl::PreCreateWindow(CREATESTRUCTA& cs) {
    // The class name has to be in place before the base method runs, so that the base sees STATIC
    // as the class to create.
    cs.lpszClass = "STATIC";
    return COleControl::PreCreateWindow(cs);
}

// ---- Window messages ----------------------------------------------------------------------------

void CCtlQORVIpcamCtrl::ResetCallSettings() {
    // Also clears the initialised flag, so methods that test it refuse to work until it is set
    // again.
    state_.initialised = 0;
    state_.displayWidth = 0;
    state_.displayHeight = 0;
    state_.videoEncryptionType = 1;
    state_.paneCount = 1;
    state_.currentPane = 0;
    // Builds that apply the defaults only once leave B2B mode alone here, so a value set earlier
    // survives.
    if constexpr (!Build::kDefaultsOnceAtFirstInit) state_.b2bMode = 0;
    state_.localQueryTimeoutMs = 1500;
    state_.frameSizeIndex = 2;
    state_.frameRate = 15;
    CopyText(state_.videoCodecName, "MPEG-4");
    state_.videoPayloadType = 97;
    state_.videoClockRate = 90000;
    CopyText(state_.audioCodecName, "PCMA");
    // Payload type 8 is the fixed RTP number for PCMA at 8000 Hz, so name, number and rate must
    // change together.
    state_.audioPayloadType = 8;
    state_.audioSampleRate = 8000;
}

// Values a host set before the window existed (B2B mode, say) are lost here, as documented.
LRESULT CCtlQORVIpcamCtrl::OnCreate(WPARAM, LPARAM) {
    // The superclass handles creation first. Passing its -1 on makes the window creation fail, and
    // the defaults are then not applied.
    if (Default() == -1) return -1;
    ApplyDefaults();
    return 0;
}

void CCtlQORVIpcamCtrl::ApplyDefaults() {
    if constexpr (Build::kDefaultsOnceAtFirstInit) {
        // In a build with one-time defaults, later calls return here, so recreating the window
        // does not undo what the host has set since.
        if (defaultsApplied_) return;
        defaultsApplied_ = true;
    }
    ResetCallSettings();
    if constexpr (!Build::kDefaultsOnceAtFirstInit) {
        // The session record holds its own copies of the payload types. They are refreshed after
        // the reset, here to 8 and 97, and under the session mutex because the display thread
        // locks that record too.
        RecordLock lock(state_.sessionState.mutex);
        state_.sessionState.audioPayloadType = state_.audioPayloadType;
        state_.sessionState.videoPayloadType = state_.videoPayloadType;
    }
    CloseDebugLog();
    InvalidateControl();
}

LRESULT CCtlQORVIpcamCtrl::OnToggleFullScreen(WPARAM, LPARAM) {
    // The pane that asked does not matter: full screen always shows pane 0.
    if (SurfaceWindowed()) {
        // The branch follows the surface's own answer, and state_.windowed is then brought into
        // line with it. Pane 0 is chosen before the switch, so full screen opens on it.
        state_.windowed = 0;
        SurfaceSetCurrentPane(0);
        SurfaceSetWindowedMode(0);
    } else {
        state_.windowed = 1;
        SurfaceSetWindowedMode(1);
    }
    return 0;
}

LRESULT CCtlQORVIpcamCtrl::OnZoom(WPARAM, LPARAM) {
    // Three zoom messages share this handler, so the message number is the only thing that tells
    // in, out and reset apart.
    const UINT message = GetCurrentMessage()->message;
    bool connected = false;
    char account[kSipTextSize] = {};
    {
        // State and account are copied in one locked scope so that they belong to the same call.
        // The mutex is released before ZoomConnectedCall, which works from the copy.
        RecordLock lock(state_.call.head.mutex);
        connected = state_.call.callState == CALL_CONNECTED;
        CopyText(account, state_.call.cameraAccount);
    }
    if (!connected) return CTL_ERROR_FAILED;
    return ZoomConnectedCall(message, account);
}

// Answers without calling Default, so the superclass does not see the two messages mapped here.
LRESULT CCtlQORVIpcamCtrl::OnNothing(WPARAM, LPARAM) {
    return 0;
}

LRESULT CCtlQORVIpcamCtrl::OnSize(WPARAM, LPARAM lParam) {
    Default();
    const int width = LOWORD(lParam), height = HIWORD(lParam);
    // Width is the low word of lParam and height the high word: 0x00F00140 gives 320 by 240. Both
    // sides must reach 16, so 640 by 15, or the 0 by 0 of a minimised window, leaves the surface
    // at its previous size.
    if (state_.initialised && width >= kSmallestSurface && height >= kSmallestSurface) SurfaceResize(width, height);
    return 0;
}

LRESULT CCtlQORVIpcamCtrl::OnTimer(WPARAM, LPARAM) {
    return Default();
}

LRESULT CCtlQORVIpcamCtrl::OnPaintControl(WPARAM, LPARAM) {
    // The control paints itself first. The pane is a window of its own, so it is invalidated
    // separately and UpdateWindow makes it repaint at once instead of waiting for the queue.
    OnPaint();
    if (HWND pane = SurfaceFirstPaneWindow()) {
        ::InvalidateRect(pane, nullptr, TRUE);
        ::UpdateWindow(pane);
    }
    return 0;
}

// ---- Drawing ------------------------------------------------------------------------------------

void CCtlQORVIpcamCtrl::OnDraw(HDC dc, const RECT& bounds, const RECT&) {
    DoSuperclassPaint(dc, bounds);
    RECT client{};
    GetClientRect(&client);
    if (state_.borderMode) {
        // Rectangle fills its inside with the DC's current brush as well as drawing the outline,
        // so it covers what the superclass just painted.
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    } else if constexpr (Build::kPaintsWhiteWithoutBorder) {
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        FillRect(dc, &client, white);
        // The brush is made anew on each paint, so it must be deleted here or every repaint would
        // leak a GDI object.
        DeleteObject(white);
    }
}

// ---- Date fields ----------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::TimeYear(int64_t time) {
    std::tm t{};
    // tm_year counts from 1900, so 70 becomes 1970. No valid time gives year 0, which leaves 0
    // free to mean out of range.
    return localFields(time, &t) ? t.tm_year + 1900 : 0;
}
int32_t CCtlQORVIpcamCtrl::TimeMonth(int64_t time) {
    std::tm t{};
    // tm_mon runs from 0 to 11; adding 1 makes January 1 and keeps 0 for a refused time.
    return localFields(time, &t) ? t.tm_mon + 1 : 0;
}
int32_t CCtlQORVIpcamCtrl::TimeHour(int64_t time) {
    std::tm t{};
    // Hour 0 is midnight, so a refused time has to be -1 here, and likewise for minutes and
    // seconds. With local time at UTC, 86399 gives 23, 59 and 59, while -5 gives -1 from all
    // three.
    return localFields(time, &t) ? t.tm_hour : -1;
}
int32_t CCtlQORVIpcamCtrl::TimeMinute(int64_t time) {
    std::tm t{};
    return localFields(time, &t) ? t.tm_min : -1;
}
int32_t CCtlQORVIpcamCtrl::TimeSecond(int64_t time) {
    std::tm t{};
    return localFields(time, &t) ? t.tm_sec : -1;
}

} // namespace ctl
