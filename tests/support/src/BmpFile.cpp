/*
 * Builds a BMP file in memory from a top-down picture of packed three-byte pixels. The two headers
 * come first, then the rows, and put16 and put32 append every number low byte first, whatever the
 * host's byte order.
 */
#include "testsupport/BmpFile.h"

#include <cstddef>

namespace vq::test {
namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

} // namespace

std::vector<uint8_t> bmpFile(int width, int height, const std::vector<uint8_t>& bgr, int bitCount, bool topDown,
                             uint32_t infoSize) {
    const uint32_t bpp = static_cast<uint32_t>(bitCount) / 8;
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9, and (9 + 3) & ~3
    // gives 12.
    const uint32_t stride = (static_cast<uint32_t>(width) * bpp + 3) & ~3u;
    const uint32_t offBits = 14 + infoSize;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, offBits + stride * static_cast<uint32_t>(height));
    put32(out, 0);
    put32(out, offBits);
    put32(out, infoSize);
    put32(out, static_cast<uint32_t>(width));
    // A negative height is how BMP marks rows stored from the top down.
    put32(out, static_cast<uint32_t>(topDown ? -height : height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bitCount));
    put32(out, 0);
    put32(out, stride * static_cast<uint32_t>(height));
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The fields so far fill 54 bytes, so an infoSize above 40 gets zeros for the rest of its
    // header.
    out.resize(offBits, 0);
    for (int i = 0; i < height; ++i) {
        const int y = topDown ? i : height - 1 - i;
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
            out.insert(out.end(), p, p + 3);
            if (bpp == 4) out.push_back(0xFF);
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * bpp; pad < stride; ++pad)
            out.push_back(0xEE);
    }
    return out;
}

} // namespace vq::test
