// WinSock over BSD sockets, on loopback.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "testsupport/TestData.h"
#include "w32/winsock2.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the port in host order; port 0 lets the system pick a free one.
sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A UDP socket on a free loopback port, which the tests read back with boundPort. The caller
// closes it.
SOCKET boundUdp() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(0);
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return INVALID_SOCKET;
    return s;
}

// Pairs one startup with one cleanup around each test, so the startup count is back where it was
// when the next test begins.
class WinSock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
        EXPECT_EQ(d.wVersion, MAKEWORD(2, 2));
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }
};

} // namespace

// Runs first (gtest keeps the file's order): nothing has started the socket library yet.
TEST(WinSockStartup, CountsStartupsAndRefusesSocketsBeforeThem) {
    // The counts below are absolute, so this test needs to begin at zero.
    ASSERT_EQ(W32WinsockStartupCount(), 0);
    EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    EXPECT_EQ(W32WinsockStartupCount(), 2);
    // Two startups less one cleanup leaves one, so sockets can still be made. The next cleanup
    // reaches zero, and the one after that has nothing left to undo and fails.
    EXPECT_EQ(WSACleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    closesocket(s);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(W32WinsockStartupCount(), 0);
}

TEST_F(WinSock, ErrnoBecomesWsaCodesPerThread) {
    SOCKET a = boundUdp();
    ASSERT_NE(a, INVALID_SOCKET);
    SOCKET b = socket(AF_INET, SOCK_DGRAM, 0);
    // The port a already holds, so binding b to it must collide.
    sockaddr_in same = loopback(vq::test::boundPort(a));
    EXPECT_EQ(bind(b, reinterpret_cast<sockaddr*>(&same), sizeof same), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    // Another thread has its own last error.
    int other = -1;
    // A new thread starts at 0, and reading there leaves this thread's code as it was.
    std::thread([&] { other = WSAGetLastError(); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    WSASetLastError(0);

    // A blocking connect to a closed port is refused.
    SOCKET t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in closed = loopback(vq::test::boundPort(a)); // a UDP port: nothing listens on TCP there
    EXPECT_EQ(connect(t, reinterpret_cast<sockaddr*>(&closed), sizeof closed), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(t);
    closesocket(b);
    closesocket(a);
    // No socket has been opened since a was closed, so its number cannot belong to a new one.
    EXPECT_EQ(closesocket(a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST_F(WinSock, ReceiveTimeOutIsInMillisecondsAndReportsTimedOut) {
    SOCKET s = boundUdp();
    ASSERT_NE(s, INVALID_SOCKET);
    // WinSock takes this option as a DWORD of milliseconds, where BSD sockets take a timeval, so
    // the value has to be converted both ways: 150 goes in and 150 must come back.
    DWORD ms = 150;
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms), 0);
    DWORD back = 0;
    int len = sizeof back;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&back), &len), 0);
    EXPECT_EQ(back, 150u);
    char buf[16];
    auto start = Clock::now();
    EXPECT_EQ(recvfrom(s, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The lower bound leaves 10 ms of slack under the 150 ms asked for; the upper one catches a
    // wait in the wrong unit, such as 150 seconds.
    EXPECT_GE(took, 0.14);
    EXPECT_LT(took, 1.0);
    // Non-blocking: would block, at once.
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
    EXPECT_EQ(recv(s, buf, sizeof buf, 0), SOCKET_ERROR);
    // The 150 ms time-out is still set, but non-blocking mode wins: the code is would-block, not
    // timed out.
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    closesocket(s);
}

TEST_F(WinSock, DatagramLargerThanTheBufferIsMsgSize) {
    SOCKET rx = boundUdp();
    SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(rx, INVALID_SOCKET);
    char data[100];
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<char>(i);
    sockaddr_in to = loopback(vq::test::boundPort(rx));
    ASSERT_EQ(sendto(tx, data, 100, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 100);
    // A second datagram is queued behind the first to show that the 60 bytes which did not fit are
    // dropped, not handed to the next receive.
    ASSERT_EQ(sendto(tx, data, 30, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 30);
    char buf[40] = {};
    sockaddr_in from{};
    int fromLen = sizeof from;
    // The call fails, yet the buffer still gets the first 40 of the 100 bytes, as the comparison
    // below checks.
    EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
    EXPECT_EQ(std::memcmp(buf, data, sizeof buf), 0);
    EXPECT_EQ(recvfrom(rx, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 30);
    // tx was never bound by hand; its first send gave it a port.
    EXPECT_EQ(ntohs(from.sin_port), vq::test::boundPort(tx));
    closesocket(tx);
    closesocket(rx);
}

TEST_F(WinSock, SelectWorksForSocketNumbersAbove1024) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur < 1600) {
        // Raises the soft limit only as far as the hard limit allows. With a hard limit of 1024 it
        // stops there and the test is skipped.
        lim.rlim_cur = lim.rlim_max < 1600 ? lim.rlim_max : 1600;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur < 1600) GTEST_SKIP() << "descriptor limit below 1600";
    SOCKET low = boundUdp();
    ASSERT_NE(low, INVALID_SOCKET);
    // A BSD fd_set commonly has room for descriptors 0 to 1023 only, so 1500 needs a set that
    // stores socket numbers differently. dup2 makes it a second descriptor for low's socket.
    SOCKET high = 1500;
    ASSERT_EQ(dup2(low, high), high);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(high, &set);
    timeval tv{0, 20000};
    // Nothing has been sent yet, so the 20 ms run out, the result is 0 and the set comes back
    // empty. WinSock ignores the first argument, hence the 0.
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), 0);
    EXPECT_FALSE(FD_ISSET(high, &set));

    SOCKET tx = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(vq::test::boundPort(high));
    ASSERT_EQ(sendto(tx, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
    // select rewrites the set to hold just the ready sockets, so it is filled again before each
    // call. tx is added as a socket with nothing to read, which must be taken out.
    FD_ZERO(&set);
    FD_SET(high, &set);
    FD_SET(tx, &set);
    tv = {2, 0};
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &tv), 1);
    EXPECT_TRUE(FD_ISSET(high, &set));
    EXPECT_FALSE(FD_ISSET(tx, &set));
    EXPECT_EQ(closesocket(high), 0) << "a socket this layer did not make closes too";
    closesocket(tx);
    closesocket(low);
}

TEST_F(WinSock, NonBlockingConnectRefusedIsNotConnected) {
    // One listening port (accepting) and one closed port.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    // Binding and then closing yields a port number that was free a moment ago and has no
    // listener.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    int closedPort = vq::test::boundPort(probe);
    closesocket(probe);

    struct Case {
        int port;
        bool connected;
    } cases[] = {{vq::test::boundPort(listener), true}, {closedPort, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        u_long on = 1;
        ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
        sockaddr_in to = loopback(c.port);
        int r = connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // A loopback connect may finish at once or still be under way; either is fine, but a
        // failure here must be would-block. The outcome is read after select.
        if (r == SOCKET_ERROR) {
            EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        }
        fd_set wr, ex;
        FD_ZERO(&wr);
        FD_ZERO(&ex);
        FD_SET(s, &wr);
        FD_SET(s, &ex);
        timeval tv{2, 0};
        // WinSock reports a refused connect in the except set and not in the write set, while BSD
        // select marks such a socket writable. Exactly one of the two sets may hold s, so the
        // count is 1 in both cases.
        EXPECT_EQ(select(0, nullptr, &wr, &ex, &tv), 1);
        EXPECT_EQ(FD_ISSET(s, &wr) != 0, c.connected);
        EXPECT_EQ(FD_ISSET(s, &ex) != 0, !c.connected);
        // Starts at -1 so that a 0 has to come from the call. The refusal must still be there
        // after select, and as a WSA code, not an errno value.
        int err = -1;
        int len = sizeof err;
        ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len), 0);
        EXPECT_EQ(err, c.connected ? 0 : WSAECONNREFUSED);
        closesocket(s);
    }
    closesocket(listener);
}
