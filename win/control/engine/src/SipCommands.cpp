// MESSAGE outside a dialog and INFO in the call dialog: the camera commands of the controls, and
// their answers. The bodies and reply readers come from the operation tables (SipHandlers.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/EngineUtil.h"
#include "engine/RequestRules.h"
#include "engine/SipThreadParts.h"
#include "sip/StackLock.h"

namespace {

// These are text lengths without the terminator, so the buffers are declared one longer.
constexpr size_t kUriMax = 575;
constexpr size_t kB2BPartMax = 63;
constexpr size_t kB2BPairMax = 127;
constexpr int32_t kInfoLinkStatusOperation = 23; // the RTP link status report goes as a notification

// The body of an operation, never cut: false when there is none or it is longer than allowed.
bool writeBody(SipThreadContext& sip, SipCommandMethod method, const RequestHead* block, char* body, size_t size,
               int32_t* length) {
    const SipCommandOperation* op = FindSipCommandOperation(method, block->operation);
    body[0] = '\0';
    if (!op || !op->writeBody) return false;
    const int32_t n = op->writeBody(block, body, size);
    // Tested before the buffer size so that an overlong body is logged with its length. The
    // callers' buffers hold kSipCommandBodyMax + 2 bytes, enough for the longest allowed body and
    // its terminator.
    if (n > kSipCommandBodyMax) {
        LogMessage("%s body of operation %d is %d characters, over %d: not sent", sip.logPrefix, block->operation, n,
                   kSipCommandBodyMax);
        return false;
    }
    // A length of size or more means the text did not fit and was cut; zero or less means there is
    // no body to send.
    if (n <= 0 || static_cast<size_t>(n) >= size) return false;
    *length = n;
    return true;
}

// The headers both methods carry: the B2B pair, a CType when given, then OEMID.
bool addCommandHeaders(osip_message_t* m, const B2BFields& b2b, const char* ctype, const char* oemId) {
    if (b2b.flag) {
        char value[kSipTextSize];
        // On false the message stays with the caller, who has to free it.
        if (B2BAuthorization(b2b.user, b2b.password, value, sizeof value) < 0) return false;
        osip_message_set_header(m, "User-Authorization", value);
        // Base64 is easily reversed, so the stack copy of the credentials is wiped once the header
        // is set.
        memset(value, 0, sizeof value);
        osip_message_set_header(m, "Userext", "Reserved");
    }
    if (ctype) osip_message_set_header(m, "CType", ctype);
    osip_message_set_header(m, "OEMID", oemId && oemId[0] ? oemId : "0");
    return true;
}

void setBusy(SessionStateRecord* session, int32_t busy) {
    if (!session) return;
    WaitForSingleObject(session->mutex, INFINITE);
    session->dialogBusy = busy;
    ReleaseMutex(session->mutex);
}

// Finds the session record of a control's call by its window; null when no call matches.
SessionStateRecord* sessionOf(SipThreadContext& sip, HWND control) {
    SessionStateRecord* session = nullptr;
    FindCall(sip.callList, control, nullptr, &session, nullptr, nullptr);
    return session;
}

// Travels through the void* argument of ReplyPendingRequestComputed to the two functions below.
// Only failedResult reads result; answered works out its own.
struct AnswerReply {
    SipCommandMethod method;
    const osip_message_t* response;
    SessionStateRecord* session;
    int32_t result; // failures
};

// A 2xx: the set operations are done; the read operations need a body their parser understands.
int32_t answered(RequestHead* block, void* argument) {
    auto* a = static_cast<AnswerReply*>(argument);
    const int32_t failed = a->method == SIP_COMMAND_MESSAGE ? SIP_RESULT_MESSAGE_FAILED : SIP_RESULT_INFO_FAILED;
    const SipCommandOperation* op = FindSipCommandOperation(a->method, block->operation);
    int32_t result = SIP_RESULT_DONE;
    // Only reading operations look at the body. A missing, empty or unparsable one turns the 2xx
    // into the method's failure result.
    if (op && op->reads) {
        osip_body_t* body = nullptr;
        auto* response = const_cast<osip_message_t*>(a->response);
        if (!response || osip_message_get_body(response, 0, &body) < 0 || !body || !body->body || body->length == 0 ||
            !op->parseReply || op->parseReply(block, body->body, body->length) != 0)
            result = failed;
    }
    // ReplyPendingRequestComputed already holds the block's mutex, so the order is block first,
    // then session. HandleInfoRequest takes them in the same order, and reversing it in one place
    // could deadlock. The session is null for MESSAGE.
    if (result == SIP_RESULT_DONE && op && op->afterSuccess) {
        if (a->session) WaitForSingleObject(a->session->mutex, INFINITE);
        op->afterSuccess(block, a->session);
        if (a->session) ReleaseMutex(a->session->mutex);
    }
    return result;
}

// Runs only while the request is still current, like answered, so an ended one gets no failure
// message.
int32_t failedResult(RequestHead*, void* argument) {
    return static_cast<AnswerReply*>(argument)->result;
}

} // namespace

