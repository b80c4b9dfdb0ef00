// The frame every scripting method shares: the busy status, the MESSAGE and INFO request blocks,
// the wait for the reply while the host's window keeps working, and the reply as the result.
#include <cstdio>
#include <cstring>

#include "CtlModule.h"
#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/RequestRules.h"
#include "w32/winuser.h"

namespace ctl {

namespace {

// Length of one polling turn, used by the reply wait, the dialog wait, the tick retry and each try
// of EndRequest.
constexpr DWORD kPollMs = 10;
// Upper end of the code range that WaitEngineReply drains while it polls; a queued message with a
// higher code is left alone by that drain.
constexpr uint32_t kLastControlCode = 512; // codes of the engine's replies and requests
constexpr DWORD kDialogWaitCapMs = 3000;
constexpr DWORD kReinviteSleepMs = 250;

// Guarded by g_clockLock. CallTick and CallSleep copy the function pointer under the lock and call
// it after letting go, so a long sleep does not hold up other threads that need the clock.
CallClock g_clock;
std::mutex g_clockLock;

// Words of each MESSAGE operation's parameters.
int32_t messageParamWords(int32_t operation) {
    // The count is in 4-byte words and says how much BuildMessageRequest reads from the caller's
    // pointer: operation 18 gives 33 words, so 132 bytes must be readable there. An operation that
    // is not listed gives 0 and nothing is copied. A new operation with parameters needs its count
    // here and must stay within the area asserted below.
    switch (operation) {
    case 2:
    case 4:
    case 6:
    case 32:
    case 38:
        return 2;
    case 8:
    case 16:
    case 22:
        return 1;
    case 18:
        return 33;
    case 20:
        return 39;
    case 23:
        return 113;
    case 24:
        return 369;
    case 34:
        return 35;
    case 36:
    case 37:
        return 376;
    case 39:
        return 323;
    case 40:
        return 67;
    default:
        return 0;
    }
}

// Every count fits the block's area.
static_assert(sizeof(MessageParams) >= 376 * 4, "MESSAGE parameter area");
static_assert(sizeof(OpConfigText) == 376 * 4, "configuration text and its length");
static_assert(sizeof(OpPan) == 72, "pan parameters");

// Handles at most one message for any window of the calling thread, so a crowded queue cannot keep
// a waiting loop from checking its deadline. Dispatching runs window procedures, so host code may
// run inside the wait.
void pumpOneWindowMessage() {
    MSG m{};
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

} // namespace

void SetCallClock(const CallClock& clock) {
    std::lock_guard<std::mutex> hold(g_clockLock);
    g_clock = clock;
}

// The result is never 0. A tick of 0, which GetTickCount passes through when it wraps, is read
// again after a short sleep; a clock stuck at 0 ends the loop after 100 turns with 1.
DWORD CallTick() {
    DWORD (*tick)() = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_clockLock);
        tick = g_clock.tick;
    }
    for (int turn = 0; turn < 100; ++turn) {
        const DWORD t = tick ? tick() : GetTickCount();
        if (t != 0) return t;
        CallSleep(kPollMs);
    }
    return 1;
}

void CallSleep(DWORD ms) {
    void (*sleep)(DWORD) = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_clockLock);
        sleep = g_clock.sleep;
    }
    if (sleep)
        sleep(ms);
    else
        Sleep(ms);
}

// ---- Busy status and modes ----------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::AcquireIdleStatus(int32_t concurrent) {
    // The two modes use different pairs of acquire and release functions, so ReleaseIdleStatus
    // must be given the same mode. The operation count goes up only after the status was obtained;
    // a refused call returns 0 and has nothing to give back.
    const int32_t got = concurrent ? LocalAcquireAppIdleStatusEx(1) : LocalAcquireAppIdleStatus(0);
    if (!got) return 0;
    LocalStepAcquireOpCountEx(1);
    return 1;
}

