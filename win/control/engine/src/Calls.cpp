// The SIP thread's call handler: REQ_INVITE with the receive threads started before the answer,
// the answers of the INVITE, REQ_REINVITE and its answers, REQ_BYE, the camera's BYE, and
// StopMediaThreads. Runs on the SIP thread only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "PostBox/PostBox.h"
#include "engine/Calls.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/EngineUtil.h"
#include "engine/ReceiveThreads.h"
#include "engine/RequestRules.h"
#include "engine/SipThread.h"
#include "engine/SipThreadParts.h"
#include "engine/SoundPlayer.h"
#include "engine/TalkCapture.h"
#include "sip/StackLock.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace {

constexpr DWORD kReadyPollMs = 10;
constexpr DWORD kNatPollMs = 50;
constexpr DWORD kJoinPollMs = 100;
constexpr DWORD kAckGapMs = 10;
constexpr int kVideoStart = 0; // sip.mediaStart: the video thread's record, then the audio thread's
constexpr int kAudioStart = 1;

CallSettings g_settings;

struct SessionLock {
    explicit SessionLock(SessionStateRecord* s) : s_(s) { WaitForSingleObject(s_->mutex, INFINITE); }
    ~SessionLock() { ReleaseMutex(s_->mutex); }
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    SessionStateRecord* s_;
};

bool methodIs(const eXosip_event_t* e, const char* method) {
    return e->request && e->request->sip_method && osip_strcasecmp(e->request->sip_method, method) == 0;
}

int32_t failureResult(const eXosip_event_t* e) {
    if (!e->response) return SIP_RESULT_NO_ANSWER;
    return e->response->status_code > 0 ? SipStatusResult(e->response->status_code) : SIP_RESULT_FAILED;
}

const char* headerValue(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    if (!m || osip_message_header_get_byname(const_cast<osip_message_t*>(m), name, 0, &h) < 0 || !h) return "";
    return h->hvalue ? h->hvalue : "";
}

void callIdText(const osip_message_t* m, char* out, size_t size) {
    char* text = nullptr;
    CopyText(out, size, "");
    if (m && m->call_id && osip_call_id_to_str(m->call_id, &text) == 0 && text) {
        CopyText(out, size, text);
        osip_free(text);
    }
}

MediaAddressServices* services() {
    return g_settings.addressServices;
}

// The offer of an INVITE or re-INVITE: the SDP body with the session's media file, and its headers.
// false when either could not be written (the message is left to the caller).
bool attachOffer(osip_message_t* m, const CallBlock& block, const char* localAddress, SessionStateRecord* session) {
    char mediaFile[kMediaFileNameSize];
    {
        SessionLock hold(session);
        CopyText(mediaFile, session->mediaFileName);
    }
    char body[kOfferBodyMax + 1];
    const OfferSdp offer = OfferFromCall(block, localAddress, block.callIdText, block.offerSessionId, mediaFile);
    const int32_t length = WriteOfferSdp(offer, body, sizeof body);
    if (length < 0 || AddOfferHeaders(m, block) != 0) return false;
    osip_message_set_body(m, body, static_cast<size_t>(length));
    return true;
}

// The ACK of the last 2xx of dialog did, copies times, kAckGapMs apart.
void sendAcks(SipThreadContext& sip, int did, int copies) {
    for (int i = 0; i < copies; ++i) {
        vq::sip::StackLock stack(sip.sip);
        osip_message_t* ack = nullptr;
        const bool built = eXosip_call_build_ack(sip.sip, did, &ack) == OSIP_SUCCESS && ack;
        if (built) eXosip_call_send_ack(sip.sip, did, ack);
        stack.unlock();
        if (!built) return;
        Sleep(kAckGapMs);
    }
}

// Ends a call in the stack: CANCEL before a final answer, BYE in a confirmed dialog.
void terminateCall(SipThreadContext& sip, int cid, int did) {
    vq::sip::StackLock stack(sip.sip);
    eXosip_call_terminate(sip.sip, cid, did);
    stack.unlock();
}

// Calls ended here before their 2xx: a 2xx that still comes is acknowledged and ended with BYE.
std::set<int>& abandonedCalls() {
    static std::set<int> calls;
    return calls;
}
constexpr size_t kAbandonedBound = 256;

void abandonCall(SipThreadContext& sip, int cid, int did) {
    terminateCall(sip, cid, did);
    auto& calls = abandonedCalls();
    if (calls.size() >= kAbandonedBound) calls.erase(calls.begin());
    calls.insert(cid);
}

void clearSessionFlags(SessionStateRecord* session) {
    if (!session) return;
    SessionLock hold(session);
    session->dialogBusy = 0;
    session->reinvitePosted = 0;
}

void clearCallCopy(CallCopyRecord* copy) {
    if (copy) memset(copy, 0, sizeof *copy);
}

void clearAddresses(SessionStateRecord* s) {
    s->previousVideoPort = s->videoPort = s->previousAudioPort = s->audioPort = 0;
    s->previousVideoAddress[0] = s->videoAddress[0] = s->previousAudioAddress[0] = s->audioAddress[0] = '\0';
}

// Waits up to waitMs for a receive thread to clear its ready flag and end; a thread that does not
// is left to end by itself (its handle closed), never killed.
void joinReceiveThread(SessionStateRecord* s, HANDLE thread, int32_t SessionStateRecord::*ready, const char* name,
                       const char* prefix) {
    const DWORD waitMs = g_settings.threadJoinMs;
    bool ended = false;
    for (DWORD waited = 0; waited <= waitMs && !ended; waited += kJoinPollMs) {
        int32_t flag;
        {
            SessionLock hold(s);
            flag = s->*ready;
        }
        if (flag)
            Sleep(kJoinPollMs);
        else
            ended = !thread || WaitForSingleObject(thread, kJoinPollMs) == WAIT_OBJECT_0;
    }
    if (!ended) LogMessage("%s --- %s thread did not end in %u ms: left to end by itself", prefix, name, waitMs);
    if (thread) CloseHandle(thread);
    SessionLock hold(s);
    s->*ready = 0;
}

// Starts one receive thread and waits for its ready flag; false when it could not be made or did
// not report ready (a thread that ended early stops the wait).
bool startReceiveThread(SipThreadContext& sip, SessionStateRecord* s, bool video, MediaStartRecord* start) {
    LPTHREAD_START_ROUTINE proc = video ? g_settings.videoProc : g_settings.audioProc;
    if (!proc) proc = video ? RecvVideoProc : RecvAudioProc;
    DWORD id = 0;
    HANDLE thread = proc ? CreateThread(nullptr, 0, proc, start, 0, &id) : nullptr;
    if (!thread) {
        LogMessage(video ? "%s --- recv Video thread is not ready!" : "%s --- recv Audio thread is not ready!",
                   sip.logPrefix);
        return false;
    }
    {
        SessionLock hold(s);
        if (video) {
            s->videoThread = thread;
            s->videoThreadId = id;
        } else {
            s->audioThread = thread;
            s->audioThreadId = id;
        }
    }
    Sleep(kReadyPollMs);
    bool ready = false;
    for (DWORD waited = 0; waited <= g_settings.threadReadyWaitMs && !ready; waited += kReadyPollMs) {
        {
            SessionLock hold(s);
            ready = (video ? s->videoReady : s->audioReady) != 0;
        }
        if (ready || WaitForSingleObject(thread, kReadyPollMs) == WAIT_OBJECT_0) break;
    }
    if (!ready) {
        LogMessage(video ? "%s --- recv Video thread is not ready!" : "%s --- recv Audio thread is not ready!",
                   sip.logPrefix);
        return false;
    }
    return true;
}

