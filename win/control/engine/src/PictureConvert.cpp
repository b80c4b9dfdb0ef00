#include "engine/PictureConvert.h"

#include <array>
#include <cstring>

namespace {

struct Coefficients {
    int32_t a, b, c, d;
};
// Set 0's c is BT.601's 0.813 (832 / 1024).
constexpr Coefficients kSets[kRgbCoefficientSets] = {
    {400, 1632, 832, 2064}, {408, 1168, 594, 2080}, {352, 1440, 736, 1816}, {0, 0, 0, 0}};

// The four chroma terms of each set for every chroma value, and a clamp over every sum they give.
struct Tables {
    std::array<int16_t, 256> red, greenC1, greenC2, blue;
};
constexpr int kClampBias = 1024;
struct ClampTable {
    std::array<uint8_t, 2 * kClampBias + 256> v{};
    constexpr ClampTable() {
        for (int i = 0; i < static_cast<int>(v.size()); ++i) {
            const int x = i - kClampBias;
            v[static_cast<size_t>(i)] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
        }
    }
};
constexpr ClampTable kClamp;

constexpr std::array<Tables, kRgbCoefficientSets> makeTables() {
    std::array<Tables, kRgbCoefficientSets> t{};
    for (int s = 0; s < kRgbCoefficientSets; ++s)
        for (int v = 0; v < 256; ++v) {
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

inline uint8_t clampByte(int v) {
    return kClamp.v[static_cast<size_t>(v + kClampBias)];
}

inline void putPixel(uint8_t* out, int y, int red, int green, int blue) {
    if (y == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    out[0] = clampByte(y + blue);
    out[1] = clampByte(y - green);
    out[2] = clampByte(y + red);
}

inline uint8_t limitTruncate(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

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
        if (yuy2) {
            for (size_t x = 0; x < w / 2; ++x) {
                out[4 * x] = l[2 * x];
                out[4 * x + 1] = c1[x];
                out[4 * x + 2] = l[2 * x + 1];
                out[4 * x + 3] = c2[x];
            }
        } else {
            for (size_t x = 0; x < w / 2; ++x) {
                out[4 * x] = c1[x];
                out[4 * x + 1] = l[2 * x];
                out[4 * x + 2] = c2[x];
                out[4 * x + 3] = l[2 * x + 1];
            }
        }
        memset(out + 2 * w, 0, lineBytes - 2 * w);
    }
}

void ConvertYuv420ToRgb24(const uint8_t* picture, uint8_t* output, int32_t width, int32_t height, int32_t chromaOrder,
                          int32_t coefficientSet) {
    if (!picture || !output || width <= 0 || height <= 0 || width % 2 || height % 2) return;
    if (coefficientSet < 0 || coefficientSet >= kRgbCoefficientSets) return;
    const Tables& t = kTables[static_cast<size_t>(coefficientSet)];
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const uint8_t* first = picture + w * h;
    const uint8_t* second = first + (w / 2) * (h / 2);
    const uint8_t* planeC1 = chromaOrder ? first : second;
    const uint8_t* planeC2 = chromaOrder ? second : first;
    for (size_t y = 0; y < h; y += 2) {
        const uint8_t* l0 = picture + y * w;
        const uint8_t* l1 = l0 + w;
        const uint8_t* c1 = planeC1 + (y / 2) * (w / 2);
        const uint8_t* c2 = planeC2 + (y / 2) * (w / 2);
        uint8_t* o0 = output + y * w * 3;
        uint8_t* o1 = o0 + w * 3;
        for (size_t x = 0; x < w; x += 2) {
            const int red = t.red[c1[x / 2]];
            const int green = t.greenC1[c1[x / 2]] + t.greenC2[c2[x / 2]];
            const int blue = t.blue[c2[x / 2]];
            putPixel(o0 + 3 * x, l0[x], red, green, blue);
            putPixel(o0 + 3 * x + 3, l0[x + 1], red, green, blue);
            putPixel(o1 + 3 * x, l1[x], red, green, blue);
            putPixel(o1 + 3 * x + 3, l1[x + 1], red, green, blue);
        }
    }
}

uint32_t RgbToPackedYuv(uint32_t colour, PackedYuv format) {
    const double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    const uint32_t y = limitTruncate(0.29 * r + 0.59 * g + 0.14 * b);
    const uint32_t u = limitTruncate(128 - 0.14 * r - 0.29 * g + 0.43 * b);
    const uint32_t v = limitTruncate(0.36 * r + 128 - 0.29 * g - 0.07 * b);
    return format == PackedYuv::Yuy2 ? (y | u << 8 | y << 16 | v << 24) : (u | y << 8 | v << 16 | y << 24);
}
