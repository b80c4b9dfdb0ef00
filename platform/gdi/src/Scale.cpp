// Resampling and colour conversion into 24-bit pixels, by libswscale (and, for same-size packed
// YUV, by our own conversion that gives its bytes).
extern "C" {
#include <libswscale/swscale.h>
}

// GCC 12's AVX-512 shift intrinsics start from an undefined vector, which it warns about.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "Internal.h"

namespace vq::gdi {
namespace {

// One context per thread, kept while the next call asks for the same conversion.
struct CachedContext {
    SwsContext* sws = nullptr;
    ~CachedContext() { sws_freeContext(sws); }
};
thread_local CachedContext cached;

// Packed YUV to 24-bit at the same size is what every video blit does, and libswscale's general
// path (unpack, identity filters, pack) spends most of a frame's budget on it. This is the same
// arithmetic as libswscale's x86 output stage for that case (its default BT.601 limited-range
// coefficients, 16-bit multiply-high, a pixel pair sharing its chroma), so the bytes are the same;
// libswscale does the last two lines with its C tables, so those still go through it. Whether the
// loaded libswscale agrees is checked once on a probe picture; if not, everything goes through it.
constexpr int kYCoeff = 9539, kVrCoeff = 13075, kUbCoeff = 16525, kVgCoeff = -6660, kUgCoeff = -3209;
constexpr int kYOffset = 128, kUvOffset = 1024;

inline int mulHigh(int a, int b) {
    return (a * b) >> 16;
}
inline uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Pixels [from, width) of one line; yFirst: YUYV (else UYVY).
void packedLineScalar(const uint8_t* in, uint8_t* out, int from, int width, bool yFirst) {
    const int yAt = yFirst ? 0 : 1, uAt = yFirst ? 1 : 0, vAt = yFirst ? 3 : 2;
    for (int x = from; x < width; x += 2) {
        const uint8_t* p = in + static_cast<size_t>(x) * 2;
        const int u = 8 * p[uAt] - kUvOffset, v = 8 * p[vAt] - kUvOffset;
        const int bu = mulHigh(u, kUbCoeff), gu = mulHigh(u, kUgCoeff), gv = mulHigh(v, kVgCoeff),
                  rv = mulHigh(v, kVrCoeff);
        for (int k = 0; k < 2; ++k) {
            const int y = mulHigh(8 * p[yAt + 2 * k] - kYOffset, kYCoeff);
            uint8_t* q = out + static_cast<size_t>(x + k) * 3;
            q[0] = clampByte(y + bu);
            q[1] = clampByte(y + gu + gv);
            q[2] = clampByte(y + rv);
        }
    }
}

// Shuffles that interleave 16 B, 16 G and 16 R bytes into 48 bytes of B, G, R.
struct Interleave {
    alignas(16) uint8_t mask[3][3][16]; // [output vector][channel][byte]
    Interleave() {
        memset(mask, 0x80, sizeof mask);
        for (int k = 0; k < 48; ++k)
            mask[k / 16][k % 3][k % 16] = static_cast<uint8_t>(k / 3);
    }
};
const Interleave kInterleave;

// Eight pixels' 16-bit B, G, R from their 16-bit Y and the four pairs' chroma (U0 V0 U1 V1 ...).
__attribute__((target("ssse3"))) inline void pixels8(__m128i y16, __m128i uv16, __m128i& b, __m128i& g, __m128i& r) {
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    __m128i u = _mm_and_si128(uv16, lowHalf), v = _mm_srli_epi32(uv16, 16);
    u = _mm_or_si128(u, _mm_slli_epi32(u, 16));
    v = _mm_or_si128(v, _mm_slli_epi32(v, 16));
    u = _mm_sub_epi16(_mm_slli_epi16(u, 3), _mm_set1_epi16(kUvOffset));
    v = _mm_sub_epi16(_mm_slli_epi16(v, 3), _mm_set1_epi16(kUvOffset));
    const __m128i y =
        _mm_mulhi_epi16(_mm_sub_epi16(_mm_slli_epi16(y16, 3), _mm_set1_epi16(kYOffset)), _mm_set1_epi16(kYCoeff));
    b = _mm_add_epi16(y, _mm_mulhi_epi16(u, _mm_set1_epi16(kUbCoeff)));
    g = _mm_add_epi16(
        y, _mm_add_epi16(_mm_mulhi_epi16(u, _mm_set1_epi16(kUgCoeff)), _mm_mulhi_epi16(v, _mm_set1_epi16(kVgCoeff))));
    r = _mm_add_epi16(y, _mm_mulhi_epi16(v, _mm_set1_epi16(kVrCoeff)));
}

// Pixels [from, width).
__attribute__((target("ssse3"))) void packedLineSsse3(const uint8_t* in, uint8_t* out, int from, int width,
                                                      bool yFirst) {
    const __m128i lowByte = _mm_set1_epi16(0x00FF);
    const auto* m = reinterpret_cast<const __m128i*>(kInterleave.mask);
    const auto step = [&](int x) __attribute__((target("ssse3"))) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(x) * 2));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(x) * 2 + 16));
        const __m128i ya = yFirst ? _mm_and_si128(a, lowByte) : _mm_srli_epi16(a, 8);
        const __m128i yc = yFirst ? _mm_and_si128(c, lowByte) : _mm_srli_epi16(c, 8);
        const __m128i uva = yFirst ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, lowByte);
        const __m128i uvc = yFirst ? _mm_srli_epi16(c, 8) : _mm_and_si128(c, lowByte);
        __m128i b0, g0, r0, b1, g1, r1;
        pixels8(ya, uva, b0, g0, r0);
        pixels8(yc, uvc, b1, g1, r1);
        const __m128i bgr[3] = {_mm_packus_epi16(b0, b1), _mm_packus_epi16(g0, g1), _mm_packus_epi16(r0, r1)};
        for (int o = 0; o < 3; ++o) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bgr[0], _mm_load_si128(m + o * 3)),
                                                        _mm_shuffle_epi8(bgr[1], _mm_load_si128(m + o * 3 + 1))),
                                           _mm_shuffle_epi8(bgr[2], _mm_load_si128(m + o * 3 + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<size_t>(x) * 3 + o * 16), v);
        }
    };
    int x = from;
    for (; x + 16 <= width; x += 16)
        step(x);
    // The rest as one more step over the line's last 16 pixels: each pair's bytes depend on that
    // pair alone, so the pixels done twice come out the same.
    if (x < width && width - from >= 16)
        step(width - 16);
    else
        packedLineScalar(in, out, x, width, yFirst);
}

