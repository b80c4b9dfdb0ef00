// VDecode against ffmpeg and the bare libraries: at the native size the pictures hash as
// `ffmpeg -f framemd5` does; at other sizes they equal libavcodec + sws_scale with the same
// method; rotations equal ffmpeg's filters byte for byte.
#include "media/VDecode.h"
#include "mediaclips/MediaClips.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace vq::peers;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The reference decoder and the direct swscale call below use the same flags; byte equality would
// break if they differed from the decoder's own.
constexpr int kScaleFlags = SWS_FAST_BILINEAR; // VDecode's scaling method

struct Clip {
    const char* name;
    ClipOptions options;
    // The table holds enlargements such as 176x144 to 352x288 and reductions such as 1280x720 to
    // 636x476, some of which also change the aspect ratio.
    int otherWidth, otherHeight; // an output size other than the stream's
};

const std::vector<Clip>& clips() {
    static const std::vector<Clip> c = {
        {"H.264 176x144", {Codec::H264, 176, 144, 12, 5, {}}, 352, 288},
        {"H.264 320x240", {Codec::H264, 320, 240, 12, 5, {}}, 236, 176},
        {"H.264 1280x720", {Codec::H264, 1280, 720, 8, 4, {}}, 636, 476},
        {"MPEG-4 176x144", {Codec::Mpeg4, 176, 144, 12, 5, {}}, 320, 240},
        {"MPEG-4 320x240", {Codec::Mpeg4, 320, 240, 12, 5, {}}, 642, 482},
        {"MPEG-4 1280x720", {Codec::Mpeg4, 1280, 720, 8, 4, {}}, 960, 540},
    };
    return c;
}

// Anything but H.264 counts as MPEG-4, so a further codec in the clip table needs a branch here.
std::int32_t codecOf(const ClipOptions& s) {
    return s.codec == Codec::H264 ? VDEC_CODEC_H264 : VDEC_CODEC_MPEG4;
}

// The folder is held beside the path, so the clip can still be read by path after makeClip
// returns, as the hash tests do.
struct ClipFiles {
    TempDir dir;
    std::string path;
    std::vector<EncodedFrame> frames;
};

// A failed ASSERT returns only from this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well. The frame count is checked because tests pair frames
// with hashes by index.
void makeClip(const ClipOptions& options, ClipFiles& out) {
    out.path = out.dir.file(options.codec == Codec::H264 ? "clip.h264" : "clip.m4v");
    ASSERT_TRUE(makeVideoClip(out.path, options));
    ASSERT_TRUE(readFrames(out.path, out.frames));
    ASSERT_EQ(out.frames.size(), static_cast<std::size_t>(options.frames));
}

// Owns the handle, so an ASSERT that leaves a test early still releases it. The handle is null
// when InitVDecode refuses, which each test checks before decoding.
struct Decoder {
    explicit Decoder(std::int32_t codec, int w, int h) : handle(InitVDecode(codec, w, h, VDEC_FORMAT_YUV420P)) {}
    ~Decoder() {
        if (handle) UnInitVDecode(handle);
    }
    VDEC_HANDLE handle;
};

// Feeds one encoded frame and copies the picture out of the pointer the decoder hands back. w and
// h must be the output size the decoder was opened with, as they set how many bytes are copied.
// Without a picture the result is empty, and the caller has to check for that or compare it.
Bytes decodeOne(VDEC_HANDLE d, const EncodedFrame& f, int w, int h) {
    std::uint8_t* picture = nullptr;
    // Starts at a value no frame length can equal, so a call that leaves it unset fails the check
    // below.
    std::int32_t used = -1;
    const auto len = static_cast<std::int32_t>(f.data.size());
    EXPECT_EQ(DecodeVideoFrameEx(d, f.data.data(), len, &picture, &used, 0), VDEC_OK);
    EXPECT_EQ(used, len);
    if (!picture) return {};
    return Bytes(picture, picture + VDecodePictureSize(w, h));
}

