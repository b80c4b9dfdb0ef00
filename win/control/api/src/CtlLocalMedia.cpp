// The scripting methods that act on the control itself: talk, how received video and audio are
// played, buffered and handed to host callbacks, rotation and window size, the control's drawing
// options, the process's waiting mode, the crash filter, and figures of the current call. Most read
// or write one field of the session-state record under its mutex, inside the busy status.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <type_traits>

#include "BusyStatus.h"
#include "ControlCalls.h"
#include "CtlQORVIpcamCtrl.h"
#include "ctl/CtlResult.h"
#include "engine/CrashDump.h"
#include "engine/DebugLog.h"
#include "engine/MediaAddresses.h"
#include "engine/PlayerSurface.h"
#include "engine/SipTransport.h"
#include "engine/TalkCapture.h"

namespace ctl {

// RawCallbacks passes the host's pointer to InstallVideoCallback and InstallAudioCallback without
// a cast; this names the cause if the two types ever drift apart.
static_assert(std::is_same_v<CtlRawFrameCallback, RawFrameCallback>,
              "the host's callback type is the receive threads' one");

namespace {

constexpr const char* kMethodLogPrefix = "IEProc:";
// A floor, not a limit that refuses: SetConfigTimeout(1000) stores 5000 and returns 0.
constexpr int32_t kSmallestConfigTimeoutMs = 5000;
constexpr int32_t kBufferingShortestMs = 500;
constexpr int32_t kBufferingLongestMs = 1500;
// Smaller sides are refused with an error, unlike sides above the upper limit, which are cut down
// to it.
constexpr int32_t kSmallestWindowSide = 16;
// The largest side the panes are resized to: they, their renderer and their copies are made at
// that size, so a size from a script beyond any screen would take all memory.
constexpr int32_t kLargestWindowSide = 4096;
// Counts outside 1 to this value are stored as 0 by SetRtpFixMode.
constexpr int32_t kMostPredictions = 256;
constexpr const char* kMediaFileForbidden = "'\"<>&$";

// Scripts may pass any non-zero value for true, such as the -1 of VARIANT_TRUE; the stored
// switches are 0 or 1.
int32_t asSwitch(int32_t value) {
    return value ? 1 : 0;
}

bool empty(const char* text) {
    return !text || !*text;
}

std::mutex& crashFilterLock() {
    // Allocated once and not deleted, so no static destructor can take the lock away while a
    // thread still uses it at process exit. It is shared by all controls in the process.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

} // namespace

// ---- Session-state fields -------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::ReadSessionField(int32_t SessionStateRecord::*field) {
    // The pointer to member lets one function serve the record's int32_t fields. It checks neither
    // initialisation nor the busy status; that is up to the caller.
    HeldMutex lock(state_.sessionState.mutex);
    return state_.sessionState.*field;
}

void CCtlQORVIpcamCtrl::WriteSessionField(int32_t SessionStateRecord::*field, int32_t value) {
    HeldMutex lock(state_.sessionState.mutex);
    state_.sessionState.*field = value;
}

// The plain members: initialised, then the busy status, then the field under its record's mutex.
int32_t CCtlQORVIpcamCtrl::CheckedReadSessionField(int32_t SessionStateRecord::*field, bool beforeInit) {
    // Checked before the busy status is asked for, so an uninitialised control says so even while
    // another call is running. A true beforeInit lifts the requirement.
    if (!state_.initialised && !beforeInit) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    // BusyStatus may fail to get the status, so each user has to test Held() before touching the
    // state.
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return ReadSessionField(field);
}

int32_t CCtlQORVIpcamCtrl::CheckedWriteSessionField(int32_t SessionStateRecord::*field, int32_t value,
                                                    bool beforeInit) {
    if (!state_.initialised && !beforeInit) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // The value is stored as it comes; callers bring it into range first, with asSwitch or a test
    // of their own.
    WriteSessionField(field, value);
    return 0;
}

// ---- Settings of the control and the process --------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::SetConfigTimeout(int32_t timeout) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    state_.configTimeoutMs = std::max(timeout, kSmallestConfigTimeoutMs);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetVideoRotate(const char* sipAccount, int32_t rotateStyle, int32_t degree) {
    // The account has to be given but selects nothing: the rotation goes into the control's single
    // session record.
    if (empty(sipAccount)) {
        LogMessage("%s [Config Rotate]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    if (rotateStyle < 0 || rotateStyle > 4) return CTL_ERROR_ARGUMENT;
    // Quarter turns only; 360 and negative angles are refused, not reduced to an equivalent.
    if (degree != 0 && degree != 90 && degree != 180 && degree != 270) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // Style and angle change under one lock, so a reader holding the same mutex does not see the
    // new style with the old angle.
    HeldMutex lock(state_.sessionState.mutex);
    state_.sessionState.rotationMode = rotateStyle;
    state_.sessionState.rotationAngle = degree;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetExceptionFilter(int32_t install, const char* message, const char* dumpFileName) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // A dump file outside the host's folders is refused and the filter left as it was.
    if (install && !empty(dumpFileName) && !CallerPathAllowed(dumpFileName, false)) return CTL_ERROR_ARGUMENT;
    // The busy status belongs to a call on this control, while this lock also keeps installs and
    // removals by other controls in the process apart.
    std::lock_guard<std::mutex> hold(crashFilterLock());
    // Null texts are passed on as empty strings. With install at 0 both texts are ignored, and the
    // dump path is not checked either.
    if (install)
        InstallCrashDumpFilter(message ? message : "", dumpFileName ? dumpFileName : "");
    else
        RemoveCrashDumpFilter();
    return 0;
}

// The SIP thread applies the request at its next pass; the yield lets it run early.
int32_t CCtlQORVIpcamCtrl::SetSignalingEncryptionInfo(uint32_t flags, uint32_t value, int32_t) {
    // The parameter is unsigned, so a script's -1 arrives as 4294967295 and is refused as well.
    if (flags > 1) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    SetSignalingEncryptionRequest(static_cast<int32_t>(flags), static_cast<int32_t>(value));
    Sleep(0);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::GetBlockingMode() {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return BlockingMode();
}

int32_t CCtlQORVIpcamCtrl::SetBlockingMode(int32_t blocking) {
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // The mode lives in Statics(), not in this control's state_, so it is guarded by a lock of its
    // own besides the busy status.
    std::lock_guard<std::mutex> hold(Statics().blockingLock);
    Statics().blockingMode = asSwitch(blocking);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::QueryAgentRegMode() {
    // Answers without the busy status, so it works while another call is in progress.
    return asSwitch(state_.agentRegistrationMode);
}

int32_t CCtlQORVIpcamCtrl::QueryConcurrentMode() {
    return asSwitch(ConcurrentMode());
}

int32_t CCtlQORVIpcamCtrl::SetBorder(int32_t mode) {
    // Chosen at build time. SetBorder(5) stores 1 in the first variant, while the second refuses
    // it with CTL_ERROR_ARGUMENT and asks for the repaint itself.
    if constexpr (Build::kBorderTakesIdleStatus) {
        BusyStatus busy(*this);
        if (!busy.Held()) return CTL_ERROR_BUSY;
        state_.borderMode = mode != 0 ? 1 : 0; // shown at the next repaint
        return 0;
    } else {
        if (mode != 0 && mode != 1) return CTL_ERROR_ARGUMENT;
        // An unchanged mode returns early and spares a needless repaint.
        if (mode == state_.borderMode) return 0;
        state_.borderMode = mode;
        // Before the window exists there is nothing to invalidate; the mode is kept in state_ all
        // the same.
        if (m_hWnd) InvalidateControl();
        return 0;
    }
}

int32_t CCtlQORVIpcamCtrl::GetBorder() {
    return state_.borderMode;
}

int32_t CCtlQORVIpcamCtrl::SetTextColor(int32_t colour) {
    // The builds differ only in whether the colour is refused with CTL_ERROR_BUSY during another
    // call; the value is stored unchecked in both.
    if constexpr (Build::kTextColourTakesIdleStatus) {
        BusyStatus busy(*this);
        if (!busy.Held()) return CTL_ERROR_BUSY;
        state_.textColor = colour;
    } else {
        state_.textColor = colour;
    }
    return 0;
}

int32_t CCtlQORVIpcamCtrl::GetTextColor() {
    return state_.textColor;
}

// ---- Talk -------------------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::TalkStart(const char* arg) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    // Only null or an empty text is accepted; the argument has no other use here.
    if (!empty(arg)) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    {
        // The lock covers just the look at the call state and is gone before the capture is
        // started.
        HeldMutex lock(state_.call.head.mutex);
        if (state_.call.callState != CALL_CONNECTED) return CTL_ERROR_NO_CALL;
    }
    // Starting twice is harmless: talk that already runs is left alone and the result is 0.
    if (!state_.talkCapture->TalkRunning()) {
        if (state_.talkCapture->EnableTalk(true) != 0) return CTL_ERROR_FAILED;
        LogMessage("%s || start audio in ", kMethodLogPrefix);
    }
    return 0;
}

int32_t CCtlQORVIpcamCtrl::TalkStop() {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // Unlike TalkStart this does not ask for a connected call, so talk can still be stopped after
    // the call has ended. With no talk running it returns 0.
    if (state_.talkCapture->TalkRunning()) {
        LogMessage("%s || stop audio in ", kMethodLogPrefix);
        state_.talkCapture->EnableTalk(false);
    }
    return 0;
}

// ---- Receive and display settings --------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::GetRtpAssembleMode(uint32_t flags) {
    // Only 0 is accepted for the flags, here and in the setter.
    if (flags != 0) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return ReadSessionField(&SessionStateRecord::assembleMode);
}

int32_t CCtlQORVIpcamCtrl::SetRtpAssembleMode(int32_t mode, uint32_t flags) {
    // Modes 0, 1 and 2 are valid; others are refused before the busy status is asked for, and the
    // stored mode stays.
    if (mode < 0 || mode > 2 || flags != 0) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    WriteSessionField(&SessionStateRecord::assembleMode, mode);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::SetVideoWindowSize(const char*, int32_t width, int32_t height) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (width < kSmallestWindowSide || height < kSmallestWindowSide) return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // Each side is limited by itself, so 5000 by 3000 becomes 4096 by 3000 and the proportions are
    // not kept. Without a surface the call fails.
    return state_.surface
               ? state_.surface->Resize(std::min(width, kLargestWindowSide), std::min(height, kLargestWindowSide))
               : CTL_ERROR_FAILED;
}

int32_t CCtlQORVIpcamCtrl::GetVideoPlayback() {
    // The beforeInit argument is left to the default in the declaration, for the playback getters
    // and setters alike.
    return CheckedReadSessionField(&SessionStateRecord::videoPlaybackOn);
}

int32_t CCtlQORVIpcamCtrl::SetVideoPlayback(int32_t playback) {
    // Folded to 0 or 1 first, since the checked write stores what it is given.
    return CheckedWriteSessionField(&SessionStateRecord::videoPlaybackOn, asSwitch(playback));
}

int32_t CCtlQORVIpcamCtrl::GetAudioPlayback() {
    return CheckedReadSessionField(&SessionStateRecord::audioPlaybackOn);
}

int32_t CCtlQORVIpcamCtrl::SetAudioPlayback(int32_t playback) {
    return CheckedWriteSessionField(&SessionStateRecord::audioPlaybackOn, asSwitch(playback));
}

// A buffering switch and its length, read and written together under the session state's lock.
int32_t CCtlQORVIpcamCtrl::CheckedBufferingLength(int32_t SessionStateRecord::*on,
                                                  int32_t SessionStateRecord::*length) {
    // Reading needs an initialised control in every build; the setter below can be let through
    // earlier by a build constant.
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    SessionStateRecord& s = state_.sessionState;
    HeldMutex lock(s.mutex);
    // A switched-off buffer reads as 0, whatever its length field holds.
    return s.*on ? s.*length : 0;
}

int32_t CCtlQORVIpcamCtrl::CheckedSetBuffering(int32_t SessionStateRecord::*on, int32_t SessionStateRecord::*length,
                                               int32_t enable, int32_t requested) {
    // The build constant decides whether the buffering may be set up ahead of initialisation.
    if (!state_.initialised && !Build::kSessionTuningBeforeInit) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    // A request for 200 is stored as 500 and one for 3000 as 1500; out-of-range lengths are
    // adjusted, not refused.
    const int32_t clamped = std::clamp(requested, kBufferingShortestMs, kBufferingLongestMs);
    SessionStateRecord& s = state_.sessionState;
    // Held across both writes, so CheckedBufferingLength cannot pair a new switch with an old
    // length.
    HeldMutex lock(s.mutex);
    s.*on = asSwitch(enable);
    // Switching off also clears the length, and the requested one is ignored.
    s.*length = enable ? clamped : 0;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::GetVideoBufferingLength() {
    // Switch and length must belong to the same medium; the two pointers have the same type, so a
    // mix of video and audio would compile.
    return CheckedBufferingLength(&SessionStateRecord::videoBufferingOn, &SessionStateRecord::videoBufferingMs);
}

int32_t CCtlQORVIpcamCtrl::SetVideoBufferingMode(int32_t enable, int32_t length) {
    return CheckedSetBuffering(&SessionStateRecord::videoBufferingOn, &SessionStateRecord::videoBufferingMs, enable,
                               length);
}

int32_t CCtlQORVIpcamCtrl::GetAudioBufferingLength() {
    return CheckedBufferingLength(&SessionStateRecord::audioBufferingOn, &SessionStateRecord::audioBufferingMs);
}

int32_t CCtlQORVIpcamCtrl::SetAudioBufferingMode(int32_t enable, int32_t length) {
    return CheckedSetBuffering(&SessionStateRecord::audioBufferingOn, &SessionStateRecord::audioBufferingMs, enable,
                               length);
}

int32_t CCtlQORVIpcamCtrl::GetRtpIntelliECMode() {
    // The build constant stands in for beforeInit, so getter and setter become usable at the same
    // moment.
    return CheckedReadSessionField(&SessionStateRecord::errorCorrectionOn, Build::kSessionTuningBeforeInit);
}

int32_t CCtlQORVIpcamCtrl::SetRtpIntelliECMode(int32_t enable) {
    return CheckedWriteSessionField(&SessionStateRecord::errorCorrectionOn, asSwitch(enable),
                                    Build::kSessionTuningBeforeInit);
}

int32_t CCtlQORVIpcamCtrl::GetRtpFixMode() {
    return CheckedReadSessionField(&SessionStateRecord::predictionCount, Build::kSessionTuningBeforeInit);
}

int32_t CCtlQORVIpcamCtrl::SetRtpFixMode(int32_t fixNum) {
    // Values out of range are neither refused nor clamped: 256 is stored as it is, while 0, -5 and
    // 257 all become 0, and the call returns 0.
    return CheckedWriteSessionField(&SessionStateRecord::predictionCount,
                                    fixNum >= 1 && fixNum <= kMostPredictions ? fixNum : 0,
                                    Build::kSessionTuningBeforeInit);
}

// ---- Raw callbacks ----------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::SetVideoCallback(int32_t clear, BYTE* callback, BYTE*) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    // A script can only remove the callback here. An address without clear is refused, and every
    // call that passes this test installs null, even with clear at 0 and no address. Real
    // callbacks come in through the ICtlRawCallbacks interface.
    if (!clear && callback) return CTL_ERROR_ARGUMENT;
    return InstallVideoCallback(nullptr, nullptr);
}

int32_t CCtlQORVIpcamCtrl::SetAudioCallback(int32_t clear, BYTE* callback, BYTE*) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    // The same rule as for video: this way can clear the callback but not set one.
    if (!clear && callback) return CTL_ERROR_ARGUMENT;
    return InstallAudioCallback(nullptr, nullptr);
}

int32_t CCtlQORVIpcamCtrl::CheckedInstallCallback(RawFrameCallback SessionStateRecord::*slot,
                                                  void* SessionStateRecord::*argumentSlot, RawFrameCallback callback,
                                                  void* argument) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    SessionStateRecord& s = state_.sessionState;
    // Function and argument are replaced together, so a reader holding this mutex does not call
    // the new function with the old argument.
    HeldMutex lock(s.mutex);
    s.*slot = callback;
    // With the callback removed the host's argument is dropped too, so no pointer of the host is
    // kept that nothing uses.
    s.*argumentSlot = callback ? argument : nullptr;
    return 0;
}

