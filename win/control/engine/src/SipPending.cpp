// The SIP thread's bookkeeping of sent requests and calls, and the registry of the parts that
// plug into it.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "engine/DebugLog.h"
#include "engine/SipHandlers.h"
#include "sip/StackLock.h"

namespace {

// Both arrays are indexed directly by SipCommandMethod, so the setter and the finder refuse every
// value but MESSAGE and INFO first. The pointers are borrowed: nothing here frees or copies what
// they refer to, so handlers and tables must outlive their use.
struct Registry {
    SipCallHandler* calls = nullptr;
    SipRequestHandler* requests = nullptr;
    const SipCommandOperation* tables[2] = {nullptr, nullptr};
    size_t counts[2] = {0, 0};
};

Registry& registry() {
    // Built on the first call, so a part may register from its own static initialiser whatever the
    // initialisation order.
    static Registry r;
    return r;
}

// A pending record's field from a parsed text, bounded.
void copyField(char* dst, size_t capacity, const char* src, size_t maxChars) {
    // The extra one is room for the terminator: maxChars 10 in a 64-byte field gives 11, in an
    // 8-byte field 8.
    const size_t limit = maxChars + 1 < capacity ? maxChars + 1 : capacity;
    CopyText(dst, limit, src);
}

const char* genericParam(osip_list_t* params, const char* name) {
    for (int i = 0; i < osip_list_size(params); ++i) {
        auto* p = static_cast<osip_generic_param_t*>(osip_list_get(params, i));
        // The result points into the message and lives only as long as it does; a parameter
        // without a value gives null, just as a missing one does.
        if (p && p->gname && osip_strcasecmp(p->gname, name) == 0) return p->gvalue;
    }
    return nullptr;
}

} // namespace

void SetSipCommandOperations(SipCommandMethod method, const SipCommandOperation* table, size_t count) {
    if (method != SIP_COMMAND_MESSAGE && method != SIP_COMMAND_INFO) return;
    registry().tables[method] = table;
    registry().counts[method] = table ? count : 0;
}

const SipCommandOperation* FindSipCommandOperation(SipCommandMethod method, int32_t operation) {
    if (method != SIP_COMMAND_MESSAGE && method != SIP_COMMAND_INFO) return nullptr;
    const SipCommandOperation* t = registry().tables[method];
    // A null table ends the loop before any read, and the first of duplicate operations wins.
    for (size_t i = 0; t && i < registry().counts[method]; ++i)
        if (t[i].operation == operation) return &t[i];
    return nullptr;
}

void SetSipCallHandler(SipCallHandler* handler) {
    registry().calls = handler;
}
void SetSipRequestHandler(SipRequestHandler* handler) {
    registry().requests = handler;
}
SipCallHandler* GetSipCallHandler(void) {
    return registry().calls;
}
SipRequestHandler* GetSipRequestHandler(void) {
    return registry().requests;
}

// Builds the stored record of a sent request as well as the search key of an arriving answer, so
// both sides are cut to the same lengths and compare equal. Missing headers do not fail it; only a
// null argument returns -1.
int32_t CopyDialogIds(const osip_message_t* message, PendingRequestRecord* record) {
    if (!message || !record) return -1;
    auto* m = const_cast<osip_message_t*>(message);
    // The topmost Via is the sender's own, and a response brings its branch back unchanged.
    auto* via = static_cast<osip_via_t*>(osip_list_get(&m->vias, 0));
    const char* branch = via ? genericParam(&via->via_params, "branch") : nullptr;
    copyField(record->viaBranch, sizeof record->viaBranch, branch, kViaBranchMax);
    const char* fromTag = m->from ? genericParam(&m->from->gen_params, "tag") : nullptr;
    CopyText(record->fromTag, fromTag);
    const char* toTag = m->to ? genericParam(&m->to->gen_params, "tag") : nullptr;
    CopyText(record->toTag, toTag);
    char* callId = nullptr;
    if (m->call_id && osip_call_id_to_str(m->call_id, &callId) == 0 && callId) {
        CopyText(record->callId, callId);
        // The text was allocated by osip, so it goes back through osip's own free.
        osip_free(callId);
    } else {
        record->callId[0] = '\0';
    }
    record->cseqNumber = (m->cseq && m->cseq->number) ? atoi(m->cseq->number) : 0;
    CopyText(record->cseqMethod, m->cseq ? m->cseq->method : nullptr);
    return 0;
}

// The caller owns the returned record; the request block is only pointed to.
PendingRequestRecord* NewPendingRequest(RequestHead* block, HWND replyQueue, uint32_t tick, int32_t sequence,
                                        int32_t requestCode, const osip_message_t* message) {
    auto* r = static_cast<PendingRequestRecord*>(calloc(1, sizeof(PendingRequestRecord)));
    if (!r) return nullptr;
    r->requestBlock = block;
    r->replyQueue = replyQueue;
    r->tick = tick;
    r->sequence = sequence;
    r->requestCode = requestCode;
    if (CopyDialogIds(message, r) != 0) {
        free(r);
        return nullptr;
    }
    return r;
}

