// The receive threads on loopback: against the rig's camera streamer (traversal answers, its
// port-prediction probes, packetised A-law and ffmpeg's own RTP audio) and a hand-made camera
// socket that sends probes and media one at a time. Timed rules move the tick with W32Compat's
// offset; every wait is bounded. The video thread's assembly is a recording one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PostBox/PostBox.h"
#include "engine/ALawCodec.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/HiddenWindow.h"
#include "engine/PlayoutClock.h"
#include "engine/ReceiveRules.h"
#include "engine/ReceiveThreads.h"
#include "engine/SoundPlayer.h"
#include "mediasender/WinCamera.h"
#include "rtpwire/RtpWire.h"
#include "sound/SoundSwitches.h"
#include "testsupport/TempDir.h"
#include "testsupport/Udp.h"
#include "testsupport/Wait.h"

#include "w32/winsock2.h" // last: its socket names are macros

using vq::test::UdpSocket;
using namespace vq::peers;
namespace rtp = vq::sdk::rtp;

namespace {

constexpr uint32_t kSessionId = 0x5A5A0001;
constexpr int kBoundMs = 5000;
const char* const kCameraIp = "127.0.0.2";
const char* const kOtherIp = "127.0.0.3";

template <typename F> bool Eventually(F done, int boundMs = kBoundMs) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(boundMs), std::chrono::milliseconds(1),
                               done);
}

// ---- A recording frame assembly ------------------------------------------------------------------
struct Recorded {
    uint16_t sequence;
    uint32_t timestamp;
    bool marker;
    size_t payloadLength;
};
std::atomic<int> liveAssemblies{0};

class RecordingAssembly : public IVideoFrameAssembly {
public:
    explicit RecordingAssembly(bool keyFrames) : keyFrames_(keyFrames) { ++liveAssemblies; }
    ~RecordingAssembly() override { --liveAssemblies; }
    bool AcceptPacket(const VideoPacketView& p, uint32_t) override {
        std::lock_guard<std::mutex> hold(mu_);
        packets_.push_back({p.sequence, p.timestamp, p.marker, p.payloadLength});
        seen_ = true;
        if (keyFrames_ && rtp::hasStrictPrivateHeader(p.payload, p.payloadLength) &&
            rtp::privateHeaderKeyFrame(p.payload, p.payloadLength))
            key_ = true;
        return true;
    }
    bool PacketSeen() const override { return seen_; }
    bool KeyFrameSeen() const override { return key_; }

private:
    const bool keyFrames_;
    std::mutex mu_;
    std::vector<Recorded> packets_;
    std::atomic<bool> seen_{false}, key_{false};
};

// ---- One pane of a control with its records ------------------------------------------------------
struct Pane {
    SessionStateRecord state{};
    CallRecord call{};
    FifoList* frames = nullptr;
    FifoList* play = nullptr;
    FifoList* recording = nullptr;
    MediaStartRecord start{};
    int32_t natWord = 0;
    HANDLE thread[2] = {};
    DWORD threadId[2] = {};
    HANDLE paneMutex = nullptr; // the display thread's lock of the frame list, when the test gives one

    Pane() {
        state.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        CopyText(state.cameraAccount, "camera");
        CopyText(state.linkId, "3a9f01c2@127.0.0.1");
        state.sessionId = kSessionId;
        state.videoPayloadType = 96;
        state.audioPayloadType = 8;
        state.noVideoTimeoutMs = 10000;
        state.audioPlaybackOn = 1;
        state.videoPlaybackOn = 1;
        state.keyReady = 1;
        frames = ListCreate();
        play = ListCreate();
        recording = ListCreate();
        call.sessionState = &state;
        call.videoFrameList = &frames;
        call.audioList = &play;
        call.secondAudioList = &recording;
        start.version = 1;
        start.sessionId = kSessionId;
        start.videoPayloadType = 96;
        start.audioPayloadType = 8;
        start.natReady = &natWord;
        start.callRecord = &call;
        start.localVideoPort = vq::test::freeUdpPort("0.0.0.0");
        start.localAudioPort = vq::test::freeUdpPort("0.0.0.0");
    }
    ~Pane() {
        for (int s = 0; s < 2; ++s)
            if (thread[s]) {
                Stop(s);
            }
        TakeSlotList(&call, ReceiveSlot::kFrameList);
        TakeSlotList(&call, ReceiveSlot::kAudioPlayList);
        TakeSlotList(&call, ReceiveSlot::kAudioRecordingList);
        if (paneMutex) CloseHandle(paneMutex);
        CloseHandle(state.mutex);
    }
    void UsePaneMutex() {
        paneMutex = CreateMutexA(nullptr, FALSE, nullptr);
        call.paneMutexes = &paneMutex;
    }
    // The camera's answered address, in the start record and (as the SIP thread writes it) in the
    // session state.
    void Camera(const std::string& ip, uint16_t videoPort, uint16_t audioPort) {
        CopyText(start.cameraVideoAddress, ip.c_str());
        CopyText(start.cameraAudioAddress, ip.c_str());
        start.cameraVideoPort = videoPort;
        start.cameraAudioPort = audioPort;
        WaitForSingleObject(state.mutex, INFINITE);
        CopyText(state.videoAddress, ip.c_str());
        CopyText(state.audioAddress, ip.c_str());
        state.videoPort = videoPort;
        state.audioPort = audioPort;
        ReleaseMutex(state.mutex);
    }
    template <typename F> auto Locked(F f) {
        WaitForSingleObject(state.mutex, INFINITE);
        auto r = f(state);
        ReleaseMutex(state.mutex);
        return r;
    }
    // s: 0 video, 1 audio.
    bool Run(int s) {
        thread[s] = CreateThread(nullptr, 0, s == 0 ? RecvVideoProc : RecvAudioProc, &start, 0, &threadId[s]);
        if (!thread[s]) return false;
        return Eventually(
            [&] { return Locked([&](SessionStateRecord& r) { return s == 0 ? r.videoReady : r.audioReady; }) == 1; });
    }
    bool Post(int s, uint32_t code, WPARAM wParam) {
        return LocalPostThreadMessage(threadId[s], code, wParam, 0, nullptr, 0, 0, 0) != 0;
    }
    bool Begin(int s) { return Post(s, s == 0 ? REQ_VIDEO_START : REQ_AUDIO_START, WPARAM(&start)); }
    // Posts the exit code and joins; the thread's result.
    DWORD Stop(int s) {
        Post(s, s == 0 ? REQ_VIDEO_EXIT : REQ_AUDIO_EXIT, 0);
        DWORD code = 0xDEAD;
        if (WaitForSingleObject(thread[s], kBoundMs) == WAIT_OBJECT_0) {
            GetExitCodeThread(thread[s], &code);
        } else {
            ADD_FAILURE() << "receive thread did not end";
        }
        CloseHandle(thread[s]);
        thread[s] = nullptr;
        return code;
    }
    ReceiveStats Stats(int s) const {
        ReceiveStats st{};
        QueryReceiveStats(&state, s == 0 ? ReceiveStream::kVideo : ReceiveStream::kAudio, &st);
        return st;
    }
    // Waits until the thread made n more passes (every rule of a pass has run since).
    bool Passes(int s, int n = 3) {
        const uint64_t from = Stats(s).passes;
        return Eventually([&] { return Stats(s).passes >= from + uint64_t(n); });
    }
};

