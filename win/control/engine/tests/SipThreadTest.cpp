// The SIP thread as the controls meet it: a test control posts blocks, sipp plays the camera or
// the registrar and kamailio the SIP server, all on free loopback ports.
#include "SipThreadTestUtil.h"

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

#include "CryptKit/CryptKit.h"
#include "crypto/Crypto.h"
#include "enginerig/EngineRig.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Wait.h"

#include "engine/SipTransport.h" // last: its socket names are macros

using namespace sipt;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

namespace {

// Hands the thread the shared tables by pointer and length. MESSAGE gets four entries and INFO
// three, as there is no INFO operation without a body. SetUp runs this before a test body starts a
// SIP thread.
void installOperations() {
    SetSipCommandOperations(SIP_COMMAND_MESSAGE, kMessageOps, std::size(kMessageOps));
    SetSipCommandOperations(SIP_COMMAND_INFO, kInfoOps, std::size(kInfoOps));
}

// Domain and address are both loopback, so a test varies just the port and the account. The
// default account "client" is the user part the MESSAGE checks expect in the From header.
void fillServer(SipServerFields& f, uint16_t serverPort, const char* account = "client",
                const char* password = "secret") {
    CopyText(f.sipDomain, "127.0.0.1");
    CopyText(f.sipServerAddress, "127.0.0.1");
    f.sipServerPort = serverPort;
    CopyText(f.clientAccount, account);
    CopyText(f.clientPassword, password);
}

// The block starts zeroed, so replyQueue is null until a test or TestControl::request() sets it.
// The mutex is created unowned, and a copy of the block shares its handle, so one CloseHandle
// serves them both.
MessageBlock messageBlock(uint16_t serverPort, int32_t operation, const char* camera = "camera") {
    MessageBlock b{};
    b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    b.head.sequence = 1;
    b.head.operation = operation;
    CopyText(b.cameraAccount, camera);
    fillServer(b.server, serverPort);
    return b;
}

// An answer to a request datagram as its callee writes it.
std::string answerTo(const std::string& request, int status, const char* reason) {
    std::istringstream in(request);
    std::string line, out = "SIP/2.0 " + std::to_string(status) + " " + reason + "\r\n";
    // getline splits at the line feed, so each CRLF line still ends in a carriage return and the
    // blank line that closes the headers reads as "\r". The body after it is not looked at.
    while (std::getline(in, line) && line != "\r") {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Without a colon, find() gives npos and the whole line becomes the name, which matches
        // nothing below. The comparison is exact, so a header in compact form or other case would
        // not be copied.
        const std::string name = line.substr(0, line.find(':'));
        if (name == "Via" || name == "From" || name == "Call-ID" || name == "CSeq") out += line + "\r\n";
        // The callee adds its own tag to To, while the other four headers go back unchanged
        // because the client matches an answer to its transaction by them. The request's To must
        // not have a tag yet, or the answer would carry two.
        if (name == "To") out += line + ";tag=peer1\r\n";
    }
    return out + "Content-Length: 0\r\n\r\n";
}

// The SipThreadRun is a local of the test body, so its destructor has stopped the thread before
// TearDown removes the operation tables and the call handler. The control window outlives both,
// being a member of the fixture.
class SipThread : public testing::Test {
protected:
    void SetUp() override { installOperations(); }
    void TearDown() override {
        SetSipCommandOperations(SIP_COMMAND_MESSAGE, nullptr, 0);
        SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
        SetSipCallHandler(nullptr);
    }
    TestControl control;
};

// ---- Start and the queue ----------------------------------------------------------------------

std::vector<int32_t> g_asked, g_answers;
// Refuses the first candidate so that the search has to move on, then leaves the decision to
// claimedProbe. Both lists grow by one per call: if port p is refused and p+1 is free, they hold
// {p, p+1} and {-1, 0}.
int32_t firstBusy(int32_t port) {
    g_asked.push_back(port);
    g_answers.push_back(g_asked.size() == 1 ? -1 : claimedProbe(port));
    return g_answers.back();
}
// Leaves g_answers alone, so after a start with this probe only g_asked tells what happened.
int32_t allBusy(int32_t port) {
    g_asked.push_back(port);
    return -1;
}

TEST_F(SipThread, StartAnnouncesItselfOnTheNextFreePort) {
    g_asked.clear();
    g_answers.clear();
    SipThreadSettings s;
    s.probePort = firstBusy;
    {
        // The inner scope ends the run, and with it the thread, before the checks that ready and
        // window are back to 0 and null.
        SipThreadRun run(control.window, s);
        ASSERT_EQ(SipThreadReady(), 1);
        EXPECT_EQ(run.window, SipThreadWindow());
        ASSERT_GE(g_asked.size(), 2u);
        const int32_t first = g_asked[0];
        // The search starts at an even offset from the base, from 2 to 510, and the loop below
        // shows that it then advances by one, so later candidates may be odd.
        EXPECT_EQ((first - kSipPortBase) % 2, 0);
        EXPECT_GE(first, kSipPortBase + 2);
        EXPECT_LE(first, kSipPortBase + 510);
        // Each port from the first on until one is free (another test may hold the next ones).
        for (size_t i = 0; i < g_asked.size(); ++i) {
            EXPECT_EQ(g_asked[i], first + static_cast<int32_t>(i));
            // Compares two truths: the answer was "free", and this was the last port asked. With
            // answers {-1, -1, 0} the pairs are false/false, false/false and true/true; a search
            // that went on past a free port would fail here.
            EXPECT_EQ(g_answers[i] == 0, i + 1 == g_asked.size()) << g_asked[i];
        }
        EXPECT_EQ(run.port(), g_asked.back());
        EXPECT_TRUE(vq::test::udpPortHeldBy(getpid(), static_cast<uint16_t>(run.port())));
        // No second thread while one runs.
        SipThreadStartRecord* again = NewSipThreadStartRecord();
        again->controlWindow = control.window;
        HWND w = nullptr;
        EXPECT_EQ(StartSipThread(again, 100, &w), -1);
    }
    EXPECT_EQ(SipThreadReady(), 0);
    EXPECT_EQ(SipThreadWindow(), nullptr);

    g_asked.clear();
    s.probePort = allBusy;
    // The settings are given directly because SipThreadRun's destructor expects a thread it can
    // stop, and this start is meant to fail. For the same reason the test resets them itself at
    // the end.
    SetSipThreadSettings(s);
    SipThreadStartRecord* r = NewSipThreadStartRecord();
    HWND w = nullptr;
    r->controlWindow = control.window;
    EXPECT_EQ(StartSipThread(r, kSipReadyWaitMs, &w), -1);
    EXPECT_EQ(SipThreadReady(), 0);
    EXPECT_FALSE(control.has(NTF_SIP_READY));
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ(g_asked.back(), kSipPortLimit - 1); // every candidate up to the limit was tried
    SetSipThreadSettings({});
}

// A start that stops waiting before the thread announced itself: the thread is stopped and
// joined before the failure returns (it never announces itself later to a caller that is gone),
// and the next start is not refused for a thread still running.
std::atomic<int> g_slowProbes{0};
// The first call after a reset of the counter sleeps 300 ms, longer than both waits used below (0
// and 20 ms), so the start gives up while its thread is still inside the probe. The counter is
// atomic because the SIP thread and the test both use it.
int32_t slowFirstProbe(int32_t port) {
    if (g_slowProbes++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return claimedProbe(port);
}

TEST_F(SipThread, StartThatGivesUpJoinsTheThreadBeforeItReturns) {
    // SipThreadRun normally sets this variable, but the first start here happens before one has
    // been constructed.
    setenv("VQ_SIP_LOCAL_IP", "127.0.0.1", 1);
    for (const DWORD waitMs : {DWORD{0}, DWORD{20}}) {
        SCOPED_TRACE(waitMs);
        g_slowProbes = 0;
        SipThreadSettings s;
        s.probePort = slowFirstProbe;
        SetSipThreadSettings(s);
        SipThreadStartRecord* r = NewSipThreadStartRecord();
        r->controlWindow = control.window;
        HWND w = nullptr;
        EXPECT_EQ(StartSipThread(r, waitMs, &w), -1);
        EXPECT_EQ(w, nullptr);
        // At least one probe has run even with a wait of 0 ms. The run below probes with
        // claimedProbe, which does not count, so a later rise of this number could come only from
        // the thread that was given up.
        const int probesAtReturn = g_slowProbes.load();
        EXPECT_GE(probesAtReturn, 1);
        EXPECT_EQ(SipThreadReady(), 0);
        EXPECT_EQ(SipThreadWindow(), nullptr);
        EXPECT_EQ(SipThreadPort(), 0);
        EXPECT_FALSE(control.has(NTF_SIP_READY));
        // Nothing of the given-up thread runs on: a new start is accepted and announces itself.
        SetSipThreadSettings({});
        {
            SipThreadRun run(control.window);
            EXPECT_EQ(SipThreadReady(), 1);
            EXPECT_EQ(g_slowProbes.load(), probesAtReturn);
        }
    }
}

TEST_F(SipThread, DroppedRequestsGetNoReply) {
    SipThreadRun run(control.window);
    // The port is not contacted, since an operation without a body ends before anything is sent.
    // That makes this block usable as the closing request too.
    MessageBlock b = messageBlock(5060, kOpNoBody);
    b.head.replyQueue = control.window;
    // Wrong sequence, no reply queue, NULL block: each is dropped without a reply.
    LocalPostMessage(run.window, REQ_MESSAGE, reinterpret_cast<WPARAM>(&b), b.head.sequence + 1, nullptr, 0, 0, 0);
    // replyQueue stays null here, which is the one thing that sets this block apart from a valid
    // request.
    MessageBlock noQueue = messageBlock(5060, kOpNoBody);
    LocalPostMessage(run.window, REQ_MESSAGE, reinterpret_cast<WPARAM>(&noQueue), noQueue.head.sequence, nullptr, 0, 0,
                     0);
    LocalPostMessage(run.window, REQ_MESSAGE, 0, 0, nullptr, 0, 0, 0);
    LocalPostMessage(run.window, REQ_INFO, 0, 0, nullptr, 0, 0, 0);
    // Requests are handled in order, one per pass: once this one is answered the others were seen.
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_MESSAGE_FAILED);
    // request() has already taken the reply to the last post. A second one waiting here would
    // belong to the post with the wrong sequence, which named the same window.
    EXPECT_FALSE(control.has(RPL_MESSAGE));
    CloseHandle(b.head.mutex);
    CloseHandle(noQueue.head.mutex);
}

TEST_F(SipThread, MediaSettingsKeepOneRecordPerControlAndDetachCountsWhatIsLeft) {
    SipThreadRun run(control.window);
    TestControl second;
    MediaSettingsRecord a{}, b{};
    a.controlWindow = control.window;
    b.controlWindow = second.window;
    LocalMessage m{};
    // The steps run in order and build on each other. After three settings posts there are two
    // records, since the second post replaced the first. Detaching control leaves 1, detaching it
    // again finds nothing and still leaves 1, and detaching second leaves 0.
    struct Step {
        TestControl* to;
        uint32_t code;
        MediaSettingsRecord* record; // REQ_MEDIA_SETTINGS
        uint32_t reply;
        int32_t result;
        LPARAM left;
    } steps[] = {
        {&control, REQ_MEDIA_SETTINGS, &a, RPL_MEDIA_SETTINGS, 0, 0},
        {&control, REQ_MEDIA_SETTINGS, &a, RPL_MEDIA_SETTINGS, 0, 0}, // updated in place
        {&second, REQ_MEDIA_SETTINGS, &b, RPL_MEDIA_SETTINGS, 0, 0},
        {&control, REQ_DETACH_CONTROL, nullptr, RPL_DETACH_CONTROL, kEngineReplyOk, 1},
        {&control, REQ_DETACH_CONTROL, nullptr, RPL_DETACH_CONTROL, kEngineReplyNone, 1},
        {&second, REQ_DETACH_CONTROL, nullptr, RPL_DETACH_CONTROL, kEngineReplyOk, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.code);
        // A settings post carries the record's address in wParam, a detach the window handle
        // itself. In both cases the reply goes to the control that is meant, so await() looks in
        // that control's queue.
        const WPARAM w = s.record ? reinterpret_cast<WPARAM>(s.record) : reinterpret_cast<WPARAM>(s.to->window);
        ASSERT_TRUE(LocalPostMessage(run.window, s.code, w, 0, nullptr, 0, 0, 0));
        ASSERT_TRUE(s.to->await(s.reply, &m));
        // The result travels in an unsigned word. Going through intptr_t to 32 bits gives back a
        // negative result with its sign.
        EXPECT_EQ(static_cast<int32_t>(static_cast<intptr_t>(m.wParam)), s.result);
        EXPECT_EQ(m.lParam, s.left);
        if (s.record) CopyText(s.record->clientAccount, "changed"); // the second post carries new values
    }
}

// What no part of the thread takes up is answered, so that it holds no slot of the stack.
TEST_F(SipThread, RequestsNoPartTakesAreAnswered) {
    SipThreadRun run(control.window);
    vq::test::UdpSocket peer;
    const std::string to = "sip:client@127.0.0.1:" + std::to_string(run.port());
    // The number n goes into branch, From tag and Call-ID, so the stack sees a new transaction in
    // each case and not a repeat of the previous request.
    auto request = [&](const std::string& method, int n, const std::string& extra) {
        return method + " " + to + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port()) +
               ";branch=z9hG4bKpeer" + std::to_string(n) + "\r\nFrom: <sip:camera@127.0.0.1>;tag=p" +
               std::to_string(n) + "\r\nTo: <" + to + ">\r\nCall-ID: unhandled" + std::to_string(n) +
               "@peer\r\nCSeq: 1 " + method + "\r\nMax-Forwards: 70\r\n" + extra + "Content-Length: 0\r\n\r\n";
    };
    struct Case {
        const char* method;
        std::string extra;
        const char* status;
    } cases[] = {
        {"INVITE", "Contact: <sip:camera@127.0.0.1>\r\n", "SIP/2.0 603"},
        {"MESSAGE", "", "SIP/2.0 501"}, // no notification part installed
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_TRUE(peer.sendText(static_cast<uint16_t>(run.port()), request(c.method, ++n, c.extra)));
        std::string final;
        const int64_t end = vq::test::nowMs() + 10000;
        // Waits in slices of 200 ms up to the 10 s limit. If no final answer comes, the string
        // stays empty and the prefix check below fails.
        while (final.empty() && vq::test::nowMs() < end) {
            auto d = peer.receive(200);
            // rfind with position 0 tests for a prefix, so "SIP/2.0 100 Trying" is passed over and
            // the first answer that is not a 1xx is kept.
            if (d && d->rfind("SIP/2.0 1", 0) != 0) final = *d; // past provisional answers
        }
        EXPECT_EQ(final.rfind(c.status, 0), 0u) << final;
    }
}