// Builds the value of a Basic authorization: user "a" and password "b" make "a:b", encoded as
// "YTpi", so out holds "Basic YTpi" and 10 is returned. Returns -1 when encoding fails or the text
// does not fit.
int32_t B2BAuthorization(const char* user, const char* password, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    // Two parts of 63 characters and the colon make 127, exactly kB2BPairMax, so joining them
    // never cuts the pair.
    char u[kB2BPartMax + 1], p[kB2BPartMax + 1], pair[kB2BPairMax + 1];
    CopyText(u, user);
    CopyText(p, password);
    snprintf(pair, sizeof pair, "%s:%s", u, p);
    char encoded[kSipTextSize];
    const int32_t r = Base64EncodeBuffer(pair, static_cast<int32_t>(strlen(pair)), encoded, sizeof encoded, nullptr);
    // Wiped before r is tested, so the plain password is also cleared when encoding fails.
    memset(pair, 0, sizeof pair);
    memset(p, 0, sizeof p);
    if (r != 0) return -1;
    const int n = snprintf(out, size, "Basic %s", encoded);
    memset(encoded, 0, sizeof encoded);
    return n < 0 || static_cast<size_t>(n) >= size ? -1 : n;
}

// Sends one MESSAGE while holding the request block. Failures before or during the send set result
// and are answered at the end; after a successful send the answer comes later from
// OnCommandAnswer, through the pending record.
void HandleMessageRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* block = reinterpret_cast<MessageBlock*>(head);
    SetSipLogAccount(sip, block->cameraAccount);
    const SipServerFields& f = block->server;
    char to[kUriMax + 1], from[kUriMax + 1], route[kUriMax + 1];
    // The To and From addresses use the SIP domain, while the route uses the server address, so
    // the domain need not be the host the request is sent to.
    snprintf(to, sizeof to, "sip:%s@%s:%d", block->cameraAccount, f.sipDomain, f.sipServerPort);
    snprintf(from, sizeof from, "sip:%s@%s:%d", f.clientAccount, f.sipDomain, f.sipServerPort);
    snprintf(route, sizeof route, "sip:%s@%s:%d", block->cameraAccount, f.sipServerAddress, f.sipServerPort);
    char body[kSipCommandBodyMax + 2];
    int32_t length = 0;
    int32_t result = 0;
    if (!writeBody(sip, SIP_COMMAND_MESSAGE, head, body, sizeof body, &length)) {
        result = SIP_RESULT_MESSAGE_FAILED;
    } else {
        RefreshSipLocalAddress(sip);
        // eXosip calls need its lock, and it is held from building the message until the pending
        // record is listed.
        vq::sip::StackLock stack(sip.sip);
        osip_message_t* m = nullptr;
        if (eXosip_message_build_request(sip.sip, &m, "MESSAGE", to, from, route) != OSIP_SUCCESS || !m) {
            result = SIP_RESULT_MESSAGE_FAILED;
        } else if (!addCommandHeaders(m, block->b2b, nullptr, f.oemId)) {
            osip_message_free(m);
            result = SIP_RESULT_MESSAGE_FAILED;
        } else {
            osip_message_set_body(m, body, static_cast<size_t>(length));
            osip_message_set_content_type(m, "text/xml");
            int r = OSIP_SUCCESS;
            // The account's own entry is replaced; other accounts of the process keep theirs.
            if (!block->b2b.flag)
                r = eXosip_add_authentication_info(sip.sip, f.clientAccount, f.clientAccount, f.clientPassword, nullptr,
                                                   nullptr);
            // With the B2B pair in use r is still OSIP_SUCCESS, since no account was registered
            // with the stack.
            if (r != OSIP_SUCCESS) {
                LogMessage("%s Message: add_authentication_info() failed! ret = %d", sip.logPrefix, r);
                osip_message_free(m);
                result = SIP_RESULT_MESSAGE_FAILED;
            } else {
                // Made before the send because the stack takes over m there, so m may be neither
                // read nor freed afterwards.
                PendingRequestRecord* rec =
                    NewPendingRequest(head, head->replyQueue, head->postingTick, head->sequence, REQ_MESSAGE, m);
                if (eXosip_message_send_request(sip.sip, m) <= 0) {
                    LogMessage("%s Message: eXosip_message_send_request() failed!", sip.logPrefix);
                    free(rec);
                    result = SIP_RESULT_MESSAGE_FAILED;
                } else {
                    head->replyValid = 1;
                    // Once appended, the record belongs to the list; otherwise it is freed here,
                    // and free() accepts null.
                    if (!rec || !ListAppend(sip.pending[PENDING_MESSAGE], rec, sizeof *rec)) free(rec);
                }
            }
        }
        stack.unlock();
    }
    // A result of 0 means the request is on its way. The reply goes out before closing because it
    // reads the block's sequence without locking.
    if (result != 0) ReplyEngineRequest(head, RPL_MESSAGE, result);
    CloseEngineRequest(head);
    SetSipLogAccount(sip, nullptr);
}