void CCtlQORVIpcamCtrl::ReleaseIdleStatus(int32_t concurrent) {
    // The count goes down only when the status was really released, which keeps it in step with
    // the increment in AcquireIdleStatus.
    const int32_t released = concurrent ? LocalReleaseAppIdleStatusEx() : LocalReleaseAppIdleStatus();
    if (released) LocalStepAcquireOpCountEx(-1);
}

// The mode can change while a call runs, so callers read it once, keep it in a local and pass that
// same value to both acquire and release.
int32_t CCtlQORVIpcamCtrl::ConcurrentMode() const {
    std::lock_guard<std::mutex> hold(Statics().concurrentLock);
    return Statics().concurrentMode;
}

int32_t CCtlQORVIpcamCtrl::BlockingMode() const {
    std::lock_guard<std::mutex> hold(Statics().blockingLock);
    return Statics().blockingMode;
}

// ---- Replies ------------------------------------------------------------------------------------

void CCtlQORVIpcamCtrl::FlushReplies(uint32_t code) {
    // The range runs from code to code, so replies of other kinds stay in the queue.
    LocalFlushMessageQueue(state_.controlWindow, code, code, 0, 0);
}

// Polls the control's queue until the reply with this code and sequence arrives; returns 1 with
// its values, or 0 after the timeout. The caller must not hold the request block's mutex
// meanwhile, since the wait can last for seconds. With pump set, each turn also handles one window
// message and delivers engine events.
int32_t CCtlQORVIpcamCtrl::WaitEngineReply(uint32_t code, int32_t sequence, DWORD timeoutMs, bool pump, int32_t* value,
                                           LPARAM* second) {
    const HWND window = state_.controlWindow;
    auto take = [&](bool anyCode) {
        // anyCode: the oldest message of the control's codes, dropped unless it is the reply.
        for (int guard = 0; guard < 4096; ++guard) {
            // Two ways of looking: with anyCode the filter is 0 to 512 and one message is taken
            // per turn; without it the filter is the wanted code alone, and up to 4096 outdated
            // replies are skipped in one go.
            LocalMessage m{};
            const uint32_t lo = anyCode ? 0 : code, hi = anyCode ? kLastControlCode : code;
            if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, window, lo, hi, 0, 0, POSTBOX_PM_REMOVE))
                return false;
            // A reply to an earlier request carries another sequence and is dropped. An lParam of
            // 0 is accepted for any sequence, which is why callers flush old replies before they
            // post.
            const bool current = m.msg == code && (sequence == kAnySequence || m.lParam == sequence || m.lParam == 0);
            if (current) {
                // Narrowing to 32 bits keeps the sign, so a negated status posted as a WPARAM
                // comes out negative again.
                if (value) *value = static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
                if (second) *second = m.lParam;
                return true;
            }
            if (anyCode) return false; // one message a turn
        }
        return false;
    };
    const DWORD start = CallTick();
    for (;;) {
        // The unsigned difference stays right when the tick wraps: from 0xFFFFFFF0 to 0x10 is 32
        // ms. At the deadline one last look goes straight to the wanted code, so a reply still
        // queued behind other messages is not lost.
        if (CallTick() - start > timeoutMs) return take(false) ? 1 : 0;
        CallSleep(kPollMs);
        if (take(true)) return 1;
        if (pump) {
            pumpOneWindowMessage();
            DeliverEngineEvents(1); // an exception held back comes round again here
        }
    }
}

// Without pump the thread simply blocks until the request has ended. With it, the wait is cut into
// tries of kPollMs with one window message handled between them, so the host's window keeps
// responding.
void CCtlQORVIpcamCtrl::EndRequest(RequestHead* block, bool pump) {
    if (!pump) {
        EndEngineRequest(block);
        return;
    }
    while (!TryEndEngineRequest(block, kPollMs))
        pumpOneWindowMessage();
}

// ---- Request blocks ------------------------------------------------------------------------------