// ---- MESSAGE ----------------------------------------------------------------------------------

TEST_F(SipThread, MessageOutcomesAtTheCamera) {
    // The result depends on the operation's table entry as well as on the answer. A get needs a
    // body to parse, so an empty 200 fails it, while a set is content with the same answer. A
    // refusal comes back as the negated status, 404 as -404.
    struct Case {
        const char* what;
        int32_t operation;
        std::string reply, replyBody;
        bool b2b;
        const char* oemId;
        int32_t result;
        int32_t value; // parsed into the reply area (get)
        bool reachesCamera;
    } cases[] = {
        {"get answered with a body", kOpGet, "xml", "<ipcam><value>25</value></ipcam>", false, "", 1, 25, true},
        {"set answered without a body", kOpSet, "xml", "", true, "OEM7", 1, 0, true},
        {"get answered without a body", kOpGet, "xml", "", false, "", SIP_RESULT_MESSAGE_FAILED, 0, true},
        {"refused", kOpSet, "404", "", false, "", -404, 0, true},
        {"a body one character too long is never sent", kOpTooLong, "xml", "", false, "", SIP_RESULT_MESSAGE_FAILED, 0,
         false},
        {"no body", kOpNoBody, "xml", "", false, "", SIP_RESULT_MESSAGE_FAILED, 0, false},
    };
    // One thread serves all the cases, so a refused or unsent MESSAGE must leave it able to handle
    // the next one. The camera is new in each case and listens on its own port.
    SipThreadRun run(control.window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CameraScript script;
        script.reply = c.reply;
        script.replyBody = c.replyBody;
        SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_message", script));
        MessageBlock b = messageBlock(camera.port(), c.operation);
        // The value the set operation prints into its body, looked for below as
        // "<value>17</value>". The get operation ignores it.
        b.params.value = 17;
        CopyText(b.server.oemId, c.oemId);
        b.b2b.flag = c.b2b;
        CopyText(b.b2b.user, "relay");
        CopyText(b.b2b.password, "pass:word");
        EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), c.result);
        if (c.operation == kOpGet && c.result == 1) {
            EXPECT_EQ(b.reply.value, c.value);
        }
        CloseHandle(b.head.mutex);
        if (!c.reachesCamera) {
            // -1 means sipp is still waiting for its first message after half a second. The body
            // is built before sending, so a body that is too long or empty must not produce a
            // datagram.
            EXPECT_EQ(camera.wait(0.5), -1) << "nothing reached the camera";
            continue;
        }
        ASSERT_EQ(camera.wait(10), 0) << camera.log();
        // Indexing a header that was not captured gives an empty string, so the cases without b2b
        // pass whether the header is missing or empty. An empty OEM id is different: it is sent as
        // "0".
        auto got = camera.captured();
        const std::string at = "127.0.0.1:" + std::to_string(camera.port());
        EXPECT_EQ(got["message_ruri"], "sip:camera@" + at);
        EXPECT_EQ(got["message_to"], "sip:camera@" + at);
        EXPECT_EQ(got["message_from"], "sip:client@" + at);
        EXPECT_EQ(got["message_ua"], "Vistelo");
        EXPECT_EQ(got["message_oemid"], c.oemId[0] ? c.oemId : "0");
        EXPECT_EQ(got["message_b2b"], c.b2b ? "cmVsYXk6cGFzczp3b3Jk" : ""); // "relay:pass:word"
        EXPECT_EQ(got["message_userext"], c.b2b ? "Reserved" : "");
        EXPECT_NE(got["message_body"].find(c.operation == kOpGet ? "<method>get</method>" : "<value>17</value>"),
                  std::string::npos);
    }
}

