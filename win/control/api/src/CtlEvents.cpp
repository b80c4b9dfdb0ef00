// The engine's events on the control's window thread: exceptions of a call, encrypted video, the
// camera's notifications. The engine threads only post; what reaches the host is fired here, and
// an exception is held back while one of the host's own calls holds the busy status.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "CtlModule.h"
#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "w32/winuser.h"

namespace ctl {

namespace {
// Seconds. A recovered call offers at least this, so a stored expiry of 0 or 30 goes out as 60,
// while 90 stays 90.
constexpr int32_t kShortestSessionExpiry = 60;
constexpr int32_t kDrainBound = 4096; // records freed per pass, far above what a queue holds
} // namespace

// ---- Session idle status ---------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::AcquireSessionIdleStatus() {
    // The mode is read once here, so the query and the release on the busy path below belong to
    // the same pair of functions.
    const int32_t concurrent = ConcurrentMode();
    // Starts as busy, so a query that succeeds without writing the value is not taken for idle.
    int32_t busy = 1;
    const int32_t queried = concurrent ? LocalAtomicQueryAppStatusEx(&busy, 1) : LocalAtomicQueryAppStatus(&busy, 0);
    if (!queried) return CTL_ERROR_FAILED;
    // A successful query is given back even when it reports busy. On failure the caller therefore
    // holds nothing and must not call ReleaseSessionIdleStatus.
    if (busy) {
        if (concurrent)
            LocalAtomicReleaseAppStatusEx();
        else
            LocalAtomicReleaseAppStatus();
        return CTL_ERROR_FAILED;
    }
    // One step per successful acquisition; ReleaseSessionIdleStatus takes it back.
    LocalStepAtomicQueryCountEx(1);
    return 0;
}

int32_t CCtlQORVIpcamCtrl::ReleaseSessionIdleStatus() {
    // The mode is asked for again, not remembered from the acquisition, so it has to be the same
    // for both halves of a pair.
    const int32_t released = ConcurrentMode() ? LocalAtomicReleaseAppStatusEx() : LocalAtomicReleaseAppStatus();
    if (!released) return CTL_ERROR_FAILED;
    // The test keeps a release without a counted acquisition from taking the count below zero.
    if (LocalQueryAtomicQueryCountEx() > 0) LocalStepAtomicQueryCountEx(-1);
    return 0;
}

// ---- Delivery ------------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::DeliverEngineEvents(int32_t limit) {
    // Both windows are needed: messages are taken from the control window's queue and sent to the
    // procedure of m_hWnd. Without either, nothing is removed and the messages stay queued.
    const HWND window = state_.controlWindow;
    if (!window || !m_hWnd) return 0;
    int32_t handled = 0;
    // A held-back exception goes to the back of the queue: a pass handles only what was there.
    const int32_t queued = LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(window), POSTBOX_TARGET_WINDOW,
                                                        WM_CAM_EXCEPTION, WM_CAM_ENCRYPTED, 0, 0);
    // With 3 messages queued and a limit of 4096 the bound is 3. If the first is put back by its
    // handler, it becomes a message beyond the bound and waits for the next pass; a loop until the
    // queue is empty would spin for as long as the host's call lasts.
    const int32_t bound = queued < limit ? queued : limit;
    // The count is only a snapshot, so the loop also ends as soon as a peek finds nothing.
    while (handled < bound) {
        LocalMessage m{};
        if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, WM_CAM_EXCEPTION, WM_CAM_ENCRYPTED, 0, 0,
                              POSTBOX_PM_REMOVE))
            break;
        ::SendMessageA(m_hWnd, m.msg, m.wParam, m.lParam);
        // SendMessageA has returned, so the handler has run. A message that the handler put back
        // counts as handled too.
        ++handled;
    }
    return handled;
}

