// The strict BMP reader.
#include "gdi/Bmp.h"

#include <cstring>
#include <new>

namespace vq::gdi {
namespace {

// Turns the bytes of a BMP file into a packed, top-down B, G, R picture, or names the reason it
// cannot. The checks in ReadBmp run in a fixed order: each size check comes before the reads it
// covers, and rows are copied only once the whole pixel area is known to lie inside the data. A
// failed read leaves the output as the reset at the start made it.
constexpr size_t kFileHeader = 14;
constexpr int64_t kMaxSide = 16384;

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

const char* BmpErrorName(BmpError error) {
    switch (error) {
    case BmpError::None:
        return "none";
    case BmpError::Truncated:
        return "truncated";
    case BmpError::NotBmp:
        return "not a BMP file";
    case BmpError::BadHeader:
        return "bad header";
    case BmpError::Unsupported:
        return "unsupported format";
    case BmpError::BadSize:
        return "bad size";
    }
    return "unknown";
}

BmpError ReadBmp(const uint8_t* data, size_t size, BmpImage* out) {
    if (!out) return BmpError::BadHeader;
    *out = BmpImage{};
    if (!data || size < 2) return BmpError::Truncated;
    if (data[0] != 'B' || data[1] != 'M') return BmpError::NotBmp;
    if (size < kFileHeader + 4) return BmpError::Truncated;
    const uint32_t offBits = u32(data + 10);
    const uint32_t infoSize = u32(data + 14);
    if (infoSize != 40 && infoSize != 108 && infoSize != 124) return BmpError::BadHeader;
    if (size < kFileHeader + infoSize) return BmpError::Truncated;
    const uint8_t* info = data + kFileHeader;
    const int64_t width = static_cast<int32_t>(u32(info + 4));
    const int64_t height = static_cast<int32_t>(u32(info + 8));
    const uint16_t planes = u16(info + 12);
    const uint16_t bitCount = u16(info + 14);
    const uint32_t compression = u32(info + 16);
    if (planes != 1) return BmpError::BadHeader;
    if ((bitCount != 24 && bitCount != 32) || compression != 0) return BmpError::Unsupported;
    // The 64-bit type lets a height of -2147483648 be negated without overflow; it then fails the
    // side limit below.
    const int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide) return BmpError::BadSize;
    if (offBits < kFileHeader + infoSize) return BmpError::BadHeader;
    // File rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // gives 16 bytes.
    const uint64_t stride = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
    // offBits is compared first so that size - offBits cannot wrap below zero. The side limits
    // keep the product at 2^30 at most.
    if (offBits > size || stride * static_cast<uint64_t>(rows) > size - offBits) return BmpError::Truncated;

    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(rows);
    const size_t bytesPerPixel = bitCount / 8;
    try {
        out->bgr.resize(w * h * 3);
    } catch (const std::bad_alloc&) {
        return BmpError::BadSize;
    }
    for (size_t y = 0; y < h; ++y) {
        const size_t fileRow = height > 0 ? h - 1 - y : y; // positive heights keep the bottom line first
        const uint8_t* in = data + offBits + fileRow * stride;
        uint8_t* line = out->bgr.data() + y * w * 3;
        if (bytesPerPixel == 3) {
            memcpy(line, in, w * 3);
        } else {
            // Of each 4-byte pixel the first three bytes are kept and the fourth is dropped.
            for (size_t x = 0; x < w; ++x)
                memcpy(line + x * 3, in + x * 4, 3);
        }
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(rows);
    return BmpError::None;
}

} // namespace vq::gdi