// ---- REQ_INVITE ----------------------------------------------------------------------------------

// What the steps of REQ_INVITE share: the request, the control's records, the chosen ports and,
// once it is sent, the call in the stack and its pending record.
struct InviteRequest {
    SipThreadContext& sip;
    RequestHead* head;
    CallBlock* block;
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    CallCopyRecord* copy = nullptr;
    NatKeepAliveRecord* nat = nullptr;
    int32_t videoPort = 0;
    int32_t audioPort = 0;
    osip_message_t* invite = nullptr;    // built, until it is sent
    PendingRequestRecord* rec = nullptr; // in the INVITE list once the INVITE is out (NULL: none kept)
    int cid = 0;                         // the stack's call, once the INVITE is out
    uint32_t sentTick = 0;
    char to[kCallUriMax + 1] = "";
    char from[kCallUriMax + 1] = "";
    char route[kCallUriMax + 1] = "";
};

// Step 1: the control's records and two free media ports.
bool findCallAndPorts(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    if (!FindCall(sip.callList, r.head->replyQueue, &r.call, &r.session, &r.copy, &r.nat)) {
        LogMessage("%s  FindDeviceInfo failed", sip.logPrefix);
        return false;
    }
    LogMessage("%s  ipcam Account : %s", sip.logPrefix, r.block->cameraAccount);
    if (ChooseMediaPorts(&r.videoPort, &r.audioPort, g_settings.probePort) != 0) {
        LogMessage("%s Err: no free media ports below %d", sip.logPrefix, kMediaPortLimit);
        return false;
    }
    return true;
}

// Step 2: the INVITE's addresses, the local address the stack announces, and the log's account.
void addressInvite(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    CallBlock* block = r.block;
    const SipServerFields& f = block->server;
    snprintf(r.to, sizeof r.to, "sip:%s@%s:%d", block->cameraAccount, f.sipDomain, f.sipServerPort);
    snprintf(r.from, sizeof r.from, "sip:%s@%s:%d", f.clientAccount, f.sipDomain, f.sipServerPort);
    snprintf(r.route, sizeof r.route, "sip:%s@%s:%d", block->cameraAccount, f.sipServerAddress, f.sipServerPort);
    GetLocalIpAddress(sip.localAddress, sizeof sip.localAddress);
    vq::sip::StackLock stack(sip.sip);
    eXosip_masquerade_contact(sip.sip, sip.localAddress, 0); // Via and Contact carry the same address
    stack.unlock();
    SetSipLogAccount(sip, block->cameraAccount);
    LogMessage("%s Intial INVITE dest_call:[%s],source_call:[%s],route:[%s]", sip.logPrefix, r.to, r.from, r.route);
}

// Step 3: the media addresses to offer. Finding them out can wait on the network (the camera's
// link probed, the NAT tested through STUN), so it works on a copy of the block with no lock of
// the block held: the control can end its request meanwhile. Returns with the block's lock held;
// false when the request was ended meanwhile (the block is then left as it is).
bool prepareAddresses(InviteRequest& r) {
    CallBlock* block = r.block;
    block->localVideoPort = r.videoPort;
    block->localAudioPort = r.audioPort;
    CallBlock work = *block;
    const int32_t sequence = r.head->sequence;
    CloseEngineRequest(r.head);
    PrepareMediaAddresses(&work, r.sip.localAddress, r.sip.logPrefix, 1, 1, services());
    LockRequestBlock(r.head);
    const bool current = r.head->sequence == sequence;
    if (current)
        *block = work; // unchanged by the control while its request is current
    else
        LogMessage("%s INVITE request ended while its addresses were prepared: not sent", r.sip.logPrefix);
    explicit_bzero(&work, sizeof work); // the copy holds the account's credentials
    return current;
}

// Step 4: the INVITE with its offer (the NAT keep-alive sent from both ports when a mapped address
// is offered). Runs under the stack's lock; false when either could not be written (nothing is
// left built).
bool buildInvite(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    CallBlock* block = r.block;
    const SipServerFields& f = block->server;
    if (eXosip_call_build_initial_invite(sip.sip, &r.invite, r.to, r.from, r.route, kCallSubject) != OSIP_SUCCESS ||
        !r.invite) {
        r.invite = nullptr;
        return false;
    }
    r.nat->localVideoPort = r.videoPort;
    r.nat->localAudioPort = r.audioPort;
    callIdText(r.invite, block->callIdText, sizeof block->callIdText);
    sip.b2bMode = block->b2b.flag;

    if (!block->b2b.flag && block->natType >= 1 && block->natType <= 3) {
        SendNatKeepAlive(sip.localAddress, r.videoPort, f.stunServerAddress, f.stunServerPort);
        SendNatKeepAlive(sip.localAddress, r.audioPort, f.stunServerAddress, f.stunServerPort);
        LogMessage("%s ### send nat alive udp 1 ###", sip.logPrefix);
        r.nat->active = 1;
        CopyText(r.nat->mappedVideoAddress, block->videoAddress);
        r.nat->mappedVideoPort = block->videoPort;
        CopyText(r.nat->mappedAudioAddress, block->audioAddress);
        r.nat->mappedAudioPort = block->audioPort;
        r.nat->lastTick = GetNonZeroTickCount();
    }
    if (!attachOffer(r.invite, *block, sip.localAddress, r.session)) {
        osip_message_free(r.invite);
        r.invite = nullptr;
        return false;
    }
    return true;
}

// Steps 4 and 5: builds and sends the INVITE. False when it did not go out (a call the stack
// opened without a pending record is ended again).
bool sendInvite(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    CallBlock* block = r.block;
    const SipServerFields& f = block->server;
    vq::sip::StackLock stack(sip.sip);
    if (!buildInvite(r)) {
        stack.unlock();
        LogMessage("%s build initial INVITE failed", sip.logPrefix);
        return false;
    }
    // A challenge of the SIP server is answered with the client account's own credentials.
    if (!block->b2b.flag)
        eXosip_add_authentication_info(sip.sip, f.clientAccount, f.clientAccount, f.clientPassword, nullptr, nullptr);
    r.sentTick = GetNonZeroTickCount();
    r.rec = NewPendingRequest(r.head, r.head->replyQueue, r.sentTick, r.head->sequence, REQ_INVITE, r.invite);
    const int cid = eXosip_call_send_initial_invite(sip.sip, r.invite);
    r.invite = nullptr; // the stack's now
    stack.unlock();
    if (cid <= 0 || !r.rec) {
        free(r.rec);
        r.rec = nullptr;
        if (cid > 0) terminateCall(sip, cid, 0);
        LogMessage("%s --- send INVITE failed!", sip.logPrefix);
        return false;
    }
    r.cid = cid;
    if (!ListAppend(sip.pending[PENDING_INVITE], r.rec, sizeof *r.rec)) {
        free(r.rec);
        r.rec = nullptr;
    }
    return true;
}

