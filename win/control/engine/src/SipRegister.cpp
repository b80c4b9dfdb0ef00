// REGISTER and un-REGISTER of a client account, and their answers.
#include <mxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PostBox/PostBox.h"
#include "XmlText.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/RequestRules.h"
#include "engine/SipThreadParts.h"
#include "sip/StackLock.h"

namespace {

// An expiry of 0 in the block means this value; RegisterExpiry lifts other short or negative
// values to the minimum below.
constexpr int32_t kExpiryDefaultSec = 3600;
constexpr int32_t kExpiryMinimumSec = 100;
constexpr size_t kProxyUriMax = 319;
constexpr size_t kFromUriMax = 575;
constexpr size_t kRegisterBodyMax = 4095;
constexpr size_t kCredentialMax = 255;
constexpr int32_t kNatTypeDefault = 4;
constexpr DWORD kUnsentReplyPauseMs = 1000;

// Joins the opaque text pieces directly below the first element of that name. A missing element
// and an empty one both give an empty string, so callers test for empty and need no second check.
std::string elementText(const xmltext::Document& document, const char* name) {
    mxml_node_t* e = document.first(name);
    std::string text;
    for (mxml_node_t* c = e ? mxmlGetFirstChild(e) : nullptr; c; c = mxmlGetNextSibling(c))
        if (mxmlGetType(c) == MXML_OPAQUE && mxmlGetOpaque(c)) text += mxmlGetOpaque(c);
    return text;
}

// An id of 0 or less does nothing, so callers pass a block's or an event's id without testing it
// first. It takes the stack lock itself.
void removeRegistration(SipThreadContext& sip, int32_t rid) {
    if (rid <= 0) return;
    vq::sip::StackLock stack(sip.sip);
    eXosip_register_remove(sip.sip, rid);
    stack.unlock();
}

// An event without a response is reported as no answer. A response whose status code is not
// positive has no SIP status to convert, so it becomes the general failure.
int32_t statusResult(const eXosip_event_t* e) {
    if (!e->response) return SIP_RESULT_NO_ANSWER;
    return e->response->status_code > 0 ? SipStatusResult(e->response->status_code) : SIP_RESULT_FAILED;
}

// What a reply writer for the REGISTER answers needs.
struct RegisterReply {
    SipThreadContext* sip;
    int32_t result;
    int32_t eventRid;
};

int32_t registeredOk(RequestHead* head, void* argument) {
    auto* r = static_cast<RegisterReply*>(argument);
    // The cast relies on the head being the first member of RegistrationBlock, as do the other
    // casts between the two types here.
    auto* block = reinterpret_cast<RegistrationBlock*>(head);
    LogMessage("%s $REGISTER ACK SUCCESS$ %d  %s---\n", r->sip->logPrefix,
               static_cast<int>(reinterpret_cast<uintptr_t>(block->head.replyQueue)), block->sipAccount);
    return r->result;
}

int32_t plainResult(RequestHead*, void* argument) {
    return static_cast<RegisterReply*>(argument)->result;
}

// Code 36 with its block: the block's registration (else the event's) leaves the stack, then the
// reply when the sequence number still matches.
void endUnregister(SipThreadContext& sip, PendingRequestRecord* rec, int32_t eventRid, int32_t result) {
    auto* block = reinterpret_cast<RegistrationBlock*>(rec->requestBlock);
    // The block is locked just long enough to read its registration id. The lock is dropped before
    // removeRegistration takes the stack lock, so the two are not held together here.
    LockRequestBlock(&block->head);
    // With 7 in the block and 9 in the event, 7 is removed; with 0 in the block, 9 is.
    const int32_t rid = block->registrationId > 0 ? block->registrationId : eventRid;
    UnlockRequestBlock(&block->head);
    removeRegistration(sip, rid);
    RegisterReply reply{&sip, result, eventRid};
    ReplyPendingRequestComputed(rec, RPL_UNREGISTER, plainResult, &reply, rec->sequence);
}

// SendRegister: 0 sent; -1 no proxy or From; -2 the stack could not build it; else the stack's code.
int32_t sendRegister(SipThreadContext& sip, const char* proxy, const char* from, int32_t expiry, const char* user,
                     const char* password, int32_t natType, RegistrationBlock* block, const char* oemId,
                     int32_t sequence) {
    // Both URIs must be non-empty. This is tested before the lock is taken, so nothing has to be
    // undone.
    if (!proxy[0] || !from[0]) return -1;
    expiry = RegisterExpiry(expiry);
    eXosip_t* s = sip.sip;
    // The lock spans adding the credentials, building the request and sending it, so another
    // StackLock holder cannot get in between these steps. Each way out unlocks before it returns.
    vq::sip::StackLock stack(s);
    // The account's own entry is replaced; other accounts of the process keep theirs.
    if (user[0] && password[0]) eXosip_add_authentication_info(s, user, user, password, nullptr, nullptr);
    osip_message_t* reg = nullptr;
    const int rid = eXosip_register_build_initial_register(s, from, proxy, nullptr, expiry, &reg);
    if (rid <= 0 || !reg) {
        stack.unlock();
        return -2;
    }
    // For a REGISTER, head.operation holds the notification bits. With neither bit set the header
    // is left out altogether.
    if (const char* ctype = RegisterCType(block->head.operation)) osip_message_set_header(reg, "CType", ctype);
    char body[kRegisterBodyMax + 1];
    // A body that does not fit gives -1, and the REGISTER then goes out without body and content
    // type instead of failing.
    const int32_t n = WriteRegisterBody(body, sizeof body, oemId, natType);
    if (n > 0) {
        osip_message_set_body(reg, body, static_cast<size_t>(n));
        osip_message_set_content_type(reg, "text/xml");
    }
    // The record is made from the message before the send, because the stack owns reg from the
    // send call on and reg may not be touched afterwards. The request code is taken from the
    // block, and the answer handlers later choose their reply by it.
    PendingRequestRecord* rec = NewPendingRequest(&block->head, block->head.replyQueue, block->head.postingTick,
                                                  sequence, block->head.requestCode, reg);
    const int r = eXosip_register_send_register(s, rid, reg);
    stack.unlock();
    if (r != OSIP_SUCCESS) {
        // The record is not in a list yet, so it is still owned here and has to be freed.
        free(rec);
        return r;
    }
    // The block is marked and given its registration id once the send has succeeded. A later
    // un-REGISTER and endUnregister find the registration by this id.
    block->head.replyValid = 1;
    block->registrationId = rid;
    CopyText(block->registerCallId, rec ? rec->callId : "");
    // A successful append hands the record to the pending list, and OnRegistrationSuccess or
    // OnRegistrationFailure frees it after taking it out. If the append fails it is freed here,
    // yet the result stays 0, since the REGISTER is already on its way.
    if (rec && !ListAppend(sip.pending[PENDING_REGISTER], rec, sizeof *rec)) free(rec);
    return 0;
}

// SendUnregister: 0 sent, -1 not.
int32_t sendUnregister(SipThreadContext& sip, int32_t rid, RegistrationBlock* block, int32_t sequence) {
    eXosip_t* s = sip.sip;
    vq::sip::StackLock stack(s);
    osip_message_t* reg = nullptr;
    // The expiry of 0 is what turns this REGISTER into an un-REGISTER: in SIP it asks the
    // registrar to drop the binding.
    if (eXosip_register_build_register(s, rid, 0, &reg) != OSIP_SUCCESS || !reg) {
        stack.unlock();
        return -1;
    }
    // REQ_UNREGISTER is set explicitly. Both kinds of request wait in the same pending list and
    // are answered as method REGISTER, so this code is what tells them apart when the answer
    // arrives.
    PendingRequestRecord* rec =
        NewPendingRequest(&block->head, block->head.replyQueue, block->head.postingTick, sequence, REQ_UNREGISTER, reg);
    const int r = eXosip_register_send_register(s, rid, reg);
    stack.unlock();
    if (r != OSIP_SUCCESS) {
        free(rec);
        // Build and send failures give the same -1; the caller then removes the registration
        // locally.
        return -1;
    }
    block->head.replyValid = 1;
    if (rec && !ListAppend(sip.pending[PENDING_REGISTER], rec, sizeof *rec)) free(rec);
    return 0;
}

} // namespace

