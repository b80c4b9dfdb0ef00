// What the SIP thread does by the clock on each pass: the pending lists' expiry and bound, and the
// call timers (re-INVITE time-out and period, NAT keep-alives).
#include "PostBox/PostBox.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/EngineUtil.h"
#include "engine/SipThread.h"
#include "engine/SipThreadParts.h"
#include "engine/SipTransport.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace {

void lockSession(SessionStateRecord* s) {
    WaitForSingleObject(s->mutex, INFINITE);
}
void unlockSession(SessionStateRecord* s) {
    ReleaseMutex(s->mutex);
}

// A connected call gets the re-INVITE time-out or the periodic re-INVITE, and a call in another
// state gets NAT keep-alives. The caller holds the call list's mutex, and the session mutex is
// taken inside it, so the order is list, then session.
void runCallTimer(SipThreadContext& sip, CallRecord* call, DWORD now) {
    CallCopyRecord* copy = call->callCopy;
    SessionStateRecord* session = call->sessionState;
    if (!copy || !session) return;
    CallBlock& c = copy->call;
    if (c.callState == CALL_CONNECTED) {
        const DWORD tick = c.head.postingTick;
        // A tick of 0 means that none is set. The unsigned difference survives the wrap of the
        // counter: with a tick of 0xFFFFFFF0 and now at 5, it is 21 ms.
        if (copy->reinviteOpen == 1 && tick != 0 && now - tick >= kReinviteAnswerMs) {
            lockSession(session);
            // An unanswered re-INVITE frees the dialog, so a later one is not held back by the
            // busy flag.
            session->dialogBusy = 0;
            session->reinvitePosted = 0;
            unlockSession(session);
            copy->reinviteOpen = 0;
            // Once per re-INVITE: the operation word keeps the tick last reported.
            if (static_cast<uint32_t>(c.head.operation) != tick) {
                c.head.operation = static_cast<int32_t>(tick);
                PostMessageA(call->controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(CAM_EXCEPTION_CALL_LOST),
                             static_cast<LPARAM>(SIP_RESULT_NO_ANSWER));
            }
        } else if (tick != 0 && c.dialogId != 0 && now - tick >= static_cast<DWORD>(c.sessionExpirySec) * 1000u) {
            lockSession(session);
            // While the dialog is busy the posting tick stays as it is, so the next pass finds the
            // period still over and tries again.
            if (!session->dialogBusy) {
                // The new tick restarts the period; with an expiry of 90 seconds the next
                // re-INVITE falls due 90000 ms later. It must not be 0, which would switch this
                // timer off.
                c.head.postingTick = sip.clock.NonZeroNow();
                c.head.requestCode = REQ_REINVITE;
                // The number is raised before posting, so the message carries the same sequence as
                // the block.
                ++c.head.sequence;
                c.frameSizeIndex = session->frameSizeIndex;
                c.frameRate = session->frameRate;
                if (LocalPostMessage(sip.hiddenWindow, REQ_REINVITE, reinterpret_cast<WPARAM>(&c.head), c.head.sequence,
                                     nullptr, 0, static_cast<uint32_t>(c.head.sequence), 0))
                    session->reinvitePosted = 1;
                LogMessage("%s ### prepare to send RE-INVITE ###", sip.logPrefix);
            }
            unlockSession(session);
        }
        // Connected calls leave here and do not reach the keep-alives below.
        return;
    }
    NatKeepAliveRecord* nat = call->natKeepAlive;
    if (nat && nat->active && now - nat->lastTick >= kNatKeepAlivePeriodMs) {
        const char* stun = c.server.stunServerAddress;
        const int32_t port = c.server.stunServerPort;
        // The keep-alives leave from the call's own media ports, one for video and one for audio.
        SendNatKeepAlive(sip.localAddress, nat->localVideoPort, stun, port);
        SendNatKeepAlive(sip.localAddress, nat->localAudioPort, stun, port);
        LogMessage("%s ### send nat alive udp ###", sip.logPrefix);
        nat->lastTick = sip.clock.NonZeroNow();
    }
}

} // namespace

void RunCallTimers(SipThreadContext& sip) {
    FifoList* list = sip.callList;
    if (!list) return;
    const DWORD now = sip.clock.Now();
    WaitForSingleObject(list->mutex, INFINITE);
    // A node whose newer link points to itself ends the walk just as a null link does; without
    // that test the loop would not end.
    for (FifoNode* n = list->head; n; n = (n->newer == n ? nullptr : n->newer))
        if (n->data) runCallTimer(sip, static_cast<CallRecord*>(n->data), now);
    ReleaseMutex(list->mutex);
}

void MaintainPendingLists(SipThreadContext& sip) {
    ApplySignalingEncryption();
    // Expiry runs before the bound is checked, so requests that are already out of time do not
    // count towards clearing a list.
    for (FifoList* list : sip.pending)
        ExpirePendingRequests(list, sip.clock.Now());
    for (FifoList* list : sip.pending)
        if (ListGetCount(list) > kPendingListBound) ListClear(list);
}
