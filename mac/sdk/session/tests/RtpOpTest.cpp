// The endpoint over real loopback sockets: binding, destinations, the receive filter and the
// datagram it writes.
#include "session/RtpOp.h"

#include "testsupport/Udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

using namespace vq::sdk;

namespace {

using Peer = vq::test::UdpSocket;

// The calling thread's effective capabilities (two words), or false.
bool effectiveCaps(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &hdr, data) == 0;
}

bool mayForceBuffers() {
    __user_cap_data_struct data[2] = {};
    return effectiveCaps(data) && (data[CAP_NET_ADMIN / 32].effective >> (CAP_NET_ADMIN % 32) & 1) != 0;
}

// Drops the privileged socket options from the calling thread only (capabilities are per thread).
bool dropNetAdminHere() {
    __user_cap_data_struct data[2] = {};
    if (!effectiveCaps(data)) return false;
    data[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &hdr, data) == 0 && !mayForceBuffers();
}

int grantedBySystem(int fd) {
    int v = 0;
    socklen_t l = sizeof v;
    getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &v, &l);
    return v;
}

long rmemMax() {
    long v = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> v;
    return v;
}

} // namespace

TEST(RtpOp, ReceiveBufferAskedWithThePrivilegedOptionWhereAllowed) {
    // The system reports twice the bytes a socket may hold. With the privilege the 2 MiB are
    // granted whatever the system limit; without it they are capped there.
    const int asked = RtpOp::kReceiveBufferBytes;
    const int capped = 2 * static_cast<int>(std::min<long>(asked, rmemMax()));
    RtpOp op;
    EXPECT_EQ(op.receiveBufferBytes(), grantedBySystem(op.socketFd()));
    if (mayForceBuffers()) {
        EXPECT_GE(op.receiveBufferBytes(), 2 * asked);
    } else {
        EXPECT_EQ(op.receiveBufferBytes(), capped);
    }
    op.reset(); // the replacement socket asks again
    EXPECT_EQ(op.receiveBufferBytes(), grantedBySystem(op.socketFd()));
    EXPECT_GE(op.receiveBufferBytes(), std::min(capped, 2 * asked));

    int unprivileged = -1, reported = -2;
    bool dropped = false;
    std::thread([&] {
        dropped = dropNetAdminHere();
        RtpOp plain;
        unprivileged = plain.receiveBufferBytes();
        reported = grantedBySystem(plain.socketFd());
    }).join();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(unprivileged, reported);
    EXPECT_EQ(unprivileged, capped);
}

namespace {

struct Taken {
    std::vector<std::size_t> perCall;
    std::vector<std::uint32_t> length;
    std::vector<std::uint8_t> first;
    std::vector<bool> fromCamera;
};

// Batched receives until `want` datagrams came (or a receive came back empty).
Taken takeBatches(RtpOp& op, std::size_t want) {
    Taken t;
    RtpBatch batch;
    for (int call = 0; call < 64 && t.length.size() < want; ++call) {
        const std::size_t n = op.receiveBatch(batch, 2000);
        if (n == 0) break;
        t.perCall.push_back(n);
        for (std::size_t i = 0; i < n; ++i) {
            t.length.push_back(batch.length[i]);
            t.first.push_back(batch.data[i][0]);
            t.fromCamera.push_back(batch.fromCamera[i]);
        }
    }
    return t;
}

} // namespace

TEST(RtpOp, BatchTakesWhatIsWaitingWithoutWaitingForMore) {
    RtpOp op;
    Peer cam, stranger("127.0.0.2");
    ASSERT_TRUE(op.bindLocalAddress("127.0.0.1", 0));
    op.setDstAddress("127.0.0.1", cam.port());
    const std::uint16_t port = ntohs(op.getlocalPort());

    // Partial batches: five datagrams, one from another address, one longer than 1500 bytes. A
    // receive that waited to fill its batch would come back empty-handed after its wait.
    const std::vector<std::size_t> sizes = {12, 100, 1600, 1500, 40};
    for (std::size_t i = 0; i < sizes.size(); ++i)
        (i == 1 ? stranger : cam).sendTo(port, std::vector<std::uint8_t>(sizes[i], static_cast<std::uint8_t>(i + 1)));
    Taken t = takeBatches(op, sizes.size());
    ASSERT_EQ(t.length.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(t.length[i], std::min<std::size_t>(sizes[i], 1500)) << i;
        EXPECT_EQ(t.first[i], i + 1) << i;
        EXPECT_EQ(t.fromCamera[i], i != 1) << i;
    }
    EXPECT_EQ(op.getSrcPort(), cam.port()); // the source of the last one

    // More than a batch holds: no call takes more than a batch, nothing is lost or reordered.
    const std::size_t many = RtpBatch::kMaxDatagrams + 8;
    for (std::size_t i = 0; i < many; ++i)
        cam.sendTo(port, std::vector<std::uint8_t>(20, static_cast<std::uint8_t>(i)));
    t = takeBatches(op, many);
    ASSERT_EQ(t.first.size(), many);
    for (std::size_t i = 0; i < many; ++i)
        EXPECT_EQ(t.first[i], i) << i;
    EXPECT_GE(t.perCall.size(), 2u);
    EXPECT_LE(*std::max_element(t.perCall.begin(), t.perCall.end()), RtpBatch::kMaxDatagrams);

    // Nothing waiting: an empty batch after the wait.
    RtpBatch batch;
    EXPECT_EQ(op.receiveBatch(batch, 20), 0u);
    EXPECT_EQ(batch.count, 0u);
}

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
