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

// How often a window's own pixels were written or resized; 0 while it has none.
VQ_GDI_API uint64_t WindowPixelChanges(HWND hwnd);

// What a screen shows of a window: its own pixels with its shown children's drawn over them at their
// places, clipped to each parent's client area, later-made siblings above. Each framebuffer is read
// under its own lock; a child that never drew is left out (its parent shows through). stamp, when
// given, gets CompositedStamp's value for the copy taken. False for no window.
VQ_GDI_API bool CopyWindowComposited(HWND hwnd, WindowPixels* out, uint64_t* stamp = nullptr);
// Cheap and lock-free on the pixels: equal values mean the composited copy would be the same (no
// pixels written, no child moved, resized, shown or hidden since); 0 for no window.
VQ_GDI_API uint64_t CompositedStamp(HWND hwnd);

} // namespace vq::gdi
