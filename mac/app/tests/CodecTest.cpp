// The codec functions against the bare libraries: pictures of ffmpeg-made clips through a
// decoder of another size equal libavcodec + sws_scale with the same method; the tables hold
// their indexes; the scaler is made again only when the stream's geometry changes.
#include "app/codec/Codec.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vq::app::codec;
using vq::peers::BareDecoder;
using vq::peers::ClipOptions;
using vq::peers::Codec;
using vq::peers::EncodedFrame;
using vq::peers::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;
// The bare path and the codec functions must scale with the same method. The tests compare
// pictures byte for byte, so a change of method in the codec needs the same change here.
constexpr int kScaleFlags = SWS_FAST_BILINEAR;

// The EXPECT checks let the helper carry on, so a failed clip comes back as an empty or short
// list, and a test that indexes it must assert the size first. The file name depends on the codec
// alone, so two H.264 clips need two directories.
std::vector<EncodedFrame> clipFrames(TempDir& dir, const ClipOptions& options) {
    const std::string path = dir.file(options.codec == Codec::H264 ? "clip.h264" : "clip.m4v");
    std::vector<EncodedFrame> frames;
    EXPECT_TRUE(vq::peers::makeVideoClip(path, options));
    EXPECT_TRUE(vq::peers::readFrames(path, frames));
    EXPECT_EQ(frames.size(), static_cast<size_t>(options.frames));
    return frames;
}

// Owns one record for the length of a test. InitVDecode may give null, which the constructor
// passes on, so a test asserts the record before use. A copy would release the same record twice.
struct Decoder {
    Decoder(int32_t codeType, int w, int h, int32_t format = 0) : record(InitVDecode(codeType, w, h, format)) {}
    ~Decoder() {
        if (record) UnInitVDecode(record);
    }
    VDecodeRecord* record;
};