// An RTP datagram of the stream.
std::vector<uint8_t> Media(uint32_t ssrc, int payloadType, uint16_t sequence, size_t payloadBytes, bool marker = true,
                           uint32_t timestamp = 0) {
    std::vector<uint8_t> d(12 + payloadBytes, 0x11);
    d[0] = 0x80;
    d[1] = uint8_t((marker ? 0x80 : 0) | payloadType);
    d[2] = uint8_t(sequence >> 8);
    d[3] = uint8_t(sequence);
    for (int b = 0; b < 4; ++b) {
        d[4 + b] = uint8_t(timestamp >> (24 - 8 * b));
        d[8 + b] = uint8_t(ssrc >> (24 - 8 * b));
    }
    return d;
}

std::vector<uint8_t> Probe(int rtpVersion, int payloadType, uint32_t ssrc, const char* linkId, size_t cut = 0,
                           uint16_t version = 1) {
    rtp::NatFields f;
    f.payloadType = uint8_t(payloadType & 0x7F);
    f.rtpVersion = uint8_t(rtpVersion);
    f.ssrcNet = htonl(ssrc);
    f.version = version;
    f.linkId = linkId;
    std::vector<uint8_t> out(rtp::kTraversalPacketSize);
    out.resize(rtp::writeTraversalPacket(out.data(), out.size(), f) - cut);
    return out;
}

// The next traversal packet at the socket (the opener bytes in between are passed over).
bool TraversalArrives(const UdpSocket& at) {
    for (int i = 0; i < 20; ++i) {
        const std::vector<uint8_t> d = at.receiveBytes(kBoundMs);
        if (d.size() == rtp::kTraversalPacketSize) return true;
        if (d.empty()) return false;
    }
    return false;
}

class ReceiveThreads : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
        W32SetTickCountOffset(0);
        InstallSeams(EngineClock{});
        window_ = CreateHiddenMessageWindow();
        ASSERT_NE(window_, nullptr);
        DropNotices();
    }
    void TearDown() override {
        DestroyWindow(window_);
        DropNotices();
        SetReceiveThreadSeams({});
        W32SetTickCountOffset(0);
        WSACleanup();
        EXPECT_EQ(liveAssemblies.load(), 0);
    }
    // The recording assembly, and the clock the threads' passes read.
    void InstallSeams(EngineClock clock) {
        ReceiveThreadSeams seams;
        seams.makeAssembly = [this](const VideoAssemblyContext& c) -> std::unique_ptr<IVideoFrameAssembly> {
            EXPECT_STREQ(c.logPrefix, "RecvVideoProc-camera:");
            return std::make_unique<RecordingAssembly>(keyFrames_);
        };
        seams.clock = clock;
        SetReceiveThreadSeams(seams);
    }
    // The pane's video thread running and started, its camera at the socket.
    bool StartVideo(Pane& pane, const UdpSocket& camera) {
        pane.call.controlWindow = window_;
        pane.Camera(kCameraIp, camera.port(), camera.port());
        return pane.Run(0) && pane.Begin(0);
    }
    void MoveTick(uint32_t ms) {
        offset_ += ms;
        W32SetTickCountOffset(offset_);
    }
    // Starts the tick just before the 32-bit wrap.
    void NearWrap(uint32_t beforeWrapMs) {
        W32SetTickCountOffset(0);
        offset_ = uint32_t(0u - beforeWrapMs) - GetTickCount();
        W32SetTickCountOffset(offset_);
    }
    // Notices posted to windows of earlier tests (whose handles may come again).
    static void DropNotices() {
        MSG m;
        while (PeekMessageA(&m, nullptr, WM_CAM_EXCEPTION, WM_CAM_EXCEPTION, PM_REMOVE)) {
        }
    }
    // The WM_CAM_EXCEPTION notices posted to the control window so far.
    std::vector<int32_t> Notices() {
        std::vector<int32_t> got;
        MSG m;
        while (PeekMessageA(&m, window_, WM_CAM_EXCEPTION, WM_CAM_EXCEPTION, PM_REMOVE)) {
            EXPECT_EQ(m.lParam, 0) << m.message << " " << m.wParam;
            got.push_back(int32_t(intptr_t(m.wParam)));
        }
        return got;
    }
    std::vector<int32_t> WaitNotice() {
        std::vector<int32_t> got;
        Eventually([&] {
            auto more = Notices();
            got.insert(got.end(), more.begin(), more.end());
            return !got.empty();
        });
        return got;
    }
    // Sends a datagram and then an accepted media packet from the same socket, and waits until the
    // thread took that one: everything sent before it has been through the hook and the packet path.
    void SendAndSettle(Pane& pane, const UdpSocket& from, const std::vector<uint8_t>& datagram, uint32_t ssrc = 0) {
        const uint64_t accepted = pane.Stats(0).accepted;
        if (!datagram.empty()) {
            ASSERT_TRUE(from.sendTo(pane.start.localVideoPort, datagram));
        }
        ASSERT_TRUE(from.sendTo(pane.start.localVideoPort, Media(ssrc ? ssrc : current_, 96, seq_++, 100)));
        ASSERT_TRUE(Eventually([&] { return pane.Stats(0).accepted == accepted + 1; }));
    }
    void TraversalEverySecond(bool acrossWrap);

    bool keyFrames_ = true;
    uint32_t offset_ = 0;
    uint32_t current_ = kSessionId;
    uint16_t seq_ = 1;
    HWND window_ = nullptr;
};

