// What the SIP thread's tests share: a control window on the test thread that posts blocks and
// takes the replies, the SIP thread started for a test, the test's MESSAGE and INFO operations,
// and a loopback receiver of the debug log.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "NetUtil/NetUtil.h"
#include "PostBox/PostBox.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/RequestRules.h"
#include "engine/SipThread.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Udp.h"

namespace sipt {

constexpr DWORD kReplyBoundMs = 15000;

// Test operations: 1 reads a value, 2 sets one, 3 writes a body one character too long, 4 none.
constexpr int32_t kOpGet = 1, kOpSet = 2, kOpTooLong = 3, kOpNoBody = 4;

// The SIP server of a test's request: our stack on loopback at port, the client's account.
inline void loopbackServer(SipServerFields& server, uint16_t port) {
    CopyText(server.sipDomain, "127.0.0.1");
    CopyText(server.sipServerAddress, "127.0.0.1");
    server.sipServerPort = port;
    CopyText(server.clientAccount, "client");
    CopyText(server.clientPassword, "secret");
}

inline int32_t getBody(const RequestHead*, char* body, size_t capacity) {
    return snprintf(body, capacity, "<ipcam><operation><method>get</method><name>framerate</name></operation></ipcam>");
}
inline int32_t setMessageBody(const RequestHead* b, char* body, size_t capacity) {
    return snprintf(body, capacity,
                    "<ipcam><operation><method>set</method><name>framerate</name><value>%d</value></operation></ipcam>",
                    reinterpret_cast<const MessageBlock*>(b)->params.value);
}
inline int32_t setInfoBody(const RequestHead* b, char* body, size_t capacity) {
    return snprintf(body, capacity,
                    "<ipcam><operation><method>set</method><name>framerate</name><value>%d</value></operation></ipcam>",
                    reinterpret_cast<const InfoBlock*>(b)->params.value);
}
inline int32_t tooLongBody(const RequestHead*, char* body, size_t capacity) {
    const std::string text = "<ipcam>" + std::string(kSipCommandBodyMax + 1 - 15, 'x') + "</ipcam>";
    return snprintf(body, capacity, "%s", text.c_str());
}
inline int32_t noBody(const RequestHead*, char* body, size_t capacity) {
    if (capacity) body[0] = '\0';
    return 0;
}
// "<value>N</value>" into the reply's value.
inline int32_t readValue(const char* body, size_t length, int32_t* out) {
    const std::string text(body, length);
    const auto at = text.find("<value>");
    if (at == std::string::npos) return -1;
    *out = atoi(text.c_str() + at + 7);
    return 0;
}
inline int32_t parseMessageValue(RequestHead* b, const char* body, size_t length) {
    return readValue(body, length, &reinterpret_cast<MessageBlock*>(b)->reply.value);
}
inline int32_t parseInfoValue(RequestHead* b, const char* body, size_t length) {
    return readValue(body, length, &reinterpret_cast<InfoBlock*>(b)->reply.value);
}

inline const SipCommandOperation kMessageOps[] = {
    {kOpGet, 1, getBody, parseMessageValue, nullptr},
    {kOpSet, 0, setMessageBody, nullptr, nullptr},
    {kOpTooLong, 0, tooLongBody, nullptr, nullptr},
    {kOpNoBody, 0, noBody, nullptr, nullptr},
};
inline void afterInfoSet(RequestHead* b, SessionStateRecord* session) {
    if (session) session->frameRate = reinterpret_cast<InfoBlock*>(b)->params.value;
}
inline const SipCommandOperation kInfoOps[] = {
    {kOpGet, 1, getBody, parseInfoValue, nullptr},
    {kOpSet, 0, setInfoBody, nullptr, afterInfoSet},
    {kOpTooLong, 0, tooLongBody, nullptr, nullptr},
};

// A control window of the test thread with its PostBox queue.
struct TestControl {
    HWND window = nullptr;
    TestControl() {
        LocalMessage m{};
        int32_t c = 0, f = 0;
        LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
        window = W32CreateWindowHandle();
    }
    ~TestControl() {
        LocalFlushMessageQueue(window, 0, 0, 0, 0);
        DestroyWindow(window);
    }
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