TEST(CodecTables, CodeTypesAndFormatIndexesAreHeldToTheTables) {
    struct Case {
        int32_t index;
        int32_t codec;
    };
    // Indexes below the table are held to its first entry and those above to its last: -1 and
    // INT32_MIN give MPEG-4, 2 and 9 give H.264. The first element names its type so that the
    // list's type can be deduced.
    for (const Case c : {Case{-1, AV_CODEC_ID_MPEG4},
                         {0, AV_CODEC_ID_MPEG4},
                         {1, AV_CODEC_ID_H264},
                         {2, AV_CODEC_ID_H264},
                         {9, AV_CODEC_ID_H264},
                         {INT32_MIN, AV_CODEC_ID_MPEG4}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(VDecodeIDFor(c.index), c.codec);
        Decoder d(c.index, 64, 48);
        ASSERT_NE(d.record, nullptr);
        EXPECT_EQ(d.record->codec->id, c.codec);
        EXPECT_TRUE(d.record->opened);
        EXPECT_EQ(d.record->scaler, nullptr); // none before the first picture
    }
    struct Format {
        int32_t index;
        int32_t pixelFormat;
        int bytes; // of a 64 x 48 output buffer
    };
    // The table runs from 0 to 3, so -5 becomes 0 and 9 becomes 3. For 3072 pixels, planar 4:2:0
    // takes 4608 bytes, RGB24 9216, and the two one-byte formats 3072 each.
    for (const Format f : {Format{-5, AV_PIX_FMT_YUV420P, 64 * 48 * 3 / 2},
                           {0, AV_PIX_FMT_YUV420P, 64 * 48 * 3 / 2},
                           {1, AV_PIX_FMT_RGB24, 64 * 48 * 3},
                           {2, AV_PIX_FMT_RGB8, 64 * 48},
                           {3, AV_PIX_FMT_BGR4_BYTE, 64 * 48},
                           {9, AV_PIX_FMT_BGR4_BYTE, 64 * 48}}) {
        SCOPED_TRACE(f.index);
        EXPECT_EQ(PixelFormatFor(f.index), f.pixelFormat);
        Decoder d(1, 64, 48, f.index);
        ASSERT_NE(d.record, nullptr);
        EXPECT_EQ(d.record->outputPixelFormat, f.pixelFormat);
        // An alignment of 1 means rows without padding. This holds the expected format to its size
        // in the library; the record's own buffer length is not read here.
        EXPECT_EQ(av_image_get_buffer_size(static_cast<AVPixelFormat>(f.pixelFormat), 64, 48, 1), f.bytes);
        // The frame's first plane starts at the buffer, so what is scaled into the frame is what
        // DecodeVideoFrame hands out as its picture.
        EXPECT_EQ(d.record->outputFrame->data[0], d.record->outputBuffer);
    }
}

TEST(CodecDecoder, SizesThatMakeNoBufferGiveNoDecoder) {
    // A zero side, a negative side and a product too large for an int byte count are each refused
    // with null, which leaves the caller nothing to release.
    for (const auto& [w, h] : {std::pair{0, 48}, {64, 0}, {-2, 48}, {INT32_MAX, INT32_MAX}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(InitVDecode(1, w, h, 0), nullptr);
    }
}

TEST(CodecDecoder, EmptyInputAndMissingRecordsFailAndTouchNothing) {
    EXPECT_EQ(UnInitVDecode(nullptr), -1);
    Decoder d(1, 64, 48);
    ASSERT_NE(d.record, nullptr);
    const uint8_t byte = 0;
    // Both outputs start with values no failure should leave behind, so the checks show that the
    // call itself wrote null and 0.
    uint8_t* picture = reinterpret_cast<uint8_t*>(1);
    int32_t consumed = 7;
    EXPECT_EQ(DecodeVideoFrame(d.record, &byte, 0, &picture, &consumed), -1);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(consumed, 0);
    // Input refused for its length never reaches the scaler: no source size is noted and none is
    // counted as made.
    EXPECT_EQ(d.record->scaler, nullptr);
    EXPECT_EQ(d.record->sourceWidth, 0);
    EXPECT_EQ(d.record->scalersMade, 0);
    EXPECT_EQ(DecodeVideoFrame(d.record, nullptr, 10, &picture, &consumed), -1);
    // The output pointers may be null too; a failing call must not write through them.
    EXPECT_EQ(DecodeVideoFrame(d.record, &byte, -1, nullptr, nullptr), -1);
    EXPECT_EQ(DecodeVideoFrame(nullptr, &byte, 1, &picture, &consumed), -1);
    EXPECT_EQ(picture, nullptr);
    // Garbage is a decoder error, and the record stays usable.
    const Bytes junk(64, 0xA5);
    EXPECT_EQ(DecodeVideoFrame(d.record, junk.data(), int32_t(junk.size()), &picture, &consumed), -1);
    EXPECT_EQ(picture, nullptr);
}

// The seed fixes the sequence, so a failing case can be repeated with the same bytes. Each byte is
// the low eight bits of one draw.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

// What the network can hand over: cut, flipped and made-up frames give -1 or a picture, never a
// crash, and the next key frame decodes as the bare path does.
TEST(CodecClips, DamagedFramesFailCleanlyAndTheNextKeyFrameDecodes) {
    for (const Codec codec : {Codec::H264, Codec::Mpeg4}) {
        SCOPED_TRACE(codec == Codec::H264 ? "H.264" : "MPEG-4");
        TempDir dir;
        const auto frames = clipFrames(dir, {codec, 176, 144, 6, 3, {}});
        ASSERT_EQ(frames.size(), 6u);
        Decoder d(codec == Codec::H264 ? 1 : 0, 176, 144);
        ASSERT_NE(d.record, nullptr);
        std::vector<Bytes> damaged;
        for (size_t i = 0; i < 3; ++i) {
            const Bytes& f = frames[i].data;
            damaged.emplace_back(f.begin(), f.begin() + long(f.size() / 2)); // cut
            Bytes flipped = f;
            // The first eight bytes stay whole and then every seventh is changed: 8, 15, 22 and so
            // on. The damage thus falls in the body of a frame that still begins as a real one.
            for (size_t k = 8; k < flipped.size(); k += 7)
                flipped[k] ^= 0x5A;
            damaged.push_back(flipped);
            damaged.push_back(randomBytes(f.size(), unsigned(i)));
        }
        // One record takes all nine inputs in a row, so state left by one damaged frame is carried
        // into the next, as in a live stream.
        for (const Bytes& b : damaged) {
            uint8_t* picture = nullptr;
            int32_t consumed = -1;
            const int32_t r = DecodeVideoFrame(d.record, b.data(), int32_t(b.size()), &picture, &consumed);
            // On 0 the picture must be the record's own buffer; on any failure it must be null
            // with consumed set to 0, which is why consumed starts at -1.
            EXPECT_TRUE(r == 0 ? picture == d.record->outputBuffer : picture == nullptr && consumed == 0);
        }
        // This decoder starts fresh while the record still carries the damage. Their pictures can
        // agree only if the key frame at index 3 makes the record independent of what came before.
        BareDecoder bare(codec, 176, 144, kScaleFlags);
        for (size_t i = 3; i < frames.size(); ++i) { // a key frame, then what follows it
            const auto& f = frames[i];
            ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
            uint8_t* picture = nullptr;
            ASSERT_EQ(DecodeVideoFrame(d.record, f.data.data(), int32_t(f.data.size()), &picture, nullptr), 0);
            EXPECT_TRUE(Bytes(picture, picture + bare.picture().size()) == bare.picture()) << "frame " << i;
        }
    }
}

// 640 x 480 clips through 1280 x 720 records: each picture equals the bare path's, at the
// record's size, and the scaler is made once.
TEST(CodecClips, PicturesAtTheRecordsSizeEqualBareLibavcodecAndSwscale) {
    for (const Codec codec : {Codec::H264, Codec::Mpeg4}) {
        SCOPED_TRACE(codec == Codec::H264 ? "H.264" : "MPEG-4");
        TempDir dir;
        const auto frames = clipFrames(dir, {codec, 640, 480, 8, 4, {}});
        Decoder d(codec == Codec::H264 ? 1 : 0, 1280, 720);
        ASSERT_NE(d.record, nullptr);
        BareDecoder bare(codec, 1280, 720, kScaleFlags);
        ASSERT_TRUE(bare.ok());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto& f = frames[i];
            ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
            uint8_t* picture = nullptr;
            int32_t consumed = 0;
            ASSERT_EQ(DecodeVideoFrame(d.record, f.data.data(), int32_t(f.data.size()), &picture, &consumed), 0);
            // Each call must take the whole frame and give its picture at once, so a clip whose
            // pictures come out late would fail here.
            EXPECT_EQ(consumed, int32_t(f.data.size()));
            // The same buffer is handed out every time, and the next decode overwrites it. A
            // picture must be compared or copied before the next call.
            ASSERT_EQ(picture, d.record->outputBuffer);
            // That is 1,382,400 bytes: 921,600 of luma and two chroma planes of 230,400 each.
            ASSERT_EQ(bare.picture().size(), size_t(1280 * 720 * 3 / 2));
            EXPECT_TRUE(Bytes(picture, picture + bare.picture().size()) == bare.picture());
        }
        // The source size is the stream's, not the 1280 x 720 given to InitVDecode.
        EXPECT_EQ(d.record->sourceWidth, 640);
        EXPECT_EQ(d.record->sourceHeight, 480);
        EXPECT_EQ(d.record->scalersMade, 1);
    }
}

TEST(CodecClips, ASizeChangeMakesTheScalerAgainOnceAndTheRestReuseIt) {
    TempDir small, large;
    const auto a = clipFrames(small, {Codec::H264, 176, 144, 4, 2, {}});
    const auto b = clipFrames(large, {Codec::H264, 320, 240, 4, 2, {}});
    Decoder d(1, 352, 288);
    ASSERT_NE(d.record, nullptr);
    BareDecoder bare(Codec::H264, 352, 288, kScaleFlags);
    struct Step {
        // Points into the clip vectors, which must neither change nor go away while the steps are
        // in use.
        const EncodedFrame* frame;
        int sourceWidth, scalers;
    };
    std::vector<Step> steps;
    for (const auto& f : a)
        steps.push_back({&f, 176, 1});
    for (const auto& f : b)
        steps.push_back({&f, 320, 2});
    // Going back to the first size counts a third scaler: the one made for 176 x 144 was not kept
    // when the stream moved to 320 x 240.
    for (const auto& f : a)
        steps.push_back({&f, 176, 3});
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& f = *steps[i].frame;
        ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
        uint8_t* picture = nullptr;
        ASSERT_EQ(DecodeVideoFrame(d.record, f.data.data(), int32_t(f.data.size()), &picture, nullptr), 0);
        EXPECT_TRUE(Bytes(picture, picture + bare.picture().size()) == bare.picture());
        EXPECT_EQ(d.record->sourceWidth, steps[i].sourceWidth);
        EXPECT_EQ(d.record->scalersMade, steps[i].scalers);
    }
}