// The same with 32 pixels a step; each 128-bit half does what the SSSE3 code does with 16.
__attribute__((target("avx2"))) inline void pixels16(__m256i y16, __m256i uv16, __m256i& b, __m256i& g, __m256i& r) {
    const __m256i lowHalf = _mm256_set1_epi32(0xFFFF);
    __m256i u = _mm256_and_si256(uv16, lowHalf), v = _mm256_srli_epi32(uv16, 16);
    u = _mm256_or_si256(u, _mm256_slli_epi32(u, 16));
    v = _mm256_or_si256(v, _mm256_slli_epi32(v, 16));
    u = _mm256_sub_epi16(_mm256_slli_epi16(u, 3), _mm256_set1_epi16(kUvOffset));
    v = _mm256_sub_epi16(_mm256_slli_epi16(v, 3), _mm256_set1_epi16(kUvOffset));
    const __m256i y = _mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(y16, 3), _mm256_set1_epi16(kYOffset)),
                                         _mm256_set1_epi16(kYCoeff));
    b = _mm256_add_epi16(y, _mm256_mulhi_epi16(u, _mm256_set1_epi16(kUbCoeff)));
    g = _mm256_add_epi16(y, _mm256_add_epi16(_mm256_mulhi_epi16(u, _mm256_set1_epi16(kUgCoeff)),
                                             _mm256_mulhi_epi16(v, _mm256_set1_epi16(kVgCoeff))));
    r = _mm256_add_epi16(y, _mm256_mulhi_epi16(v, _mm256_set1_epi16(kVrCoeff)));
}

