// BitParse on hand-built headers (sizes worked out by hand) and on ffmpeg-made clips, where the
// sizes and key flags must equal what libavcodec decodes and libavformat marks.
#include "media/BitParse.h"
#include "mediaclips/MediaClips.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vq::peers;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes bit fields and exp-Golomb codes; rbsp() closes the payload and inserts the emulation
// prevention bytes an encoder would.
class BitWriter {
public:
    // Writes the low n bits of v, highest first, and drops what lies above them. With n = 0
    // nothing is written, which ue() relies on for the value 0.
    BitWriter& u(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            bit((v >> i) & 1);
        return *this;
    }
    BitWriter& ue(std::uint32_t v) {
        // The sum is taken in 64 bits so that the largest 32-bit v does not wrap to 0. The code is
        // len zeros, then x in len + 1 bits: v = 4 gives x = 5, len = 2 and the bits 00 101.
        const std::uint64_t x = std::uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        u(0, len);
        return u(x, len + 1);
    }
    // Signed values map to unsigned ones in the order 0, 1, -1, 2, -2: a positive v becomes 2v -
    // 1, the rest -2v. So 5 is written as ue(9) and -3 as ue(6).
    BitWriter& se(std::int32_t v) { return ue(v > 0 ? 2 * static_cast<std::uint32_t>(v) - 1 : -2 * v); }
    Bytes bytes() { // zero-padded to a whole byte
        // Pads a copy, so the pending bits stay in the writer.
        Bytes b = out_;
        if (n_) b.push_back(static_cast<std::uint8_t>(cur_ << (8 - n_)));
        return b;
    }
    // The stop bit goes into the writer itself, so this must be the last call and made once; a
    // second call would add another stop bit.
    Bytes rbsp() {
        bit(1);
        const Bytes raw = bytes();
        Bytes esc;
        int zeros = 0;
        for (std::uint8_t c : raw) {
            // After two zero bytes, a byte of 0 to 3 could be read as a start code or an escape,
            // so a 3 goes before it: 00 00 01 becomes 00 00 03 01. The count restarts there, and a
            // zero byte that follows the 3 counts as the first of a new run.
            if (zeros >= 2 && c <= 3) {
                esc.push_back(3);
                zeros = 0;
            }
            esc.push_back(c);
            zeros = c == 0 ? zeros + 1 : 0;
        }
        return esc;
    }

private:
    // b must be 0 or 1, since it is OR-ed in whole; u() masks each bit before it gets here.
    void bit(int b) {
        cur_ = static_cast<std::uint8_t>(cur_ << 1 | b);
        if (++n_ == 8) {
            out_.push_back(cur_);
            n_ = 0;
            cur_ = 0;
        }
    }
    Bytes out_;
    // Holds the n_ bits not yet in out_, right-aligned; between calls n_ stays within 0 to 7.
    std::uint8_t cur_ = 0;
    int n_ = 0;
};

// Joins the parts with nothing between them, so each part must bring its own start code.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// The fields of an H.264 sequence parameter set that the tests vary. The defaults describe 4:2:0
// video of 11 x 9 macroblocks, which is 176x144.
struct Sps {
    int profile = 66;
    int chroma = 1; // written only for high profiles
    bool separatePlanes = false;
    bool scalingLists = false;
    int pocType = 0;
    // A height unit is one macroblock row when frameMbsOnly is set and a pair of rows when it is
    // not.
    std::uint32_t widthMbs = 11, heightUnits = 9; // less 1 when written
    bool frameMbsOnly = true;
    // Left, right, top, bottom, counted in crop units, whose size in pixels depends on the chroma
    // format and on frameMbsOnly.
    std::uint32_t crop[4] = {0, 0, 0, 0};
    std::uint32_t spsId = 0;
    int level = 30;
};

