// A control's life with the SIP engine: Init brings up the panes, sound and (for the first control
// of the process) the SIP thread, Register and Invite open the registration and the call, Bye and
// UnRegister end them, UnInit takes everything down and ends the SIP thread with the last control.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "BusyStatus.h"
#include "CtlModule.h"
#include "PostBox/PostBox.h"
#include "ctl/CtlResult.h"
#include "engine/Calls.h"
#include "engine/CameraCommands.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/HiddenWindow.h"
#include "engine/Notifications.h"
#include "engine/PlayerSurface.h"
#include "engine/ReceiveThreads.h"
#include "engine/RegistrationTable.h"
#include "engine/RequestRules.h"
#include "engine/SipThread.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"

int32_t GenerateRandomHex32(char* buffer); // engine/MediaAddresses.h, whose socket names are macros

namespace ctl {

namespace {

constexpr const char* kPrefix = "IEProc:";
constexpr int kSmallestSide = 16;
// The largest side of the control's display: the panes, their renderer and the kept copies are
// made at the display's size, so a size from a script beyond any screen would take all memory.
constexpr int kLargestSide = 4096;
constexpr DWORD kShortestWaitMs = 5000;
// Floor for Register and Invite, which wait for an answer to REGISTER or INVITE; Init, UnInit,
// UnRegister and Bye use the shorter floor above.
constexpr DWORD kShortestCallWaitMs = 15000;
constexpr int kDisplayStartTurns = 1500;
constexpr DWORD kDetachWaitMs = 5000;

// The key and fields of a registration as the table knows it.
RegistrationFields registrationFields(const RegistrationBlock& b) {
    RegistrationFields f{};
    f.serverName = b.server.sipServerName;
    f.domain = b.server.sipDomain;
    f.sipServerAddress = b.server.sipServerAddress;
    f.sipPort = b.server.sipServerPort;
    f.stunAddress = b.server.stunServerAddress;
    f.stunPort = b.server.stunServerPort;
    f.clientAccount = b.server.clientAccount;
    f.clientPassword = b.server.clientPassword;
    // serviceAccount holds the device's serial number, which PostRegistration puts there, while
    // the account the caller registered with goes into deviceAccount.
    f.serialNumber = b.serviceAccount;
    f.deviceAccount = b.sipAccount;
    return f;
}

// The SIP stack carries an Expires value as a signed 32-bit number, so the minute added to a
// caller's expiry is added in 64 bits and the sum held to what a REGISTER can carry.
constexpr int64_t kLargestRegisterExpirySec = INT32_MAX;

// 3600 becomes 3660. For INT32_MAX the 64-bit sum is 2147483707 and is held to 2147483647 instead
// of wrapping to a negative expiry.
int32_t sentRegisterExpiry(int32_t expiry) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{expiry} + 60, kLargestRegisterExpirySec));
}

// The comparison is signed, so a negative timeout is raised to the floor; cast directly, -1 would
// become an enormous wait. With a floor of 5000, 0 gives 5000 and 20000 is kept.
DWORD atLeast(int32_t value, DWORD floor) {
    return value < static_cast<int32_t>(floor) ? floor : static_cast<DWORD>(value);
}

// What REGISTER and its withdrawal refuse before anything else, each logged under the request's
// name: 0, or -2 (not initialised, no SIP thread), -10 (no account), -12 (back-to-back mode).
int32_t registrationRefused(const ControlState& state, const char* account, const char* name, const char* verb) {
    if (!state.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!account || !*account) {
        LogMessage("%s [%s]---invalid parameters!", kPrefix, name);
        return CTL_ERROR_ARGUMENT;
    }
    if (state.b2bMode) {
        LogMessage("%s [%s]---B2B Mode should not %s!", kPrefix, name, verb);
        return CTL_ERROR_B2B;
    }
    if (!Statics().sipReady) {
        LogMessage("%s [%s]---sip thread is not ready!", kPrefix, name);
        return CTL_ERROR_NOT_INITIALISED;
    }
    return 0;
}

// The engine used when no installer has been set: the real call handler plus the procedures that
// receive video and audio.
void installSystemEngine() {
    SetSipCallHandler(&EngineCallHandler());
    CallSettings settings;
    settings.videoProc = RecvVideoProc;
    settings.audioProc = RecvAudioProc;
    SetCallSettings(settings);
}

// Guards the pointer below and is held only while that pointer is read or written.
std::mutex g_installerLock;
EngineInstaller g_installer = nullptr;

} // namespace

// Null brings back the built-in engine. StartSipEngine calls InstallEngine just before it starts
// the SIP thread, so a change made while the thread runs is picked up at the next start.
void SetEngineInstaller(EngineInstaller installer) {
    std::lock_guard<std::mutex> hold(g_installerLock);
    g_installer = installer;
}

void InstallEngine() {
    EngineInstaller installer = nullptr;
    {
        // The pointer is copied under the lock and called after it is released; an installer that
        // calls SetEngineInstaller itself would otherwise deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> hold(g_installerLock);
        installer = g_installer;
    }
    (installer ? installer : installSystemEngine)();
    // The camera commands' bodies and answer readers and the camera notifications, whichever call
    // handler is in place.
    InstallCameraCommands();
    InstallCameraNotifications();
}

// ---- Forced NAT words and the resets --------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::SetForcedNatFlag(int32_t flag) {
    // Each block has its own mutex, and the two are taken one after the other, not nested. The BYE
    // block is left out. Both NAT words survive resetBlock, so they hold until they are set again,
    // which ByeInternal does after a call.
    for (RequestHead* head : {&state_.registration.head, &state_.call.head}) {
        HeldMutex hold(head->mutex);
        head->forcedNat = flag ? 1 : 0;
    }
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetForcedNatType(int32_t type) {
    // 1 to 4 are accepted; 4 is the value ByeInternal goes back to. A refused type leaves both
    // blocks unchanged.
    if (type < 1 || type > 4) return CTL_ERROR_ARGUMENT;
    for (RequestHead* head : {&state_.registration.head, &state_.call.head}) {
        HeldMutex hold(head->mutex);
        head->forcedNatType = type;
    }
    return 0;
}

