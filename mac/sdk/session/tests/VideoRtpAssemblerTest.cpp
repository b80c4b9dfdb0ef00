#include "session/VideoRtpAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vq::sdk;
using namespace vq::sdk::rtp;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A packet of frame number f: the first one of a frame opens with the H.264 start code.
Bytes payload(bool first, std::uint16_t seq, std::size_t size = 40) {
    Bytes b(size, static_cast<std::uint8_t>(seq));
    if (first) {
        const std::uint8_t sc[] = {0, 0, 0, 1, 0x65};
        std::copy(std::begin(sc), std::end(sc), b.begin());
    }
    return b;
}

struct Harness {
    VideoRtpAssembler a;
    std::int64_t now = 1000;
    std::vector<std::uint16_t> requests;
    std::vector<std::shared_ptr<VideoFrame>> frames;

    void feed(std::uint16_t seq, std::uint32_t ts, bool first, bool marker, std::size_t size = 40) {
        const Bytes b = payload(first, seq, size);
        a.filePacket(b.data(), b.size(), marker, seq, ts, now);
        pass();
    }
    // One pass of the receive loop after a (possibly empty) receive.
    void pass() {
        a.scheduleResends(now, [this](std::uint16_t s) { requests.push_back(s); });
        if (a.reorderCount() > 0)
            if (auto f = a.buildFrame()) frames.push_back(f);
    }
    void advance(std::int64_t ms, std::int64_t stepMs = 1) {
        for (std::int64_t t = 0; t < ms; t += stepMs) {
            now += stepMs;
            pass();
        }
    }
};

} // namespace

TEST(VideoRtpAssembler, ThreePacketsOneFrame) {
    Harness h;
    h.feed(1, 900, true, false);
    h.feed(2, 900, false, false);
    EXPECT_TRUE(h.frames.empty());
    h.feed(3, 900, false, true);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.frames[0]->frameDataLength(), 120);
    EXPECT_FALSE(h.frames[0]->isShouldForceDecode());
    EXPECT_EQ(h.frames[0]->getCodeType(), kCodeH264);
    EXPECT_EQ(h.frames[0]->timeStamp(), 900u);
    EXPECT_EQ(h.frames[0]->frameReceiveTime(), 1000);
    EXPECT_EQ(h.a.stats().nFrameReceived.load(), 3u);
    EXPECT_EQ(h.a.reorderCount(), 0u);
}

TEST(VideoRtpAssembler, ReorderedWithinTenMsNoRequest) {
    Harness h;
    h.feed(1, 900, true, false);
    h.feed(3, 900, false, true);
    h.advance(9);
    h.feed(2, 900, false, false);
    h.advance(20);
    EXPECT_TRUE(h.requests.empty());
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_FALSE(h.frames[0]->isShouldForceDecode());
    const std::uint8_t* d = h.frames[0]->getFrameData();
    EXPECT_EQ(d[40], 2); // packet 2 in the middle
    EXPECT_EQ(d[80], 3);
    EXPECT_EQ(h.a.stats().nFrameLost.load(), 1u);
    EXPECT_EQ(h.a.stats().nFrameReceived.load(), 2u); // the awaited packet is not counted
}

TEST(VideoRtpAssembler, ResendScheduleAndGiveUp) {
    Harness h;
    h.feed(1, 900, true, false);
    const std::int64_t seen = h.now;
    h.feed(3, 900, false, true);
    std::vector<std::int64_t> at;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t before = h.requests.size();
        h.advance(1);
        if (h.requests.size() != before) at.push_back(h.now - seen);
        if (!h.frames.empty()) break;
    }
    EXPECT_EQ(at, (std::vector<std::int64_t>{10, 50, 100, 500, 1000}));
    EXPECT_EQ(h.requests, (std::vector<std::uint16_t>(5, 2)));
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.now - seen, 1500);
    EXPECT_TRUE(h.frames[0]->isShouldForceDecode());
    EXPECT_EQ(h.frames[0]->frameDataLength(), 80);
    EXPECT_EQ(h.a.stats().nFrameLost.load(), 1u);
    EXPECT_EQ(h.a.stats().resendsGivenUp.load(), 1u);
}