void ReceiveThreads::TraversalEverySecond(bool acrossWrap) {
    if (acrossWrap) NearWrap(4500);
    WinCameraOptions o;
    o.sessionId = kSessionId;
    o.answers = NatReply::None;
    o.probes = NatReply::None;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    camera.start({});
    Pane pane;
    pane.call.controlWindow = window_;
    pane.Camera(camera.ip(), camera.videoPort(), camera.audioPort());
    ASSERT_TRUE(pane.Run(0));
    // The session holds the local port.
    EXPECT_FALSE(UdpSocket("127.0.0.1", pane.start.localVideoPort).bound());
    ASSERT_TRUE(pane.Passes(0, 5));
    EXPECT_EQ(camera.traversalPackets.load(), 0); // nothing before the start code
    EXPECT_EQ(pane.natWord, 0);

    ASSERT_TRUE(pane.Begin(0));
    ASSERT_TRUE(Eventually([&] { return camera.traversalPackets.load() == 1; }));
    EXPECT_TRUE(Eventually([&] { return pane.natWord == 1; }));
    for (int k = 2; k <= 12; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(pane.Passes(0));
        EXPECT_EQ(camera.traversalPackets.load(), k - 1); // nothing before the second is up
        MoveTick(1000);
        ASSERT_TRUE(Eventually([&] { return camera.traversalPackets.load() == k; }));
        EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.traversalCounter; }), k < 9 ? k : 9);
    }
    // The opener byte follows the sends made with counters 0 to 7.
    EXPECT_TRUE(Eventually([&] { return camera.keepAliveBytes.load() == 8; }));
    EXPECT_EQ(pane.Stats(0).traversalSends, 12u);
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.videoReady; }), 0);
    EXPECT_EQ(pane.frames, nullptr); // the frame list went with the thread
}

TEST_F(ReceiveThreads, StartRecordGivesSessionThenTraversalEverySecondUpToNine) {
    TraversalEverySecond(false);
}

TEST_F(ReceiveThreads, TraversalKeepsItsSecondAcrossTheTickWrap) {
    TraversalEverySecond(true);
}

TEST_F(ReceiveThreads, ProbesMoveTheCameraAddressAndSetTheCountdown) {
    UdpSocket camera(kCameraIp), other(kOtherIp);
    ASSERT_TRUE(camera.bound() && other.bound());
    Pane pane;
    pane.call.controlWindow = window_;
    const std::string link127(127, 'a'), link128(128, 'a');
    CopyText(pane.state.linkId, link127.c_str());
    pane.Camera(kCameraIp, camera.port(), camera.port());
    ASSERT_TRUE(pane.Run(0));
    ASSERT_TRUE(pane.Begin(0));
    ASSERT_TRUE(TraversalArrives(camera));

    const uint32_t newId = kSessionId + 0x100;
    struct Step {
        const char* name;
        const UdpSocket* from;
        std::vector<uint8_t> datagram;
        uint32_t switchTo; // post REQ_VIDEO_SESSION_ID first
        int countdown;
        const UdpSocket* address; // the camera address afterwards
        uint64_t hookProbes, probes, otherStream;
    };
    const Step steps[] = {
        {"hook probe", &other, Probe(1, 96 + 16, kSessionId, link127.c_str()), 0, 3, &other, 1, 0, 0},
        {"hook probe of another session id", &camera, Probe(1, 96 + 16, kSessionId + 1, link127.c_str()), 0, 0, &other,
         1, 0, 0},
        {"hook probe of another payload type", &camera, Probe(1, 96 + 17, kSessionId, link127.c_str()), 0, 0, &other, 1,
         0, 0},
        {"hook probe of 151 bytes", &camera, Probe(1, 96 + 16, kSessionId, link127.c_str(), 1), 0, 0, &other, 1, 0, 0},
        {"hook probe whose link id has no NUL", &camera, Probe(1, 96 + 16, kSessionId, link128.c_str()), 0, 0, &other,
         1, 0, 0},
        {"hook probe of version word 2", &camera, Probe(1, 96 + 16, kSessionId, link127.c_str(), 0, 2), 0, 0, &other, 1,
         0, 0},
        {"type-48 probe with another link id", &camera, Probe(2, 48, kSessionId, "other"), 0, 0, &other, 1, 0, 0},
        {"type-48 probe", &camera, Probe(2, 48, kSessionId, link127.c_str()), 0, 0, &camera, 1, 1, 0},
        {"media of another session id", &camera, Media(kSessionId + 1, 96, 900, 100), 0, 0, &camera, 1, 1, 1},
        {"media of another payload type", &camera, Media(kSessionId, 97, 901, 100), 0, 0, &camera, 1, 1, 2},
        {"new session id: the old one's probe", &other, Probe(1, 96 + 16, kSessionId, link127.c_str()), newId, 0,
         &camera, 1, 1, 2},
        {"new session id: its probe", &other, Probe(1, 96 + 16, newId, link127.c_str()), 0, 3, &other, 2, 1, 2},
        {"new session id: old media", &other, Media(kSessionId, 96, 902, 100), 0, 0, &other, 2, 1, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.switchTo) {
            ASSERT_TRUE(pane.Post(0, REQ_VIDEO_SESSION_ID, s.switchTo));
            current_ = s.switchTo;
            ASSERT_TRUE(pane.Passes(0));
            EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.currentSessionId; }), s.switchTo);
        }
        pane.Locked([](SessionStateRecord& r) { return r.videoProbeCountdown = 0; });
        SendAndSettle(pane, *s.from, s.datagram);
        const ReceiveStats st = pane.Stats(0);
        EXPECT_EQ(st.hookProbes, s.hookProbes);
        EXPECT_EQ(st.probes, s.probes);
        EXPECT_EQ(st.otherStream, s.otherStream);
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.videoProbeCountdown; }), s.countdown);
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return std::string(r.videoAddress); }),
                  s.address == &camera ? kCameraIp : kOtherIp);
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.videoPort; }), s.address->port());
        // The old address is kept as previous only the first time.
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return std::string(r.previousVideoAddress); }), kCameraIp);
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.previousVideoPort; }), camera.port());
    }
    // Each traversal send lowers the count-down, and goes to the learned address.
    pane.Locked([](SessionStateRecord& r) { return r.videoProbeCountdown = 3; });
    for (int expected : {2, 1, 0, 0}) {
        MoveTick(1000);
        ASSERT_TRUE(TraversalArrives(other));
        ASSERT_TRUE(pane.Passes(0));
        EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.videoProbeCountdown; }), expected);
    }
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
}