namespace {
// Clears a block but its identity: mutex, owner and sequence (and the forced NAT words, which
// outlive a request).
template <class Block> void resetBlock(Block& b) {
    HeldMutex hold(b.head.mutex);
    // Assigning Block{} also wipes the head, including the handle of the mutex held here, so the
    // head is saved first and five of its words are put back. The sequence has to survive because
    // answers are matched by it: numbering that started over could let a late answer fit a new
    // request.
    RequestHead keep = b.head;
    b = Block{};
    b.head.mutex = keep.mutex;
    b.head.control = keep.control;
    b.head.sequence = keep.sequence;
    b.head.forcedNat = keep.forcedNat;
    b.head.forcedNatType = keep.forcedNatType;
}
} // namespace

// The three resets differ only in their block. UnRegisterInternal uses this one, ByeInternal the
// other two, each after its request has been ended.
void CCtlQORVIpcamCtrl::ResetRegisterRequest() {
    resetBlock(state_.registration);
}
void CCtlQORVIpcamCtrl::ResetByeRequest() {
    resetBlock(state_.bye);
}
void CCtlQORVIpcamCtrl::ResetCallRequest() {
    resetBlock(state_.call);
}

// ---- Init -------------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::Init(int32_t width, int32_t height, int32_t timeout) {
    {
        // The concurrency mode belongs to the whole process and is settled by the first control.
        // Init chooses 0 if nothing is settled yet and otherwise goes along with what is. A failed
        // configuration leaves the flag unset, so the next Init tries again.
        std::lock_guard<std::mutex> hold(Statics().concurrentLock);
        if (!Statics().concurrentConfigured) {
            if (!GlobalConfigureConcurrentModeEx(0)) return CTL_ERROR_FAILED;
            Statics().concurrentConfigured = 1;
            Statics().concurrentMode = 0;
        }
    }
    return InitInternal(width, height, timeout);
}

// Unlike Init, this insists on the mode asked for: once the process has been configured with 1, a
// call with bConcurrentMode 0 gets CTL_ERROR_ARGUMENT, where Init would carry on.
int32_t CCtlQORVIpcamCtrl::InitEx(int32_t width, int32_t height, int32_t timeout, int32_t bAgentRegMode,
                                  int32_t bConcurrentMode) {
    if (LocalQueryAtomicQueryCountEx() > 0) return CTL_ERROR_BUSY;
    const int32_t wanted = bConcurrentMode ? 1 : 0;
    {
        // Test and configuration share one hold of the lock, so two controls starting together
        // cannot both configure the process.
        std::lock_guard<std::mutex> hold(Statics().concurrentLock);
        if (Statics().concurrentConfigured) {
            if (Statics().concurrentMode != wanted) return CTL_ERROR_ARGUMENT;
        } else {
            if (!GlobalConfigureConcurrentModeEx(wanted)) return CTL_ERROR_FAILED;
            Statics().concurrentConfigured = 1;
            Statics().concurrentMode = wanted;
        }
    }
    // In agent mode PostRegistration and UnRegisterInternal send nothing and only keep the local
    // state up to date.
    state_.agentRegistrationMode = bAgentRegMode;
    return InitInternal(width, height, timeout);
}

// Opens local media, starts or joins the SIP thread, hands over the media settings and starts the
// display, in that order; after a failure the remaining steps are skipped and FinishInit gets the
// code. initLock is shared by all controls and also taken by UnInit, so one control cannot start
// the SIP thread while another is ending it.
int32_t CCtlQORVIpcamCtrl::InitInternal(int32_t width, int32_t height, int32_t timeout) {
    // One side below 16 turns the display off altogether: 10 by 480 becomes 0 by 0. Large sides
    // are only cut: 5000 by 300 becomes 4096 by 300.
    if (width < kSmallestSide || height < kSmallestSide) width = height = 0;
    width = std::min(width, kLargestSide);
    height = std::min(height, kLargestSide);
    const DWORD wait = atLeast(timeout, kShortestWaitMs);
    std::lock_guard<std::mutex> initHold(Statics().initLock);
    // Tested under initLock, so of two Init calls on the same control the later one sees the
    // result of the first and is refused.
    if (state_.initialised) return CTL_ERROR_FAILED;
    if constexpr (Build::kDefaultsOnceAtFirstInit) ApplyDefaults();
    state_.controlWindow = m_hWnd;
    // The window handle is how the SIP thread tells controls apart, for instance in the detach
    // requests of UnInit, so nothing is opened without one.
    if (!state_.controlWindow) {
        LogMessage("%s NULL control window!", kPrefix);
        return CTL_ERROR_NOT_INITIALISED;
    }
    LogMessage("%s activeX HWD: %d", kPrefix, static_cast<int>(reinterpret_cast<intptr_t>(state_.controlWindow)));
    RegisterMessageWindowClass();
    LocalInitMessageQueue();
    // Messages still queued for this window from before could otherwise be taken for answers to
    // the requests that follow.
    LocalFlushMessageQueue(state_.controlWindow, 0, 0, 0, 0);
    LogMessage("%s activeX process id: %d", kPrefix, static_cast<int>(getpid()));

    const bool video = width >= 1 && height >= 1;
    OpenLocalMedia(width, height, video);
    int32_t result = StartSipEngine();
    if (result == 0) result = PostMediaSettings(wait);
    if (result == 0) result = StartDisplay(video);
    return FinishInit(result);
}