// For example, 0 gives 3600, 60 and -5 give 100, and 7200 stays 7200. The test for 0 has to come
// first, or 0 would be raised to the minimum instead of getting the default.
int32_t RegisterExpiry(int32_t blockExpirySec) {
    if (blockExpirySec == 0) return kExpiryDefaultSec;
    return blockExpirySec < kExpiryMinimumSec ? kExpiryMinimumSec : blockExpirySec;
}

// Both bits give "All", one bit gives its own word, and neither gives null, which sendRegister
// takes as "add no header". Other bits in the selection are ignored.
const char* RegisterCType(int32_t selection) {
    const bool alarms = selection & kNotifyAlarms, adverts = selection & kNotifyAdverts;
    if (alarms && adverts) return "All";
    if (alarms) return "Notify";
    if (adverts) return "Ad";
    return nullptr;
}

int32_t WriteRegisterBody(char* body, size_t capacity, const char* oemId, int32_t natType) {
    // Code page 936 is the Windows GBK page, so the CharSet element follows the system's ANSI code
    // page. An empty or null OEM id is written as "0".
    const int n = snprintf(body, capacity,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ipcam>\r\n<CharSet>%s</CharSet>\r\n"
                           "<OEMID>%s</OEMID>\r\n<DeviceType>2</DeviceType>\r\n<SubType>1</SubType>\r\n"
                           "<nat>%d</nat>\r\n</ipcam>\r\n",
                           GetACP() == 936 ? "GBK" : "ISO-8859-1", oemId && oemId[0] ? oemId : "0", natType);
    // snprintf returns the length it needed, without the terminator. With a capacity of 4096, a
    // text of 4095 characters fits and one of 4096 is refused, so a cut body is not reported as
    // good.
    return n < 0 || static_cast<size_t>(n) >= capacity ? -1 : n;
}

