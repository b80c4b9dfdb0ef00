// The frame assembly on ffmpeg-made clips: packetised by the rig's sender (private header, header
// encryption by OpenSSL), fed in-process, taken from the pane's list and decoded with the pane's
// decoder as the display thread does. At the native size the pictures give `ffmpeg -f framemd5`'s
// hashes; at another size they equal bare libavcodec + sws_scale; loss and duplicates never put a
// damaged frame in the list; a codec switch clears the list, a size change does not.
#include "engine/VideoFrameAssembler.h"

#include "engine/FifoList.h"
#include "media/VDecode.h"
#include "mediaclips/MediaClips.h"
#include "rtpwire/RtpWire.h"

#include "AssemblyPane.h"
#include "SourceClips.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace vq::peers;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kScaleFlags = SWS_FAST_BILINEAR; // VDecode's scaling method
constexpr std::uint32_t kTimestampStep = 3600;

using vq::test::Clip;
using vq::test::clip;
using vq::test::nameOf;

struct CallbackFrame {
    int32_t length, codec, key, width, height, frameRate;
    std::uint32_t timestamp;
};

void recordCallback(const uint8_t*, int32_t length, int32_t codec, int32_t keyFrame, int32_t width, int32_t height,
                    int32_t, int32_t frameRate, uint32_t timestamp, void* argument) {
    static_cast<std::vector<CallbackFrame>*>(argument)->push_back(
        {length, codec, keyFrame, width, height, frameRate, timestamp});
}

// One pane with its decoder slot, as the control and the SIP thread set it up.
struct Pane : AssemblyPane {
    Pane(int w, int h) : AssemblyPane(w, h, "clip:") { state->frameRate = 25; }
    void feed(Bytes& d, std::uint32_t tick) {
        const auto h = vq::sdk::rtp::parseRtpHeader(d.data());
        VideoPacketView v{h.ssrc, h.payloadType, h.seq, h.timeStamp, h.marker, d.data() + 12, d.size() - 12, d.size()};
        assembler->AcceptPacket(v, tick);
    }
    // The display side: every queued frame in order, decoded with the pane's decoder.
    std::vector<ShownFrame> show(int w, int h) { return TakeAndDecodeFrames(lists[0], decoders[0], w, h); }
};

SenderOptions senderOptions(bool privateHeader, bool encrypted, std::uint16_t firstSeq = 1) {
    SenderOptions o;
    o.payloadType = 96;
    o.privateHeader = privateHeader;
    o.startBit = StartBit::FrameStart;
    if (encrypted) o.desKey = std::array<std::uint8_t, 8>{0x3C, 0x00, 0xA1, 0x5E, 0x77, 0x10, 0x00, 0xD2};
    o.encryptFrom = 32;
    o.maxPayload = 1200;
    o.firstSeq = firstSeq;
    o.timestampStep = kTimestampStep;
    return o;
}

void setKey(Pane& pane, const SenderOptions& o) {
    pane.state->videoEncrypted = o.desKey ? 1 : 0;
    pane.state->keyReady = 1;
    if (o.desKey) {
        std::copy(o.desKey->begin(), o.desKey->end(), pane.state->desKey);
        std::copy(o.desKey->begin(), o.desKey->end(), pane.state->desIv);
    }
}

struct Variant {
    const char* what;
    bool privateHeader, encrypted;
    int32_t mode;
};

