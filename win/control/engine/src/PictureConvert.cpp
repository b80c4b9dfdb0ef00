/*
 * Converts planar YUV 4:2:0 pictures, a full-size luma plane followed by two quarter-size chroma
 * planes, into packed 4:2:2 surfaces or 24-bit BGR, and converts single colours to packed YUV.
 * Both picture converters work line by line, using SSE2 for whole groups of pixels where it is
 * available and a scalar loop for the rest. The two paths must give identical bytes, so a change
 * to the arithmetic or byte order of one has to be made in the other. The coefficient tables are
 * computed at compile time and shared read-only.
 */
#include "engine/PictureConvert.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Factors scaled by 1024: b takes the first chroma value to red, c and a take the first and second
// to green, and d takes the second to blue. In set 0, b = 1632 stands for 1632 / 1024, about
// 1.594. The last set is all zeros, so its output is grey.
struct Coefficients {
    int32_t a, b, c, d;
};
// Set 0's c is BT.601's 0.813 (832 / 1024).
constexpr Coefficients kSets[kRgbCoefficientSets] = {
    {400, 1632, 832, 2064}, {408, 1168, 594, 2080}, {352, 1440, 736, 1816}, {0, 0, 0, 0}};

// The four chroma terms of each set for every chroma value.
struct Tables {
    std::array<int16_t, 256> red, greenC1, greenC2, blue;
};
constexpr std::array<Tables, kRgbCoefficientSets> makeTables() {
    std::array<Tables, kRgbCoefficientSets> t{};
    for (int s = 0; s < kRgbCoefficientSets; ++s)
        for (int v = 0; v < 256; ++v) {
            // Chroma is centred on 128, so 128 adds no colour. With b = 1632, v = 255 gives 1632 *
            // 127 >> 10 = 202. The shift rounds downwards, so v = 127 gives -2, not -1.
            const int32_t c = v - 128;
            const size_t i = static_cast<size_t>(v);
            t[s].red[i] = static_cast<int16_t>((kSets[s].b * c) >> 10);
            t[s].greenC1[i] = static_cast<int16_t>((kSets[s].c * c) >> 10);
            t[s].greenC2[i] = static_cast<int16_t>((kSets[s].a * c) >> 10);
            t[s].blue[i] = static_cast<int16_t>((kSets[s].d * c) >> 10);
        }
    return t;
}
constexpr std::array<Tables, kRgbCoefficientSets> kTables = makeTables();

// Limits first and then drops the fraction, since converting a double outside 0 to 255 to a byte
// would be undefined; 73.95 becomes 73.
inline uint8_t limitTruncate(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

namespace {

// Pixel pairs [from, to) of one line, a pair at a time.
void packPairs(const uint8_t* l, const uint8_t* c1, const uint8_t* c2, uint8_t* out, size_t from, size_t to,
               bool yuy2) {
    // Each pair of pixels shares one sample from each chroma plane and fills 4 bytes: Y0 C1 Y1 C2
    // for Yuy2, C1 Y0 C2 Y1 otherwise.
    for (size_t x = from; x < to; ++x) {
        if (yuy2) {
            out[4 * x] = l[2 * x];
            out[4 * x + 1] = c1[x];
            out[4 * x + 2] = l[2 * x + 1];
            out[4 * x + 3] = c2[x];
        } else {
            out[4 * x] = c1[x];
            out[4 * x + 1] = l[2 * x];
            out[4 * x + 2] = c2[x];
            out[4 * x + 3] = l[2 * x + 1];
        }
    }
}

// One line of pairs: sixteen at a time (the two chroma rows interleaved, then with the luma), the
// rest one by one.
void packLine(const uint8_t* l, const uint8_t* c1, const uint8_t* c2, uint8_t* out, size_t pairs, bool yuy2) {
    size_t x = 0;
#if defined(__SSE2__)
    // One round reads 32 luma bytes and 16 from each chroma row, and writes 64 bytes. The
    // condition keeps these loads and stores inside the line; x then tells packPairs where to go
    // on, so 20 pairs leave 4 for it.
    for (; x + 16 <= pairs; x += 16) {
        const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 2 * x));
        const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 2 * x + 16));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1 + x));
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c2 + x));
        const __m128i uvLo = _mm_unpacklo_epi8(u, v), uvHi = _mm_unpackhi_epi8(u, v); // U0 V0 U1 V1 ...
        auto* o = reinterpret_cast<__m128i*>(out + 4 * x);
        if (yuy2) {
            _mm_storeu_si128(o, _mm_unpacklo_epi8(l0, uvLo));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(l0, uvLo));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(l1, uvHi));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(l1, uvHi));
        } else {
            _mm_storeu_si128(o, _mm_unpacklo_epi8(uvLo, l0));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(uvLo, l0));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(uvHi, l1));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(uvHi, l1));
        }
    }
