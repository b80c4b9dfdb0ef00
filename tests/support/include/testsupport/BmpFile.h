// BMP files for tests of code that reads pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace vq::test {

// The bytes of a BMP file of a picture given as 24-bit B, G, R rows, top down, without padding:
// 24 or 32 bits a pixel (the fourth byte 0xFF), rows stored bottom up or top down, an information
// header of infoSize bytes (40, 108 or 124). Line padding is 0xEE, so that a reader taking it for
// pixels shows.
std::vector<uint8_t> bmpFile(int width, int height, const std::vector<uint8_t>& bgr, int bitCount = 24,
                             bool topDown = false, uint32_t infoSize = 40);

} // namespace vq::test
