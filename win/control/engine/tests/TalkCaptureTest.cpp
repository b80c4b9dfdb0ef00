// Talk on the null device: blocks of a tone become talk packets at a loopback camera, from the
// audio receive session's socket; the packet's refusals; stopping and releasing.
#include "TalkTestUtil.h"

#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <unistd.h>

using namespace soundtest;

namespace {

TEST_F(TalkRig, ATonePlaysOnePacketPerBlockToTheCamera) {
    std::vector<sockaddr_in> from;
    const auto got = TalkBlocks(12, &from);
    ASSERT_EQ(got.size(), 12u);
    const auto expected = ToneBlocks(12);
    for (size_t i = 0; i < got.size(); ++i) {
        const Packet& p = got[i];
        ASSERT_EQ(p.bytes.size(), size_t(kTalkPacketBytes));
        EXPECT_EQ(p.first, 0x80);
        EXPECT_EQ(p.pt, 8); // no marker
        EXPECT_EQ(p.seq, i + 1);
        EXPECT_EQ(p.ssrc, kTalkSsrc);
        if (i > 0) {
            EXPECT_EQ(p.timestamp - got[i - 1].timestamp, 8u * 128u) << i;
        }
        EXPECT_EQ(p.payload, expected[i]) << "block " << i;
        EXPECT_EQ(ntohs(from[i].sin_port), sessionPort_); // the audio session's socket
    }
    EXPECT_EQ(capture_.EnableTalk(false), 0);
    EXPECT_FALSE(capture_.TalkRunning());
    EXPECT_EQ(capture_.SequenceNumber(), 14); // stop processed one more block, unsent
    EXPECT_TRUE(camera_.receiveBytes(0).empty());
    EXPECT_EQ(capture_.TimestampState(), -1);
}

TEST_F(TalkRig, WithoutSocketOrAddressBlocksAreDiscardedAndTheStreamAdvances) {
    ASSERT_EQ(capture_.EnableTalk(true), 0);
    ASSERT_EQ(capture_.EnableTalk(false), 0); // the buffer stays: blocks are processed directly below
    ASSERT_NE(capture_.Buffer(), nullptr);
    RTPSESSION closed = InitRTPsession(); // a session without socket
    struct Case {
        const char* what;
        RTPSESSION session;
        const char* address;
        uint16_t port;
    } cases[] = {
        {"no session", nullptr, "127.0.0.1", camera_.port()},
        {"session without socket", closed, "127.0.0.1", camera_.port()},
        {"no address", session_, "", camera_.port()},
        {"port 0", session_, "127.0.0.1", 0},
        {"not an address", session_, "127.0.0.1.5", camera_.port()},
    };
    ASSERT_EQ(capture_.ProcessCapturedBlock(false), 0); // the stop reset the timestamp: a new random start
    EXPECT_EQ(capture_.TimestampState(), 0);
    uint16_t sequence = capture_.SequenceNumber();
    uint32_t timestamp = capture_.Timestamp();
    for (const Case& c : cases) {
        SetTarget(c.session, c.address, c.port);
        gNow += 5;
        ASSERT_EQ(capture_.ProcessCapturedBlock(true), 0) << c.what;
        EXPECT_EQ(capture_.SequenceNumber(), uint16_t(sequence + 1)) << c.what;
        EXPECT_EQ(capture_.Timestamp() - timestamp, 40u) << c.what;
        EXPECT_TRUE(camera_.receiveBytes(20).empty()) << c.what;
        sequence = capture_.SequenceNumber();
        timestamp = capture_.Timestamp();
    }
    SetTarget(session_, "127.0.0.1", camera_.port());
    gNow += 125;
    ASSERT_EQ(capture_.ProcessCapturedBlock(true), 0);
    const Packet p = ParsePacket(camera_.receiveBytes(5000));
    EXPECT_EQ(p.seq, sequence);
    EXPECT_EQ(p.timestamp, timestamp + 1000u);
    UnInitRTPsession(closed);
}

TEST_F(TalkRig, TheSequenceSkipsZeroAtTheWrap) {
    ASSERT_EQ(capture_.EnableTalk(true), 0);
    ASSERT_EQ(capture_.EnableTalk(false), 0);
    SetTarget(nullptr, "", 0);
    while (capture_.SequenceNumber() != 65535)
        ASSERT_EQ(capture_.ProcessCapturedBlock(true), 0);
    SetTarget(session_, "127.0.0.1", camera_.port());
    std::vector<uint16_t> seqs;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(capture_.ProcessCapturedBlock(true), 0);
        seqs.push_back(ParsePacket(camera_.receiveBytes(5000)).seq);
    }
    EXPECT_EQ(seqs, (std::vector<uint16_t>{65535, 1, 2}));
}

