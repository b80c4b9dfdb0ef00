// Calls end to end: the SIP thread with the call handler, a test control posting the call and BYE
// blocks, sipp playing the camera's SIP side and the rig's streamer its media, on loopback.
// The receive threads are the engine's; where a test needs one to misbehave, a stand-in follows
// their protocol with the SIP thread (ready flag, start record, session id, exit) over a plain
// socket on the call's local port.
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "enginerig/EngineRig.h"
#include "testsupport/Kamailio.h"

#include "CallsTestUtil.h" // last: its socket names are macros

using namespace sipt;
using vq::peers::CameraScript;
using vq::peers::SippCamera;
using vq::peers::WinCameraOptions;
using vq::peers::WinCameraStreamer;

namespace {

// ---- Receive thread stand-ins ------------------------------------------------------------------

struct StandIn {
    std::atomic<int> live{0};
    std::atomic<int> started{0};
    std::atomic<int> datagrams{0};
    std::atomic<uint32_t> sessionId{0};
    std::atomic<int> bindFailures{0};
    std::atomic<int> exitsSeen{0};
    void reset() {
        live = started = datagrams = bindFailures = exitsSeen = 0;
        sessionId = 0;
    }
};
StandIn g_stream[2];                          // video, audio
std::atomic<bool> g_withholdTraversal{false}; // the video stand-in never reports its first traversal
std::atomic<int> g_lingerMs{0};               // the stand-ins end this long after their exit code
std::atomic<bool> g_withholdReady{false};     // the video stand-in never reports ready

DWORD standIn(LPVOID argument, int stream) {
    auto* start = static_cast<MediaStartRecord*>(argument);
    StandIn& me = g_stream[stream];
    const bool video = stream == 0;
    SessionStateRecord* s = start->callRecord->sessionState;
    vq::test::UdpSocket socket("0.0.0.0", video ? start->localVideoPort : start->localAudioPort);
    if (!socket.bound()) {
        ++me.bindFailures;
        return DWORD(-3);
    }
    LocalInitMessageQueue();
    ++me.live;
    if (!video || !g_withholdReady) {
        WaitForSingleObject(s->mutex, INFINITE);
        (video ? s->videoReady : s->audioReady) = 1;
        ReleaseMutex(s->mutex);
    }
    const MediaStartRecord* record = nullptr;
    int64_t lastTraversal = 0;
    int64_t endAt = 0;
    // Bounded: a call of these tests lasts well under two minutes.
    for (int pass = 0; pass < 12000; ++pass) {
        if (endAt && vq::test::nowMs() >= endAt) break;
        LocalMessage m{};
        int32_t c = 0, f = 0;
        if (LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, POSTBOX_PM_REMOVE)) {
            if (m.msg == (video ? REQ_VIDEO_EXIT : REQ_AUDIO_EXIT)) {
                ++me.exitsSeen;
                endAt = vq::test::nowMs() + g_lingerMs;
                if (!g_lingerMs) break;
            }
            if (m.msg == (video ? REQ_VIDEO_SESSION_ID : REQ_AUDIO_SESSION_ID)) me.sessionId = uint32_t(m.wParam);
            if (m.msg == (video ? REQ_VIDEO_START : REQ_AUDIO_START)) {
                record = reinterpret_cast<const MediaStartRecord*>(m.wParam);
                me.sessionId = record->sessionId;
                ++me.started;
            }
        }
        if (record && vq::test::nowMs() - lastTraversal >= 1000) {
            lastTraversal = vq::test::nowMs();
            WaitForSingleObject(s->mutex, INFINITE);
            const int32_t sent =
                SendNatTraversalPacket(socket.fd(), video ? record->cameraVideoAddress : record->cameraAudioAddress,
                                       video ? record->cameraVideoPort : record->cameraAudioPort, me.sessionId, 48, 30,
                                       record->version, s->linkId, 9, 0, 0, 0, 0);
            if (video && sent == 0 && !g_withholdTraversal && start->natReady) *start->natReady = 1;
            ReleaseMutex(s->mutex);
        }
        if (socket.receive(10)) ++me.datagrams;
    }
    WaitForSingleObject(s->mutex, INFINITE);
    (video ? s->videoReady : s->audioReady) = 0;
    ReleaseMutex(s->mutex);
    --me.live;
    LocalUninitMessageQueue();
    return 0;
}
DWORD WINAPI videoStandIn(LPVOID a) {
    return standIn(a, 0);
}
DWORD WINAPI audioStandIn(LPVOID a) {
    return standIn(a, 1);
}

NoNatServices g_services;