// Step 6: the call as sent, in the block, the call copy, the session state and the start records.
void recordCall(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    CallBlock* block = r.block;
    RequestHead* head = r.head;
    block->callState = CALL_INVITING;
    block->callId = r.cid;
    block->dialogId = 0;
    head->replyValid = 1;
    head->postingTick = r.sentTick;
    r.copy->call = *block;
    r.copy->reinviteOpen = 0;
    {
        SessionLock hold(r.session);
        SessionStateRecord* session = r.session;
        session->localVideoPort = static_cast<uint16_t>(r.videoPort);
        session->localAudioPort = static_cast<uint16_t>(r.audioPort);
        session->callActive = 1;
        session->videoPort = session->remoteVideoPortCopy = static_cast<uint16_t>(block->videoPort);
        CopyText(session->videoAddress, block->videoAddress);
        session->audioPort = session->remoteAudioPortCopy = static_cast<uint16_t>(block->audioPort);
        CopyText(session->audioAddress, block->audioAddress);
        CopyText(session->linkId, block->callIdText);
    }
    for (MediaStartRecord& m : sip.mediaStart) {
        memset(&m, 0, sizeof m);
        m.localVideoPort = static_cast<uint16_t>(r.videoPort);
        m.localAudioPort = static_cast<uint16_t>(r.audioPort);
        m.callRecord = r.call;
    }
    const SipServerFields& f = block->server;
    LogMessage("%s >>> INVITE", sip.logPrefix);
    LogMessage("%s     Local SIP Address = %s , Local SIP Port = %d", sip.logPrefix, sip.localAddress, sip.sipPort);
    LogMessage("%s     Remote SIP Address = %s , Remote SIP Port = %d", sip.logPrefix, f.sipServerAddress,
               f.sipServerPort);
    LogMessage("%s     INVITE: Local Mode = %s, Local Nat Type = %d", sip.logPrefix, OfferLocalMode(*block),
               block->natType);
    LogMessage("%s     INVITE: Local IP address = %s, video Port = %d, audio Port = %d", sip.logPrefix,
               block->mediaAddress, block->videoPort, block->audioPort);
}

// Step 7: both receive threads started and ready.
bool startReceiveThreads(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    if (!startReceiveThread(sip, r.session, true, &sip.mediaStart[kVideoStart]) ||
        !startReceiveThread(sip, r.session, false, &sip.mediaStart[kAudioStart]))
        return false;
    SessionLock hold(r.session);
    LogMessage("%s --- recv video ready flag [%s:%d]", sip.logPrefix, r.session->cameraAccount, r.session->videoReady);
    return true;
}

// A call that is out but goes no further is undone: no answer of it sets up media and a 2xx still
// coming is ended. Needs no lock of the request block.
void undoInvite(InviteRequest& r) {
    SipThreadContext& sip = r.sip;
    if (r.rec) {
        auto same = [](void* data, void* key) -> int { return data == key; };
        if (FifoNode* node = ListRemoveFirstMatch(sip.pending[PENDING_INVITE], r.rec, same)) {
            free(node->data);
            free(node);
        }
    }
    abandonCall(sip, r.cid, 0);
    clearCallCopy(r.copy);
    StopMediaThreads(r.call);
}

// The one exit of REQ_INVITE, the block's lock held. Only while the request is still current is
// the block written and answered: failures at once; a call that goes on with its final answer.
void finishInvite(InviteRequest& r, bool goesOn, bool current) {
    if (!goesOn && current) {
        if (r.cid > 0) r.block->callState = CALL_IDLE;
        ReplyEngineRequest(r.head, RPL_INVITE, SIP_RESULT_INVITE_FAILED);
    }
    CloseEngineRequest(r.head);
    SetSipLogAccount(r.sip, nullptr);
}

void handleInvite(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    LogMessage("%s recv INVITE message!", sip.logPrefix);
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    InviteRequest r{sip, head, reinterpret_cast<CallBlock*>(head)};
    if (!findCallAndPorts(r)) return finishInvite(r, false, true);
    addressInvite(r);
    if (!prepareAddresses(r)) return finishInvite(r, false, false);
    if (!sendInvite(r)) return finishInvite(r, false, true);
    recordCall(r);
    // The wait for the receive threads (and, when they fail, their join) holds no lock of the
    // block: the control can end its request meanwhile.
    const int32_t sequence = head->sequence;
    CloseEngineRequest(head);
    const bool ready = startReceiveThreads(r);
    if (!ready) undoInvite(r);
    LockRequestBlock(head);
    finishInvite(r, ready, head->sequence == sequence);
}

// ---- Answers of an INVITE --------------------------------------------------------------------------

void onRinging(SipThreadContext& sip, eXosip_event_t* e) {
    LogMessage("%s <<< 180 Ringing", sip.logPrefix);
    PendingRequestRecord* rec = FindPendingAnswer(sip.pending[PENDING_INVITE], e, "INVITE", 0);
    if (!rec || !rec->requestBlock || rec->requestCode != REQ_INVITE) return;
    RequestHead* head = rec->requestBlock;
    LockRequestBlock(head);
    if (head->sequence == rec->sequence) {
        auto* block = reinterpret_cast<CallBlock*>(head);
        block->callState = CALL_INVITING;
        block->dialogId = e->did;
        block->callId = e->cid;
        head->replyValid = 1;
    }
    UnlockRequestBlock(head);
    LogMessage("%s --- did:[%d]  cid:[%d] ----", sip.logPrefix, e->did, e->cid);
}

void onReinviteFailure(SipThreadContext& sip, PendingRequestRecord* rec, int32_t result) {
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    CallCopyRecord* copy = nullptr;
    if (!FindCall(sip.callList, rec->replyQueue, &call, &session, &copy, nullptr)) return;
    clearSessionFlags(session);
    copy->reinviteOpen = 0;
    PostMessageA(call->controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(CAM_EXCEPTION_CALL_LOST),
                 static_cast<LPARAM>(result));
}