TEST(VDecodeClips, NativeSizeGivesTheFramemd5Hashes) {
    for (const auto& clip : clips()) {
        SCOPED_TRACE(clip.name);
        ClipFiles files;
        ASSERT_NO_FATAL_FAILURE(makeClip(clip.options, files));
        std::vector<std::string> hashes;
        ASSERT_TRUE(sourceFrameMd5s(files.path, hashes));
        ASSERT_EQ(hashes.size(), files.frames.size());
        const int w = clip.options.width, h = clip.options.height;
        // The output size is the stream's own, so no scaling comes between the decoded picture and
        // its hash.
        Decoder d(codecOf(clip.options), w, h);
        ASSERT_NE(d.handle, nullptr);
        for (std::size_t i = 0; i < files.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // Each frame gives its own picture at once: no frame-thread delay.
            const Bytes picture = decodeOne(d.handle, files.frames[i], w, h);
            ASSERT_FALSE(picture.empty());
            EXPECT_EQ(md5Hex(picture.data(), picture.size()), hashes[i]);
            VDecodeFrameInfo info{};
            // The query reports on the frame just decoded, so it has to follow that frame's decode
            // call and precede the next.
            EXPECT_EQ(QueryVideoFrameInfoEx(d.handle, &info), VDEC_OK);
            EXPECT_EQ(info.keyFrame == 1, files.frames[i].key);
            EXPECT_EQ(info.width, w);
            EXPECT_EQ(info.height, h);
        }
    }
}

TEST(VDecodeClips, OtherSizeEqualsBareLibavcodecAndSwscale) {
    for (const auto& clip : clips()) {
        SCOPED_TRACE(clip.name);
        ClipFiles files;
        ASSERT_NO_FATAL_FAILURE(makeClip(clip.options, files));
        const int w = clip.otherWidth, h = clip.otherHeight;
        Decoder d(codecOf(clip.options), w, h);
        ASSERT_NE(d.handle, nullptr);
        BareDecoder bare(clip.options.codec, w, h, kScaleFlags);
        ASSERT_TRUE(bare.ok());
        // Both decoders get the same frames in the same order. Predicted frames build on earlier
        // ones, so skipping a frame on one side would make the later pictures differ as well.
        for (std::size_t i = 0; i < files.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto& f = files.frames[i];
            ASSERT_TRUE(bare.decode(f.data.data(), f.data.size()));
            const Bytes picture = decodeOne(d.handle, f, w, h);
            EXPECT_TRUE(picture == bare.picture());
        }
    }
}

// A stream whose size changes: the scaler follows the new size and pictures at the output size
// are copied, not scaled.
TEST(VDecodeClips, StreamSizeChangeMidStream) {
    ClipFiles small, large;
    ASSERT_NO_FATAL_FAILURE(makeClip({Codec::H264, 176, 144, 6, 3, {}}, small));
    ASSERT_NO_FATAL_FAILURE(makeClip({Codec::H264, 320, 240, 6, 3, {}}, large));
    std::vector<std::string> largeHashes;
    ASSERT_TRUE(sourceFrameMd5s(large.path, largeHashes));
    // Holds pointers into small.frames and large.frames, so neither vector may change while the
    // stream is in use. The small clip's frames appear twice.
    std::vector<const EncodedFrame*> stream;
    for (const auto* part : {&small, &large, &small})
        for (const auto& f : part->frames)
            stream.push_back(&f);
    // The output size equals the large clip's, so the small parts are scaled up from 176x144 and
    // the large part in the middle needs no scaling.
    Decoder d(VDEC_CODEC_H264, 320, 240);
    ASSERT_NE(d.handle, nullptr);
    BareDecoder bare(Codec::H264, 320, 240, kScaleFlags);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        ASSERT_TRUE(bare.decode(stream[i]->data.data(), stream[i]->data.size()));
        const Bytes picture = decodeOne(d.handle, *stream[i], 320, 240);
        EXPECT_TRUE(picture == bare.picture());
        VDecodeFrameInfo info{};
        ASSERT_EQ(QueryVideoFrameInfoEx(d.handle, &info), VDEC_OK);
        // Each clip has 6 frames, so the 18 frames of the stream hold the large clip at 6 to 11;
        // frame 6 is checked against largeHashes[0] and frame 11 against largeHashes[5].
        const bool isLarge = i >= 6 && i < 12;
        // The query gives the stream's width, not the output's: a small frame reports 176 although
        // its picture comes out 320 wide.
        EXPECT_EQ(info.width, isLarge ? 320 : 176);
        if (isLarge) {
            EXPECT_EQ(md5Hex(picture.data(), picture.size()), largeHashes[i - 6]);
        }
    }
}

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same bytes
// on every run. Each byte is the low eight bits of one draw. The error test also uses the result
// as noise.
Bytes randomPicture(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes p(static_cast<std::size_t>(VDecodePictureSize(w, h)));
    for (auto& b : p)
        b = static_cast<std::uint8_t>(rng());
    return p;
}