void CCtlQORVIpcamCtrl::AddressRequest(RequestHead& head) {
    // The reply queue must be the window that FlushReplies and WaitEngineReply read. These fields
    // are set for each request because endRequest blanks the block afterwards, keeping just its
    // mutex, control and sequence.
    head.control = this;
    head.replyQueue = state_.controlWindow;
    head.postingTick = CallTick();
}

// Two sources are merged: server names, addresses and ports come from the account's service
// record, while the client account, password and OEM id come from the default configuration.
void CCtlQORVIpcamCtrl::FillServerFields(SipServerFields& to, const DeviceServiceRecord& server) const {
    const DefaultConfig& c = state_.defaultConfig;
    CopyText(to.sipServerName, server.sipServerName);
    CopyText(to.sipDomain, server.sipDomain);
    CopyText(to.sipServerAddress, server.sipServerAddress);
    to.sipServerPort = server.sipServerPort;
    CopyText(to.stunServerAddress, server.stunServerAddress);
    to.stunServerPort = server.stunServerPort;
    CopyText(to.clientAccount, c.clientAccount);
    CopyText(to.clientPassword, c.clientPassword);
    CopyText(to.oemId, c.oemId);
}

// Fills the shared MESSAGE block; the caller holds its mutex. All checks come before the first
// write to the block, so a refusal leaves its fields as they were. Returns 0 or a negative
// CtlResultCode.
int32_t CCtlQORVIpcamCtrl::BuildMessageRequest(int32_t operation, const char* account, const void* params) {
    if (!Statics().sipReady || !state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!state_.b2bMode && state_.registration.status != 1) return CTL_ERROR_NOT_REGISTERED;
    DeviceServiceRecord server{};
    if (FindSipServerConfig(account, &server) != 0) return CTL_ERROR_NO_SERVER_DATA;

    MessageBlock& b = state_.message;
    AddressRequest(b.head);
    b.head.operation = operation;
    CopyText(b.cameraAccount, account);
    FillServerFields(b.server, server);
    b.b2b.flag = state_.b2bMode;
    {
        // The session-state mutex is taken while the block's mutex is held. Code here must keep to
        // that order; the reverse could deadlock with this path.
        HeldMutex hold(state_.sessionState.mutex);
        CopyText(b.b2b.user, state_.secrets.b2bUser);
        CopyText(b.b2b.password, state_.secrets.b2bPassword);
    }
    if (params) {
        // Here params must point to an OpConfigText. Text and length are copied field by field
        // instead of as raw words.
        if (operation == 36 || operation == 37) {
            const auto* from = static_cast<const OpConfigText*>(params);
            CopyText(b.params.config.text, from->text);
            b.params.config.length = from->length;
        } else if (const int32_t words = messageParamWords(operation)) {
            memcpy(&b.params, params, static_cast<size_t>(words) * 4);
        }
    }
    return 0;
}