    // The next PostBox message of code for this window within boundMs.
    bool await(uint32_t code, LocalMessage* out, DWORD boundMs = kReplyBoundMs) const {
        const int64_t end = vq::test::nowMs() + boundMs;
        int32_t c = 0, f = 0;
        while (!LocalPeekMessage(out, nullptr, 0, &c, &f, window, code, code, 0, 0, POSTBOX_PM_REMOVE)) {
            if (vq::test::nowMs() > end) return false;
            Sleep(2);
        }
        return true;
    }
    // Whether a message of code is waiting now.
    bool has(uint32_t code) const {
        LocalMessage m{};
        int32_t c = 0, f = 0;
        return LocalPeekMessage(&m, nullptr, 0, &c, &f, window, code, code, 0, 0, 0) != 0;
    }
    // Posts a request of the block and waits for its reply: the result word, or a value below -1000
    // when none came.
    int32_t request(HWND sip, uint32_t code, RequestHead* block, uint32_t replyCode, LocalMessage* reply = nullptr,
                    DWORD boundMs = kReplyBoundMs) const {
        block->replyQueue = window;
        if (!PostEngineRequest(sip, code, block)) return -2000;
        LocalMessage m{};
        const bool got = await(replyCode, &m, boundMs);
        EndEngineRequest(block);
        if (!got) return -1000;
        if (reply) *reply = m;
        return static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
    }
};

// The engine's port probe as tests use it: a port another test process chose a moment ago counts
// as taken, so that two tests (of one run or of two runs at once) never both choose a port between
// the probe and the engine's own bind of it.
constexpr int kProbeClaimMs = 10000;
inline int32_t claimedProbe(int32_t port) {
    if (ProbeUdpPort(port) != 0) return -1;
    return vq::test::claimPort(static_cast<uint16_t>(port), kProbeClaimMs, true) ? 0 : -1;
}

// The SIP thread for one test, on loopback (with claimedProbe for the system's probe).
struct SipThreadRun {
    HWND window = nullptr;
    explicit SipThreadRun(HWND control, SipThreadSettings settings = {}, bool expectReady = true) {
        setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
        if (settings.probePort == ProbeUdpPort) settings.probePort = claimedProbe;
        SetSipThreadSettings(settings);
        SipThreadStartRecord* r = NewSipThreadStartRecord();
        r->controlWindow = control;
        CopyText(r->sipServerAddress, "127.0.0.1");
        const int32_t started = StartSipThread(r, kSipReadyWaitMs, &window);
        if (expectReady) {
            EXPECT_EQ(started, 0);
            EXPECT_NE(window, nullptr);
        }
    }
    ~SipThreadRun() {
        EXPECT_EQ(StopSipThread(kSipStopWaitMs), 0);
        SetSipThreadSettings({});
    }
    int32_t port() const { return SipThreadPort(); }
};

// The debug log at a loopback receiver.
struct LogReceiver {
    vq::test::UdpSocket socket;
    std::vector<std::string> lines;
    LogReceiver() {
        InitWinSocketIntf();
        EXPECT_EQ(SetDebugLogDestination("127.0.0.1", socket.port(), 1), 0);
    }
    ~LogReceiver() {
        CloseDebugLog();
        DeinitWinSocketIntf();
    }
    // Takes what arrived so far (a short wait for the last lines; bounded in count).
    const std::vector<std::string>& take() {
        for (int i = 0; i < 10000; ++i) {
            auto line = socket.receive(100);
            if (!line) break;
            lines.push_back(*line);
        }
        return lines;
    }
    bool any(const std::string& part) {
        for (const auto& l : take())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

// Opens one call for the INFO requests the way the calls part does: INVITE, then ACK on the 2xx.
// Records the SIP thread's end and the call records it still held then.
class OneCallHandler : public SipCallHandler {
public:
    std::string camera;
    std::atomic<int> dialog{0};
    std::atomic<bool> ended{false};
    std::atomic<int> callRecordsAtEnd{-1};
    void OnCallRequest(SipThreadContext& sip, uint32_t code, WPARAM wParam, LPARAM lParam) override {
        RequestHead* h = OpenEngineRequest(wParam, lParam);
        if (!h) return;
        if (code == REQ_INVITE) {
            eXosip_lock(sip.sip);
            osip_message_t* invite = nullptr;
            const std::string from = "sip:client@127.0.0.1:" + std::to_string(sip.sipPort);
            if (eXosip_call_build_initial_invite(sip.sip, &invite, camera.c_str(), from.c_str(), nullptr, "Vistelo") ==
                0)
                eXosip_call_send_initial_invite(sip.sip, invite);
            eXosip_unlock(sip.sip);
        }
        CloseEngineRequest(h);
    }
    bool OnCallEvent(SipThreadContext& sip, eXosip_event_t* e) override {
        if (e->type != EXOSIP_CALL_ANSWERED) return false;
        eXosip_lock(sip.sip);
        osip_message_t* ack = nullptr;
        if (eXosip_call_build_ack(sip.sip, e->did, &ack) == 0) eXosip_call_send_ack(sip.sip, e->did, ack);
        eXosip_unlock(sip.sip);
        dialog = e->did;
        return true;
    }
    void OnSipThreadEnd(SipThreadContext& sip) override {
        ended = true;
        callRecordsAtEnd = ListGetCount(sip.callList);
    }
};

// Starts the SIP thread with this handler and the media settings, and opens its call to the
// camera's account (bounded by 10 s): true once the dialog is up.
inline bool OpenCall(TestControl& control, OneCallHandler& calls, const std::string& cameraUri,
                     MediaSettingsRecord& settings, std::unique_ptr<SipThreadRun>& run) {
    calls.camera = cameraUri;
    SetSipCallHandler(&calls);
    run = std::make_unique<SipThreadRun>(control.window);
    LocalMessage m{};
    LocalPostMessage(run->window, REQ_MEDIA_SETTINGS, reinterpret_cast<WPARAM>(&settings), 0, nullptr, 0, 0, 0);
    EXPECT_TRUE(control.await(RPL_MEDIA_SETTINGS, &m));
    CallBlock call{};
    call.head.sequence = 1;
    call.head.replyQueue = control.window;
    PostEngineRequest(run->window, REQ_INVITE, &call.head);
    const int64_t end = vq::test::nowMs() + 10000;
    while (calls.dialog == 0 && vq::test::nowMs() < end)
        Sleep(5);
    return calls.dialog > 0;
}

} // namespace sipt