// A queued notification owns a heap record through its wParam, normally freed by OnNotifyMessage.
// This takes the messages that will no longer be dispatched and frees their records without firing
// anything.
void CCtlQORVIpcamCtrl::FreePendingNotifications() {
    // When both handles are the same window the second entry becomes null and is skipped, so one
    // queue is not drained twice.
    for (const HWND window : {state_.controlWindow, state_.controlWindow == m_hWnd ? nullptr : m_hWnd}) {
        if (!window) continue;
        // The bound ends the loop even if something keeps posting; normally the empty queue ends
        // it first.
        for (int32_t i = 0; i < kDrainBound; ++i) {
            LocalMessage m{};
            if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, WM_CAM_NOTIFY, WM_CAM_NOTIFY, 0, 0,
                                  POSTBOX_PM_REMOVE))
                break;
            // Must be free, as in OnNotifyMessage, not delete; a null wParam does no harm here.
            free(reinterpret_cast<NotificationRecord*>(m.wParam));
        }
    }
}

// ---- The relay ----------------------------------------------------------------------------------

struct EventRelay {
    HWND window = nullptr; // the control window, whose queue the engine posts to
    HANDLE stop = nullptr; // set: the thread ends
    HANDLE thread = nullptr;
    std::atomic<int> woken{0}; // a wake-up is on its way to the window
};

namespace {
// Milliseconds between two looks at the queue, hence about the longest extra delay before a
// wake-up is posted. Stopping does not wait for it, since the stop event ends the wait at once.
constexpr DWORD kRelayLookMs = 20;

DWORD WINAPI relayThread(LPVOID argument) {
    auto* relay = static_cast<EventRelay*>(argument);
    // The wait doubles as the timer. A timeout means look again; any other result, the stop event
    // or a failed wait, ends the thread.
    while (WaitForSingleObject(relay->stop, kRelayLookMs) == WAIT_TIMEOUT) {
        // Only counts the messages. Taking them out and firing is left to the window's own thread,
        // which the posted message reaches.
        const int32_t waiting =
            LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(relay->window), POSTBOX_TARGET_WINDOW,
                                         WM_CAM_EXCEPTION, WM_CAM_ENCRYPTED, 0, 0);
        // The exchange returns the old value, so five waiting events cause one wake-up and later
        // looks stay quiet until OnEngineEventsWaiting clears the flag. If the post fails the flag
        // is put back, or no wake-up would be sent again.
        if (waiting > 0 && !relay->woken.exchange(1))
            if (!PostMessageA(relay->window, CCtlQORVIpcamCtrl::kEngineEventsWaiting, 0, 0)) relay->woken = 0;
    }
    return 0;
}
} // namespace

void CCtlQORVIpcamCtrl::StartEventRelay() {
    // A second start does nothing. The control window must already be set, because the relay
    // copies its handle once and keeps it.
    if (eventRelay_ || !state_.controlWindow) return;
    auto* relay = new EventRelay;
    relay->window = state_.controlWindow;
    // Manual reset and initially unset, so once set it stays set until the relay is torn down.
    relay->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The thread works on the relay object itself, so the object must outlive the thread.
    if (relay->stop) relay->thread = CreateThread(nullptr, 0, relayThread, relay, 0, nullptr);
    if (!relay->thread) {
        // Events then reach the host only while its calls wait for their replies.
        LogMessage("%s event relay not started", "IEProc:");
        if (relay->stop) CloseHandle(relay->stop);
        delete relay;
        return;
    }
    // Stored only once the thread exists, so a non-null eventRelay_ has a window, a stop event and
    // a thread for StopEventRelay to use.
    eventRelay_ = relay;
}

void CCtlQORVIpcamCtrl::StopEventRelay() {
    EventRelay* relay = eventRelay_;
    if (!relay) return;
    // Cleared first: a wake-up message still in the queue then finds null in OnEngineEventsWaiting
    // and leaves the deleted relay alone, and a second stop returns at once.
    eventRelay_ = nullptr;
    SetEvent(relay->stop);
    WaitForSingleObject(relay->thread, INFINITE); // it looks every 20 ms and never blocks
    CloseHandle(relay->thread);
    CloseHandle(relay->stop);
    // Comes after the wait for the thread, which reads the relay's members until it returns.
    delete relay;
}