TEST_F(TalkRig, TheTimestampStartsFromTheKernelsRandomGenerator) {
    // The C runtime's generator seeded alike does not make two starts alike.
    std::vector<uint32_t> starts;
    for (int i = 0; i < 2; ++i) {
        W32srand(1);
        const auto got = TalkBlocks(1);
        ASSERT_EQ(got.size(), 1u);
        starts.push_back(got[0].timestamp);
        ASSERT_EQ(capture_.EnableTalk(false), 0);
    }
    EXPECT_NE(starts[0], starts[1]);
}

TEST_F(TalkRig, StoppingTalkTwiceAndDestroy) {
    const int64_t t0 = vq::test::nowMs();
    EXPECT_EQ(capture_.EnableTalk(false), 0); // never started: at once, nothing processed
    EXPECT_LT(vq::test::nowMs() - t0, 400);
    EXPECT_EQ(capture_.SequenceNumber(), 1);

    ASSERT_EQ(TalkBlocks(2).size(), 2u);
    EXPECT_EQ(capture_.EnableTalk(false), 0);
    const uint16_t after = capture_.SequenceNumber();
    const int64_t t1 = vq::test::nowMs();
    EXPECT_EQ(capture_.EnableTalk(false), 0); // the second stop: at once
    EXPECT_LT(vq::test::nowMs() - t1, 400);
    EXPECT_EQ(capture_.SequenceNumber(), after);
    EXPECT_NE(capture_.Buffer(), nullptr); // kept until the next start or Destroy

    EXPECT_EQ(capture_.Destroy(), 1);
    EXPECT_EQ(capture_.Buffer(), nullptr);
    EXPECT_EQ(vq::sound::LiveSoundObjects().buffers, 0);
    EXPECT_EQ(vq::sound::LiveSoundObjects().devices, 0);
    EXPECT_EQ(capture_.Destroy(), 0);
    EXPECT_EQ(capture_.EnableTalk(true), E_FAIL); // no device any more
}

TEST_F(TalkRig, DestroyWhileTalkingEndsTalk) {
    ASSERT_EQ(TalkBlocks(1).size(), 1u);
    EXPECT_TRUE(capture_.TalkRunning());
    EXPECT_EQ(capture_.Destroy(), 1);
    EXPECT_FALSE(capture_.TalkRunning());
}

TEST_F(TalkRig, ATalkThreadThatWillNotEndIsLeftRunningWithItsBuffer) {
    ASSERT_EQ(TalkBlocks(1).size(), 1u);
    // The next block blocks the talk thread on the session-state record's mutex the test holds.
    ASSERT_EQ(WaitForSingleObject(pane_.state->mutex, 5000), WAIT_OBJECT_0);
    gNow += kTalkBlockBytes / 16;
    // The thread holds the capture buffer locked while it processes a block; held for 300 ms on end,
    // it is stuck on the mutex (a lock seen once may still be the end of the first block).
    bool stuck = false;
    int64_t lockedSince = -1;
    for (const int64_t until = vq::test::nowMs() + 10000; !stuck && vq::test::nowMs() < until; Sleep(1)) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        const HRESULT hr = capture_.Buffer()->Lock(0, 2, &p1, &n1, &p2, &n2, 0);
        if (hr == DS_OK) capture_.Buffer()->Unlock(p1, n1, p2, n2);
        if (hr != DSERR_INVALIDCALL)
            lockedSince = -1;
        else if (lockedSince < 0)
            lockedSince = vq::test::nowMs();
        stuck = lockedSince >= 0 && vq::test::nowMs() - lockedSince >= 300;
    }
    ASSERT_TRUE(stuck);
    const int64_t t0 = vq::test::nowMs();
    EXPECT_EQ(capture_.EnableTalk(false), 0); // 500 + 500 + 500 + 1500 ms, then it gives up
    const int64_t waited = vq::test::nowMs() - t0;
    EXPECT_GE(waited, 2900);
    EXPECT_LT(waited, 30000);
    EXPECT_FALSE(capture_.TalkRunning());
    EXPECT_NE(capture_.Buffer(), nullptr);
    EXPECT_EQ(capture_.EnableTalk(true), E_FAIL); // refused while that thread runs
    ReleaseMutex(pane_.state->mutex);
    // The thread finishes its block (sent: it had started it) and ends at its next wake-up.
    EXPECT_EQ(ParsePacket(camera_.receiveBytes(5000)).seq, 2);
    EXPECT_EQ(capture_.Destroy(), 1); // waits for it
    EXPECT_EQ(capture_.Buffer(), nullptr);
}