#endif
    packPairs(l, c1, c2, out, x, pairs, yuy2);
}

} // namespace

// Copies without scaling: picture lines beyond the surface height are dropped, and surface area
// beyond the picture is filled with zero bytes. Nothing is checked here, so the caller must pass
// an even width and a pitch that holds a surface line.
void PackYuv420(const uint8_t* picture, int32_t width, int32_t height, uint8_t* surface, int32_t surfaceWidth,
                int32_t surfaceHeight, size_t pitch, PackedYuv format) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const uint8_t* luma = picture;
    const uint8_t* first = picture + w * h;
    const uint8_t* second = first + (w / 2) * (h / 2);
    const size_t lineBytes = static_cast<size_t>(surfaceWidth) * 2;
    const bool yuy2 = format == PackedYuv::Yuy2;
    for (int32_t y = 0; y < surfaceHeight; ++y) {
        uint8_t* out = surface + static_cast<size_t>(y) * pitch;
        if (y >= height) {
            memset(out, 0, lineBytes);
            continue;
        }
        const uint8_t* l = luma + static_cast<size_t>(y) * w;
        const uint8_t* c1 = first + static_cast<size_t>(y / 2) * (w / 2);
        const uint8_t* c2 = second + static_cast<size_t>(y / 2) * (w / 2);
        packLine(l, c1, c2, out, w / 2, yuy2);
        // The surface must be at least as wide as the picture, because this length is an unsigned
        // subtraction and would wrap round to a huge value.
        memset(out + 2 * w, 0, lineBytes - 2 * w);
    }
}

namespace {

inline uint8_t clampByte(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Pixels from..to of one line, one at a time.
void convertPixels(const Tables& t, const uint8_t* luma, const uint8_t* c1, const uint8_t* c2, uint8_t* out,
                   size_t from, size_t to) {
    for (size_t x = from; x < to; ++x) {
        const int y = luma[x];
        uint8_t* p = out + 3 * x;
        // Zero luma is forced to black whatever the chroma says; the SSE2 path does the same with
        // its black mask.
        if (y == 0) {
            p[0] = p[1] = p[2] = 0;
            continue;
        }
        // Bytes are stored as B, G, R. With set 0, luma 100 and both chroma values 148, the offset
        // is 20 and the terms are blue 40, green 16 + 7 and red 31, giving 140, 77, 131.
        p[0] = clampByte(y + t.blue[c2[x / 2]]);
        p[1] = clampByte(y - (t.greenC1[c1[x / 2]] + t.greenC2[c2[x / 2]]));
        p[2] = clampByte(y + t.red[c1[x / 2]]);
    }
}

#if defined(__SSE2__)
// (k x c) >> 10 of eight 16-bit chroma values, through 32-bit products, as the tables have it.
inline __m128i chromaTerm(__m128i c, __m128i k) {
    // Products such as 2064 * 127 do not fit 16 bits, so the low and high halves are joined into
    // 32-bit values before the shift. The results stay within about 260 either way, so packing
    // them back to 16 bits does not saturate.
    const __m128i lo = _mm_mullo_epi16(c, k), hi = _mm_mulhi_epi16(c, k);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 10),
                           _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 10));
}

// Four B, G, R, 0 pixels as 12 bytes, in two 8-byte stores; the 2 bytes after them are written too.
inline void store4Pixels(uint8_t* out, __m128i bgr0) {
    // In each 64-bit half the second pixel moves down one byte, over the unused zero of the first,
    // giving 6 bytes of colour and 2 zeros. The second store must come last: it starts at byte 6
    // and overwrites the zeros the first one left there.
    const __m128i lowDwords = _mm_set_epi32(0, -1, 0, -1);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(bgr0, lowDwords), _mm_slli_epi64(_mm_srli_epi64(bgr0, 32), 24));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pairs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(pairs, 8));
}