// Builds a whole NAL unit with its start code. cutBytes drops bytes from the finished unit, after
// escaping, and must not exceed its length.
Bytes spsNal(const Sps& s, std::size_t cutBytes = 0) {
    BitWriter w;
    w.u(s.profile, 8).u(0, 8).u(s.level, 8).ue(s.spsId);
    // Of the profiles that carry the chroma and scaling fields, these three are handled. A test
    // with another such profile must add it here, or a parser will read the later fields from the
    // wrong bits.
    if (s.profile == 100 || s.profile == 122 || s.profile == 244) {
        w.ue(s.chroma);
        if (s.chroma == 3) w.u(s.separatePlanes, 1);
        // Luma and chroma bit depth, the transform bypass flag, then the scaling matrix flag. The
        // chroma depth is written as 2, three bits long (011), so a parser has to decode its
        // length to stay in step.
        w.ue(0).ue(2).u(0, 1).u(s.scalingLists, 1);
        if (s.scalingLists)
            for (int i = 0; i < (s.chroma != 3 ? 8 : 12); ++i) {
                w.u(i == 0 || i == 6, 1); // lists 0 (4x4) and 6 (8x8) given
                if (i == 0) {
                    // The scale starts at 8, so these deltas give 16, 17 and so on up to 31. It
                    // never reaches 0, so a parser must read all 16.
                    for (int j = 0; j < 16; ++j)
                        w.se(j == 0 ? 8 : 1);
                } else if (i == 6) {
                    // 8 - 8 = 0 ends this list of 64 entries after a single delta; a parser that
                    // read on would lose its place before the size.
                    w.se(-8); // a first delta to 0: the default list, no more deltas
                }
            }
    }
    // The frame number length comes first, then the picture order type, which decides the fields
    // that follow: one for type 0, a list for type 1, none for type 2.
    w.ue(0).ue(s.pocType);
    if (s.pocType == 0) w.ue(2);
    if (s.pocType == 1) {
        // The last value, 3, is the number of offsets that follow and must match the loop, which
        // writes -1, 0 and 1.
        w.u(0, 1).se(-3).se(5).ue(3);
        for (int i = 0; i < 3; ++i)
            w.se(i - 1);
    }
    // Reference frame count, gaps flag, then the size. Both dimensions are unsigned and must be at
    // least 1, or the subtraction wraps.
    w.ue(1).u(0, 1).ue(s.widthMbs - 1).ue(s.heightUnits - 1).u(s.frameMbsOnly, 1);
    // The macroblock-adaptive field flag exists only in streams that may hold fields.
    if (!s.frameMbsOnly) w.u(1, 1);
    w.u(1, 1);
    // One nonzero offset is enough to write all four, as the syntax has a single flag for the
    // group.
    const bool crop = s.crop[0] || s.crop[1] || s.crop[2] || s.crop[3];
    w.u(crop, 1);
    if (crop)
        for (auto c : s.crop)
            w.ue(c);
    w.u(0, 1); // no VUI
    Bytes nal = cat({{0, 0, 0, 1, 0x67}, w.rbsp()});
    // The default set has 53 payload bits in 7 bytes. Cutting 3 leaves 32 bits, which end inside
    // the reference frame count, before the width.
    nal.resize(nal.size() - cutBytes);
    return nal;
}

// The fields of an MPEG-4 video object layer header that the tests vary. The defaults leave out
// each optional group ahead of the size.
struct Vol {
    bool layerId = false;
    int aspect = 1;
    bool control = false;
    int shape = 0;
    std::uint32_t resolution = 25;
    bool fixedRate = false;
    std::uint32_t increment = 1;
    std::uint32_t width = 176, height = 144;
    bool sizeMarkers = true;
};

