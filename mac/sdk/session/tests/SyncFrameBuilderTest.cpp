/*
 * Checks how packets are joined into video frames. Each test feeds numbered payloads to a builder;
 * feed returns true when a packet completes a frame, and the length and code type are read at that
 * moment. The table covers start codes, gaps, duplicates, number wrap and private headers in both
 * modes, and the last test covers a frame too large for the buffer.
 */
#include "session/SyncFrameBuilder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vq::sdk;
using Mode = SyncFrameBuilder::Mode;

namespace {

struct Pkt {
    std::uint16_t seq;
    std::vector<std::uint8_t> payload;
    // Set on the last packet of a frame.
    bool marker;
};

const std::vector<std::uint8_t> kH264 = {0, 0, 0, 1, 0x41};
// Eight bytes of private header, then a four-byte start code and one more byte: 13 bytes in, 5
// left in the frame.
const std::vector<std::uint8_t> kKeyPh = {0x00, 0x2B, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 1, 0x65};
const std::vector<std::uint8_t> kPPh = {0x00, 0x2B, 0, 0, 0, 0, 0x00, 0, 0, 0, 0, 1, 0x41};
// Eight header bytes and one byte of data without a start code, so it can only continue a frame:
// after kKeyPh the frame is 5 + 1 = 6 bytes.
const std::vector<std::uint8_t> kBodyPh = {0x00, 0x2B, 0, 0, 0, 0, 0, 0, 0xEE};
// Byte 7 decides whether the readers take the first 8 bytes for a private header.
const std::vector<std::uint8_t> kKeyPhLow7 = {0x00, 0x2B, 0, 0, 0, 0, 0x20, 0x01, 0, 0, 0, 1, 0x65};
const std::vector<std::uint8_t> kKeyPhHigh7 = {0x00, 0x2B, 0, 0, 0, 0, 0x20, 0xE0, 0, 0, 0, 1, 0x65};

} // namespace

TEST(SyncFrameBuilder, Table) {
    struct Case {
        const char* what;
        Mode mode;
        std::vector<Pkt> pkts;
        // Sums of what was kept. The plain frame is 5 + 2 + 1 = 8; after a gap, forced mode still
        // gives 5 + 1 = 6, while unforced mode drops that frame and delivers only the next one, of
        // 5.
        std::vector<std::size_t> lengths; // of the frames completed, in order
        int code;                         // of the last frame
    } cases[] = {
        {"plain frame", Mode::Forced, {{1, kH264, false}, {2, {7, 7}, false}, {3, {8}, true}}, {8}, 1},
        {"waits for a start code", Mode::Forced, {{1, {5, 5}, true}, {2, kH264, true}}, {5}, 1},
        {"MPEG-4 video object start", Mode::Forced, {{1, {0, 0, 1, 0, 9}, true}}, {5}, 0},
        {"forced appends after a gap", Mode::Forced, {{1, kH264, false}, {3, {7}, true}}, {6}, 1},
        {"unforced drops at a gap", Mode::Unforced, {{1, kH264, false}, {3, {7}, true}, {4, kH264, true}}, {5}, 1},
        {"duplicate ignored", Mode::Forced, {{1, kH264, false}, {1, kH264, false}, {2, {7}, true}}, {6}, 1},
        {"private headers removed", Mode::Forced, {{1, kKeyPh, false}, {2, kBodyPh, true}}, {6}, 1},
        {"unforced with private headers starts at a key frame",
         Mode::Unforced,
         {{1, kPPh, true}, {2, kKeyPh, true}, {3, kPPh, true}, {4, kKeyPh, true}},
         {5, 5},
         1},
        {"wrap", Mode::Unforced, {{65535, kH264, false}, {0, {1}, true}}, {6}, 1},
        {"byte 7 with low bits set: no private header, no start code", Mode::Forced, {{1, kKeyPhLow7, true}}, {}, -2},
        {"byte 7 with low bits set, unforced", Mode::Unforced, {{1, kKeyPhLow7, true}}, {}, -2},
        {"byte 7 with only high bits set is a private header", Mode::Unforced, {{1, kKeyPhHigh7, true}}, {5}, 1},
    };
    for (const auto& c : cases) {
        SyncFrameBuilder b;
        std::vector<std::size_t> got;
        // No frame has been completed yet; rows that expect no frame expect this value to remain.
        int code = -2;
        for (const auto& p : c.pkts)
            if (b.feed(c.mode, p.payload.data(), p.payload.size(), p.marker, p.seq)) {
                // Read before the next feed, which may begin another frame.
                got.push_back(b.length());
                code = b.codeType();
            }
        EXPECT_EQ(got, c.lengths) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
    }
}

TEST(SyncFrameBuilder, FrameOverBufferDroppedAndSearchRestarts) {
    auto b = std::make_unique<SyncFrameBuilder>();
    // 60 chunks of 1400 bytes make 84000, more than the buffer holds.
    std::vector<std::uint8_t> chunk(1400, 0x11), start = chunk;
    // Only the first chunk has a start code, so once the frame is dropped the later chunks cannot
    // begin a new one, and the marker on the last completes nothing.
    start[0] = 0, start[1] = 0, start[2] = 0, start[3] = 1;
    std::uint16_t seq = 0;
    for (int i = 0; i < 60; ++i) {
        const auto& c = i == 0 ? start : chunk;
        EXPECT_FALSE(b->feed(Mode::Forced, c.data(), c.size(), i == 59, seq++)) << i;
    }
    // Counted once for the frame, not once for each packet that came after the overflow.
    EXPECT_EQ(b->framesDropped(), 1u);
    EXPECT_TRUE(b->feed(Mode::Forced, start.data(), 100, true, seq++));
    // Exactly the new packet's size, so nothing of the dropped frame is carried over.
    EXPECT_EQ(b->length(), 100u);
}