TEST(VideoRtpAssembler, ResendRequestsKeepTheListOrderAsEntriesComeAndGo) {
    // Entries taken out at the front, on either side of the middle and at the end, then a second
    // gap entered after most of the first were taken out: each pass still asks for the due ones
    // from the last entry to the first.
    Harness h;
    h.feed(1, 900, true, false);
    h.feed(22, 900, false, false); // 2 to 21 awaited
    for (std::uint16_t s : {2, 3, 5, 19, 21})
        h.feed(s, 900, false, false);
    EXPECT_EQ(h.a.awaitedCount(), 15u);
    h.advance(10);
    EXPECT_EQ(h.requests, (std::vector<std::uint16_t>{20, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 4}));

    h.requests.clear();
    for (std::uint16_t s : {4, 6, 7, 8, 9, 10, 11, 12})
        h.feed(s, 900, false, false);
    h.feed(30, 900, false, false); // 23 to 29 awaited, 10 ms after the first gap
    EXPECT_EQ(h.a.awaitedCount(), 14u);
    for (std::uint16_t s = 2; s < 30; ++s)
        EXPECT_EQ(h.a.isAwaited(s), (s >= 13 && s <= 18) || s == 20 || s >= 23) << s;
    h.advance(40); // the second gap's first requests at 20 ms, the first gap's second at 50 ms
    EXPECT_EQ(h.requests, (std::vector<std::uint16_t>{29, 28, 27, 26, 25, 24, 23, 20, 18, 17, 16, 15, 14, 13}));
    EXPECT_TRUE(h.frames.empty());
}

TEST(VideoRtpAssembler, SequenceWrap) {
    Harness h;
    h.feed(65534, 100, true, false);
    h.feed(65535, 100, false, false);
    h.feed(0, 100, false, true);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_FALSE(h.frames[0]->isShouldForceDecode());
    EXPECT_EQ(h.a.stats().nFrameLost.load(), 0u);

    Harness g;
    g.feed(65534, 100, true, false);
    g.feed(1, 100, false, true);
    g.advance(10);
    EXPECT_EQ(g.requests, (std::vector<std::uint16_t>{0, 65535})); // from the last entry to the first
    EXPECT_EQ(g.a.stats().nFrameLost.load(), 2u);
    g.feed(0, 100, false, false);
    g.feed(65535, 100, false, false);
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_FALSE(g.frames[0]->isShouldForceDecode());
    const std::uint8_t* d = g.frames[0]->getFrameData();
    EXPECT_EQ(d[40], 0xFF); // 65535 before 0, across the wrap
    EXPECT_EQ(d[80], 0x00);
    EXPECT_EQ(d[120], 0x01);
}

