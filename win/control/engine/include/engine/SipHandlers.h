// What the SIP thread lends the parts that plug into it: its state (SipThreadContext), the
// handler of calls (INVITE, BYE, re-INVITE and the call events), the handler of requests that
// arrive outside a dialog (camera notifications), and the operation tables of the MESSAGE and INFO
// commands. They are set before the thread starts; the thread reads them once at its start and
// calls them on its own thread only, with no lock of its own held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sip/eXosip.h"

#include "engine/EngineRecords.h"
#include "engine/EngineUtil.h"
#include "engine/FifoList.h"

// The five pending-request lists, by the kind of request they hold.
enum PendingListKind : int32_t {
    PENDING_REGISTER = 0, // REQ_REGISTER, REQ_UNREGISTER
    PENDING_INVITE = 1,   // REQ_INVITE, REQ_REINVITE
    PENDING_MESSAGE = 2,  // REQ_MESSAGE
    PENDING_INFO = 3,     // REQ_INFO
    PENDING_BYE = 4,      // REQ_BYE
    PENDING_LIST_COUNT = 5,
};

constexpr size_t kLogPrefixSize = 320;
constexpr size_t kSipPortTextSize = 16;

// The state of the one SIP thread of the process. It lives in static storage for the life of the
// module, so that records the thread hands out (the media start records) outlive it.
struct SipThreadContext {
    eXosip_t* sip; // every call is made under eXosip_lock
    HWND hiddenWindow;
    FifoList* callList; // CallRecord
    FifoList* pending[PENDING_LIST_COUNT];
    SipThreadStartRecord start;        // the copy the thread took
    char threadPrefix[kLogPrefixSize]; // "SipProc-<thread id>:"
    char logPrefix[kLogPrefixSize];    // the thread prefix, or "SipProc-<account>:" inside a request
    char localAddress[kIpTextSize];
    int32_t sipPort;
    int32_t b2bMode;                         // from the start record, replaced by each call block's flag
    char registrationAddress[kIpTextSize];   // SipIpAddr of the first REGISTER answer that had one
    char registrationPort[kSipPortTextSize]; // SipPort likewise
    MediaStartRecord mediaStart[2];          // video, audio
    int32_t natReady;
    int32_t loop; // 1 while the main loop runs
    // For the event being handled: 1 when it was a 401 or 407 that the stack answered by repeating
    // the request with credentials (so it is not the request's outcome).
    int32_t challengeAnswered;
    // The clock of the thread's passes (pending expiry, call timers); the system's unless a test
    // gives one.
    EngineClock clock;
};

// ---- Calls ---------------------------------------------------------------------------------------
// The INVITE, BYE and re-INVITE requests and the call events. The SIP thread answers what the
// handler leaves: an incoming INVITE 603, a re-INVITE of the camera 488, its requests inside a call
// 501 (OPTIONS 200), its BYE 200; other events are logged.
class SipCallHandler {
public:
    virtual ~SipCallHandler() = default;
    // REQ_INVITE, REQ_BYE and REQ_REINVITE as taken from the queue (the head rule is the handler's).
    virtual void OnCallRequest(SipThreadContext& sip, uint32_t code, WPARAM wParam, LPARAM lParam) = 0;
    // An event of a call or of a request inside one, except the answers to INFO (the SIP thread's).
    // true when handled.
    virtual bool OnCallEvent(SipThreadContext& sip, eXosip_event_t* event) = 0;
    // The thread ends (REQ_SIP_EXIT): stop the receive threads of every call, without any BYE,
    // before the call records are freed. Runs once, with the call list still whole.
    virtual void OnSipThreadEnd(SipThreadContext& sip) = 0;
};

// ---- Requests outside a dialog (camera notifications) --------------------------------------------
class SipRequestHandler {
public:
    virtual ~SipRequestHandler() = default;
    // A new request outside any dialog; the handler answers it. false: the SIP thread answers 501.
    virtual bool OnNewRequest(SipThreadContext& sip, eXosip_event_t* event) = 0;
};

// ---- MESSAGE and INFO commands -------------------------------------------------------------------
// The body of a request is at most this many characters; a longer one is never sent (cut, it
// would be broken XML): the request fails with -17 (MESSAGE) or -18 (INFO).
constexpr int32_t kSipCommandBodyMax = 1499;

