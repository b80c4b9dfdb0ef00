// What the text calls drew: they are recorded per window instead of rasterised.
#pragma once

#include <string>
#include <vector>

#include "gdi/Framebuffer.h"

namespace vq::gdi {

struct FontInfo {
    int height = 16; // as asked (0 became 16)
    int width = 0;
    int weight = FW_NORMAL;
    DWORD italic = 0, underline = 0, strikeOut = 0;
    DWORD charSet = DEFAULT_CHARSET;
    DWORD outPrecision = OUT_DEFAULT_PRECIS;
    DWORD clipPrecision = CLIP_DEFAULT_PRECIS;
    DWORD quality = DEFAULT_QUALITY;
    DWORD pitchAndFamily = DEFAULT_PITCH;
    std::string faceName;
    bool operator==(const FontInfo&) const = default;
};

struct TextCall {
    enum Kind { DrawText, TextOut } kind = DrawText;
    std::string text;
    RECT rect{};      // DrawText
    UINT format = 0;  // DrawText
    int x = 0, y = 0; // TextOut
    COLORREF color = 0;
    int bkMode = OPAQUE;
    FontInfo font;
};

// The text calls on contexts of a window (NULL: memory contexts) since the window was made or the
// record was cleared.
VQ_GDI_API std::vector<TextCall> RecordedText(HWND hwnd);
VQ_GDI_API void ClearRecordedText(HWND hwnd);

} // namespace vq::gdi