TEST(VideoRtpAssembler, FramesBuiltOverTwoTurnsOfTheSequenceSpace) {
    // A frame is let go in one step when it is one run of packets and packet by packet when a
    // gap was given up inside it; either way its sequence numbers are free again when the
    // numbering comes round, so that no packet of the second turn is taken for a duplicate. Each
    // frame is filed as one batch; some have two packets swapped, some lose one for good.
    VideoRtpAssembler a;
    std::int64_t now = 0;
    std::size_t built = 0, forced = 0, bytes = 0;
    const auto pass = [&] {
        a.scheduleResends(now, nullptr);
        if (a.reorderCount() > 0)
            if (auto f = a.buildFrame()) {
                ++built;
                forced += f->isShouldForceDecode() ? 1 : 0;
                bytes += static_cast<std::size_t>(f->frameDataLength());
            }
    };
    constexpr std::size_t kFrames = 2 * 65536 / 8 + 5, kSize = 40;
    std::uint16_t seq = 65530;
    std::size_t swapped = 0, lost = 0;
    for (std::size_t f = 0; f < kFrames; ++f) {
        const bool swap = f % 50 == 7, drop = f % 400 == 9;
        std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
        if (swap) std::swap(order[3], order[4]);
        if (drop) order.erase(order.begin() + 2);
        swapped += swap ? 1 : 0;
        lost += drop ? 1 : 0;
        std::vector<Bytes> held; // the batch's bytes stay as they are until its end
        a.beginBatch();
        for (int k : order) {
            const auto s = static_cast<std::uint16_t>(seq + k);
            held.push_back(payload(k == 0, s, kSize));
            a.filePacket(held.back().data(), kSize, k == 7, s, static_cast<std::uint32_t>(3600 * f), now);
            pass();
        }
        a.endBatch();
        for (int t = 0; drop && t <= VideoRtpAssembler::kGiveUpMs; ++t) {
            ++now;
            pass();
        }
        seq = static_cast<std::uint16_t>(seq + 8);
        ++now;
    }
    EXPECT_EQ(built, kFrames);
    EXPECT_EQ(forced, lost);
    EXPECT_EQ(bytes, (8 * kFrames - lost) * kSize);
    EXPECT_EQ(a.stats().nFrameReceived.load(), 8 * kFrames - lost - swapped); // a resent one is not counted
    EXPECT_EQ(a.stats().nFrameLost.load(), swapped + lost);
    EXPECT_EQ(a.reorderCount(), 0u);
}

TEST(VideoRtpAssembler, StrayJumpAndDuplicates) {
    Harness h;
    h.feed(10, 100, true, false);
    h.feed(10, 100, true, false);                                     // duplicate still in the list
    h.feed(static_cast<std::uint16_t>(10 + 40000), 100, false, true); // stray
    h.feed(9, 100, false, false);                                     // late
    EXPECT_EQ(h.a.reorderCount(), 1u);
    EXPECT_EQ(h.a.awaitedCount(), 0u);
    EXPECT_EQ(h.a.stats().nFrameReceived.load(), 1u);
    h.feed(11, 100, false, true);
    ASSERT_EQ(h.frames.size(), 1u);
    h.feed(11, 100, false, true); // duplicate of a packet already built: late
    EXPECT_EQ(h.a.reorderCount(), 0u);
}

TEST(VideoRtpAssembler, GapAboveLimitEmptiesResendList) {
    Harness h;
    h.feed(1, 100, true, true);
    ASSERT_EQ(h.frames.size(), 1u);
    h.feed(2, 200, true, false);
    h.feed(2 + 130, 200, false, true); // 129 missing
    EXPECT_EQ(h.a.awaitedCount(), 0u);
    EXPECT_TRUE(h.requests.empty());
    ASSERT_EQ(h.frames.size(), 2u);
    EXPECT_TRUE(h.frames[1]->isShouldForceDecode());
    EXPECT_EQ(h.a.stats().nFrameLost.load(), 129u);

    Harness g; // 128 missing are still awaited
    g.feed(1, 100, true, false);
    g.feed(1 + 129, 100, false, true);
    g.advance(10);
    EXPECT_EQ(g.a.awaitedCount(), 128u);
    EXPECT_EQ(g.requests.size(), 128u);
}

TEST(VideoRtpAssembler, MissingMarkerBuiltWhenNextFrameSeen) {
    Harness h;
    h.feed(1, 100, true, false);
    h.feed(2, 100, false, false);
    EXPECT_TRUE(h.frames.empty());
    h.feed(3, 200, true, false);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_TRUE(h.frames[0]->isShouldForceDecode());
    EXPECT_EQ(h.frames[0]->timeStamp(), 100u);
    h.feed(4, 200, false, true);
    ASSERT_EQ(h.frames.size(), 2u);
    EXPECT_FALSE(h.frames[1]->isShouldForceDecode());
}