__attribute__((target("avx2"))) void packedLineAvx2(const uint8_t* in, uint8_t* out, int width, bool yFirst) {
    const __m256i lowByte = _mm256_set1_epi16(0x00FF);
    const auto* m = reinterpret_cast<const __m128i*>(kInterleave.mask);
    __m256i mask[9];
    for (int k = 0; k < 9; ++k)
        mask[k] = _mm256_broadcastsi128_si256(_mm_load_si128(m + k));
    const auto step = [&](int x) __attribute__((target("avx2"))) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<size_t>(x) * 2));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<size_t>(x) * 2 + 32));
        const __m256i ya = yFirst ? _mm256_and_si256(a, lowByte) : _mm256_srli_epi16(a, 8);
        const __m256i yc = yFirst ? _mm256_and_si256(c, lowByte) : _mm256_srli_epi16(c, 8);
        const __m256i uva = yFirst ? _mm256_srli_epi16(a, 8) : _mm256_and_si256(a, lowByte);
        const __m256i uvc = yFirst ? _mm256_srli_epi16(c, 8) : _mm256_and_si256(c, lowByte);
        __m256i b0, g0, r0, b1, g1, r1;
        pixels16(ya, uva, b0, g0, r0);
        pixels16(yc, uvc, b1, g1, r1);
        // Packing works in halves (pixels 0-7, 16-23 | 8-15, 24-31): put the quarters back in order.
        const __m256i bgr[3] = {_mm256_permute4x64_epi64(_mm256_packus_epi16(b0, b1), 0xD8),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(g0, g1), 0xD8),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8)};
        uint8_t* o0 = out + static_cast<size_t>(x) * 3;
        for (int o = 0; o < 3; ++o) {
            const __m256i v = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(bgr[0], mask[o * 3]), _mm256_shuffle_epi8(bgr[1], mask[o * 3 + 1])),
                _mm256_shuffle_epi8(bgr[2], mask[o * 3 + 2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + o * 16), _mm256_castsi256_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 48 + o * 16), _mm256_extracti128_si256(v, 1));
        }
    };
    int x = 0;
    for (; x + 32 <= width; x += 32)
        step(x);
    if (x < width && width >= 32)
        step(width - 32); // as in the SSSE3 line
    else if (x < width)
        packedLineSsse3(in, out, x, width, yFirst);
}

// The same with 64 pixels a step, in four 128-bit lanes.
__attribute__((target("avx512f,avx512bw"))) inline void pixels32(__m512i y16, __m512i uv16, __m512i& b, __m512i& g,
                                                                 __m512i& r) {
    const __m512i lowHalf = _mm512_set1_epi32(0xFFFF);
    __m512i u = _mm512_and_si512(uv16, lowHalf), v = _mm512_srli_epi32(uv16, 16);
    u = _mm512_or_si512(u, _mm512_slli_epi32(u, 16));
    v = _mm512_or_si512(v, _mm512_slli_epi32(v, 16));
    u = _mm512_sub_epi16(_mm512_slli_epi16(u, 3), _mm512_set1_epi16(kUvOffset));
    v = _mm512_sub_epi16(_mm512_slli_epi16(v, 3), _mm512_set1_epi16(kUvOffset));
    const __m512i y = _mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(y16, 3), _mm512_set1_epi16(kYOffset)),
                                         _mm512_set1_epi16(kYCoeff));
    b = _mm512_add_epi16(y, _mm512_mulhi_epi16(u, _mm512_set1_epi16(kUbCoeff)));
    g = _mm512_add_epi16(y, _mm512_add_epi16(_mm512_mulhi_epi16(u, _mm512_set1_epi16(kUgCoeff)),
                                             _mm512_mulhi_epi16(v, _mm512_set1_epi16(kVgCoeff))));
    r = _mm512_add_epi16(y, _mm512_mulhi_epi16(v, _mm512_set1_epi16(kVrCoeff)));
}

