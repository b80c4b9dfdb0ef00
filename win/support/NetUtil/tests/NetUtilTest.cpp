// NetUtil on loopback: sockets, ports, addresses and the DevMan list.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "NetUtil/NetUtil.h"
#include "testsupport/TestData.h"
#include "testsupport/Wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// Exercises the NetUtil exports against real loopback sockets and the DevMan list. Every test runs
// between InitWinSocketIntf and DeinitWinSocketIntf, and starts with the list flushed, so entries
// left by an earlier test cannot decide its result. If a step asserted in SetUp fails, gtest skips
// the test body but still runs TearDown. Sockets take ports picked by the system, and the tests
// read these back to address them.
class NetUtil : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitWinSocketIntf(), 0);
        FlushDevManList(1);
    }
    void TearDown() override { DeinitWinSocketIntf(); }
};

// Takes the port in host order and converts both port and address to network order. The cast keeps
// 16 bits, so port must lie within 0 to 65535.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Seconds elapsed since t, on the steady clock, so that a change of the wall clock cannot upset a
// time bound.
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

TEST_F(NetUtil, UdpSocketsReceiveWithTimeOutsAndSendRepeatedly) {
    SOCKET any = OpenUdpSocket("", 0, 0);
    ASSERT_NE(any, INVALID_SOCKET);
    sockaddr_in a{};
    // getsockname reads this as the capacity of a before writing the real length back, so it must
    // be set first.
    int len = sizeof a;
    ASSERT_EQ(getsockname(any, reinterpret_cast<sockaddr*>(&a), &len), 0);
    EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_NE(a.sin_port, 0);
    EXPECT_EQ(ConfigureUdpSocketRecvBuffer(any, 65536), 0);
    EXPECT_EQ(ConfigureUdpSocketRecvBuffer(any, 0), -1);
    EXPECT_EQ(ConfigureUdpSocketRecvBuffer(INVALID_SOCKET, 100), -1);

    char buf[64];
    sockaddr_in from{};
    int fromLen = 0;
    auto start = Clock::now();
    // With nothing queued and a zero time-out the result is 0, while a refused call such as the
    // null buffer below gives -1.
    EXPECT_EQ(ReceiveUdpPacket(any, buf, sizeof buf, reinterpret_cast<sockaddr*>(&from), &fromLen, 0), 0);
    EXPECT_LT(since(start), 0.5); // no wait (the bound only allows for a busy machine)
    EXPECT_EQ(ReceiveUdpPacket(any, nullptr, 10, nullptr, nullptr, 0), -1);

    SOCKET tx = OpenUdpSocket("127.0.0.1", 0, 0);
    ASSERT_NE(tx, INVALID_SOCKET);
    // The receiver is bound to the wildcard address, which is no destination, so the sender aims
    // at loopback with the receiver's actual port.
    sockaddr_in to = loopback(vq::test::boundPort(any));
    // Sends three copies, yet returns the length of one: 6, not 18.
    EXPECT_EQ(SendUdpPacket(tx, "abcdef", 6, reinterpret_cast<sockaddr*>(&to), sizeof to, 3, 1000), 6);
    for (int i = 0; i < 3; ++i) {
        // The datagram carries six bytes and no terminator. Zeroing supplies one for EXPECT_STREQ
        // and wipes the previous copy, so each round proves its own receive.
        std::memset(buf, 0, sizeof buf);
        ASSERT_EQ(ReceiveUdpPacket(any, buf, sizeof buf, reinterpret_cast<sockaddr*>(&from), &fromLen, 1000), 6) << i;
        EXPECT_STREQ(buf, "abcdef");
        EXPECT_EQ(fromLen, static_cast<int>(sizeof(sockaddr_in)));
        EXPECT_EQ(ntohs(from.sin_port), vq::test::boundPort(tx));
    }
    EXPECT_EQ(ReceiveUdpPacket(any, buf, sizeof buf, nullptr, nullptr, 0), 0) << "exactly three";

    // A negative time-out waits for the datagram, however late it comes.
    const int receiver = vq::test::currentThreadId();
    // The helper watches the id taken on the test thread, which is the one about to block in the
    // receive below.
    std::thread late([&] {
        // Sent once the receive waits for it (bounded: sent regardless after the bound).
        vq::test::WaitUntil(vq::test::realClock(), std::chrono::seconds(10), std::chrono::milliseconds(1),
                            [&] { return vq::test::threadIsAsleep(receiver); });
        SendUdpPacket(tx, "late", 4, reinterpret_cast<sockaddr*>(&to), sizeof to, 1, -1);
    });
    EXPECT_EQ(ReceiveUdpPacket(any, buf, sizeof buf, nullptr, nullptr, -1), 4);
    // The helper uses tx and to by reference, so it must finish before tx is closed.
    late.join();

    EXPECT_EQ(SendUdpPacket(tx, "x", 1, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(CloseUdpSocket(tx), 0);
    EXPECT_EQ(CloseUdpSocket(INVALID_SOCKET), -1);
    EXPECT_EQ(CloseWinSocket(any), 0);
    EXPECT_EQ(OpenUdpSocket("127.0.0.1.", 0, 0), INVALID_SOCKET);
}

TEST_F(NetUtil, PortInUseAndLocalAddressTowardsARemote) {
    // The first pass checks UDP, the second TCP. The TCP socket is bound but never listens, so
    // binding alone must count as in use.
    for (int dgram : {1, 0}) {
        SOCKET held = socket(AF_INET, dgram ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        int port = vq::test::boundPort(held);
        EXPECT_EQ(CheckTCPIPPortInUse(port, dgram), 1) << dgram;
        closesocket(held);
        EXPECT_EQ(CheckTCPIPPortInUse(port, dgram), 0) << dgram;
    }
    // Sixteen bytes hold the longest dotted IPv4 address, 15 characters, and its terminator. The
    // initial text shows that the call overwrites it.
    char out[16] = "junk";
    EXPECT_EQ(QueryLocalLinkIpAddrByRemoteIpAddr("127.0.0.1", 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "127.0.0.1");
    char small[4];
    // Four bytes leave room for "127" and the terminator. The cut is not reported: the call still
    // returns 0.
    EXPECT_EQ(QueryLocalLinkIpAddrByRemoteIpAddr("127.0.0.1", 80, small, sizeof small), 0);
    EXPECT_STREQ(small, "127");
    EXPECT_EQ(QueryLocalLinkIpAddrByRemoteIpAddr("", 0, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

// Names that need no name server; unknown names and the host's own addresses are tried where
// no query can leave the machine (NetUtilHost in the lab tests).
TEST_F(NetUtil, HostNamesAndAddresses) {
    // ResolveHostName is given no buffer size, so the caller has to provide room for a full dotted
    // address.
    char out[16] = "junk";
    EXPECT_EQ(ResolveHostName("localhost", nullptr, out), 0);
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_EQ(ResolveHostName("", nullptr, out), -1);
    EXPECT_STREQ(out, "");
}

TEST_F(NetUtil, DevManListAddUpdateQueryRemove) {
    char out[32];
    EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, "CAM1", nullptr, nullptr, nullptr, nullptr, 0), -1) << "empty list";
    EXPECT_EQ(AddToDevManList(1, 0, 1, "10.0.0.5", "", "a", "s", "d", "1.2.3.4", 5060), -1) << "no serial";
    ASSERT_EQ(AddToDevManList(1, 0, 1, "10.0.0.5", "CAM1", "acct", "srv", "dom", "1.2.3.4", 5060), 0);
    EXPECT_EQ(AddToDevManList(1, 0, 1, "10.0.0.6", "CAM1", "acct", "srv", "dom", "1.2.3.4", 5060), -1);
    ASSERT_EQ(AddToDevManList(1, 0, 0, "10.0.0.7", "CAM2", "acct2", "srv", "dom", "1.2.3.4", 5060), 0);

    // A null text or a port of 0 or -1 is not compared; other values must match the entry. The
    // result is 0 for a valid entry, 1 for one found but not valid, and -1 for no match.
    struct Case {
        const char *serial, *account, *server, *domain, *address;
        int port, result;
        const char* out;
    } cases[] = {
        {"CAM1", nullptr, nullptr, nullptr, nullptr, 0, 0, "10.0.0.5"},
        {"CAM1", "acct", "srv", "dom", "1.2.3.4", 5060, 0, "10.0.0.5"},
        {"CAM1", "", "", "", "", -1, 0, "10.0.0.5"},
        {"CAM1", "other", nullptr, nullptr, nullptr, 0, -1, ""},
        {"CAM1", nullptr, nullptr, nullptr, nullptr, 5061, -1, ""},
        {"CAM2", nullptr, nullptr, nullptr, nullptr, 0, 1, ""}, // not valid: no address
        {"CAM3", nullptr, nullptr, nullptr, nullptr, 0, -1, ""},
        {"", nullptr, nullptr, nullptr, nullptr, 0, -1, ""},
    };
    for (const auto& c : cases) {
        // The filler makes sure that an empty result was written by the call, even when the query
        // fails.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, c.serial, c.account, c.server, c.domain, c.address, c.port),
                  c.result)
            << c.serial << " " << (c.account ? c.account : "-") << " " << c.port;
        EXPECT_STREQ(out, c.out);
    }
    // The update flag replaces every field; an empty text clears its field.
    ASSERT_EQ(AddToDevManList(1, 1, 1, "10.0.0.9", "CAM1", "", "srv2", "dom", "1.2.3.4", 5070), 0);
    // The old account "acct" no longer matches, since the update replaced it.
    EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, "CAM1", "acct", nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, "CAM1", nullptr, "srv2", nullptr, nullptr, 5070), 0);
    EXPECT_STREQ(out, "10.0.0.9");
    char tiny[5];
    EXPECT_EQ(QueryDevManInfo(1, tiny, sizeof tiny, "CAM1", nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_STREQ(tiny, "10.0");

    // Texts compare by their first 31 characters, as stored.
    std::string longSerial(40, 'S');
    // The 40-character serial is found below by a query with just 31.
    ASSERT_EQ(AddToDevManList(1, 0, 1, "10.0.0.10", longSerial.c_str(), "", "", "", "", 0), 0);
    EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, std::string(31, 'S').c_str(), nullptr, nullptr, nullptr, nullptr, 0),
              0);

    // The caller may hold the lock across calls (recursive for its owner).
    ASSERT_EQ(LockDevManList(), 0);
    EXPECT_EQ(RemoveFromDevManList(0, "CAM2"), 0);
    EXPECT_EQ(RemoveFromDevManList(0, "CAM2"), -1);
    EXPECT_EQ(RemoveFromDevManList(1, ""), -1);
    ASSERT_EQ(UnlockDevManList(), 0);
    EXPECT_EQ(FlushDevManList(1), 0);
    EXPECT_EQ(QueryDevManInfo(1, out, sizeof out, "CAM1", nullptr, nullptr, nullptr, nullptr, 0), -1);
}

TEST_F(NetUtil, ErrorsAreReadAndSetPerThread) {
    SetWinRawSocketError(WSAEADDRINUSE);
    EXPECT_EQ(GetWinRawSocketError(), WSAEADDRINUSE);
    // Starts at a value that differs from the expected 0, so the check also proves that the thread
    // ran. The join in the same statement orders its write before the read.
    int other = -1;
    std::thread([&] { other = GetWinRawSocketError(); }).join();
    EXPECT_EQ(other, 0);
    // The number is not an open socket, so the failed close replaces the WSAEADDRINUSE set above
    // with WSAENOTSOCK.
    EXPECT_EQ(CloseWinSocket(987654), SOCKET_ERROR);
    EXPECT_EQ(GetWinRawSocketError(), WSAENOTSOCK);
    EXPECT_EQ(OpenWinRawSocket(""), INVALID_SOCKET);
    EXPECT_EQ(SendWinRawUserData(INVALID_SOCKET, 0, nullptr, nullptr, "x", 1, nullptr), -1);
    char b[4];
    // A receive buffer of length zero is refused with -1.
    EXPECT_EQ(RecvWinRawUserData(3, 0, b, 0, nullptr, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(QueryLocalLinkIpAddrByRemoteSipAccountInfo(INVALID_SOCKET, nullptr, 0, "S", "", "", "", "", 0, nullptr, 0,
                                                         nullptr, 0, 1, 0),
              -1);
}