// Without video only noDisplay is set, and the sound devices are not opened either. With video a
// missing sound or capture device is logged and Init goes on, which is why nothing is returned.
void CCtlQORVIpcamCtrl::OpenLocalMedia(int32_t width, int32_t height, bool video) {
    SessionStateRecord& session = state_.sessionState;
    if (!video) {
        HeldMutex hold(session.mutex);
        session.noDisplay = 1;
        return;
    }
    // UnInit stops the display thread but leaves the surface created, so a later Init finds it
    // here and keeps it with the size it already has.
    if (!state_.surface->SurfaceCreated()) {
        state_.surface->SetBorderMode(state_.borderMode);
        state_.surface->SetTextColor(static_cast<COLORREF>(state_.textColor));
        state_.surface->Create(this, width, height, static_cast<uint8_t>(state_.paneCount));
    }
    // Both Creates answer non-zero when they got their device.
    if (state_.soundPlayer->Create(state_.controlWindow) != 0)
        state_.soundPlayer->StartPlayback();
    else
        LogMessage("%s Create direct sound Failed", kPrefix);
    if (state_.talkCapture->Create() != 0)
        state_.talkCapture->SetSessionStates(&session);
    else
        LogMessage("%s Create direct sound capture Failed", kPrefix);
}

// The process has one SIP thread: the first control starts it and later ones only take over its
// hidden window. The caller must hold initLock, which covers the test and the setting of sipReady.
int32_t CCtlQORVIpcamCtrl::StartSipEngine() {
    ControlStatics& statics = Statics();
    if (!statics.sipReady) {
        // Entries left from an earlier SIP thread must go, or PostRegistration could share a
        // registration the new thread knows nothing about.
        RegistrationTableClear(1);
        SipThreadStartRecord* start = NewSipThreadStartRecord();
        if (start) {
            // The thread starts with the defaults of the control that happens to be first; each
            // control's own values follow in PostMediaSettings.
            const DefaultConfig& c = state_.defaultConfig;
            start->controlWindow = state_.controlWindow;
            CopyText(start->stunServerAddress, c.stunServerAddress);
            start->stunServerPort = c.stunServerPort;
            start->b2bMode = state_.b2bMode;
            start->localQueryTimeoutMs = state_.localQueryTimeoutMs;
            start->sipServerPort = c.sipServerPort;
            CopyText(start->sipDomain, c.sipDomain);
            CopyText(start->sipServerAddress, c.sipServerAddress);
        }
        // The handlers have to be in place before the thread starts, since it may use them from
        // its first moment.
        InstallEngine();
        HWND hidden = nullptr;
        // The record is the SIP thread's from here on, also when the wait gives up (the thread is
        // then ended before StartSipThread returns).
        if (!start || StartSipThread(start, kSipReadyWaitMs, &hidden) != 0) {
            LogMessage("%s %s", kPrefix, start ? "SIP Thread Not Ready!" : "Create SIP Failed!");
            return CTL_ERROR_NOT_INITIALISED;
        }
        // Set only after a successful start, so that after a failure the next Init tries to start
        // the thread again.
        statics.sipReady = 1;
        statics.sipWindow = hidden;
        LogMessage("%s sip thread id: %d", kPrefix, static_cast<int>(SipThreadId()));
    }
    state_.sipWindow = statics.sipWindow;
    return 0;
}

