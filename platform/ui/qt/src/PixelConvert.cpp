// Three-byte pictures made into Qt's 32-bit RGB in one pass: painting a 24-bit image makes Qt convert
// the whole of it on every paint (spread over its thread pool), which cost more than the video
// itself; a 32-bit image is blitted as it stands.
#include "PixelConvert.h"

#include <immintrin.h>

#include <cstring>

namespace vq::ui::qt {

namespace {

// One line, pixel by pixel: r, g, b at offsets ri, 1, bi of each three bytes.
void lineScalar(const uint8_t* in, uint32_t* out, int from, int width, int ri, int bi) {
    for (int x = from; x < width; ++x) {
        const uint8_t* p = in + static_cast<size_t>(x) * 3;
        out[x] = 0xFF000000u | uint32_t(p[ri]) << 16 | uint32_t(p[1]) << 8 | p[bi];
    }
}

// Four pixels a 16-byte load; a load reads 4 bytes past its pixels, so it stops 6 pixels before
// the line's end and the rest is done one by one.
__attribute__((target("ssse3"))) void lineSsse3(const uint8_t* in, uint32_t* out, int width, bool bgr) {
    const __m128i order = bgr ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                              : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(x) * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
    }
    lineScalar(in, out, x, width, bgr ? 2 : 0, bgr ? 0 : 2);
}

// Eight pixels a pass: two 12-byte groups, one in each half of the register.
__attribute__((target("avx2"))) void lineAvx2(const uint8_t* in, uint32_t* out, int width, bool bgr) {
    const __m256i order = bgr ? _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3,
                                                 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                              : _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5,
                                                 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    for (; x + 10 <= width; x += 8) {
        const uint8_t* p = in + static_cast<size_t>(x) * 3;
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
    }
    lineSsse3(in + static_cast<size_t>(x) * 3, out + x, width - x, bgr);
}

} // namespace

void ToRgb32Line(const uint8_t* in, uint32_t* out, int width, bool bgr) {
    static const bool avx2 = __builtin_cpu_supports("avx2"), ssse3 = __builtin_cpu_supports("ssse3");
    if (avx2)
        lineAvx2(in, out, width, bgr);
    else if (ssse3)
        lineSsse3(in, out, width, bgr);
    else
        lineScalar(in, out, 0, width, bgr ? 2 : 0, bgr ? 0 : 2);
}

void ToRgb32LineScalar(const uint8_t* in, uint32_t* out, int width, bool bgr) {
    lineScalar(in, out, 0, width, bgr ? 2 : 0, bgr ? 0 : 2);
}

bool ToRgb32(const SharedPixels& px, QImage& into) {
    if (!px.valid()) return false;
    // The image kept from the last picture is written again when it is the widget's alone.
    if (into.width() != px.width || into.height() != px.height || into.format() != QImage::Format_RGB32)
        into = QImage(px.width, px.height, QImage::Format_RGB32);
    if (into.isNull()) return false;
    const bool bgr = px.format == PixelFormat::BGR24;
    for (int y = 0; y < px.height; ++y)
        ToRgb32Line(px.bytes->data() + static_cast<size_t>(y) * px.stride,
                    reinterpret_cast<uint32_t*>(into.scanLine(y)), px.width, bgr);
    return true;
}

} // namespace vq::ui::qt