// The camera's address in the session state has one writer at the start: the SIP thread, before
// the start code. A probe that moved it between the thread's set-up and the start code is kept, and
// the first traversal packet goes to the address it learned.
TEST_F(ReceiveThreads, StartKeepsTheAddressAProbeMovedBeforeIt) {
    UdpSocket camera(kCameraIp), other(kOtherIp);
    ASSERT_TRUE(camera.bound() && other.bound());
    Pane pane;
    pane.call.controlWindow = window_;
    pane.Camera(kCameraIp, camera.port(), camera.port());
    ASSERT_TRUE(pane.Run(0));
    ASSERT_TRUE(other.sendTo(pane.start.localVideoPort, Probe(1, 96 + 16, kSessionId, pane.state.linkId)));
    ASSERT_TRUE(Eventually([&] { return pane.Stats(0).hookProbes == 1; }));
    EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.videoPort; }), other.port());

    ASSERT_TRUE(pane.Begin(0));
    ASSERT_TRUE(TraversalArrives(other));
    ASSERT_TRUE(pane.Passes(0));
    EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return std::string(r.videoAddress); }), kOtherIp);
    EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return r.videoPort; }), other.port());
    EXPECT_EQ(pane.Locked([](SessionStateRecord& r) { return std::string(r.previousVideoAddress); }), kCameraIp);
    EXPECT_EQ(pane.Stats(0).traversalSends, 1u);
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
}

TEST_F(ReceiveThreads, NoVideoNoticeOnceAfterTenSeconds) {
    UdpSocket camera(kCameraIp);
    Pane pane;
    ASSERT_TRUE(StartVideo(pane, camera));
    ASSERT_TRUE(pane.Passes(0));
    MoveTick(10000);
    EXPECT_EQ(WaitNotice(), std::vector<int32_t>{CAM_EXCEPTION_NO_VIDEO});
    for (int i = 0; i < 3; ++i) {
        MoveTick(10000);
        ASSERT_TRUE(pane.Passes(0));
    }
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(pane.Stats(0).noVideoNotices, 1u);
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
}

// The pass reads the clock it is given: the system's tick moved on changes nothing, the given
// clock's steps send the traversal packet of each second and raise the no-video notice.
std::atomic<DWORD> g_passTick{50000};
DWORD passTick() {
    return g_passTick.load();
}

TEST_F(ReceiveThreads, PassRunsTraversalAndNoVideoWatchOnTheGivenClock) {
    InstallSeams(EngineClock{passTick});
    UdpSocket camera(kCameraIp);
    Pane pane;
    ASSERT_TRUE(StartVideo(pane, camera));
    ASSERT_TRUE(TraversalArrives(camera));
    ASSERT_TRUE(pane.Passes(0));
    EXPECT_EQ(pane.Stats(0).traversalSends, 1u);

    MoveTick(20000); // the system's tick: past a traversal second and the no-video time-out
    ASSERT_TRUE(pane.Passes(0));
    EXPECT_TRUE(Notices().empty());
    EXPECT_EQ(pane.Stats(0).traversalSends, 1u);

    struct Step {
        DWORD advanceMs;
        uint64_t sends;
        std::vector<int32_t> notices;
    };
    const Step steps[] = {
        {999, 1, {}},  // not yet a second since the last send
        {1, 2, {}},    // the second is up
        {1000, 3, {}}, // and the next
        {7999, 4, {}}, // 9999 ms since the start: a send, no notice yet
        {1, 4, {CAM_EXCEPTION_NO_VIDEO}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.advanceMs);
        g_passTick += st.advanceMs;
        if (st.sends > pane.Stats(0).traversalSends) {
            ASSERT_TRUE(TraversalArrives(camera));
        }
        ASSERT_TRUE(pane.Passes(0));
        EXPECT_EQ(pane.Stats(0).traversalSends, st.sends);
        EXPECT_EQ(st.notices.empty() ? Notices() : WaitNotice(), st.notices);
    }
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
}

TEST_F(ReceiveThreads, UnusableNoticeOnlyForADecodableStreamWithoutKeyFrame) {
    keyFrames_ = false;
    for (const bool encryptedWithoutKey : {false, true}) {
        SCOPED_TRACE(encryptedWithoutKey ? "encrypted, no key" : "plain");
        UdpSocket camera(kCameraIp);
        Pane pane;
        pane.call.controlWindow = window_;
        pane.state.videoEncrypted = encryptedWithoutKey;
        pane.state.keyReady = !encryptedWithoutKey;
        pane.Camera(kCameraIp, camera.port(), camera.port());
        ASSERT_TRUE(pane.Run(0));
        ASSERT_TRUE(pane.Begin(0));
        SendAndSettle(pane, camera, {});
        ASSERT_TRUE(pane.Passes(0));
        for (int i = 0; i < 3; ++i) {
            MoveTick(10000);
            SendAndSettle(pane, camera, {});
            ASSERT_TRUE(pane.Passes(0));
        }
        const std::vector<int32_t> expected =
            encryptedWithoutKey ? std::vector<int32_t>{} : std::vector<int32_t>{CAM_EXCEPTION_VIDEO_UNUSABLE};
        EXPECT_EQ(Notices(), expected);
        EXPECT_EQ(pane.Stats(0).noVideoNotices, 0u);
        EXPECT_EQ(pane.Stats(0).unusableNotices, expected.size());
        EXPECT_EQ(pane.Stop(0), kRecvResultOk);
    }
}

