// The Windows camera streamer's own rules, read back with the shared wire format: the security
// text and key, the frame-start bit rules and the 32-byte header encryption.
#include "mediasender/WinCamera.h"
#include "crypto/Crypto.h"
#include "rtpwire/RtpWire.h"

#include <gtest/gtest.h>

using namespace vq::peers;
namespace rtp = vq::sdk::rtp;

// The key is compared as eight bytes, the size of a DES key. The header test below builds its own
// key from the MD5 digest of the password, so the two tests pin the same derivation.
TEST(WinCamera, SecurityTextAndKey) {
    // Oracle: Python's hashlib.
    EXPECT_EQ(videoSecurityInfo("pw", "n1"), "0x1&0x1&n1&2f1c266ddfea5e1bdaa9ff5eebfb829f");
    const std::array<std::uint8_t, 8> key = streamKey("pw");
    EXPECT_EQ(key, (std::array<std::uint8_t, 8>{0x8f, 0xe4, 0xc1, 0x14, 0x51, 0x28, 0x1c, 0x09}));
}

TEST(WinCamera, FrameStartBitRules) {
    // Three frames of three packets each; the middle one is a key frame.
    std::vector<EncodedFrame> frames(3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // At 92 frame bytes a packet, 250 bytes split into 92, 92 and 66, which gives the three
        // packets a frame.
        frames[i].data.assign(250, static_cast<std::uint8_t>(i));
        frames[i].key = i == 1;
    }
    struct Case {
        StartBit rule;
        std::vector<bool> expected; // per packet
    };
    const Case cases[] = {
        {StartBit::FrameStart, {true, false, false, true, false, false, true, false, false}},
        {StartBit::KeyFrameStart, {false, false, false, true, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        WinCameraOptions o;
        o.sessionId = 0x01020304;
        // The other 8 bytes of the 100 are the private header that precedes the frame bytes in
        // each packet.
        o.video.maxPayload = 100; // 92 bytes of frame a packet
        o.video.startBit = c.rule;
        const auto packets = WinCameraStreamer(o).packetiseVideo(frames);
        // An assertion rather than an expectation, because the loop below indexes c.expected by
        // packet number.
        ASSERT_EQ(packets.size(), c.expected.size());
        for (std::size_t i = 0; i < packets.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& d = packets[i];
            // 0x80 is RTP version 2 without padding, extension or contributing sources, so the
            // header is exactly 12 bytes and the payload starts at offset 12.
            EXPECT_EQ(d[0], 0x80);
            EXPECT_EQ(rtp::parseRtpHeader(d.data()).payloadType, 96);
            EXPECT_EQ(rtp::parseRtpHeader(d.data()).ssrc, o.sessionId);
            // The marker closes a frame, so it falls on packets 2, 5 and 8 under both rules.
            EXPECT_EQ(rtp::parseRtpHeader(d.data()).marker, i % 3 == 2);
            ASSERT_TRUE(rtp::hasStrictPrivateHeader(d.data() + 12, d.size() - 12));
            // Under FrameStart the bit is set on packets 0, 3 and 6 although only the middle frame
            // is a key frame; under KeyFrameStart it is set on packet 3 alone.
            EXPECT_EQ(rtp::privateHeaderKeyFrame(d.data() + 12, d.size() - 12), c.expected[i]);
        }
    }
}

TEST(WinCamera, HeadersOfPayloadsFrom32BytesAreEncrypted) {
    // Payload sizes 31, 32 and 100 (frame bytes + the 8-byte private header).
    std::vector<EncodedFrame> frames(3);
    frames[0].data.assign(23, 0x11);
    frames[1].data.assign(24, 0x22);
    frames[2].data.assign(92, 0x33);
    WinCameraOptions plain;
    plain.video.maxPayload = 200;
    // Copying the options leaves the password as the only difference, so the two runs can be
    // compared byte for byte.
    WinCameraOptions secret = plain;
    secret.password = "s3cret";
    const auto clear = WinCameraStreamer(plain).packetiseVideo(frames);
    const auto sealed = WinCameraStreamer(secret).packetiseVideo(frames);
    ASSERT_EQ(clear.size(), 3u);
    ASSERT_EQ(sealed.size(), 3u);
    const auto digest = vq::crypto::md5(std::string("s3cret"));
    const vq::crypto::DesKey key(digest.data());
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A copy without the RTP header, since the decryption works in place.
        std::vector<std::uint8_t> payload(sealed[i].begin() + 12, sealed[i].end());
        const std::vector<std::uint8_t> expected(clear[i].begin() + 12, clear[i].end());
        EXPECT_EQ(payload == expected, i == 0); // 31 bytes stay clear
        if (rtp::winHeaderEncrypted(payload.size())) {
            ASSERT_TRUE(rtp::decryptWinVideoHeader(key, payload.data(), payload.size()));
        }
        // The whole payload is compared, so bytes changed beyond the encrypted header would show
        // up too.
        EXPECT_EQ(payload, expected);
    }
}

TEST(WinCamera, AudioPacketsCarryMarkersAtFrameEnds) {
    std::vector<std::uint8_t> alaw(1000);
    for (std::size_t i = 0; i < alaw.size(); ++i)
        alaw[i] = static_cast<std::uint8_t>(i * 7);
    WinCameraOptions o;
    o.sessionId = 0xABCD0001;
    const auto packets = WinCameraStreamer(o).packetiseAudio(alaw, 160, 3);
    ASSERT_EQ(packets.size(), 7u); // 6 x 160 + 40
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(rtp::checkRtpInfo(packets[i].data(), packets[i].size()));
        const rtp::RtpHeader h = rtp::parseRtpHeader(packets[i].data());
        EXPECT_EQ(h.payloadType, 8);
        EXPECT_EQ(h.ssrc, o.sessionId);
        // Sequence numbers start at 1 while timestamps start at 0 and advance by the 160 bytes of
        // a packet.
        EXPECT_EQ(h.seq, i + 1);
        EXPECT_EQ(h.timeStamp, i * 160);
        // Three packets make a frame, so packets 2 and 5 carry the marker; packet 6 carries it as
        // the end of a short last frame.
        EXPECT_EQ(h.marker, i % 3 == 2 || i == 6);
        joined.insert(joined.end(), packets[i].begin() + 12, packets[i].end());
    }
    EXPECT_EQ(joined, alaw);
}
