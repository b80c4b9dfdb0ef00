// SipProc: the SIP thread's start, its pass, the requests it keeps for itself, the routing of the
// stack's events, its end; and the start and stop calls of Init and UnInit.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NetUtil/NetUtil.h"
#include "PostBox/PostBox.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/HiddenWindow.h"
#include "engine/SipThread.h"
#include "engine/SipThreadParts.h"
#include "engine/SipTransport.h"
#include "foundation/Random.h"
#include "rtpcore/RtpCore.h"
#include "sip/StackLock.h"

#include "w32/winsock2.h" // last: its socket names are macros

namespace {

constexpr int32_t kRtpPacketListLimit = 256;
constexpr DWORD kStartPollMs = 10;

// The thread's state lives as long as the module: records it handed out stay valid after it.
SipThreadContext g_sip;
std::atomic<int32_t> g_ready{0};
std::atomic<HWND> g_window{nullptr};
std::atomic<int32_t> g_port{0};
std::atomic<DWORD> g_threadId{0};
// Set by a start that gave up waiting: the thread ends at its next step instead of announcing
// itself, so the start can join it before its caller (whose window the record names) goes.
std::atomic<int32_t> g_stop{0};
SipThreadSettings g_settings;
HANDLE g_thread = nullptr; // of the last start; the control's threads only

// The handlers read once at the start, for the thread's whole life.
SipCallHandler* g_calls = nullptr;
SipRequestHandler* g_requests = nullptr;

void freeList(FifoList*& list) {
    if (!list) return;
    ListClear(list);
    CloseHandle(list->mutex);
    free(list);
    list = nullptr;
}

void freeLists(SipThreadContext& sip) {
    freeList(sip.callList);
    for (FifoList*& l : sip.pending)
        freeList(l);
}

bool makeLists(SipThreadContext& sip) {
    sip.callList = ListCreate();
    bool ok = sip.callList != nullptr;
    for (FifoList*& l : sip.pending) {
        l = ListCreate();
        ok = ok && l;
    }
    if (!ok) freeLists(sip);
    return ok;
}

// 4260 + 2 r with r from 1 to 255 drawn from the CSPRNG, then the first free port from there.
int32_t chooseSipPort(SipThreadContext& sip) {
    uint32_t r = 0;
    for (int i = 0; i < 64 && r == 0; ++i)
        r = vq::random32() & 0xFF;
    if (r == 0) r = 1;
    const int32_t first = kSipPortBase + 2 * static_cast<int32_t>(r);
    for (int32_t port = first; port < kSipPortLimit && !g_stop; ++port)
        if (g_settings.probePort(port) == 0) return port;
    if (g_stop) return -1;
    LogMessage("%s Err: Can not choose localport for sip thread. All ports [%d ~ %d] are in use.", sip.logPrefix, first,
               kSipPortLimit);
    return -1;
}

// Start steps 4 to 9; false ends the thread without announcing it.
bool startStack(SipThreadContext& sip, int32_t port) {
    sip.sip = eXosip_malloc();
    if (!sip.sip || eXosip_init(sip.sip) != OSIP_SUCCESS) {
        LogMessage("%s eXosip_init() err!", sip.logPrefix);
        if (sip.sip) eXosip_quit(sip.sip);
        sip.sip = nullptr;
        return false;
    }
    AttachSipTransport(sip.sip);
    ForgetAppliedSignalingEncryption();
    if (g_settings.transactionT1Ms > 0) eXosip_set_option(sip.sip, EXOSIP_OPT_SET_T1, &g_settings.transactionT1Ms);
    RefreshSipLocalAddress(sip); // Via and Contact carry the address the thread reports
    LogMessage("%s Sip localIp: %s\n", sip.logPrefix, sip.localAddress);
    LogMessage("%s Sip localport: %d\n", sip.logPrefix, port);
    if (eXosip_listen_addr(sip.sip, IPPROTO_UDP, nullptr, port, AF_INET, 0) != OSIP_SUCCESS) {
        LogMessage("%s eXosip_listen_addr(port %d) err!\n", sip.logPrefix, port);
        eXosip_quit(sip.sip);
        sip.sip = nullptr;
        return false;
    }
    sip.sipPort = port;
    eXosip_set_user_agent(sip.sip, kSipUserAgent);
    const int one = 1, keepAlive = kSipKeepAliveMs;
    eXosip_set_option(sip.sip, EXOSIP_OPT_DONT_SEND_101, &one);
    eXosip_set_option(sip.sip, EXOSIP_OPT_UDP_KEEP_ALIVE, &keepAlive);
    if (!makeLists(sip)) {
        eXosip_quit(sip.sip);
        sip.sip = nullptr;
        return false;
    }
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's window message queue
    HWND window = CreateHiddenMessageWindow();
    if (!window) {
        LogMessage("%s create sip hide window err!\n", sip.logPrefix);
        freeLists(sip);
        eXosip_quit(sip.sip);
        sip.sip = nullptr;
        return false;
    }
    LocalMessage m{};
    int32_t copied = 0, full = 0;
    LocalPeekMessage(&m, nullptr, 0, &copied, &full, window, 0, 0, 0, 0, 0); // the thread's queue
    LocalFlushMessageQueue(window, 0, 0, 0, 0);
    if (g_stop) { // the start gave up: nothing is announced to a caller that no longer waits
        DestroyWindow(window);
        freeLists(sip);
        eXosip_quit(sip.sip);
        sip.sip = nullptr;
        return false;
    }
    sip.hiddenWindow = window;
    LocalPostMessage(sip.start.controlWindow, NTF_SIP_READY, reinterpret_cast<WPARAM>(window), 0, nullptr, 0, 0, 0);
    Sleep(0);
    g_window = window;
    g_port = port;
    g_threadId = GetCurrentThreadId();
    g_ready = 1;
    sip.loop = 1;
    return true;
}

void endThread(SipThreadContext& sip) {
    // The receive threads stop before their call records go (no BYE is sent).
    if (g_calls) g_calls->OnSipThreadEnd(sip);
    freeLists(sip);
    LocalFlushMessageQueue(sip.hiddenWindow, 0, 0, 0, 0);
    g_window = nullptr;
    DestroyWindow(sip.hiddenWindow);
    sip.hiddenWindow = nullptr;
    eXosip_quit(sip.sip);
    sip.sip = nullptr;
    DeinitWinSocketIntf();
    g_port = 0;
    g_threadId = 0;
    g_ready = 0;
    LogMessage("%s close sip thread,Current PID = %d", sip.threadPrefix, static_cast<int>(GetCurrentThreadId()));
}

bool methodIs(const eXosip_event_t* e, const char* method) {
    return e->request && e->request->sip_method && osip_strcasecmp(e->request->sip_method, method) == 0;
}

void answerCall(SipThreadContext& sip, const eXosip_event_t* e, int status) {
    vq::sip::StackLock stack(sip.sip);
    eXosip_call_send_answer(sip.sip, e->tid, status, nullptr);
    stack.unlock();
}

void logUnknown(SipThreadContext& sip, const eXosip_event_t* e) {
    LogMessage("%s <<< recieved unknown eXosip event(type, did, cid) = (%d, %d, %d)", sip.logPrefix,
               static_cast<int>(e->type), e->did, e->cid);
}

bool toCalls(SipThreadContext& sip, eXosip_event_t* e) {
    return g_calls && g_calls->OnCallEvent(sip, e);
}

} // namespace

