#pragma once
// The SIP event thread of the camera SDK. It owns the SIP stack and the one thread that drives
// it: requests queued from the main thread are sent on the next turn, answers are matched to the
// request they belong to, registrations and calls the stack accepted are remembered, digest
// challenges are answered with the request's credentials, open calls are refreshed by re-INVITE,
// and every outcome goes to the delegate on the main thread as a SipRespMsg.
//
// Locks, always taken in this order: the request-queue lock (requestArray, sentRequestArray,
// currentRegisterArray), the call-list lock (currentInviteArray), the stack lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "session/Dict.h"
#include "session/SipMsg.h"

struct eXosip_t;
struct eXosip_event;
struct osip_message;
typedef struct osip_message osip_message_t;

namespace vq::sdk {

// Result codes in SipRespMsg::error.
enum SipResultCode : int32_t {
    kSipResultOk = 0,
    kSipRegisterBuildFailed = 1,
    kSipRegisterSendFailed = 2,
    kSipRegisterAnswerFailed = 3,
    kSipInviteBuildFailed = 4, // also a REGISTER whose content type or body could not be set
    kSipInviteSendFailed = 5,
    kSipInviteAnswerFailed = 6, // also a re-INVITE, and a call time-out
    kSipInfoNoCall = 7,
    kSipInfoBuildFailed = 8,
    kSipInfoSendFailed = 9,
    kSipRequestBuildFailed = 10,
    kSipRequestSendFailed = 11,
    kSipRequestAnswerFailed = 12,
    kSipByeBuildFailed = 14,
    kSipByeSendFailed = 15,
    kSipByeNoCall = 16,
    kSipReInviteBuildFailed = 17,
    kSipReInviteHeaderFailed = 18,
    kSipReInviteTypeFailed = 19,
    kSipReInviteBodyFailed = 20,
    kSipReInviteSendFailed = 21,
    kSipCallEnded = 22, // closed by the peer, or dropped as stale
    kSipInCallAnswerFailed = 23,
};
const char* sipResultName(int32_t code);

class SipOperationDelegate {
public:
    virtual ~SipOperationDelegate() = default;
    virtual void onReceiveSipMsg(const SipRespMsgRef& msg) = 0;
};

class SipOperation {
public:
    // Defaults of the event thread.
    static constexpr int kEventWaitMs = 50;
    static constexpr uint16_t kPortRangeStart = 4000; // local SIP port drawn from [start, end)
    static constexpr uint16_t kPortRangeEnd = 5000;
    static constexpr int kLocalIpBufferSize = 100;

    struct Settings {
        // Address to listen on; empty means the address the stack guesses toward the default route.
        std::string listenAddress;
        uint16_t portStart = kPortRangeStart;
        uint16_t portEnd = kPortRangeEnd;
        // Refresh period of new call records, seconds.
        int64_t reInvitePeriodSec = InviteSession::kDefaultReInvitePeriodSec;
        // Clock for call ages (monotonic); null means the system clock. Borrowed: it must outlive
        // the event thread, which reads it until stopEventThread returns.
        vq::Clock* clock = nullptr;
        // Loop on which onReceiveSipMsg runs; null means the main run loop.
        vq::RunLoop* resultLoop = nullptr;
        // Transaction timer T1 of the stack in ms; 0 keeps the stack's default (tests shorten it).
        int stackT1Ms = 0;
    };

    SipOperation();
    explicit SipOperation(Settings settings);
    ~SipOperation();
    SipOperation(const SipOperation&) = delete;
    SipOperation& operator=(const SipOperation&) = delete;

    void setDelegate(std::shared_ptr<SipOperationDelegate> delegate);
    void startEventThread();
    // Asks the thread to stop and returns once it has shut the stack down.
    void stopEventThread();
    // Validates and queues; true when queued.
    bool addRequest(const SipCmdMsgRef& cmd);
    void abortRegister(const std::string& callId);
    void abortInvite(const std::string& callId);
    void abortInfo(const std::string& callId);
    void abortMessage(const std::string& callId);

    // Asks the stack for its local IPv4 address now; none before the thread started or on failure.
    std::optional<std::string> localIp();
    uint64_t localPort() const { return localPort_.load(); }
    bool listenToLoalAddress();
    bool listenToLocalAddress(const std::string& address, uint16_t andPort);
    void setUserAgent(const std::string& text);
    bool sipThreadIsRunning() const { return sipThreadIsRunning_.load(); }

    // Searches (SIP thread; callers hold the list's lock). Lists are searched from the oldest.
    SipCmdMsgRef searchRequestMsgByAttribute(const Dict& attrs, int32_t andType);
    SipCmdMsgRef searchUnsentRequestMsgByAttribute(const Dict& attrs, int32_t andType);
    InviteSessionRef searchMsgInInviteArrayByAttribute(const Dict& attrs);
    RegisterSessionRef searchMsgInRegisterArrayByAttribute(const Dict& attrs);