struct RotateCase {
    std::int32_t mode, angle;
    const char* filter; // nullptr: unchanged
    bool turned;        // width and height swap
};

TEST(VDecodeRotate, EqualsFfmpegFilters) {
    ClipFiles files;
    ASSERT_NO_FATAL_FAILURE(makeClip({Codec::H264, 320, 240, 1, 1, {}}, files));
    Decoder d(VDEC_CODEC_H264, 320, 240);
    ASSERT_NE(d.handle, nullptr);
    struct Picture {
        const char* name;
        Bytes bytes;
        int w, h;
    };
    // The random picture has odd sides, so its 4:2:0 chroma planes round up to 161x121, and a
    // rotation that simply halves 321 and 241 downward would not match ffmpeg.
    const std::vector<Picture> pictures = {
        {"decoded 320x240", decodeOne(d.handle, files.frames[0], 320, 240), 320, 240},
        {"random 321x241", randomPicture(321, 241, 7), 321, 241}};
    // In ffmpeg transpose=1 is a quarter turn clockwise and transpose=2 one counterclockwise. Mode
    // 1 thus turns clockwise and mode 2 the other way, so 270 in one equals 90 in the other and
    // 180 is the same in both. Modes 3 and 4 flip whatever the angle, and mode 0 changes nothing.
    const std::vector<RotateCase> cases = {
        {1, 90, "transpose=1", true},  {1, 270, "transpose=2", true},  {2, 90, "transpose=2", true},
        {2, 270, "transpose=1", true}, {1, 180, "hflip,vflip", false}, {2, 180, "hflip,vflip", false},
        {3, 180, "vflip", false},      {3, 90, "vflip", false},        {4, 180, "hflip", false},
        {4, 270, "hflip", false},      {0, 90, nullptr, false},
    };
    for (const auto& pic : pictures) {
        // decodeOne gives an empty result when it fails; checking the size first keeps the
        // rotation from running past a short buffer.
        ASSERT_EQ(pic.bytes.size(), static_cast<std::size_t>(VDecodePictureSize(pic.w, pic.h)));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pic.name) + " mode " + std::to_string(c.mode) + " angle " +
                         std::to_string(c.angle));
            // Starts as the picture itself, which is already the right answer for the case without
            // a filter.
            Bytes expected = pic.bytes;
            if (c.filter) {
                ASSERT_TRUE(ffmpegFilterPicture(pic.bytes, pic.w, pic.h, c.filter, expected));
            }
            // The rotation works in place, so each case needs a fresh copy. The size passed is the
            // one before the turn.
            Bytes turned = pic.bytes;
            ASSERT_EQ(YUV420PRotate(c.mode, c.angle, 0, turned.data(), pic.w, pic.h), VDEC_OK);
            EXPECT_TRUE(turned == expected);
        }
    }
}