// STUN finds a restricted cone: each local port mapped to itself + 1000 on loopback.
class ConeServices : public NoNatServices {
public:
    int32_t QueryStun(const char*, int32_t, const char*, int32_t localPort, int32_t, int32_t* natType, char* mapped,
                      int32_t mappedSize, int32_t* port) override {
        *natType = 2;
        CopyText(mapped, static_cast<size_t>(mappedSize), "127.0.0.1");
        *port = localPort + 1000;
        return 0;
    }
};
ConeServices g_cone;

// The camera's link probe takes until the test lets it go (bounded).
class HeldProbeServices : public NoNatServices {
public:
    std::atomic<int> probing{0};
    std::atomic<bool> release{false};
    int32_t ProbeLocalLink(const char*, const CameraLinkKeys&, int32_t, char*, int32_t) override {
        ++probing;
        for (int i = 0; i < 500 && !release; ++i)
            Sleep(10);
        return -1;
    }
};

// The first candidate asked is refused, the others probed for real; each answer is kept.
std::vector<int32_t> g_asked;
std::map<int32_t, int32_t> g_answers;
int32_t firstRefused(int32_t port) {
    g_asked.push_back(port);
    return g_answers[port] = g_asked.size() == 1 ? -1 : claimedProbe(port);
}
// The first even candidate from start on whose port and the port above the probe accepted.
int32_t firstAcceptedPair(int32_t start) {
    auto accepted = [](int32_t p) { return g_answers.count(p) && g_answers[p] == 0; };
    int32_t port = start;
    while (port < kMediaPortLimit && !(accepted(port) && accepted(port + 1)))
        port += 2;
    return port;
}

// Ports from the first even one at or above g_portFloor only.
std::atomic<int32_t> g_portFloor{0};
int32_t floorProbe(int32_t port) {
    return port >= g_portFloor ? 0 : -1;
}

std::vector<std::vector<uint8_t>> videoPackets(const WinCameraStreamer& media) {
    std::vector<vq::peers::EncodedFrame> frames(20);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].data.assign(1800, uint8_t(i));
        frames[i].key = i == 0;
    }
    return media.packetiseVideo(frames);
}

class Calls : public testing::Test, protected CallParts {
protected:
    void SetUp() override {
        for (StandIn& s : g_stream)
            s.reset();
        g_withholdTraversal = false;
        g_withholdReady = false;
        g_lingerMs = 0;
        settings.probePort = claimedProbe;
        settings.addressServices = &g_services;
        SetCallSettings(settings);
        SetSipCallHandler(&EngineCallHandler());
    }
    void TearDown() override {
        run.reset();
        printLogIfFailed();
        SetCallSettings({});
        SetSipCallHandler(nullptr);
        W32SetTickCountOffset(0);
        EXPECT_EQ(g_stream[0].live.load() + g_stream[1].live.load(), 0) << "a receive thread is left";
    }
    // The camera (its media started) and the SIP thread with the control's records.
    void up(CameraScript& script, const SipThreadSettings& sipSettings = {}) {
        WinCameraOptions o;
        o.sessionId = script.sessionId;
        media = std::make_unique<WinCameraStreamer>(o);
        ASSERT_TRUE(media->open());
        script.mediaFrom(*media, script.sessionId);
        media->start(videoPackets(*media), media->packetiseAudio(std::vector<uint8_t>(16000, 0xD5), 160, 4));
        ASSERT_TRUE(camera.start("engine_camera_call", script)) << camera.log();
        run = std::make_unique<SipThreadRun>(control.window, sipSettings);
        records = std::make_unique<ControlRecords>(control.window);
        ASSERT_TRUE(postMediaSettings(control, run->window, *records));
        call = callBlock(camera.port());
    }
    // As up(), with stand-ins whose video one never reports its first traversal: the SIP thread
    // waits natWaitMs for it, then ends the call (the camera expects the three ACKs and our BYE).
    void upWithoutTraversal(CameraScript& script, DWORD natWaitMs) {
        g_withholdTraversal = true;
        settings.videoProc = videoStandIn;
        settings.audioProc = audioStandIn;
        settings.natReadyWaitMs = natWaitMs;
        SetCallSettings(settings);
        script.acks = 3;
        up(script);
    }
    // As up(), with the INVITE going to serverPort (a SIP server in front of the camera).
    void upBehind(CameraScript& script, uint16_t serverPort) {
        up(script);
        call.server.sipServerPort = serverPort;
    }
    int32_t invite(LocalMessage* reply = nullptr) {
        return control.request(run->window, REQ_INVITE, &call.head, RPL_INVITE, reply);
    }
    bool threadsGone() {
        return eventually([] { return g_stream[0].live == 0 && g_stream[1].live == 0; }) &&
               records->read(&SessionStateRecord::videoThreadId) == 0 &&
               records->read(&SessionStateRecord::audioThreadId) == 0 &&
               records->read(&SessionStateRecord::videoReady) == 0 &&
               records->read(&SessionStateRecord::audioReady) == 0 && records->audio == nullptr &&
               records->audio2 == nullptr;
    }
};

