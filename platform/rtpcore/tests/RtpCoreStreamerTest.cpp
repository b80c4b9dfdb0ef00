// RtpCore against the Windows camera streamer: traversal answers, port-prediction probes from a
// second socket, ffmpeg-made video (reordered on request) and ffmpeg's own RTP audio.
#include "RtpCoreTestUtil.h"
#include "mediasender/WinCamera.h"
#include "rtpwire/RtpWire.h"
#include "testsupport/ChildProcess.h"
#include "w32/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace rtpt;
using namespace vq::peers;
namespace rtp = vq::sdk::rtp;

namespace {

constexpr std::uint32_t kSessionId = 0x3C5A7E01;
// In host byte order, like the addresses the hook reports; sendTraversal() converts it for the
// socket.
constexpr std::uint32_t kCameraIp = 0x7F000002;
const char* kLinkId = "4242-linkid@127.0.0.1";

// The streamer's video, made once per test binary.
const std::vector<EncodedFrame>& clipFrames() {
    static std::vector<EncodedFrame> frames;
    // A failed attempt leaves the list empty, so the next call tries again and Streamer::start()
    // returns false.
    if (frames.empty()) {
        TempDir dir("vq-rtpcore");
        const std::string path = dir.file("clip.h264");
        if (makeClip(path, Codec::H264, 12, 6)) readFrames(path, frames);
    }
    return frames;
}

// Sends from the session's own socket, so that the camera sees the port the session reads from as
// the sender.
bool sendTraversal(RTPSESSION s, std::uint16_t port) {
    std::uint8_t out[rtp::kTraversalPacketSize];
    const std::size_t n =
        rtp::writeTraversalPacket(out, sizeof out, htonl(kSessionId), 1, htons(port), htonl(kCameraIp), kLinkId);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kCameraIp);
    to.sin_port = htons(port);
    return sendto(GetRTPSocketEx(s), out, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(n);
}

WinCameraOptions cameraOptions() {
    WinCameraOptions o;
    o.sessionId = kSessionId;
    return o;
}

struct Streamer {
    explicit Streamer(WinCameraOptions o = cameraOptions()) : camera(std::move(o)) {}
    bool start() {
        if (clipFrames().empty() || !camera.open()) return false;
        // The packets are kept so that tests can compare lengths and sequence numbers with what
        // arrives.
        video = camera.packetiseVideo(clipFrames());
        camera.start(video);
        return !video.empty();
    }
    WinCameraStreamer camera;
    std::vector<std::vector<std::uint8_t>> video;
};

} // namespace