enum SipCommandMethod : int32_t { SIP_COMMAND_MESSAGE = 0, SIP_COMMAND_INFO = 1 };

// One operation of a method. Called with the request block's mutex held; block is the
// MessageBlock or InfoBlock.
struct SipCommandOperation {
    int32_t operation; // the block's operation word
    int32_t reads;     // 1: the answer's body is parsed into the reply area; 0: a 2xx is the result
    // Writes the body into body (capacity bytes); the body's full length (snprintf's rule: a
    // result of capacity or more means it did not fit), 0 when there is none, negative on failure.
    int32_t (*writeBody)(const RequestHead* block, char* body, size_t capacity);
    // reads = 1: reads the answer's body into the block's reply area. 0 understood, else -1.
    int32_t (*parseReply)(RequestHead* block, const char* body, size_t length);
    // After a 2xx that was answered 1, with the session state of the block's control (INFO; may be
    // NULL) locked: e.g. the new frame size. May be NULL.
    void (*afterSuccess)(RequestHead* block, SessionStateRecord* session);
};

// Installs the table of a method (the array must live as long as the thread); NULL removes it.
void SetSipCommandOperations(SipCommandMethod method, const SipCommandOperation* table, size_t count);
const SipCommandOperation* FindSipCommandOperation(SipCommandMethod method, int32_t operation);

// NULL removes a handler.
void SetSipCallHandler(SipCallHandler* handler);
void SetSipRequestHandler(SipRequestHandler* handler);
SipCallHandler* GetSipCallHandler(void);
SipRequestHandler* GetSipRequestHandler(void);

// ---- What handlers use ---------------------------------------------------------------------------
// Fills the SIP identifiers of record from message: Via branch (first Via), From tag, To tag,
// Call-ID, CSeq number and method. -1 for a missing argument, else 0.
int32_t CopyDialogIds(const osip_message_t* message, PendingRequestRecord* record);
// A zeroed record filled with the arguments and the identifiers of the request about to be sent,
// appended to list. 1 done, 0 when memory or CopyDialogIds fails.
int32_t AddPendingRequest(FifoList* list, RequestHead* block, HWND replyQueue, uint32_t tick, int32_t sequence,
                          int32_t requestCode, const osip_message_t* sentMessage);
// The record alone (heap, zeroed, filled), for a request about to be sent: it is appended once the
// send succeeded, freed otherwise. NULL when memory or CopyDialogIds fails.
PendingRequestRecord* NewPendingRequest(RequestHead* block, HWND replyQueue, uint32_t tick, int32_t sequence,
                                        int32_t requestCode, const osip_message_t* message);
// Removes and frees every record older than the expiry (the tick now minus its tick > 59999 ms).
void ExpirePendingRequests(FifoList* list, DWORD now);
// Clears the block reference of every record whose reply queue is window: its answers are only
// logged (a registration among them is removed from the stack).
void DetachListItems(FifoList* list, HWND window);
// The record of an answer (the identifiers of response, else of request), the kinds the caller
// asks for only (cseqMethod equal); removed from the list when remove is set. NULL when none.
// A record found without removal stays in the list and is the caller's to read on this thread.
PendingRequestRecord* FindPendingAnswer(FifoList* list, const eXosip_event_t* event, const char* cseqMethod,
                                        int32_t remove);
// The call record of control window key and its session state, call copy and NAT keep-alive
// records; 1 when all four exist, else 0. The outs may be NULL.
int32_t FindCall(FifoList* callList, HWND key, CallRecord** call, SessionStateRecord** session, CallCopyRecord** copy,
                 NatKeepAliveRecord** natKeepAlive);
// The SIP thread's local IPv4 address: the VQ_SIP_LOCAL_IP setting when it names a dotted quad,
// else the stack's guess. The text written (possibly empty).
const char* GetLocalIpAddress(char* buffer, size_t size);
// Takes the local address again (before each INVITE, re-INVITE and MESSAGE) into sip.localAddress
// and has the stack's Via and Contact carry it.
void RefreshSipLocalAddress(SipThreadContext& sip);
// The prefix "SipProc-<account>:" for a request of that account, or back to the thread's.
void SetSipLogAccount(SipThreadContext& sip, const char* account);