// Pixels 0..end of one line (end a multiple of 16), sixteen at a time.
void convertGroups(const Coefficients& k, const uint8_t* luma, const uint8_t* c1, const uint8_t* c2, uint8_t* out,
                   size_t end) {
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
    const __m128i ka = _mm_set1_epi16(static_cast<int16_t>(k.a)), kb = _mm_set1_epi16(static_cast<int16_t>(k.b));
    const __m128i kc = _mm_set1_epi16(static_cast<int16_t>(k.c)), kd = _mm_set1_epi16(static_cast<int16_t>(k.d));
    for (size_t x = 0; x < end; x += 16) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + x));
        // Eight chroma bytes cover sixteen pixels; they are widened to 16 bits so that subtracting
        // 128 can go negative.
        const __m128i v1 =
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c1 + x / 2)), zero), bias);
        const __m128i v2 =
            _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c2 + x / 2)), zero), bias);
        const __m128i red = chromaTerm(v1, kb);
        const __m128i green = _mm_add_epi16(chromaTerm(v1, kc), chromaTerm(v2, ka));
        const __m128i blue = chromaTerm(v2, kd);
        const __m128i yLo = _mm_unpacklo_epi8(l, zero), yHi = _mm_unpackhi_epi8(l, zero);
        const __m128i black = _mm_cmpeq_epi8(l, zero);
        // Each chroma term serves two neighbouring pixels; packing saturates to 0-255.
        const __m128i r = _mm_andnot_si128(black, _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(red, red)),
                                                                   _mm_add_epi16(yHi, _mm_unpackhi_epi16(red, red))));
        const __m128i g =
            _mm_andnot_si128(black, _mm_packus_epi16(_mm_sub_epi16(yLo, _mm_unpacklo_epi16(green, green)),
                                                     _mm_sub_epi16(yHi, _mm_unpackhi_epi16(green, green))));
        const __m128i b = _mm_andnot_si128(black, _mm_packus_epi16(_mm_add_epi16(yLo, _mm_unpacklo_epi16(blue, blue)),
                                                                   _mm_add_epi16(yHi, _mm_unpackhi_epi16(blue, blue))));
        // Interleaving B with G and R with zero, then joining the two as 16-bit units, gives the
        // B, G, R, 0 order store4Pixels expects.
        const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
        const __m128i rLo = _mm_unpacklo_epi8(r, zero), rHi = _mm_unpackhi_epi8(r, zero);
        uint8_t* o = out + 3 * x;
        // The stores go upwards in steps of 12 bytes, so each one overwrites the 2 spare bytes of
        // the one before.
        store4Pixels(o, _mm_unpacklo_epi16(bgLo, rLo));
        store4Pixels(o + 12, _mm_unpackhi_epi16(bgLo, rLo));
        store4Pixels(o + 24, _mm_unpacklo_epi16(bgHi, rHi));
        store4Pixels(o + 36, _mm_unpackhi_epi16(bgHi, rHi));
    }
}
#endif

} // namespace

void ConvertYuv420ToRgb24(const uint8_t* picture, uint8_t* output, int32_t width, int32_t height, int32_t chromaOrder,
                          int32_t coefficientSet) {
    // Invalid arguments return silently with the output untouched. Even sizes are required because
    // each chroma sample covers a 2 by 2 block of pixels.
    if (!picture || !output || width <= 0 || height <= 0 || width % 2 || height % 2) return;
    if (coefficientSet < 0 || coefficientSet >= kRgbCoefficientSets) return;
    const Tables& t = kTables[static_cast<size_t>(coefficientSet)];
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const uint8_t* first = picture + w * h;
    const uint8_t* second = first + (w / 2) * (h / 2);
    // The C1 plane drives red and the C2 plane drives blue. A non-zero chromaOrder takes C1 from
    // the plane stored first, zero from the one stored second.
    const uint8_t* planeC1 = chromaOrder ? first : second;
    const uint8_t* planeC2 = chromaOrder ? second : first;
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* luma = picture + y * w;
        const uint8_t* c1 = planeC1 + (y / 2) * (w / 2);
        const uint8_t* c2 = planeC2 + (y / 2) * (w / 2);
        uint8_t* out = output + y * w * 3;
        size_t done = 0;
#if defined(__SSE2__)
        // A group writes 2 bytes past its pixels, which belong to pixels written after it; only the
        // picture's last group has none after it and is left to the pixel loop.
        done = y + 1 < h ? w / 16 * 16 : (w - 1) / 16 * 16;
        // At a width of 32, done is 32 on the upper lines but 16 on the last one; at 40 it is 32
        // on every line and the pixel loop finishes the last 8.
        convertGroups(kSets[static_cast<size_t>(coefficientSet)], luma, c1, c2, out, done);
#endif
        convertPixels(t, luma, c1, c2, out, done, w);
    }
}

uint32_t RgbToPackedYuv(uint32_t colour, PackedYuv format) {
    // The colour holds red in its lowest byte, then green, then blue.
    const double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const uint32_t y = limitTruncate(0.29 * r + 0.59 * g + 0.14 * b);
    const uint32_t u = limitTruncate(128 - 0.14 * r - 0.29 * g + 0.43 * b);
    const uint32_t v = limitTruncate(0.36 * r + 128 - 0.29 * g - 0.07 * b);
    // The luma is repeated so that the value fills two pixels. Pure red, 0x0000FF, gives y 73, u
    // 92 and v 219, and so 0xDB495C49 for Yuy2, which little-endian memory holds as Y U Y V.
    return format == PackedYuv::Yuy2 ? (y | u << 8 | y << 16 | v << 24) : (u | y << 8 | v << 16 | y << 24);
}