// One scripted byte schedule through both counting modes: the thread's own (accepted packets) and
// RtpCore's (every datagram read). Each window lasts 100 s of moved tick, so the few real
// milliseconds a pass takes do not change a rounded figure.
TEST_F(ReceiveThreads, TrafficFiguresInBothCountingModes) {
    struct Row {
        int packets;
        size_t payload; // + 12 header bytes each
        int32_t instant;
        int64_t totalBytes;
        int32_t average;
    };
    const Row rows[] = {
        {10, 988, 100, 10000, 50},   // 10000 bytes in 100 s; 200 s in all
        {0, 0, 0, 10000, 33},        // an empty window: 10000 / 300 s
        {24, 1388, 336, 43600, 109}, // 33600 bytes; 43600 / 400 s
        {3, 488, 15, 45100, 90},     // 1500 bytes; 45100 / 500 s = 90.2
    };
    for (const int errorCorrection : {0, 1}) {
        SCOPED_TRACE(errorCorrection ? "RtpCore counts" : "the thread counts");
        UdpSocket camera(kCameraIp);
        Pane pane;
        pane.call.controlWindow = window_;
        pane.state.errorCorrectionOn = errorCorrection;
        pane.Camera(kCameraIp, camera.port(), camera.port());
        ASSERT_TRUE(pane.Run(0));
        ASSERT_TRUE(pane.Begin(0));
        ASSERT_TRUE(pane.Passes(0));
        MoveTick(100000); // a clean first window, empty
        ASSERT_TRUE(Eventually(
            [&] { return pane.Locked([](SessionStateRecord& s) { return s.videoTraffic.totalTimeMs; }) >= 100000; }));
        const MediaTraffic base = pane.Locked([](SessionStateRecord& s) { return s.videoTraffic; });
        EXPECT_EQ(base.totalBytes, 0);
        for (const Row& r : rows) {
            SCOPED_TRACE(r.totalBytes);
            const uint64_t accepted = pane.Stats(0).accepted;
            for (int i = 0; i < r.packets; ++i)
                ASSERT_TRUE(camera.sendTo(pane.start.localVideoPort, Media(kSessionId, 96, seq_++, r.payload)));
            ASSERT_TRUE(Eventually([&] { return pane.Stats(0).accepted == accepted + uint64_t(r.packets); }));
            const int64_t before = pane.Locked([](SessionStateRecord& s) { return s.videoTraffic.totalTimeMs; });
            MoveTick(100000);
            ASSERT_TRUE(Eventually([&] {
                return pane.Locked([](SessionStateRecord& s) { return s.videoTraffic.totalTimeMs; }) > before;
            }));
            const MediaTraffic t = pane.Locked([](SessionStateRecord& s) { return s.videoTraffic; });
            EXPECT_EQ(t.instantRate, r.instant);
            EXPECT_EQ(t.totalBytes, r.totalBytes);
            EXPECT_GE(t.totalTimeMs - base.totalTimeMs, (&r - rows + 1) * 100000);
            EXPECT_LT(t.totalTimeMs - base.totalTimeMs, (&r - rows + 1) * 100000 + 100);
            EXPECT_EQ(t.averageRate, r.average); // over the whole time, the first empty window included
        }
        EXPECT_EQ(pane.Stop(0), kRecvResultOk);
    }
}

// ---- Audio -----------------------------------------------------------------------------------------
struct AudioCall {
    int32_t length;
    std::vector<uint8_t> data;
    int32_t args[6];
    uint32_t timestamp;
    void* argument;
    int32_t playbackSeen; // read from the record inside the callback
};
struct AudioCalls {
    SessionStateRecord* state;
    std::vector<AudioCall> calls;
};

void RecordAudio(const uint8_t* data, int32_t length, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                 uint32_t timestamp, void* argument) {
    auto* calls = static_cast<AudioCalls*>(argument);
    // The record's mutex is held and recursive: taking it again must not block.
    WaitForSingleObject(calls->state->mutex, INFINITE);
    const int32_t playback = calls->state->audioPlaybackOn;
    ReleaseMutex(calls->state->mutex);
    calls->calls.push_back(
        {length, std::vector<uint8_t>(data, data + length), {a, b, c, d, e, f}, timestamp, argument, playback});
}