// ---- Tests ------------------------------------------------------------------------------------

TEST_F(Calls, InviteConnectsWithTheAnswersValuesAndByeEndsIt) {
    g_asked.clear();
    g_answers.clear();
    settings.probePort = firstRefused;
    SetCallSettings(settings);
    CameraScript script;
    script.ringing = true;
    script.acks = 3;
    script.fres = "7";
    script.quality = "9";
    script.bitrate = "300";
    script.framesize = "704-576";
    script.framerate = "20";
    script.audioEnable = "1";
    script.security = "None";
    script.nattype = "3";
    script.forwardFlags = "True";
    up(script);
    LocalMessage reply{};
    ASSERT_EQ(invite(&reply), SIP_RESULT_DONE) << camera.log();
    EXPECT_EQ(reply.lParam, 1);
    // The values behind Invite's result text.
    EXPECT_EQ(call.callState, CALL_CONNECTED);
    EXPECT_EQ(call.videoEncrypted, 0);
    EXPECT_EQ(call.fres, 2);
    EXPECT_EQ(call.quality, 3);
    EXPECT_EQ(call.bitRate, 128);
    EXPECT_EQ(call.videoEnable, 1);
    EXPECT_EQ(call.audioEnable, 1);
    EXPECT_EQ(call.cameraNatType, 3);
    EXPECT_EQ(call.forwardMode, 1);
    EXPECT_GT(call.dialogId, 0);
    EXPECT_EQ(call.natType, kNatTypeLocal);
    // The local ports: a bindable pair from 6200 + 2 r, the refused candidate passed over.
    ASSERT_FALSE(g_asked.empty());
    EXPECT_EQ((g_asked[0] - kMediaPortBase) % 2, 0);
    EXPECT_GE(g_asked[0], kMediaPortBase + 2);
    EXPECT_LE(g_asked[0], kMediaPortBase + 510);
    EXPECT_GE(call.localVideoPort, g_asked[0] + 2);
    EXPECT_EQ((call.localVideoPort - kMediaPortBase) % 2, 0);
    EXPECT_LT(call.localVideoPort, kMediaPortLimit);
    // The first pair the probe accepted for each (other tests may hold ports in between).
    EXPECT_EQ(call.localVideoPort, firstAcceptedPair(g_asked[0]));
    EXPECT_EQ(call.localAudioPort, firstAcceptedPair(call.localVideoPort + 2));
    EXPECT_EQ(records->read(&SessionStateRecord::frameSizeIndex), 1);
    EXPECT_EQ(records->read(&SessionStateRecord::frameRate), 20);
    EXPECT_EQ(records->read(&SessionStateRecord::keyReady), 1);
    EXPECT_EQ(records->read(&SessionStateRecord::sessionId), script.sessionId);
    EXPECT_EQ(records->read(&SessionStateRecord::localVideoPort), call.localVideoPort);
    EXPECT_NE(records->frames, nullptr) << "the frame list is made at the answer";
    EXPECT_EQ(records->read(&SessionStateRecord::currentSessionId), script.sessionId);
    EXPECT_EQ(records->copy.call.callState, CALL_CONNECTED);
    EXPECT_EQ(records->copy.call.offerSessionId, script.sessionId);
    // Traversal at the streamer, traffic in both threads.
    EXPECT_TRUE(eventually([&] { return media->traversalPackets >= 2; }));
    EXPECT_TRUE(eventually([&] {
        return records->stats(ReceiveStream::kVideo).accepted > 5 && records->stats(ReceiveStream::kAudio).accepted > 5;
    }));

    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(records->read(&SessionStateRecord::callActive), 0);
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["acks"], "3");
    EXPECT_EQ(c["header_order"], "yes");
    EXPECT_EQ(c["b2b_auth"], "");
    EXPECT_EQ(c["linkid"], call.callIdText);
    EXPECT_EQ(c["callid"], call.callIdText);
    EXPECT_EQ(c["video_port"], std::to_string(call.localVideoPort));
    EXPECT_EQ(c["audio_port"], std::to_string(call.localAudioPort));
    EXPECT_EQ(c["video_pt"], "96");
    EXPECT_EQ(c["o_session"], "0");
    EXPECT_EQ(c["o_ip"], "127.0.0.1");
    EXPECT_EQ(c["localmode"], "False");
    EXPECT_EQ(c["nattype"], "4");
    EXPECT_EQ(c["expires"], "60");
    EXPECT_EQ(c["oemid"], "OEM7");
    EXPECT_EQ(c["netmode"], "Normal");
    EXPECT_EQ(c["request_uri"], "sip:camera@127.0.0.1:" + std::to_string(camera.port()));
    EXPECT_EQ(c["security"], "") << "no Video-Security-Info line unless asked";
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, CameraByeEndsTheCall) {
    CameraScript script;
    script.acks = 3;
    script.hangup = "camera";
    script.hangupMs = 300;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    MSG msg{};
    ASSERT_TRUE(awaitException(control.window, CAM_EXCEPTION_CAMERA_ENDED, &msg));
    EXPECT_EQ(msg.lParam, 0);
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    EXPECT_EQ(camera.wait(10), 0) << camera.log(); // our 200 to its BYE
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, FailedInvitesAnswerTheirStatusAndLeaveNoThread) {
    struct Case {
        const char* answer;
        int32_t want;
    } cases[] = {{"486", -486}, {"503", -503}, {"silence", SIP_RESULT_NO_ANSWER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        for (StandIn& s : g_stream)
            s.reset();
        CameraScript script;
        script.answer = c.answer;
        script.silenceMs = 4000;
        SipThreadSettings fast;
        fast.transactionT1Ms = 40; // the transaction gives up after 64 x T1
        up(script, fast);
        EXPECT_EQ(invite(), c.want) << camera.log();
        EXPECT_EQ(call.callState, CALL_IDLE);
        EXPECT_TRUE(threadsGone());
        EXPECT_EQ(camera.wait(10), 0) << camera.log();
        run.reset();
        camera.stop();
        CloseHandle(call.head.mutex);
    }
}

TEST_F(Calls, ChallengedInviteIsRepeatedWithCredentials) {
    CameraScript script;
    script.answer = "407";
    script.acks = 3;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    EXPECT_FALSE(control.has(RPL_INVITE)) << "the 407 itself is not reported";
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["invite_authorized"], "yes");
    EXPECT_EQ(c["invite_user"], "client");
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, AnswerWithoutSdpGivesZero) {
    CameraScript script;
    script.answer = "nosdp";
    script.acks = 3;
    up(script);
    EXPECT_EQ(invite(), SIP_RESULT_NO_SDP) << camera.log();
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, NoFreeMediaPortsIsMinus15AndSendsNothing) {
    settings.probePort = [](int32_t) -> int32_t { return -1; };
    SetCallSettings(settings);
    CameraScript script;
    up(script);
    EXPECT_EQ(invite(), SIP_RESULT_INVITE_FAILED);
    EXPECT_EQ(g_stream[0].live + g_stream[1].live, 0);
    EXPECT_EQ(camera.wait(0.5), -1) << "the camera still waits for an INVITE";
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, ByeWhileRingingCancelsAndALate200IsEnded) {
    CameraScript script;
    script.answer = "cancel_late";
    script.acks = 3;
    up(script);
    call.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_INVITE, &call.head));
    // Ringing: the block names the dialog.
    ASSERT_TRUE(eventually([&] {
        WaitForSingleObject(call.head.mutex, INFINITE);
        const bool ringing = call.callState == CALL_INVITING && call.dialogId > 0;
        ReleaseMutex(call.head.mutex);
        return ringing;
    })) << camera.log();
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    EXPECT_TRUE(threadsGone());
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["cancel"], "yes");
    EXPECT_EQ(c["late_bye"], "yes");
    EXPECT_FALSE(control.has(RPL_INVITE)) << "the late answer sets up nothing";
    EXPECT_EQ(records->stats(ReceiveStream::kVideo).traversalSends, 0u) << "the threads were never started";
    EndEngineRequest(&call.head);
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, NatTimeoutEndsTheCallInItsDialog) {
    CameraScript script;
    upWithoutTraversal(script, 400);
    EXPECT_EQ(invite(), SIP_RESULT_INVITE_FAILED);
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(records->read(&SessionStateRecord::callActive), 0);
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    EXPECT_EQ(records->audio, nullptr);
    // The camera saw three ACKs and our BYE (its scenario ends on it).
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_EQ(camera.captured()["acks"], "3");
    // A later BYE of the control sends nothing more.
    ByeBlock b = byeBlock(call);
    EXPECT_EQ(b.callState, CALL_IDLE);
    EXPECT_EQ(control.request(run->window, REQ_BYE, &b.head, RPL_BYE), SIP_RESULT_DONE);
    CloseHandle(b.head.mutex);
    CloseHandle(call.head.mutex);
}

