// The frame assembly on packets made here: the sequence, sync and assemble-mode table, the codec
// rule, fragments and their limits, the loss window, presentation ticks, header decryption (the
// rig's packetiser encrypts with OpenSSL) and the pane's decoder slot.
#include "engine/VideoFrameAssembler.h"

#include "engine/FifoList.h"
#include "media/VDecode.h"
#include "mediasender/MediaSender.h"
#include "rtpwire/RtpWire.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One pane of a control: its session-state record, call record slots, frame list, mutex and
// (optionally) decoder slot.
struct Pane {
    // Without a decoder slot the assembler gets a null paneDecoders, and the test sees the list
    // and counters alone. The playback flag must be on, because a finished frame is freed instead
    // of queued when it is off.
    explicit Pane(bool withDecoder = false) {
        state->mutex = CreateMutexA(nullptr, FALSE, nullptr);
        state->videoPlaybackOn = 1;
        state->decoderWidth = 176;
        state->decoderHeight = 144;
        lists[0] = ListCreate();
        mutexes[0] = CreateMutexA(nullptr, FALSE, nullptr);
        call.sessionState = state.get();
        call.videoFrameList = lists;
        call.paneMutexes = mutexes;
        call.paneDecoders = withDecoder ? decoders : nullptr;
    }
    ~Pane() {
        // The assembler goes first: it works on the list, the mutexes and the record released
        // below, and its end also empties the decoder slot and clears the ready flag.
        assembler.reset();
        ListClear(lists[0]);
        CloseHandle(lists[0]->mutex);
        std::free(lists[0]);
        CloseHandle(mutexes[0]);
        CloseHandle(state->mutex);
    }
    // Builds the assembler for pane index 0 over this pane's records. The context holds plain
    // pointers, so the Pane must outlive the assembler.
    VideoFrameAssembler& make() {
        assembler = std::make_unique<VideoFrameAssembler>(VideoAssemblyContext{&call, state.get(), 0, "test:"});
        return *assembler;
    }
    // Pops every queued frame; each must carry 256 zero bytes behind its length.
    std::vector<Bytes> take(std::vector<std::pair<std::uint32_t, std::uint32_t>>* ticks = nullptr) {
        std::vector<Bytes> out;
        // A popped node belongs to the caller, so the frame is copied out first and then both the
        // data block and the node are freed.
        while (FifoNode* n = ListPopFront(lists[0])) {
            const auto* d = static_cast<const std::uint8_t*>(n->data);
            for (std::size_t i = 0; i < VideoFrameAssembler::kFramePadding; ++i)
                EXPECT_EQ(d[n->length + i], 0) << "padding byte " << i;
            out.emplace_back(d, d + n->length);
            // extra1 is the tick at which the frame was completed and extra2 the tick at which it
            // is to be shown.
            if (ticks) ticks->emplace_back(n->extra1, n->extra2);
            std::free(n->data);
            std::free(n);
        }
        return out;
    }

    std::unique_ptr<SessionStateRecord> state = std::make_unique<SessionStateRecord>();
    CallRecord call{};
    FifoList* lists[1] = {};
    HANDLE mutexes[1] = {};
    VDecoder* decoders[1] = {};
    std::unique_ptr<VideoFrameAssembler> assembler;
};

// Which private header a packet gets. kStart marks a frame start, and kCont also makes the body
// leave out its H.264 start code; a kNone body still opens with one.
enum Header { kNone, kStart, kCont };

// One packet of a test stream. With the defaults it has a 16-byte body, a P slice if it opens a
// frame, and timestamp 0.
struct Packet {
    std::uint16_t seq;
    bool marker;
    Header header;
    int kind = 0;          // start packets: 1 opens with an IDR slice, 0 with a P slice
    std::size_t size = 16; // body bytes
    std::uint32_t ts = 0;  // RTP timestamp
};

// The body of a packet: a start packet opens with an H.264 start code and slice header, every body
// carries its sequence number so that joined frames show which packets they hold.
Bytes body(const Packet& p) {
    // The fill lies between 0xC0 and 0xDF, so it holds no zero bytes that could look like a start
    // code. Number 2 gives 0xC2, for example.
    Bytes b(p.size, std::uint8_t(0xC0 | (p.seq & 0x1F)));
    if (p.header != kCont && p.size >= 5) {
        // The fifth byte is the NAL header: 0x65 has type 5, an IDR slice, and 0x41 has type 1, a
        // slice of another picture. Mode 2 treats a gap differently for the two.
        const std::uint8_t start[] = {0, 0, 0, 1, std::uint8_t(p.kind == 1 ? 0x65 : 0x41)};
        std::copy(std::begin(start), std::end(start), b.begin());
    }
    // The fill repeats every 32 numbers, so the full sequence number goes behind the start code:
    // 258 is stored as 1, 2. Bodies under 7 bytes go without it.
    if (b.size() >= 7) {
        b[5] = std::uint8_t(p.seq >> 8);
        b[6] = std::uint8_t(p.seq);
    }
    return b;
}

