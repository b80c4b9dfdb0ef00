/*
 * Tests the byte layout of the LAN probe, the check of its answer, and the small helpers for
 * random text, UDP ports and interface addresses. It needs no network beyond loopback. The probe
 * tests work on buffers in memory, while the port tests hold a real socket to make a port busy and
 * close it to free the port again. Ranges of ports include the lower bound and leave out the upper
 * one.
 */
#include "session/MacSDKUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

using vq::sdk::MacSDKUtils;

namespace {

// Copies the bytes because p need not be aligned for a 32-bit read; the value comes out in the
// machine's own byte order.
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A socket of `type` bound to 127.0.0.1 on a port the system picks.
int boundSocket(int type, int* port) {
    // Gives -1 if the bind fails. Otherwise the caller owns the descriptor and must close it,
    // which also frees the port.
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    socklen_t len = sizeof a;
    // The bind asked for port 0, so the number the system chose has to be read back.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace

TEST(LanProbe, DatagramLayout) {
    const std::string serial40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789wxyz";
    auto p = vq::sdk::buildLanProbe(0xA1B2C3D4, {serial40, "acct-7", "", "sip.example.net", "10.1.2.3", 5060});
    EXPECT_EQ(word(&p[0]), 1u);
    EXPECT_EQ(word(&p[4]), 0xA1B2C3D4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[8]), 4), "MCSF");
    // 40 characters fill bytes 12..43 with the first 32 and no terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[12]), 32), serial40.substr(0, 32));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[44])), "acct-7");
    // "acct-7" fills bytes 44 to 49; the rest of its 32-byte field, up to 75, must be zero.
    for (int i = 44 + 6; i < 76; ++i)
        EXPECT_EQ(p[i], 0) << i;
    for (int i = 76; i < 108; ++i)
        EXPECT_EQ(p[i], 0) << "missing server name leaves zeros";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[108])), "sip.example.net");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&p[140])), "10.1.2.3");
    // The last 4 bytes, 172 to 175, which makes 176 in total.
    EXPECT_EQ(word(&p[172]), 5060u);
}

TEST(LanProbe, AnswerIsJudgedOnLengthKindAndNumber) {
    auto answer = vq::sdk::buildLanProbe(77, {"CAM", "", "", "", "", 0});
    answer[0] = 0; // kind 0
    struct Case {
        size_t length;
        uint32_t kind, number;
        bool taken;
    } cases[] = {
        {176, 0, 77, true}, {176, 0, 78, false}, {176, 1, 77, false}, {100, 0, 77, false}, {175, 0, 77, false},
    };
    // The buffer stays 176 bytes long in each case and just the stated length changes, so 175
    // tests the length check and not a short read.
    for (const auto& c : cases) {
        auto a = answer;
        std::memcpy(&a[0], &c.kind, 4);
        std::memcpy(&a[4], &c.number, 4);
        EXPECT_EQ(vq::sdk::isLanProbeAnswer(a.data(), c.length, 77), c.taken) << c.length << " " << c.number;
    }
    EXPECT_FALSE(vq::sdk::isLanProbeAnswer(nullptr, 176, 77));
}

TEST(MacSDKUtils, RandomHexText) {
    for (size_t n : {0u, 1u, 16u}) {
        std::string s = MacSDKUtils::generateRandomString(n);
        // Each random byte gives two hex digits: 16 bytes make 32 characters and 0 bytes an empty
        // string.
        EXPECT_EQ(s.size(), 2 * n);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    }
    EXPECT_NE(MacSDKUtils::generateRandomString(16), MacSDKUtils::generateRandomString(16));
}

TEST(MacSDKUtils, PortInUseIsReportedForBothSocketTypes) {
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        int port = 0;
        int held = boundSocket(type, &port);
        ASSERT_GE(held, 0);
        EXPECT_TRUE(MacSDKUtils::portIsInUse("127.0.0.1", type, port));
        close(held);
        // The same port is free once the socket is closed, so the result before came from the held
        // socket.
        EXPECT_FALSE(MacSDKUtils::portIsInUse("127.0.0.1", type, port));
    }
    EXPECT_TRUE(MacSDKUtils::portIsInUse("127.0.0.1 ", SOCK_DGRAM, 0)) << "not an address";
    // Port 70000 is beyond 16 bits. Cut down it would be 4464, so it must be refused as a number
    // and not checked as another port.
    EXPECT_TRUE(MacSDKUtils::portIsInUse("127.0.0.1", SOCK_DGRAM, 70000));
}

TEST(MacSDKUtils, RandomUdpPortsAreFreeAndInRange) {
    // An empty or reversed range has no port to offer and gives 0.
    EXPECT_EQ(MacSDKUtils::generateRandomUdpPort("127.0.0.1", 5000, 5000), 0);
    EXPECT_EQ(MacSDKUtils::generateRandomUdpPort("127.0.0.1", 6000, 5000), 0);

    // A range of one free port gives that port.
    int port = 0;
    int probe = boundSocket(SOCK_DGRAM, &port);
    ASSERT_GE(probe, 0);
    // Closed at once: the socket served to find a port number that is free.
    close(probe);
    EXPECT_EQ(MacSDKUtils::generateRandomUdpPort("127.0.0.1", port, port + 1), port);

    for (int i = 0; i < 20; ++i) {
        int p = MacSDKUtils::generateRandomUdpPort("127.0.0.1", 20000, 60000);
        ASSERT_GE(p, 20000);
        ASSERT_LT(p, 60000);
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding the port is the proof that it was free when it was handed out.
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << p;
        close(fd);
    }

    // With the one port of the range taken, every draw is in use and that port comes back.
    int held = boundSocket(SOCK_DGRAM, &port);
    ASSERT_GE(held, 0);
    EXPECT_EQ(MacSDKUtils::generateRandomUdpPort("127.0.0.1", port, port + 1), port);
    close(held);
}

TEST(MacSDKUtils, UnknownInterfaceHasNoMac) {
    EXPECT_FALSE(MacSDKUtils::macaddress("no-such-if0"));
    EXPECT_FALSE(MacSDKUtils::macaddress(""));
}