TEST_F(SipThread, SilenceEndsInMinus8) {
    SipThreadSettings s;
    // SIP gives up on a request other than INVITE after 64 times T1. With 20 ms that is 1.28 s,
    // whereas the protocol's usual 500 ms would take 32 s and outlast the 15 s that request()
    // waits.
    s.transactionT1Ms = 20;
    SipThreadRun run(control.window, s);
    vq::test::UdpSocket silent;
    MessageBlock b = messageBlock(silent.port(), kOpSet);
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_NO_ANSWER);
    // The datagram has been waiting in the socket's buffer since it was sent, so it can be read
    // after the result. It shows that the result came from silence and not from a failed send.
    EXPECT_TRUE(silent.receive(1000).has_value()) << "the MESSAGE went out";
    CloseHandle(b.head.mutex);
}

// One control's detach leaves another control's MESSAGE answered.
TEST_F(SipThread, DetachTakesOnlyTheLeavingControlsRequests) {
    SipThreadRun run(control.window);
    TestControl other;
    vq::test::UdpSocket camera;
    MessageBlock mine = messageBlock(camera.port(), kOpSet);
    MessageBlock theirs = messageBlock(camera.port(), kOpSet);
    mine.head.replyQueue = control.window;
    theirs.head.replyQueue = other.window;
    // Posted directly because request() would wait for the answer, and both MESSAGEs must be open
    // at the same time.
    ASSERT_TRUE(PostEngineRequest(run.window, REQ_MESSAGE, &mine.head));
    ASSERT_TRUE(PostEngineRequest(run.window, REQ_MESSAGE, &theirs.head));
    std::vector<std::pair<std::string, sockaddr_in>> requests;
    for (int i = 0; i < 2; ++i) {
        sockaddr_in from{};
        // The source address is kept with the datagram, as its port is where the answer has to go.
        auto d = camera.receive(10000, &from);
        ASSERT_TRUE(d.has_value());
        requests.push_back({*d, from});
    }
    LocalMessage m{};
    ASSERT_TRUE(LocalPostMessage(run.window, REQ_DETACH_REQUESTS, reinterpret_cast<WPARAM>(control.window), 0, nullptr,
                                 0, 0, 0));
    // Waiting for this reply fixes the order: the detach is complete before the camera answers. If
    // the answers went out earlier, the leaving control could still be sent its RPL_MESSAGE.
    ASSERT_TRUE(control.await(RPL_DETACH_REQUESTS, &m));
    for (const auto& [request, from] : requests)
        camera.sendText(ntohs(from.sin_port), answerTo(request, 200, "OK"));
    ASSERT_TRUE(other.await(RPL_MESSAGE, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    EXPECT_EQ(m.lParam, theirs.head.sequence);
    // The detached request's answer came too (it went first) and was only logged.
    EXPECT_FALSE(control.has(RPL_MESSAGE));
    CloseHandle(mine.head.mutex);
    CloseHandle(theirs.head.mutex);
}

// A relay that unscrambles what the client sends before sipp and scrambles sipp's answers.
struct ScramblingRelay {
    // The client talks to one socket and sipp to the other, so the socket a datagram arrives on
    // tells its direction. Apart from the atomic stop flag and counters, the worker alone uses
    // this state while it runs.
    vq::test::UdpSocket clientSide, cameraSide;
    uint16_t cameraPort = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> scrambledIn{0}, plainIn{0};
    std::thread worker;
    sockaddr_in client{};
    explicit ScramblingRelay(uint16_t camera) : cameraPort(camera) {
        // Started in the constructor's body, when all members exist. In the initialiser list the
        // thread would start before client, which is declared after worker, has been initialised.
        worker = std::thread([this] { run(); });
    }
    ~ScramblingRelay() {
        // The flag must be set before the join. Each receive waits at most 10 ms, so the loop
        // notices it quickly, and the sockets are destroyed only after the worker has ended.
        stop = true;
        worker.join();
    }
    void run() {
        const int64_t end = vq::test::nowMs() + 20000;
        while (!stop && vq::test::nowMs() < end) {
            sockaddr_in from{};
            if (auto d = clientSide.receive(10, &from)) {
                // Remembered for the way back, because sipp's answers arrive on the other socket
                // and do not say where the client is.
                client = from;
                std::vector<char> plain(d->size());
                int32_t scrambled = 0, code = 0;
                const int32_t n = SipMessageDecode(d->data(), static_cast<int32_t>(d->size()), plain.data(),
                                                   static_cast<int32_t>(plain.size()), &scrambled, &code);
                (scrambled ? scrambledIn : plainIn)++;
                if (n > 0) cameraSide.sendTo(cameraPort, plain.data(), static_cast<size_t>(n));
            }
            if (auto d = cameraSide.receive(10)) {
                std::vector<char> out(d->size() + 1);
                const int32_t n = SipMessageEncode(0x9B, d->data(), static_cast<int32_t>(d->size()), out.data(),
                                                   static_cast<int32_t>(out.size()));
                // Until the client has sent something its port is 0 and there is nowhere to
                // deliver an answer. An encode result of 0 or less is dropped in the same way.
                if (n > 0 && client.sin_port)
                    clientSide.sendTo(ntohs(client.sin_port), out.data(), static_cast<size_t>(n));
            }
        }
    }
};

TEST_F(SipThread, ScrambledMessageCompletesThroughARelay) {
    SipThreadRun run(control.window);
    CameraScript script;
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_message", script));
    ScramblingRelay relay(camera.port());
    // This setting is not part of the block or of the run, so it is switched off again below, or
    // later tests would send scrambled messages to peers that expect plain text. The checks in
    // between are EXPECTs, which do not leave the test early.
    SetSignalingEncryptionRequest(1, 0x40); // a drawn code byte from the next pass on
    // The block names the relay as its SIP server, so the request reaches sipp only by way of the
    // decoder.
    MessageBlock b = messageBlock(relay.clientSide.port(), kOpGet);
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_DONE);
    EXPECT_EQ(b.reply.value, 25);
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_GE(relay.scrambledIn.load(), 1);
    EXPECT_EQ(relay.plainIn.load(), 0);
    SetSignalingEncryptionRequest(0, 0);
    CloseHandle(b.head.mutex);
}

// ---- INFO and calls -----------------------------------------------------------------------------

using TestCalls = sipt::OneCallHandler;

// The records a control hands the SIP thread at Init.
struct ControlRecords {
    // settings points at the other members of the same object, so a ControlRecords must stay where
    // it was constructed; a copy would still point into the original.
    SessionStateRecord session{};
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    MediaSettingsRecord settings{};
    explicit ControlRecords(HWND window) {
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        settings.controlWindow = window;
        settings.sessionState = &session;
        settings.callCopy = &copy;
        settings.natKeepAlive = &nat;
    }
    ~ControlRecords() { CloseHandle(session.mutex); }
    // The SIP thread changes the flag while the test runs, so it is read under the session's mutex
    // and returned as a copy.
    int32_t busy() {
        WaitForSingleObject(session.mutex, INFINITE);
        const int32_t b = session.dialogBusy;
        ReleaseMutex(session.mutex);
        return b;
    }
};

// Brings up sipp, the SIP thread and one answered call. calls is declared before run and therefore
// destroyed after it, so the thread can still reach its handler while it ends. The constructor can
// only record failures, which is why the tests first assert that dialog is above 0.
struct CallUp {
    TestCalls calls;
    SippCamera camera;
    std::unique_ptr<SipThreadRun> run;
    ControlRecords records;
    explicit CallUp(TestControl& control, const std::string& reply) : records(control.window) {
        // The scenario takes the call in either case; reply decides how it answers the INFOs,
        // "xml" for a success and "404" for a refusal.
        CameraScript script;
        script.reply = reply;
        if (!camera.start("engine_sip_dialog", script)) ADD_FAILURE() << "sipp did not start";
        EXPECT_TRUE(sipt::OpenCall(control, calls, camera.uri("camera"), records.settings, run)) << camera.log();
    }
    InfoBlock info(int32_t operation) const {
        InfoBlock b{};
        // The engine still unlocks the block after posting its reply: with a mutex the end of the
        // request waits for that, so the block may leave scope right after.
        b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        b.head.sequence = 1;
        b.head.operation = operation;
        b.dialogId = calls.dialog;
        return b;
    }
    int infoCount() {
        auto c = camera.captured();
        // sipp's count arrives as text and is parsed as a number. No entry means that no INFO was
        // captured, hence 0.
        return c.count("info_count") ? static_cast<int>(std::stod(c["info_count"])) : 0;
    }
};

TEST_F(SipThread, InfoInTheCallDialogOneAtATime) {
    CallUp up(control, "xml");
    ASSERT_GT(up.calls.dialog.load(), 0);
    InfoBlock get = up.info(kOpGet);
    EXPECT_EQ(control.request(up.run->window, REQ_INFO, &get.head, RPL_INFO), SIP_RESULT_DONE);
    EXPECT_EQ(get.reply.value, 25);
    EXPECT_EQ(up.records.busy(), 0);

    // A second INFO while the first awaits its answer (the camera answers after 400 ms).
    InfoBlock first = up.info(kOpSet), second = up.info(kOpSet);
    first.params.value = 12;
    // Both replies go to the same window and are told apart by their order. The refusal needs no
    // network, so it overtakes the answer the first INFO is still waiting for.
    first.head.replyQueue = second.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(up.run->window, REQ_INFO, &first.head));
    ASSERT_TRUE(PostEngineRequest(up.run->window, REQ_INFO, &second.head));
    LocalMessage m{};
    ASSERT_TRUE(control.await(RPL_INFO, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DIALOG_BUSY);
    ASSERT_TRUE(control.await(RPL_INFO, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    // The second block's value was left at 0, so 12 also shows that the refused INFO did not run
    // its own step afterwards.
    EXPECT_EQ(up.records.session.frameRate, 12) << "the step after a 2xx ran";
    EXPECT_EQ(up.records.busy(), 0);
    // The get at the start plus the first set of the pair. Had the refused one been sent as well,
    // the count would be 3.
    EXPECT_EQ(up.infoCount(), 2) << "the camera saw the first of the pair only";
    // A body too long: -18, nothing sent, the flag untouched.
    InfoBlock tooLong = up.info(kOpTooLong);
    EXPECT_EQ(control.request(up.run->window, REQ_INFO, &tooLong.head, RPL_INFO), SIP_RESULT_INFO_FAILED);
    EXPECT_EQ(up.records.busy(), 0);
}

TEST_F(SipThread, InfoFailuresClearTheBusyFlag) {
    CallUp up(control, "404");
    ASSERT_GT(up.calls.dialog.load(), 0);
    // The second round is the real check. A flag left set by the first 404 would turn its result
    // into SIP_RESULT_DIALOG_BUSY and keep the camera's count at 1.
    for (int i = 0; i < 2; ++i) {
        InfoBlock b = up.info(kOpSet);
        EXPECT_EQ(control.request(up.run->window, REQ_INFO, &b.head, RPL_INFO), -404);
        EXPECT_EQ(up.records.busy(), 0);
    }
    EXPECT_EQ(up.infoCount(), 2);
}

TEST_F(SipThread, ExitInACallSendsNoByeAndStopsTheCallFirst) {
    CallUp up(control, "xml");
    ASSERT_GT(up.calls.dialog.load(), 0);
    up.run.reset(); // REQ_SIP_EXIT and the join
    EXPECT_TRUE(up.calls.ended);
    // The value starts at -1 and is set in OnSipThreadEnd, so 1 proves both that the handler was
    // told and that the call's record was still in the list at that time.
    EXPECT_EQ(up.calls.callRecordsAtEnd.load(), 1);
    EXPECT_EQ(up.camera.wait(1.0), -1) << "the camera still waits for a BYE";
    EXPECT_EQ(up.camera.captured().count("bye"), 0u);
}

// ---- REGISTER -----------------------------------------------------------------------------------

RegistrationBlock registrationBlock(uint16_t serverPort, const char* account = "client",
                                    const char* password = "secret") {
    // The same block later serves the removal: the tests change requestCode to REQ_UNREGISTER and
    // post it again, with the registrationId from the first answer still in it.
    RegistrationBlock b{};
    b.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
    b.head.sequence = 1;
    b.head.requestCode = REQ_REGISTER;
    CopyText(b.sipAccount, account);
    fillServer(b.server, serverPort, account, password);
    return b;
}

TEST_F(SipThread, RegisterCarriesExpiryCTypeCharSetOemIdAndNat) {
    // Expiry 0 becomes 3600 and 50 is raised to 100, while 100 and 7200 stay as they are. The NAT
    // type counts only when forcedNat is set: type 3 without it is sent as 4, type 2 with it as 2.
    // Code page 936 gives GBK and 1252 ISO-8859-1.
    struct Case {
        int32_t expiry, selection;
        UINT acp;
        const char* oemId;
        int32_t forcedNat, forcedType;
        const char *expires, *ctype, *charset, *oem, *nat;
    } cases[] = {
        {0, 3, 1252, "", 0, 0, "3600", "All", "ISO-8859-1", "0", "4"},
        {50, 1, 936, "OEM7", 1, 2, "100", "Notify", "GBK", "OEM7", "2"},
        {100, 2, 1252, "x", 0, 3, "100", "Ad", "ISO-8859-1", "x", "4"},
        {7200, 0, 1252, "", 1, 1, "7200", "", "ISO-8859-1", "0", "1"},
    };
    const UINT acp = GetACP();
    SipThreadRun run(control.window);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires);
        // Set before the request is posted, because the charset header is derived from the code
        // page in force when the REGISTER is built.
        W32SetACP(c.acp);
        SippCamera registrar;
        ASSERT_TRUE(registrar.start("engine_register", CameraScript{}));
        RegistrationBlock b = registrationBlock(registrar.port());
        b.expirySec = c.expiry;
        // For a registration the operation field does not name a table entry but selects the CType
        // text: 1 Notify, 2 Ad, 3 All, and 0 leaves it empty.
        b.head.operation = c.selection;
        b.head.forcedNat = c.forcedNat;
        b.head.forcedNatType = c.forcedType;
        CopyText(b.server.oemId, c.oemId);
        LocalMessage reply{};
        EXPECT_EQ(control.request(run.window, REQ_REGISTER, &b.head, RPL_REGISTER, &reply), SIP_RESULT_DONE);
        EXPECT_EQ(reply.lParam, 0) << "a success carries lParam 0";
        EXPECT_GT(b.registrationId, 0);
        EXPECT_NE(b.registerCallId[0], '\0');
        ASSERT_EQ(registrar.wait(10), 0) << registrar.log();
        auto got = registrar.captured();
        EXPECT_EQ(got["reg_expires"], c.expires);
        EXPECT_EQ(got["reg_ctype"], c.ctype);
        EXPECT_EQ(got["reg_ua"], "Vistelo");
        EXPECT_EQ(got["reg_charset"], c.charset);
        EXPECT_EQ(got["reg_oemid"], c.oem);
        EXPECT_EQ(got["reg_nat"], c.nat);
        EXPECT_EQ(got["reg_via"], "127.0.0.1");
        EXPECT_EQ(got["reg_contact"], "127.0.0.1");
        // Leave the stack without a refresh to a registrar that is gone.
        b.removeImmediately = 1;
        b.head.requestCode = REQ_UNREGISTER;
        EXPECT_EQ(control.request(run.window, REQ_UNREGISTER, &b.head, RPL_UNREGISTER), SIP_RESULT_DONE);
        CloseHandle(b.head.mutex);
    }
    W32SetACP(acp);
}

// A REGISTER the stack cannot build (a line break in the server's address) is answered as unsent
// after a pause, during which the SIP thread holds no lock of the block: a control that ends its
// request meanwhile does so at once and gets no answer.
TEST_F(SipThread, UnsentRegisterPausesWithoutHoldingTheBlock) {
    // Declared before the run so that the log already has its destination when the thread starts,
    // and keeps it until the thread has been stopped.
    LogReceiver log;
    SipThreadRun run(control.window);
    for (const bool endMeanwhile : {false, true}) {
        SCOPED_TRACE(endMeanwhile ? "ended meanwhile" : "awaited");
        RegistrationBlock b = registrationBlock(5060);
        CopyText(b.server.sipServerAddress, "127.0.0.1\r\nX: y");
        b.head.replyQueue = control.window;
        ASSERT_TRUE(PostEngineRequest(run.window, REQ_REGISTER, &b.head));
        // The log line marks the start of the pause, so the steps below fall inside it and not
        // before the attempt to register.
        ASSERT_TRUE(vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(5000),
                                        std::chrono::milliseconds(0),
                                        [&] { return log.any("do_initial_register() return"); }));
        const int64_t before = vq::test::nowMs();
        if (endMeanwhile) {
            EXPECT_EQ(TryEndEngineRequest(&b.head, 200), 1) << "the block's lock is held through the pause";
            EXPECT_LT(vq::test::nowMs() - before, 700);
        }
        LocalMessage reply{};
        // The wait has to be longer than the pause, or a late answer to the ended request would go
        // unseen and the second round would prove nothing.
        const bool answered = control.await(RPL_REGISTER, &reply, 3000);
        EXPECT_EQ(answered, !endMeanwhile);
        if (answered) {
            EXPECT_EQ(static_cast<int32_t>(reply.wParam), SIP_RESULT_REGISTER_UNSENT);
            EXPECT_EQ(reply.lParam, b.head.sequence);
            // Done only in the awaited round, as TryEndEngineRequest has already ended the request
            // in the other.
            EndEngineRequest(&b.head);
        }
        // any() searches all lines collected so far. Without this the second round would find the
        // first round's line at once and go on before its own pause had begun.
        log.lines.clear();
        CloseHandle(b.head.mutex);
    }
}