TEST(VideoAssemblyClips, NativeSizeGivesTheFramemd5HashesKeyFlagsAndCallbackValues) {
    const Variant variants[] = {{"private header, encrypted, mode 0", true, true, 0},
                                {"private header, mode 2", true, false, 2},
                                {"no header, mode 1", false, false, 1}};
    const struct {
        Codec codec;
        int w, h, frames, gop;
    } sources[] = {{Codec::H264, 176, 144, 12, 5},  {Codec::H264, 320, 240, 12, 5},  {Codec::H264, 1280, 720, 6, 3},
                   {Codec::Mpeg4, 176, 144, 12, 5}, {Codec::Mpeg4, 320, 240, 12, 5}, {Codec::Mpeg4, 1280, 720, 6, 3}};
    for (const auto& src : sources) {
        const Clip& c = clip(src.codec, src.w, src.h, src.frames, src.gop);
        ASSERT_EQ(c.frames.size(), std::size_t(src.frames));
        for (const auto& v : variants) {
            SCOPED_TRACE(nameOf(c.options) + ", " + v.what);
            Pane pane(src.w, src.h);
            pane.state->assembleMode = v.mode;
            std::vector<CallbackFrame> calls;
            pane.state->videoCallback = recordCallback;
            pane.state->videoCallbackArgument = &calls;
            const SenderOptions o = senderOptions(v.privateHeader, v.encrypted);
            setKey(pane, o);
            auto datagrams = CameraMediaSender(o).packetise(c.frames);
            std::uint32_t tick = 5000;
            for (auto& d : datagrams)
                pane.feed(d, tick++);
            EXPECT_TRUE(pane.assembler->KeyFrameSeen());
            EXPECT_EQ(pane.state->videoCodec, src.codec == Codec::H264 ? 1 : 0);
            const auto shown = pane.show(src.w, src.h);
            ASSERT_EQ(shown.size(), c.frames.size());
            ASSERT_EQ(calls.size(), c.frames.size());
            for (std::size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i].frame, c.frames[i].data) << "frame " << i;
                ASSERT_FALSE(shown[i].picture.empty()) << "frame " << i;
                EXPECT_EQ(md5Hex(shown[i].picture.data(), shown[i].picture.size()), c.md5s[i]) << "frame " << i;
                EXPECT_EQ(shown[i].key, c.frames[i].key ? 1 : 0) << "frame " << i;
                EXPECT_EQ(calls[i].length, int32_t(c.frames[i].data.size()));
                EXPECT_EQ(calls[i].codec, src.codec == Codec::H264 ? 1 : 0);
                EXPECT_EQ(calls[i].key, c.frames[i].key ? 1 : 0) << "frame " << i;
                EXPECT_EQ(calls[i].width, src.w);
                EXPECT_EQ(calls[i].height, src.h);
                EXPECT_EQ(calls[i].frameRate, 25);
                EXPECT_EQ(calls[i].timestamp, std::uint32_t(i) * kTimestampStep);
            }
        }
    }
}

