// Arbitrary bytes as a BMP file through the reader behind LoadImageA: a picture comes out whole and
// in range, or nothing does.
#include "gdi/Bmp.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (4u << 20)) return 0;
    vq::gdi::BmpImage image;
    const vq::gdi::BmpError error = vq::gdi::ReadBmp(data, size, &image);
    if (error != vq::gdi::BmpError::None) {
        check(image.width == 0 && image.height == 0 && image.bgr.empty());
        return 0;
    }
    check(image.width > 0 && image.width <= 16384 && image.height > 0 && image.height <= 16384);
    check(image.bgr.size() == static_cast<std::size_t>(image.width) * image.height * 3);
    // The pixels were in the file: at least 3 bytes each, after the headers.
    check(image.bgr.size() <= size);
    return 0;
}