// What the display thread does after a quarter turn: scale the h x w picture back to w x h.
TEST(VDecodeRotate, RescaleBackEqualsSwsScale) {
    const int w = 320, h = 240;
    Bytes picture = randomPicture(w, h, 11);
    // The buffer now holds a picture 240 wide and 320 high. A quarter turn keeps the byte count,
    // so it needs no new buffer.
    ASSERT_EQ(YUV420PRotate(VDEC_ROTATE_CLOCKWISE, 90, 0, picture.data(), w, h), VDEC_OK);
    SwsContext* sws =
        sws_getContext(h, w, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    Bytes expected(static_cast<std::size_t>(VDecodePictureSize(w, h)));
    std::uint8_t *in[4], *out[4];
    int inStrides[4], outStrides[4];
    // Alignment 1 packs the planes without padding, as the decoder's buffers are: strides 240, 120
    // and 120 for the turned picture.
    av_image_fill_arrays(in, inStrides, picture.data(), AV_PIX_FMT_YUV420P, h, w, 1);
    av_image_fill_arrays(out, outStrides, expected.data(), AV_PIX_FMT_YUV420P, w, h, 1);
    // The slice height is that of the source, which is w (320) after the turn; the return value is
    // the number of output rows, h (240).
    ASSERT_EQ(sws_scale(sws, in, inStrides, 0, w, out, outStrides), h);
    sws_freeContext(sws);
    // Calls for other size pairs in between leave the cached scaler of this pair as it was.
    Bytes other(static_cast<std::size_t>(VDecodePictureSize(100, 60)));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Zeroed in each round, so a call that writes nothing cannot pass on the bytes of the
        // round before.
        Bytes back(expected.size(), 0);
        ASSERT_EQ(RescaleVideoFrame(picture.data(), h, w, 0, back.data(), w, h, 0), VDEC_OK);
        EXPECT_TRUE(back == expected);
        // Five more output widths, 100, 96, 92, 88 and 84, come between two uses of the tested
        // pair. The buffer is sized for the widest, so the others fit as well.
        for (int k = 0; k < 5; ++k)
            ASSERT_EQ(RescaleVideoFrame(picture.data(), h, w, 0, other.data(), 100 - k * 4, 60, 0), VDEC_OK);
    }
    // The same size is a copy.
    Bytes same(picture.size());
    ASSERT_EQ(RescaleVideoFrame(picture.data(), h, w, 0, same.data(), h, w, 0), VDEC_OK);
    EXPECT_TRUE(same == picture);
}