TEST(VideoRtpAssembler, PrivateHeaderRemovedAndKeyFlag) {
    VideoRtpAssembler a;
    Bytes p1 = {0x00, 0x2B, 9, 9, 9, 9, 0x20, 0, 0, 0, 0, 1, 0x67, 0x42};
    Bytes p2 = {0x00, 0x2B, 9, 9, 9, 9, 0x20, 0, 0xAA, 0xBB};
    a.filePacket(p1.data(), p1.size(), false, 5, 1, 0);
    a.filePacket(p2.data(), p2.size(), true, 6, 1, 0);
    auto f = a.buildFrame();
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->isKeyFrame());
    EXPECT_EQ(f->getCodeType(), kCodeH264);
    EXPECT_EQ(Bytes(f->getFrameData(), f->getFrameData() + f->frameDataLength()),
              (Bytes{0, 0, 0, 1, 0x67, 0x42, 0xAA, 0xBB}));
}

TEST(VideoRtpAssembler, FirstPacketNeedsStartCode) {
    Harness h;
    h.feed(1, 100, false, false); // no start code: dropped
    EXPECT_EQ(h.a.reorderCount(), 0u);
    h.feed(2, 100, false, true);
    EXPECT_EQ(h.a.reorderCount(), 0u);
    h.feed(3, 200, true, true);
    EXPECT_EQ(h.frames.size(), 1u);
    // A frame whose first packet (after the stream started) has no start code is dropped with
    // its packets.
    h.feed(4, 300, false, true);
    EXPECT_EQ(h.frames.size(), 1u);
    EXPECT_EQ(h.a.reorderCount(), 0u);
    EXPECT_EQ(h.a.stats().framesNoStartCode.load(), 1u);
}

TEST(VideoRtpAssembler, OversizeFrameDroppedAndCounted) {
    Harness h;
    // 200 packets of 1400 bytes: 280,000 bytes, over the 262,144-byte frame.
    for (std::uint16_t s = 0; s < 200; ++s)
        h.feed(s, 100, s == 0, s == 199, 1400);
    EXPECT_TRUE(h.frames.empty());
    EXPECT_EQ(h.a.stats().framesTooLarge.load(), 1u);
    EXPECT_EQ(h.a.reorderCount(), 0u);
    h.feed(200, 200, true, true);
    ASSERT_EQ(h.frames.size(), 1u);
    EXPECT_FALSE(h.frames[0]->isShouldForceDecode());
}

TEST(VideoRtpAssembler, FrameWithoutMarkerIsBoundedInBytesAndPackets) {
    // A stream that never sets the marker bit on one timestamp: the frame is dropped once it can
    // no longer fit, so the reorder list stays bounded.
    struct Case {
        std::size_t size;
        std::uint16_t count;
    } cases[] = {{1400, 400}, {10, 5000}};
    for (const Case& c : cases) {
        Harness h;
        std::size_t most = 0;
        for (std::uint16_t s = 0; s < c.count; ++s) {
            h.feed(s, 100, s == 0, false, c.size);
            most = std::max(most, h.a.reorderCount());
        }
        EXPECT_TRUE(h.frames.empty()) << c.size;
        EXPECT_GE(h.a.stats().framesTooLarge.load(), 1u) << c.size;
        EXPECT_LE(most, VideoRtpAssembler::kMaxFramePackets + 1) << c.size;
        EXPECT_LE(most * c.size, VideoFrame::kCapacity + 2 * c.size) << c.size;
    }
}

