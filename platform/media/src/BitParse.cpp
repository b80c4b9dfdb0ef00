#include "media/BitParse.h"

#include "CodeNames.h"

#include "BitReader.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace vq::media {
namespace {

constexpr std::uint32_t kContextMagic = 0x57425343; // "WBSC"
// Picture sides above this many macroblocks (65536 pixels) are taken as damage.
constexpr std::uint32_t kMaxMacroblocks = 4096;

struct PictureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Index of the first byte after the next 00 00 01 at or after from; size when there is none.
std::size_t nextStart(const std::uint8_t* p, std::size_t size, std::size_t from) {
    for (std::size_t i = from; i + 3 <= size; ++i) {
        if (p[i + 2] > 1) {
            i += 2; // neither of the next two positions can begin a start code
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i + 3;
    }
    return size;
}

// End of the unit that begins at from: the position of the next start code prefix, or size.
std::size_t unitEnd(const std::uint8_t* p, std::size_t size, std::size_t from) {
    const std::size_t next = nextStart(p, size, from);
    return next == size ? size : next - 3;
}

void skipScalingList(BitReader& r, int count, bool& bad) {
    std::int64_t last = 8, next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            const std::int64_t delta = r.se();
            if (delta < -128 || delta > 127) bad = true;
            next = (last + delta + 256) % 256;
        }
        if (next != 0) last = next;
    }
}