Bytes volUnit(const Vol& v, std::size_t cutBytes = 0) {
    BitWriter w;
    w.u(0, 1).u(1, 8).u(v.layerId, 1);
    // Version and priority of the layer, present only with the flag just written.
    if (v.layerId) w.u(2, 4).u(1, 3);
    w.u(v.aspect, 4);
    // Aspect code 15 means that an explicit pixel width and height follow, 8 bits each.
    if (v.aspect == 15) w.u(12, 8).u(11, 8);
    w.u(v.control, 1);
    if (v.control) {
        w.u(1, 2).u(1, 1).u(1, 1); // chroma, low delay, buffer parameters
        // Three 15-bit halves, each followed by a marker bit; with the line below, the buffer
        // parameters take 79 bits that a parser must skip exactly.
        for (int n : {15, 15, 15})
            w.u(0x1234, n).u(1, 1);
        w.u(5, 3).u(99, 11).u(1, 1).u(777, 15).u(1, 1);
    }
    w.u(v.shape, 2).u(1, 1).u(v.resolution, 16).u(1, 1).u(v.fixedRate, 1);
    if (v.fixedRate) {
        // The increment is as wide as resolution - 1 needs, with at least 1 bit and at most 16. A
        // resolution of 30000 gives 15 bits, as 29999 is below 32768, and a resolution of 1 gives
        // 1 bit.
        int n = 1;
        while (n < 16 && (v.resolution - 1) >> n)
            ++n;
        w.u(v.increment, n);
    }
    // sizeMarkers clears the marker bits before the width and before the height; the one after the
    // height stays set. Each dimension has 13 bits, so 8191 is the largest that fits.
    w.u(v.sizeMarkers, 1).u(v.width, 13).u(v.sizeMarkers, 1).u(v.height, 13).u(1, 1);
    w.u(0, 1).u(1, 1).u(0, 1); // interlaced, obmc disable, sprite: past what is read
    // Uses bytes() and not rbsp(): this header gets neither a stop bit nor emulation prevention.
    Bytes unit = cat({{0, 0, 1, 0x20}, w.bytes()});
    // The default header has 68 bits in 9 bytes. Cutting 3 leaves 48 bits, and the width occupies
    // bits 38 to 50, so the cut runs through it.
    unit.resize(unit.size() - cutBytes);
    return unit;
}

const Bytes kVo = {0, 0, 1, 0x00};
// The top two bits of the byte after B6 give the VOP type: 0x10 is 00 for I, 0x50 is 01 for P,
// 0x90 is 10 for B and 0xD0 is 11 for S.
const Bytes kIVop = {0, 0, 1, 0xB6, 0x10, 0x44};
const Bytes kPVop = {0, 0, 1, 0xB6, 0x50, 0x44};

// Runs one frame through a fresh context, so no size can carry over from another case. A context
// is expected even when the frame yields no size; info starts zeroed.
WBS_VideoInfo contextInfo(const Bytes& frame) {
    WBS_VideoInfo info{};
    WBS_HANDLE c = WBS_InitVideoInfoContext(frame.data(), static_cast<std::int32_t>(frame.size()), &info);
    EXPECT_NE(c, nullptr);
    if (c) {
        EXPECT_EQ(WBS_DestroyVideoInfoContext(c), WBS_OK);
    }
    return info;
}

struct SizeCase {
    const char* name;
    Bytes frame;
    std::int32_t codec, width, height; // width 0: no size found
};