// The INFO counterpart of BuildMessageRequest, with the caller holding the INFO block's mutex. It
// also demands a connected call, since an INFO travels inside that call's dialog.
int32_t CCtlQORVIpcamCtrl::BuildInfoRequest(int32_t operation, const char* account, const void* params) {
    if (!Statics().sipReady || !state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!state_.b2bMode && state_.registration.status != 1) return CTL_ERROR_NOT_REGISTERED;
    int32_t callState = 0, answered = 0, dialog = 0;
    {
        // Takes a consistent snapshot of the call and lets its mutex go before the session-state
        // mutex is needed.
        HeldMutex hold(state_.call.head.mutex);
        callState = state_.call.callState;
        answered = state_.call.head.replyValid;
        dialog = state_.call.dialogId;
    }
    if (callState != CALL_CONNECTED) return CTL_ERROR_NO_CALL;
    DeviceServiceRecord server{};
    if (FindSipServerConfig(account, &server) != 0) return CTL_ERROR_NO_SERVER_DATA;

    InfoBlock& b = state_.info;
    AddressRequest(b.head);
    b.head.operation = operation;
    // The dialog id is copied only when the call block holds a valid reply; otherwise the field
    // keeps the value it had.
    if (answered) b.dialogId = dialog;
    b.b2b.flag = state_.b2bMode;
    {
        HeldMutex hold(state_.sessionState.mutex);
        CopyText(b.b2b.user, state_.secrets.b2bUser);
        CopyText(b.b2b.password, state_.secrets.b2bPassword);
    }
    CopyText(b.oemId, state_.defaultConfig.oemId);
    // The operation decides what params must point to, and the size copied is that of the
    // destination member. A null pointer copies nothing, and operations not listed ignore params.
    switch (operation) {
    case 2:
    case 24:
        if (params) memcpy(&b.params.pan, params, sizeof b.params.pan);
        break;
    case 16:
    case 18:
        if (params) memcpy(&b.params.valueStep, params, sizeof b.params.valueStep);
        break;
    case 8:
    case 20:
        if (params) memcpy(&b.params.value, params, sizeof b.params.value);
        break;
    case 22:
        // Cleared first so that nothing of an earlier, longer text remains, and so that null
        // params mean an empty effect.
        memset(b.params.visualEffect, 0, sizeof b.params.visualEffect);
        if (params) CopyText(b.params.visualEffect, static_cast<const char*>(params));
        break;
    case 23:
        memset(&b.params.linkStatus, 0, sizeof b.params.linkStatus);
        if (params) memcpy(&b.params.linkStatus, params, sizeof b.params.linkStatus);
        break;
    default:
        break;
    }
    return 0;
}

// ---- The frames ---------------------------------------------------------------------------------

int32_t CCtlQORVIpcamCtrl::MessageCall(int32_t operation, const char* account, const void* params, char* text,
                                       size_t size, bool takeBusy) {
    // Runs one MESSAGE request from checks to result: build and post under the block's mutex, then
    // wait without it. With takeBusy false the busy status is neither taken nor released here.
    // Once it is taken, each return path must release it in the mode read at the start.
    AFX_MANAGE_STATE(CtlModule());
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!account || !*account) {
        LogMessage("%s [MESSAGE]---invalid parameters!", "IEProc:");
        return CTL_ERROR_ARGUMENT;
    }
    const int32_t concurrent = ConcurrentMode();
    if (takeBusy && !AcquireIdleStatus(concurrent)) return CTL_ERROR_BUSY;
    {
        HeldMutex hold(state_.message.head.mutex);
        const int32_t built = BuildMessageRequest(operation, account, params);
        if (built < 0) {
            LogMessage("%s [MESSAGE]---err:%d!", "IEProc:", built);
            if (takeBusy) ReleaseIdleStatus(concurrent);
            return built;
        }
        // Must come before the post: a late reply to a timed-out request could otherwise be taken
        // for this one, above all one whose lParam is 0.
        FlushReplies(RPL_MESSAGE);
        // PostEngineRequest takes the block's mutex again, which a Win32 mutex allows the thread
        // that owns it.
        PostEngineRequest(Statics().sipWindow, REQ_MESSAGE, &state_.message.head);
    }
    const int32_t result = WaitMessageReply(text, size);
    if (takeBusy) ReleaseIdleStatus(concurrent);
    return result;
}

