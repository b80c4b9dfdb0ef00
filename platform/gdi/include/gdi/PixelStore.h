// The pixels under windows, bitmaps and DirectDraw surfaces, and the copies and conversions
// between them: what the DirectDraw layer draws with. Not for application code.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi/Framebuffer.h"
#include "gdi/wingdi.h"

namespace vq::gdi {

// Pixels with a pitch: a window's, a bitmap's, a DirectDraw surface's. Its mutex is held while a
// copy reads or writes it (bitmap pixels are also written through their address, unguarded, as on
// Windows).
struct VQ_GDI_API PixelStore {
    std::mutex m;
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3; // B, G, R; 2 for packed YUV surfaces
    size_t pitch = 0;
    std::vector<uint8_t> bytes;
    // Moves on every write and resize, so a reader can skip a copy when nothing changed; writers
    // move it under the mutex, readers may read it without.
    std::atomic<uint64_t> changes{0};

    void Changed() { changes.fetch_add(1, std::memory_order_release); }
    // Allocates height lines of pitch bytes, zeroed; false when they cannot be had.
    bool Allocate(int w, int h, int bpp, size_t linePitch);
    uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(y) * pitch; }
    size_t LineBytes() const { return static_cast<size_t>(width) * bytesPerPixel; }
};

inline bool rectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Part of a store (or of any pixels) seen as a picture.
struct View {
    uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    size_t pitch = 0;
};
inline View ViewOf(PixelStore& s) {
    return View{s.bytes.data(), s.width, s.height, s.pitch};
}

// A window's pixels, made or resized to its client size on the way (resizing blackens them); null
// for no window.
VQ_GDI_API std::shared_ptr<PixelStore> WindowStore(HWND hwnd);

// A window's pixels when they are already kept at its client size; null otherwise (nothing is made).
VQ_GDI_API std::shared_ptr<PixelStore> KeptWindowStore(HWND hwnd);

// A device context drawing into a store of 24-bit pixels (a DirectDraw surface's); DeleteDC frees it.
VQ_GDI_API HDC CreateStoreDC(std::shared_ptr<PixelStore> store);

// Scales (and converts) src of one libswscale pixel format into dst, 24-bit B, G, R; libswscale's
// flags. False when libswscale refuses. From packed YUV libswscale may write up to kScaleSlack
// bytes past dst's last pixel (a line of two pixels as four): a buffer of its own needs that room.
constexpr size_t kScaleSlack = 64;
VQ_GDI_API bool ScaleToBgr(const View& src, int srcAvFormat, const View& dst, int swsFlags);
// Same-size packed YUV (YUYV or UYVY) into dst by the layer's own conversion, which gives
// ScaleToBgr's bytes and writes dst's pixels only (never past a line's width); false where that
// conversion does not apply (nothing written) or fails.
VQ_GDI_API bool PackedToBgrInPlace(const View& src, int srcAvFormat, const View& dst);
// The libswscale formats the layer uses, without its headers.
VQ_GDI_API int AvFormatBgr24();
VQ_GDI_API int AvFormatYuyv422();
VQ_GDI_API int AvFormatUyvy422();
VQ_GDI_API int SwsArea();
VQ_GDI_API int SwsBilinear();
VQ_GDI_API int SwsPoint();

// Copies the part of src (at srcX, srcY, size w x h) that lands inside dst at (x, y); both in
// pixels of bpp bytes. Nothing outside either picture is read or written.
VQ_GDI_API void CopyClipped(const View& dst, int x, int y, const View& src, int srcX, int srcY, int w, int h, int bpp);

} // namespace vq::gdi
