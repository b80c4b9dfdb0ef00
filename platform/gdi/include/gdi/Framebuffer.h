// The pixels of windows, as the screen backend and the tests read them.
#pragma once

#include <cstdint>
#include <vector>

#include "gdi/wingdi.h"

#define VQ_GDI_API __attribute__((visibility("default")))

namespace vq::gdi {

struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr; // rows top down, 3 x width bytes each, no padding
    // B, G, R of one pixel as 0x00RRGGBB.
    uint32_t At(int x, int y) const {
        const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
};

// A copy of a window's pixels (its client size); false for no window.
VQ_GDI_API bool CopyWindowPixels(HWND hwnd, WindowPixels* out);

} // namespace vq::gdi