int32_t CCtlQORVIpcamCtrl::InfoCall(int32_t operation, const char* account, const void* params, char* text, size_t size,
                                    bool takeBusy) {
    // Like MessageCall, but the post may have to wait until the dialog is free, so building and
    // posting are separate steps with the mutex released between them.
    AFX_MANAGE_STATE(CtlModule());
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!account || !*account) {
        LogMessage("%s [INFO]---invalid parameters!", "IEProc:");
        return CTL_ERROR_ARGUMENT;
    }
    const int32_t concurrent = ConcurrentMode();
    if (takeBusy && !AcquireIdleStatus(concurrent)) return CTL_ERROR_BUSY;
    int32_t built = 0;
    int32_t sequence = 0;
    {
        HeldMutex hold(state_.info.head.mutex);
        built = BuildInfoRequest(operation, account, params);
        // Read together with the build, because the post below happens without the block's mutex
        // and still has to carry this request's sequence.
        sequence = state_.info.head.sequence;
    }
    if (built < 0) {
        LogMessage("%s [INFO]---err:%d!", "IEProc:", built);
        if (takeBusy) ReleaseIdleStatus(concurrent);
        return built;
    }
    // One dialog request at a time: wait for the SIP thread's INFO or re-INVITE to be answered.
    const int64_t half = (static_cast<int64_t>(state_.configTimeoutMs) + 1) / 2;
    // Half the configured timeout, rounded up, with 3000 ms as the cap and as the fallback for
    // zero or negative settings: 5000 gives 2500, 10000 gives 3000, 0 gives 3000. The 64-bit sum
    // avoids overflow at the largest setting.
    const DWORD limit = half < 1 || half > kDialogWaitCapMs ? kDialogWaitCapMs : static_cast<DWORD>(half);
    const DWORD first = CallTick();
    for (;;) {
        bool reinvite = false;
        {
            // Both flags are tested and the request is posted under one hold of the lock, so a
            // thread that changes them under it cannot slip in between.
            HeldMutex hold(state_.sessionState.mutex);
            if (!state_.sessionState.dialogBusy && !state_.sessionState.reinvitePosted) {
                // Posted as PostEngineRequest does, without taking the block's mutex under the
                // session-state lock (the SIP thread takes them the other way round).
                FlushReplies(RPL_INFO);
                LocalPostMessage(Statics().sipWindow, REQ_INFO, reinterpret_cast<WPARAM>(&state_.info.head), sequence,
                                 nullptr, 0, static_cast<uint32_t>(sequence), 0);
                break;
            }
            reinvite = state_.sessionState.reinvitePosted != 0;
        }
        // A posted re-INVITE is polled at the slower pace. The limit is checked after the sleep,
        // so the flags are looked at at least once and the wait can run over by about one sleep.
        // No window messages are handled in this loop.
        CallSleep(reinvite ? kReinviteSleepMs : kPollMs);
        if (CallTick() - first > limit) {
            if (takeBusy) ReleaseIdleStatus(concurrent);
            return CTL_ERROR_BUSY;
        }
    }
    const int32_t result = WaitInfoReply(text, size);
    if (takeBusy) ReleaseIdleStatus(concurrent);
    return result;
}

// ---- The waits ----------------------------------------------------------------------------------

namespace {

// The MESSAGE reply area as the result of its operation.
int32_t messageResult(const MessageBlock& b, char* text, size_t size) {
    MessageReply r{};
    // Without a valid reply the blank one is used, so the operation still gives a result, made of
    // empty fields.
    if (b.head.replyValid) r = b.reply;
    auto put = [&](const char* format, auto... values) {
        // snprintf cuts the text to the buffer and terminates it. With no buffer the text is
        // dropped and the result stays the same.
        if (text && size) snprintf(text, size, format, values...);
    };
    // Operations that read one number return it as the result; the others write their fields to
    // text and return 0. Each field in the # formats is followed by its separator, the last one
    // too: values 3 and 7 give "3#7#". Callers parse these strings, so order and separators must
    // stay.
    switch (b.head.operation) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
    case 17:
    case 21:
        return r.value;
    case 19: {
        const OpMotionAlert& a = r.motionAlert;
        put("%d#%s#%s#%d#%d#%d#%d#%d#%d#", a.enabled, a.startTime, a.stopTime, a.interval, a.left, a.top, a.right,
            a.bottom, a.sensitivity);
        return 0;
    }
    case 23:
        put("%d#%s#%s#%s#", r.firmware.value, r.firmware.manufacturer, r.firmware.model, r.firmware.currentVersion);
        return 0;
    case 25:
    case 35:
        put("%d#%d#", r.values[0], r.values[1]);
        return 0;
    case 33: {
        const OpDigitalLine& d = r.digitalLine;
        put("%d#%d#%s#%s#%d#", d.line, d.value, d.startTime, d.stopTime, d.interval);
        return 0;
    }
    case 36:
        put("%s", r.text);
        return 0;
    case 39:
        put("%d\r\n%d\r\n%d\r\n%s", r.recordingList.code, r.recordingList.flags, r.recordingList.encoding,
            r.recordingList.itemLines);
        return 0;
    case 40:
        put("%d\r\n%d\r\n%d\r\n", r.storage.unit, r.storage.usedSpace, r.storage.availableSpace);
        return 0;
    default:
        return 0;
    }
}