void onInviteFailure(SipThreadContext& sip, eXosip_event_t* e) {
    const int status = e->response ? e->response->status_code : 0;
    LogMessage("%s <<< --- EXOSIP_CALL_ERR %d---\n", sip.logPrefix, status);
    FifoList* list = sip.pending[PENDING_INVITE];
    if (sip.challengeAnswered) {
        // The stack repeats the request with credentials: the record answers the next CSeq.
        if (PendingRequestRecord* rec = FindPendingAnswer(list, e, "INVITE", 0)) ++rec->cseqNumber;
        return;
    }
    abandonedCalls().erase(e->cid);
    PendingRequestRecord* rec = FindPendingAnswer(list, e, "INVITE", 1);
    if (!rec) return;
    const int32_t result = failureResult(e);
    if (rec->requestCode == REQ_REINVITE) {
        onReinviteFailure(sip, rec, result);
        free(rec);
        return;
    }
    CallRecord* call = nullptr;
    CallCopyRecord* copy = nullptr;
    FindCall(sip.callList, rec->replyQueue, &call, nullptr, &copy, nullptr);
    // The call did not come about: its receive threads go too.
    if (copy && copy->call.callId == e->cid) clearCallCopy(copy);
    if (call) StopMediaThreads(call);
    if (RequestHead* head = rec->requestBlock) {
        LockRequestBlock(head);
        if (head->sequence == rec->sequence) {
            reinterpret_cast<CallBlock*>(head)->callState = CALL_IDLE;
            head->replyValid = 1;
            LocalPostMessage(rec->replyQueue, RPL_INVITE, static_cast<WPARAM>(static_cast<intptr_t>(result)),
                             rec->sequence, nullptr, 0, 0, 0);
        }
        UnlockRequestBlock(head);
    }
    free(rec);
}

// Forward mode: 1 when Forward-Flags is "True", 2 when "False", else 0; 2 when Localmode is "Auto".
int32_t forwardModeOf(const char* forwardFlags, const char* localMode) {
    int32_t mode = strcmp(forwardFlags, "True") == 0 ? 1 : strcmp(forwardFlags, "False") == 0 ? 2 : 0;
    if (strcmp(localMode, "Auto") == 0) mode = 2;
    return mode;
}

// Video-Security-Info under the session-state mutex. Returns the encrypted flag; fourth is the
// fourth field (empty when not encrypted).
int32_t readSecurity(SessionStateRecord* s, const char* info, char* fourth, size_t fourthSize) {
    CopyText(fourth, fourthSize, "");
    if (!info[0] || strcmp(info, "None") == 0) return 0;
    char fields[4][kSecurityTextSize] = {};
    const char* rest = info;
    for (auto& field : fields)
        rest = SplitAtSeparator(rest, "&", field, sizeof field);
    if (!fields[3][0]) return 0;
    CopyText(s->securityTexts[1], fields[2]);
    CopyText(s->securityTexts[2], fields[3]);
    CopyText(fourth, fourthSize, fields[3]);
    return 1;
}

void clearKeys(SessionStateRecord* s) {
    s->keyReady = 1;
    memset(s->desKey, 0, sizeof s->desKey);
    memset(s->desIv, 0, sizeof s->desIv);
}

void postToThread(DWORD threadId, uint32_t code, WPARAM wParam) {
    if (threadId) LocalPostThreadMessage(threadId, code, wParam, 0, nullptr, 0, 0, 0);
}

// The list of a slot, made when the slot is empty (under the slot's mutex).
FifoList* makeListIn(CallRecord* call, ReceiveSlot which, bool* failed) {
    FifoList** slot = ReceiveSlotOf(call, which);
    if (!slot) return nullptr;
    HANDLE mutex = ReceiveSlotMutex(call, which);
    WaitForSingleObject(mutex, INFINITE);
    if (!*slot) {
        *slot = ListCreate();
        if (!*slot) *failed = true;
    }
    FifoList* list = *slot;
    ReleaseMutex(mutex);
    return list;
}

// How a first INVITE's 2xx ends: the call connected (media started, the traversal seen), connected
// without media (no SDP), or ended in its dialog.
enum class AnswerOutcome { kConnected, kNoSdp, kEnded };

// What the steps of a first INVITE's 2xx share: the event, its pending record (already taken), the
// answer's headers and SDP, and the control's records.
struct InviteAnswer {
    SipThreadContext& sip;
    eXosip_event_t* e;
    PendingRequestRecord* rec;
    const char* localMode = "";
    const char* natHeader = "";
    const char* forwardFlags = "";
    int32_t forwardMode = 0;
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    CallCopyRecord* copy = nullptr;
    NatKeepAliveRecord* nat = nullptr;
    bool haveCall = false;
    AnswerSdp sdp{};
};

// Step 1: the answer's headers, its SDP and the control's records. kConnected when the call can
// be set up.
AnswerOutcome readInviteAnswer(InviteAnswer& x) {
    SipThreadContext& sip = x.sip;
    const osip_message_t* resp = x.e->response;
    x.localMode = headerValue(resp, "Localmode");
    x.natHeader = headerValue(resp, "Nattype");
    x.forwardFlags = headerValue(resp, "Forward-Flags"); // Userext is not used
    x.forwardMode = forwardModeOf(x.forwardFlags, x.localMode);
    LogMessage("%s <<< 200 OK", sip.logPrefix);
    x.haveCall = FindCall(sip.callList, x.rec->replyQueue, &x.call, &x.session, &x.copy, &x.nat) != 0;
    sdp_message_t* sdp = MessageSdp(resp);
    if (!sdp) {
        LogMessage("%s (INVITE without sdp) return 2xx", sip.logPrefix);
        return AnswerOutcome::kNoSdp;
    }
    const int32_t parsed = ParseAnswerSdp(sdp, &x.sdp);
    sdp_message_free(sdp);
    if (parsed != ANSWER_OK) LogMessage("%s GetMediaParams() errno = %d", sip.logPrefix, parsed);
    return parsed == ANSWER_OK && x.haveCall ? AnswerOutcome::kConnected : AnswerOutcome::kEnded;
}

