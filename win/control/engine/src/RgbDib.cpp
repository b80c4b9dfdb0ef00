/*
 * Copies unpadded 24-bit picture lines into a new DIB section, widening each to the stride GDI
 * expects.
 */
#include "RgbDib.h"

#include <cstddef>
#include <cstring>

HBITMAP CreateRgbDib(const uint8_t* rgb, int32_t width, int32_t height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib) return nullptr;
    const size_t line = static_cast<size_t>(width) * 3;
    // A width of 5 gives 15 bytes, rounded up to 16.
    const size_t stride = (line + 3) & ~static_cast<size_t>(3); // DIB lines are 4-byte aligned
    for (int32_t y = 0; y < height; ++y)
        memcpy(static_cast<uint8_t*>(bits) + stride * static_cast<size_t>(y), rgb + line * static_cast<size_t>(y),
               line);
    return dib;
}
