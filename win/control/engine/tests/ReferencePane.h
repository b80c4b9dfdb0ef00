// A pane's pixels as a hash, and a reference pane beside a surface's: a window of its own with its
// own renderer and CDrawWnd of the pane's size, handed a picture directly. Its hash is what a
// surface pane holds after the same picture went through the same blit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/DirectDraw.h"
#include "engine/DrawWnd.h"
#include "gdi/Framebuffer.h"
#include "mediaclips/MediaClips.h"

namespace vq::test {

// The MD5 of a window's pixels; "" for no window.
inline std::string PaneHash(HWND pane) {
    vq::gdi::WindowPixels px;
    if (!vq::gdi::CopyWindowPixels(pane, &px)) return "";
    return vq::peers::md5Hex(px.bgr.data(), px.bgr.size());
}

struct ReferencePane {
    // At (x, y), width x height; true when the window, its renderer and the pane were made.
    bool Create(int x, int y, int paneWidth, int paneHeight) {
        width = paneWidth;
        height = paneHeight;
        return window.CreateEx(0, nullptr, "", WS_VISIBLE, x, y, width, height, nullptr, nullptr) &&
               renderer.Create(window.m_hWnd, width, height, 1) == 1 &&
               pane.Create(&window, RECT{0, 0, width, height}, width, height, 0, &renderer) == 1;
    }
    // The hash of the pane after it showed a 4:2:0 picture of its size.
    std::string HashOf(const std::vector<std::uint8_t>& picture) {
        pane.RenderFrame(picture.data(), width, height);
        return PaneHash(pane.m_hWnd);
    }

    CWnd window;
    CDirectDraw renderer;
    CDrawWnd pane;
    int width = 0;
    int height = 0;
};

} // namespace vq::test