TEST(TalkDevice, WithoutADeviceOrBufferTalkFails) {
    ResetSound();
    CDirectSoundCapture capture;
    vq::sound::SetSoundFaults({false, true, false});
    EXPECT_EQ(capture.Create(), 0);
    EXPECT_EQ(capture.EnableTalk(true), E_FAIL);
    vq::sound::SetSoundFaults({});
    ASSERT_EQ(capture.Create(), 1);
    vq::sound::SetSoundFaults({false, false, true});
    EXPECT_EQ(capture.EnableTalk(true), E_FAIL);
    EXPECT_FALSE(capture.TalkRunning());
    vq::sound::SetSoundFaults({});
    EXPECT_EQ(capture.ProcessCapturedBlock(true), E_FAIL); // no buffer
}

TEST(TalkPacket, SendRtpPacketRefusals) {
    vq::test::UdpSocket camera, sender;
    std::vector<uint8_t> payload(1025, 0xD5);
    const int closedFd = dup(sender.fd());
    close(closedFd);
    struct Case {
        const char* what;
        int socket;
        const char* address;
        int32_t port;
        const uint8_t* data;
        int32_t length;
        int32_t waitMs;
        int32_t result;
        bool sent;
    } cases[] = {
        {"sent", sender.fd(), "127.0.0.1", camera.port(), payload.data(), 1024, 30, 0, true},
        {"sent without wait", sender.fd(), "127.0.0.1", camera.port(), payload.data(), 1024, -1, 0, true},
        {"1023 bytes", sender.fd(), "127.0.0.1", camera.port(), payload.data(), 1023, 30, -1, false},
        {"1025 bytes", sender.fd(), "127.0.0.1", camera.port(), payload.data(), 1025, 30, -1, false},
        {"no data", sender.fd(), "127.0.0.1", camera.port(), nullptr, 1024, 30, -1, false},
        {"port 0", sender.fd(), "127.0.0.1", 0, payload.data(), 1024, 30, -1, false},
        {"port 65536", sender.fd(), "127.0.0.1", 65536, payload.data(), 1024, 30, -1, false},
        {"bad address", sender.fd(), "127.0.0.256", camera.port(), payload.data(), 1024, 30, -1, false},
        {"address with more", sender.fd(), "127.0.0.1 ", camera.port(), payload.data(), 1024, 30, -1, false},
        {"no address", sender.fd(), nullptr, camera.port(), payload.data(), 1024, 30, -1, false},
        {"bad socket", -1, "127.0.0.1", camera.port(), payload.data(), 1024, 30, -1, false},
        {"closed socket", closedFd, "127.0.0.1", camera.port(), payload.data(), 1024, 30, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SendRtpPacket(c.socket, c.address, c.port, 7, 136, c.waitMs, 9, 10, c.data, c.length), c.result)
            << c.what;
        const auto d = camera.receiveBytes(c.sent ? 2000 : 20);
        EXPECT_EQ(d.size(), c.sent ? 1036u : 0u) << c.what;
        if (c.sent && d.size() == 1036u) {
            EXPECT_EQ(d[1], 136 % 128) << c.what; // payload type modulo 128
        }
    }

    // A socket that stays unwritable: the wait expires and nothing is sent (0).
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    std::vector<char> fill(65536, 1);
    for (int i = 0; i < 4096 && write(pair[0], fill.data(), fill.size()) > 0; ++i) {
    }
    EXPECT_EQ(SendRtpPacket(pair[0], "127.0.0.1", camera.port(), 7, 8, 20, 1, 1, payload.data(), 1024), 0);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
