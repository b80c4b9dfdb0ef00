// UdpLink bound by ordinal, as its callers bind it, on loopback.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "UdpLink/UdpLink.h"
#include "testsupport/TestData.h"

namespace {

using Clock = std::chrono::steady_clock;

// The module and the functions looked up in it. Everything is null until bind() fills it, and the
// function pointers are good only while the module stays loaded.
struct Bound {
    HMODULE module = nullptr;
    PFN_InitUdpSocketIntf init = nullptr;
    PFN_DeinitUdpSocketIntf deinit = nullptr;
    PFN_GetUdpLinkError error = nullptr;
    PFN_EnumHostIPSubMaskAddressList enumMasks = nullptr;
    PFN_OpenUdpLink open = nullptr;
    PFN_CloseUdpLink close = nullptr;
    PFN_SendWinUdpUserData send = nullptr;
    PFN_RecvWinUdpUserData recv = nullptr;
    PFN_EnumAddressList enumAddresses = nullptr;
};

// MAKEINTRESOURCE carries the number in the pointer argument, which makes GetProcAddress look up
// by ordinal instead of by name. Nothing checks the cast, so T must match the signature of the
// export behind that ordinal.
template <typename T> T byOrdinal(HMODULE m, int ordinal) {
    return reinterpret_cast<T>(GetProcAddress(m, MAKEINTRESOURCE(ordinal)));
}

Bound bind() {
    Bound b;
    b.module = LoadLibrary("UdpLink.dll");
    // A failed load returns a Bound with all members null, which the fixture reports through its
    // module assertion.
    if (!b.module) return b;
    b.init = byOrdinal<PFN_InitUdpSocketIntf>(b.module, 2);
    b.deinit = byOrdinal<PFN_DeinitUdpSocketIntf>(b.module, 3);
    b.error = byOrdinal<PFN_GetUdpLinkError>(b.module, 4);
    b.enumMasks = byOrdinal<PFN_EnumHostIPSubMaskAddressList>(b.module, 6);
    b.open = byOrdinal<PFN_OpenUdpLink>(b.module, 9);
    b.close = byOrdinal<PFN_CloseUdpLink>(b.module, 10);
    b.send = byOrdinal<PFN_SendWinUdpUserData>(b.module, 11);
    b.recv = byOrdinal<PFN_RecvWinUdpUserData>(b.module, 12);
    b.enumAddresses = byOrdinal<PFN_EnumAddressList>(b.module, 13);
    return b;
}

class UdpLink : public ::testing::Test {
protected:
    void SetUp() override {
        u_ = bind();
        ASSERT_NE(u_.module, nullptr);
        ASSERT_TRUE(u_.init && u_.send && u_.recv && u_.open && u_.close);
        ASSERT_EQ(u_.init(), 0);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so both members are checked.
        // Deinit has to come before FreeLibrary, because its code lives in the module.
        if (u_.deinit) {
            EXPECT_EQ(u_.deinit(), 0);
        }
        if (u_.module) FreeLibrary(u_.module);
    }
    Bound u_;
};

} // namespace

// Callers bind by number, so the numbers are part of the interface. Each row is looked up by
// ordinal and by name, and both must give the address of the directly linked function; renumbering
// or swapping two exports fails here.
TEST(UdpLinkOrdinals, TableIsPinned) {
    HMODULE m = LoadLibrary("UdpLink");
    ASSERT_NE(m, nullptr);
    const struct {
        int ordinal;
        const char* name;
        FARPROC direct;
    } table[] = {
        {2, "InitUdpSocketIntf", reinterpret_cast<FARPROC>(&InitUdpSocketIntf)},
        {3, "DeinitUdpSocketIntf", reinterpret_cast<FARPROC>(&DeinitUdpSocketIntf)},
        {4, "GetUdpLinkError", reinterpret_cast<FARPROC>(&GetUdpLinkError)},
        {6, "EnumHostIPSubMaskAddressList", reinterpret_cast<FARPROC>(&EnumHostIPSubMaskAddressList)},
        {9, "OpenUdpLink", reinterpret_cast<FARPROC>(&OpenUdpLink)},
        {10, "CloseUdpLink", reinterpret_cast<FARPROC>(&CloseUdpLink)},
        {11, "SendWinUdpUserData", reinterpret_cast<FARPROC>(&SendWinUdpUserData)},
        {12, "RecvWinUdpUserData", reinterpret_cast<FARPROC>(&RecvWinUdpUserData)},
        {13, "EnumAddressList", reinterpret_cast<FARPROC>(&EnumAddressList)},
    };
    for (const auto& row : table) {
        EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(row.ordinal)), row.direct) << row.ordinal;
        EXPECT_EQ(GetProcAddress(m, row.name), row.direct) << row.name;
    }
    // The gaps in the numbering and the first number past the end must resolve to nothing, so a
    // new export that takes one of them shows up here.
    for (int unassigned : {1, 5, 7, 8, 14})
        EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(unassigned)), nullptr);
    FreeLibrary(m);
}

