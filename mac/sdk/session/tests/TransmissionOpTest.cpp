// The receiver's glue over real loopback sockets: probes from the receive thread, the bounded
// frame list and the order in which the live view takes frames.
#include "session/TransmissionOp.h"

#include "testsupport/Udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace vq::sdk;

namespace {

using Udp = vq::test::UdpSocket;

std::vector<std::uint8_t> videoPacket(std::uint16_t seq, std::uint32_t ts) {
    const std::uint8_t head[] = {0x80,
                                 0x80 | 98,
                                 static_cast<std::uint8_t>(seq >> 8),
                                 static_cast<std::uint8_t>(seq),
                                 static_cast<std::uint8_t>(ts >> 24),
                                 static_cast<std::uint8_t>(ts >> 16),
                                 static_cast<std::uint8_t>(ts >> 8),
                                 static_cast<std::uint8_t>(ts),
                                 1,
                                 2,
                                 3,
                                 4,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0x65};
    std::vector<std::uint8_t> d(60, 0xAB); // sized once (a grown list draws a false g++ 12 warning)
    std::copy(std::begin(head), std::end(head), d.begin());
    return d;
}

// The receiver bound on loopback, its camera the given socket, the stream's payload type 98; the
// port datagrams for it go to.
std::uint16_t aimAt(TransmissionOp& rx, const Udp& cam) {
    EXPECT_TRUE(rx.setLocalVideoAddress("127.0.0.1", 0));
    rx.setTargetVideoAddress("127.0.0.1", cam.port());
    rx.setVideoStreamPayloadType(98);
    return ntohs(rx.getVideoLocalPort());
}

} // namespace

TEST(TransmissionOp, SessionAndLinkIdInProbesAndBoundedFrameList) {
    TransmissionOp rx;
    Udp cam;
    ASSERT_NE(aimAt(rx, cam), 0u);
    rx.setSessionID("305419896");
    rx.setSessionID(""); // leaves the old value
    rx.setSessionID(nullptr);
    EXPECT_EQ(rx.sessionID(), 0x12345678u);
    rx.setCallID(std::string(140, 'L').c_str());
    rx.setCallID(nullptr);
    rx.startReceiveVideo();

    // The thread's first probe: a traversal packet with the session id and the cut link id, and
    // a keep-alive byte.
    std::vector<std::uint8_t> t;
    for (int i = 0; i < 30 && t.size() != 152; ++i)
        t = cam.receiveBytes(100);
    ASSERT_EQ(t.size(), 152u);
    EXPECT_EQ(std::vector<std::uint8_t>(t.begin() + 8, t.begin() + 12),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    const std::uint16_t portNet = rx.getVideoLocalPort();
    EXPECT_EQ(std::memcmp(t.data() + 14, &portNet, 2), 0);
    EXPECT_EQ(std::string(t.begin() + 24, t.end()), std::string(128, 'L'));
    EXPECT_EQ(cam.receiveBytes(1000), (std::vector<std::uint8_t>{0x40}));

    // The live view takes nothing: the list keeps its bound and counts the rest.
    const int sent = static_cast<int>(TransmissionOp::kMaxQueuedFrames) + 36;
    const std::uint16_t port = ntohs(rx.getVideoLocalPort());
    for (int i = 0; i < sent; ++i)
        cam.sendTo(port, videoPacket(static_cast<std::uint16_t>(100 + i), 3600u * i));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rx.stats().framesBuilt.load() < static_cast<std::uint32_t>(sent) && std::chrono::steady_clock::now() < end)
        usleep(2000);
    rx.endReceiveVideo();
    EXPECT_EQ(rx.stats().framesBuilt.load(), static_cast<std::uint32_t>(sent));
    EXPECT_EQ(rx.stats().framesListFull.load(), 36u);
    EXPECT_EQ(rx.receiveFrameCount(), static_cast<std::uint32_t>(sent));
    rx.resetQualityStatistics();
    EXPECT_EQ(rx.receiveFrameCount(), 0u);

    // Frames come out in order; each call removes the one returned before.
    for (std::uint32_t i = 0; i < TransmissionOp::kMaxQueuedFrames; ++i) {
        auto f = rx.getVideoFrame();
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->timeStamp(), 3600u * i);
        EXPECT_EQ(f->frameDataLength(), 48);
    }
    EXPECT_EQ(rx.getVideoFrame(), nullptr);
}