    // Sizes of the lists, for tests and diagnostics (take the locks).
    size_t queuedCount();
    size_t pendingCount();
    size_t registrationCount();
    size_t callCount();
    // Copy of the call record of callId (default record when none), for tests.
    std::optional<InviteSession> callRecord(const std::string& callId);

    // Without the thread, for tests and fuzzing (never while the thread runs): the stack made and
    // listening as the thread makes it, one drain of the request queue, and one stack event handed
    // to its handler as the thread hands it. The stack goes with stopEventThread or the object.
    bool openStack();
    void drainQueue();
    void handleEvent(eXosip_event* je);

private:
    // One request: how the stack builds it, what goes on it, and the result code of each step.
    struct Outgoing {
        std::function<int(osip_message_t**)> build; // the stack's build call; negative on failure
        std::function<int(osip_message_t*)> send;   // the stack's send call (takes the message)
        std::function<void()> discard;              // undoes the build when the request is not sent
        std::optional<std::string> callId;          // replaces the Call-ID the stack chose
        const Dict* heads = nullptr;                // extra headers, replacing those of the same name
        std::optional<std::string> contentType, body;
        int32_t buildFailed = 0, headerFailed = 0, typeFailed = 0, bodyFailed = 0, sendFailed = 0;
    };
    struct Sent {
        int32_t code = 0;                 // 0 when it went out
        std::string method, cseq, callId; // of the message as sent
    };
    // What a command puts on its request: its Call-ID (when it names the request's), its extra
    // headers, and the content type and body under "<keyPrefix>contenttype" and "...contentbody";
    // failed is the code of any of these steps.
    Outgoing decorationOf(const SipCmdMsgRef& cmd, const char* keyPrefix, bool withCallId, int32_t failed);
    // Builds, decorates and sends one request with the stack lock held.
    Sent buildDecorateSend(const Outgoing& o);
    // A request handler's end: a failure is reported, a request that went out becomes pending.
    void keepOrReport(const SipCmdMsgRef& cmd, const Sent& sent);

    void sipThread(std::stop_token stop);
    void closeStack();

    void processRegister(const SipCmdMsgRef& cmd);
    void processInvite(const SipCmdMsgRef& cmd);
    void processInfo(const SipCmdMsgRef& cmd, const InviteSessionRef& call);
    void processRequest(const SipCmdMsgRef& cmd);
    void processCancelRegister(const SipCmdMsgRef& cmd);
    void processCancelInvite(const SipCmdMsgRef& cmd);

    void processRegisterSuccess(eXosip_event* je);
    void processRegisterFail(eXosip_event* je);
    void processCallRinging(eXosip_event* je);
    void processCallAnswered(eXosip_event* je);
    void processCallFail(eXosip_event* je);
    void processCallMessageAnswered(eXosip_event* je);
    void processCallMessageFail(eXosip_event* je);
    void processCallClosed(eXosip_event* je);
    void processCallReleased(eXosip_event* je);
    void processMessageNew(eXosip_event* je);
    void processMessageAnswered(eXosip_event* je);
    void processMessageFail(eXosip_event* je);
    void processCallInvite(eXosip_event* je);
    void processCallReinvite(eXosip_event* je);
    void processCallMessageNew(eXosip_event* je);
    void answerRequest(eXosip_event* je, int status);
    void refreshInvite();

    void report(const SipRespMsgRef& r);
    void reportFailure(const SipCmdMsgRef& cmd, int32_t code);
    void useCredentials(const Dict& params);
    bool sendBye(int did);
    int64_t nowSec() const;
    bool removeFrom(std::vector<SipCmdMsgRef>& list, const SipCmdMsgRef& cmd);
    // Takes the request of that type and Call-ID out of the queue, or else out of the sent list.
    // Caller holds queueMu_.
    void withdraw(const std::string& callId, int32_t type);
    SipCmdMsgRef findIn(std::vector<SipCmdMsgRef>& list, const Dict& attrs, int32_t type);

    Settings settings_;
    std::mutex delegateMu_;
    std::shared_ptr<SipOperationDelegate> delegate_;
    std::vector<SipCmdMsgRef> requestArray_;
    std::vector<SipCmdMsgRef> sentRequestArray_;
    std::vector<RegisterSessionRef> currentRegisterArray_;
    std::vector<InviteSessionRef> currentInviteArray_;
    std::string localIp_;
    std::atomic<bool> sipThreadShouldRun_{false};
    std::atomic<bool> sipThreadIsRunning_{false};
    std::jthread thread_;
    std::atomic<uint64_t> localPort_{0};

    std::recursive_mutex queueMu_; // request-queue lock
    std::recursive_mutex callMu_;  // call-list lock
    std::atomic<eXosip_t*> ctx_{nullptr};
    vq::RunLoop* resultLoop_;
    vq::Clock* clock_;
};

} // namespace vq::sdk