// The result is a set of bits: 1 for an address, 2 for a port, 3 for both, and 0 when the body is
// empty, does not load or names neither.
int32_t ReadRegisterAnswerBody(const char* body, size_t length, char* address, size_t addressSize, char* port,
                               size_t portSize) {
    // Both outputs are emptied first, so a caller finds terminated strings after the early returns
    // too.
    if (address && addressSize) address[0] = '\0';
    if (port && portSize) port[0] = '\0';
    if (!body || length == 0) return 0;
    // Mini-XML reads a terminated text; the body may hold anything, a NUL included.
    const std::string text(body, strnlen(body, length));
    // Loaded below a node of our own, so a body that fails to load leaves nothing behind.
    const xmltext::Document document(text);
    if (!document.tree) return 0;
    int32_t found = 0;
    const std::string a = elementText(document, "SipIpAddr");
    if (!a.empty()) {
        CopyText(address, addressSize, a.c_str());
        found |= 1;
    }
    const std::string p = elementText(document, "SipPort");
    if (!p.empty()) {
        CopyText(port, portSize, p.c_str());
        found |= 2;
    }
    return found;
}

void NoteRegistrationAddress(SipThreadContext& sip, const char* body, size_t length) {
    char address[kIpTextSize];
    char port[kSipPortTextSize];
    const int32_t found = ReadRegisterAnswerBody(body, length, address, sizeof address, port, sizeof port);
    // Only an answer that names the address is looked at (the port follows it).
    if (!(found & 1)) return;
    LogMessage("%s $$$ Current SIP REGISTER IP address:%s", sip.logPrefix, address);
    if (sip.registrationAddress[0] && strcmp(sip.registrationAddress, address) != 0) {
        LogMessage("%s $$$ SIP REGISTER IP address changed!", sip.logPrefix);
    } else {
        CopyText(sip.registrationAddress, address);
        LogMessage("%s $$$ SIP REGISTER IP address unchanged!", sip.logPrefix);
    }
    if (!(found & 2)) return;
    LogMessage("%s $$$ Current SIP REGISTER port:%s", sip.logPrefix, port);
    if (sip.registrationPort[0] && strcmp(sip.registrationPort, port) != 0) {
        LogMessage("%s $$$ SIP REGISTER PORT changed!", sip.logPrefix);
    } else {
        CopyText(sip.registrationPort, port);
        LogMessage("%s $$$ SIP REGISTER PORT unchanged!", sip.logPrefix);
    }
}