TEST(VideoRtpAssembler, HeaderDecryptionOnlyAbove32Bytes) {
    const std::uint8_t keyBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    VideoHeaderKey k;
    k.on = true;
    k.encryptType = kEncryptDes;
    k.schedule = vq::crypto::DesKey(keyBytes);
    for (std::size_t size : {32u, 33u}) {
        VideoRtpAssembler a;
        a.setDecryption(k);
        Bytes plain(size, 0x11);
        plain[0] = 0, plain[1] = 0, plain[2] = 0, plain[3] = 1;
        Bytes wire = plain;
        if (size > 32) k.schedule.ecbEncrypt(plain.data(), wire.data(), 32);
        a.filePacket(wire.data(), wire.size(), true, 1, 1, 0);
        auto f = a.buildFrame();
        ASSERT_TRUE(f) << size;
        EXPECT_EQ(Bytes(f->getFrameData(), f->getFrameData() + f->frameDataLength()), plain) << size;
    }
}

TEST(VideoRtpAssembler, ResentPacketBeforeTheHeadOfTheListIsPlaced) {
    // Frame 1 is built; the first packet of frame 2 is lost and comes back after the two that
    // follow it are already in the list: it goes to the front, the frame is complete.
    Harness h;
    h.feed(1, 100, true, true);
    h.feed(3, 200, false, false);
    h.feed(4, 200, false, true);
    EXPECT_EQ(h.frames.size(), 1u);
    h.advance(12);
    EXPECT_EQ(h.requests, (std::vector<std::uint16_t>{2}));
    h.feed(2, 200, true, false);
    ASSERT_EQ(h.frames.size(), 2u);
    EXPECT_FALSE(h.frames[1]->isShouldForceDecode());
    EXPECT_EQ(h.frames[1]->frameDataLength(), 120);
    EXPECT_EQ(h.frames[1]->getFrameData()[0], 0); // starts with the start code of packet 2

    // The same across the wrap with one packet in the list.
    Harness g;
    g.feed(65534, 100, true, true);
    g.feed(0, 200, false, true);
    g.feed(65535, 200, true, false);
    ASSERT_EQ(g.frames.size(), 2u);
    EXPECT_FALSE(g.frames[1]->isShouldForceDecode());
    EXPECT_EQ(g.frames[1]->frameDataLength(), 80);
}

TEST(VideoRtpAssembler, ResentPacketAheadOfChosenPacketsAcrossHalfTheSequenceSpace) {
    // Jumps that are each accepted leave packets 0, 30000 and 39990 chosen for one frame; 40000 is
    // then resent, and placed by order modulo 65536 it goes before 0. The frame starts with it.
    Harness h;
    const auto feed = [&h](std::uint16_t seq, std::uint8_t tag, bool marker) {
        Bytes b = payload(true, seq);
        b[4] = tag;
        h.a.filePacket(b.data(), b.size(), marker, seq, 7, h.now);
        h.pass();
    };
    feed(0, 0xA0, false);
    feed(30000, 0xA1, false);
    feed(39990, 0xA2, false);
    feed(40010, 0xA3, false);
    EXPECT_EQ(h.a.awaitedCount(), 19u); // 39991 to 40009; the larger gaps were emptied at once
    h.advance(20);
    feed(40000, 0xB0, false);
    h.advance(2000);
    feed(40011, 0xC0, true);
    ASSERT_EQ(h.frames.size(), 1u);
    const auto& f = *h.frames[0];
    ASSERT_EQ(f.frameDataLength(), 240);
    EXPECT_TRUE(f.isShouldForceDecode());
    const std::uint8_t order[] = {0xB0, 0xA0, 0xA1, 0xA2, 0xA3, 0xC0};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(f.getFrameData()[40 * i + 4], order[i]) << i;
    EXPECT_EQ(h.a.reorderCount(), 0u);
}

