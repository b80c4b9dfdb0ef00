// The endpoint over real loopback sockets: binding, destinations, the receive filter and the
// datagram it writes.
#include "session/RtpOp.h"

#include "testsupport/Udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using namespace vq::sdk;

namespace {

using Peer = vq::test::UdpSocket;

} // namespace

TEST(RtpOp, BindAndDestination) {
    RtpOp a, b;
    EXPECT_FALSE(a.bindLocalAddress(nullptr, 0));
    ASSERT_TRUE(a.bindLocalAddress("127.0.0.1", 0));
    EXPECT_NE(a.getlocalPort(), 0);
    EXPECT_EQ(a.getLocalIp(), htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(b.bindLocalAddress("127.0.0.1", ntohs(a.getlocalPort()))); // port in use
    RtpOp c;
    ASSERT_TRUE(c.bindLocalAddress("not-an-address", 0));
    EXPECT_EQ(c.getLocalIp(), 0u); // every local interface

    EXPECT_FALSE(a.setDstAddress(nullptr, 1));
    EXPECT_TRUE(a.setDstAddress("127.0.0.1", 5000));
    EXPECT_TRUE(a.setDstAddress("bogus", 6000)); // the address stays, the port changes
    EXPECT_EQ(a.getDstIp(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(a.getDstPort()), 6000);
    a.reset();
    EXPECT_EQ(a.getDstIp(), 0u);
    EXPECT_EQ(a.getlocalPort(), 0);
    EXPECT_TRUE(a.bindLocalAddress("127.0.0.1", 0)); // a new socket after reset
}

TEST(RtpOp, SendWritesHeaderAsGiven) {
    RtpOp op;
    Peer cam;
    ASSERT_TRUE(op.bindLocalAddress("127.0.0.1", 0));
    op.setDstAddress("127.0.0.1", cam.port());
    const std::uint8_t data[3] = {7, 8, 9};
    const std::uint32_t csrc = htonl(0x0A0B0C0D);
    ASSERT_TRUE(
        op.sendRtpPacket(2, 0, 0, 1, 1, 8, htons(0x1234), htonl(0x55667788), htonl(0x99AABBCC), &csrc, data, 3));
    EXPECT_EQ(cam.receiveBytes(1000), (std::vector<std::uint8_t>{0x81, 0x88, 0x12, 0x34, 0x55, 0x66, 0x77, 0x88, 0x99,
                                                                 0xAA, 0xBB, 0xCC, 0x0A, 0x0B, 0x0C, 0x0D, 7, 8, 9}));
    std::vector<std::uint8_t> big(1489);
    EXPECT_FALSE(op.sendRtpPacket(2, 0, 0, 0, 1, 8, 0, 0, 0, nullptr, big.data(), 1489));
    EXPECT_TRUE(op.sendRtpPacket(2, 0, 0, 0, 1, 8, 0, 0, 0, nullptr, big.data(), 1488));
    EXPECT_EQ(cam.receiveBytes(1000).size(), 1500u);
    ASSERT_TRUE(op.setPacket());
    EXPECT_EQ(cam.receiveBytes(1000), (std::vector<std::uint8_t>{0x40}));
}

TEST(RtpOp, ReceiveFilter) {
    RtpOp op;
    ASSERT_TRUE(op.bindLocalAddress("127.0.0.1", 0));
    const std::uint16_t port = ntohs(op.getlocalPort());
    Peer cam, otherAddr("127.0.0.2");
    op.setDstAddress("127.0.0.1", 1); // the camera's address; its port is not compared
    const std::vector<std::uint8_t> good = {0x80, 48, 0, 5, 0, 0, 0, 9, 0, 0, 0, 1, 0xCA, 0xFE};
    otherAddr.sendTo(port, good);                               // another address: dropped
    cam.sendTo(port, {0x80, 48, 0, 5, 0, 0, 0, 9, 0, 0, 0});    // 11 bytes: dropped
    cam.sendTo(port, {0x90, 48, 0, 5, 0, 0, 0, 9, 0, 0, 0, 1}); // extension: dropped
    cam.sendTo(port, good);
    std::uint8_t payload[1488];
    std::uint32_t len = 0, ssrc = 0, csrcs = 0, ts = 0;
    std::uint8_t pt = 0, cc = 0;
    std::uint16_t seq = 0;
    bool m = true;
    int accepted = 0;
    for (int i = 0; i < 4; ++i)
        if (op.receiveRtpPacket(payload, &len, &pt, &m, &seq, &ssrc, &csrcs, &cc, &ts, 0)) {
            ++accepted;
            EXPECT_EQ(len, 2u);
            EXPECT_EQ(payload[0], 0xCA);
            EXPECT_EQ(pt, 48);
            EXPECT_FALSE(m);
            EXPECT_EQ(seq, 5);
            EXPECT_EQ(ts, 9u);
            EXPECT_EQ(ssrc, 1u);
            EXPECT_EQ(op.getSrcPort(), cam.port());
            EXPECT_EQ(op.getSrcIp(), "127.0.0.1");
        }
    EXPECT_EQ(accepted, 1);
    // Nothing more: the 50 ms receive reports NO.
    EXPECT_FALSE(op.receiveRtpPacket(payload, &len, &pt, &m, &seq, &ssrc, &csrcs, &cc, &ts, 0));
}