LRESULT CCtlQORVIpcamCtrl::OnEngineEventsWaiting(WPARAM, LPARAM) {
    // Allows the next wake-up. An exception put back during the delivery below is still in the
    // queue at the relay's next look, which posts again, so retries come about 20 ms apart.
    if (eventRelay_) eventRelay_->woken = 0;
    DeliverEngineEvents(kDrainBound);
    return 0;
}

// ---- Firing --------------------------------------------------------------------------------------

void CCtlQORVIpcamCtrl::FireEngineEvent(DISPID id, std::initializer_list<vq::com::EventArg> args) {
    // Exactly one way is taken: the outlet when one is set, else the control's own FireEvent.
    if (eventOutlet_)
        eventOutlet_->Fire(id, args);
    else
        FireEvent(id, args);
}

void CCtlQORVIpcamCtrl::FireOnExceptionEvent(int32_t opCommand, int32_t opStatus, const char* arg1, const char* arg2,
                                             const char* arg3, const char* arg4) {
    using vq::com::EventArg;
    // The host's handler is bound by this id and by argument position, so both have to stay in
    // step with the event's declaration.
    FireEngineEvent(201, {EventArg::Long(opCommand), EventArg::Long(opStatus), EventArg::Text(arg1),
                          EventArg::Text(arg2), EventArg::Text(arg3), EventArg::Text(arg4)});
}

void CCtlQORVIpcamCtrl::FireOnAlarmEvent(const char* msgId, const char* reason, const char* sn, const char* name,
                                         const char* account, const char* oemId, const char* utc, const char* zone,
                                         const char* line, const char* charSet, const char* type, const char* message) {
    using vq::com::EventArg;
    // All twelve arguments are text, so two swapped ones would compile without complaint and reach
    // the host in each other's place.
    FireEngineEvent(202,
                    {EventArg::Text(msgId), EventArg::Text(reason), EventArg::Text(sn), EventArg::Text(name),
                     EventArg::Text(account), EventArg::Text(oemId), EventArg::Text(utc), EventArg::Text(zone),
                     EventArg::Text(line), EventArg::Text(charSet), EventArg::Text(type), EventArg::Text(message)});
}

void CCtlQORVIpcamCtrl::FireOnOnlineChangeEvent(const char* msgId, const char* reason, const char* online,
                                                const char* utc, const char* sn, const char* name, const char* account,
                                                const char* oemId, const char* charSet, const char* type,
                                                const char* message) {
    using vq::com::EventArg;
    // The order differs from the alarm event: online and utc come before sn here, whereas there
    // utc follows oemId.
    FireEngineEvent(203, {EventArg::Text(msgId), EventArg::Text(reason), EventArg::Text(online), EventArg::Text(utc),
                          EventArg::Text(sn), EventArg::Text(name), EventArg::Text(account), EventArg::Text(oemId),
                          EventArg::Text(charSet), EventArg::Text(type), EventArg::Text(message)});
}

void CCtlQORVIpcamCtrl::FireOnAdEvent(const char* msgId, const char* utc, const char* oemId, const char* name,
                                      const char* charSet, const char* type, const char* message) {
    using vq::com::EventArg;
    FireEngineEvent(204, {EventArg::Text(msgId), EventArg::Text(utc), EventArg::Text(oemId), EventArg::Text(name),
                          EventArg::Text(charSet), EventArg::Text(type), EventArg::Text(message)});
}

void CCtlQORVIpcamCtrl::FireOnExceptionNotify(int32_t opCommand, int32_t opStatus) {
    // The notify form has only a command and a status, so the event's four texts go out empty.
    FireOnExceptionEvent(opCommand, opStatus, "", "", "", "");
}

void CCtlQORVIpcamCtrl::FireOnAlarmNotify(const NotificationRecord& r) {
    // The pointers lead into the record, which OnNotifyMessage frees once the firing returns.
    FireOnAlarmEvent(r.msgId, r.reason, r.sn, r.name, r.account, r.oemId, r.utc, r.zone, r.line, r.charSet, r.type,
                     r.message);
}

