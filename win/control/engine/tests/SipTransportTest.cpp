/*
 * Checks the layer between the SIP stack and its sockets, which can scramble messages with a code
 * byte. When one from 0x80 to 0xBF is set, a sent message goes out as that byte followed by the
 * text XORed with it; a received message is recognised by its first byte. The same cases run over
 * loopback datagrams and a local stream pair. Code byte and hooks are state of the layer, not of a
 * socket, so the fixture initialises it around each test. The last test sets the code byte
 * indirectly, through a request that a later pass applies.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/Udp.h"

#include "engine/SipTransport.h" // last: its socket names are macros

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the expected wire form: with code 0x80 an 'A' (0x41) becomes 0xC1. The result is one byte
// longer than the text, and the same XOR undoes it.
Bytes scrambled(uint8_t code, const std::string& text) {
    Bytes b{code};
    for (char c : text)
        b.push_back(static_cast<uint8_t>(c) ^ code);
    return b;
}
Bytes plain(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A failed ASSERT leaves this helper, not the test that called it.
void setCode(uint32_t code) {
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_CODE_BYTE, &code, nullptr), 0);
}
// Starts from 0xFFFF, which is no code byte, so a call that succeeds but writes nothing is
// noticed.
uint32_t code() {
    uint32_t c = 0xFFFF;
    EXPECT_EQ(SipTransportOption(SIP_TRANSPORT_GET_CODE_BYTE, &c, nullptr), 0);
    return c;
}

// Waits up to 5 s for input, so that the receive that follows does not block or come too early.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
}

// A connected stream pair stands for the TCP transport.
struct StreamPair {
    int fd[2] = {-1, -1};
    StreamPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~StreamPair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
};

// Init before the test gives a known start, and Init after it keeps a code byte from reaching the
// next test.
class SipTransport : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SipTransportInit(), 0); }
    void TearDown() override { SipTransportInit(); }
};

// What arrives and what the layer hands up, the same for a datagram and a segment.
struct ReceiveCase {
    const char* what;
    Bytes wire;
    // The buffer size told to the layer. The length of delivered is also the return value
    // expected.
    int32_t size;
    Bytes delivered;
};

// The limits in numbers: unscrambling needs 6 bytes, the code byte and 5 of text. The layer reads
// up to 4 bytes more than the caller's size: 11 scrambled bytes for a buffer of 8 fit into 12,
// give 10 of text and are cut to 8. Ten plain bytes for a buffer of 7 fit into 11 and are cut to
// 7.
std::vector<ReceiveCase> receiveCases() {
    const std::string request = "MESSAGE sip:camera@127.0.0.1 SIP/2.0\r\n\r\n";
    return {
        {"plain request passes while scrambling is on", plain(request), 2048, plain(request)},
        {"scrambled message is unscrambled, one byte fewer", scrambled(0x9C, request), 2048, plain(request)},
        {"six scrambled bytes are unscrambled", scrambled(0x80, "ABCDE"), 64, plain("ABCDE")},
        {"five bytes are never unscrambled", scrambled(0xBF, "ABCD"), 64, scrambled(0xBF, "ABCD")},
        {"a first byte above the range is plain", Bytes{0xC0, 1, 2, 3, 4, 5, 6}, 64, Bytes{0xC0, 1, 2, 3, 4, 5, 6}},
        {"scrambled beyond the buffer: cut to its size", scrambled(0xA1, "0123456789"), 8, plain("01234567")},
        {"plain beyond the buffer (within 4 bytes): cut to its size", plain("0123456789"), 7, plain("0123456")},
    };
}

TEST_F(SipTransport, ReceiveRulesForDatagramsAndSegments) {
    // None of the cases uses this code byte: the receiver takes the code from the message itself,
    // so both sides may use different ones.
    setCode(0x85);
    for (const auto& c : receiveCases()) {
        SCOPED_TRACE(c.what);
        vq::test::UdpSocket sender, receiver;
        ASSERT_TRUE(sender.sendTo(receiver.port(), c.wire));
        ASSERT_TRUE(readable(receiver.fd()));
        // Eight spare bytes with a known pattern show a write past the size.
        std::vector<char> buffer(static_cast<size_t>(c.size) + 8, '\x55');
        sockaddr_in from{};
        int32_t fromLength = sizeof from;
        int32_t n = SipTransportRecvFrom(receiver.fd(), buffer.data(), c.size, 0, reinterpret_cast<sockaddr*>(&from),
                                         &fromLength);
        ASSERT_EQ(n, static_cast<int32_t>(c.delivered.size()));
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), c.delivered);
        EXPECT_EQ(buffer[static_cast<size_t>(c.size)], '\x55') << "nothing written beyond the size";
        EXPECT_EQ(ntohs(from.sin_port), sender.port());

        StreamPair pair;
        ASSERT_EQ(::write(pair.fd[1], c.wire.data(), c.wire.size()), static_cast<ssize_t>(c.wire.size()));

        std::vector<char> segment(static_cast<size_t>(c.size), 0);
        n = SipTransportRecv(pair.fd[0], segment.data(), c.size, 0);
        ASSERT_EQ(n, static_cast<int32_t>(c.delivered.size()));
        EXPECT_EQ(Bytes(segment.begin(), segment.begin() + n), c.delivered);
    }
    // A datagram more than 4 bytes beyond the buffer does not fit the work buffer: the socket's
    // failure comes back, as a short buffer gives it.
    vq::test::UdpSocket sender, receiver;
    // 11 bytes on the wire against 4 + 4 in the work buffer.
    ASSERT_TRUE(sender.sendTo(receiver.port(), scrambled(0xA1, "0123456789")));
    ASSERT_TRUE(readable(receiver.fd()));
    char small[4];
    EXPECT_EQ(SipTransportRecvFrom(receiver.fd(), small, 4, 0, nullptr, nullptr), -1);
}

TEST_F(SipTransport, SendRulesForDatagramsAndSegments) {
    const std::string message = "SIP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    const int32_t n = static_cast<int32_t>(message.size());
    struct Case {
        const char* what;
        uint32_t code;
        Bytes wire;
    } cases[] = {
        {"no code byte: plain", 0, plain(message)},
        {"code byte 0x80: n + 1 bytes", 0x80, scrambled(0x80, message)},
        {"code byte 0xBF: n + 1 bytes", 0xBF, scrambled(0xBF, message)},
        {"a value outside the range: plain", 0xC0, plain(message)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setCode(c.code);
        vq::test::UdpSocket sender, receiver;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(receiver.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The result is the caller's own length n even when n + 1 bytes went out, so the SIP stack
        // does not see the extra byte.
        EXPECT_EQ(SipTransportSendTo(sender.fd(), message.data(), n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  n);
        EXPECT_EQ(receiver.receiveBytes(5000), c.wire);

        StreamPair pair;
        EXPECT_EQ(SipTransportSend(pair.fd[0], message.data(), n, 0), n);
        // Four bytes of room, so that a segment that is too long shows as a wrong length and is
        // not silently cut.
        Bytes got(c.wire.size() + 4);
        ASSERT_TRUE(readable(pair.fd[1]));
        ssize_t r = ::read(pair.fd[1], got.data(), got.size());
        ASSERT_EQ(r, static_cast<ssize_t>(c.wire.size()));
        got.resize(static_cast<size_t>(r));
        EXPECT_EQ(got, c.wire);
    }
}

TEST_F(SipTransport, BadArgumentsAndOptions) {
    char buffer[16];
    const char data[] = "x";
    EXPECT_EQ(SipTransportRecvFrom(-1, buffer, 16, 0, nullptr, nullptr), -1);
    EXPECT_EQ(SipTransportRecvFrom(3, nullptr, 16, 0, nullptr, nullptr), -1);
    EXPECT_EQ(SipTransportRecv(3, buffer, 0, 0), -1);
    EXPECT_EQ(SipTransportSendTo(-1, data, 1, 0, nullptr, 0), -1);
    EXPECT_EQ(SipTransportSend(3, nullptr, 1, 0), -1);
    EXPECT_EQ(SipTransportOption(SIP_TRANSPORT_GET_CODE_BYTE, nullptr, nullptr), -1);
    EXPECT_EQ(SipTransportOption(SIP_TRANSPORT_SET_CODE_BYTE, nullptr, nullptr), -1);
    uint32_t v = 0;
    EXPECT_EQ(SipTransportOption(0, &v, nullptr), -1);
    EXPECT_EQ(SipTransportOption(11, &v, nullptr), -1);
    EXPECT_EQ(SipTransportLock(), 0);
    EXPECT_EQ(SipTransportUnlock(), 0);
    // Init clears the code byte.
    setCode(0x90);
    SipTransportInit();
    EXPECT_EQ(code(), 0u);
}

// Each hook replaces its socket call and gets its own user data back.
struct HookLog {
    std::string calls;
};
// The four hooks return different numbers, so a hook called in another's place shows in the result
// as well as in the log.
int32_t recvFromHook(SOCKET, char*, int32_t, int32_t, sockaddr*, int32_t*, void* u) {
    static_cast<HookLog*>(u)->calls += "recvfrom ";
    return 11;
}
int32_t sendToHook(SOCKET, const char*, int32_t, int32_t, const sockaddr*, int32_t, void* u) {
    static_cast<HookLog*>(u)->calls += "sendto ";
    return 12;
}
int32_t recvHook(SOCKET, char*, int32_t, int32_t, void* u) {
    static_cast<HookLog*>(u)->calls += "recv ";
    return 13;
}
int32_t sendHook(SOCKET, const char*, int32_t, int32_t, void* u) {
    static_cast<HookLog*>(u)->calls += "send ";
    return 14;
}

TEST_F(SipTransport, HooksByOption) {
    HookLog log;
    void* user = &log;
    SipRecvFromHook rf = recvFromHook;
    SipSendToHook st = sendToHook;
    SipRecvHook rv = recvHook;
    SipSendHook sd = sendHook;
    // Both arguments are addresses of variables: the one holding the hook and the one holding the
    // user pointer.
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_RECVFROM_HOOK, &rf, &user), 0);
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_SENDTO_HOOK, &st, &user), 0);
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_RECV_HOOK, &rv, &user), 0);
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_SEND_HOOK, &sd, &user), 0);
    setCode(0x90); // a set hook wins over scrambling

    char buffer[8];
    // 11 is more than the buffer size of 8: a hook's result is handed back as it is.
    EXPECT_EQ(SipTransportRecvFrom(3, buffer, 8, 0, nullptr, nullptr), 11);
    EXPECT_EQ(SipTransportSendTo(3, "abc", 3, 0, nullptr, 0), 12);
    EXPECT_EQ(SipTransportRecv(3, buffer, 8, 0), 13);
    EXPECT_EQ(SipTransportSend(3, "abc", 3, 0), 14);
    EXPECT_EQ(log.calls, "recvfrom sendto recv send ");

    struct Read {
        int32_t option;
        void* expected;
    } reads[] = {{SIP_TRANSPORT_GET_RECVFROM_HOOK, reinterpret_cast<void*>(rf)},
                 {SIP_TRANSPORT_GET_SENDTO_HOOK, reinterpret_cast<void*>(st)},
                 {SIP_TRANSPORT_GET_RECV_HOOK, reinterpret_cast<void*>(rv)},
                 {SIP_TRANSPORT_GET_SEND_HOOK, reinterpret_cast<void*>(sd)}};
    for (const auto& r : reads) {
        void* hook = nullptr;
        void* gotUser = nullptr;
        ASSERT_EQ(SipTransportOption(r.option, &hook, &gotUser), 0);
        EXPECT_EQ(hook, r.expected) << r.option;
        EXPECT_EQ(gotUser, user) << r.option;
    }
    // A NULL value clears the send hook: the datagram goes out scrambled again.
    ASSERT_EQ(SipTransportOption(SIP_TRANSPORT_SET_SENDTO_HOOK, nullptr, nullptr), 0);
    vq::test::UdpSocket sender, receiver;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(receiver.port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(SipTransportSendTo(sender.fd(), "abcdef", 6, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 6);
    EXPECT_EQ(receiver.receiveBytes(5000), scrambled(0x90, "abcdef"));
}

TEST_F(SipTransport, ApplyingTheScramblingRequest) {
    // The layer remembers the last pair it applied. Without this, a pair left by an earlier user
    // could make the first step look unchanged.
    ForgetAppliedSignalingEncryption();
    // The steps build on each other, so their order counts. In the second, 0x85 is put in by hand
    // and must survive: an unchanged pair leaves the layer alone. In the fifth, the 0 expected is
    // what the fourth left behind.
    struct Step {
        const char* what;
        int32_t mode, byte;
        uint32_t setBefore; // written straight into the layer before the pass (0xFFFF: nothing)
        int32_t expect;     // the code byte after the pass; -1: any from the range
    } steps[] = {
        {"mode 1 with a byte outside the range draws one", 1, 0x40, 0xFFFF, -1},
        {"the same pair again draws nothing", 1, 0x40, 0x85, 0x85},
        {"mode 1 with a byte of the range takes it", 1, 0xA7, 0xFFFF, 0xA7},
        {"mode 0 is plain at the next pass", 0, 0xA7, 0xFFFF, 0},
        {"a mode other than 0 or 1 changes nothing", 2, 0x90, 0xFFFF, 0},
        {"mode 1 with byte 0 draws one", 1, 0, 0xFFFF, -1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SetSignalingEncryptionRequest(s.mode, s.byte);
        if (s.setBefore != 0xFFFF) setCode(s.setBefore);
        EXPECT_EQ(ApplySignalingEncryption(), 0);
        const uint32_t c = code();
        // A drawn byte is not predictable, so its range is checked instead.
        if (s.expect < 0) {
            EXPECT_GE(c, kScrambleCodeFirst);
            EXPECT_LE(c, kScrambleCodeLast);
        } else {
            EXPECT_EQ(c, static_cast<uint32_t>(s.expect));
        }
    }
    int32_t mode = -1, byte = -1;
    // The request keeps the 0 that was asked for; the byte drawn for it is not written back.
    GetSignalingEncryptionRequest(&mode, &byte);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(byte, 0);
    // Requests outlive the fixture's Init, so plain sending is asked for and applied here.
    SetSignalingEncryptionRequest(0, 0);
    ApplySignalingEncryption();
}

} // namespace