// While the SIP thread waits for the first traversal it holds no lock of the request block: the
// control ends its request meanwhile at once, and the call that then times out is ended in its
// dialog without a reply to the ended request.
TEST_F(Calls, ControlEndsItsRequestWhileTheTraversalIsAwaited) {
    CameraScript script;
    upWithoutTraversal(script, 1500);
    call.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_INVITE, &call.head));
    // Both start codes are posted just before the wait begins.
    ASSERT_TRUE(eventually([] { return g_stream[0].started == 1 && g_stream[1].started == 1; })) << camera.log();
    const int64_t before = vq::test::nowMs();
    EXPECT_EQ(TryEndEngineRequest(&call.head, 200), 1) << "the block's lock is held through the wait";
    EXPECT_LT(vq::test::nowMs() - before, 1000);
    // The wait runs out: ACK and BYE in the dialog, the threads stopped, the ended request unanswered.
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_EQ(camera.captured()["acks"], "3");
    // The BYE goes before the threads are stopped, and no reply tells when that is done.
    EXPECT_TRUE(eventually([&] { return threadsGone(); }));
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    EXPECT_FALSE(control.has(RPL_INVITE));
    WaitForSingleObject(call.head.mutex, INFINITE);
    EXPECT_EQ(call.callState, CALL_INVITING) << "the block of an ended request is not written";
    ReleaseMutex(call.head.mutex);
    CloseHandle(call.head.mutex);
}