void RunSipPass(SipThreadContext& sip) {
    MaintainPendingLists(sip);
    MSG msg;
    if (PeekMessageA(&msg, sip.hiddenWindow, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    RunCallTimers(sip);
    LocalMessage m{};
    int32_t copied = 0, full = 0;
    if (LocalPeekMessage(&m, nullptr, 0, &copied, &full, sip.hiddenWindow, 0, kSipQueueCodeMax, 0, 0,
                         POSTBOX_PM_REMOVE))
        DispatchSipRequest(sip, m.msg, m.wParam, m.lParam);
    eXosip_event_t* event = eXosip_event_wait(sip.sip, 0, kSipEventWaitMs);
    if (!event) {
        vq::sip::StackLock stack(sip.sip);
        eXosip_automatic_refresh(sip.sip);
        stack.unlock();
        return;
    }
    sip.challengeAnswered = 0;
    const int status = event->response ? event->response->status_code : 0;
    if (event->request && (status == 401 || status == 407)) {
        Sleep(kChallengePauseMs);
        vq::sip::StackLock stack(sip.sip);
        sip.challengeAnswered = eXosip_default_action(sip.sip, event) == OSIP_SUCCESS;
        stack.unlock();
    } else {
        vq::sip::StackLock stack(sip.sip);
        eXosip_automatic_action(sip.sip);
        stack.unlock();
    }
    DispatchSipEvent(sip, event);
    eXosip_event_free(event);
}

int32_t ProbeUdpPort(int32_t port) {
    if (port <= 0 || port > 65535) return -1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const int r = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    closesocket(s);
    return r == 0 ? 0 : -1;
}

const char* SplitAtSeparator(const char* text, const char* separator, char* buffer, size_t size) {
    if (buffer && size) memset(buffer, 0, size);
    if (!text || !*text) return nullptr;
    const char* at = (separator && *separator) ? strstr(text, separator) : nullptr;
    const size_t n = at ? static_cast<size_t>(at - text) : strlen(text);
    if (buffer && size) memcpy(buffer, text, n < size - 1 ? n : size - 1);
    return at ? at + strlen(separator) : nullptr;
}

void SetSipThreadSettings(const SipThreadSettings& settings) {
    g_settings = settings;
    if (!g_settings.probePort) g_settings.probePort = ProbeUdpPort;
}

void HandleDetachRequests(SipThreadContext& sip, WPARAM wParam) {
    HWND window = reinterpret_cast<HWND>(wParam);
    // Only the requests of the control that leaves; the others' answers still arrive.
    for (FifoList* list : sip.pending)
        DetachListItems(list, window);
    LocalPostMessage(window, RPL_DETACH_REQUESTS, 0, 0, nullptr, 0, 0, 0);
}

void HandleMediaSettings(SipThreadContext& sip, WPARAM wParam) {
    auto* settings = reinterpret_cast<const MediaSettingsRecord*>(wParam);
    if (!settings) return;
    // Texts are taken up to their capacity, terminated.
    auto copyInto = [](CallRecord* dst, const MediaSettingsRecord* src) {
        *dst = *src;
        dst->sipServerAddress[sizeof dst->sipServerAddress - 1] = '\0';
        dst->sipDomain[sizeof dst->sipDomain - 1] = '\0';
        dst->sipServerName[sizeof dst->sipServerName - 1] = '\0';
        dst->stunServerAddress[sizeof dst->stunServerAddress - 1] = '\0';
        dst->clientAccount[sizeof dst->clientAccount - 1] = '\0';
        dst->clientPassword[sizeof dst->clientPassword - 1] = '\0';
    };
    int32_t result = kEngineReplyOk;
    CallRecord key{};
    key.controlWindow = settings->controlWindow;
    WaitForSingleObject(sip.callList->mutex, INFINITE);
    FifoNode* node = ListFind(sip.callList, &key, CallRecordMatches);
    if (node && node->data) {
        // A control's second settings update its record: one record per control.
        copyInto(static_cast<CallRecord*>(node->data), settings);
    } else {
        auto* call = static_cast<CallRecord*>(calloc(1, sizeof(CallRecord)));
        if (call) copyInto(call, settings);
        if (!call || !ListAppend(sip.callList, call, sizeof *call)) {
            free(call);
            result = kEngineReplyNone;
        }
    }
    ReleaseMutex(sip.callList->mutex);
    LocalPostMessage(settings->controlWindow, RPL_MEDIA_SETTINGS, static_cast<WPARAM>(static_cast<intptr_t>(result)), 0,
                     nullptr, 0, 0, 0);
}

void HandleDetachControl(SipThreadContext& sip, WPARAM wParam) {
    HWND window = reinterpret_cast<HWND>(wParam);
    CallRecord key{};
    key.controlWindow = window;
    WaitForSingleObject(sip.callList->mutex, INFINITE);
    FifoNode* node = ListRemoveFirstMatch(sip.callList, &key, CallRecordMatches);
    const int32_t left = ListGetCount(sip.callList);
    ReleaseMutex(sip.callList->mutex);
    if (node) {
        free(node->data);
        free(node);
    }
    LocalPostMessage(window, RPL_DETACH_CONTROL,
                     static_cast<WPARAM>(static_cast<intptr_t>(node ? kEngineReplyOk : kEngineReplyNone)), left,
                     nullptr, 0, 0, 0);
}

void DispatchSipRequest(SipThreadContext& sip, uint32_t code, WPARAM wParam, LPARAM lParam) {
    switch (code) {
    case REQ_REGISTER:
        HandleRegisterRequest(sip, wParam, lParam);
        return;
    case REQ_UNREGISTER:
        HandleUnregisterRequest(sip, wParam, lParam);
        return;
    case REQ_INVITE:
    case REQ_BYE:
    case REQ_REINVITE:
        if (g_calls)
            g_calls->OnCallRequest(sip, code, wParam, lParam);
        else
            LogMessage("%s request %u dropped: no call handler", sip.logPrefix, code);
        return;
    case REQ_INFO:
        HandleInfoRequest(sip, wParam, lParam);
        return;
    case REQ_MESSAGE:
        HandleMessageRequest(sip, wParam, lParam);
        return;
    case REQ_SIP_EXIT:
        LogMessage("%s >>> exit sip thread", sip.logPrefix);
        sip.loop = 0;
        return;
    case REQ_DETACH_REQUESTS:
        HandleDetachRequests(sip, wParam);
        return;
    case REQ_MEDIA_SETTINGS:
        HandleMediaSettings(sip, wParam);
        return;
    case REQ_DETACH_CONTROL:
        HandleDetachControl(sip, wParam);
        return;
    default:
        return;
    }
}

void DispatchSipEvent(SipThreadContext& sip, eXosip_event_t* e) {
    switch (e->type) {
    case EXOSIP_REGISTRATION_SUCCESS:
        OnRegistrationSuccess(sip, e);
        return;
    case EXOSIP_REGISTRATION_FAILURE:
        OnRegistrationFailure(sip, e);
        return;
    case EXOSIP_CALL_PROCEEDING:
    case EXOSIP_CALL_RELEASED:
        toCalls(sip, e);
        return;
    case EXOSIP_MESSAGE_ANSWERED:
    case EXOSIP_MESSAGE_REDIRECTED:
    case EXOSIP_MESSAGE_REQUESTFAILURE:
    case EXOSIP_MESSAGE_SERVERFAILURE:
    case EXOSIP_MESSAGE_GLOBALFAILURE:
        if (methodIs(e, "MESSAGE"))
            OnCommandAnswer(sip, SIP_COMMAND_MESSAGE, e, e->type == EXOSIP_MESSAGE_ANSWERED);
        else
            logUnknown(sip, e);
        return;
    case EXOSIP_CALL_MESSAGE_ANSWERED:
    case EXOSIP_CALL_MESSAGE_REDIRECTED:
    case EXOSIP_CALL_MESSAGE_REQUESTFAILURE:
    case EXOSIP_CALL_MESSAGE_SERVERFAILURE:
    case EXOSIP_CALL_MESSAGE_GLOBALFAILURE:
        if (methodIs(e, "INFO"))
            OnCommandAnswer(sip, SIP_COMMAND_INFO, e, e->type == EXOSIP_CALL_MESSAGE_ANSWERED);
        else if (!toCalls(sip, e))
            logUnknown(sip, e);
        return;
    case EXOSIP_MESSAGE_NEW: {
        if (g_requests && g_requests->OnNewRequest(sip, e)) return;
        vq::sip::StackLock stack(sip.sip);
        eXosip_message_send_answer(sip.sip, e->tid, 501, nullptr);
        stack.unlock();
        return;
    }
    default:
        break;
    }
    if (toCalls(sip, e)) return;
    logUnknown(sip, e);
    // What no part takes up is answered, so that it does not hold a slot of the stack.
    switch (e->type) {
    case EXOSIP_CALL_INVITE:
        answerCall(sip, e, 603); // the client calls cameras; it takes no calls
        return;
    case EXOSIP_CALL_REINVITE:
        answerCall(sip, e, 488); // the call keeps the media of the client's own offer
        return;
    case EXOSIP_CALL_MESSAGE_NEW:
        answerCall(sip, e, methodIs(e, "OPTIONS") ? 200 : 501);
        return;
    case EXOSIP_CALL_CLOSED:
        answerCall(sip, e, 200);
        return;
    default:
        return;
    }
}

DWORD WINAPI SipProc(LPVOID startRecord) {
    SipThreadContext& sip = g_sip;
    memset(&sip, 0, sizeof sip);
    if (!TakeSipThreadStartRecord(static_cast<SipThreadStartRecord*>(startRecord), &sip.start)) return 1;
    snprintf(sip.threadPrefix, sizeof sip.threadPrefix, "%s%d:", "SipProc-", static_cast<int>(GetCurrentThreadId()));
    CopyText(sip.logPrefix, sip.threadPrefix);
    sip.b2bMode = sip.start.b2bMode;
    g_calls = GetSipCallHandler();
    g_requests = GetSipRequestHandler();
    ConfigureMaxRecvPacketListInSystem(kRtpPacketListLimit);
    ConfigureDisableBuiltInSeqNrProcessingFlags(1);
    // The socket interface is up from the start: the port probe already opens sockets.
    InitWinSocketIntf();
    const int32_t port = chooseSipPort(sip);
    if (port < 0 || !startStack(sip, port)) {
        DeinitWinSocketIntf();
        return 1;
    }
    while (sip.loop && !g_stop)
        RunSipPass(sip);
    endThread(sip);
    return 0;
}

int32_t StartSipThread(SipThreadStartRecord* record, DWORD waitMs, HWND* hiddenWindow) {
    if (hiddenWindow) *hiddenWindow = nullptr;
    if (!record) return -1;
    if (g_thread) {
        if (WaitForSingleObject(g_thread, 0) != WAIT_OBJECT_0) {
            LogMessage("SipProc: an earlier SIP thread still runs; no new one starts");
            free(record);
            return -1;
        }
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    HWND control = record->controlWindow;
    LocalMessage m{};
    int32_t copied = 0, full = 0;
    LocalPeekMessage(&m, nullptr, 0, &copied, &full, nullptr, 0, 0, 0, 0, 0); // the caller's queue exists
    DWORD id = 0;
    g_stop = 0;
    g_thread = CreateThread(nullptr, 0, SipProc, record, 0, &id);
    if (!g_thread) {
        free(record);
        return -1;
    }
    for (DWORD waited = 0; waited <= waitMs; waited += kStartPollMs) {
        if (g_ready && LocalPeekMessage(&m, nullptr, 0, &copied, &full, control, NTF_SIP_READY, NTF_SIP_READY, 0, 0,
                                        POSTBOX_PM_REMOVE)) {
            if (hiddenWindow) *hiddenWindow = reinterpret_cast<HWND>(m.wParam);
            return 0;
        }
        if (WaitForSingleObject(g_thread, 0) == WAIT_OBJECT_0) break; // ended without announcing itself
        Sleep(kStartPollMs);
    }
    // Given up: the thread is stopped and joined before the caller hears of the failure, so it
    // never outlives the control that started it. Every step of its start is bounded and its loop
    // reads the stop word at each pass, so the join ends.
    g_stop = 1;
    if (HWND w = g_window) LocalPostMessage(w, REQ_SIP_EXIT, 0, 0, nullptr, 0, 0, 0);
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
    LocalFlushMessageQueue(control, NTF_SIP_READY, NTF_SIP_READY, 0, 0); // an announcement that came late
    return -1;
}

int32_t StopSipThread(DWORD waitMs) {
    if (!g_thread) return 0;
    if (HWND w = g_window) LocalPostMessage(w, REQ_SIP_EXIT, 0, 0, nullptr, 0, 0, 0);
    if (WaitForSingleObject(g_thread, waitMs) == WAIT_OBJECT_0) {
        CloseHandle(g_thread);
        g_thread = nullptr;
        return 0;
    }
    // Threads end cooperatively: this one is left to finish its pass and end by itself.
    LogMessage("SipProc: the SIP thread did not end within %u ms; left to end by itself",
               static_cast<unsigned>(waitMs));
    return -1;
}

int32_t SipThreadReady(void) {
    return g_ready;
}

HWND SipThreadWindow(void) {
    return g_window;
}

int32_t SipThreadPort(void) {
    return g_port;
}

DWORD SipThreadId(void) {
    return g_threadId;
}
