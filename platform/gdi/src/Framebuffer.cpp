// The pixels of each window, kept at its client size, and the copies drawing code works with.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "Internal.h"

namespace vq::gdi {
namespace {

struct Stores {
    std::mutex m;
    std::unordered_map<HWND, std::shared_ptr<PixelStore>> byWindow;
};
Stores& stores() {
    static Stores* s = new Stores;
    return *s;
}

void windowGone(HWND hwnd) {
    ForgetWindowPixels(hwnd);
    ForgetWindowText(hwnd);
}

} // namespace

void WatchWindows() {
    static std::once_flag once;
    std::call_once(once, [] { W32AddWindowGoneHook(windowGone); });
}

bool PixelStore::Allocate(int w, int h, int bpp, size_t linePitch) {
    width = height = 0;
    pitch = 0;
    bytes.clear();
    if (w < 0 || h < 0) return false;
    try {
        bytes.assign(linePitch * static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = w;
    height = h;
    bytesPerPixel = bpp;
    pitch = linePitch;
    Changed();
    return true;
}

std::shared_ptr<PixelStore> WindowStore(HWND hwnd) {
    RECT client{};
    if (!GetClientRect(hwnd, &client)) return nullptr;
    WatchWindows();
    const int w = client.right, h = client.bottom;
    std::shared_ptr<PixelStore> store;
    {
        std::lock_guard<std::mutex> lk(stores().m);
        auto& slot = stores().byWindow[hwnd];
        if (!slot) slot = std::make_shared<PixelStore>();
        store = slot;
    }
    std::lock_guard<std::mutex> lk(store->m);
    if (store->width != w || store->height != h) store->Allocate(w, h, 3, static_cast<size_t>(w) * 3);
    return store;
}

std::shared_ptr<PixelStore> KeptWindowStore(HWND hwnd) {
    RECT client{};
    if (!GetClientRect(hwnd, &client)) return nullptr;
    std::shared_ptr<PixelStore> store;
    {
        std::lock_guard<std::mutex> lk(stores().m);
        auto it = stores().byWindow.find(hwnd);
        if (it == stores().byWindow.end() || !it->second) return nullptr;
        store = it->second;
    }
    std::lock_guard<std::mutex> lk(store->m);
    return store->width == client.right && store->height == client.bottom ? store : nullptr;
}

void ForgetWindowPixels(HWND hwnd) {
    std::lock_guard<std::mutex> lk(stores().m);
    stores().byWindow.erase(hwnd);
}

void CopyClipped(const View& dst, int x, int y, const View& src, int srcX, int srcY, int w, int h, int bpp) {
    // Clip against the source first, then the destination, moving both origins together.
    if (srcX < 0) w += srcX, x -= srcX, srcX = 0;
    if (srcY < 0) h += srcY, y -= srcY, srcY = 0;
    if (x < 0) w += x, srcX -= x, x = 0;
    if (y < 0) h += y, srcY -= y, y = 0;
    w = std::min({w, src.width - srcX, dst.width - x});
    h = std::min({h, src.height - srcY, dst.height - y});
    if (w <= 0 || h <= 0) return;
    // Whole lines of two pictures without padding: one copy of the block. Line by line, copies of a
    // few KiB between buffers at the same offset in their pages run several times slower (loads
    // alias the stores just made), which a full-screen frame would pay on every line.
    const size_t line = static_cast<size_t>(w) * bpp;
    if (dst.bits != src.bits && line == dst.pitch && line == src.pitch) {
        memcpy(dst.bits + static_cast<size_t>(y) * dst.pitch, src.bits + static_cast<size_t>(srcY) * src.pitch,
               line * static_cast<size_t>(h));
        return;
    }
    // Within one picture moving down, the lower lines go first so that none is read after it changed.
    const bool upwards = dst.bits == src.bits && y > srcY;
    for (int i = 0; i < h; ++i) {
        const int row = upwards ? h - 1 - i : i;
        memmove(dst.bits + static_cast<size_t>(y + row) * dst.pitch + static_cast<size_t>(x) * bpp,
                src.bits + static_cast<size_t>(srcY + row) * src.pitch + static_cast<size_t>(srcX) * bpp,
                static_cast<size_t>(w) * bpp);
    }
}

bool CopyWindowPixels(HWND hwnd, WindowPixels* out) {
    if (!out) return false;
    auto store = WindowStore(hwnd);
    if (!store) return false;
    std::lock_guard<std::mutex> lk(store->m);
    out->width = store->width;
    out->height = store->height;
    out->bgr.assign(store->bytes.begin(), store->bytes.end());
    return true;
}

} // namespace vq::gdi