// Step 2: the answer into the session state (the camera's addresses unless they are the previous
// ones) and into both answer media start records.
void applyInviteAnswer(InviteAnswer& x) {
    SipThreadContext& sip = x.sip;
    const AnswerSdp& a = x.sdp;
    LogMessage("%s     INVITE: Forward-Flags = %s, Remote Nat Type = %s, Remote mode = %s", sip.logPrefix,
               x.forwardFlags, x.natHeader, x.localMode);
    LogMessage("%s     INVITE: Session Id = %u", sip.logPrefix, a.sessionId);
    LogMessage("%s     INVITE: Remote video IP address = %s, video Port = %d, video payload type = %d", sip.logPrefix,
               a.videoAddress, a.videoPort, a.videoPayloadType);
    LogMessage("%s     INVITE: Remote audio IP address = %s, audio Port = %d, audio payload type = %d", sip.logPrefix,
               a.audioAddress, a.audioPort, a.audioPayloadType);
    {
        SessionLock hold(x.session);
        SessionStateRecord* session = x.session;
        if (!session->previousVideoPort || !session->previousVideoAddress[0] || !session->previousAudioPort ||
            !session->previousAudioAddress[0]) {
            session->previousVideoPort = session->videoPort;
            CopyText(session->previousVideoAddress, session->videoAddress);
            session->previousAudioPort = session->audioPort;
            CopyText(session->previousAudioAddress, session->audioAddress);
        }
        const bool same =
            a.videoPort == session->previousVideoPort && strcmp(a.videoAddress, session->previousVideoAddress) == 0 &&
            a.audioPort == session->previousAudioPort && strcmp(a.audioAddress, session->previousAudioAddress) == 0;
        if (!same) {
            session->videoPort = session->remoteVideoPortCopy = static_cast<uint16_t>(a.videoPort);
            CopyText(session->videoAddress, a.videoAddress);
            session->audioPort = session->remoteAudioPortCopy = static_cast<uint16_t>(a.audioPort);
            CopyText(session->audioAddress, a.audioAddress);
        }
        session->forwardMode = x.forwardMode;
        session->pTime = a.pTime;
    }
    sip.natReady = 0;
    for (int i : {kVideoStart, kAudioStart}) {
        MediaStartRecord& r = sip.mediaStart[i];
        SessionLock hold(x.session);
        r.version = 1;
        r.sessionId = a.sessionId;
        CopyText(r.sipServerAddress, sip.start.sipServerAddress);
        CopyText(r.cameraVideoAddress, a.videoAddress);
        CopyText(r.cameraAudioAddress, a.audioAddress);
        r.cameraVideoPort = static_cast<uint16_t>(a.videoPort);
        r.cameraAudioPort = static_cast<uint16_t>(a.audioPort);
        r.localVideoPort = static_cast<uint16_t>(x.copy->call.localVideoPort);
        r.localAudioPort = static_cast<uint16_t>(x.copy->call.localAudioPort);
        r.videoPayloadType = a.videoPayloadType;
        r.audioPayloadType = a.audioPayloadType;
        r.natReady = i == kVideoStart ? &sip.natReady : nullptr;
        r.callRecord = x.call;
    }
    x.copy->call.offerSessionId = a.sessionId;
}

// Step 3: the frame list (and the audio lists for a playing sound player), and the start codes to
// both receive threads. False when a list could not be made.
bool startInviteMedia(InviteAnswer& x) {
    SipThreadContext& sip = x.sip;
    const AnswerSdp& a = x.sdp;
    CallRecord* call = x.call;
    DWORD videoThreadId = 0, audioThreadId = 0;
    {
        SessionLock hold(x.session);
        videoThreadId = x.session->videoThreadId;
        audioThreadId = x.session->audioThreadId;
    }
    bool listFailed = false;
    makeListIn(call, ReceiveSlot::kFrameList, &listFailed);
    if (listFailed) {
        LogMessage("%s   Create Video fifo failed!", sip.logPrefix);
        return false;
    }
    postToThread(videoThreadId, REQ_VIDEO_START, reinterpret_cast<WPARAM>(&sip.mediaStart[kVideoStart]));
    {
        SessionLock hold(x.session);
        x.session->frameSizeIndex = a.frameSizeIndex;
        x.session->frameRate = a.frameRate;
        x.session->sessionId = a.sessionId;
        x.session->audioStarted = 1;
        x.session->decoderReady = 1;
    }
    CDirectSoundPlayer* player = call->soundPlayer;
    bool audioSlotEmpty = false;
    if (FifoList** slot = ReceiveSlotOf(call, ReceiveSlot::kAudioPlayList)) {
        HANDLE mutex = ReceiveSlotMutex(call, ReceiveSlot::kAudioPlayList);
        WaitForSingleObject(mutex, INFINITE);
        audioSlotEmpty = *slot == nullptr;
        ReleaseMutex(mutex);
    }
    if (player && player->Running() && audioSlotEmpty) {
        makeListIn(call, ReceiveSlot::kAudioPlayList, &listFailed);
        makeListIn(call, ReceiveSlot::kAudioRecordingList, &listFailed);
        if (listFailed) {
            LogMessage("%s   Create Audio fifo failed!", sip.logPrefix);
            return false;
        }
        player->SetAudioLists(call->audioList, call->secondAudioList);
    }
    postToThread(audioThreadId, REQ_AUDIO_START, reinterpret_cast<WPARAM>(&sip.mediaStart[kAudioStart]));
    return true;
}

// Step 4: waits (bounded) for the video thread's first traversal packet. No lock of the request
// block is held meanwhile: the control can end its request while the SIP thread waits.
bool waitForTraversal(InviteAnswer& x) {
    SipThreadContext& sip = x.sip;
    bool natSeen = false;
    for (DWORD waited = 0; waited <= g_settings.natReadyWaitMs && !natSeen; waited += kNatPollMs) {
        {
            SessionLock hold(x.session);
            natSeen = sip.natReady != 0;
        }
        if (!natSeen) Sleep(kNatPollMs);
    }
    {
        // The receive thread writes the word no more.
        SessionLock hold(x.session);
        sip.mediaStart[kVideoStart].natReady = nullptr;
    }
    if (!natSeen) LogMessage("%s NatTimeout", sip.logPrefix);
    return natSeen;
}

// Step 5, connected: the video security of the answer into the session state and the answer's
// values into the block (the block's lock held, its request still current).
void confirmInviteAnswer(InviteAnswer& x, CallBlock* block) {
    const AnswerSdp& a = x.sdp;
    char fourth[kSecurityTextSize];
    int32_t encrypted = 0;
    {
        SessionLock hold(x.session);
        encrypted = readSecurity(x.session, a.videoSecurityInfo, fourth, sizeof fourth);
        if (encrypted) {
            x.session->keyReady = 0;
        } else {
            x.session->securityTexts[0][0] = '\0';
            clearKeys(x.session);
        }
        x.session->videoEncrypted = encrypted;
    }
    block->cameraNatType = atoi(x.natHeader);
    block->forwardMode = x.forwardMode;
    block->videoEncrypted = encrypted;
    block->fres = a.fres;
    block->quality = a.quality;
    block->bitRate = a.bitRate;
    block->videoEnable = a.videoEnable;
    block->audioEnable = a.audioEnable;
}

// The one exit of a first INVITE's 2xx: the ACKs, the call copy, and (only while the request is
// still the block's current one, under the block's lock) the block and the reply. An ended call is
// ended in its dialog and its media stopped.
void finishInviteAnswer(InviteAnswer& x, AnswerOutcome outcome) {
    SipThreadContext& sip = x.sip;
    eXosip_event_t* e = x.e;
    sendAcks(sip, e->did, kAckCopies); // a 2xx is acknowledged in any case
    int32_t result = SIP_RESULT_INVITE_FAILED;
    if (outcome == AnswerOutcome::kEnded) {
        terminateCall(sip, e->cid, e->did);
        if (x.haveCall) {
            x.nat->active = 0;
            clearCallCopy(x.copy);
            StopMediaThreads(x.call);
        }
    } else {
        // The call stays up until BYE.
        if (outcome == AnswerOutcome::kConnected) LogMessage("%s >>> ACK", sip.logPrefix);
        if (x.haveCall) {
            x.copy->call.callState = CALL_CONNECTED;
            x.copy->call.dialogId = e->did;
            x.copy->call.callId = e->cid;
        }
        result = outcome == AnswerOutcome::kConnected ? SIP_RESULT_DONE : SIP_RESULT_NO_SDP;
    }
    RequestHead* head = x.rec->requestBlock;
    auto* block = reinterpret_cast<CallBlock*>(head);
    LockRequestBlock(head);
    if (head && head->sequence == x.rec->sequence) {
        if (outcome == AnswerOutcome::kEnded) {
            block->callState = CALL_IDLE;
        } else {
            if (outcome == AnswerOutcome::kConnected) confirmInviteAnswer(x, block);
            block->dialogId = e->did;
            block->callId = e->cid;
            block->callState = CALL_CONNECTED;
        }
        head->replyValid = 1;
        LocalPostMessage(x.rec->replyQueue, RPL_INVITE, static_cast<WPARAM>(static_cast<intptr_t>(result)),
                         x.rec->sequence, nullptr, 0, 0, 0);
        if (outcome == AnswerOutcome::kConnected)
            LogMessage("%s $INVITE ACK SUCCESS$ %d  %s---\n", sip.logPrefix, e->did, block->cameraAccount);
    }
    UnlockRequestBlock(head);
}

