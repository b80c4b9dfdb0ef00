// The BMP file reader behind LoadImageA: uncompressed 24- or 32-bit pictures (BI_RGB), rows in either
// order, with a 40-, 108- or 124-byte information header, at most 16384 pixels a side. Anything
// else, or a file whose pixels do not fit in it, is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gdi/Framebuffer.h"

namespace vq::gdi {

enum class BmpError {
    None,
    Truncated,   // shorter than its headers or its pixels
    NotBmp,      // no "BM" signature
    BadHeader,   // header size, planes, offsets
    Unsupported, // another bit count or a compression
    BadSize,     // width or height 0, negative width, over 16384
};
VQ_GDI_API const char* BmpErrorName(BmpError error);

struct BmpImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr; // rows top down, 3 x width bytes each, no padding
};

// Reads a whole file's bytes.
VQ_GDI_API BmpError ReadBmp(const uint8_t* data, size_t size, BmpImage* out);

} // namespace vq::gdi