// Sends one INFO inside the call's dialog and lets only one be outstanding per session. dialogBusy
// is set after the send and cleared by OnCommandAnswer when the matching answer is taken.
void HandleInfoRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* block = reinterpret_cast<InfoBlock*>(head);
    SessionStateRecord* session = sessionOf(sip, head->replyQueue);
    int32_t busy = 0;
    // Without a session record busy stays 0 and the INFO is still tried.
    if (session) {
        WaitForSingleObject(session->mutex, INFINITE);
        busy = session->dialogBusy;
        ReleaseMutex(session->mutex);
    }
    char body[kSipCommandBodyMax + 2];
    int32_t length = 0;
    int32_t result = 0;
    if (busy) {
        result = SIP_RESULT_DIALOG_BUSY;
    } else if (!writeBody(sip, SIP_COMMAND_INFO, head, body, sizeof body, &length)) {
        result = SIP_RESULT_INFO_FAILED;
    } else {
        vq::sip::StackLock stack(sip.sip);
        osip_message_t* m = nullptr;
        if (eXosip_call_build_info(sip.sip, block->dialogId, &m) != OSIP_SUCCESS || !m) {
            result = SIP_RESULT_INFO_FAILED;
        } else {
            const bool ok = addCommandHeaders(
                m, block->b2b, head->operation == kInfoLinkStatusOperation ? "Notify" : nullptr, block->oemId);
            osip_message_set_body(m, body, static_cast<size_t>(length));
            osip_message_set_content_type(m, "text/xml");
            PendingRequestRecord* rec =
                ok ? NewPendingRequest(head, head->replyQueue, head->postingTick, head->sequence, REQ_INFO, m)
                   : nullptr;
            if (!ok) {
                // The stack has not been given m yet, so it is freed here; after a send attempt it
                // must not be.
                osip_message_free(m);
                result = SIP_RESULT_INFO_FAILED;
            } else if (eXosip_call_send_request(sip.sip, block->dialogId, m) <= 0) {
                free(rec);
                result = SIP_RESULT_INFO_FAILED;
            } else {
                head->replyValid = 1;
                // Set only after the send succeeds, so a failed one does not leave the dialog
                // marked busy.
                setBusy(session, 1);
                if (!rec || !ListAppend(sip.pending[PENDING_INFO], rec, sizeof *rec)) free(rec);
            }
        }
        stack.unlock();
    }
    if (result != 0) ReplyEngineRequest(head, RPL_INFO, result);
    CloseEngineRequest(head);
}

// Matches an answer to its pending record and reports it to the control that asked. The record is
// freed here, even if its request has ended in the meantime and no reply is posted.
void OnCommandAnswer(SipThreadContext& sip, SipCommandMethod method, eXosip_event_t* event, int32_t success) {
    FifoList* list = sip.pending[method == SIP_COMMAND_MESSAGE ? PENDING_MESSAGE : PENDING_INFO];
    const char* name = method == SIP_COMMAND_MESSAGE ? "MESSAGE" : "INFO";
    const uint32_t code = method == SIP_COMMAND_MESSAGE ? RPL_MESSAGE : RPL_INFO;
    // The stack repeats the request with credentials: the same record answers the next CSeq.
    if (!success && sip.challengeAnswered) {
        // The last argument 0 leaves the record in the list, unlike the 1 below, which takes it
        // out. A request sent with CSeq 5 is repeated with 6, so the record has to wait for 6.
        if (PendingRequestRecord* rec = FindPendingAnswer(list, event, name, 0)) ++rec->cseqNumber;
        return;
    }
    PendingRequestRecord* rec = FindPendingAnswer(list, event, name, 1);
    if (!rec) return;
    SessionStateRecord* session = method == SIP_COMMAND_INFO ? sessionOf(sip, rec->replyQueue) : nullptr;
    // Cleared before the reply is posted, so a control that reacts with its next INFO is not
    // refused as busy.
    if (method == SIP_COMMAND_INFO) setBusy(session, 0);
    AnswerReply reply{method, event->response, session, 0};
    if (success) {
        ReplyPendingRequestComputed(rec, code, answered, &reply, rec->sequence);
    } else {
        // No response at all gives SIP_RESULT_NO_ANSWER, a positive status such as 404 is
        // translated by SipStatusResult, and other values give SIP_RESULT_FAILED.
        reply.result = !event->response                   ? SIP_RESULT_NO_ANSWER
                       : event->response->status_code > 0 ? SipStatusResult(event->response->status_code)
                                                          : SIP_RESULT_FAILED;
        ReplyPendingRequestComputed(rec, code, failedResult, &reply, rec->sequence);
    }
    free(rec);
}