// Gives the SIP thread the addresses of this control's session state and media slots, not copies,
// so these must stay in place until UnInit has detached the control. Any outcome other than an
// answer of 0 within the wait makes Init fail.
int32_t CCtlQORVIpcamCtrl::PostMediaSettings(DWORD waitMs) {
    // Media settings for the SIP thread's call record of this control.
    SessionStateRecord& session = state_.sessionState;
    state_.talkCapture->SetSessionStates(&session);
    state_.surface->SetSessionStates(&session);
    state_.surface->SetPaneMutexes(&state_.media.paneMutex);
    state_.surface->SetDecoders(reinterpret_cast<VDEC_HANDLE*>(&state_.media.decoder));
    state_.surface->SetFrameLists(&state_.media.videoFrameList);
    state_.surface->SetSoundPlayer(state_.soundPlayer);
    MediaSettingsRecord& m = state_.mediaSettings;
    // The record is a member and not a local because the SIP thread gets its address: after a wait
    // that gave up, a local would be gone while the message may still be queued.
    m = MediaSettingsRecord{};
    const DefaultConfig& c = state_.defaultConfig;
    m.controlWindow = state_.controlWindow;
    m.sessionState = &session;
    m.paneDecoders = reinterpret_cast<VDecoder**>(&state_.media.decoder);
    m.paneMutexes = &state_.media.paneMutex;
    m.videoFrameList = &state_.media.videoFrameList;
    m.audioList = &state_.media.audioList;
    m.secondAudioList = &state_.media.secondAudioList;
    m.natKeepAlive = &state_.media.natKeepAlive;
    m.callCopy = &state_.media.callCopy;
    m.soundPlayer = state_.soundPlayer;
    m.talkCapture = state_.talkCapture;
    CopyText(m.clientAccount, c.clientAccount);
    CopyText(m.clientPassword, c.clientPassword);
    CopyText(m.sipDomain, c.sipDomain);
    CopyText(m.sipServerName, c.sipServerName);
    CopyText(m.sipServerAddress, c.sipServerAddress);
    m.sipServerPort = c.sipServerPort;
    CopyText(m.stunServerAddress, c.stunServerAddress);
    m.stunServerPort = c.stunServerPort;
    // The wait below accepts any sequence, so an old answer of the same kind has to be removed
    // before the request is posted.
    FlushReplies(RPL_MEDIA_SETTINGS);
    LocalPostMessage(state_.sipWindow, REQ_MEDIA_SETTINGS, reinterpret_cast<WPARAM>(&m), 0, nullptr, 0, 0, 0);
    int32_t value = -1;
    // Here 0 is the good answer, whereas REGISTER, INVITE and BYE report success with 1. value
    // starts at -1 so that it cannot pass for success by itself.
    if (!WaitEngineReply(RPL_MEDIA_SETTINGS, kAnySequence, waitMs, false, &value, nullptr) || value != 0)
        return CTL_ERROR_NOT_INITIALISED;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::StartDisplay(bool video) {
    SessionStateRecord& session = state_.sessionState;
    if (!video) {
        HeldMutex hold(session.mutex);
        session.noDisplay = 1;
        return 0;
    }
    int32_t w = 0, h = 0;
    // The size is asked from the surface and not taken from Init's arguments, because the surface
    // may be one that an earlier Init created. It is stored before the display thread starts.
    state_.surface->GetPaneSize(&w, &h);
    state_.displayWidth = w;
    state_.displayHeight = h;
    {
        HeldMutex hold(session.mutex);
        session.decoderWidth = w;
        session.decoderHeight = h;
    }
    state_.surface->StartDisplayThread();
    // Up to 1500 turns of CallSleep(10) wait for the display thread to report state 1.
    int turn = 0;
    for (; turn < kDisplayStartTurns && state_.surface->GetDisplayState() != 1; ++turn)
        CallSleep(10);
    // The loop also ends when the turns run out, so the state is asked once more to tell the two
    // cases apart.
    if (state_.surface->GetDisplayState() != 1) return CTL_ERROR_NOT_INITIALISED;
    LogMessage("%s create playvideo thread ok!", kPrefix);
    return 0;
}

// initialised is set only after all steps have succeeded, so the methods that test it refuse until
// then. On failure it stays 0, the window class registration is undone and the code is passed on.
int32_t CCtlQORVIpcamCtrl::FinishInit(int32_t result) {
    if (result != 0) {
        UnregisterMessageWindowClass();
        return result;
    }
    state_.initialised = 1;
    StartEventRelay();
    InvalidateControl();
    return 0;
}

// ---- UnInit -----------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::UnInit(int32_t timeout) {
    // Takes things down from the outside in: callbacks, recording and sound, the display thread,
    // the call, the registration, and last the tie to the SIP thread. The busy status is held
    // throughout, which is why ByeInternal and UnRegisterInternal are called with takeBusy false.
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    const bool pump = !BlockingMode();
    std::lock_guard<std::mutex> initHold(Statics().initLock);
    SessionStateRecord& session = state_.sessionState;
    {
        // Cleared before anything else is taken down, so code that reads the callbacks under the
        // session mutex from here on finds none.
        HeldMutex hold(session.mutex);
        session.videoCallback = session.audioCallback = nullptr;
        session.videoCallbackArgument = session.audioCallbackArgument = nullptr;
    }
    CloseRemoteConfigSession();
    if (state_.recording) StopRecording(false);
    if (state_.talkCapture->TalkRunning()) state_.talkCapture->EnableTalk(false);
    state_.talkCapture->Destroy();
    state_.soundPlayer->Stop();
    state_.soundPlayer->ReleaseDevice();
    // The display thread: a cooperative stop with a bounded join; one that does not end is left
    // to end by itself (the surface logs it and waits for it before a new start).
    if (state_.surface->GetDisplayState() == 1 || state_.surface->DisplayThreadHandle())
        LogMessage("%s close DisplayVideo %s", kPrefix,
                   state_.surface->StopDisplayThread() == 0 ? "success" : "failure");

    char account[kSipTextSize];
    {
        // The account is copied out because ByeInternal takes this mutex itself and resets the
        // block. If there was no call the account is empty or the request is refused, and the
        // ignored result lets UnInit go on.
        HeldMutex hold(state_.call.head.mutex);
        CopyText(account, state_.call.cameraAccount);
    }
    ByeInternal(account, 0, false);
    {
        HeldMutex hold(state_.registration.head.mutex);
        CopyText(account, state_.registration.sipAccount);
    }
    // The registration is withdrawn after the call has ended. Timeout 0 is raised to the 5000
    // floor, here as for the BYE.
    UnRegisterInternal(account, 0, 0, false);

    const HWND sip = Statics().sipWindow;
    // Two round trips in fixed order: first this control's requests are detached, with the outcome
    // not examined, then the control itself, whose answer also decides about the SIP thread.
    FlushReplies(RPL_DETACH_REQUESTS);
    LocalPostMessage(sip, REQ_DETACH_REQUESTS, reinterpret_cast<WPARAM>(state_.controlWindow), 0, nullptr, 0, 0, 0);
    WaitEngineReply(RPL_DETACH_REQUESTS, kAnySequence, kDetachWaitMs, pump, nullptr, nullptr);
    FlushReplies(RPL_DETACH_CONTROL);
    LocalPostMessage(sip, REQ_DETACH_CONTROL, reinterpret_cast<WPARAM>(state_.controlWindow), 0, nullptr, 0, 0, 0);
    // Receives the count that comes with the detach answer. Starting at -1 keeps a timeout from
    // looking like 0, the value that means no control is left and the SIP thread can end.
    LPARAM left = -1;
    if (WaitEngineReply(RPL_DETACH_CONTROL, kAnySequence, atLeast(timeout, kShortestWaitMs), pump, nullptr, &left) &&
        left == 0) {
        RegistrationTableClear(1);
        if (Statics().sipReady) {
            const DWORD id = SipThreadId();
            // A SIP thread that does not end in time is left to end by itself (logged there).
            const bool stopped = StopSipThread(kSipStopWaitMs) == 0;
            LogMessage("%s close sip %s, PID= %d", kPrefix, stopped ? "success" : "failure", static_cast<int>(id));
            // Cleared even if the thread did not stop in time, so the next Init starts a new one
            // instead of joining one that is ending.
            Statics().sipReady = 0;
            Statics().sipWindow = nullptr;
        }
        CloseDebugLog();
    }
    // The relay stops first, so it no longer works on the pending notifications that are freed
    // next.
    StopEventRelay();
    FreePendingNotifications(); // the flush below would lose the records
    LocalFlushMessageQueue(state_.controlWindow, 0, 0, 0, 0);
    UnregisterMessageWindowClass();
    LogMessage("%s close IE", kPrefix);
    // Cleared last: ByeInternal and UnRegisterInternal above would refuse to work if this were
    // already 0.
    state_.initialised = 0;
    return 0;
}