TEST(TransmissionOp, SynchronousReads) {
    TransmissionOp rx;
    Udp cam;
    ASSERT_NE(aimAt(rx, cam), 0u);
    const std::uint16_t port = ntohs(rx.getVideoLocalPort());
    EXPECT_FALSE(rx.dataReceived());

    // getCodecType retargets the destination to the source of what it receives.
    Udp other;
    other.sendTo(port, videoPacket(10, 0));
    int code = -5;
    ASSERT_TRUE(rx.getCodecType(&code));
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(rx.dataReceived());
    EXPECT_EQ(ntohs(rx.getVideoDstPort()), other.port());

    // A frame of two packets, the second after a gap: the forced read appends it.
    auto p1 = videoPacket(20, 7);
    p1[1] = 98; // no marker
    other.sendTo(port, p1);
    other.sendTo(port, {0x80, 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}); // control packet: skipped
    other.sendTo(port, videoPacket(22, 7));
    const std::uint8_t* data = nullptr;
    int len = 0;
    ASSERT_TRUE(rx.receiveVideo(&data, &len, &code));
    EXPECT_EQ(len, 96);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(rx.lostFrameCount(), 1u);

    // Nothing comes: NO after the one-second wait; an abort clears the received flag.
    rx.abortReceiveVideo();
    EXPECT_FALSE(rx.dataReceived());
    EXPECT_FALSE(rx.receivevideoUnforced(&data, &len, &code));
}

namespace {

// A video datagram of payload type 98 with the marker set, carrying the given payload.
std::vector<std::uint8_t> withPayload(std::uint16_t seq, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> d = videoPacket(seq, 0);
    d.resize(12);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// An H.264 payload of 48 bytes whose first 32 bytes are encrypted with key.
std::vector<std::uint8_t> encryptedH264(const std::uint8_t key[8]) {
    std::vector<std::uint8_t> p(48, 0x5A);
    p[0] = 0, p[1] = 0, p[2] = 0, p[3] = 1;
    vq::crypto::DesKey(key).ecbEncrypt(p.data(), p.data(), 32);
    return p;
}

} // namespace

TEST(TransmissionOp, KeyLengthAndTypeDecideHeaderDecryption) {
    // The password check reports a key length of 8: the schedule comes from the first 8 bytes.
    const auto material = vq::crypto::md5(std::string("pässwort"));
    struct Case {
        int length, type;
        bool decrypts;
    } cases[] = {{16, 1, true}, {8, 1, true}, {7, 1, false}, {16, 2, false}};
    for (const Case& c : cases) {
        TransmissionOp rx;
        Udp cam;
        const std::uint16_t port = aimAt(rx, cam);
        rx.setDecryptKey(material.data(), c.length, c.type);
        cam.sendTo(port, withPayload(1, encryptedH264(material.data())));
        int code = -5;
        EXPECT_EQ(rx.getCodecType(&code), c.decrypts) << c.length << " " << c.type;
        if (c.decrypts) {
            EXPECT_EQ(code, 1);
        }
    }
}

TEST(TransmissionOp, SynchronousReadsTakeThePrivateHeaderByByte7) {
    struct Case {
        std::uint8_t byte7;
        bool frame;
    } cases[] = {{0x00, true}, {0xE0, true}, {0x01, false}, {0x1F, false}};
    for (const Case& c : cases) {
        TransmissionOp rx;
        Udp cam;
        const std::uint16_t port = aimAt(rx, cam);
        const std::vector<std::uint8_t> payload = {0x00, 0x2B, 0, 0, 0, 0, 0x20, c.byte7, 0, 0, 0, 1, 0x65, 0x88};
        cam.sendTo(port, withPayload(1, payload));
        int code = -5;
        EXPECT_EQ(rx.getCodecType(&code), c.frame) << int(c.byte7);
        // The same packet read as a frame; without a header there is no start code and no frame:
        // the read waits for the next packet, which is a plain H.264 frame.
        cam.sendTo(port, withPayload(2, payload));
        cam.sendTo(port, videoPacket(3, 0));
        const std::uint8_t* data = nullptr;
        int len = 0;
        ASSERT_TRUE(rx.receiveVideo(&data, &len, &code)) << int(c.byte7);
        EXPECT_EQ(len, c.frame ? 6 : 48) << int(c.byte7);
        EXPECT_EQ(code, 1);
    }
}

namespace {

// Waits (bounded) for a datagram of the given size at the camera; other datagrams are counted in
// others by size.
bool awaitDatagram(const Udp& cam, std::size_t size, std::map<std::size_t, int>& others, int boundMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < end) {
        const auto d = cam.receiveBytes(50);
        if (d.empty()) continue;
        if (d.size() == size) return true;
        ++others[d.size()];
    }
    return false;
}

} // namespace