std::vector<uint8_t> Tone(double seconds) {
    TempDir dir("vq-recv");
    const std::string path = dir.file("tone.alaw");
    if (!makeAlawTone(path, seconds)) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct AudioCase {
    const char* name;
    size_t bytesPerPacket;
    int packetsPerFrame;
    int recordingFlag;
    int32_t playback, noDisplay, encryptedWithoutKey, bufferingMs;
    int32_t playCount, recordingCount;
};

class ReceiveAudio : public ReceiveThreads {
protected:
    void RunCase(const AudioCase& c, const std::vector<uint8_t>& tone);
};

void ReceiveAudio::RunCase(const AudioCase& c, const std::vector<uint8_t>& tone) {
    SCOPED_TRACE(c.name);
    WinCameraOptions o;
    o.sessionId = kSessionId;
    o.audioGapUs = 100;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    const auto packets = camera.packetiseAudio(tone, c.bytesPerPacket, c.packetsPerFrame);
    const size_t frameCount = (packets.size() + size_t(c.packetsPerFrame) - 1) / size_t(c.packetsPerFrame);
    camera.start({}, packets);
    Pane pane;
    pane.call.controlWindow = window_;
    AudioCalls calls{&pane.state, {}};
    pane.state.audioCallback = RecordAudio;
    pane.state.audioCallbackArgument = &calls;
    pane.state.audioPlaybackOn = c.playback;
    pane.state.noDisplay = c.noDisplay;
    pane.state.videoEncrypted = c.encryptedWithoutKey;
    pane.state.keyReady = !c.encryptedWithoutKey;
    pane.state.audioBufferingOn = c.bufferingMs > 0;
    pane.state.audioBufferingMs = c.bufferingMs;
    ListSetFlag(pane.recording, c.recordingFlag);
    // Frames left from before: a discarding run clears the play list, a run without bit 0 the
    // recording list; dropped audio touches neither.
    const bool discard = !c.playback || c.noDisplay;
    const bool oldPlay = discard || c.encryptedWithoutKey;
    const bool oldRecording = !(c.recordingFlag & 1) || c.encryptedWithoutKey;
    for (int i = 0; i < 3; ++i) {
        if (oldPlay) ListAppendEx(pane.play, calloc(1, 8), 8, 1, 1);
        if (oldRecording) ListAppendEx(pane.recording, calloc(1, 8), 8, 1, 1);
    }
    pane.Camera(camera.ip(), camera.videoPort(), camera.audioPort());
    ASSERT_TRUE(pane.Run(1));
    EXPECT_NE(pane.Locked([](SessionStateRecord& s) { return s.audioSession; }), nullptr);
    ASSERT_TRUE(pane.Begin(1));
    ASSERT_TRUE(camera.waitAudioSent(20000));
    ASSERT_TRUE(Eventually([&] { return pane.Stats(1).accepted == packets.size(); }));
    ASSERT_TRUE(pane.Passes(1));
    const ReceiveStats st = pane.Stats(1);
    // The streamer answers each traversal packet from its audio socket and sends a port-prediction
    // probe from a second one. The hook takes the probe as it is read and moves the address to the
    // probe's port (the old one kept as previous); the answer, a type-48 probe, moves it back when
    // the packet path takes it after that. Which comes first depends on the passes.
    EXPECT_GE(st.hookProbes, 1u);
    EXPECT_GE(st.probes, 1u);
    const uint16_t audioPort = pane.Locked([](SessionStateRecord& s) { return s.audioPort; });
    if (audioPort == camera.audioPort()) {
        EXPECT_GE(st.addressMoves, 2u);
    } else {
        EXPECT_EQ(audioPort, camera.audioProbePort());
        EXPECT_GE(st.addressMoves, 1u);
    }
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.previousAudioPort; }), camera.audioPort());
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return std::string(s.previousAudioAddress); }), camera.ip());
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.audioProbeCountdown; }), kProbeCountdownStart);
    EXPECT_EQ(ListGetCount(pane.play), c.encryptedWithoutKey ? 3 : c.playCount);
    EXPECT_EQ(ListGetCount(pane.recording), oldRecording && (discard || c.encryptedWithoutKey) ? 3 : c.recordingCount);
    // Every accepted packet is counted, also those dropped afterwards: a closed window shows them.
    size_t bytes = 0;
    for (const auto& p : packets)
        bytes += p.size();
    MoveTick(1000);
    EXPECT_TRUE(Eventually([&] {
        return pane.Locked([](SessionStateRecord& s) { return s.audioTraffic.totalBytes; }) == int64_t(bytes);
    }));
    if (c.encryptedWithoutKey) {
        EXPECT_EQ(st.noKeyDropped, packets.size());
        EXPECT_EQ(st.framesJoined, 0u);
        EXPECT_TRUE(calls.calls.empty());
    } else {
        EXPECT_EQ(st.framesJoined, frameCount);
        EXPECT_EQ(st.fragmentsDropped, 0u);
        EXPECT_EQ(st.callbacks, frameCount);
        // The callback: (frame, length, 0, 1, 0, 0, 0, 0, RTP timestamp, argument), frames in order.
        ASSERT_EQ(calls.calls.size(), frameCount);
        size_t at = 0;
        for (size_t i = 0; i < calls.calls.size(); ++i) {
            const AudioCall& k = calls.calls[i];
            const size_t length = std::min(c.bytesPerPacket * size_t(c.packetsPerFrame), tone.size() - at);
            ASSERT_EQ(size_t(k.length), length) << i;
            EXPECT_TRUE(std::equal(k.data.begin(), k.data.end(), tone.begin() + std::ptrdiff_t(at))) << i;
            EXPECT_EQ((std::vector<int32_t>(k.args, k.args + 6)), (std::vector<int32_t>{0, 1, 0, 0, 0, 0})) << i;
            // The timestamp of the frame's last packet (the streamer counts one per byte).
            EXPECT_EQ(k.timestamp, uint32_t(at + length - std::min(length, c.bytesPerPacket))) << i;
            EXPECT_EQ(k.argument, &calls);
            EXPECT_EQ(k.playbackSeen, c.playback);
            at += length;
        }
        // Play list entries: the frame, its length, completion tick, presentation tick by the rule.
        PlayoutClock clock(8000);
        FifoNode* node = pane.play->head;
        for (size_t i = 0; i < size_t(c.playCount); ++i) {
            ASSERT_NE(node, nullptr) << i;
            const uint32_t expected = clock.Next(calls.calls[i].timestamp, node->extra1, c.bufferingMs);
            EXPECT_EQ(node->length, calls.calls[i].length) << i;
            EXPECT_EQ(0, memcmp(node->data, calls.calls[i].data.data(), size_t(node->length))) << i;
            EXPECT_NE(node->extra1, 0u);
            EXPECT_EQ(node->extra2, expected) << i;
            node = node->newer == node ? nullptr : node->newer;
        }
        EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.audioLastTimestamp; }),
                  calls.calls.back().timestamp);
        if (c.playback && !c.noDisplay) {
            EXPECT_EQ(st.queued, uint64_t(std::min<size_t>(frameCount, kAudioPlayListMax)));
            EXPECT_EQ(st.playListFull, frameCount - st.queued);
        } else {
            EXPECT_EQ(st.discarded, frameCount);
        }
    }
    EXPECT_EQ(pane.Stop(1), kRecvResultOk);
    EXPECT_EQ(pane.play, nullptr);
    EXPECT_EQ(pane.recording, nullptr);
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.audioSession; }), nullptr);
}

TEST_F(ReceiveAudio, PacketisedALawJoinsIntoFramesOnTheLists) {
    const std::vector<uint8_t> tone = Tone(4.0); // 32000 bytes
    ASSERT_EQ(tone.size(), 32000u);
    const AudioCase cases[] = {
        // name, bytes/packet, packets/frame, recording flag, playback, no display, encrypted, D, play, recording
        {"two packets a frame, recording", 80, 2, 1, 1, 0, 0, 0, 150,
         50}, // 200 frames: 150 play, recording cleared at 150
        {"one packet a frame, no recording", 320, 1, 0, 1, 0, 0, 800, 100, 0}, // 100 frames
        {"recording flag without bit 0", 320, 1, 2, 1, 0, 0, 0, 100, 0},
        {"playback off", 320, 1, 1, 0, 0, 0, 0, 0, 0},
        {"no display", 320, 1, 0, 1, 1, 0, 0, 0, 0},
        {"encrypted without key", 320, 1, 1, 1, 0, 1, 0, 0, 0},
    };
    for (const AudioCase& c : cases)
        RunCase(c, tone);
}