TEST_F(UdpLink, SendRules) {
    SOCKET rx = u_.open("127.0.0.1", 0, 0);
    SOCKET tx = u_.open("127.0.0.1", 0, 0);
    ASSERT_NE(rx, INVALID_SOCKET);
    ASSERT_NE(tx, INVALID_SOCKET);
    // The socket was opened with port 0, which lets the system choose, so the real port has to be
    // read back before anything can be sent to it.
    const int port = vq::test::boundPort(rx);
    // A positive length does not help when the first byte is zero: the case below passes 4 and
    // still expects -4.
    const char zeroFirst[4] = {0, 'a', 'b', 'c'};
    // One send and what should come of it: -1 for an invalid socket, -3 for an unusable
    // destination, -4 for unusable data, otherwise the number of bytes sent. A length of zero or
    // less means the text is measured up to its terminator.
    struct Case {
        SOCKET s;
        const char* dest;
        const char* data;
        int length;
        int result;
        const char* received; // null: nothing arrives
    } cases[] = {
        {INVALID_SOCKET, "127.0.0.1", "abc", 3, -1, nullptr},
        {tx, "", "abc", 3, -3, nullptr},
        {tx, nullptr, "abc", 3, -3, nullptr},
        {tx, "127.0.0.300", "abc", 3, -3, nullptr}, // would read as 255.255.255.255
        {tx, "camera", "abc", 3, -3, nullptr},
        {tx, "127.0.0.1", nullptr, 3, -4, nullptr},
        {tx, "127.0.0.1", zeroFirst, 4, -4, nullptr},
        {tx, "127.0.0.1", "sixsix", 0, 6, "sixsix"}, // zero-terminated text, without its terminator
        {tx, "127.0.0.1", "sixsix", -5, 6, "sixsix"},
        {tx, "127.0.0.1", "abcdef", 3, 3, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.result) + " " + (c.dest ? c.dest : "null"));
        EXPECT_EQ(u_.send(c.s, 500, c.dest, port, c.data, c.length), c.result);
        char buf[32] = {};
        // Junk values show whether the receive wrote the sender's address.
        char from[16] = "junk";
        int fromPort = -1;
        // Receiving after each send, the refused ones too, proves that nothing went out and keeps
        // a stray datagram from being taken for the next case's.
        int n = u_.recv(rx, 50, buf, sizeof buf, from, sizeof from, &fromPort);
        if (c.received) {
            EXPECT_EQ(n, static_cast<int>(std::strlen(c.received)));
            EXPECT_STREQ(buf, c.received);
            EXPECT_STREQ(from, "127.0.0.1");
            EXPECT_EQ(fromPort, vq::test::boundPort(tx));
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_STREQ(from, "junk") << "untouched without a datagram";
        }
    }
    EXPECT_EQ(u_.close(tx), 0);
    EXPECT_EQ(u_.close(rx), 0);
}

TEST_F(UdpLink, ReceiveTimeOutReportsTimedOutAndStaysSet) {
    SOCKET s = u_.open("127.0.0.1", 0, 0);
    ASSERT_NE(s, INVALID_SOCKET);
    char buf[16], from[16];
    int port = 0;
    // The order matters: 200 must come first, as the pass with 0 relies on the time-out it leaves
    // on the socket.
    for (int timeout : {200, 0}) { // 0: the 200 ms set before still applies
        auto start = Clock::now();
        EXPECT_EQ(u_.recv(s, timeout, buf, sizeof buf, from, sizeof from, &port), -1);
        double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(u_.error(), WSAETIMEDOUT);
        // The lower bound sits just under 200 ms to allow for a wait that ends slightly early; the
        // upper one catches a time-out that was lost or lengthened.
        EXPECT_GE(took, 0.19);
        EXPECT_LT(took, 1.0);
    }
    EXPECT_EQ(u_.recv(INVALID_SOCKET, 10, buf, sizeof buf, from, sizeof from, &port), -1);
    u_.close(s);
}

TEST_F(UdpLink, OpenAndClose) {
    EXPECT_EQ(u_.open(nullptr, 0, 0), INVALID_SOCKET);
    EXPECT_EQ(u_.open("not an address", 0, 0), INVALID_SOCKET);
    EXPECT_EQ(u_.error(), WSAEADDRNOTAVAIL);
    // The third argument is 1 here, and the socket option read back below shows that it turns
    // broadcasting on.
    SOCKET s = u_.open("127.0.0.1", 0, 1);
    ASSERT_NE(s, INVALID_SOCKET);
    int on = 0;
    int len = sizeof on;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), &len), 0);
    EXPECT_EQ(on, 1);
    EXPECT_NE(vq::test::boundPort(s), 0);
    EXPECT_EQ(u_.close(s), 0);
    // Closing an invalid socket or 0 counts as success. Descriptor 0 is normally standard input,
    // so the fcntl check confirms that it is still open afterwards.
    EXPECT_EQ(u_.close(INVALID_SOCKET), 0);
    EXPECT_EQ(u_.close(0), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "descriptor 0 is never closed";
    // Without arrays this function returns 0 even with room for four, whereas EnumAddressList
    // counts the adapters in that case.
    EXPECT_EQ(u_.enumMasks(nullptr, nullptr, 4), 0);
}