TEST(VideoAssemblyClips, LossAndDuplicatesKeepDamagedFramesOut) {
    for (Codec codec : {Codec::H264, Codec::Mpeg4}) {
        const Clip& c = clip(codec, 320, 240, 30, 6);
        SCOPED_TRACE(nameOf(c.options));
        SenderOptions o = senderOptions(true, true);
        o.maxPayload = 400; // several packets per frame
        o.dupRate = 0.05;
        o.seed = 7;
        const auto datagrams = CameraMediaSender(o).packetise(c.frames);
        std::vector<std::uint16_t> seqs;
        std::map<std::uint32_t, std::vector<std::uint16_t>> ofFrame;
        for (const auto& d : datagrams) {
            seqs.push_back(rtpSeq(d));
            ofFrame[vq::sdk::rtp::parseRtpHeader(d.data()).timeStamp / kTimestampStep].push_back(rtpSeq(d));
        }
        // Lost for good: the last packet of frame 2 (a P frame), the first of key frame 12 and a
        // middle one of frame 20.
        o.neverDeliver = {ofFrame[2].back(), ofFrame[12].front(), ofFrame[20][ofFrame[20].size() / 2]};
        SendCounters counters;
        const auto plan = sendPlan(seqs, o, &counters);
        ASSERT_GT(counters.dropped, 0);
        ASSERT_GT(counters.duplicated, 0);

        // The frames that lost a packet.
        std::set<std::size_t> sent, damaged;
        for (const auto& step : plan)
            sent.insert(step.begin(), step.end());
        for (std::size_t i = 0; i < datagrams.size(); ++i)
            if (!sent.count(i))
                damaged.insert(vq::sdk::rtp::parseRtpHeader(datagrams[i].data()).timeStamp / kTimestampStep);
        ASSERT_FALSE(damaged.empty());

        Pane pane(320, 240);
        pane.state->assembleMode = 0;
        setKey(pane, o);
        std::uint32_t tick = 1000;
        for (const auto& step : plan)
            for (std::size_t i : step) {
                Bytes d = datagrams[i];
                pane.feed(d, tick++);
            }
        EXPECT_EQ(pane.assembler->Stats().duplicates, std::uint64_t(counters.duplicated));
        EXPECT_GE(pane.assembler->Stats().framesDamaged, 1u);

        const auto shown = pane.show(320, 240);
        ASSERT_FALSE(shown.empty());
        // Each queued frame is a whole source frame, in order; no damaged one is among them.
        std::size_t next = 0;
        std::vector<std::size_t> index;
        for (const auto& s : shown) {
            while (next < c.frames.size() && c.frames[next].data != s.frame)
                ++next;
            ASSERT_LT(next, c.frames.size()) << "a queued frame is no source frame";
            EXPECT_FALSE(damaged.count(next)) << "damaged frame " << next << " was queued";
            index.push_back(next++);
        }
        // From a key frame on whose group arrived whole up to a frame, its picture is the source's.
        std::set<std::size_t> queued(index.begin(), index.end());
        int checked = 0;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const std::size_t i = index[k];
            std::size_t key = i;
            while (key > 0 && !c.frames[key].key)
                --key;
            bool whole = c.frames[key].key;
            for (std::size_t j = key; j <= i; ++j)
                whole = whole && queued.count(j);
            if (!whole) continue;
            ASSERT_FALSE(shown[k].picture.empty()) << "frame " << i;
            EXPECT_EQ(md5Hex(shown[k].picture.data(), shown[k].picture.size()), c.md5s[i]) << "frame " << i;
            ++checked;
        }
        EXPECT_GE(checked, 12);
    }
}

TEST(VideoAssemblyClips, CodecSwitchClearsTheListAndRebuilds) {
    const Clip& h264 = clip(Codec::H264, 176, 144, 12, 5);
    const Clip& mpeg4 = clip(Codec::Mpeg4, 176, 144, 12, 5);
    Pane pane(176, 144);
    SenderOptions o = senderOptions(true, true);
    setKey(pane, o);
    auto first = CameraMediaSender(o).packetise(h264.frames);
    o.firstSeq = std::uint16_t(1 + first.size());
    auto second = CameraMediaSender(o).packetise(mpeg4.frames);
    std::uint32_t tick = 1000;
    for (auto& d : first)
        pane.feed(d, tick++);
    EXPECT_EQ(ListGetCount(pane.lists[0]), int32_t(h264.frames.size()));
    EXPECT_EQ(pane.state->videoCodec, 1);
    for (auto& d : second)
        pane.feed(d, tick++);
    const auto& s = pane.assembler->Stats();
    EXPECT_EQ(s.decodersMade, 2u);
    EXPECT_EQ(s.listClears, 1u);
    EXPECT_EQ(pane.state->videoCodec, 0);
    EXPECT_EQ(pane.state->decoderReady, 1);
    const auto shown = pane.show(176, 144);
    ASSERT_EQ(shown.size(), mpeg4.frames.size()); // the H.264 frames went with the old decoder
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(md5Hex(shown[i].picture.data(), shown[i].picture.size()), mpeg4.md5s[i]) << "frame " << i;
}