TEST(RtpCoreStreamer, HookSeesEveryDatagramFirstProbesIncludedWithTheirSource) {
    WinCameraOptions o = cameraOptions();
    // Two traversal packets with two probes each give the 4 probes expected below.
    o.probesPerTraversal = 2;
    Streamer st(o);
    ASSERT_TRUE(st.start());
    Session s;
    std::vector<HookSeen> seen;
    ASSERT_EQ(SetReceiveHook(s.handle, recordHook, &seen), 0);
    // Both of the camera's video sockets answer; ffmpeg sends audio from a third port.
    ASSERT_TRUE(sendTraversal(s.handle, st.camera.videoPort()));
    ASSERT_TRUE(sendTraversal(s.handle, st.camera.videoProbePort()));
    ASSERT_TRUE(st.camera.startFfmpegAudio(s.port(), 0.5));
    // Everything is sent before the first read. The datagrams queue in the socket's buffer, and
    // the single wait below collects them on this thread, hook calls included, so seen needs no
    // lock.
    ASSERT_TRUE(st.camera.waitVideoSent(20000));
    ASSERT_TRUE(st.camera.waitFfmpegAudio(30000));
    ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);

    const RtpCoreStats stats = s.stats();
    EXPECT_EQ(stats.hookCalls, seen.size());
    EXPECT_EQ(stats.datagrams, seen.size());
    EXPECT_EQ(st.camera.answersSent.load(), 2);
    EXPECT_EQ(st.camera.probesSent.load(), 4);
    int probes = 0;
    for (const HookSeen& h : seen) {
        EXPECT_EQ(h.ip, kCameraIp);
        if (rtp::isPortPredictionProbe(h.bytes.data(), h.bytes.size(), 96, kSessionId, kLinkId)) {
            ++probes;
            EXPECT_EQ(h.port, st.camera.videoProbePort());
            EXPECT_TRUE(h.rtp);
        }
    }
    EXPECT_EQ(probes, 4);
    EXPECT_EQ(stats.otherVersion, 4u); // the probes went to the hook only
    // Everything except the probes was filed, so neither the bound nor the source limit dropped
    // anything.
    EXPECT_EQ(stats.filed, seen.size() - 4);

    const auto sources = drainAll(s.handle);
    // All senders share one address and one ssrc; the port alone makes them three sources.
    ASSERT_EQ(sources.size(), 3u);
    std::size_t taken = 0;
    for (const auto& src : sources) {
        EXPECT_EQ(src.ip, kCameraIp);
        for (const Taken& p : src.packets) {
            EXPECT_EQ(p.ssrc, kSessionId);
            ++taken;
        }
        if (src.port == st.camera.videoPort()) {
            // The extra packet is the traversal answer, which shifts the video by one: packet i is
            // compared with video packet i - 1.
            ASSERT_EQ(src.packets.size(), st.video.size() + 1);
            EXPECT_EQ(src.packets[0].payloadType, rtp::kPayloadControl); // the answer came first
            for (std::size_t i = 1; i < src.packets.size(); ++i)
                EXPECT_EQ(src.packets[i].packetLength, static_cast<std::int32_t>(st.video[i - 1].size()));
        } else if (src.port == st.camera.videoProbePort()) {
            ASSERT_EQ(src.packets.size(), 1u);
            EXPECT_EQ(src.packets[0].payloadType, rtp::kPayloadControl);
        } else {
            ASSERT_FALSE(src.packets.empty());
            for (const Taken& p : src.packets)
                EXPECT_EQ(p.payloadType, 8);
        }
    }
    EXPECT_EQ(taken, stats.filed);
    // Each filed packet was shown to the hook.
    for (const auto& src : sources)
        for (const Taken& p : src.packets) {
            // Matches on port, length and sequence number, the last read big-endian from bytes 2
            // and 3 of the header: 01 02 gives 258.
            const auto it = std::find_if(seen.begin(), seen.end(), [&](const HookSeen& h) {
                return h.port == src.port && h.bytes.size() == static_cast<std::size_t>(p.packetLength) &&
                       (h.bytes[2] << 8 | h.bytes[3]) == p.seq;
            });
            EXPECT_NE(it, seen.end());
        }
}

TEST(RtpCoreStreamer, ArrivalOrderIsKeptWhenTheStreamerReordersAndTheWindowSpansAMovedTick) {
    WinCameraOptions o = cameraOptions();
    o.video.reorderRate = 0.3;
    o.video.seed = 11;
    o.video.maxPayload = 300; // more packets to reorder
    Streamer st(o);
    ASSERT_TRUE(st.start());
    Session s;
    std::vector<HookSeen> seen;
    SetReceiveHook(s.handle, recordHook, &seen);
    // The offset brings the tick count to 0xFFFFFFF0, 16 ms before it wraps. A count of 1000 needs
    // an offset of 0xFFFFFC08.
    const DWORD nearWrap = 0xFFFFFFF0u - GetTickCount(); // no offset yet
    W32SetTickCountOffset(nearWrap);
    // A destructor puts the offset back even when an ASSERT leaves the test early; later tests
    // would otherwise run on the moved clock.
    struct Restore {
        ~Restore() { W32SetTickCountOffset(0); }
    } restore;
    ASSERT_EQ(ResetStatisticOfRtpTraffic(s.handle), 0);
    const std::uint32_t start = QueryStartTimeOfRtpTraffic(s.handle);
    ASSERT_TRUE(sendTraversal(s.handle, st.camera.videoPort()));
    ASSERT_TRUE(st.camera.waitVideoSent(20000));
    ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);

    const std::vector<std::uint16_t> sent = st.camera.videoSendOrder();
    ASSERT_EQ(sent.size(), st.video.size());
    EXPECT_FALSE(std::is_sorted(sent.begin(), sent.end())); // the streamer did reorder
    const auto sources = drainAll(s.handle);
    ASSERT_EQ(sources.size(), 1u);
    std::vector<std::uint16_t> arrived;
    // The traversal answer shares this source but is not in the streamer's send order, so only the
    // video's payload type is compared.
    for (const Taken& p : sources[0].packets)
        if (p.payloadType == 96) arrived.push_back(static_cast<std::uint16_t>(p.seq));
    EXPECT_EQ(arrived, sent);

    std::uint64_t bytes = 0;
    for (const HookSeen& h : seen)
        bytes += h.bytes.size();
    // Bytes are counted before the filing rules apply, so the sum takes in the answer and the
    // probe as well as the video.
    EXPECT_EQ(QueryInstantLengthOfRtpTraffic(s.handle), bytes);
    W32SetTickCountOffset(nearWrap + 2000); // past the wrap
    // Unsigned subtraction carries across the wrap: a start of 0xFFFFFFF0 and a current time of
    // 1984 give 2000. The upper limit leaves a minute for the real time spent in the test.
    const std::uint32_t window = QueryCurrentTimeOfRtpTraffic(s.handle) - start;
    EXPECT_GE(window, 2000u);
    EXPECT_LT(window, 2000u + 60000u);
}