bool highProfile(std::uint32_t profile) {
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

// H.264 sequence parameter set, from the byte after the NAL header: coded size less cropping.
std::int32_t parseSps(const std::uint8_t* p, std::size_t size, PictureSize& out) {
    BitReader r(p, size, true);
    const std::uint32_t profile = r.bits(8);
    r.bits(16);             // constraint flags, level
    bool bad = r.ue() > 31; // seq_parameter_set_id
    std::uint32_t chroma = 1;
    bool separatePlanes = false;
    if (highProfile(profile)) {
        chroma = r.ue();
        if (chroma > 3) return WBS_ERR_BAD_HEADER;
        if (chroma == 3) separatePlanes = r.bit() != 0;
        bad |= r.ue() > 6; // bit depth of luma less 8
        bad |= r.ue() > 6; // and of chroma
        r.bit();           // lossless transform bypass
        if (r.bit()) {     // scaling matrices
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.failed(); ++i)
                if (r.bit()) skipScalingList(r, i < 6 ? 16 : 64, bad);
        }
    }
    bad |= r.ue() > 12; // log2 of the frame number range less 4
    const std::uint32_t pocType = r.ue();
    if (pocType == 0) {
        bad |= r.ue() > 12;
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const std::uint32_t cycle = r.ue();
        if (cycle > 255) return WBS_ERR_BAD_HEADER;
        for (std::uint32_t i = 0; i < cycle && !r.failed(); ++i)
            r.se();
    } else if (pocType > 2) {
        bad = true;
    }
    bad |= r.ue() > 16; // reference frames
    r.bit();            // gaps in frame numbers allowed
    const std::uint32_t widthMbs = r.ue();
    const std::uint32_t heightMapUnits = r.ue();
    const bool frameMbsOnly = r.bit() != 0;
    if (!frameMbsOnly) r.bit(); // adaptive frame/field
    r.bit();                    // direct 8x8 inference
    std::uint32_t crop[4] = {0, 0, 0, 0};
    if (r.bit())
        for (auto& c : crop)
            c = r.ue();
    if (r.failed()) return WBS_ERR_TRUNCATED;
    if (bad || widthMbs >= kMaxMacroblocks || heightMapUnits >= kMaxMacroblocks) return WBS_ERR_BAD_HEADER;

    // Crop units follow the chroma sampling; field coding doubles the vertical one.
    const std::uint32_t arrayType = separatePlanes ? 0 : chroma;
    const std::uint64_t unitX = (arrayType == 1 || arrayType == 2) ? 2 : 1;
    const std::uint64_t unitY = (arrayType == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    const std::uint64_t codedW = (std::uint64_t{widthMbs} + 1) * 16;
    const std::uint64_t codedH = (std::uint64_t{heightMapUnits} + 1) * 16 * (frameMbsOnly ? 1 : 2);
    const std::uint64_t cropW = unitX * (std::uint64_t{crop[0]} + crop[1]);
    const std::uint64_t cropH = unitY * (std::uint64_t{crop[2]} + crop[3]);
    if (cropW >= codedW || cropH >= codedH) return WBS_ERR_BAD_HEADER;
    out.width = static_cast<std::int32_t>(codedW - cropW);
    out.height = static_cast<std::int32_t>(codedH - cropH);
    return WBS_OK;
}

// MPEG-4 part 2 video object layer, from the byte after its start code.
std::int32_t parseVol(const std::uint8_t* p, std::size_t size, PictureSize& out) {
    BitReader r(p, size, false);
    r.bit();   // random accessible
    r.bits(8); // object type
    std::uint32_t verid = 1;
    if (r.bit()) {
        verid = r.bits(4);
        r.bits(3); // priority
    }
    if (r.bits(4) == 15) r.bits(16); // extended pixel aspect ratio
    if (r.bit()) {                   // control parameters
        r.bits(3);                   // chroma format, low delay
        if (r.bit()) r.bits(79);     // buffer parameters with their markers
    }
    const std::uint32_t shape = r.bits(2);
    if (shape == 3 && verid != 1) r.bits(4);
    bool markers = r.bit() != 0;
    const std::uint32_t resolution = r.bits(16);
    markers &= r.bit() != 0;
    if (r.bit()) { // fixed rate: the increment takes the bits of resolution - 1, at least one
        int n = 1;
        while (n < 16 && (resolution - 1) >> n)
            ++n;
        r.bits(n);
    }
    if (r.failed()) return WBS_ERR_TRUNCATED;
    if (resolution == 0 || shape != 0) return WBS_ERR_BAD_HEADER; // only rectangular layers have a size
    markers &= r.bit() != 0;
    const std::uint32_t w = r.bits(13);
    markers &= r.bit() != 0;
    const std::uint32_t h = r.bits(13);
    markers &= r.bit() != 0;
    if (r.failed()) return WBS_ERR_TRUNCATED;
    if (!markers || w == 0 || h == 0) return WBS_ERR_BAD_HEADER;
    out.width = static_cast<std::int32_t>(w);
    out.height = static_cast<std::int32_t>(h);
    return WBS_OK;
}

struct Scan {
    std::int32_t kind = -1;
    bool haveSize = false;
    PictureSize size;
};

void raiseKind(Scan& s, std::int32_t kind) {
    if (kind > s.kind) s.kind = kind;
}

// The NAL units of one frame up to its first slice.
void scanH264(const std::uint8_t* p, std::size_t size, bool wantSize, Scan& s) {
    std::size_t pos = 0;
    while ((pos = nextStart(p, size, pos)) < size) {
        const std::uint8_t header = p[pos];
        if (header & 0x80) continue; // forbidden bit: no NAL unit here
        const int type = header & 0x1F;
        if (type == 7) {
            raiseKind(s, WBS_KIND_KEY);
            PictureSize sz;
            if (wantSize && parseSps(p + pos + 1, unitEnd(p, size, pos) - pos - 1, sz) == WBS_OK) {
                s.size = sz;
                s.haveSize = true;
            }
        } else if (type == 5) {
            raiseKind(s, WBS_KIND_KEY);
            return;
        } else if (type >= 1 && type <= 4) {
            raiseKind(s, WBS_KIND_OTHER);
            return;
        } else if (type != 0) {
            raiseKind(s, WBS_KIND_OTHER);
        }
    }
}

bool mpeg4VideoCode(std::uint8_t code) {
    return code <= 0x2F || (code >= 0xB0 && code <= 0xB6);
}

// The start codes of one frame up to its first VOP.
void scanMpeg4(const std::uint8_t* p, std::size_t size, bool wantSize, Scan& s) {
    std::size_t pos = 0;
    while ((pos = nextStart(p, size, pos)) < size) {
        const std::uint8_t code = p[pos];
        if (!mpeg4VideoCode(code)) continue;
        if (code == 0xB6) {
            if (pos + 1 >= size) return; // the coding type is cut off
            raiseKind(s, (p[pos + 1] >> 6) == 0 ? WBS_KIND_KEY : WBS_KIND_OTHER);
            return;
        }
        raiseKind(s, WBS_KIND_OTHER);
        PictureSize sz;
        if (wantSize && code >= 0x20 && parseVol(p + pos + 1, unitEnd(p, size, pos) - pos - 1, sz) == WBS_OK) {
            s.size = sz;
            s.haveSize = true;
        }
    }
}

std::int32_t codecOfFrame(const std::uint8_t* p, std::size_t size) {
    if (size >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return WBS_CODEC_H264;
    if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return (p[3] == 0 || (p[3] >= 0xB0 && p[3] <= 0xB6)) ? WBS_CODEC_MPEG4 : WBS_CODEC_H264;
    return -1;
}

std::int32_t queryKind(const std::uint8_t* data, std::int32_t length, std::int32_t* frameKind, bool h264) {
    if (frameKind) *frameKind = -1;
    if (!data || !frameKind || length < 0) return WBS_ERR_ARG;
    Scan s;
    (h264 ? scanH264 : scanMpeg4)(data, static_cast<std::size_t>(length), false, s);
    *frameKind = s.kind;
    return s.kind >= 0 ? WBS_OK : WBS_ERR_NO_START;
}

} // namespace
} // namespace vq::media