// Turns a posted block into a REGISTER. When the send works, no reply is made here: it comes
// later, from OnRegistrationSuccess or OnRegistrationFailure, by way of the pending record. When
// it fails, the reply is made here after a pause.
void HandleRegisterRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    LogMessage("%s recv REGISTER message!", sip.logPrefix);
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* block = reinterpret_cast<RegistrationBlock*>(head);
    // The account is set for the log while this request is handled and reset to null before
    // returning; the early return above comes before it is set.
    SetSipLogAccount(sip, block->sipAccount);
    const SipServerFields& f = block->server;
    char proxy[kProxyUriMax + 1];
    char from[kFromUriMax + 1];
    // The proxy URI uses the server address and the From URI the SIP domain, both with the
    // server's port. snprintf cuts a longer text to the buffer and still terminates it.
    snprintf(proxy, sizeof proxy, "sip:%s:%d", f.sipServerAddress, f.sipServerPort);
    snprintf(from, sizeof from, "sip:%s@%s:%d", f.clientAccount, f.sipDomain, f.sipServerPort);
    char user[kCredentialMax + 1], password[kCredentialMax + 1], oemId[kCredentialMax + 1], stun[kIpTextSize];
    CopyText(user, f.clientAccount);
    CopyText(password, f.clientPassword);
    CopyText(oemId, f.oemId);
    CopyText(stun, f.stunServerAddress);
    // The password never goes to the log.
    LogMessage("%s proxy[%s] from[%s] user[%s]", sip.logPrefix, proxy, from, user);
    LogMessage("%s B2B(%d) stunServerIp[%s] stunPort[%d]\n", sip.logPrefix, sip.b2bMode, stun, f.stunServerPort);
    // The NAT type goes into the XML body. The head's own value counts when forcedNat is set, even
    // if that value is 0.
    const int32_t natType = head->forcedNat ? head->forcedNatType : kNatTypeDefault;
    const int32_t r =
        sendRegister(sip, proxy, from, block->expirySec, user, password, natType, block, oemId, head->sequence);
    memset(password, 0, sizeof password);
    if (r != 0) {
        LogMessage("%s do_initial_register() return %d, err!\n", sip.logPrefix, r);
        // The pause before the failure is answered holds no lock of the block: the control can end
        // its request meanwhile, and an ended one is not answered.
        const int32_t sequence = head->sequence;
        // The sequence number is read before the block is let go, because it may change during the
        // pause.
        CloseEngineRequest(head);
        Sleep(kUnsentReplyPauseMs);
        LockRequestBlock(head);
        // The comparison is made under the lock just retaken, together with the reply. If the
        // request was 12 when posted and the block now says 13, the failure belongs to an ended
        // request and is dropped.
        if (head->sequence == sequence) ReplyEngineRequest(head, RPL_REGISTER, SIP_RESULT_REGISTER_UNSENT);
    } else {
        LogMessage("%s >>> REGISTER ", sip.logPrefix);
    }
    CloseEngineRequest(head);
    SetSipLogAccount(sip, nullptr);
}