// While the SIP thread waits for the receive threads to report ready it holds no lock of the
// request block either: the control ends its request meanwhile at once, and the call whose video
// thread never reports ready is ended without a reply to the ended request.
TEST_F(Calls, ControlEndsItsRequestWhileTheReceiveThreadsAreAwaited) {
    g_withholdReady = true;
    settings.videoProc = videoStandIn;
    settings.audioProc = audioStandIn;
    settings.threadReadyWaitMs = 1500;
    SetCallSettings(settings);
    CameraScript script;
    script.acks = 3;
    up(script);
    call.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_INVITE, &call.head));
    // The video thread runs and the SIP thread waits for its ready flag.
    ASSERT_TRUE(eventually([] { return g_stream[0].live == 1; })) << camera.log();
    const int64_t before = vq::test::nowMs();
    EXPECT_EQ(TryEndEngineRequest(&call.head, 200), 1) << "the block's lock is held through the wait";
    EXPECT_LT(vq::test::nowMs() - before, 1000);
    // The wait runs out: the call ended (CANCEL, or ACK and BYE of its 2xx), the threads stopped.
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(g_stream[1].started + g_stream[0].started, 0) << "no media was started";
    // A BYE of an idle call is answered at once: the SIP thread is past the INVITE by then.
    ByeBlock b = byeBlock(call);
    b.callState = CALL_IDLE;
    b.callId = 1;
    EXPECT_EQ(control.request(run->window, REQ_BYE, &b.head, RPL_BYE), SIP_RESULT_DONE);
    CloseHandle(b.head.mutex);
    EXPECT_FALSE(control.has(RPL_INVITE));
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    WaitForSingleObject(call.head.mutex, INFINITE);
    EXPECT_EQ(call.callState, CALL_INVITING) << "the block of an ended request is not written";
    ReleaseMutex(call.head.mutex);
    CloseHandle(call.head.mutex);
}