// A 2xx of the first INVITE, its pending record already taken: read, apply, start media, wait for
// the first traversal, confirm.
void onInviteAnswered(SipThreadContext& sip, eXosip_event_t* e, PendingRequestRecord* rec) {
    InviteAnswer x{sip, e, rec};
    AnswerOutcome outcome = readInviteAnswer(x);
    if (outcome == AnswerOutcome::kConnected) {
        applyInviteAnswer(x);
        if (!startInviteMedia(x) || !waitForTraversal(x)) outcome = AnswerOutcome::kEnded;
    }
    finishInviteAnswer(x, outcome);
}

// ---- REQ_REINVITE --------------------------------------------------------------------------------

void handleReinvite(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* block = reinterpret_cast<CallBlock*>(head);
    CallCopyRecord* copy =
        reinterpret_cast<CallCopyRecord*>(reinterpret_cast<char*>(block) - offsetof(CallCopyRecord, call));
    SetSipLogAccount(sip, block->cameraAccount);
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    NatKeepAliveRecord* nat = nullptr;
    auto done = [&]() {
        CloseEngineRequest(head);
        SetSipLogAccount(sip, nullptr);
    };
    if (!FindCall(sip.callList, head->replyQueue, &call, &session, nullptr, &nat) || call->callCopy != copy)
        return done();
    {
        // Busy from the moment it is no longer posted: an INFO asked for in between would see
        // neither flag, go out and be refused instead of waiting for the re-INVITE.
        SessionLock hold(session);
        session->reinvitePosted = 0;
        if (session->dialogBusy) {
            // The call timer fires again in 500 ms.
            head->postingTick =
                GetNonZeroTickCount() + kReinviteBusyRetryMs - static_cast<DWORD>(block->sessionExpirySec) * 1000u;
            return done();
        }
        session->dialogBusy = 1;
    }
    auto notSent = [&]() {
        {
            SessionLock hold(session);
            session->dialogBusy = 0;
        }
        done();
    };
    GetLocalIpAddress(sip.localAddress, sizeof sip.localAddress);
    vq::sip::StackLock stack(sip.sip);
    osip_message_t* m = nullptr;
    if (eXosip_call_build_request(sip.sip, block->dialogId, "INVITE", &m) != OSIP_SUCCESS || !m) {
        stack.unlock();
        return notSent();
    }
    nat->localVideoPort = block->localVideoPort;
    nat->localAudioPort = block->localAudioPort;
    callIdText(m, block->callIdText, sizeof block->callIdText);
    PrepareMediaAddresses(block, sip.localAddress, sip.logPrefix, 0, 0, services());
    if (!attachOffer(m, *block, sip.localAddress, session)) {
        osip_message_free(m);
        stack.unlock();
        return notSent();
    }
    const uint32_t now = GetNonZeroTickCount();
    PendingRequestRecord* rec = NewPendingRequest(head, head->replyQueue, now, head->sequence, REQ_REINVITE, m);
    const int tid = eXosip_call_send_request(sip.sip, block->dialogId, m);
    stack.unlock();
    if (tid <= 0) {
        free(rec);
        return notSent();
    }
    copy->reinviteOpen = 1;
    head->postingTick = now;
    if (!rec || !ListAppend(sip.pending[PENDING_INVITE], rec, sizeof *rec)) free(rec);
    LogMessage("%s >>> RE-INVITE", sip.logPrefix);
    LogMessage("%s     Local SIP Address = %s , Local SIP Port = %d", sip.logPrefix, sip.localAddress, sip.sipPort);
    LogMessage("%s     Remote SIP Address = %s , Remote SIP Port = %d", sip.logPrefix, sip.start.sipServerAddress,
               sip.start.sipServerPort);
    LogMessage("%s     RE-INVITE: Local Mode = %s, Local Nat Type = %d", sip.logPrefix, OfferLocalMode(*block),
               block->natType);
    LogMessage("%s     RE-INVITE: Local IP address = %s, video Port = %d, audio Port = %d", sip.logPrefix,
               block->mediaAddress, block->videoPort, block->audioPort);
    done();
}

void onReinviteAnswered(SipThreadContext& sip, eXosip_event_t* e, PendingRequestRecord* rec) {
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    CallCopyRecord* copy = nullptr;
    // A 2xx is acknowledged whatever it holds.
    auto ack = [&]() { sendAcks(sip, e->did, 1); };
    if (!FindCall(sip.callList, rec->replyQueue, &call, &session, &copy, nullptr)) return ack();
    clearSessionFlags(session);
    copy->reinviteOpen = 0;
    const osip_message_t* resp = e->response;
    sdp_message_t* sdp = MessageSdp(resp);
    if (!sdp) {
        LogMessage("%s (RE-INVITE without sdp) return 2xx", sip.logPrefix);
        return ack();
    }
    AnswerSdp a;
    const int32_t parsed = ParseAnswerSdp(sdp, &a);
    sdp_message_free(sdp);
    if (parsed != ANSWER_OK) {
        LogMessage("%s GetMediaParams() errno = %d", sip.logPrefix, parsed);
        return ack();
    }
    LogMessage("%s     RE-INVITE: Forward-Flags = %s, Remote Nat Type = %s, Remote mode = %s", sip.logPrefix,
               headerValue(resp, "Forward-Flags"), headerValue(resp, "Nattype"), headerValue(resp, "Localmode"));
    LogMessage("%s     RE-INVITE: Session Id = %u", sip.logPrefix, a.sessionId);
    LogMessage("%s     RE-INVITE: Remote video IP address = %s, video Port = %d", sip.logPrefix, a.videoAddress,
               a.videoPort);
    LogMessage("%s     RE-INVITE: Remote audio IP address = %s, audio Port = %d", sip.logPrefix, a.audioAddress,
               a.audioPort);
    {
        SessionLock hold(session);
        if (session->frameSizeIndex != a.frameSizeIndex) session->frameSizeIndex = a.frameSizeIndex;
        if (session->frameRate != a.frameRate) session->frameRate = a.frameRate;
        if (session->pTime != a.pTime) session->pTime = a.pTime;
        if (session->sessionId != a.sessionId) {
            session->sessionId = a.sessionId;
            copy->call.offerSessionId = a.sessionId;
            postToThread(session->videoThreadId, REQ_VIDEO_SESSION_ID, static_cast<WPARAM>(a.sessionId));
            postToThread(session->audioThreadId, REQ_AUDIO_SESSION_ID, static_cast<WPARAM>(a.sessionId));
        }
        if (!session->previousVideoPort || !session->previousVideoAddress[0]) {
            session->previousVideoPort = session->videoPort;
            CopyText(session->previousVideoAddress, session->videoAddress);
        }
        if (!session->previousAudioPort || !session->previousAudioAddress[0]) {
            session->previousAudioPort = session->audioPort;
            CopyText(session->previousAudioAddress, session->audioAddress);
        }
    }
    ack();
    bool announce = false;
    {
        SessionLock hold(session);
        char fourth[kSecurityTextSize];
        const int32_t wasEncrypted = session->videoEncrypted;
        int32_t encrypted = 0;
        if (!a.videoSecurityInfo[0] || strcmp(a.videoSecurityInfo, "None") == 0) {
            session->securityTexts[0][0] = '\0';
        } else {
            encrypted = readSecurity(session, a.videoSecurityInfo, fourth, sizeof fourth);
        }
        if (encrypted) {
            if (!wasEncrypted || strcmp(fourth, session->securityTexts[0]) != 0) {
                session->keyReady = 0;
                announce = true;
            }
        } else {
            session->securityTexts[1][0] = session->securityTexts[2][0] = '\0';
            clearKeys(session);
        }
        session->videoEncrypted = encrypted;
    }
    if (announce) PostMessageA(call->controlWindow, WM_CAM_ENCRYPTED, 1, 0);
}

