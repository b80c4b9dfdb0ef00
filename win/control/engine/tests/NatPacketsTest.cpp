// The NAT packets at loopback receivers: the traversal packet byte for byte, the 0x40 byte, port
// prediction, refusals, the keep-alive, and the rig's camera streamer answering with FNAT.
// Absence is shown without waiting: after the call under test a marker datagram is sent from the
// same socket, and the receiver reads up to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Random.h"
#include "mediasender/WinCamera.h"
#include "rtpwire/RtpWire.h"
#include "testsupport/Udp.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

using vq::test::UdpSocket;
namespace rtp = vq::sdk::rtp;

namespace {

constexpr int kBoundMs = 3000;
const std::string kMarker = "marker";
constexpr uint32_t kSsrc = 0x5A5A0001;
constexpr const char* kLinkId = "3a9f01c2@192.168.1.20";

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Every datagram before the marker (which must arrive within the bound).
std::vector<Bytes> upToMarker(const UdpSocket& rx, sockaddr_in* lastFrom = nullptr) {
    std::vector<Bytes> got;
    for (int i = 0; i < 1000; ++i) {
        sockaddr_in from{};
        auto d = rx.receive(kBoundMs, &from);
        if (!d) {
            ADD_FAILURE() << "no marker within " << kBoundMs << " ms";
            break;
        }
        if (*d == kMarker) break;
        got.push_back(bytesOf(*d));
        if (lastFrom) *lastFrom = from;
    }
    return got;
}

// The 152 bytes as they must go on the wire to 127.0.0.1:port.
Bytes goldenPacket(uint16_t port, const std::string& linkOnWire) {
    const uint8_t head[] = {0x80,
                            0x30,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0x5A,
                            0x5A,
                            0x00,
                            0x01, // RTP: v2, type 48, SSRC
                            0x00,
                            0x01, // Version
                            static_cast<uint8_t>(port >> 8),
                            static_cast<uint8_t>(port), // Port
                            127,
                            0,
                            0,
                            1, // OriIP
                            'F',
                            'N',
                            'A',
                            'T'};
    // Sized once: growing a vector made from a list draws a false -Warray-bounds from g++ 12.
    Bytes b(152, 0);
    std::copy(std::begin(head), std::end(head), b.begin());
    std::copy(linkOnWire.begin(), linkOnWire.begin() + std::min(linkOnWire.size(), b.size() - sizeof head),
              b.begin() + sizeof head);
    return b;
}

class NatPackets : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
        ASSERT_TRUE(tx_.bound() && rx_.bound());
    }
    void TearDown() override { WSACleanup(); }
    void marker(const UdpSocket& to, const char* ip = "127.0.0.1") {
        ASSERT_TRUE(tx_.sendText(to.port(), kMarker, ip));
    }

    UdpSocket tx_; // the receive thread's session socket
    UdpSocket rx_; // the camera
};

} // namespace