// Finding out the addresses to offer (here the camera's link probe) holds no lock of the request
// block: the control ends its request meanwhile at once, and then no INVITE goes out.
TEST_F(Calls, ControlEndsItsRequestWhileTheAddressesArePrepared) {
    HeldProbeServices held;
    settings.addressServices = &held;
    SetCallSettings(settings);
    CameraScript script;
    up(script);
    call.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_INVITE, &call.head));
    ASSERT_TRUE(eventually([&] { return held.probing == 1; }));
    const int64_t before = vq::test::nowMs();
    EXPECT_EQ(TryEndEngineRequest(&call.head, 200), 1) << "the block's lock is held through the probe";
    EXPECT_LT(vq::test::nowMs() - before, 1000);
    held.release = true;
    // A BYE of an idle call is answered at once: the SIP thread is past the INVITE by then.
    ByeBlock b = byeBlock(call);
    b.callState = CALL_IDLE;
    b.callId = 1;
    EXPECT_EQ(control.request(run->window, REQ_BYE, &b.head, RPL_BYE), SIP_RESULT_DONE);
    CloseHandle(b.head.mutex);
    EXPECT_FALSE(control.has(RPL_INVITE));
    EXPECT_EQ(camera.wait(0.5), -1) << "the camera still waits for an INVITE";
    EXPECT_EQ(g_stream[0].live + g_stream[1].live, 0);
    WaitForSingleObject(call.head.mutex, INFINITE);
    EXPECT_EQ(call.callState, CALL_IDLE) << "the block of an ended request is not written";
    EXPECT_EQ(call.mediaAddress[0], '\0');
    ReleaseMutex(call.head.mutex);
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, ReceiveThreadThatCannotBindEndsTheCall) {
    // The ports are chosen from a floor on, and the video port there is held by someone else; the
    // probe reports it free, so only the thread's own bind finds it taken.
    std::unique_ptr<vq::test::UdpSocket> holder;
    int32_t floor = 0;
    for (int32_t p = 20000 + 2 * (getpid() % 2000); p < 29000 && !holder; p += 2) {
        holder = std::make_unique<vq::test::UdpSocket>("0.0.0.0", static_cast<uint16_t>(p));
        if (holder->bound())
            floor = p;
        else
            holder.reset();
    }
    ASSERT_GT(floor, 0);
    g_portFloor = floor;
    settings.probePort = floorProbe;
    SetCallSettings(settings);
    CameraScript script;
    script.acks = 3;
    up(script);
    EXPECT_EQ(invite(), SIP_RESULT_INVITE_FAILED);
    EXPECT_EQ(call.localVideoPort, floor);
    EXPECT_TRUE(threadsGone());
    ReceiveStats audio{};
    EXPECT_FALSE(QueryReceiveStats(&records->session, ReceiveStream::kAudio, &audio)) << "no audio thread after it";
    // CANCEL before a final answer, or ACK and BYE of the 2xx that came: either way the camera's
    // scenario ends (it takes three ACKs and a BYE).
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_FALSE(control.has(RPL_INVITE)) << "the answer sets up no media";
    EXPECT_EQ(records->stats(ReceiveStream::kVideo).traversalSends, 0u);
    CloseHandle(call.head.mutex);
}

// ---- re-INVITE ----------------------------------------------------------------------------------

TEST_F(Calls, ReinviteAtExpiryCarriesTheSessionIdAndAnnouncesANewKey) {
    CameraScript script;
    script.acks = 3;
    script.reSessionId = 0x5A5A0002;
    script.reSecurity = vq::peers::videoSecurityInfo("stream-pw", "nonce1");
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    // The call timer finds the period over: the tick moves by the expiry.
    W32SetTickCountOffset(61000);
    MSG msg{};
    ASSERT_TRUE(awaitWindowMessage(control.window, WM_CAM_ENCRYPTED, &msg)) << camera.log();
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_TRUE(eventually([&] { return records->read(&SessionStateRecord::currentSessionId) == 0x5A5A0002u; }));
    EXPECT_EQ(records->read(&SessionStateRecord::sessionId), 0x5A5A0002u);
    EXPECT_EQ(records->read(&SessionStateRecord::keyReady), 0);
    EXPECT_EQ(records->read(&SessionStateRecord::videoEncrypted), 1);
    EXPECT_EQ(records->read(&SessionStateRecord::dialogBusy), 0);
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["reinvite_session"], std::to_string(script.sessionId)) << "o= carries the camera's session id";
    EXPECT_EQ(c["reinvite_linkid"], call.callIdText);
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, RefusedAndUnansweredReinvitesAreReportedAsCallLost) {
    struct Case {
        const char* reinvite;
        int32_t want;
    } cases[] = {{"488", -488}, {"silence", SIP_RESULT_NO_ANSWER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reinvite);
        for (StandIn& s : g_stream)
            s.reset();
        W32SetTickCountOffset(0);
        CameraScript script;
        script.acks = 3;
        script.reinvite = c.reinvite;
        up(script);
        ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
        W32SetTickCountOffset(61000);
        if (c.want == SIP_RESULT_NO_ANSWER) {
            // The re-INVITE's time is taken after the dialog turns busy and before it counts as open:
            // moving the clock on at busy could let that time start from the moved clock.
            ASSERT_TRUE(eventually([&] { return std::atomic_ref<int32_t>(records->copy.reinviteOpen).load() == 1; }));
            W32SetTickCountOffset(61000 + kReinviteAnswerMs); // the call timers' 32000 ms
        }
        MSG msg{};
        ASSERT_TRUE(awaitException(control.window, CAM_EXCEPTION_CALL_LOST, &msg)) << camera.log();
        EXPECT_EQ(static_cast<int32_t>(msg.lParam), c.want);
        EXPECT_EQ(records->read(&SessionStateRecord::dialogBusy), 0);
        EXPECT_EQ(records->copy.reinviteOpen, 0);
        EXPECT_EQ(bye(), SIP_RESULT_DONE);
        EXPECT_TRUE(threadsGone());
        EXPECT_EQ(camera.wait(10), 0) << camera.log();
        run.reset();
        camera.stop();
        CloseHandle(call.head.mutex);
    }
}