TEST(RtpCoreStreamer, TheBoundDropsAndCountsTheStreamersExcess) {
    // A session takes its bound when it is made, so setting 256 again right afterwards leaves this
    // one at 16 and restores the value for later sessions.
    ASSERT_EQ(ConfigureMaxRecvPacketListInSystem(16), 0);
    Session s;
    ASSERT_EQ(ConfigureMaxRecvPacketListInSystem(256), 0);
    Streamer st;
    ASSERT_TRUE(st.start());
    ASSERT_GT(st.video.size(), 16u);
    std::vector<HookSeen> seen;
    SetReceiveHook(s.handle, recordHook, &seen);
    ASSERT_TRUE(sendTraversal(s.handle, st.camera.videoPort()));
    ASSERT_TRUE(st.camera.waitVideoSent(20000));
    ASSERT_EQ(WaitForIncomingDataNotification(s.handle, 5000), 1);
    const std::size_t versionTwo = st.video.size() + 1; // the answer and the video
    EXPECT_EQ(seen.size(), versionTwo + 1);             // and a probe
    const RtpCoreStats stats = s.stats();
    EXPECT_EQ(stats.filed, 16u);
    // The probe is missing from this count because its version is tested before the bound, though
    // the hook saw it.
    EXPECT_EQ(stats.overBound, versionTwo - 16);
    const auto sources = drainAll(s.handle);
    ASSERT_EQ(sources.size(), 1u);
    ASSERT_EQ(sources[0].packets.size(), 16u);
    // Packet 0 is the answer, so the 15 packets after it must be the first 15 of the video in
    // order.
    for (std::size_t i = 1; i < 16; ++i) // the first ones stayed
        EXPECT_EQ(sources[0].packets[i].seq, rtpSeq(st.video[i - 1]));
}

TEST(RtpCoreStreamer, DestroyWhileAnotherThreadSendsTraversalPackets) {
    Streamer st;
    ASSERT_TRUE(st.start());
    RTPSESSION s = InitRTPsessionEx();
    ASSERT_EQ(CreateRTPsession(s, 1.0 / 90000, 0), 0);
    std::atomic<bool> ended{false};
    std::thread sender([&] {
        // The loop ends when the session no longer has a socket; the count only keeps a failed
        // close from running it forever. Send results are ignored, as the close may come between
        // the check and the send.
        for (int i = 0; i < 1000000 && GetRTPSocketEx(s) >= 0; ++i)
            sendTraversal(s, st.camera.videoPort());
        ended = true;
    });
    // Receive while the other thread sends, then close under it.
    std::size_t received = 0;
    const std::int64_t until = vq::test::nowMs() + 20000;
    // Runs until the whole video has arrived or 20 seconds have passed, so a lost packet fails the
    // comparison below instead of hanging the test.
    while (received < st.video.size() && vq::test::nowMs() < until) {
        if (WaitForIncomingDataNotification(s, 10) < 0) break;
        for (const auto& src : drainAll(s))
            for (const Taken& p : src.packets)
                if (p.payloadType == 96) ++received;
    }
    // Many traversal packets reach the camera, yet the video is expected only once.
    EXPECT_EQ(received, st.video.size());
    EXPECT_GT(st.camera.traversalPackets.load(), 1);
    EXPECT_EQ(DestroyRTPsession(s), 0);
    EXPECT_EQ(UnInitRTPsessionEx(s), 0);
    // Joined after the destroy, because losing the socket is what lets the sender finish.
    sender.join();
    EXPECT_TRUE(ended);
}