int32_t CCtlQORVIpcamCtrl::InstallVideoCallback(RawFrameCallback callback, void* argument) {
    return CheckedInstallCallback(&SessionStateRecord::videoCallback, &SessionStateRecord::videoCallbackArgument,
                                  callback, argument);
}

int32_t CCtlQORVIpcamCtrl::InstallAudioCallback(RawFrameCallback callback, void* argument) {
    return CheckedInstallCallback(&SessionStateRecord::audioCallback, &SessionStateRecord::audioCallbackArgument,
                                  callback, argument);
}

void* CCtlQORVIpcamCtrl::FindExtraInterface(REFIID iid) {
    // The interface is served by a member object, not by a base class of the control; other
    // identifiers go on to COleControl.
    if (IsEqualIID(iid, IID_ICtlRawCallbacks)) return static_cast<ICtlRawCallbacks*>(&rawCallbacks_);
    return COleControl::FindExtraInterface(iid);
}

HRESULT CCtlQORVIpcamCtrl::RawCallbacks::QueryInterface(REFIID iid, void** out) {
    // Identity and reference count are the control's own, so a host holding just this interface
    // keeps the control alive, and can get from it to the control's other interfaces.
    return control_.QueryInterface(iid, out);
}
ULONG CCtlQORVIpcamCtrl::RawCallbacks::AddRef() {
    return control_.AddRef();
}
ULONG CCtlQORVIpcamCtrl::RawCallbacks::Release() {
    return control_.Release();
}
int32_t CCtlQORVIpcamCtrl::RawCallbacks::SetVideoCallback(CtlRawFrameCallback callback, void* argument) {
    // Uses the common install path, so the initialised and busy checks apply to this interface as
    // well.
    return control_.InstallVideoCallback(callback, argument);
}
int32_t CCtlQORVIpcamCtrl::RawCallbacks::SetAudioCallback(CtlRawFrameCallback callback, void* argument) {
    return control_.InstallAudioCallback(callback, argument);
}