struct WBS_Context {
    std::uint32_t magic = vq::media::kContextMagic;
    WBS_VideoInfo known{-1, -1, 0, 0};
};

using namespace vq::media;

namespace {

std::int32_t parseFrame(WBS_Context* c, const std::uint8_t* data, std::int32_t length, WBS_VideoInfo* info) {
    const std::int32_t codec = codecOfFrame(data, static_cast<std::size_t>(length));
    if (codec >= 0) c->known.codec = codec;
    std::int32_t result = WBS_ERR_NO_START;
    c->known.frameKind = -1;
    if (c->known.codec >= 0) {
        Scan s;
        (c->known.codec == WBS_CODEC_H264 ? scanH264 : scanMpeg4)(data, static_cast<std::size_t>(length), true, s);
        if (s.haveSize) {
            c->known.width = s.size.width;
            c->known.height = s.size.height;
        }
        c->known.frameKind = s.kind;
        if (s.kind >= 0) result = WBS_OK;
    }
    if (info) *info = c->known;
    return result;
}

} // namespace

WBS_API int32_t WBS_H264QueryVideoFrameInfo(const uint8_t* data, int32_t length, int32_t* frameKind) {
    return queryKind(data, length, frameKind, true);
}

WBS_API int32_t WBS_Mpeg4QueryVideoFrameInfo(const uint8_t* data, int32_t length, int32_t* frameKind) {
    return queryKind(data, length, frameKind, false);
}

WBS_API WBS_HANDLE WBS_InitVideoInfoContext(const uint8_t* data, int32_t length, WBS_VideoInfo* info) {
    if (info) *info = WBS_VideoInfo{-1, -1, 0, 0};
    if (!data || length < 0) return nullptr;
    auto* c = new (std::nothrow) WBS_Context;
    if (c) parseFrame(c, data, length, info);
    return c;
}

WBS_API int32_t WBS_QueryVideoInfoContext(WBS_HANDLE context, const uint8_t* data, int32_t length,
                                          WBS_VideoInfo* info) {
    if (!context || context->magic != kContextMagic) return WBS_ERR_HANDLE;
    if (!data || length < 0) {
        if (info) *info = WBS_VideoInfo{context->known.codec, -1, context->known.width, context->known.height};
        return WBS_ERR_ARG;
    }
    return parseFrame(context, data, length, info);
}

WBS_API int32_t WBS_DestroyVideoInfoContext(WBS_HANDLE context) {
    if (!context || context->magic != kContextMagic) return WBS_ERR_HANDLE;
    context->magic = 0;
    delete context;
    return WBS_OK;
}

WBS_API const char* WBS_ErrorName(int32_t code) {
    switch (code) {
        VQ_MEDIA_NAME_CASE(WBS_OK)
        VQ_MEDIA_NAME_CASE(WBS_ERR_ARG)
        VQ_MEDIA_NAME_CASE(WBS_ERR_NO_START)
        VQ_MEDIA_NAME_CASE(WBS_ERR_TRUNCATED)
        VQ_MEDIA_NAME_CASE(WBS_ERR_BAD_HEADER)
        VQ_MEDIA_NAME_CASE(WBS_ERR_HANDLE)
    default:
        return "unknown";
    }
}