// kamailio as the SIP server (realm "proxy"; the stored value is the HA1).
struct Server {
    // Members are constructed in the order of declaration, and kamailio's configuration needs the
    // camera's port, so camera has to come first. The port is known before sipp itself is started.
    SippCamera camera; // for the MESSAGE relay
    vq::test::Kamailio kamailio;
    static std::string ha1(const std::string& user, const std::string& password) {
        // Digest authentication defines HA1 as the MD5 of "user:realm:password". The realm here
        // must equal the one the server puts in its challenge, or correct passwords would be
        // refused as well.
        return vq::crypto::md5Hex(user + ":proxy:" + password);
    }
    Server()
        : kamailio("tests/peers/kamailio/engine_registrar.cfg", {"@PORT@"},
                   {{"@USERS@", "    $sht(users=>alice) = \"" + ha1("alice", "secret-a") + "\";\n" +
                                    "    $sht(users=>bob) = \"" + ha1("bob", "secret-b") + "\";\n"},
                    {"@CAMERA_PORT@", std::to_string(camera.port())}}) {}
    uint16_t port() const { return kamailio.port(); }
    size_t registersSeen() const { return kamailio.logLines("REG-SEEN").size(); }
};

TEST_F(SipThread, RegisterAndUnregisterAtKamailio) {
    Server server;
    ASSERT_TRUE(server.kamailio.start());
    LogReceiver log;
    SipThreadRun run(control.window);
    // 401 is not reported: the REGISTER is repeated with credentials and answered 1.
    RegistrationBlock alice = registrationBlock(server.port(), "alice", "secret-a");
    EXPECT_EQ(control.request(run.window, REQ_REGISTER, &alice.head, RPL_REGISTER), SIP_RESULT_DONE);
    EXPECT_FALSE(control.has(RPL_REGISTER));
    // One REGISTER without credentials, answered by the 401, and one repeated with them.
    EXPECT_EQ(server.registersSeen(), 2u);
    EXPECT_TRUE(log.any("$$$ Current SIP REGISTER IP address:127.0.0.1"));
    EXPECT_TRUE(log.any("$$$ Current SIP REGISTER port:" + std::to_string(run.port())));
    // A wrong password: the stack's retries run out and the 401 is the result.
    RegistrationBlock wrong = registrationBlock(server.port(), "bob", "not-it");
    LocalMessage reply{};
    EXPECT_EQ(control.request(run.window, REQ_REGISTER, &wrong.head, RPL_REGISTER, &reply), -401);
    // request() has already ended the request, which moves the block's sequence on by one, while
    // the reply carries the number it was posted with. If the reply says 1, the block now stands
    // at 2.
    EXPECT_EQ(reply.lParam, wrong.head.sequence - 1);
    // Removal at once sends nothing.
    const size_t before = server.registersSeen();
    // A copy keeps wrong itself unchanged but shares its mutex handle, which is therefore closed
    // once, through wrong.
    RegistrationBlock immediate = wrong;
    immediate.head.requestCode = REQ_UNREGISTER;
    immediate.removeImmediately = 1;
    EXPECT_EQ(control.request(run.window, REQ_UNREGISTER, &immediate.head, RPL_UNREGISTER), SIP_RESULT_DONE);
    // Otherwise a REGISTER with Expires 0, then 1.
    alice.head.requestCode = REQ_UNREGISTER;
    EXPECT_EQ(control.request(run.window, REQ_UNREGISTER, &alice.head, RPL_UNREGISTER), SIP_RESULT_DONE);
    const auto seen = server.kamailio.logLines("REG-SEEN");
    // Lines from index before onwards were logged after the count was taken. The first of them
    // must not name bob, whose removal came first, and the last is alice's REGISTER with Expires
    // 0.
    ASSERT_GE(seen.size(), before + 1);
    EXPECT_NE(seen.back().find("expires=0"), std::string::npos) << seen.back();
    EXPECT_EQ(seen[before].find("user=bob"), std::string::npos) << "the immediate removal sent nothing";
    // No line of the log holds a password.
    for (const auto& l : log.take()) {
        EXPECT_EQ(l.find("secret-a"), std::string::npos) << l;
        EXPECT_EQ(l.find("not-it"), std::string::npos) << l;
    }
    CloseHandle(alice.head.mutex);
    CloseHandle(wrong.head.mutex);
}