// Returns 1 on success and 0 on failure, unlike CopyDialogIds. After a 0 the block is still the
// caller's to deal with.
int32_t AddPendingRequest(FifoList* list, RequestHead* block, HWND replyQueue, uint32_t tick, int32_t sequence,
                          int32_t requestCode, const osip_message_t* sentMessage) {
    PendingRequestRecord* r = NewPendingRequest(block, replyQueue, tick, sequence, requestCode, sentMessage);
    if (!r) return 0;
    if (!ListAppend(list, r, sizeof *r)) {
        free(r);
        return 0;
    }
    return 1;
}

void ExpirePendingRequests(FifoList* list, DWORD now) {
    auto expired = [](void* data, void* key) -> int {
        const auto* r = static_cast<const PendingRequestRecord*>(data);
        // Unsigned subtraction survives the tick counter's wrap: tick 0xFFFFFFFB and now 5 give an
        // age of 10. A tick later than now would look very old, so now must not precede the stored
        // ticks.
        return *static_cast<DWORD*>(key) - r->tick > kPendingExpiryMs - 1;
    };
    DWORD key = now;
    // Bounded by the list's length: each round removes one record or ends.
    for (int32_t n = ListGetCount(list); n >= 0; --n) {
        FifoNode* node = ListRemoveFirstMatch(list, &key, expired);
        if (!node) return;
        free(node->data);
        free(node);
    }
}

// Records stay listed, so late answers still find their match, but no longer lead to the leaving
// control's block.
void DetachListItems(FifoList* list, HWND window) {
    if (!list) return;
    WaitForSingleObject(list->mutex, INFINITE);
    // A newest node may link to itself; without this test the walk would never end and would keep
    // the mutex.
    for (FifoNode* n = list->head; n; n = (n->newer == n ? nullptr : n->newer)) {
        auto* r = static_cast<PendingRequestRecord*>(n->data);
        if (r && r->replyQueue == window) r->requestBlock = nullptr;
    }
    ReleaseMutex(list->mutex);
}

// With remove set, the caller receives the record and must free it; otherwise it still belongs to
// the list.
PendingRequestRecord* FindPendingAnswer(FifoList* list, const eXosip_event_t* event, const char* cseqMethod,
                                        int32_t remove) {
    if (!list || !event) return nullptr;
    const osip_message_t* m = event->response ? event->response : event->request;
    PendingRequestRecord key{};
    if (CopyDialogIds(m, &key) != 0) return nullptr;
    // Checked before the search, so an answer to another method removes nothing.
    if (cseqMethod && osip_strcasecmp(key.cseqMethod, cseqMethod) != 0) return nullptr;
    FifoNode* node =
        remove ? ListRemoveFirstMatch(list, &key, PendingRequestMatches) : ListFind(list, &key, PendingRequestMatches);
    if (!node) return nullptr;
    auto* r = static_cast<PendingRequestRecord*>(node->data);
    if (remove) free(node);
    return r;
}

// The outputs are filled even when the result is 0: a call lacking its session record still sets
// *call. The pointers hold until HandleDetachControl frees the record.
int32_t FindCall(FifoList* callList, HWND key, CallRecord** call, SessionStateRecord** session, CallCopyRecord** copy,
                 NatKeepAliveRecord** natKeepAlive) {
    CallRecord k{};
    k.controlWindow = key;
    FifoNode* node = ListFind(callList, &k, CallRecordMatches);
    auto* c = node ? static_cast<CallRecord*>(node->data) : nullptr;
    if (call) *call = c;
    if (session) *session = c ? c->sessionState : nullptr;
    if (copy) *copy = c ? c->callCopy : nullptr;
    if (natKeepAlive) *natKeepAlive = c ? c->natKeepAlive : nullptr;
    return c && c->sessionState && c->callCopy && c->natKeepAlive ? 1 : 0;
}

const char* GetLocalIpAddress(char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    // The setting names the address when the guess (towards the default route) is not the one
    // cameras should see, for instance loopback in tests.
    const char* setting = getenv("VQ_SIP_LOCAL_IP");
    in_addr a{};
    // Only a dotted IPv4 address passes; a host name such as "localhost" falls through to the
    // guess.
    if (setting && inet_pton(AF_INET, setting, &a) == 1) {
        CopyText(buffer, size, setting);
        return buffer;
    }
    char guess[64];
    eXosip_guess_localip(nullptr, AF_INET, guess, sizeof guess);
    CopyText(buffer, size, guess);
    return buffer;
}

void RefreshSipLocalAddress(SipThreadContext& sip) {
    GetLocalIpAddress(sip.localAddress, sizeof sip.localAddress);
    // Before the stack exists only the stored address is refreshed.
    if (!sip.sip) return;
    vq::sip::StackLock stack(sip.sip);
    eXosip_masquerade_contact(sip.sip, sip.localAddress, 0);
    stack.unlock();
}

void SetSipLogAccount(SipThreadContext& sip, const char* account) {
    // Account "1001" gives "SipProc-1001:"; null or empty restores the prefix carrying the thread
    // id.
    if (account && *account)
        snprintf(sip.logPrefix, sizeof sip.logPrefix, "%s%s:", "SipProc-", account);
    else
        CopyText(sip.logPrefix, sip.threadPrefix);
}