TEST_F(Calls, ReinviteDueWhileAnInfoIsOpenWaitsForItsAnswer) {
    SetSipCommandOperations(SIP_COMMAND_INFO, kInfoOps, std::size(kInfoOps));
    CameraScript script;
    script.acks = 3;
    script.infoDelayMs = 1500;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    InfoBlock info{};
    info.head.sequence = 1;
    info.head.operation = kOpSet;
    info.params.value = 12;
    info.dialogId = call.dialogId;
    info.head.replyQueue = control.window;
    // Halfway through the period, so that the INFO is young when the re-INVITE falls due.
    W32SetTickCountOffset(30000);
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_INFO, &info.head));
    ASSERT_TRUE(eventually([&] { return records->read(&SessionStateRecord::dialogBusy) == 1; }));
    W32SetTickCountOffset(61000); // the re-INVITE is due now, with the INFO still open
    LocalMessage m{};
    ASSERT_TRUE(control.await(RPL_INFO, &m)) << camera.log();
    EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
    EndEngineRequest(&info.head);
    // The re-INVITE followed the INFO's answer (the camera takes no INVITE while it holds the INFO).
    ASSERT_TRUE(eventually([&] { return camera.captured().count("reinvite_session") == 1; })) << camera.log();
    ASSERT_TRUE(eventually([&] { return records->read(&SessionStateRecord::dialogBusy) == 0; }));
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    EXPECT_EQ(camera.captured()["info_body"].find("<value>12</value>") != std::string::npos, true);
    SetSipCommandOperations(SIP_COMMAND_INFO, nullptr, 0);
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, CallThroughKamailioKeepsRouteAndRequestUri) {
    CameraScript script;
    script.acks = 3;
    vq::test::Kamailio kamailio("tests/peers/kamailio/engine_registrar.cfg", {"@PORT@"},
                                {{"@USERS@", ""}, {"@CAMERA_PORT@", std::to_string(camera.port())}});
    ASSERT_TRUE(kamailio.start()) << kamailio.log();
    upBehind(script, kamailio.port());
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log() << kamailio.log();
    EXPECT_EQ(bye(), SIP_RESULT_DONE) << kamailio.log();
    EXPECT_TRUE(threadsGone());
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    const std::string server = "sip:camera@127.0.0.1:" + std::to_string(kamailio.port());
    EXPECT_EQ(camera.captured()["request_uri"], server);
    const auto seen = kamailio.logLines("INVITE-SEEN");
    ASSERT_EQ(seen.size(), 1u) << kamailio.log();
    EXPECT_NE(seen[0].find("ruri=" + server), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("route=<" + server + ">"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("from=sip:client@127.0.0.1:" + std::to_string(kamailio.port())), std::string::npos)
        << seen[0];
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, SipThreadEndInACallStopsItsReceiveThreadsWithoutBye) {
    CameraScript script;
    script.acks = 3;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    EXPECT_NE(records->read(&SessionStateRecord::videoThreadId), 0u);
    run.reset(); // REQ_SIP_EXIT and the join
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(camera.wait(1.0), -1) << "the camera still waits for a BYE";
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, B2BOfferWithSecurityAndMediaFileAtTheCamera) {
    CameraScript script;
    script.acks = 3;
    script.mediaFile = "rec/0001.264"; // the camera checks the offer's a=MFile: line
    up(script);
    call.b2b.flag = 1;
    CopyText(call.b2b.user, "relay");
    CopyText(call.b2b.password, "relay-pw");
    call.videoSecurityType = 1;
    CopyText(call.videoSecurityText, "0123456789abcdef0123456789abcdef");
    call.videoPayloadType = 98;
    CopyText(records->session.mediaFileName, "rec/0001.264");
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    EXPECT_STREQ(call.b2bAuthorization, "Basic cmVsYXk6cmVsYXktcHc=");
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["header_order"], "yes");
    EXPECT_EQ(c["b2b_auth"], "cmVsYXk6cmVsYXktcHc=") << "User-Authorization and Userext right before Localmode";
    EXPECT_EQ(c["netmode"], "B2B");
    EXPECT_EQ(c["localmode"], "Auto");
    EXPECT_EQ(c["sdp_localmode"], "Auto");
    EXPECT_EQ(c["nattype"], "0");
    EXPECT_EQ(c["security"], "1&0123456789abcdef0123456789abcdef");
    EXPECT_EQ(c["video_pt"], "96") << "a media file makes the video payload type 96";
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, ReceiveThreadsThatDoNotEndAreLeftRunningNotKilled) {
    // Stand-ins that end 1.5 s after their exit code; the join waits 300 ms.
    g_lingerMs = 1500;
    settings.videoProc = videoStandIn;
    settings.audioProc = audioStandIn;
    settings.threadJoinMs = 300;
    SetCallSettings(settings);
    CameraScript script;
    script.acks = 3;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    const int64_t start = vq::test::nowMs();
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    EXPECT_LT(vq::test::nowMs() - start, 1400) << "BYE did not wait for the threads to end";
    EXPECT_EQ(g_stream[0].live + g_stream[1].live, 2) << "both still run: left, not killed";
    EXPECT_EQ(records->read(&SessionStateRecord::videoThreadId), 0u);
    EXPECT_EQ(records->read(&SessionStateRecord::audioThreadId), 0u);
    EXPECT_TRUE(log.any("left to end by itself"));
    EXPECT_TRUE(threadsGone()) << "they end by themselves";
    EXPECT_EQ(camera.wait(10), 0) << camera.log();
    CloseHandle(call.head.mutex);
}