TEST(VideoRtpAssembler, ReorderedBlocksAcrossTheRingAndTheSequenceWrap) {
    // Frames of 40 packets whose blocks of 8 arrive last block first (after a first frame in
    // order), numbered across 65535: each late packet is placed among many waiting ones, at every
    // position of the reorder ring as its head moves round. Every frame comes out whole, its bytes
    // in sequence order.
    Harness h;
    constexpr int kPerFrame = 40, kBlock = 8, kFrames = 60;
    const std::uint16_t first = 65500;
    for (int f = 0; f < kFrames; ++f)
        for (int b = kPerFrame / kBlock - 1; b >= 0; --b)
            for (int i = 0; i < kBlock; ++i) {
                const int p = f == 0 ? kPerFrame - 1 - (b * kBlock + kBlock - 1 - i) : b * kBlock + i;
                const auto seq = static_cast<std::uint16_t>(first + f * kPerFrame + p);
                h.feed(seq, 3000u * static_cast<std::uint32_t>(f), p == 0, p == kPerFrame - 1);
            }
    ASSERT_EQ(h.frames.size(), static_cast<std::size_t>(kFrames));
    for (int f = 0; f < kFrames; ++f) {
        Bytes expected;
        for (int p = 0; p < kPerFrame; ++p) {
            const Bytes b = payload(p == 0, static_cast<std::uint16_t>(first + f * kPerFrame + p));
            expected.insert(expected.end(), b.begin(), b.end());
        }
        const auto& fr = h.frames[static_cast<std::size_t>(f)];
        EXPECT_FALSE(fr->isShouldForceDecode()) << f;
        EXPECT_EQ(Bytes(fr->getFrameData(), fr->getFrameData() + fr->frameDataLength()), expected) << f;
    }
    // Counted: the packets in order, and each frame's last block (after its gap); not the resent.
    EXPECT_EQ(h.a.stats().nFrameReceived.load(), static_cast<std::uint32_t>(kPerFrame + (kFrames - 1) * kBlock));
    EXPECT_EQ(h.a.stats().nFrameLost.load(), static_cast<std::uint32_t>((kFrames - 1) * (kPerFrame - kBlock)));
    EXPECT_EQ(h.a.awaitedCount(), 0u);
    EXPECT_TRUE(h.requests.empty());
}

TEST(VideoRtpAssembler, AFrameGivenBackIsFilledAgain) {
    // A viewer that keeps every frame it is given: beyond the pool's bound each frame would be a
    // new one; with the refused frame given back, one more is made in all and it comes back empty.
    Harness h;
    std::vector<std::shared_ptr<VideoFrame>> held;
    const std::size_t keep = h.a.framePool().keep();
    for (std::uint32_t f = 0; f < 40; ++f) {
        const auto seq = static_cast<std::uint16_t>(2 * f);
        h.feed(seq, 3000 * f, true, false, 40 + f);
        h.feed(static_cast<std::uint16_t>(seq + 1), 3000 * f, false, true, 40);
        ASSERT_EQ(h.frames.size(), 1u) << f;
        EXPECT_EQ(h.frames[0]->frameDataLength(), static_cast<std::int64_t>(80 + f)) << f;
        EXPECT_EQ(h.frames[0]->timeStamp(), 3000 * f);
        if (held.size() < keep)
            held.push_back(std::move(h.frames[0]));
        else
            h.a.giveBack(std::move(h.frames[0])); // what the receiver does when its list is full
        h.frames.clear();
    }
    EXPECT_EQ(h.a.framePool().framesMade(), keep + 1);
}