TEST(BitParseHeaders, SizesFromSequenceHeaders) {
    Sps s1080;
    // 68 rows give 1088 lines; the bottom crop of 4 units of 2 lines leaves 1080.
    s1080.widthMbs = 120, s1080.heightUnits = 68, s1080.crop[3] = 4;
    Sps interlaced;
    // 18 pairs of rows give 18 * 32 = 576 lines. Field coding doubles the vertical unit to 4, so a
    // crop of 2 removes 8 and leaves 568.
    interlaced.profile = 100, interlaced.scalingLists = true, interlaced.widthMbs = 45, interlaced.heightUnits = 18,
    interlaced.frameMbsOnly = false, interlaced.crop[3] = 2;
    Sps full444;
    full444.profile = 244, full444.chroma = 3, full444.widthMbs = 20, full444.heightUnits = 15, full444.crop[1] = 1,
    full444.crop[3] = 1;
    Sps planes444 = full444;
    // Covers the longest form of the optional part: the separate planes bit and twelve scaling
    // lists.
    planes444.separatePlanes = true, planes444.scalingLists = true;
    Sps mono;
    mono.profile = 100, mono.chroma = 0, mono.widthMbs = 20, mono.heightUnits = 15, mono.crop[0] = 3;
    Sps s422;
    // 4:2:2 halves chroma across but not down, so one unit is 2 columns or 1 line: 320 - 2 = 318
    // and 240 - 1 = 239.
    s422.profile = 122, s422.chroma = 2, s422.widthMbs = 20, s422.heightUnits = 15, s422.crop[1] = 1, s422.crop[3] = 1;
    Sps poc1;
    poc1.pocType = 1, poc1.widthMbs = 40, poc1.heightUnits = 30;
    Sps zeros; // profile, flags and level of zero: the payload needs emulation prevention bytes
    // The three zero bytes go out as 00 00 03 00. A parser that kept the 03 would read the fields
    // after it eight bits off.
    zeros.profile = 0, zeros.level = 0, zeros.widthMbs = 20, zeros.heightUnits = 15;
    Sps badId;
    // Set ids run from 0 to 31, so 32 is the first value out of range.
    badId.spsId = 32;
    Sps cropAll;
    // 44 + 44 units of 2 columns are 176, the full width, so no picture is left.
    cropAll.crop[0] = 44, cropAll.crop[1] = 44;
    Sps huge;
    huge.widthMbs = 5000;
    // Kept in a variable because the three-byte start code case needs begin() and end() of the
    // same vector.
    const Bytes plainSps = spsNal(Sps{});
    Vol layer;
    // Turns on the layer id, explicit aspect and control groups together, so the size is found
    // only if each is skipped at its right length.
    layer.layerId = true, layer.aspect = 15, layer.control = true, layer.width = 640, layer.height = 480;
    Vol fixed;
    fixed.fixedRate = true, fixed.resolution = 30000, fixed.increment = 1001, fixed.width = 1280, fixed.height = 720;
    Vol fixedOne;
    fixedOne.fixedRate = true, fixedOne.resolution = 1, fixedOne.width = 322, fixedOne.height = 242;
    Vol noMarker;
    noMarker.sizeMarkers = false;
    Vol binary;
    binary.shape = 1;
    Vol zeroWidth;
    zeroWidth.width = 0;

    const std::vector<SizeCase> cases = {
        {"baseline QCIF", cat({spsNal(Sps{}), {0, 0, 0, 1, 0x65, 0x88}}), 1, 176, 144},
        {"1080 cropped from 1088", spsNal(s1080), 1, 1920, 1080},
        {"fields: crop unit 4, scaling lists", spsNal(interlaced), 1, 720, 568},
        {"4:4:4: crop unit 1", spsNal(full444), 1, 319, 239},
        {"4:4:4 separate planes: crop unit 1", spsNal(planes444), 1, 319, 239},
        {"monochrome: crop unit 1", spsNal(mono), 1, 317, 240},
        {"4:2:2: crop units 2 and 1", spsNal(s422), 1, 318, 239},
        {"picture order type 1", spsNal(poc1), 1, 640, 480},
        {"escaped zero bytes", spsNal(zeros), 1, 320, 240},
        {"three-byte start code", cat({{0, 0, 1}, Bytes(plainSps.begin() + 4, plainSps.end())}), 1, 176, 144},
        {"cut sequence parameter set", spsNal(Sps{}, 3), 1, 0, 0},
        {"set id out of range", spsNal(badId), 1, 0, 0},
        {"cropping everything", spsNal(cropAll), 1, 0, 0},
        {"too many macroblocks", spsNal(huge), 1, 0, 0},
        {"VO, VOL and I-VOP", cat({kVo, volUnit(Vol{}), kIVop}), 0, 176, 144},
        {"VOS first", cat({{0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09}, kVo, volUnit(layer), kIVop}), 0, 640, 480},
        {"fixed rate, 15-bit increment", cat({kVo, volUnit(fixed)}), 0, 1280, 720},
        {"fixed rate, 1-bit increment", cat({kVo, volUnit(fixedOne)}), 0, 322, 242},
        {"size marker missing", cat({kVo, volUnit(noMarker)}), 0, 0, 0},
        {"binary shape has no size", cat({kVo, volUnit(binary)}), 0, 0, 0},
        {"zero width", cat({kVo, volUnit(zeroWidth)}), 0, 0, 0},
        {"cut VOL", cat({kVo, volUnit(Vol{}, 3)}), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WBS_VideoInfo info = contextInfo(c.frame);
        EXPECT_EQ(info.codec, c.codec);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
    }
}

struct KindCase {
    const char* name;
    bool h264;
    Bytes frame;
    // The expected kind is 1 for a key frame, 0 for any other frame and -1 when nothing was found.
    std::int32_t result, kind;
};

TEST(BitParseHeaders, FrameKinds) {
    const std::vector<KindCase> cases = {
        {"empty", true, {}, WBS_ERR_NO_START, -1},
        {"no start code", true, {0x12, 0x34, 0x56, 0x78}, WBS_ERR_NO_START, -1},
        {"start code at the end", true, {0x12, 0, 0, 1}, WBS_ERR_NO_START, -1},
        {"IDR", true, {0, 0, 0, 1, 0x65, 0x88, 0x84}, WBS_OK, 1},
        {"IDR, three-byte start code", true, {0, 0, 1, 0x25, 0x88}, WBS_OK, 1},
        {"P slice", true, {0, 0, 0, 1, 0x41, 0x9A}, WBS_OK, 0},
        {"non-reference slice", true, {0, 0, 1, 0x01, 0x9A}, WBS_OK, 0},
        {"SEI then P", true, {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80, 0, 0, 0, 1, 0x41, 0x9A}, WBS_OK, 0},
        {"SPS alone", true, spsNal(Sps{}), WBS_OK, 1},
        {"AUD, SPS, PPS, IDR", true,
         cat({{0, 0, 0, 1, 0x09, 0xF0}, spsNal(Sps{}), {0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65}}), WBS_OK, 1},
        {"PPS alone", true, {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80}, WBS_OK, 0},
        {"the first slice decides", true, {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 0, 1, 0x65, 0x88}, WBS_OK, 0},
        {"MPEG-4 VOP is no NAL unit", true, kPVop, WBS_ERR_NO_START, -1},
        {"I-VOP", false, kIVop, WBS_OK, 1},
        {"P-VOP", false, kPVop, WBS_OK, 0},
        {"B-VOP", false, {0, 0, 1, 0xB6, 0x90}, WBS_OK, 0},
        {"S-VOP", false, {0, 0, 1, 0xB6, 0xD0}, WBS_OK, 0},
        {"VO, VOL, I-VOP", false, cat({kVo, volUnit(Vol{}), kIVop}), WBS_OK, 1},
        {"GOV then I-VOP", false, cat({{0, 0, 1, 0xB3, 0x00, 0x10, 0x80}, kIVop}), WBS_OK, 1},
        {"VOL alone", false, cat({kVo, volUnit(Vol{})}), WBS_OK, 0},
        {"VOP cut before its type", false, {0, 0, 1, 0xB6}, WBS_ERR_NO_START, -1},
        {"H.264 SPS is no MPEG-4 code", false, spsNal(Sps{}), WBS_ERR_NO_START, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is no valid kind, so a query that left the output unwritten would fail the check.
        std::int32_t kind = 7;
        const std::uint8_t none = 0;
        const auto query = c.h264 ? WBS_H264QueryVideoFrameInfo : WBS_Mpeg4QueryVideoFrameInfo;
        // An empty vector may return a null pointer, which is an argument error and not the
        // missing start code this case expects, so a real address goes in with length 0.
        EXPECT_EQ(query(c.frame.empty() ? &none : c.frame.data(), static_cast<std::int32_t>(c.frame.size()), &kind),
                  c.result);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(BitParseHeaders, Arguments) {
    const Bytes f = {0, 0, 0, 1, 0x65};
    std::int32_t kind = 7;
    EXPECT_EQ(WBS_H264QueryVideoFrameInfo(nullptr, 5, &kind), WBS_ERR_ARG);
    // The output is reset to -1 even when the arguments are refused.
    EXPECT_EQ(kind, -1);
    EXPECT_EQ(WBS_Mpeg4QueryVideoFrameInfo(f.data(), -1, &kind), WBS_ERR_ARG);
    EXPECT_EQ(WBS_H264QueryVideoFrameInfo(f.data(), 5, nullptr), WBS_ERR_ARG);
    EXPECT_EQ(WBS_InitVideoInfoContext(nullptr, 5, nullptr), nullptr);
    EXPECT_EQ(WBS_DestroyVideoInfoContext(nullptr), WBS_ERR_HANDLE);
    // Something that is not a context is refused, not used.
    alignas(8) std::uint8_t notContext[64] = {};
    WBS_VideoInfo info{};
    EXPECT_EQ(WBS_QueryVideoInfoContext(reinterpret_cast<WBS_HANDLE>(notContext), f.data(), 5, &info), WBS_ERR_HANDLE);
    EXPECT_STREQ(WBS_ErrorName(WBS_ERR_TRUNCATED), "WBS_ERR_TRUNCATED");
    EXPECT_STREQ(WBS_ErrorName(42), "unknown");
}

// One context goes through three frames in turn, and each check depends on the state left by the
// frames before it.
TEST(BitParseHeaders, ContextKeepsSizeAndFollowsCodec) {
    const Bytes first = cat({spsNal(Sps{}), {0, 0, 0, 1, 0x65, 0x88}});
    WBS_VideoInfo info{};
    WBS_HANDLE c = WBS_InitVideoInfoContext(first.data(), static_cast<std::int32_t>(first.size()), &info);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(info.frameKind, 1);
    const Bytes p = {0, 0, 0, 1, 0x41, 0x9A};
    EXPECT_EQ(WBS_QueryVideoInfoContext(c, p.data(), static_cast<std::int32_t>(p.size()), &info), WBS_OK);
    EXPECT_EQ(info.codec, 1);
    EXPECT_EQ(info.frameKind, 0);
    EXPECT_EQ(info.width, 176); // kept from the first frame
    EXPECT_EQ(info.height, 144);
    // A frame that opens with neither start code keeps the codec; nothing is found in it.
    const Bytes junk = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(WBS_QueryVideoInfoContext(c, junk.data(), 6, &info), WBS_ERR_NO_START);
    EXPECT_EQ(info.codec, 1);
    EXPECT_EQ(info.frameKind, -1);
    // The stream turns to MPEG-4: codec and size follow its headers.
    const Bytes m4 = cat({kVo, volUnit(Vol{.width = 320, .height = 240}), kPVop});
    EXPECT_EQ(WBS_QueryVideoInfoContext(c, m4.data(), static_cast<std::int32_t>(m4.size()), &info), WBS_OK);
    EXPECT_EQ(info.codec, 0);
    EXPECT_EQ(info.frameKind, 0);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(WBS_DestroyVideoInfoContext(c), WBS_OK);
}

// ---- ffmpeg-made clips against libavcodec and libavformat ----

struct ClipCase {
    const char* name;
    ClipOptions options;
};

TEST(BitParseClips, SizesAndKeyFlagsEqualTheDecoders) {
    const std::vector<ClipCase> clips = {
        {"H.264 176x144", {Codec::H264, 176, 144, 12, 5, {}}},
        {"H.264 320x240", {Codec::H264, 320, 240, 12, 5, {}}},
        {"H.264 1280x720", {Codec::H264, 1280, 720, 8, 4, {}}},
        {"H.264 1920x1080 (cropped)", {Codec::H264, 1920, 1080, 4, 2, {}}},
        {"H.264 fields 720x568",
         {Codec::H264,
          720,
          568,
          4,
          2,
          {"-profile:v", "main", "-flags", "+ildct+ilme", "-x264-params", "interlaced=1"}}},
        {"H.264 4:4:4 321x241", {Codec::H264, 321, 241, 4, 2, {"-profile:v", "high444", "-pix_fmt", "yuv444p"}}},
        {"H.264 4:2:2 318x240", {Codec::H264, 318, 240, 4, 2, {"-profile:v", "high422", "-pix_fmt", "yuv422p"}}},
        {"MPEG-4 176x144", {Codec::Mpeg4, 176, 144, 12, 5, {}}},
        {"MPEG-4 320x240", {Codec::Mpeg4, 320, 240, 12, 5, {}}},
        {"MPEG-4 640x480", {Codec::Mpeg4, 640, 480, 8, 4, {}}},
        {"MPEG-4 1280x720", {Codec::Mpeg4, 1280, 720, 8, 4, {}}},
        {"MPEG-4 322x242", {Codec::Mpeg4, 322, 242, 4, 2, {}}},
    };
    TempDir dir;
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string path = dir.file(clip.options.codec == Codec::H264 ? "c.h264" : "c.m4v");
        ASSERT_TRUE(makeVideoClip(path, clip.options));
        std::vector<EncodedFrame> frames;
        ASSERT_TRUE(readFrames(path, frames));
        // The loop below pairs frames with decoder output by index, so the reader must have split
        // the clip into exactly the frames asked for.
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(clip.options.frames));
        BareDecoder decoder(clip.options.codec, 64, 64, 0x1 /* SWS_FAST_BILINEAR; only the size is read */);
        ASSERT_TRUE(decoder.ok());
        WBS_HANDLE context = nullptr;
        int keys = 0;
        std::size_t pictures = 0; // interlaced streams come out of the decoder a frame late
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto& f = frames[i];
            const auto len = static_cast<std::int32_t>(f.data.size());
            const bool picture = decoder.decode(f.data.data(), f.data.size());
            pictures += picture;
            WBS_VideoInfo info{};
            if (!context) {
                context = WBS_InitVideoInfoContext(f.data.data(), len, &info);
                ASSERT_NE(context, nullptr);
            } else {
                ASSERT_EQ(WBS_QueryVideoInfoContext(context, f.data.data(), len, &info), WBS_OK);
            }
            EXPECT_EQ(info.codec, clip.options.codec == Codec::H264 ? WBS_CODEC_H264 : WBS_CODEC_MPEG4);
            // A late picture can still be compared by size, since the size is constant within a
            // clip.
            if (picture) {
                EXPECT_EQ(info.width, decoder.width());
                EXPECT_EQ(info.height, decoder.height());
            }
            // The counts match only while each frame so far has given a picture at once, so this
            // picture belongs to frame i. If frame 0 gives none, frame 1 brings the first picture,
            // 1 != 2, and the key flag is not compared, as it would be that of frame 0.
            if (picture && pictures == i + 1) {
                EXPECT_EQ(info.frameKind == WBS_KIND_KEY, decoder.key());
            }
            EXPECT_EQ(info.frameKind == WBS_KIND_KEY, f.key);
            std::int32_t kind = -1;
            const auto query =
                clip.options.codec == Codec::H264 ? WBS_H264QueryVideoFrameInfo : WBS_Mpeg4QueryVideoFrameInfo;
            // The query without a context must reach the same kind as the context did.
            EXPECT_EQ(query(f.data.data(), len, &kind), WBS_OK);
            EXPECT_EQ(kind, info.frameKind);
            keys += f.key;
        }
        // The decoder is not drained at the end, so one picture may still be inside it: 3 pictures
        // from 4 frames pass, 2 do not.
        EXPECT_GE(pictures + 1, frames.size());
        // Ties the decoder to the size requested, so the comparisons above cannot pass on a clip
        // made at another size.
        EXPECT_EQ(decoder.width(), clip.options.width);
        EXPECT_EQ(decoder.height(), clip.options.height);
        EXPECT_GE(keys, 2); // more than the first frame is a key frame
        EXPECT_EQ(WBS_DestroyVideoInfoContext(context), WBS_OK);
    }
}

} // namespace