void CCtlQORVIpcamCtrl::FireOnStatusChangeNotify(const NotificationRecord& r) {
    FireOnOnlineChangeEvent(r.msgId, r.reason, r.online, r.utc, r.sn, r.name, r.account, r.oemId, r.charSet, r.type,
                            r.message);
}

void CCtlQORVIpcamCtrl::FireOnAdNotify(const NotificationRecord& r) {
    // This kind uses fewer of the record's fields; reason, sn and account are not passed on.
    FireOnAdEvent(r.msgId, r.utc, r.oemId, r.name, r.charSet, r.type, r.message);
}

// ---- Handlers ------------------------------------------------------------------------------------

namespace {
// Holds the session idle status for a handler's firing; when a scripting call holds the busy
// status the message goes back to the queue to come round again after that call.
class HeldBack {
public:
    HeldBack(CCtlQORVIpcamCtrl& control, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
        : control_(control), held_(control.AcquireSessionIdleStatus() == 0) {
        // With the status acquired there is nothing more to do; the destructor gives it back when
        // the handler ends.
        if (held_) return;
        // Yields the time slice first, so the thread holding the busy status may get on with its
        // call.
        Sleep(0);
        // Posted with the same parameters to the queue that DeliverEngineEvents reads, so a later
        // pass meets the message unchanged.
        LocalPostMessage(window, message, wParam, lParam, nullptr, 0, 0, 0);
    }
    ~HeldBack() {
        // Without this test a handler that was refused would release the status held by the
        // scripting call.
        if (held_) control_.ReleaseSessionIdleStatus();
    }
    // A copy would release the same status twice.
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;
    // A handler must return without firing when this is false: its message is already queued
    // again, and firing now would deliver it twice.
    bool Held() const { return held_; }

private:
    CCtlQORVIpcamCtrl& control_;
    bool held_;
};
} // namespace

LRESULT CCtlQORVIpcamCtrl::OnExceptionMessage(WPARAM wParam, LPARAM lParam) {
    // The code travels in wParam, which is unsigned; the casts bring a negative code back with its
    // sign.
    const int32_t opCommand = static_cast<int32_t>(static_cast<intptr_t>(wParam));
    // A code of no exception is dropped at once: held back, it would only come round again.
    switch (opCommand) {
    // These are the codes the second switch acts on. A code added there has to be added here too,
    // or it is dropped before it gets that far.
    case CTL_EXCEPTION_CALL_LOST:
    case CTL_EXCEPTION_CAMERA_BYE:
    case CTL_EXCEPTION_NO_VIDEO:
    case CTL_EXCEPTION_VIDEO_UNUSABLE:
        break;
    default:
        return 0;
    }
    // The handlers run in the module's state, whichever window procedure reached them.
    vq::com::ModuleState state(CtlModule());
    // Lives to the end of the handler, so the status is held across the firing and, for lost
    // video, across the hang-up and the new call.
    HeldBack hold(*this, state_.controlWindow, WM_CAM_EXCEPTION, wParam, lParam);
    if (!hold.Held()) return CTL_ERROR_BUSY;
    switch (opCommand) {
    case CTL_EXCEPTION_CALL_LOST:
        // The only code here whose status comes from lParam; the others report 0.
        FireOnExceptionNotify(CTL_EXCEPTION_CALL_LOST, static_cast<int32_t>(lParam));
        break;
    case CTL_EXCEPTION_CAMERA_BYE:
        // Done before the firing, so the call request is already reset when the host hears of the
        // event.
        ResetCallRequest();
        FireOnExceptionNotify(CTL_EXCEPTION_CAMERA_BYE, 0);
        break;
    case CTL_EXCEPTION_VIDEO_UNUSABLE:
        FireOnExceptionNotify(CTL_EXCEPTION_VIDEO_UNUSABLE, 0);
        break;
    case CTL_EXCEPTION_NO_VIDEO: {
        // No recovery is tried in back-to-back mode; the host is told straight away.
        if (state_.b2bMode) {
            FireOnExceptionNotify(CTL_EXCEPTION_NO_VIDEO, 0);
            break;
        }
        char account[kSipTextSize] = {};
        int32_t forced = 0, forcedType = 0, expiry = 0, forward = 0;
        {
            // Everything needed is copied under one lock, so the values belong together. The block
            // ends the lock before the hang-up and the new call.
            HeldMutex lock(state_.call.head.mutex);
            forced = state_.call.head.forcedNat;
            forcedType = state_.call.head.forcedNatType;
            CopyText(account, state_.call.cameraAccount);
            expiry = state_.call.sessionExpirySec;
            forward = state_.call.forwardMode;
        }
        if (expiry < kShortestSessionExpiry) expiry = kShortestSessionExpiry;
        // Relayed video, a recovery already under way, or no call to recover.
        if (forward == 1 || (forced && forcedType == 4) || !account[0]) {
            // The test for type 4 also prevents endless redialling: the recovery below leaves the
            // flag at 1 and the type at 4, so if video fails again under those settings the
            // message ends here.
            FireOnExceptionNotify(CTL_EXCEPTION_NO_VIDEO, 0);
            break;
        }
        ByeInternal(account, 0, true);
        // The new INVITE skips the STUN query and offers a symmetric NAT.
        SetForcedNatFlag(0);
        SetForcedNatType(4);
        SetForcedNatFlag(1);
        const std::string text = InviteInternal(account, expiry, 0, true);
        // A failed redial is when the host learns of the lost video; after a successful one that
        // exception is not fired.
        if (text.empty() || text == "<NULL>") {
            FireOnExceptionNotify(CTL_EXCEPTION_NO_VIDEO, 0);
            break;
        }
        // The answer "s=1" fires the encrypted exception with status 1. "s=0" fires nothing, nor
        // does "s=" without digits, where strtol leaves end at its starting point.
        if (text.compare(0, 2, "s=") == 0) {
            char* end = nullptr;
            const long encrypted = strtol(text.c_str() + 2, &end, 10);
            if (end != text.c_str() + 2 && encrypted != 0)
                FireOnExceptionNotify(CTL_EXCEPTION_ENCRYPTED, static_cast<int32_t>(encrypted));
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

LRESULT CCtlQORVIpcamCtrl::OnEncryptedVideoMessage(WPARAM wParam, LPARAM lParam) {
    vq::com::ModuleState state(CtlModule());
    HeldBack hold(*this, state_.controlWindow, WM_CAM_ENCRYPTED, wParam, lParam);
    if (!hold.Held()) return CTL_ERROR_BUSY;
    // The value for the host is in wParam here, not in lParam as for a lost call.
    FireOnExceptionNotify(CTL_EXCEPTION_ENCRYPTED, static_cast<int32_t>(static_cast<intptr_t>(wParam)));
    return 0;
}

LRESULT CCtlQORVIpcamCtrl::OnNotifyMessage(WPARAM wParam, LPARAM) {
    vq::com::ModuleState state(CtlModule());
    // The message hands over ownership of the record. There is no HeldBack here, so notifications
    // are fired even while a scripting call holds the busy status.
    auto* record = reinterpret_cast<NotificationRecord*>(wParam);
    if (!record) return 0;
    // Terminated by force, because strcmp below would otherwise read past an unterminated kind.
    record->kind[sizeof record->kind - 1] = '\0';
    if (strcmp(record->kind, "Alarm") == 0)
        FireOnAlarmNotify(*record);
    else if (strcmp(record->kind, "StatusChange") == 0)
        FireOnStatusChangeNotify(*record);
    else if (strcmp(record->kind, "Ad") == 0)
        FireOnAdNotify(*record);
    // Follows the firing, which passes pointers into the record, and is reached for an unknown
    // kind too, which fires nothing.
    free(record);
    return 0;
}

} // namespace ctl