void onInviteAnswer(SipThreadContext& sip, eXosip_event_t* e) {
    PendingRequestRecord* rec = FindPendingAnswer(sip.pending[PENDING_INVITE], e, "INVITE", 1);
    // A call given up here before its answer (BYE while ringing, receive threads that failed) is
    // acknowledged and ended in its dialog; it sets up nothing.
    if (abandonedCalls().erase(e->cid) != 0) {
        free(rec);
        sendAcks(sip, e->did, kAckCopies);
        terminateCall(sip, e->cid, e->did);
        LogMessage("%s <<< 200 OK of a call given up: ACK and BYE", sip.logPrefix);
        return;
    }
    if (!rec) {
        sendAcks(sip, e->did, 1); // a 2xx is acknowledged in any case
        return;
    }
    if (rec->requestCode == REQ_REINVITE)
        onReinviteAnswered(sip, e, rec);
    else
        onInviteAnswered(sip, e, rec);
    free(rec);
}

// ---- REQ_BYE ----------------------------------------------------------------------------------------

// BYE in the dialog; 0 sent (its pending record kept), -1 not.
int32_t SendBye(SipThreadContext& sip, ByeBlock* bye) {
    vq::sip::StackLock stack(sip.sip);
    osip_message_t* m = nullptr;
    if (eXosip_call_build_request(sip.sip, bye->dialogId, "BYE", &m) != OSIP_SUCCESS || !m) {
        stack.unlock();
        return -1;
    }
    if (bye->b2b.flag) {
        char value[kSipTextSize];
        if (B2BAuthorization(bye->b2b.user, bye->b2b.password, value, sizeof value) >= 0)
            osip_message_set_header(m, "User-Authorization", value);
        memset(value, 0, sizeof value);
        osip_message_set_header(m, "Userext", "Reserved");
    }
    if (!bye->oemId[0]) CopyText(bye->oemId, "0");
    osip_message_set_header(m, "OEMID", bye->oemId);
    RequestHead* head = &bye->head;
    PendingRequestRecord* rec =
        NewPendingRequest(head, head->replyQueue, GetNonZeroTickCount(), head->sequence, head->operation, m);
    const int tid = eXosip_call_send_request(sip.sip, bye->dialogId, m);
    stack.unlock();
    if (tid <= 0) {
        free(rec);
        return -1;
    }
    if (!rec || !ListAppend(sip.pending[PENDING_BYE], rec, sizeof *rec)) free(rec);
    return 0;
}

void handleBye(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* bye = reinterpret_cast<ByeBlock*>(head);
    SetSipLogAccount(sip, bye->cameraAccount);
    CallRecord* call = nullptr;
    SessionStateRecord* session = nullptr;
    CallCopyRecord* copy = nullptr;
    NatKeepAliveRecord* nat = nullptr;
    if (!FindCall(sip.callList, head->replyQueue, &call, &session, &copy, &nat)) {
        ReplyEngineRequest(head, RPL_BYE, SIP_RESULT_BYE_FAILED);
        CloseEngineRequest(head);
        SetSipLogAccount(sip, nullptr);
        return;
    }
    // What the BYE ends is read under the block's lock; stopping the media threads (a bounded join
    // of each) holds no lock of the block, so the control can end its request meanwhile. The call
    // is ended in the stack either way; only a current request is answered.
    const int32_t sequence = head->sequence;
    const int32_t callState = bye->callState, dialogId = bye->dialogId, callId = bye->callId;
    CloseEngineRequest(head);
    clearSessionFlags(session);
    nat->active = 0;
    clearCallCopy(copy);
    StopMediaThreads(call);
    LockRequestBlock(head);
    const bool current = head->sequence == sequence;
    if (dialogId > 0 || callId > 0) {
        switch (callState) {
        case CALL_IDLE:
            if (current) ReplyEngineRequest(head, RPL_BYE, SIP_RESULT_DONE);
            break;
        case CALL_INVITING:
            abandonCall(sip, callId, dialogId);
            if (current) ReplyEngineRequest(head, RPL_BYE, SIP_RESULT_DONE);
            break;
        default:
            if (current && SendBye(sip, bye) == 0) {
                LogMessage("%s >>> BYE", sip.logPrefix);
            } else {
                terminateCall(sip, callId, dialogId);
                if (current) ReplyEngineRequest(head, RPL_BYE, SIP_RESULT_BYE_FAILED);
            }
            break;
        }
    }
    CloseEngineRequest(head);
    SetSipLogAccount(sip, nullptr);
}

void onByeAnswer(SipThreadContext& sip, eXosip_event_t* e, bool success) {
    FifoList* list = sip.pending[PENDING_BYE];
    if (!success && sip.challengeAnswered) {
        if (PendingRequestRecord* rec = FindPendingAnswer(list, e, "BYE", 0)) ++rec->cseqNumber;
        return;
    }
    PendingRequestRecord* rec = FindPendingAnswer(list, e, "BYE", 1);
    if (!rec) return;
    if (success) LogMessage("%s <<< 200 OK(BYE) ", sip.logPrefix);
    SessionStateRecord* session = nullptr;
    FindCall(sip.callList, rec->replyQueue, nullptr, &session, nullptr, nullptr);
    clearSessionFlags(session);
    if (rec->requestCode == REQ_BYE && rec->requestBlock) {
        const int32_t result = success ? SIP_RESULT_DONE : failureResult(e);
        LockRequestBlock(rec->requestBlock);
        if (rec->requestBlock->sequence == rec->sequence) {
            rec->requestBlock->replyValid = 1;
            LocalPostMessage(rec->replyQueue, RPL_BYE, static_cast<WPARAM>(static_cast<intptr_t>(result)),
                             rec->sequence, nullptr, 0, 0, 0);
        }
        UnlockRequestBlock(rec->requestBlock);
    }
    free(rec);
}