// While the SIP thread waits for the media threads of a BYE to end it holds no lock of the BYE's
// block: the control ends its request meanwhile at once; the call is still ended in its dialog,
// and the ended request gets no answer.
TEST_F(Calls, ControlEndsItsByeWhileTheMediaThreadsAreJoined) {
    g_lingerMs = 1500;
    settings.videoProc = videoStandIn;
    settings.audioProc = audioStandIn;
    SetCallSettings(settings);
    CameraScript script;
    script.acks = 3;
    up(script);
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    ByeBlock b = byeBlock(call);
    b.head.replyQueue = control.window;
    ASSERT_TRUE(PostEngineRequest(run->window, REQ_BYE, &b.head));
    ASSERT_TRUE(eventually([] { return g_stream[0].exitsSeen == 1; })) << camera.log();
    const int64_t before = vq::test::nowMs();
    EXPECT_EQ(TryEndEngineRequest(&b.head, 200), 1) << "the block's lock is held through the join";
    EXPECT_LT(vq::test::nowMs() - before, 1000);
    // The camera's scenario ends on our BYE.
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    // A BYE of an idle call is answered at once: the SIP thread is past the first one by then.
    ByeBlock idle = byeBlock(call);
    idle.callState = CALL_IDLE;
    idle.callId = 1;
    EXPECT_EQ(control.request(run->window, REQ_BYE, &idle.head, RPL_BYE), SIP_RESULT_DONE);
    EXPECT_FALSE(control.has(RPL_BYE)) << "the ended BYE is not answered";
    EXPECT_TRUE(threadsGone());
    EXPECT_EQ(records->copy.call.callState, CALL_IDLE);
    CloseHandle(idle.head.mutex);
    CloseHandle(b.head.mutex);
    CloseHandle(call.head.mutex);
}

TEST_F(Calls, MappedOfferSendsTheNatKeepAliveFromBothPorts) {
    settings.addressServices = &g_cone;
    SetCallSettings(settings);
    vq::test::UdpSocket stun; // stands for the STUN server: it takes the keep-alive bytes
    CameraScript script;
    script.acks = 3;
    up(script);
    CopyText(call.server.stunServerAddress, "127.0.0.1");
    call.server.stunServerPort = stun.port();
    ASSERT_EQ(invite(), SIP_RESULT_DONE) << camera.log();
    EXPECT_EQ(call.natType, 2);
    EXPECT_EQ(call.videoPort, call.localVideoPort + 1000);
    std::set<int> from;
    for (int i = 0; i < 2; ++i) {
        sockaddr_in source{};
        const auto datagram = stun.receive(2000, &source);
        ASSERT_TRUE(datagram.has_value());
        EXPECT_EQ(*datagram, std::string(1, '\xFF'));
        from.insert(ntohs(source.sin_port));
    }
    EXPECT_EQ(from, (std::set<int>{call.localVideoPort, call.localAudioPort}));
    EXPECT_EQ(records->nat.active, 1);
    EXPECT_EQ(records->nat.mappedVideoPort, call.localVideoPort + 1000);
    EXPECT_EQ(records->nat.localAudioPort, call.localAudioPort);
    EXPECT_EQ(bye(), SIP_RESULT_DONE);
    EXPECT_EQ(records->nat.active, 0) << "BYE ends the keep-alives";
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    auto c = camera.captured();
    EXPECT_EQ(c["nattype"], "2");
    EXPECT_EQ(c["video_port"], std::to_string(call.localVideoPort + 1000));
    EXPECT_EQ(c["audio_port"], std::to_string(call.localAudioPort + 1000));
    CloseHandle(call.head.mutex);
}

} // namespace
