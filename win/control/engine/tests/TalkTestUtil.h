// What the talk tests share: the call's audio receive session on loopback, a camera socket, the
// capture on the test clock with a tone, and the blocks the tone gives.
#pragma once

#include "engine/TalkCapture.h"

#include "SoundTestUtil.h"
#include "engine/ALawCodec.h"
#include "rtpcore/RtpCore.h"
#include "testsupport/Udp.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace soundtest {

// SetTarget stores this as the pane's session id, and it is the SSRC that the captured packets are
// expected to carry.
constexpr uint32_t kTalkSsrc = 0xDEADBEEF;
constexpr double kToneHz = 1000;
constexpr int16_t kToneAmplitude = 8000;

// A received datagram split into its RTP fields. pt is the whole second byte, so a set marker bit
// would show up as 128 added to the payload type.
struct Packet {
    uint8_t pt = 0, first = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0, ssrc = 0;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> bytes;
};
inline Packet ParsePacket(const std::vector<uint8_t>& d) {
    Packet p;
    p.bytes = d;
    // A datagram too short for the fixed RTP header keeps its raw bytes while the other fields
    // stay zero, so a test comparing them fails instead of reading past the end.
    if (d.size() < 12) return p;
    p.first = d[0];
    p.pt = d[1];
    p.seq = uint16_t(d[2] << 8 | d[3]);
    p.timestamp = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
    p.ssrc = uint32_t(d[8]) << 24 | uint32_t(d[9]) << 16 | uint32_t(d[10]) << 8 | d[11];
    // Everything after the twelve fixed bytes counts as payload; contributing sources and header
    // extensions are not skipped.
    p.payload.assign(d.begin() + 12, d.end());
    return p;
}

class TalkRig : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSound();
        vq::sound::SetCaptureSource(vq::sound::ToneSource(kToneHz, kToneAmplitude, 8000));
        session_ = InitRTPsession();
        ASSERT_NE(session_, nullptr);
        ASSERT_EQ(CreateRTPsession(session_, 1.0 / 8000, 0), 0);
        sockaddr_in local{};
        int len = sizeof local; // WinSock's form
        // The session's local port is read back from the socket, because the pcap file needs it as
        // the source port.
        ASSERT_EQ(getsockname(GetRTPSocketEx(session_), reinterpret_cast<sockaddr*>(&local), &len), 0);
        sessionPort_ = ntohs(local.sin_port);
        ASSERT_TRUE(camera_.bound());
        // The camera socket must be bound by now, since its port number goes into the pane's
        // record.
        SetTarget(session_, "127.0.0.1", camera_.port());
        ASSERT_EQ(capture_.Create(), 1);
        capture_.SetClock(TestClock);
        capture_.SetSessionStates(pane_.state);
    }
    void TearDown() override {
        // The capture goes first because its session states still name the RTP session that the
        // next line frees.
        capture_.Destroy();
        UnInitRTPsession(session_);
        vq::sound::SetNullDeviceClock(nullptr);
        vq::sound::SetCaptureSource(nullptr);
        EXPECT_EQ(vq::sound::LiveSoundObjects().buffers, 0);
    }
    void SetTarget(RTPSESSION session, const char* address, uint16_t port) {
        // The four fields are written under the record's mutex, so a thread that takes it sees the
        // address, port and session change together.
        WaitForSingleObject(pane_.state->mutex, INFINITE);
        pane_.state->audioSession = session;
        pane_.state->sessionId = kTalkSsrc;
        CopyText(pane_.state->audioAddress, address);
        pane_.state->audioPort = port;
        ReleaseMutex(pane_.state->mutex);
    }
    // The A-law payloads the tone's blocks encode to, from its start.
    static std::vector<std::vector<uint8_t>> ToneBlocks(size_t count) {
        // One source runs through all the blocks, so the tone's phase carries on from each block
        // to the next.
        auto tone = vq::sound::ToneSource(kToneHz, kToneAmplitude, 8000);
        std::vector<std::vector<uint8_t>> blocks;
        for (size_t i = 0; i < count; ++i) {
            std::vector<int16_t> pcm(kTalkBlockBytes / 2);
            tone(reinterpret_cast<uint8_t*>(pcm.data()), kTalkBlockBytes);
            std::vector<uint8_t> alaw(kTalkPayloadBytes);
            EncodeALaw(pcm.data(), int32_t(kTalkBlockBytes), alaw.data(), kTalkPayloadBytes);
            blocks.push_back(alaw);
        }
        return blocks;
    }
    // Talk on for count blocks, the clock moved one block (128 ms) at a time: the packets the
    // camera got, each waited for (bounded).
    std::vector<Packet> TalkBlocks(size_t count, std::vector<sockaddr_in>* from = nullptr) {
        std::vector<Packet> got;
        if (capture_.EnableTalk(true) != 0) return got;
        for (size_t i = 0; i < count; ++i) {
            // 8000 samples a second of 2 bytes make 16 bytes per millisecond, so a block of 2048
            // bytes moves the clock by 128 ms.
            gNow += kTalkBlockBytes / 16;
            sockaddr_in src{};
            const auto d = camera_.receive(5000, &src);
            // A missing packet ends the run early. Callers must therefore compare the size of the
            // result with the count they asked for.
            if (!d) break;
            got.push_back(ParsePacket(std::vector<uint8_t>(d->begin(), d->end())));
            if (from) from->push_back(src);
        }
        return got;
    }

    Pane pane_;
    RTPSESSION session_ = nullptr;
    uint16_t sessionPort_ = 0;
    vq::test::UdpSocket camera_;
    CDirectSoundCapture capture_;
};

} // namespace soundtest