TEST(VideoAssemblyClips, OutputSizeChangeRebuildsWithoutClearingAndEqualsSwsScale) {
    for (Codec codec : {Codec::H264, Codec::Mpeg4}) {
        const Clip& c = clip(codec, 320, 240, 12, 5);
        SCOPED_TRACE(nameOf(c.options));
        Pane pane(320, 240);
        const SenderOptions o = senderOptions(true, false);
        auto datagrams = CameraMediaSender(o).packetise(c.frames);
        std::uint32_t tick = 1000;
        for (std::size_t i = 0; i < datagrams.size(); ++i) {
            if (i == datagrams.size() / 2) { // the pane is resized
                pane.state->decoderWidth = 236;
                pane.state->decoderHeight = 176;
            }
            pane.feed(datagrams[i], tick++);
        }
        EXPECT_EQ(pane.assembler->Stats().decodersMade, 2u);
        EXPECT_EQ(pane.assembler->Stats().listClears, 0u);
        const auto shown = pane.show(236, 176);
        ASSERT_EQ(shown.size(), c.frames.size());
        BareDecoder bare(codec, 236, 176, kScaleFlags);
        ASSERT_TRUE(bare.ok());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            ASSERT_TRUE(bare.decode(c.frames[i].data.data(), c.frames[i].data.size()));
            EXPECT_EQ(shown[i].picture, bare.picture()) << "frame " << i;
        }
    }
}

} // namespace

namespace {

// A camera that opens its MPEG-4 stream with the visual object sequence and visual object headers
// before the layer: the key-frame test takes it, the decoder reads it, and the codec rule keeps
// MPEG-4 for every frame (a VOP start is no H.264 NAL header).
TEST(VideoAssemblyClips, Mpeg4OpeningWithVisualObjectSequence) {
    const Clip& c = clip(Codec::Mpeg4, 176, 144, 12, 5);
    std::vector<EncodedFrame> frames = c.frames;
    const Bytes vos = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09};
    frames[0].data.insert(frames[0].data.begin(), vos.begin(), vos.end());
    ASSERT_EQ(IsDecodableFrameStart(frames[0].data.data(), frames[0].data.size()), 1);
    ASSERT_EQ(IsDecodableFrameStart(frames[1].data.data(), frames[1].data.size()), 0);

    Pane pane(176, 144);
    const SenderOptions o = senderOptions(true, false);
    auto datagrams = CameraMediaSender(o).packetise(frames);
    std::uint32_t tick = 1000;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        pane.feed(datagrams[i], tick++);
        // The later frames open with a VOP: still MPEG-4, no rebuild, no clearing.
        EXPECT_EQ(pane.assembler->CodecInUse(), 0) << "packet " << i;
    }
    EXPECT_TRUE(pane.assembler->KeyFrameSeen());
    EXPECT_EQ(pane.assembler->Stats().decodersMade, 1u);
    EXPECT_EQ(pane.assembler->Stats().listClears, 0u);
    const auto shown = pane.show(176, 144);
    ASSERT_EQ(shown.size(), frames.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(md5Hex(shown[i].picture.data(), shown[i].picture.size()), c.md5s[i]) << "frame " << i;
}

// Without the key frame's start the stream is never taken as decodable.
TEST(VideoAssemblyClips, NoKeyFrameSeenWithoutADecodableStart) {
    const Clip& c = clip(Codec::H264, 176, 144, 12, 5);
    std::vector<EncodedFrame> frames(c.frames.begin() + 1, c.frames.begin() + 5); // P frames only
    Pane pane(176, 144);
    auto datagrams = CameraMediaSender(senderOptions(true, false)).packetise(frames);
    for (auto& d : datagrams)
        pane.feed(d, 1000);
    EXPECT_TRUE(pane.assembler->PacketSeen());
    EXPECT_FALSE(pane.assembler->KeyFrameSeen());
    EXPECT_EQ(ListGetCount(pane.lists[0]), 4);
}

} // namespace