TEST_F(SipThread, TwoAccountsChallengedAtOnceAnswerWithTheirOwnCredentials) {
    Server server;
    ASSERT_TRUE(server.kamailio.start());
    SipThreadRun run(control.window);
    TestControl other;
    RegistrationBlock alice = registrationBlock(server.port(), "alice", "secret-a");
    RegistrationBlock bob = registrationBlock(server.port(), "bob", "secret-b");
    // Separate reply windows show whose registration succeeded. In one queue, two equal results
    // could not be assigned to their accounts.
    alice.head.replyQueue = control.window;
    bob.head.replyQueue = other.window;
    ASSERT_TRUE(PostEngineRequest(run.window, REQ_REGISTER, &alice.head));
    ASSERT_TRUE(PostEngineRequest(run.window, REQ_REGISTER, &bob.head));
    LocalMessage m{};
    ASSERT_TRUE(control.await(RPL_REGISTER, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    ASSERT_TRUE(other.await(RPL_REGISTER, &m));
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    // Both answers are in by now, so the blocks are free to be posted again. request() sets
    // replyQueue anew, so bob's removal is answered to control as well.
    for (auto* b : {&alice, &bob}) {
        b->head.requestCode = REQ_UNREGISTER;
        b->removeImmediately = 1;
        EXPECT_EQ(control.request(run.window, REQ_UNREGISTER, &b->head, RPL_UNREGISTER), SIP_RESULT_DONE);
        CloseHandle(b->head.mutex);
    }
}

TEST_F(SipThread, MessageChallengedByTheServerIsRepeatedWithCredentials) {
    Server server;
    CameraScript script;
    script.cameraAccount = "auth-camera";
    ASSERT_TRUE(server.camera.start("engine_camera_message", script));
    ASSERT_TRUE(server.kamailio.start());
    SipThreadRun run(control.window);
    // The block is addressed to kamailio, which challenges the MESSAGE and passes it on to the
    // camera once the credentials fit. The default account is not among its users, so the next
    // line replaces it.
    MessageBlock b = messageBlock(server.port(), kOpGet, "auth-camera");
    fillServer(b.server, server.port(), "alice", "secret-a");
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), SIP_RESULT_DONE);
    EXPECT_EQ(b.reply.value, 25);
    EXPECT_FALSE(control.has(RPL_MESSAGE)) << "the 407 was not reported";
    ASSERT_EQ(server.camera.wait(10), 0) << server.camera.log();
    // A wrong password: once the stack stops repeating it, the 407 is the result (not the expiry).
    fillServer(b.server, server.port(), "alice", "wrong");
    const int64_t start = vq::test::nowMs();
    EXPECT_EQ(control.request(run.window, REQ_MESSAGE, &b.head, RPL_MESSAGE), -407);
    EXPECT_LT(vq::test::nowMs() - start, 10000);
    CloseHandle(b.head.mutex);
}

} // namespace