// The bare conversion of a contiguous picture, as RescaleVideoFrame should give it.
Bytes bareRescale(const Bytes& in, int sw, int sh, AVPixelFormat sf, int dw, int dh, AVPixelFormat df) {
    Bytes out(size_t(av_image_get_buffer_size(df, dw, dh, 1)), 0);
    uint8_t* inData[4];
    int inLines[4];
    uint8_t* outData[4];
    int outLines[4];
    // The planes point into the caller's bytes without a copy. The alignment must match the one
    // used for the buffer sizes, or the planes would start elsewhere; a 176 x 144 4:2:0 picture
    // has them at 0, 25344 and 31680.
    av_image_fill_arrays(inData, inLines, in.data(), sf, sw, sh, 1);
    av_image_fill_arrays(outData, outLines, out.data(), df, dw, dh, 1);
    SwsContext* s = sws_getContext(sw, sh, sf, dw, dh, df, kScaleFlags, nullptr, nullptr, nullptr);
    EXPECT_NE(s, nullptr);
    sws_scale(s, inData, inLines, 0, sh, outData, outLines);
    sws_freeContext(s);
    return out;
}

TEST(CodecRescale, EqualsBareSwscaleForEachFormatPair) {
    struct Case {
        int sw, sh, sf, dw, dh, df;
    };
    // The pairs cover enlarging, shrinking and a change of format at the same size. Source index
    // -3 is held to 0 and destination 7 to 3, so RescaleVideoFrame must treat indexes as
    // PixelFormatFor does.
    for (const Case c : {Case{176, 144, 0, 352, 288, 0},
                         {320, 240, 0, 160, 120, 1},
                         {64, 48, 1, 128, 96, 0},
                         {64, 48, -3, 64, 48, 2},
                         {80, 60, 0, 80, 60, 7}}) {
        SCOPED_TRACE(std::to_string(c.sw) + " " + std::to_string(c.sf) + " -> " + std::to_string(c.dw) + " " +
                     std::to_string(c.df));
        const auto sf = static_cast<AVPixelFormat>(PixelFormatFor(c.sf));
        const auto df = static_cast<AVPixelFormat>(PixelFormatFor(c.df));
        const Bytes in = randomBytes(size_t(av_image_get_buffer_size(sf, c.sw, c.sh, 1)), unsigned(c.sw + c.df));
        // Zeroed like the bare path's output, so any byte the scaler leaves alone compares equal.
        Bytes out(size_t(av_image_get_buffer_size(df, c.dw, c.dh, 1)), 0);
        ASSERT_EQ(RescaleVideoFrame(in.data(), c.sw, c.sh, c.sf, out.data(), c.dw, c.dh, c.df), 0);
        EXPECT_TRUE(out == bareRescale(in, c.sw, c.sh, sf, c.dw, c.dh, df));
    }
}

TEST(CodecRescale, MissingBuffersFailAndImpossibleSizesLeaveTheDestination) {
    Bytes in(64 * 48 * 3 / 2, 0x40), out(64 * 48 * 3 / 2, 0x11);
    EXPECT_EQ(RescaleVideoFrame(nullptr, 64, 48, 0, out.data(), 64, 48, 0), -1);
    EXPECT_EQ(RescaleVideoFrame(in.data(), 64, 48, 0, nullptr, 64, 48, 0), -1);
    // An impossible size returns 0, just as a finished conversion does, while a missing buffer
    // returns -1. A result of 0 is therefore no proof that the destination was written; the 0x11
    // fill shows it was not.
    EXPECT_EQ(RescaleVideoFrame(in.data(), 0, 48, 0, out.data(), 64, 48, 0), 0);
    EXPECT_EQ(RescaleVideoFrame(in.data(), 64, 48, 0, out.data(), -64, 48, 0), 0);
    EXPECT_TRUE(out == Bytes(out.size(), 0x11));
}

} // namespace