TEST(VDecodeErrors, ResultCodes) {
    // Each row spoils one argument: codec 2 or -1, width 0, height 16385, and format 1.
    for (auto [codec, w, h, format] : std::vector<std::array<std::int32_t, 4>>{
             {2, 320, 240, 0}, {-1, 320, 240, 0}, {1, 0, 240, 0}, {1, 320, 16385, 0}, {0, 320, 240, 1}}) {
        SCOPED_TRACE(std::to_string(codec) + " " + std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(InitVDecode(codec, w, h, format), nullptr);
    }
    ClipFiles files;
    ASSERT_NO_FATAL_FAILURE(makeClip({Codec::H264, 176, 144, 2, 2, {}}, files));
    Decoder d(VDEC_CODEC_H264, 176, 144);
    ASSERT_NE(d.handle, nullptr);
    const Bytes& key = files.frames[0].data;
    const auto keyLen = static_cast<std::int32_t>(key.size());
    // Both outputs start with junk, so the checks after the null-handle call show that even a
    // refused call resets them. The pointer is never read through.
    std::uint8_t* picture = reinterpret_cast<std::uint8_t*>(1);
    std::int32_t used = 99;
    VDecodeFrameInfo info{};
    EXPECT_EQ(QueryVideoFrameInfoEx(d.handle, &info), VDEC_ERR_NO_PICTURE); // nothing decoded yet
    EXPECT_EQ(DecodeVideoFrameEx(nullptr, key.data(), keyLen, &picture, &used, 0), VDEC_ERR_HANDLE);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(DecodeVideoFrameEx(d.handle, nullptr, keyLen, &picture, &used, 0), VDEC_ERR_ARG);
    EXPECT_EQ(DecodeVideoFrameEx(d.handle, key.data(), 0, &picture, &used, 0), VDEC_ERR_ARG);
    EXPECT_EQ(DecodeVideoFrameEx(d.handle, key.data(), keyLen, nullptr, &used, 0), VDEC_ERR_ARG);
    // A P frame without its key frame, and noise: no picture, and the decoder stays usable.
    for (const Bytes& bad : {files.frames[1].data, randomPicture(64, 64, 3)}) {
        // This has to run before the key frame is decoded, since frame 1 would then find its
        // reference and decode. Which of the two codes comes back depends on where the decoder
        // gives up, so either is accepted.
        const auto r =
            DecodeVideoFrameEx(d.handle, bad.data(), static_cast<std::int32_t>(bad.size()), &picture, &used, 0);
        EXPECT_TRUE(r == VDEC_ERR_DECODE || r == VDEC_ERR_NO_PICTURE) << VDecodeErrorName(r);
        EXPECT_EQ(picture, nullptr);
        EXPECT_EQ(QueryVideoFrameInfoEx(d.handle, &info), VDEC_ERR_NO_PICTURE);
        EXPECT_EQ(info.keyFrame, 0);
    }
    // The same handle that just refused two inputs now takes the key frame, with no new decoder in
    // between.
    EXPECT_EQ(DecodeVideoFrameEx(d.handle, key.data(), keyLen, &picture, &used, 0), VDEC_OK);
    EXPECT_NE(picture, nullptr);
    EXPECT_EQ(QueryVideoFrameInfoEx(d.handle, &info), VDEC_OK);
    EXPECT_EQ(info.keyFrame, 1);
    EXPECT_EQ(QueryVideoFrameInfoEx(d.handle, nullptr), VDEC_ERR_ARG);

    // A block of real, aligned memory that is no decoder, so the handle check can look into it and
    // has to refuse it by its content, not by a null pointer.
    alignas(8) std::uint8_t notDecoder[256] = {};
    EXPECT_EQ(UnInitVDecode(reinterpret_cast<VDEC_HANDLE>(notDecoder)), VDEC_ERR_HANDLE);
    EXPECT_EQ(UnInitVDecode(nullptr), VDEC_ERR_HANDLE);

    Bytes src = randomPicture(16, 16, 1), dst(src.size());
    EXPECT_EQ(RescaleVideoFrame(nullptr, 16, 16, 0, dst.data(), 16, 16, 0), VDEC_ERR_ARG);
    EXPECT_EQ(RescaleVideoFrame(src.data(), 16, 16, 0, nullptr, 16, 16, 0), VDEC_ERR_ARG);
    EXPECT_EQ(RescaleVideoFrame(src.data(), 16, 16, 1, dst.data(), 8, 8, 0), VDEC_ERR_ARG);
    EXPECT_EQ(RescaleVideoFrame(src.data(), 0, 16, 0, dst.data(), 8, 8, 0), VDEC_ERR_ARG);
    // The rows cover modes on both sides of the valid range, an angle that is no quarter turn,
    // angle 0 in a turning mode, and width 0.
    for (auto [mode, angle, width] :
         std::vector<std::array<std::int32_t, 3>>{{5, 90, 16}, {-1, 90, 16}, {1, 45, 16}, {2, 0, 16}, {1, 90, 0}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(angle));
        const Bytes before = src;
        EXPECT_EQ(YUV420PRotate(mode, angle, 0, src.data(), width, 16), VDEC_ERR_ARG);
        // The rotation is done in place, so a refused call must return before it touches a byte.
        EXPECT_TRUE(src == before);
    }
    EXPECT_EQ(YUV420PRotate(1, 90, 0, nullptr, 16, 16), VDEC_ERR_ARG);
    EXPECT_STREQ(VDecodeErrorName(VDEC_ERR_SCALE), "VDEC_ERR_SCALE");
}

} // namespace