// ---- Registration -----------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::Register(const char* sipAccount, int32_t expiry, int32_t timeout) {
    return RegisterInternal(sipAccount, expiry, timeout, 0, true);
}

int32_t CCtlQORVIpcamCtrl::RegisterEx(const char* sipAccount, int32_t expiry, int32_t timeout, uint32_t flags) {
    // Only the two lowest flag bits count: 7 selects 3 and 4 selects 0. The selection ends up in
    // the session's notifySelection.
    return RegisterInternal(sipAccount, expiry, timeout, static_cast<int32_t>(flags & 3), false);
}

// plain: Register's log lines.
int32_t CCtlQORVIpcamCtrl::RegisterInternal(const char* sipAccount, int32_t expiry, int32_t timeout, int32_t selection,
                                            bool plain) {
    // Zeroed because FindSipServerConfig leaves fields it has no source for untouched.
    DeviceServiceRecord server{};
    if (const int32_t refused = RegisterRefused(sipAccount, &server)) return refused;
    const DWORD wait = atLeast(timeout, kShortestCallWaitMs);
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    const bool pump = !BlockingMode();
    LogMessage("%s [REGISTER]---prepare to send register", kPrefix);
    int32_t sequence = 0;
    // False is not a failure: in agent mode or with a shared registration there is no answer to
    // wait for, and the control already counts as registered.
    if (!PostRegistration(sipAccount, server, expiry, selection, &sequence)) return 0;
    bool answered = false;
    const int32_t result = AwaitRegistration(sipAccount, sequence, wait, pump, plain, &answered);
    return FinishRegistration(sipAccount, result, answered);
}

int32_t CCtlQORVIpcamCtrl::RegisterRefused(const char* account, DeviceServiceRecord* server) {
    if (const int32_t refused = registrationRefused(state_, account, "REGISTER", "register")) return refused;
    if (FindSipServerConfig(account, server) != 0) {
        LogMessage("%s [REGISTER]---Find sip server config err!", kPrefix);
        return CTL_ERROR_NO_SERVER_DATA;
    }
    // Status 1 stands both for a REGISTER under way and for one that succeeded, so a second
    // Register is refused until UnRegister has reset the block. The 0 or timeout code left by a
    // failure allows a new try.
    if (state_.registration.status == 1) {
        LogMessage("%s [REGISTER]---Register is already in process! {status:%d}", kPrefix, 1);
        return CTL_ERROR_REGISTERING;
    }
    return 0;
}

// Fills the registration block and returns true only if a REGISTER was really posted. The sequence
// is meaningful to the caller only in that case.
bool CCtlQORVIpcamCtrl::PostRegistration(const char* account, const DeviceServiceRecord& server, int32_t expiry,
                                         int32_t selection, int32_t* sequence) {
    RegistrationBlock& b = state_.registration;
    if (state_.agentRegistrationMode) {
        b.status = 1;
        return false;
    }
    {
        HeldMutex hold(state_.sessionState.mutex);
        state_.sessionState.notifySelection = selection;
    }
    HeldMutex hold(b.head.mutex);
    // Prepares the head for a new request, so it has to come before the sequence is read, which is
    // the number the answer is awaited under.
    AddressRequest(b.head);
    b.head.requestCode = REQ_REGISTER;
    b.head.operation = selection;
    CopyText(b.sipAccount, account);
    CopyText(b.serviceAccount, server.serialNumber);
    FillServerFields(b.server, server);
    // An expiry of 60 or less selects 3600; above that a minute is added, so 61 becomes 121.
    b.expirySec = expiry > 60 ? sentRegisterExpiry(expiry) : 3600;
    *sequence = b.head.sequence;
    FlushReplies(RPL_REGISTER);
    const RegistrationFields fields = registrationFields(b);
    RegistrationState shared{};
    if (RegistrationTableQuery(1, 1, &shared, this, &fields) >= 1) {
        // Another control of the process holds this registration: it is shared, nothing is sent.
        b.registrationId = shared.registrationId;
        CopyText(b.registerCallId, shared.callId);
        // UnRegisterInternal demands a valid reply and a registration id, so a shared registration
        // must be marked like an answered one or it could not be given up again.
        b.head.replyValid = 1;
        b.status = 1;
        return false;
    }
    b.status = 1; // in process
    // Posted while the block's mutex is still held, so a reader that takes the mutex finds the
    // block complete. The old answers were flushed before this; flushing afterwards could lose the
    // new one.
    PostEngineRequest(state_.sipWindow, REQ_REGISTER, &b.head);
    return true;
}

// Turns the answer into a result: 1 is success, a negative value is passed on as the error, and 0
// or any other positive value becomes CTL_ERROR_FAILED. Without an answer the result is
// CTL_ERROR_TIMEOUT. answered tells FinishRegistration which status to leave behind.
int32_t CCtlQORVIpcamCtrl::AwaitRegistration(const char* account, int32_t sequence, DWORD waitMs, bool pump, bool plain,
                                             bool* answered) {
    RegistrationBlock& b = state_.registration;
    int32_t value = 0;
    int32_t result = 0;
    *answered = WaitEngineReply(RPL_REGISTER, sequence, waitMs, pump, &value, nullptr) != 0;
    if (*answered && value == 1) {
        b.status = 1;
        LogMessage(plain ? "%s [REGISTER]---200 ok!" : "%s %d [REGISTER:%s %d]---200 ok!", kPrefix,
                   static_cast<int>(reinterpret_cast<intptr_t>(state_.controlWindow)), account,
                   static_cast<int>(reinterpret_cast<intptr_t>(state_.controlWindow)));
    } else if (*answered) {
        b.status = 0;
        if (plain)
            LogMessage("%s [REGISTER]---failed-{%d}!", kPrefix, value);
        else
            LogMessage("%s [REGISTER:%s]---failed-{%d}!", kPrefix, account, value);
        result = value >= 0 ? CTL_ERROR_FAILED : value;
    }
    EndRequest(&b.head, pump);
    if (!*answered) {
        b.status = CTL_ERROR_TIMEOUT;
        if (plain)
            LogMessage("%s [REGISTER]---Timeout!", kPrefix);
        else
            LogMessage("%s [REGISTER:%s]---Timeout!", kPrefix, account);
        result = CTL_ERROR_TIMEOUT;
    }
    return result;
}