// The sound player on the null device takes the frames the audio thread queues: the play list is
// drained and the first frame's decoded samples pass the play cursor.
TEST_F(ReceiveAudio, TheSoundPlayerPlaysWhatTheThreadQueues) {
    const std::vector<uint8_t> tone = Tone(1.0);
    ASSERT_EQ(tone.size(), 8000u);
    std::mutex tapMutex;
    std::vector<uint8_t> played;
    vq::sound::SetSoundDevice({});
    vq::sound::SetNullDeviceClock(nullptr);
    vq::sound::SetPlaybackTap([&](const uint8_t* data, size_t bytes) {
        std::lock_guard<std::mutex> hold(tapMutex);
        if (played.size() < 64000) played.insert(played.end(), data, data + bytes);
    });
    struct TapOff {
        ~TapOff() { vq::sound::SetPlaybackTap(nullptr); }
    } tapOff; // also when an assertion leaves early
    WinCameraOptions o;
    o.sessionId = kSessionId;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    const auto packets = camera.packetiseAudio(tone, 320, 1); // 25 frames of 40 ms
    camera.start({}, packets);
    {
        CDirectSoundPlayer player; // outlives the pane, whose clean-up takes the player's mutexes
        Pane pane;
        pane.call.controlWindow = window_;
        ASSERT_EQ(player.Create(window_), 1);
        player.SetSessionStates(&pane.state);
        player.SetAudioLists(&pane.play, &pane.recording);
        pane.call.soundPlayer = &player;
        player.StartPlayback();
        ASSERT_TRUE(player.Running());
        pane.Camera(camera.ip(), camera.videoPort(), camera.audioPort());
        ASSERT_TRUE(pane.Run(1));
        ASSERT_TRUE(pane.Begin(1));
        ASSERT_TRUE(camera.waitAudioSent(20000));
        ASSERT_TRUE(Eventually([&] { return pane.Stats(1).queued == 25; }));
        EXPECT_TRUE(Eventually([&] { return ListGetCount(pane.play) == 0; }));
        std::vector<int16_t> first(320);
        ASSERT_EQ(DecodeALaw(tone.data(), first.data(), 320), 320);
        const auto* firstBytes = reinterpret_cast<const uint8_t*>(first.data());
        EXPECT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> hold(tapMutex);
            return std::search(played.begin(), played.end(), firstBytes, firstBytes + 640) != played.end();
        }));
        EXPECT_EQ(pane.Stop(1), kRecvResultOk);
        player.Stop();
        EXPECT_EQ(pane.play, nullptr);
    }
}

TEST_F(ReceiveAudio, FfmpegRtpWithoutMarkersHitsTheFragmentBound) {
    WinCameraOptions o;
    o.sessionId = kSessionId;
    WinCameraStreamer camera(o);
    ASSERT_TRUE(camera.open());
    Pane pane;
    pane.call.controlWindow = window_;
    pane.Camera(camera.ip(), camera.videoPort(), camera.audioPort());
    ASSERT_TRUE(pane.Run(1));
    ASSERT_TRUE(pane.Begin(1));
    ASSERT_TRUE(pane.Passes(1));
    // ffmpeg fills packets of about a thousand bytes: 6 s give more than 30.
    ASSERT_TRUE(camera.startFfmpegAudio(pane.start.localAudioPort, 6.0));
    ASSERT_TRUE(camera.waitFfmpegAudio(30000));
    ASSERT_TRUE(Eventually([&] { return pane.Stats(1).accepted >= 30; }))
        << pane.Stats(1).packets << " " << pane.Stats(1).otherStream << " " << pane.Stats(1).passes;
    ASSERT_TRUE(pane.Passes(1));
    const ReceiveStats st = pane.Stats(1);
    // No marker ever: 30 fragments are held, the 31st drops them all, and joining waits for a marker.
    EXPECT_EQ(st.framesJoined, 0u);
    EXPECT_GE(st.fragmentsDropped, 31u);
    EXPECT_EQ(st.fragmentsDropped, st.accepted);
    EXPECT_EQ(ListGetCount(pane.play), 0);
    EXPECT_EQ(pane.Stop(1), kRecvResultOk);
}

// ---- Life cycle ------------------------------------------------------------------------------------
// The threads of this process.
size_t ThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Once threads that earlier tests joined are gone from the system too.
size_t SettledThreadCount() {
    size_t n = ThreadCount();
    for (int i = 0; i < 50; ++i) {
        Sleep(20);
        const size_t again = ThreadCount();
        if (again == n) break;
        n = again;
    }
    return n;
}

TEST_F(ReceiveThreads, ExitWhilePacketsFlowEndsAndFreesEverything) {
    const size_t threadsBefore = SettledThreadCount();
    for (int round = 0; round < 2; ++round) { // start, stop, start again
        SCOPED_TRACE(round);
        UdpSocket camera(kCameraIp), audioCamera(kCameraIp);
        Pane pane;
        pane.call.controlWindow = window_;
        pane.Camera(kCameraIp, camera.port(), audioCamera.port());
        ASSERT_TRUE(pane.Run(0));
        ASSERT_TRUE(pane.Run(1));
        EXPECT_EQ(ThreadCount(), threadsBefore + 2); // one pair
        EXPECT_EQ(liveAssemblies.load(), 1);
        ASSERT_TRUE(pane.Begin(0));
        ASSERT_TRUE(pane.Begin(1));
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread sender([&] {
            for (uint16_t i = 0; i < 60000 && !stop; ++i) {
                camera.sendTo(pane.start.localVideoPort, Media(kSessionId, 96, i, 1000, i % 4 == 3));
                audioCamera.sendTo(pane.start.localAudioPort, Media(kSessionId, 8, i, 160, i % 2 == 1, i * 160u));
                ++sent;
                if (i % 64 == 63) std::this_thread::yield();
            }
        });
        ASSERT_TRUE(Eventually([&] { return pane.Stats(0).accepted > 100 && pane.Stats(1).accepted > 100; }));
        EXPECT_EQ(pane.Stop(0), kRecvResultOk);
        EXPECT_EQ(pane.Stop(1), kRecvResultOk);
        stop = true;
        sender.join();
        EXPECT_EQ(liveAssemblies.load(), 0);
        EXPECT_EQ(pane.frames, nullptr);
        EXPECT_EQ(pane.play, nullptr);
        EXPECT_EQ(pane.recording, nullptr);
        EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.videoReady + s.audioReady; }), 0);
        // Whoever comes second finds the slots empty.
        TakeSlotList(&pane.call, ReceiveSlot::kFrameList);
        TakeSlotList(&pane.call, ReceiveSlot::kAudioPlayList);
        // The ports are free again.
        EXPECT_TRUE(UdpSocket("127.0.0.1", pane.start.localVideoPort).bound());
        EXPECT_TRUE(UdpSocket("127.0.0.1", pane.start.localAudioPort).bound());
        EXPECT_TRUE(Eventually([&] { return ThreadCount() == threadsBefore; }));
    }
}