Bytes payloadOf(const Packet& p, bool withHeader) {
    Bytes out;
    // Of the eight header bytes just the seventh varies: 0x20 is the frame start bit. The codec
    // bytes begin right behind the header.
    if (withHeader) out = {0x00, 0x2B, 0x01, 0x5A, 0xA5, 0x01, std::uint8_t(p.header == kStart ? 0x20 : 0x00), 0x00};
    const Bytes b = body(p);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Hands over one packet. The timestamp is the ts argument, not p.ts, so a caller that wants the
// packet's own must pass it. The payload dies on return, so a frame joined from several packets
// depends on the assembler having copied each one.
bool feed(VideoFrameAssembler& a, const Packet& p, bool withHeader, std::uint32_t tick, std::uint32_t ts = 0) {
    Bytes payload = payloadOf(p, withHeader);
    VideoPacketView v{0x11223344, 96, p.seq, ts, p.marker, payload.data(), payload.size(), payload.size() + 12};
    return a.AcceptPacket(v, tick);
}

// A datagram of the rig's packetiser as the receive thread hands it over.
bool feedDatagram(VideoFrameAssembler& a, Bytes& d, std::uint32_t tick) {
    // The payload begins after the fixed 12-byte RTP header, and the last field of the view is the
    // size of the whole datagram.
    const auto h = vq::sdk::rtp::parseRtpHeader(d.data());
    VideoPacketView v{h.ssrc, h.payloadType, h.seq, h.timeStamp, h.marker, d.data() + 12, d.size() - 12, d.size()};
    return a.AcceptPacket(v, tick);
}

// One row of the table: a packet stream under one assemble mode, the frames that must come out and
// the counters it must leave.
struct SequenceCase {
    const char* what;
    int32_t mode;
    bool header; // packets carry the private header (kNone packets then get none either way)
    std::vector<Packet> packets;
    std::vector<std::vector<std::uint16_t>> frames; // the packets each delivered frame joins
    // missing counts holes in the numbering. lost adds the held fragments thrown away and packets
    // discarded while out of step, but not the packet that revealed the gap. For 1, 2, 4, 5, 6, 7
    // in mode 0 with the next start at 6, it is hole 3, fragments 1 and 2, and packet 5: four.
    std::uint64_t missing, lost, duplicates, late, damaged;
};

TEST(VideoFrameAssembler, SequenceSyncAndModeTable) {
    // One byte over the limit: a 2000-byte body is accepted in a later row. The limit applies to
    // the bytes behind the private header, since that row's payload is 2008 bytes with it.
    const Packet big{2, false, kCont, 0, 2001};
    // On a gap inside a frame, mode 0 drops the frame and mode 1 keeps it. Mode 2 drops key
    // frames, and other frames when the timestamp changed across the gap. After a drop, streams
    // with the private header wait for a frame start, and those without it for a marker. A late
    // packet two or more behind becomes the new reference: after 98, packet 101 leaves 101 - 98 -
    // 1 = 2 missing, although 100 had arrived.
    const std::vector<SequenceCase> cases = {
        {"65535 then 0 is no gap",
         0,
         true,
         {{65534, false, kStart}, {65535, false, kCont}, {0, true, kCont}},
         {{65534, 65535, 0}},
         0,
         0,
         0,
         0,
         0},
        {"65534 then 1 loses two; mode 0 drops the frame and waits for a start",
         0,
         true,
         {{65533, false, kStart}, {65534, false, kCont}, {1, true, kCont}, {2, true, kStart}},
         {{2}},
         2,
         4,
         0,
         0,
         1},
        {"65534 then 1 in mode 1 keeps the frame",
         1,
         true,
         {{65533, false, kStart}, {65534, false, kCont}, {1, true, kCont}, {2, true, kStart}},
         {{65533, 65534, 1}, {2}},
         2,
         2,
         0,
         0,
         0},
        {"100, 98, 101: 98 is dropped and becomes the reference, 101 counts 2 missing",
         1,
         true,
         {{100, false, kStart}, {98, false, kCont}, {101, true, kCont}},
         {{100, 101}},
         2,
         2,
         0,
         1,
         0},
        {"one behind is dropped and stays no reference",
         1,
         true,
         {{100, false, kStart}, {99, false, kCont}, {101, true, kCont}},
         {{100, 101}},
         0,
         0,
         0,
         1,
         0},
        {"0 after 65535 was the last is no gap, 65535 after 0 is late",
         1,
         true,
         {{65535, false, kStart}, {0, false, kCont}, {65535, false, kCont}, {1, true, kCont}},
         {{65535, 0, 1}},
         0,
         0,
         0,
         1,
         0},
        {"a duplicate is dropped",
         0,
         true,
         {{10, false, kStart}, {10, false, kStart}, {11, true, kCont}},
         {{10, 11}},
         0,
         0,
         1,
         0,
         0},
        {"mode 0 without header: a gap drops the frame, its marker keeps step",
         0,
         false,
         {{1, false, kStart}, {2, false, kCont}, {4, true, kCont}, {5, false, kStart}, {6, true, kCont}},
         {{5, 6}},
         1,
         3,
         0,
         0,
         1},
        {"mode 0 with header: after a gap the next frame start resynchronises",
         0,
         true,
         {{1, false, kStart},
          {2, false, kCont},
          {4, true, kCont},
          {5, false, kCont},
          {6, false, kStart},
          {7, true, kCont}},
         {{6, 7}},
         1,
         4,
         0,
         0,
         1},
        {"mode 0: a frame lost whole between two keeps the next one, whose start follows the gap",
         0,
         true,
         {{1, true, kStart}, {3, true, kStart}},
         {{1}, {3}},
         1,
         1,
         0,
         0,
         0},
        {"mode 0: a frame that lost its end is dropped, the frame start after the gap begins whole",
         0,
         true,
         {{1, false, kStart}, {2, false, kCont}, {4, false, kStart}, {5, true, kCont}},
         {{4, 5}},
         1,
         3,
         0,
         0,
         1},
        {"mode 1 never drops for a gap",
         1,
         true,
         {{1, false, kStart}, {2, false, kCont}, {4, true, kCont}, {5, true, kStart}},
         {{1, 2, 4}, {5}},
         1,
         1,
         0,
         0,
         0},
        {"mode 1 without header never drops for a gap",
         1,
         false,
         {{1, false, kStart}, {3, true, kCont}, {4, true, kStart}},
         {{1, 3}, {4}},
         1,
         1,
         0,
         0,
         0},
        {"mode 2: a gap drops a key frame",
         2,
         true,
         {{1, false, kStart, 1}, {2, false, kCont}, {4, true, kCont}, {5, true, kStart}},
         {{5}},
         1,
         3,
         0,
         0,
         1},
        {"mode 2: a gap keeps another frame",
         2,
         true,
         {{1, false, kStart, 0}, {2, false, kCont}, {4, true, kCont}, {5, true, kStart}},
         {{1, 2, 4}, {5}},
         1,
         1,
         0,
         0,
         0},
        {"mode 2: a frame that lost its end is dropped, the frame start after the gap begins whole",
         2,
         true,
         {{1, false, kStart, 0}, {2, false, kCont}, {4, false, kStart, 0, 16, 3600}, {5, true, kCont, 0, 16, 3600}},
         {{4, 5}},
         1,
         3,
         0,
         0,
         1},
        {"mode 2: a frame that lost its end and the next one's start joins neither, the next start begins whole",
         2,
         true,
         {{1, false, kStart, 0},
          {2, false, kCont},
          {5, false, kCont, 0, 16, 3600},
          {6, true, kCont, 0, 16, 3600},
          {7, true, kStart, 0, 16, 7200}},
         {{7}},
         2,
         5,
         0,
         0,
         1},
        {"mode 2 without header: a gap into another timestamp drops the frame, its marker keeps step",
         2,
         false,
         {{1, false, kStart, 0}, {3, true, kCont, 0, 16, 3600}, {4, true, kStart, 0, 16, 7200}},
         {{4}},
         1,
         2,
         0,
         0,
         1},
        {"mode 2 without header: a gap drops a key frame, its marker keeps step",
         2,
         false,
         {{1, false, kStart, 1}, {3, true, kCont}, {4, true, kStart}},
         {{4}},
         1,
         2,
         0,
         0,
         1},
        {"with header in mode 0, packets before the first frame start are lost",
         0,
         true,
         {{7, false, kCont}, {8, true, kCont}, {9, false, kStart}, {10, true, kCont}},
         {{9, 10}},
         0,
         2,
         0,
         0,
         0},
        {"with header in mode 2, likewise", 2, true, {{7, true, kCont}, {8, true, kStart}}, {{8}}, 0, 1, 0, 0, 0},
        {"without header in mode 0 the first packet is in step",
         0,
         false,
         {{7, false, kCont}, {8, true, kCont}, {9, true, kStart}},
         {{7, 8}, {9}},
         0,
         0,
         0,
         0,
         0},
        {"with header in mode 1 the first packet is in step",
         1,
         true,
         {{7, false, kCont}, {8, true, kCont}},
         {{7, 8}},
         0,
         0,
         0,
         0,
         0},
        {"mode 1 out of step waits for a marker: an oversized payload drops the frame",
         1,
         true,
         {{1, false, kStart}, big, {3, false, kCont}, {4, true, kCont}, {5, false, kStart}, {6, true, kCont}},
         {{5, 6}},
         0,
         4,
         0,
         0,
         1},
        {"a payload of 2000 bytes is kept",
         0,
         true,
         {{1, false, kStart, 0, 2000}, {2, true, kCont}},
         {{1, 2}},
         0,
         0,
         0,
         0,
         0},
        {"other mode values act as mode 1",
         7,
         true,
         {{1, false, kStart}, {2, false, kCont}, {4, true, kCont}},
         {{1, 2, 4}},
         1,
         1,
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own pane and assembler, so the counters start from zero and no
        // reference number carries over.
        Pane pane;
        pane.state->assembleMode = c.mode;
        VideoFrameAssembler& a = pane.make();
        std::uint32_t tick = 1000;
        for (const auto& p : c.packets)
            feed(a, p, c.header && p.header != kNone, tick++, p.ts);
        const auto frames = pane.take();
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // The expected frame is the plain bodies joined in order. Equality therefore also
            // shows that the private headers were stripped from each fragment.
            Bytes want;
            for (std::uint16_t seq : c.frames[f])
                for (const auto& p : c.packets)
                    if (p.seq == seq) { // the first packet of that number
                        const Bytes b = body(p);
                        want.insert(want.end(), b.begin(), b.end());
                        break;
                    }
            EXPECT_EQ(frames[f], want) << "frame " << f;
        }
        const auto& s = a.Stats();
        EXPECT_EQ(s.missingPackets, c.missing);
        EXPECT_EQ(s.lostPackets, c.lost);
        EXPECT_EQ(s.duplicates, c.duplicates);
        EXPECT_EQ(s.latePackets, c.late);
        EXPECT_EQ(s.framesDamaged, c.damaged);
        EXPECT_EQ(a.PacketSeen(), true);
    }
}

// Checks the most fragments one frame may hold, from both sides of the limit.
TEST(VideoFrameAssembler, FragmentLimits) {
    struct Case {
        const char* what;
        std::size_t fragments;
        bool delivered;
    } cases[] = {{"1500 fragments make a frame", 1500, true}, {"1501 fragments are damage", 1501, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pane pane;
        VideoFrameAssembler& a = pane.make();
        // Each fragment has an 8-byte body, so the frame at the limit is 1500 * 8 = 12000 bytes.
        // The first packet carries the start bit and the last the marker.
        for (std::size_t i = 0; i < c.fragments; ++i)
            feed(a, {std::uint16_t(i + 1), i + 1 == c.fragments, i == 0 ? kStart : kCont, 0, 8}, true, 1000);
        // A one-packet frame follows, to show that the assembler is back in step after the
        // oversized one. That is why two frames are expected in one case and one in the other.
        feed(a, {std::uint16_t(c.fragments + 1), true, kStart}, true, 1000);
        const auto frames = pane.take();
        ASSERT_EQ(frames.size(), c.delivered ? 2u : 1u);
        if (c.delivered) {
            EXPECT_EQ(frames[0].size(), 1500u * 8);
        }
        // The whole oversized frame is counted as lost, the 1500 fragments held and the one that
        // went over.
        EXPECT_EQ(a.Stats().lostPackets, c.delivered ? 0u : 1501u);
        EXPECT_EQ(a.FragmentsHeld(), 0u);
    }
}

TEST(VideoFrameAssembler, CodecRule) {
    // The bytes at a frame's start and the codec they must select: 1 is H.264 and 0 is MPEG-4. The
    // rule for this choice differs from the decodable-start test: 00 00 01 20 selects H.264 here,
    // yet IsDecodableFrameStart accepts it as an MPEG-4 layer header.
    struct Case {
        const char* what;
        Bytes start;
        bool header;
        int32_t codec;
    } cases[] = {
        {"00 00 00 01 is H.264", {0, 0, 0, 1, 0x67}, true, 1},
        {"00 00 01 00 is MPEG-4", {0, 0, 1, 0x00}, true, 0},
        {"00 00 01 B6 (a VOP) is MPEG-4", {0, 0, 1, 0xB6}, true, 0},
        {"00 00 01 B0 (a VOS) is MPEG-4", {0, 0, 1, 0xB0}, true, 0},
        {"00 00 01 B3 (a GOV) is MPEG-4", {0, 0, 1, 0xB3}, true, 0},
        {"00 00 01 B7 is H.264", {0, 0, 1, 0xB7}, true, 1},
        {"00 00 01 20 is H.264 by the rule", {0, 0, 1, 0x20}, true, 1},
        {"00 00 01 B6 without header is MPEG-4", {0, 0, 1, 0xB6}, false, 0},
        {"no start code keeps the codec", {0, 0, 2, 0xB6}, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pane pane;
        VideoFrameAssembler& a = pane.make();
        // First an MPEG-4 frame, then the case's frame start.
        Bytes vop = {0x00, 0x2B, 1, 0x5A, 0xA5, 1, 0x20, 0, 0, 0, 1, 0xB6, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        VideoPacketView v{1, 96, 1, 0, true, vop.data(), vop.size(), vop.size() + 12};
        a.AcceptPacket(v, 1000);
        // Every row starts from MPEG-4, so a result of 1 proves a switch, and the row without a
        // start code shows that the codec in use is kept.
        ASSERT_EQ(a.CodecInUse(), 0);
        Bytes p = c.header ? Bytes{0x00, 0x2B, 1, 0x5A, 0xA5, 1, 0x20, 0} : Bytes{};
        p.insert(p.end(), c.start.begin(), c.start.end());
        // Twelve filler bytes follow the start, so the frame is longer than the bare start code.
        // The filler contains no zeros and cannot form another one.
        p.resize(p.size() + 12, 0x55);
        VideoPacketView w{1, 96, 2, 0, true, p.data(), p.size(), p.size() + 12};
        a.AcceptPacket(w, 1001);
        EXPECT_EQ(a.CodecInUse(), c.codec);
    }
}

TEST(VideoFrameAssembler, DecodableFrameStarts) {
    // An H.264 start needs a sequence parameter set, NAL type 7: 0x67 and 0x27 both give 7 under
    // the mask 0x1F, while 0x65 gives 5. For MPEG-4, codes 0x00 to 0x2F count. Leading 0xB0 and
    // 0xB5 headers are passed over to look for them, but a VOP (0xB6) met first ends the search
    // with 0.
    struct Case {
        Bytes frame;
        int32_t decodable;
    } cases[] = {
        {{0, 0, 0, 1, 0x67, 0x42}, 1},
        {{0, 0, 0, 1, 0x65, 0x88}, 0},
        {{0, 0, 1, 0x67, 0x42}, 1},
        {{0, 0, 1, 0x27, 0x42}, 1},
        {{0, 0, 1, 0x00, 0x00}, 1},
        {{0, 0, 1, 0x20, 0x00}, 1},
        {{0, 0, 1, 0x2F, 0x00}, 1},
        {{0, 0, 1, 0x30, 0x00}, 0},
        {{0, 0, 1, 0xB6, 0x10}, 0},
        {{0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08}, 1},
        {{0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0x20, 0x08}, 1},
        {{0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB6, 0x10, 0, 0, 1, 0x20, 0x08}, 0},
        {{0, 0, 1, 0xB0, 0x01}, 0},
        {{0, 0, 1, 0x00}, 0}, // not longer than 4 bytes
        {{0, 1, 0, 0, 1, 0x67}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDecodableFrameStart(c.frame.data(), c.frame.size()), c.decodable)
            << ::testing::PrintToString(c.frame);
    // A null pointer gives 0 even with a length that would otherwise be long enough.
    EXPECT_EQ(IsDecodableFrameStart(nullptr, 8), 0);
}

TEST(VideoFrameAssembler, TimestampDeltas) {
    struct Case {
        // video picks the 90 kHz function, otherwise the 8 kHz one. With plain set the result is
        // the bare difference, 3600 / 90 = 40 ms. With it clear the result is averaged with the
        // previous delta: (40 + 20) / 2 = 30. A timestamp that went back gives 0 in either case,
        // without averaging.
        bool video;
        std::uint32_t now, old;
        int32_t previous, plain, ms;
    } cases[] = {
        {true, 3600, 0, 0, 1, 40},
        {true, 0, 3600, 0, 1, 0},
        {true, 3600, 0, 20, 0, 30},
        {true, 3600, 3600, 9, 1, 0},
        {true, 0xFFFFFFFF, 0, 0, 1, 47721858},
        {false, 160, 0, 0, 1, 20},
        {false, 160, 0, 10, 0, 15},
        {false, 100, 200, 5, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ((c.video ? TimestampDeltaMs90k : TimestampDeltaMs8k)(c.now, c.old, c.previous, c.plain), c.ms)
            << c.now << " " << c.old;
}

TEST(VideoFrameAssembler, LossPercentPerWindow) {
    Pane pane;
    pane.state->assembleMode = 1;
    VideoFrameAssembler& a = pane.make();
    // Window one: 8 packets arrive, 2 are missing; the packet after 3000 ms publishes 2 / 11.
    std::uint16_t seq = 1;
    // Numbers 4 and 5 are skipped but still use up their turn, so the next arrival, 6, reveals a
    // gap of two.
    for (int i = 0; i < 10; ++i, ++seq) {
        if (seq == 4 || seq == 5) continue;
        feed(a, {seq, (seq % 2) == 0, kStart}, true, 1000 + std::uint32_t(i));
    }
    EXPECT_EQ(pane.state->lossPercent, 0);
    feed(a, {seq++, false, kStart}, true, 1000 + 3000); // not more than 3000 ms yet
    EXPECT_EQ(pane.state->lossPercent, 0);
    feed(a, {seq++, true, kCont}, true, 1000 + 3001);
    // Twelve is the range from 1 to 12: ten arrivals, including the packet that publishes, and the
    // two missing. The division is in integers, so 200 / 12 gives 16.
    EXPECT_EQ(pane.state->lossPercent, 2 * 100 / 12);
    // Publishing starts a new window, so the expected count is back at zero.
    EXPECT_EQ(a.WindowExpected(), 0);
    // Window two: one of ten packets missing, published by the packet after 3000 ms as 1 / 11.
    for (int i = 0; i < 10; ++i) {
        if (i == 4) {
            ++seq;
            continue;
        }
        // No packet here has the marker, so the frame stays open past the end of this window.
        // Window three relies on that.
        feed(a, {seq++, false, i == 0 ? kStart : kCont}, true, 4100);
    }
    feed(a, {seq++, false, kCont}, true, 7102);
    // Nine arrivals, one missing and the publishing packet make 11, and 100 / 11 gives 9.
    EXPECT_EQ(pane.state->lossPercent, 1 * 100 / 11);
    // Window three: the long frame completes in it with more packets than the window expected, and
    // one was missing: published as 0.
    seq++;
    // The marker completes a frame of eleven packets, most of them received in the window before,
    // while this window has seen one arrival and one gap.
    feed(a, {seq++, true, kCont}, true, 7103);
    EXPECT_GT(a.WindowUsed(), a.WindowExpected());
    EXPECT_EQ(a.WindowLost(), 1);
    // 10200 - 7102 is 3098 ms, enough to publish. More packets used than expected would make the
    // share meaningless, so it comes out as 0 despite the missing one.
    feed(a, {seq++, true, kStart}, true, 10200);
    EXPECT_EQ(pane.state->lossPercent, 0);
}

TEST(VideoFrameAssembler, PresentationTicks) {
    struct Case {
        const char* what;
        // With buffering off the first frame is shown 500 ms after completion: 1000 gives 1500.
        // Later frames add the timestamp step to the previous presentation tick, 3600 / 90 = 40
        // ms, so the third is due at 1580 although it completed at 1100. With buffering on, a
        // timestamp that goes back starts again from completion plus the buffer: 1050 + 1000 =
        // 2050.
        int32_t bufferingOn, bufferingMs;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> feeds; // (tick, RTP timestamp)
        std::vector<std::pair<std::uint32_t, std::uint32_t>> want;  // (completion, presentation)
    } cases[] = {
        {"buffering off: 500 ms after completion, then by the timestamps",
         0,
         0,
         {{1000, 0}, {1010, 3600}, {1100, 7200}},
         {{1000, 1500}, {1010, 1540}, {1100, 1580}}},
        {"buffering 1000 ms; a timestamp going back restarts",
         1,
         1000,
         {{1000, 90000}, {1040, 93600}, {1050, 3600}},
         {{1000, 2000}, {1040, 2040}, {1050, 2050}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pane pane;
        pane.state->videoBufferingOn = c.bufferingOn;
        pane.state->videoBufferingMs = c.bufferingMs;
        VideoFrameAssembler& a = pane.make();
        std::uint16_t seq = 1;
        for (const auto& f : c.feeds)
            feed(a, {seq++, true, kStart}, true, f.first, f.second);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ticks;
        EXPECT_EQ(pane.take(&ticks).size(), c.want.size());
        EXPECT_EQ(ticks, c.want);
        // The record keeps the last presentation tick and timestamp, the two values from which the
        // next frame's tick is worked out.
        EXPECT_EQ(pane.state->videoLastPresentationTick, c.want.back().second);
        EXPECT_EQ(pane.state->videoLastTimestamp, c.feeds.back().second);
    }
}

TEST(VideoFrameAssembler, NoDisplayAndFullList) {
    Pane pane;
    VideoFrameAssembler& a = pane.make();
    std::uint16_t seq = 1;
    // 302 one-packet frames are fed and none is taken, so the last two find the list full and are
    // dropped while the queued ones stay.
    for (int i = 0; i < 302; ++i)
        feed(a, {seq++, true, kStart}, true, 1000);
    EXPECT_EQ(ListGetCount(pane.lists[0]), VideoFrameAssembler::kFrameListLimit);
    EXPECT_EQ(a.Stats().framesListFull, 2u);
    pane.state->videoPlaybackOn = 0; // frames are freed and the list is cleared
    // Set by hand, since this pane has no decoder slot. It shows that clearing the list for lack
    // of display leaves the flag alone.
    pane.state->decoderReady = 1;
    feed(a, {seq++, true, kStart}, true, 1000);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 0);
    EXPECT_EQ(pane.state->decoderReady, 1);
    EXPECT_EQ(a.Stats().framesNoDisplay, 1u);
    pane.state->videoPlaybackOn = 1;
    // noDisplay is enough by itself to keep frames out of the list, even with playback on.
    pane.state->noDisplay = 1;
    feed(a, {seq++, true, kStart}, true, 1000);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 0);
    EXPECT_EQ(a.Stats().framesNoDisplay, 2u);
}

// Frame i is 100 + 37 * i bytes long with its own fill value, so mixed-up or cut frames show in a
// comparison. Frame 0 opens with a sequence parameter set (0x67), which is what makes the stream
// count as having a key frame.
vq::peers::EncodedFrame syntheticFrame(int i) {
    vq::peers::EncodedFrame f;
    f.data.assign(100 + std::size_t(i) * 37, std::uint8_t(0x30 + i));
    const std::uint8_t start[] = {0, 0, 0, 1, std::uint8_t(i == 0 ? 0x67 : 0x41)};
    std::copy(std::begin(start), std::end(start), f.data.begin());
    f.key = i == 0;
    return f;
}

TEST(VideoFrameAssembler, HeaderDecryption) {
    const std::array<std::uint8_t, 8> keyA = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const std::array<std::uint8_t, 8> keyB = {0x00, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33};
    std::vector<vq::peers::EncodedFrame> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(syntheticFrame(i));
    // Packetises the same frames under a given key. The frames must then come out identical for
    // both keys, whatever the encryption did to their packets.
    auto packets = [&](const std::array<std::uint8_t, 8>& key, std::uint16_t firstSeq) {
        vq::peers::SenderOptions o;
        o.payloadType = 96;
        o.startBit = vq::peers::StartBit::FrameStart;
        o.desKey = key;
        o.encryptFrom = 32;
        o.maxPayload = 120;
        o.firstSeq = firstSeq;
        return vq::peers::CameraMediaSender(o).packetise(frames);
    };

    Pane pane;
    pane.state->videoEncrypted = 1;
    pane.state->keyReady = 0;
    VideoFrameAssembler& a = pane.make();
    auto first = packets(keyA, 1);
    // With encryption on and no key ready, every packet is refused. It still counts as seen, but
    // reaches neither the list nor the key-frame test.
    for (auto& d : first)
        EXPECT_FALSE(feedDatagram(a, d, 1000));
    EXPECT_TRUE(a.PacketSeen());
    EXPECT_FALSE(a.KeyFrameSeen());
    EXPECT_EQ(a.Stats().droppedNoKey, first.size());
    EXPECT_TRUE(pane.take().empty());

    // The key arrives; then the camera changes to a key that, as a text, equals the first (both
    // begin with a zero byte): it is renewed all the same.
    std::uint16_t seq = 1;
    // Numbering starts again at 1, the numbers the refused packets had. All the frames are still
    // expected, so those refused packets must not make these look like duplicates.
    for (const auto* key : {&keyA, &keyB}) {
        {
            pane.state->keyReady = 1;
            // The key bytes also serve as the initialisation vector, so both fields have to change
            // together.
            std::copy(key->begin(), key->end(), pane.state->desKey);
            std::copy(key->begin(), key->end(), pane.state->desIv);
        }
        auto stream = packets(*key, seq);
        // The second stream carries on from the first one's last number, so the change of key
        // comes without a gap.
        seq = std::uint16_t(seq + stream.size());
        for (auto& d : stream)
            feedDatagram(a, d, 1000);
        const auto got = pane.take();
        ASSERT_EQ(got.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_EQ(got[i], frames[i].data) << "frame " << i;
    }
    // One decryptor for each key: it is kept from packet to packet and replaced when the key bytes
    // differ.
    EXPECT_EQ(a.Stats().decryptorsMade, 2u);
    EXPECT_TRUE(a.KeyFrameSeen());
}

TEST(VideoFrameAssembler, DecoderSlotFollowsCodecAndSize) {
    Pane pane(true);
    pane.state->assembleMode = 1;
    VideoFrameAssembler& a = pane.make();
    std::uint16_t seq = 1;
    for (int i = 0; i < 3; ++i)
        feed(a, {seq++, true, kStart}, true, 1000);
    // The first frame creates the decoder in the pane's slot, and the two after it reuse it
    // because codec and size are unchanged.
    ASSERT_NE(pane.decoders[0], nullptr);
    EXPECT_EQ(a.Stats().decodersMade, 1u);
    EXPECT_EQ(pane.state->decoderReady, 1);
    EXPECT_EQ(pane.state->videoCodec, 1);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 3);

    // Another output size: rebuilt, the list kept. Sizes below 1 keep the current ones.
    pane.state->decoderWidth = 320;
    pane.state->decoderHeight = 4; // raised to 8
    feed(a, {seq++, true, kStart}, true, 1000);
    EXPECT_EQ(a.Stats().decodersMade, 2u);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 4);
    pane.state->decoderWidth = 0;
    pane.state->decoderHeight = -1;
    feed(a, {seq++, true, kStart}, true, 1000);
    EXPECT_EQ(a.Stats().decodersMade, 2u);
    EXPECT_EQ(a.Stats().listClears, 0u);

    // An MPEG-4 frame: the list is cleared and the decoder rebuilt.
    Bytes vop = {0x00, 0x2B, 1, 0x5A, 0xA5, 1, 0x20, 0, 0, 0, 1, 0xB6, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VideoPacketView v{1, 96, seq++, 0, true, vop.data(), vop.size(), vop.size() + 12};
    a.AcceptPacket(v, 1000);
    // Queued H.264 frames would be useless to an MPEG-4 decoder, so the list is emptied before the
    // new frame goes in. That leaves a count of one.
    EXPECT_EQ(a.Stats().decodersMade, 3u);
    EXPECT_EQ(a.Stats().listClears, 1u);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 1); // only the MPEG-4 frame
    EXPECT_EQ(pane.state->videoCodec, 0);
    EXPECT_EQ(pane.state->decoderReady, 1);

    // The assembler's end destroys the decoder and empties the slot.
    pane.assembler.reset();
    EXPECT_EQ(pane.decoders[0], nullptr);
    EXPECT_EQ(pane.state->decoderReady, 0);
}

// As the surface stores a pane's decoder output size (the caller holds the pane mutex): a changed
// size clears decoder-ready for the receive thread to rebuild.
void surfaceSize(Pane& pane, std::int32_t width, std::int32_t height) {
    // The record's own mutex is taken inside the pane mutex that the caller holds. Code that needs
    // both must keep this order, or two threads can block each other.
    WaitForSingleObject(pane.state->mutex, INFINITE);
    if (pane.state->decoderWidth != width || pane.state->decoderHeight != height) pane.state->decoderReady = 0;
    pane.state->decoderWidth = width;
    pane.state->decoderHeight = height;
    ReleaseMutex(pane.state->mutex);
}

// Whether a thread of this process sleeps (is blocked in a wait).
bool sleeping(pid_t tid) {
    // The kernel's line reads like "123 (a name) S 1 ...". If the thread has gone, the file cannot
    // be opened, the line stays empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The thread name may itself contain spaces or brackets, so the search runs from the end for
    // the last closing one. The state letter stands two characters further on.
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// What the second thread needs to feed one packet. tid stays 0 until that thread runs, and it is
// atomic because the test thread polls it meanwhile.
struct Feeder {
    VideoFrameAssembler* assembler;
    std::uint16_t seq;
    std::atomic<pid_t> tid{0};
};

DWORD WINAPI feedOne(LPVOID argument) {
    auto* f = static_cast<Feeder*>(argument);
    // The id is published before the feed, since the feed is expected to block and the test
    // watches this thread through it.
    f->tid = pid_t(syscall(SYS_gettid));
    feed(*f->assembler, {f->seq, true, kStart}, true, 1000);
    return 0;
}

// The display thread decodes at the record's size while decoder-ready is set. A size change that
// lands while the receive thread waits for the pane mutex to rebuild for the size before it must
// not leave the flag set on a decoder of that older size.
TEST(VideoFrameAssembler, DecoderReadyPromisesTheRecordsSize) {
    Pane pane(true);
    pane.state->assembleMode = 1;
    VideoFrameAssembler& a = pane.make();
    feed(a, {1, true, kStart}, true, 1000);
    ASSERT_EQ(a.DecoderWidth(), 176);
    ASSERT_EQ(pane.state->decoderReady, 1);

    // While the test holds the pane mutex, the feeding thread cannot rebuild the decoder and has
    // to stop at that point.
    ASSERT_EQ(WaitForSingleObject(pane.mutexes[0], 5000), DWORD(WAIT_OBJECT_0)); // the display thread's hold
    surfaceSize(pane, 320, 240);
    Feeder feeder{&a, 2};
    HANDLE thread = CreateThread(nullptr, 0, feedOne, &feeder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The next frame's packet has read 320 x 240 and waits for the pane mutex.
    bool waiting = false;
    // Polls for the blocked state about once a millisecond, for some five seconds at most, so a
    // thread that does not block fails the test instead of hanging it.
    for (int i = 0; i < 5000 && !waiting; ++i) {
        waiting = feeder.tid.load() != 0 && sleeping(feeder.tid.load());
        if (!waiting) Sleep(1);
    }
    EXPECT_TRUE(waiting);
    // This second change lands while the feeder waits with the older size in hand. Releasing the
    // pane mutex afterwards lets it go on and meet the newer one.
    surfaceSize(pane, 352, 288);
    ReleaseMutex(pane.mutexes[0]);
    // The thread must have ended before the checks: it uses the assembler and the feeder, which is
    // a local of this test.
    ASSERT_EQ(WaitForSingleObject(thread, 5000), DWORD(WAIT_OBJECT_0));
    CloseHandle(thread);

    EXPECT_EQ(pane.state->decoderReady, 1);
    EXPECT_EQ(a.DecoderWidth(), 352);
    EXPECT_EQ(a.DecoderHeight(), 288);
    // One decoder for 176 x 144 and one for 352 x 288. None was built for the size in between, so
    // the size is read again once the mutex is held.
    EXPECT_EQ(a.Stats().decodersMade, 2u);
}

// Full screen and back before the next frame: the size in the record is the decoder's again, but
// the flag was cleared on the way. The decoder is kept and the flag set again.
TEST(VideoFrameAssembler, AFlagClearedForASizeThatCameBackIsSetAgain) {
    Pane pane(true);
    pane.state->assembleMode = 1;
    VideoFrameAssembler& a = pane.make();
    feed(a, {1, true, kStart}, true, 1000);
    ASSERT_EQ(pane.state->decoderReady, 1);
    ASSERT_EQ(WaitForSingleObject(pane.mutexes[0], 5000), DWORD(WAIT_OBJECT_0));
    surfaceSize(pane, 320, 240);
    // The way back differs from the stored 320 x 240 too, so this call also clears the flag
    // although it restores the decoder's own size.
    surfaceSize(pane, 176, 144);
    ReleaseMutex(pane.mutexes[0]);
    ASSERT_EQ(pane.state->decoderReady, 0);

    feed(a, {2, true, kStart}, true, 1000);
    EXPECT_EQ(pane.state->decoderReady, 1);
    // The size matches again, so the frame brings back the flag without a rebuild, and both frames
    // remain queued.
    EXPECT_EQ(a.Stats().decodersMade, 1u);
    EXPECT_EQ(a.DecoderWidth(), 176);
    EXPECT_EQ(ListGetCount(pane.lists[0]), 2);
}

TEST(VideoFrameAssembler, CreateNeedsItsRecords) {
    Pane pane;
    // Either record missing gives a null result instead of a half-made assembler. A null label is
    // accepted, as the third call shows.
    EXPECT_EQ(CreateVideoFrameAssembly({nullptr, pane.state.get(), 0, "x"}), nullptr);
    EXPECT_EQ(CreateVideoFrameAssembly({&pane.call, nullptr, 0, "x"}), nullptr);
    auto made = CreateVideoFrameAssembly({&pane.call, pane.state.get(), 0, nullptr});
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->PacketSeen());
    EXPECT_FALSE(made->KeyFrameSeen());
}

} // namespace