// ---- The media file and the call's figures -------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::SetMFileAttr(const char* sipAccount, const char* mediaFile) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (empty(sipAccount)) {
        LogMessage("%s [INFO]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    // A name must leave room for its terminator, so the longest accepted one has
    // kMediaFileNameSize - 1 bytes. Null or empty passes the test and clears the stored name
    // below.
    if (!empty(mediaFile) &&
        (ContainsForbiddenChars(mediaFile, kMediaFileForbidden) != 0 || strlen(mediaFile) >= kMediaFileNameSize))
        return CTL_ERROR_ARGUMENT;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex lock(state_.sessionState.mutex);
    CopyText(state_.sessionState.mediaFileName, mediaFile ? mediaFile : "");
    return 0;
}

int32_t CCtlQORVIpcamCtrl::QueryPTimeAttr(const char* sipAccount) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (empty(sipAccount)) {
        LogMessage("%s [INFO]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    HeldMutex lock(state_.sessionState.mutex);
    // Without a media file the answer is 0, whatever pTime still holds.
    if (!state_.sessionState.mediaFileName[0]) return 0;
    // A negative figure is reported as 0.
    return std::max(state_.sessionState.pTime, 0);
}

int32_t CCtlQORVIpcamCtrl::CheckedTrafficFigure(const char* sipAccount, MediaTraffic SessionStateRecord::*traffic,
                                                int32_t average) {
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (empty(sipAccount)) {
        LogMessage("%s [INFO]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    SessionStateRecord& s = state_.sessionState;
    HeldMutex lock(s.mutex);
    // A reference into the record, not a copy, so it is good only while the lock above is held.
    const MediaTraffic& figures = s.*traffic;
    // Any non-zero average selects the average rate; negative rates come back as 0.
    return std::max(average ? figures.averageRate : figures.instantRate, 0);
}

int32_t CCtlQORVIpcamCtrl::QueryVideoRtpTraffic(const char* sipAccount, int32_t average) {
    return CheckedTrafficFigure(sipAccount, &SessionStateRecord::videoTraffic, average);
}

int32_t CCtlQORVIpcamCtrl::QueryAudioRtpTraffic(const char* sipAccount, int32_t average) {
    return CheckedTrafficFigure(sipAccount, &SessionStateRecord::audioTraffic, average);
}

namespace {

// Outside back-to-back mode the control must be registered.
bool registered(const ControlState& s) {
    if (s.b2bMode) return true;
    // The b2b case has returned already, so this mutex is taken only when the registration
    // matters.
    HeldMutex lock(s.registration.head.mutex);
    return s.registration.status == 1;
}

bool connected(const ControlState& s) {
    // The answer is a snapshot: the lock ends with the return, and the call may change state
    // before the caller goes on.
    HeldMutex lock(s.call.head.mutex);
    return s.call.callState == CALL_CONNECTED;
}

} // namespace

int32_t CCtlQORVIpcamCtrl::GetRealTimeFrameRate(const char* sipAccount, int32_t update) {
    if (update != 0) return CTL_ERROR_ARGUMENT;
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!registered(state_)) return CTL_ERROR_NOT_REGISTERED;
    if (!connected(state_)) return CTL_ERROR_NO_CALL;
    // Checked after registration and call, whereas GetRealTimeFrameSize checks it before them. For
    // an empty account on an unregistered control, this method gives CTL_ERROR_NOT_REGISTERED and
    // the other CTL_ERROR_ARGUMENT.
    if (empty(sipAccount)) {
        LogMessage("%s [GetRealTimeFrameRate]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return ReadSessionField(&SessionStateRecord::frameRate);
}

int32_t CCtlQORVIpcamCtrl::GetRealTimeFrameSize(const char* sipAccount, int32_t update) {
    if (update != 0) return CTL_ERROR_ARGUMENT;
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (empty(sipAccount)) {
        LogMessage("%s [GetRealTimeFrameSize]---invalid parameters!", kMethodLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    if (!registered(state_)) return CTL_ERROR_NOT_REGISTERED;
    if (!connected(state_)) return CTL_ERROR_NO_CALL;
    BusyStatus busy(*this);
    if (!busy.Held()) return CTL_ERROR_BUSY;
    return ReadSessionField(&SessionStateRecord::frameSizeIndex);
}

// ---- The path policy ------------------------------------------------------------------------------

namespace {

// The folder part of an absolute path (the whole path when wholeIsFolder) as realpath gives it, when
// it names an existing folder the same way: no "." or ".." component and no symlink in it (a link
// would resolve to another text). Empty when it does not; a last component of "." or ".." neither.
std::string plainFolderOf(const std::string& path, bool wholeIsFolder) {
    // Relative paths are refused, as their meaning would depend on the current directory.
    if (path.empty() || path[0] != '/') return std::string();
    std::string folderPart = path;
    if (!wholeIsFolder) {
        // "/data/rec/a.avi" gives the folder "/data/rec", and "/data/rec/" is refused because no
        // file name follows the slash. For "/a.avi" the folder part is empty, which becomes "/"
        // further down.
        const size_t slash = path.rfind('/');
        const std::string last = path.substr(slash + 1);
        if (last.empty() || last == "." || last == "..") return std::string();
        folderPart = path.substr(0, slash);
    }
    std::string lexical;
    size_t at = 0;
    // Rebuilds the path from its components and drops empty ones, so "/data//rec/" becomes
    // "/data/rec" and doubled or trailing slashes do not fail the comparison with realpath. At the
    // last component next equals the size, and at then passes it and ends the loop.
    while (at <= folderPart.size()) {
        const size_t next = std::min(folderPart.find('/', at), folderPart.size());
        const std::string component = folderPart.substr(at, next - at);
        if (component == "." || component == "..") return std::string();
        if (!component.empty()) {
            lexical.push_back('/');
            lexical.append(component);
        }
        at = next + 1;
    }
    // No components at all means the root folder.
    if (lexical.empty()) lexical.push_back('/');
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist. If "/data" is a link to "/mnt/d", it returns
    // "/mnt/d", the texts differ and the path is refused.
    if (!realpath(lexical.c_str(), resolved) || lexical != resolved) return std::string();
    struct stat info {};
    // realpath also succeeds for plain files, so the folder has to be confirmed separately.
    if (stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) return std::string();
    return resolved;
}

bool within(const std::string& folder, const std::string& base) {
    // Compares text only, so both paths must be in the resolved form that realpath gives.
    if (folder.compare(0, base.size(), base) != 0) return false;
    // The next character decides: with base "/data", "/data/rec" is inside but "/database" is not.
    // The root needs its own case because it already ends in the slash.
    return folder.size() == base.size() || base == "/" || folder[base.size()] == '/';
}

} // namespace

int32_t CCtlQORVIpcamCtrl::SetCallerPathFolders(const std::vector<std::string>& folders) {
    // Built aside and moved in at the end, so one bad folder leaves the previous list untouched.
    std::vector<std::string> resolved;
    for (const std::string& folder : folders) {
        char real[PATH_MAX];
        struct stat info {};
        // Links are allowed in the folders given here and are resolved once; paths checked later
        // are compared with the resolved text. Each folder must exist at this moment.
        if (folder.empty() || !realpath(folder.c_str(), real) || stat(real, &info) != 0 || !S_ISDIR(info.st_mode))
            return CTL_ERROR_ARGUMENT;
        resolved.emplace_back(real);
    }
    // Taken only for the exchange, after the file system has been asked about each folder.
    std::lock_guard<std::mutex> hold(pathPolicyLock_);
    pathFolders_ = std::move(resolved);
    return 0;
}

bool CCtlQORVIpcamCtrl::CallerPathAllowed(const char* path, bool wholeIsFolder) const {
    std::lock_guard<std::mutex> hold(pathPolicyLock_);
    // An empty list means that no restriction is set, and every path passes, null included.
    if (pathFolders_.empty()) return true;
    if (!path) return false;
    const std::string folder = plainFolderOf(path, wholeIsFolder);
    // Empty stands for a path that could not be confirmed, which counts as refused.
    if (folder.empty()) return false;
    for (const std::string& base : pathFolders_)
        if (within(folder, base)) return true;
    return false;
}

// ---- A folder's test write ---------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::CheckDirectoryWritable(const char* dir) {
    if (empty(dir)) return CTL_ERROR_ARGUMENT;
    if (!CallerPathAllowed(dir, true)) return CTL_ERROR_ARGUMENT; // the policy answers only for its folders
    // Tells a missing folder or a plain file apart from a bad argument: these give
    // CTL_ERROR_FAILED.
    struct stat info {};
    if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return CTL_ERROR_FAILED;

    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 become 2024 and 03. The usual
    // result has 19 characters and fits well within the buffer.
    snprintf(name, sizeof name, "Test-%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
             t.tm_min, t.tm_sec);
    // The time alone repeats within a second. The random digits keep two checks at once apart and
    // make it unlikely that the "w+b" below empties a file already there.
    char digits[16];
    if (GenerateRandomHex(digits, sizeof digits) != 0) return CTL_ERROR_FAILED;
    const size_t length = strlen(dir);
    // The empty text was refused above, so length is at least 1. "/data" and "/data/" lead to the
    // same file path.
    const bool separated = dir[length - 1] == '/';
    std::string path = dir;
    if (!separated) path += '/';
    path += name;
    path += '-';
    path += digits;
    path += ".tmp";

    FILE* file = fopen(path.c_str(), "w+b");
    if (!file) return CTL_ERROR_FAILED;
    const size_t written = fwrite("Test", 1, 4, file);
    // fwrite may only fill the stream's buffer; the flush passes the bytes to the system, where a
    // full disk shows up as an error.
    const int flushed = fflush(file);
    fclose(file);
    // Removed before the result is judged, so a failed write leaves no test file behind either.
    remove(path.c_str());
    return written != 0 && flushed == 0 ? 0 : CTL_ERROR_FAILED;
}

} // namespace ctl