__attribute__((target("avx512f,avx512bw"))) void packedLineAvx512(const uint8_t* in, uint8_t* out, int width,
                                                                  bool yFirst) {
    const __m512i lowByte = _mm512_set1_epi16(0x00FF);
    const auto* m = reinterpret_cast<const __m128i*>(kInterleave.mask);
    __m512i mask[9];
    for (int k = 0; k < 9; ++k)
        mask[k] = _mm512_broadcast_i32x4(_mm_load_si128(m + k));
    // Packing works in lanes (pixels 0-7, 32-39 | 8-15, 40-47 | ...): the eighths back in order.
    const __m512i order = _mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0);
    const auto step = [&](int x) __attribute__((target("avx512f,avx512bw"))) {
        const __m512i a = _mm512_loadu_si512(in + static_cast<size_t>(x) * 2);
        const __m512i c = _mm512_loadu_si512(in + static_cast<size_t>(x) * 2 + 64);
        const __m512i ya = yFirst ? _mm512_and_si512(a, lowByte) : _mm512_srli_epi16(a, 8);
        const __m512i yc = yFirst ? _mm512_and_si512(c, lowByte) : _mm512_srli_epi16(c, 8);
        const __m512i uva = yFirst ? _mm512_srli_epi16(a, 8) : _mm512_and_si512(a, lowByte);
        const __m512i uvc = yFirst ? _mm512_srli_epi16(c, 8) : _mm512_and_si512(c, lowByte);
        __m512i b0, g0, r0, b1, g1, r1;
        pixels32(ya, uva, b0, g0, r0);
        pixels32(yc, uvc, b1, g1, r1);
        const __m512i bgr[3] = {_mm512_permutexvar_epi64(order, _mm512_packus_epi16(b0, b1)),
                                _mm512_permutexvar_epi64(order, _mm512_packus_epi16(g0, g1)),
                                _mm512_permutexvar_epi64(order, _mm512_packus_epi16(r0, r1))};
        uint8_t* o0 = out + static_cast<size_t>(x) * 3;
        for (int o = 0; o < 3; ++o) {
            const __m512i v = _mm512_or_si512(
                _mm512_or_si512(_mm512_shuffle_epi8(bgr[0], mask[o * 3]), _mm512_shuffle_epi8(bgr[1], mask[o * 3 + 1])),
                _mm512_shuffle_epi8(bgr[2], mask[o * 3 + 2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + o * 16), _mm512_castsi512_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 48 + o * 16), _mm512_extracti32x4_epi32(v, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 96 + o * 16), _mm512_extracti32x4_epi32(v, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o0 + 144 + o * 16), _mm512_extracti32x4_epi32(v, 3));
        }
    };
    int x = 0;
    for (; x + 64 <= width; x += 64)
        step(x);
    if (x < width && width >= 64)
        step(width - 64); // as in the SSSE3 line
    else if (x < width)
        packedLineAvx2(in, out, width, yFirst);
}

void packedLine(const uint8_t* in, uint8_t* out, int width, bool yFirst) {
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"),
                      avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx512)
        packedLineAvx512(in, out, width, yFirst);
    else if (avx2)
        packedLineAvx2(in, out, width, yFirst);
    else if (ssse3)
        packedLineSsse3(in, out, 0, width, yFirst);
    else
        packedLineScalar(in, out, 0, width, yFirst);
}

bool swsScale(CachedContext& cache, const View& src, int srcAvFormat, const View& dst, int swsFlags) {
    cache.sws = sws_getCachedContext(cache.sws, src.width, src.height, static_cast<AVPixelFormat>(srcAvFormat),
                                     dst.width, dst.height, AV_PIX_FMT_BGR24, swsFlags, nullptr, nullptr, nullptr);
    if (!cache.sws) return false;
    const uint8_t* in[4] = {src.bits, nullptr, nullptr, nullptr};
    const int inStrides[4] = {static_cast<int>(src.pitch), 0, 0, 0};
    uint8_t* out[4] = {dst.bits, nullptr, nullptr, nullptr};
    const int outStrides[4] = {static_cast<int>(dst.pitch), 0, 0, 0};
    return sws_scale(cache.sws, in, inStrides, 0, src.height, out, outStrides) == dst.height;
}