TEST_F(ReceiveThreads, ListsTakenWhileFramesFlowAreNotTouchedAgain) {
    UdpSocket camera(kCameraIp);
    Pane pane;
    pane.call.controlWindow = window_;
    pane.Camera(kCameraIp, camera.port(), camera.port());
    ASSERT_TRUE(pane.Run(1));
    ASSERT_TRUE(pane.Begin(1));
    for (uint16_t i = 0; i < 20; ++i)
        ASSERT_TRUE(camera.sendTo(pane.start.localAudioPort, Media(kSessionId, 8, i, 160, true, i * 160u)));
    ASSERT_TRUE(Eventually([&] { return pane.Stats(1).accepted == 20; }));
    EXPECT_EQ(ListGetCount(pane.play), 20);
    // As StopMediaThreads does: out of the slot under its mutex, then freed.
    TakeSlotList(&pane.call, ReceiveSlot::kAudioPlayList);
    TakeSlotList(&pane.call, ReceiveSlot::kAudioRecordingList);
    for (uint16_t i = 20; i < 40; ++i)
        ASSERT_TRUE(camera.sendTo(pane.start.localAudioPort, Media(kSessionId, 8, i, 160, true, i * 160u)));
    ASSERT_TRUE(Eventually([&] { return pane.Stats(1).accepted == 40; }));
    EXPECT_EQ(pane.Stats(1).discarded, 20u);
    EXPECT_EQ(pane.Stop(1), kRecvResultOk);
}

// The sound player reads its lists under its play and recording mutexes: the audio thread fills the
// play list and destroys both lists under them. While the test holds the play mutex, a joined
// frame waits (200 ms shown), and so does thread end.
TEST_F(ReceiveThreads, AudioListsGoUnderTheSoundPlayersMutexes) {
    UdpSocket camera(kCameraIp);
    CDirectSoundPlayer player;
    ASSERT_NE(player.PlayMutex(), nullptr);
    Pane pane;
    pane.call.controlWindow = window_;
    pane.call.soundPlayer = &player;
    pane.Camera(kCameraIp, camera.port(), camera.port());
    ASSERT_TRUE(pane.Run(1));
    ASSERT_TRUE(pane.Begin(1));
    ASSERT_TRUE(pane.Passes(1));
    ASSERT_EQ(WaitForSingleObject(player.PlayMutex(), kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(camera.sendTo(pane.start.localAudioPort, Media(kSessionId, 8, 1, 160, true, 0)));
    EXPECT_FALSE(Eventually([&] { return ListGetCount(pane.play) == 1; }, 200));
    ReleaseMutex(player.PlayMutex());
    EXPECT_TRUE(Eventually([&] { return ListGetCount(pane.play) == 1; }));

    ASSERT_EQ(WaitForSingleObject(player.PlayMutex(), kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(pane.Post(1, REQ_AUDIO_EXIT, 0));
    EXPECT_EQ(WaitForSingleObject(pane.thread[1], 200), DWORD(WAIT_TIMEOUT));
    EXPECT_NE(pane.play, nullptr);
    EXPECT_EQ(pane.recording, nullptr); // the recording list went first, under its own mutex
    ReleaseMutex(player.PlayMutex());
    EXPECT_EQ(pane.Stop(1), kRecvResultOk);
    EXPECT_EQ(pane.play, nullptr);
}

// The display thread holds the pane mutex while it reads the frame list and decodes: the video
// thread's end clears decoder-ready and takes the list out of its slot under that mutex (here held
// by the test, 200 ms shown).
TEST_F(ReceiveThreads, FrameListGoesUnderThePaneMutex) {
    UdpSocket camera(kCameraIp);
    Pane pane;
    pane.call.controlWindow = window_;
    pane.UsePaneMutex();
    pane.state.decoderReady = 1;
    pane.Camera(kCameraIp, camera.port(), camera.port());
    EXPECT_EQ(ReceiveSlotMutex(&pane.call, ReceiveSlot::kFrameList), pane.paneMutex);
    ASSERT_TRUE(pane.Run(0));
    ASSERT_TRUE(pane.Begin(0));
    ASSERT_TRUE(pane.Passes(0));

    ASSERT_EQ(WaitForSingleObject(pane.paneMutex, kBoundMs), WAIT_OBJECT_0);
    ASSERT_TRUE(pane.Post(0, REQ_VIDEO_EXIT, 0));
    EXPECT_EQ(WaitForSingleObject(pane.thread[0], 200), DWORD(WAIT_TIMEOUT));
    EXPECT_NE(pane.frames, nullptr);
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.decoderReady; }), 1);
    ReleaseMutex(pane.paneMutex);
    EXPECT_EQ(pane.Stop(0), kRecvResultOk);
    EXPECT_EQ(pane.frames, nullptr);
    EXPECT_EQ(pane.Locked([](SessionStateRecord& s) { return s.decoderReady; }), 0);
}

// Without its frame assembly the video thread does not run: it ends with -4 before it reports
// ready, its port free again.
TEST_F(ReceiveThreads, VideoThreadWithoutAssemblyEndsWithMinusFour) {
    ReceiveThreadSeams seams;
    seams.makeAssembly = [](const VideoAssemblyContext&) -> std::unique_ptr<IVideoFrameAssembly> { return nullptr; };
    SetReceiveThreadSeams(seams);
    Pane pane;
    pane.call.controlWindow = window_;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RecvVideoProc, &pane.start, 0, &id);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0xDEAD;
    if (WaitForSingleObject(thread, kBoundMs) == WAIT_OBJECT_0) {
        GetExitCodeThread(thread, &code);
    } else {
        LocalPostThreadMessage(id, REQ_VIDEO_EXIT, 0, 0, nullptr, 0, 0, 0);
        WaitForSingleObject(thread, kBoundMs);
    }
    CloseHandle(thread);
    EXPECT_EQ(code, kRecvNoAssemblyMemory);
    EXPECT_EQ(pane.state.videoReady, 0);
    EXPECT_TRUE(UdpSocket("127.0.0.1", pane.start.localVideoPort).bound());
}

TEST_F(ReceiveThreads, RefusesAMissingArgumentAndAPortInUse) {
    EXPECT_EQ(RecvVideoProc(nullptr), kRecvNoArgument);
    EXPECT_EQ(RecvAudioProc(nullptr), kRecvNoArgument);
    UdpSocket holder("0.0.0.0");
    Pane pane;
    pane.start.localVideoPort = holder.port();
    pane.start.localAudioPort = holder.port();
    EXPECT_EQ(RecvVideoProc(&pane.start), kRecvSessionCreateFailed);
    EXPECT_EQ(RecvAudioProc(&pane.start), kRecvSessionCreateFailed);
    EXPECT_EQ(pane.state.videoReady + pane.state.audioReady, 0);
    EXPECT_EQ(liveAssemblies.load(), 0);
}

} // namespace