TEST_F(NatPackets, TraversalPacketIsGoldenAndTheOpenerByteFollowsBelowEight) {
    const std::string longLink(200, 'L');
    const struct {
        int32_t counter;
        const char* linkId;
        std::string onWire;
        bool opener;
    } cases[] = {
        {0, kLinkId, kLinkId, true},
        {7, kLinkId, kLinkId, true},
        {8, kLinkId, kLinkId, false},
        {9, kLinkId, kLinkId, false},
        {0, nullptr, "", true},
        // A Link-ID beyond 127 characters is cut, so the terminator is always on the wire.
        {8, longLink.c_str(), std::string(127, 'L'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        // The payload type is taken AND 0x7F; the prediction arguments ask for nothing in mode 1.
        ASSERT_EQ(SendNatTraversalPacket(tx_.fd(), "127.0.0.1", rx_.port(), kSsrc, 48 | 0x80, 30, 1, c.linkId,
                                         c.counter, rx_.port(), 96, 4, 1),
                  0);
        marker(rx_);
        sockaddr_in from{};
        auto got = upToMarker(rx_, &from);
        ASSERT_EQ(got.size(), c.opener ? 2u : 1u);
        EXPECT_EQ(got[0], goldenPacket(rx_.port(), c.onWire));
        if (c.opener) {
            EXPECT_EQ(got[1], Bytes{0x40});
        }
        EXPECT_EQ(ntohs(from.sin_port), tx_.port()); // from the session's own socket
    }
}

TEST_F(NatPackets, WithoutAWaitTheSendIsImmediate) {
    ASSERT_EQ(SendNatTraversalPacket(tx_.fd(), "127.0.0.1", rx_.port(), kSsrc, 48, -1, 1, kLinkId, 8, 0, 0, 0, 0), 0);
    marker(rx_);
    auto got = upToMarker(rx_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], goldenPacket(rx_.port(), kLinkId));
}

// Prediction probes go to their ports on a loopback address of this test's own, so that parallel
// runs never share the ports near 65535.
TEST_F(NatPackets, PortPredictionReachesItsPortsAndStopsAt65535) {
    std::string ip;
    std::vector<std::unique_ptr<UdpSocket>> ports; // 65530 .. 65535
    for (int attempt = 0; attempt < 20 && ports.size() < 6; ++attempt) {
        ports.clear();
        const uint32_t r = vq::random32();
        ip = "127." + std::to_string(1 + r % 250) + "." + std::to_string((r >> 8) & 0xFF) + "." +
             std::to_string(1 + ((r >> 16) % 250));
        for (int p = 65530; p <= 65535; ++p) {
            auto s = std::make_unique<UdpSocket>(ip.c_str(), static_cast<uint16_t>(p));
            if (!s->bound()) break;
            ports.push_back(std::move(s));
        }
    }
    ASSERT_EQ(ports.size(), 6u) << "no loopback address with ports 65530-65535 free";
    UdpSocket target(ip.c_str());
    ASSERT_TRUE(target.bound());
    // Where a count wrapping past 65535 would land (bindable as root, as in CI).
    std::vector<std::unique_ptr<UdpSocket>> wrapped;
    for (uint16_t p : {1, 2, 3}) {
        auto s = std::make_unique<UdpSocket>(ip.c_str(), p);
        if (s->bound()) wrapped.push_back(std::move(s));
    }

    const struct {
        const char* name;
        int32_t start, count, mode, counter;
        std::vector<int> reached; // of 65530 .. 65535
    } cases[] = {
        {"from 65534, count 5", 65534, 5, 2, 0, {65534, 65535}},
        {"from 65530, count 3", 65530, 3, 2, 7, {65530, 65531, 65532}},
        {"counter at 8", 65530, 3, 2, 8, {}},
        {"mode other than 2", 65530, 3, 4, 0, {}},
        {"no start port", 0, 3, 2, 0, {}},
        {"no count", 65530, 0, 2, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SendNatTraversalPacket(tx_.fd(), ip.c_str(), target.port(), kSsrc, 48, 30, 1, kLinkId, c.counter,
                                         c.start, 97, c.count, c.mode),
                  0);
        marker(target, ip.c_str());
        auto atTarget = upToMarker(target);
        ASSERT_EQ(atTarget.size(), c.counter < 8 ? 2u : 1u);
        for (int i = 0; i < 6; ++i) {
            const int port = 65530 + i;
            marker(*ports[i], ip.c_str());
            auto got = upToMarker(*ports[i]);
            const bool want = std::find(c.reached.begin(), c.reached.end(), port) != c.reached.end();
            ASSERT_EQ(got.size(), want ? 1u : 0u) << port;
            if (!want) continue;
            // The packet in its probe form: version bits 1, type 97 + 16, the rest unchanged.
            Bytes expect = atTarget[0];
            expect[0] = 0x40;
            expect[1] = 113;
            EXPECT_EQ(got[0], expect) << port;
            EXPECT_TRUE(rtp::isPortPredictionProbe(got[0].data(), got[0].size(), 97, kSsrc, kLinkId));
        }
        for (const auto& w : wrapped) {
            marker(*w, ip.c_str());
            EXPECT_TRUE(upToMarker(*w).empty()) << "port " << w->port();
        }
    }
}

TEST_F(NatPackets, RefusalsSendNothing) {
    const int32_t rxPort = rx_.port();
    const struct {
        const char* name;
        const char* address;
        int32_t port;
    } cases[] = {
        {"no address", nullptr, rxPort},
        {"empty address", "", rxPort},
        {"trailing text", "127.0.0.1x", rxPort},
        {"trailing space", "127.0.0.1 ", rxPort},
        {"short form", "127.1", rxPort},
        {"five parts", "127.0.0.1.5", rxPort},
        {"part above 255", "127.0.0.256", rxPort},
        {"a name", "localhost", rxPort},
        {"port 0", "127.0.0.1", 0},
        {"port above 65535", "127.0.0.1", 65536 + rxPort},
        {"negative port", "127.0.0.1", -rxPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendNatTraversalPacket(tx_.fd(), c.address, c.port, kSsrc, 48, 30, 1, kLinkId, 0, rxPort, 96, 2, 2),
                  -1);
        EXPECT_EQ(SendNatKeepAlive("127.0.0.1", 0, c.address, c.port), -1);
    }
    EXPECT_EQ(
        SendNatTraversalPacket(INVALID_SOCKET, "127.0.0.1", rxPort, kSsrc, 48, 30, 1, kLinkId, 0, rxPort, 96, 2, 2),
        -1);
    marker(rx_);
    auto got = upToMarker(rx_);
    EXPECT_TRUE(got.empty()) << got.size() << " datagrams";
}

// A descriptor that is not a socket fails the writable wait; one that never becomes writable (a
// listening stream socket) lets the wait expire: 0 and nothing sent.
TEST_F(NatPackets, TheWritableWait) {
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendNatTraversalPacket(listener, "127.0.0.1", rx_.port(), kSsrc, 48, 50, 1, kLinkId, 0, 0, 0, 0, 0), 0);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(tookMs, 45);
    EXPECT_LT(tookMs, 2000);
    closesocket(listener);
    // The closed descriptor now names nothing: the wait fails.
    EXPECT_EQ(SendNatTraversalPacket(listener, "127.0.0.1", rx_.port(), kSsrc, 48, 50, 1, kLinkId, 0, 0, 0, 0, 0), -1);
    marker(rx_);
    EXPECT_TRUE(upToMarker(rx_).empty());
}