TEST(VideoRtpAssembler, WaitingPacketsKeepTheBufferTheyCameIn) {
    // Encrypted frames of 12 packets whose blocks of 4 arrive last block first, filed from
    // receive buffers: a packet that waits keeps its buffer (the receiver takes another), one that
    // goes straight into a frame leaves it to be written over at once. Frames come out decrypted
    // and whole, and no buffer is handed out while a packet holds it.
    const std::uint8_t keyBytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    VideoHeaderKey k;
    k.on = true;
    k.encryptType = kEncryptDes;
    k.schedule = vq::crypto::DesKey(keyBytes);
    VideoRtpAssembler a;
    a.setDecryption(k);
    constexpr int kPerFrame = 12, kBlock = 4, kFrames = 30;
    std::vector<std::uint8_t*> held; // buffers kept by waiting packets, in no particular order
    std::uint8_t* buffer = a.takeBuffer();
    int kept = 0, built = 0;
    for (int f = 0; f < kFrames; ++f)
        for (int b = kPerFrame / kBlock - 1; b >= 0; --b)
            for (int i = 0; i < kBlock; ++i) {
                const int p = f == 0 ? (kPerFrame / kBlock - 1 - b) * kBlock + i : b * kBlock + i;
                const auto seq = static_cast<std::uint16_t>(f * kPerFrame + p);
                const Bytes plain = payload(p == 0, seq, 100);
                std::memcpy(buffer + kRtpHeaderSize, plain.data(), plain.size());
                k.schedule.ecbEncrypt(buffer + kRtpHeaderSize, buffer + kRtpHeaderSize, 32);
                if (a.fileReceived(buffer, plain.size(), p == kPerFrame - 1, seq, 3000u * static_cast<std::uint32_t>(f),
                                   0, nullptr)) {
                    ++kept;
                    buffer = a.takeBuffer();
                } else {
                    std::memset(buffer, 0xEE, kMaxDatagram); // free to be written over
                }
                while (auto frame = a.buildFrame()) {
                    Bytes expected;
                    for (int q = 0; q < kPerFrame; ++q) {
                        const Bytes b2 = payload(q == 0, static_cast<std::uint16_t>(built * kPerFrame + q), 100);
                        expected.insert(expected.end(), b2.begin(), b2.end());
                    }
                    EXPECT_EQ(Bytes(frame->getFrameData(), frame->getFrameData() + frame->frameDataLength()), expected)
                        << built;
                    ++built;
                }
                // Each buffer handed out is scribbled over right away: one still held would spoil
                // a frame above.
                std::memset(buffer, 0xDD, kMaxDatagram);
            }
    EXPECT_EQ(built, kFrames);
    EXPECT_EQ(kept, (kFrames - 1) * (kPerFrame - kBlock));
}

TEST(VideoRtpAssembler, PacketsStillWaitingAtTheEndOfABatchAreCopied) {
    // In a batch a waiting packet refers to the caller's bytes: one whose gap fills within the
    // batch goes into the frame from there, one still waiting at the end is copied then, so the
    // caller may write over its bytes afterwards.
    VideoRtpAssembler a;
    std::vector<Bytes> bufs;
    std::vector<std::shared_ptr<VideoFrame>> frames;
    auto file = [&](std::uint16_t seq, std::uint32_t ts, bool first, bool marker) {
        bufs.push_back(payload(first, seq, 60));
        a.filePacket(bufs.back().data(), bufs.back().size(), marker, seq, ts, 0);
        while (auto f = a.buildFrame())
            frames.push_back(f);
    };
    auto endBatch = [&] {
        a.endBatch();
        for (auto& b : bufs)
            std::fill(b.begin(), b.end(), 0xCD);
        bufs.clear();
    };
    bufs.reserve(16);
    a.beginBatch();
    file(1, 100, true, false);
    file(3, 100, false, false); // waits for 2, which comes in the same batch
    file(2, 100, false, false);
    file(5, 100, false, false); // waits for 4, which comes in the next batch
    file(6, 100, false, true);
    endBatch();
    EXPECT_TRUE(frames.empty());
    a.beginBatch();
    file(4, 100, false, false);
    endBatch();
    ASSERT_EQ(frames.size(), 1u);
    Bytes expected;
    for (std::uint16_t s = 1; s <= 6; ++s) {
        const Bytes b = payload(s == 1, s, 60);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(Bytes(frames[0]->getFrameData(), frames[0]->getFrameData() + frames[0]->frameDataLength()), expected);
    EXPECT_EQ(a.stats().nFrameReceived.load(), 4u);
    EXPECT_EQ(a.stats().nFrameLost.load(), 2u);
}
