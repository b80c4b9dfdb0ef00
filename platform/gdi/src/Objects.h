// GDI objects behind handles: bitmaps, fonts and device contexts; not installed.
#pragma once

#include <memory>

#include "Internal.h"

namespace vq::gdi {

struct GdiObject {
    enum class Kind { Bitmap, Font, Context, Pen, Brush };
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    const Kind kind;
    bool stock = false; // never deleted
};

struct Bitmap : GdiObject {
    Bitmap() : GdiObject(Kind::Bitmap) {}
    std::shared_ptr<PixelStore> store = std::make_shared<PixelStore>(); // 24-bit, rows top down
};

struct Font : GdiObject {
    Font() : GdiObject(Kind::Font) {}
    FontInfo info;
};

struct Pen : GdiObject {
    Pen() : GdiObject(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush : GdiObject {
    Brush() : GdiObject(Kind::Brush) {}
    bool hollow = false;
    COLORREF color = 0xFFFFFF;
};

struct Context : GdiObject {
    enum class Target { Window, Memory, Store };
    explicit Context(Target t) : GdiObject(Kind::Context), target(t) {}
    const Target target;
    HWND hwnd = nullptr;               // Window
    std::shared_ptr<PixelStore> store; // Store
    std::shared_ptr<Bitmap> bitmap;    // Memory: the selected bitmap
    HGDIOBJ bitmapHandle = nullptr;
    std::shared_ptr<Font> font;
    HGDIOBJ fontHandle = nullptr;
    std::shared_ptr<Pen> pen;
    HGDIOBJ penHandle = nullptr;
    std::shared_ptr<Brush> brush;
    HGDIOBJ brushHandle = nullptr;
    COLORREF textColor = 0;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};

    // The pixels it draws into now; null when there are none (a window that went).
    std::shared_ptr<PixelStore> Pixels() const;
};

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object);
// The object behind a handle when it is of that kind; null otherwise.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle);
template <class T> std::shared_ptr<T> Find(HGDIOBJ handle, GdiObject::Kind kind) {
    auto o = FindObject(handle);
    return o && o->kind == kind ? std::static_pointer_cast<T>(o) : nullptr;
}
inline std::shared_ptr<Context> FindContext(HDC hdc) {
    return Find<Context>(hdc, GdiObject::Kind::Context);
}
void RemoveObject(HGDIOBJ handle);

// The stock objects a new context starts with: a 1 x 1 bitmap, a 16-pixel font, the black pen and
// the white brush.
HGDIOBJ StockBitmap();
HGDIOBJ StockFont();
HGDIOBJ StockPen();
HGDIOBJ StockBrush();

// A bitmap object holding a picture of 24-bit rows (top down, no padding); NULL when out of memory.
HBITMAP BitmapFromPixels(int width, int height, const std::vector<uint8_t>& bgr);

} // namespace vq::gdi