// ---- The camera's BYE ----------------------------------------------------------------------------

void onCallClosed(SipThreadContext& sip, eXosip_event_t* e) {
    LogMessage("%s <<< --- EXOSIP_CALL_CLOSED ---\n", sip.logPrefix);
    if (e->request && methodIs(e, "BYE")) {
        vq::sip::StackLock stack(sip.sip);
        osip_message_t* answer = nullptr;
        if (eXosip_call_build_answer(sip.sip, e->tid, 200, &answer) == OSIP_SUCCESS && answer)
            eXosip_call_send_answer(sip.sip, e->tid, 200, answer);
        else
            eXosip_call_send_answer(sip.sip, e->tid, 400, nullptr);
        stack.unlock();
    }
    char callId[kSipTextSize];
    callIdText(e->request, callId, sizeof callId);
    if (!callId[0]) return;
    FifoList* list = sip.callList;
    WaitForSingleObject(list->mutex, INFINITE);
    for (FifoNode* n = list->head; n; n = (n->newer == n ? nullptr : n->newer)) {
        auto* call = static_cast<CallRecord*>(n->data);
        if (!call || !call->callCopy || strcmp(call->callCopy->call.callIdText, callId) != 0) continue;
        clearCallCopy(call->callCopy);
        StopMediaThreads(call);
        PostMessageA(call->controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(CAM_EXCEPTION_CAMERA_ENDED), 0);
        Sleep(0);
        clearSessionFlags(call->sessionState);
        break;
    }
    ReleaseMutex(list->mutex);
}

class EngineCalls final : public SipCallHandler {
public:
    void OnCallRequest(SipThreadContext& sip, uint32_t code, WPARAM wParam, LPARAM lParam) override {
        switch (code) {
        case REQ_INVITE:
            handleInvite(sip, wParam, lParam);
            return;
        case REQ_BYE:
            handleBye(sip, wParam, lParam);
            return;
        case REQ_REINVITE:
            handleReinvite(sip, wParam, lParam);
            return;
        default:
            return;
        }
    }

    bool OnCallEvent(SipThreadContext& sip, eXosip_event_t* e) override {
        switch (e->type) {
        case EXOSIP_CALL_PROCEEDING:
        case EXOSIP_CALL_RELEASED:
            return true;
        case EXOSIP_CALL_RINGING:
            onRinging(sip, e);
            return true;
        case EXOSIP_CALL_ANSWERED:
            if (!methodIs(e, "INVITE")) return false;
            onInviteAnswer(sip, e);
            return true;
        case EXOSIP_CALL_REDIRECTED:
        case EXOSIP_CALL_REQUESTFAILURE:
        case EXOSIP_CALL_SERVERFAILURE:
        case EXOSIP_CALL_GLOBALFAILURE:
        case EXOSIP_CALL_NOANSWER:
        case EXOSIP_CALL_TIMEOUT:
            if (!methodIs(e, "INVITE")) return false;
            onInviteFailure(sip, e);
            return true;
        case EXOSIP_CALL_MESSAGE_ANSWERED:
        case EXOSIP_CALL_MESSAGE_REDIRECTED:
        case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
        case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
        case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
            if (!methodIs(e, "BYE")) return false;
            onByeAnswer(sip, e, e->type == EXOSIP_CALL_MESSAGE_ANSWERED);
            return true;
        case EXOSIP_CALL_CLOSED:
            onCallClosed(sip, e);
            return true;
        default:
            return false;
        }
    }

    void OnSipThreadEnd(SipThreadContext& sip) override {
        FifoList* list = sip.callList;
        if (!list) return;
        WaitForSingleObject(list->mutex, INFINITE);
        for (FifoNode* n = list->head; n; n = (n->newer == n ? nullptr : n->newer))
            if (auto* call = static_cast<CallRecord*>(n->data)) StopMediaThreads(call);
        ReleaseMutex(list->mutex);
        abandonedCalls().clear();
    }
};

} // namespace

void SetCallSettings(const CallSettings& settings) {
    g_settings = settings;
}

SipCallHandler& EngineCallHandler() {
    static EngineCalls handler;
    return handler;
}

void StopMediaThreads(CallRecord* call) {
    SessionStateRecord* s = call ? call->sessionState : nullptr;
    if (!s) return;
    char prefix[kLogPrefixSize];
    DWORD videoId = 0, audioId = 0;
    HANDLE videoThread = nullptr, audioThread = nullptr;
    {
        SessionLock hold(s);
        snprintf(prefix, sizeof prefix, "SipProc-%s:", s->cameraAccount);
        videoId = s->videoThreadId;
        videoThread = s->videoThread;
        audioId = s->audioThreadId;
        audioThread = s->audioThread;
        if (!videoId) {
            s->callActive = 0;
            clearAddresses(s);
        }
    }
    if (videoId) {
        postToThread(videoId, REQ_VIDEO_EXIT, 0);
        joinReceiveThread(s, videoThread, &SessionStateRecord::videoReady, "recv video", prefix);
        SessionLock hold(s);
        s->videoThread = nullptr;
        s->lossPercent = 0;
        s->statistics[0] = s->statistics[1] = 0;
        s->videoThreadId = 0;
        s->localVideoPort = 0;
        s->audioStarted = 0;
        s->forwardMode = 0;
        s->callActive = 0;
        s->frameRate = 0;
        s->frameSizeIndex = 0;
        clearAddresses(s);
        s->cameraAccount[0] = s->cameraSerial[0] = '\0';
        s->securityTexts[0][0] = '\0';
        s->videoEncrypted = 0;
        s->keyReady = 0;
        memset(s->desKey, 0, sizeof s->desKey);
        memset(s->desIv, 0, sizeof s->desIv);
    }
    if (call->talkCapture && call->talkCapture->TalkRunning()) call->talkCapture->EnableTalk(false);
    if (audioId || audioThread) {
        postToThread(audioId, REQ_AUDIO_EXIT, 0);
        joinReceiveThread(s, audioThread, &SessionStateRecord::audioReady, "recv audio", prefix);
        SessionLock hold(s);
        s->audioThread = nullptr;
        s->audioThreadId = 0;
        s->localAudioPort = 0;
        s->audioSession = nullptr;
    }
    // Each list out of its slot under the slot's mutex, then destroyed: whoever comes second (the
    // audio thread's own end) finds the slot empty.
    TakeSlotList(call, ReceiveSlot::kAudioPlayList);
    TakeSlotList(call, ReceiveSlot::kAudioRecordingList);
}