TEST_F(NatPackets, KeepAliveIsOneFFByteFromTheGivenPort) {
    uint16_t local = 0;
    sockaddr_in from{};
    std::optional<std::string> got;
    // The free port may be taken by a parallel test before the bind: try a few.
    for (int i = 0; i < 5 && !got; ++i) {
        local = vq::test::freeUdpPort();
        ASSERT_EQ(SendNatKeepAlive("127.0.0.1", local, "127.0.0.1", rx_.port()), 0);
        got = rx_.receive(kBoundMs, &from);
        if (got && ntohs(from.sin_port) != local) got.reset();
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::string(1, '\xFF'));
    // A port held by the session: the bind fails, the byte still goes, from another port.
    ASSERT_EQ(SendNatKeepAlive("127.0.0.1", tx_.port(), "127.0.0.1", rx_.port()), 0);
    got = rx_.receive(kBoundMs, &from);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::string(1, '\xFF'));
    EXPECT_NE(ntohs(from.sin_port), tx_.port());
    // Missing texts.
    EXPECT_EQ(SendNatKeepAlive(nullptr, local, "127.0.0.1", rx_.port()), -1);
    EXPECT_EQ(SendNatKeepAlive("", local, "127.0.0.1", rx_.port()), -1);
    EXPECT_EQ(SendNatKeepAlive("127.0.0.1", local, nullptr, rx_.port()), -1);
    marker(rx_);
    EXPECT_TRUE(upToMarker(rx_).empty());
}

// The rig's Windows camera streamer answers each traversal packet with one of the same layout and
// sends its port-prediction probe; both pass the receive threads' tests.
TEST_F(NatPackets, TheRigsStreamerAnswersWithFnat) {
    vq::peers::WinCameraOptions options;
    options.sessionId = kSsrc;
    vq::peers::WinCameraStreamer camera(options);
    ASSERT_TRUE(camera.open());
    camera.start({});
    const int32_t counters[] = {0, 7, 8};
    for (int32_t counter : counters) {
        SCOPED_TRACE(counter);
        ASSERT_EQ(SendNatTraversalPacket(tx_.fd(), camera.ip().c_str(), camera.videoPort(), kSsrc, 48, 30, 1, kLinkId,
                                         counter, 0, 96, 0, 3),
                  0);
        bool answer = false, probe = false;
        for (int i = 0; i < 4 && !(answer && probe); ++i) {
            auto d = tx_.receive(kBoundMs);
            ASSERT_TRUE(d.has_value()) << "the camera did not answer";
            const Bytes b = bytesOf(*d);
            answer = answer || rtp::isCameraProbe(b.data(), b.size(), 1, kSsrc, kLinkId);
            probe = probe || rtp::isPortPredictionProbe(b.data(), b.size(), 96, kSsrc, kLinkId);
        }
        EXPECT_TRUE(answer);
        EXPECT_TRUE(probe);
    }
    camera.stop();
    EXPECT_EQ(camera.traversalPackets.load(), 3);
    EXPECT_EQ(camera.answersSent.load(), 3);
    EXPECT_EQ(camera.keepAliveBytes.load(), 2); // after the sends with counters 0 and 7
    EXPECT_EQ(camera.otherDatagrams.load(), 0);
}