TEST(TransmissionOp, ThreadProbesAndResendsOnItsOwnClock) {
    vq::VirtualClock clock;
    TransmissionOp rx(clock);
    Udp cam;
    ASSERT_NE(aimAt(rx, cam), 0u);
    rx.startReceiveVideo();
    const std::uint16_t port = ntohs(rx.getVideoLocalPort());

    // One traversal packet per second of the receiver's clock; keep-alive bytes with the first 8.
    // (The thread reads the clock when it starts; the first second may pass before that.)
    std::map<std::size_t, int> seen;
    bool first = false;
    for (int i = 0; i < 3 && !first; ++i) {
        clock.advanceSec(1);
        first = awaitDatagram(cam, 152, seen, 1000);
    }
    ASSERT_TRUE(first);
    for (int i = 1; i < 10; ++i) {
        clock.advanceSec(1);
        ASSERT_TRUE(awaitDatagram(cam, 152, seen)) << i;
    }
    // The keep-alive byte follows its traversal packet at once; collect the last one.
    for (auto d = cam.receiveBytes(200); !d.empty(); d = cam.receiveBytes(200))
        ++seen[d.size()];
    EXPECT_EQ(seen[1], 8);

    // Packets 1 and 3 of one frame: 2 is asked for at 10, 50, 100, 500 and 1000 ms, given up at
    // 1500 ms, and the frame comes out flagged.
    auto p1 = videoPacket(1, 500);
    p1[1] = 98; // no marker
    cam.sendTo(port, p1);
    cam.sendTo(port, videoPacket(3, 500));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (rx.receiveFrameCount() < 2 && std::chrono::steady_clock::now() < end)
        usleep(1000);
    ASSERT_EQ(rx.receiveFrameCount(), 2u);
    std::int64_t at = 0;
    for (std::int64_t due : {10, 50, 100, 500, 1000}) {
        clock.advanceMs(due - at - 1);
        std::map<std::size_t, int> other;
        EXPECT_FALSE(awaitDatagram(cam, 292, other, 120)) << "early request before " << due;
        clock.advanceMs(1);
        at = due;
        ASSERT_TRUE(awaitDatagram(cam, 292, other)) << due;
    }
    EXPECT_EQ(rx.getVideoFrame(), nullptr);
    clock.advanceMs(1500 - at);
    std::shared_ptr<VideoFrame> f;
    const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!(f = rx.getVideoFrame()) && std::chrono::steady_clock::now() < end2)
        usleep(1000);
    rx.endReceiveVideo();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isShouldForceDecode());
    EXPECT_EQ(f->frameDataLength(), 96);
    EXPECT_EQ(rx.lostFrameCount(), 1u);
    EXPECT_EQ(rx.stats().resendsRequested.load(), 5u);
}

TEST(TransmissionOp, ResetAndRebindWhileTheThreadReceives) {
    // The signalling side resets and binds the receiver before the next call while the live view's
    // thread may still wait on the video socket: the socket is swapped under the same number and
    // the thread goes on receiving on the new port.
    TransmissionOp rx;
    Udp cam;
    ASSERT_NE(aimAt(rx, cam), 0u);
    rx.startReceiveVideo();
    const int fd = rx.videoOp.socketFd();
    rx.reset();
    EXPECT_EQ(rx.videoOp.socketFd(), fd);
    EXPECT_EQ(rx.getVideoLocalPort(), 0);
    ASSERT_TRUE(rx.setLocalVideoAddress("127.0.0.1", 0));
    rx.setTargetVideoAddress("127.0.0.1", cam.port());
    const std::uint16_t port = ntohs(rx.getVideoLocalPort());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::uint16_t s = 7; rx.stats().framesBuilt.load() < 1 && std::chrono::steady_clock::now() < end; ++s) {
        cam.sendTo(port, videoPacket(s, 90u * s));
        (void)cam.receiveBytes(20); // paces the sends; the thread's probes are not checked here
    }
    EXPECT_TRUE(rx.videoRtpReceiveThreadIsRunning());
    rx.endReceiveVideo();
    EXPECT_GE(rx.stats().framesBuilt.load(), 1u);
}

TEST(TransmissionOp, GrantedReceiveBufferInTheStats) {
    TransmissionOp rx;
    const auto granted = [&rx] {
        int v = 0;
        socklen_t l = sizeof v;
        getsockopt(rx.videoOp.socketFd(), SOL_SOCKET, SO_RCVBUF, &v, &l);
        return static_cast<std::uint32_t>(v);
    };
    EXPECT_GT(rx.stats().receiveBufferBytes.load(), 0u);
    EXPECT_EQ(rx.stats().receiveBufferBytes.load(), granted());
    rx.reset(); // a new socket before the next call: its buffer is reported
    EXPECT_EQ(rx.stats().receiveBufferBytes.load(), granted());
}