// There are three outcomes. Immediate removal drops the registration locally, sends nothing and
// replies done. A sent un-REGISTER is answered later through its pending record. With no valid id,
// or when the send fails, the registration is still removed and the reply says it was unsent.
void HandleUnregisterRequest(SipThreadContext& sip, WPARAM wParam, LPARAM lParam) {
    LogMessage("%s recv UNREGISTER message!", sip.logPrefix);
    RequestHead* head = OpenEngineRequest(wParam, lParam);
    if (!head) return;
    auto* block = reinterpret_cast<RegistrationBlock*>(head);
    SetSipLogAccount(sip, block->sipAccount);
    const int32_t rid = block->registrationId;
    if (block->removeImmediately) {
        removeRegistration(sip, rid);
        LogMessage("%s remove regid: %d", sip.logPrefix, rid);
        ReplyEngineRequest(head, RPL_UNREGISTER, SIP_RESULT_DONE);
    } else if (rid > 0 && sendUnregister(sip, rid, block, head->sequence) == 0) {
        LogMessage("%s >>> UNREGISTER ", sip.logPrefix);
    } else {
        removeRegistration(sip, rid);
        ReplyEngineRequest(head, RPL_UNREGISTER, SIP_RESULT_UNREGISTER_UNSENT);
    }
    CloseEngineRequest(head);
    SetSipLogAccount(sip, nullptr);
}

void OnRegistrationSuccess(SipThreadContext& sip, eXosip_event_t* event) {
    LogMessage("%s <<< --- registered successfully ---\n", sip.logPrefix);
    // The last argument 1 takes the record out of the list, so it is owned here and freed below.
    // OnRegistrationFailure passes 0 where the record has to stay.
    PendingRequestRecord* rec = FindPendingAnswer(sip.pending[PENDING_REGISTER], event, "REGISTER", 1);
    if (rec) {
        RegisterReply reply{&sip, SIP_RESULT_DONE, event->rid};
        if (rec->requestCode == REQ_REGISTER) {
            // A record without a block has nobody left to hold the registration id, so a
            // registration that has just succeeded is removed from the stack again.
            if (rec->requestBlock)
                ReplyPendingRequestComputed(rec, RPL_REGISTER, registeredOk, &reply, 0);
            else
                removeRegistration(sip, event->rid);
        } else if (rec->requestCode == REQ_UNREGISTER) {
            if (rec->requestBlock) {
                endUnregister(sip, rec, event->rid, SIP_RESULT_DONE);
            } else {
                removeRegistration(sip, event->rid);
                LogMessage("%s <<< --- unregistered ok --- remove_reg %d\n", sip.logPrefix, event->rid);
            }
        }
        free(rec);
    }
    // This runs whether or not a record matched, so a successful answer to a REGISTER that has no
    // pending record is looked at as well. osip_message_get_body returns a negative value when
    // there is no body.
    if (event->response) {
        osip_body_t* body = nullptr;
        if (osip_message_get_body(event->response, 0, &body) >= 0 && body && body->body)
            NoteRegistrationAddress(sip, body->body, body->length);
    }
}

void OnRegistrationFailure(SipThreadContext& sip, eXosip_event_t* event) {
    FifoList* list = sip.pending[PENDING_REGISTER];
    // The stack repeats the REGISTER with credentials: the same record answers the next CSeq.
    if (sip.challengeAnswered) {
        // The record stays in the list and only its number moves. If the first REGISTER had CSeq 1
        // and was challenged, the repeat carries 2; without this step its answer would find no
        // record and the request would get no reply.
        if (PendingRequestRecord* rec = FindPendingAnswer(list, event, "REGISTER", 0)) ++rec->cseqNumber;
        return;
    }
    // The result is worked out once and used for both kinds of request below.
    const int32_t result = statusResult(event);
    PendingRequestRecord* rec = FindPendingAnswer(list, event, "REGISTER", 1);
    if (!rec) return;
    RegisterReply reply{&sip, result, event->rid};
    // Nobody waits for this answer, so the registration is dropped whichever kind of request it
    // was.
    if (!rec->requestBlock) {
        removeRegistration(sip, event->rid);
    } else if (rec->requestCode == REQ_REGISTER) {
        ReplyPendingRequestComputed(rec, RPL_REGISTER, plainResult, &reply, rec->sequence);
    } else if (rec->requestCode == REQ_UNREGISTER) {
        // A refused un-REGISTER still removes the registration from the stack; the failure shows
        // only in the result that is replied.
        endUnregister(sip, rec, event->rid, result);
    }
    free(rec);
}