int32_t infoResult(const InfoBlock& b, char* text, size_t size) {
    InfoReply r{};
    if (b.head.replyValid) r = b.reply;
    // Same scheme as messageResult; operation 21 is the one that answers with text.
    switch (b.head.operation) {
    case 1:
    case 3:
    case 7:
    case 9:
    case 17:
    case 19:
        return r.value;
    case 21:
        if (text && size) snprintf(text, size, "%s", r.text);
        return 0;
    default:
        return 0;
    }
}

// The result of a reply value: 1 the block's answer, other values of 0 or above -1, negative ones
// as they are.
template <class Block, class Read>
int32_t endRequest(Block& block, uint32_t code, DWORD timeoutMs, bool pump, CCtlQORVIpcamCtrl& control, Read read,
                   char* text, size_t size) {
    int32_t sequence = 0;
    {
        HeldMutex hold(block.head.mutex);
        sequence = block.head.sequence;
    }
    int32_t value = 0;
    int32_t result = CTL_ERROR_TIMEOUT;
    // Waits with the block's mutex free, so that the other thread can get at the block to answer.
    if (control.WaitEngineReply(code, sequence, timeoutMs, pump, &value, nullptr)) {
        if (value == 1) {
            HeldMutex hold(block.head.mutex);
            result = read(block, text, size);
        } else {
            // Examples: 0 or 5 becomes -1, while -15 is passed on as -15.
            result = value >= 0 ? CTL_ERROR_FAILED : value;
        }
    }
    HeldMutex hold(block.head.mutex);
    // Done after a timeout too. If request 7 timed out, the block now stands at 8, and a late
    // reply carrying 7 no longer matches in WaitEngineReply.
    ++block.head.sequence;
    // The request fields and the reply area go; the block's own identity stays.
    const HANDLE mutex = block.head.mutex;
    void* owner = block.head.control;
    const int32_t next = block.head.sequence;
    // This also wipes the account passwords the build step copied in. The mutex handle is
    // overwritten as well, so it must be saved before this line and put back after it.
    block = Block{};
    block.head.mutex = mutex;
    block.head.control = owner;
    block.head.sequence = next;
    return result;
}

} // namespace

// Finishes a MESSAGE request that has already been posted, and resets its block. The text is
// emptied first, so a timeout, a failure or an operation that answers a number leaves an empty
// string.
int32_t CCtlQORVIpcamCtrl::WaitMessageReply(char* text, size_t size) {
    if (text && size) text[0] = '\0';
    // At least 5 seconds: a setting of 2000 waits 5000, one of 8000 waits 8000.
    const DWORD timeout = static_cast<DWORD>(state_.configTimeoutMs < 5000 ? 5000 : state_.configTimeoutMs);
    // Window messages are handled during the wait unless blocking mode is on.
    return endRequest(state_.message, RPL_MESSAGE, timeout, !BlockingMode(), *this, messageResult, text, size);
}

// Same contract as WaitMessageReply, for the INFO block and its reply code.
int32_t CCtlQORVIpcamCtrl::WaitInfoReply(char* text, size_t size) {
    if (text && size) text[0] = '\0';
    const DWORD timeout = static_cast<DWORD>(state_.configTimeoutMs < 5000 ? 5000 : state_.configTimeoutMs);
    return endRequest(state_.info, RPL_INFO, timeout, !BlockingMode(), *this, infoResult, text, size);
}

} // namespace ctl