// Success enters the registration in the process-wide table, where PostRegistration of another
// control can find and share it. Failure withdraws whatever the SIP thread may have set up.
int32_t CCtlQORVIpcamCtrl::FinishRegistration(const char* account, int32_t result, bool answered) {
    RegistrationBlock& b = state_.registration;
    if (result != 0) {
        // A failed or unanswered REGISTER is withdrawn at once.
        UnRegisterInternal(account, 1, 0, false);
        // Set again here because UnRegisterInternal resets the whole block, status included, when
        // it runs to its end.
        b.status = answered ? 0 : CTL_ERROR_TIMEOUT;
        return result;
    }
    RegistrationState state{};
    RegistrationFields fields{};
    HeldMutex hold(b.head.mutex);
    state.registrationId = b.registrationId;
    CopyText(state.callId, b.registerCallId);
    fields = registrationFields(b);
    RegistrationTableAdd(1, nullptr, &state, this, &fields);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::UnRegister(const char* sipAccount, int32_t bRemoveImmediately, int32_t timeout) {
    return UnRegisterInternal(sipAccount, bRemoveImmediately, timeout, true);
}

int32_t CCtlQORVIpcamCtrl::UnRegisterEx(const char* sipAccount, int32_t bRemoveImmediately, int32_t timeout,
                                        uint32_t flags) {
    if (flags != 0) return CTL_ERROR_ARGUMENT;
    return UnRegister(sipAccount, bRemoveImmediately, timeout);
}

// takeBusy is false for callers that already hold the busy status, such as UnInit and
// FinishRegistration; taking it a second time would make them refuse themselves. The refusals
// inside return early and leave the block as it is, while the normal end resets it.
int32_t CCtlQORVIpcamCtrl::UnRegisterInternal(const char* account, int32_t removeFlag, int32_t timeout, bool takeBusy) {
    if (const int32_t refused = registrationRefused(state_, account, "UNREGISTER", "unregister")) return refused;
    const DWORD wait = atLeast(timeout, kShortestWaitMs);
    BusyStatus busy(*this, takeBusy);
    if (takeBusy && !busy.Held()) return CTL_ERROR_BUSY;
    const bool pump = !BlockingMode();
    int32_t result = 0;
    // In agent mode no REGISTER was sent, so there is nothing to withdraw and only the local state
    // is reset below.
    if (!state_.agentRegistrationMode) {
        RegistrationBlock& b = state_.registration;
        bool posted = false;
        int32_t sequence = 0;
        {
            HeldMutex hold(b.head.mutex);
            if (!b.head.replyValid) {
                LogMessage("%s [UNREGISTER]---Return arguments of register is invalid!", kPrefix);
                return CTL_ERROR_NOTHING_TO_END;
            }
            if (b.registrationId < 1) {
                LogMessage("%s [UNREGISTER]---regid is invalid!", kPrefix);
                return CTL_ERROR_NOTHING_TO_END;
            }
            LogMessage("%s [UNREGISTER]---prepare to send unregister! [regid: %d ]", kPrefix, b.registrationId);
            AddressRequest(b.head);
            b.removeImmediately = removeFlag < 0 ? 0 : removeFlag;
            b.head.requestCode = REQ_UNREGISTER;
            sequence = b.head.sequence;
            FlushReplies(RPL_UNREGISTER);
            const RegistrationFields fields = registrationFields(b);
            RegistrationState state{};
            // A result of 1 or more means that other controls still use the registration, so it is
            // only given up here. Below 1 nobody shares it and the withdrawal is sent.
            if (RegistrationTableRelease(1, 1, &state, this, &fields) < 1) {
                PostEngineRequest(state_.sipWindow, REQ_UNREGISTER, &b.head);
                posted = true;
            }
        }
        // The wait is outside the scope of the block's mutex, so the SIP thread can take that
        // mutex while it works on the request.
        if (posted) {
            int32_t value = 0;
            // With no answer in time result stays 0, and the block is reset all the same;
            // ByeInternal, by contrast, starts from CTL_ERROR_TIMEOUT.
            if (WaitEngineReply(RPL_UNREGISTER, sequence, wait, pump, &value, nullptr))
                result = value == 1 ? 0 : value >= 0 ? CTL_ERROR_FAILED : value;
        }
    }
    EndRequest(&state_.registration.head, pump);
    ResetRegisterRequest();
    HeldMutex hold(state_.sessionState.mutex);
    state_.sessionState.notifySelection = 0;
    return result;
}

// ---- Calls --------------------------------------------------------------------------------------

std::string CCtlQORVIpcamCtrl::Invite(const char* sipAccount, int32_t expiry, int32_t timeout) {
    return InviteInternal(sipAccount, expiry, timeout, true);
}

std::string CCtlQORVIpcamCtrl::InviteEx(const char* sipAccount, int32_t expiry, int32_t timeout, const char* arg) {
    // A non-empty arg is refused with the same text as a failed call; null and empty are accepted.
    if (arg && *arg) return "<NULL>";
    return Invite(sipAccount, expiry, timeout);
}

// Success returns the answer's parameters as text. "<NULL>" stands for a refusal, a failure or a
// timeout, and an empty string for a call already in connection or an answer without valid data.
std::string CCtlQORVIpcamCtrl::InviteInternal(const char* account, int32_t expiry, int32_t timeout, bool takeBusy) {
    DeviceServiceRecord server{};
    if (const char* refused = InviteRefused(account, &server)) return refused;
    const DWORD wait = atLeast(timeout, kShortestCallWaitMs);
    BusyStatus busy(*this, takeBusy);
    if (takeBusy && !busy.Held()) return "<NULL>";
    const bool pump = !BlockingMode();
    const int32_t sequence = PostCall(account, server, expiry, wait);
    int32_t value = 0;
    const bool answered = WaitEngineReply(RPL_INVITE, sequence, wait, pump, &value, nullptr) != 0;
    // The text is built from the call block before FinishInvite ends the request.
    const std::string text = answered && value == 1 ? CallAnswerText(account) : std::string();
    return FinishInvite(account, answered, value, text, pump);
}

// Null means the call may go ahead, with server filled in; any other result is the text
// InviteInternal returns.
const char* CCtlQORVIpcamCtrl::InviteRefused(const char* account, DeviceServiceRecord* server) {
    if (!state_.initialised) return "<NULL>";
    if (!account || !*account) {
        LogMessage("%s [INVITE]---invalid parameters!", kPrefix);
        return "<NULL>";
    }
    if (!Statics().sipReady) {
        LogMessage("%s [INVITE]---sip thread ready : %d", kPrefix, 0);
        return "<NULL>";
    }
    // Outside B2B mode a call needs a registration in status 1. In B2B mode Register itself is
    // refused, so none can be asked for.
    if (!state_.b2bMode && state_.registration.status != 1) {
        LogMessage("%s [INVITE]---register failed!", kPrefix);
        return "<NULL>";
    }
    {
        HeldMutex hold(state_.call.head.mutex);
        if (state_.call.callState != CALL_IDLE) {
            LogMessage("%s [INVITE]---video is in connection!", kPrefix);
            return "";
        }
    }
    if (FindSipServerConfig(account, server) != 0) {
        LogMessage("%s [INVITE]---Find sip server config err!", kPrefix);
        return "<NULL>";
    }
    return nullptr;
}

// Copies the control's current settings into the call block, so a codec, frame or password change
// made later counts for the next call. Returns the sequence under which the answer is awaited.
int32_t CCtlQORVIpcamCtrl::PostCall(const char* account, const DeviceServiceRecord& server, int32_t expiry,
                                    DWORD waitMs) {
    LogMessage("%s [INVITE]---prepare to send invite!", kPrefix);
    AccountSecrets secrets{};
    {
        // The counters start at zero so that the previous call's figures do not show up in the new
        // one. The credentials are copied out here, so the session mutex is released before the
        // block's is taken.
        SessionStateRecord& s = state_.sessionState;
        HeldMutex hold(s.mutex);
        CopyText(s.cameraAccount, account);
        CopyText(s.cameraSerial, server.serialNumber);
        s.statistics[0] = s.statistics[1] = 0;
        s.audioTraffic = s.videoTraffic = MediaTraffic{};
        s.lossPercent = 0;
        secrets = state_.secrets;
    }
    CallBlock& b = state_.call;
    HeldMutex hold(b.head.mutex);
    AddressRequest(b.head);
    b.head.requestCode = REQ_INVITE;
    b.callState = CALL_IDLE;
    CopyText(b.cameraAccount, account);
    CopyText(b.cameraSerial, server.serialNumber);
    FillServerFields(b.server, server);
    // 30 becomes 60 and 90 stays 90; unlike a REGISTER, nothing is added.
    b.sessionExpirySec = expiry < 60 ? 60 : expiry;
    // The SIP thread waits for the camera's link answer before it sends the INVITE: a wait
    // longer than this call's own would outlast the call and hold the SIP thread.
    b.localQueryTimeoutMs = static_cast<int32_t>(std::min<int64_t>(state_.localQueryTimeoutMs, waitMs));
    b.b2b.flag = state_.b2bMode;
    CopyText(b.b2b.user, secrets.b2bUser);
    CopyText(b.b2b.password, secrets.b2bPassword);
    b.videoSecurityType = state_.videoEncryptionType;
    // A new random text is drawn for each INVITE, so two calls do not share one.
    char random[40] = {};
    GenerateRandomHex32(random);
    CopyText(b.videoSecurityText, random);
    CopyText(b.videoCodecName, state_.videoCodecName);
    b.videoPayloadType = state_.videoPayloadType;
    b.videoClockRate = state_.videoClockRate;
    b.frameSizeIndex = state_.frameSizeIndex;
    b.frameRate = state_.frameRate;
    CopyText(b.audioCodecName, state_.audioCodecName);
    b.audioPayloadType = state_.audioPayloadType;
    b.audioClockRate = state_.audioSampleRate;
    // Read before the post and returned from the local copy, since the block is open to other
    // holders of its mutex once this method ends.
    const int32_t sequence = b.head.sequence;
    FlushReplies(RPL_INVITE);
    PostEngineRequest(state_.sipWindow, REQ_INVITE, &b.head);
    return sequence;
}

// Gives the values of an accepted call in a fixed order, for example "s=0&f=5&q=3&b=512&v=1&a=1"
// for an unencrypted call with video and audio enabled. It is empty when the block holds no valid
// reply.
std::string CCtlQORVIpcamCtrl::CallAnswerText(const char* account) {
    CallBlock& b = state_.call;
    char answer[64] = {};
    bool valid = false;
    {
        // All values are formatted under one hold, so they belong together. resultWord is cleared
        // here to remove the code a failed call may have left.
        HeldMutex hold(b.head.mutex);
        b.resultWord = 0;
        valid = b.head.replyValid != 0;
        if (valid)
            snprintf(answer, sizeof answer, "s=%d&f=%d&q=%d&b=%d&v=%d&a=%d", b.videoEncrypted, b.fres, b.quality,
                     b.bitRate, b.videoEnable, b.audioEnable);
    }
    if (!valid) return std::string();
    LogMessage("%s %d [INVITE:%s %d]---200 ok!", kPrefix,
               static_cast<int>(reinterpret_cast<intptr_t>(state_.controlWindow)), account,
               static_cast<int>(reinterpret_cast<intptr_t>(state_.controlWindow)));
    return answer;
}

// Ends the request in all cases. A success hands back the text; otherwise a BYE clears up and the
// reason is kept in the call block, because the returned "<NULL>" does not tell a failure from a
// timeout.
std::string CCtlQORVIpcamCtrl::FinishInvite(const char* account, bool answered, int32_t value, const std::string& text,
                                            bool pump) {
    CallBlock& b = state_.call;
    EndRequest(&b.head, pump);
    if (answered && value == 1) return text;
    // Whatever the SIP thread opened for this call is ended.
    ByeInternal(account, 0, false);
    // Both lines report how the INVITE ended and that a BYE followed for that reason; they do not
    // give the result of the BYE.
    if (answered)
        LogMessage("%s [INVITE:%s]---FAILED to Send BYE!", kPrefix, account);
    else
        LogMessage("%s [INVITE:%s]---TIMEOUT to Send BYE!", kPrefix, account);
    // Written after ByeInternal because that may reset the call block, which would wipe the code
    // again.
    HeldMutex hold(b.head.mutex);
    b.resultWord = answered ? CTL_ERROR_FAILED : CTL_ERROR_TIMEOUT;
    return "<NULL>";
}

int32_t CCtlQORVIpcamCtrl::Bye(const char* sipAccount, int32_t timeout) {
    return ByeInternal(sipAccount, timeout, true);
}

int32_t CCtlQORVIpcamCtrl::ByeEx(const char* sipAccount, int32_t timeout, const char* arg) {
    if (arg && *arg) return CTL_ERROR_ARGUMENT;
    return Bye(sipAccount, timeout);
}

// Ends recording and talk, sends a BYE for the dialog noted in the call block and then resets the
// state of the call, also when no answer came. takeBusy is false when the caller already holds the
// busy status.
int32_t CCtlQORVIpcamCtrl::ByeInternal(const char* account, int32_t timeout, bool takeBusy) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!account || !*account) {
        LogMessage("%s [BYE]---invalid parameters!", kPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    const DWORD wait = atLeast(timeout, kShortestWaitMs);
    if (!Statics().sipReady) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this, takeBusy);
    if (takeBusy && !busy.Held()) return CTL_ERROR_BUSY;
    const bool pump = !BlockingMode();
    if (state_.recording) StopRecording(false);
    if (state_.talkCapture->TalkRunning()) state_.talkCapture->EnableTalk(false);
    // A snapshot taken under the call block's mutex; from here on the copy is used, so the mutexes
    // of the call and BYE blocks are not held together.
    CallBlock call{};
    {
        HeldMutex hold(state_.call.head.mutex);
        call = state_.call;
    }
    if (!call.head.replyValid) {
        LogMessage("%s [BYE]---Return arguments of invite is invalid!", kPrefix);
        return CTL_ERROR_NOTHING_TO_END;
    }
    // One valid id is enough: a call id of 7 with a dialog id of 0 still leads to a BYE.
    if (call.dialogId < 1 && call.callId < 1) {
        LogMessage("%s [BYE]---did/cid are not valid!", kPrefix);
        return CTL_ERROR_NOTHING_TO_END;
    }
    ByeBlock& b = state_.bye;
    int32_t sequence = 0;
    {
        HeldMutex hold(b.head.mutex);
        LogMessage("%s prepare to send Bye", kPrefix);
        // Taken inside the BYE block's mutex because the credentials are read here. Code that
        // needs both must keep this order, or two threads could block each other.
        HeldMutex session(state_.sessionState.mutex);
        AddressRequest(b.head);
        b.head.operation = REQ_BYE;
        b.head.requestCode = REQ_BYE;
        b.callState = call.callState;
        b.dialogId = call.dialogId;
        b.callId = call.callId;
        b.b2b.flag = state_.b2bMode;
        CopyText(b.cameraAccount, account);
        CopyText(b.oemId, state_.defaultConfig.oemId);
        CopyText(b.b2b.user, state_.secrets.b2bUser);
        CopyText(b.b2b.password, state_.secrets.b2bPassword);
        sequence = b.head.sequence;
        FlushReplies(RPL_BYE);
        PostEngineRequest(state_.sipWindow, REQ_BYE, &b.head);
    }
    int32_t value = 0;
    // Starts as a timeout and is replaced only by an answer: 1 gives 0, a negative value is passed
    // on, and the rest becomes CTL_ERROR_FAILED.
    int32_t result = CTL_ERROR_TIMEOUT;
    if (WaitEngineReply(RPL_BYE, sequence, wait, pump, &value, nullptr))
        result = value == 1 ? 0 : value >= 0 ? CTL_ERROR_FAILED : value;
    // The forced NAT setting ends with the call. It must be put back explicitly, because
    // resetBlock carries these two words over into the next request.
    SetForcedNatFlag(0);
    SetForcedNatType(4);
    {
        HeldMutex hold(state_.sessionState.mutex);
        // Clears the ended call's counters; lossPercent is left alone here and goes back to 0 in
        // the next PostCall.
        state_.sessionState.statistics[0] = state_.sessionState.statistics[1] = 0;
        state_.sessionState.audioTraffic = state_.sessionState.videoTraffic = MediaTraffic{};
        state_.sessionState.dialogBusy = 0;
    }
    EndRequest(&b.head, pump);
    ResetByeRequest();
    // Back at its defaults, the call block lets InviteRefused accept a new call, and a second Bye
    // finds no valid reply and gets CTL_ERROR_NOTHING_TO_END.
    ResetCallRequest();
    return result;
}

} // namespace ctl