// The last two lines, which libswscale makes differently, as a picture of their own, made into a
// buffer of their own first: dst may be part of a wider picture, whose other pixels libswscale
// must not touch.
thread_local CachedContext tailCached;
thread_local std::vector<uint8_t> tailLines;

bool packedToBgr(const View& src, bool yFirst, const View& dst, int swsFlags) {
    const int body = src.height - 2;
    for (int y = 0; y < body; ++y)
        packedLine(src.bits + static_cast<size_t>(y) * src.pitch, dst.bits + static_cast<size_t>(y) * dst.pitch,
                   src.width, yFirst);
    const size_t line = static_cast<size_t>(dst.width) * 3;
    try {
        if (tailLines.size() < 2 * line + kScaleSlack) tailLines.resize(2 * line + kScaleSlack);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const View tailIn{src.bits + static_cast<size_t>(body) * src.pitch, src.width, 2, src.pitch};
    const View tailOut{tailLines.data(), dst.width, 2, line};
    if (!swsScale(tailCached, tailIn, yFirst ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422, tailOut, swsFlags))
        return false;
    for (int y = 0; y < 2; ++y)
        memcpy(dst.bits + static_cast<size_t>(body + y) * dst.pitch, tailLines.data() + y * line, line);
    return true;
}

// Whether our conversion gives libswscale's bytes here, on a probe of random pictures of both
// formats with every byte value in each position.
bool ownConversionAgrees() {
    constexpr int w = 520, h = 12;
    std::mt19937 rng(37);
    std::vector<uint8_t> in(static_cast<size_t>(w) * 2 * h), ours(static_cast<size_t>(w) * 3 * h), theirs(ours.size());
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i < 1024 ? i / 4 : rng());
    CachedContext probe;
    for (const bool yFirst : {true, false}) {
        const View src{in.data(), w, h, static_cast<size_t>(w) * 2};
        const View a{ours.data(), w, h, static_cast<size_t>(w) * 3}, b{theirs.data(), w, h, static_cast<size_t>(w) * 3};
        if (!swsScale(probe, src, yFirst ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_UYVY422, b, SWS_BILINEAR) ||
            !packedToBgr(src, yFirst, a, SWS_BILINEAR) || ours != theirs)
            return false;
    }
    return true;
}

} // namespace

namespace {

// Whether ScaleToBgr converts this by our own code.
bool ownConversion(const View& src, int srcAvFormat, const View& dst, int swsFlags) {
    const bool packed = srcAvFormat == AV_PIX_FMT_YUYV422 || srcAvFormat == AV_PIX_FMT_UYVY422;
    if (!packed || swsFlags != SWS_BILINEAR || src.width != dst.width || src.height != dst.height ||
        src.width % 2 != 0 || src.height <= 2)
        return false;
    static const bool agrees = ownConversionAgrees();
    return agrees;
}

} // namespace

bool ScaleToBgr(const View& src, int srcAvFormat, const View& dst, int swsFlags) {
    if (src.width <= 0 || src.height <= 0 || dst.width <= 0 || dst.height <= 0) return false;
    if (ownConversion(src, srcAvFormat, dst, swsFlags))
        return packedToBgr(src, srcAvFormat == AV_PIX_FMT_YUYV422, dst, swsFlags);
    return swsScale(cached, src, srcAvFormat, dst, swsFlags);
}

bool PackedToBgrInPlace(const View& src, int srcAvFormat, const View& dst) {
    if (src.width <= 0 || src.height <= 0 || !ownConversion(src, srcAvFormat, dst, SWS_BILINEAR)) return false;
    return packedToBgr(src, srcAvFormat == AV_PIX_FMT_YUYV422, dst, SWS_BILINEAR);
}

int AvFormatBgr24() {
    return AV_PIX_FMT_BGR24;
}
int AvFormatYuyv422() {
    return AV_PIX_FMT_YUYV422;
}
int AvFormatUyvy422() {
    return AV_PIX_FMT_UYVY422;
}
int SwsArea() {
    return SWS_AREA;
}
int SwsBilinear() {
    return SWS_BILINEAR;
}
int SwsPoint() {
    return SWS_POINT;
}

} // namespace vq::gdi
