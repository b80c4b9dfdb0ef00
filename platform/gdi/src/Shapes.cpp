// Pens, brushes and the two filled shapes: rectangles with an outline, and plain fills.
#include <algorithm>

#include "Objects.h"

namespace vq::gdi {
namespace {

// Makes pens and brushes behind handles and paints rectangles straight into the pixels of a device
// context. Stock objects are created once, flagged as stock before their handle exists, and shared
// by later callers. Rectangle and FillRect find the context, get its pixel store, lock it, paint
// through the clipping fill, and mark the store as changed.
HGDIOBJ makeStock(std::shared_ptr<GdiObject> o) {
    o->stock = true;
    return AddObject(std::move(o));
}

HGDIOBJ stockPen(int style, COLORREF color) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->color = color;
    return makeStock(p);
}

HGDIOBJ stockBrush(bool hollow, COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->hollow = hollow;
    b->color = color;
    return makeStock(b);
}

// Fills the part of [left, right) x [top, bottom) inside the pixels with a colour.
void fill(PixelStore& s, int left, int top, int right, int bottom, COLORREF color) {
    // Clipping comes first so that the row pointers below stay inside the buffer: left -5 and
    // right 10 become columns 0 to 9. Reversed or fully outside areas end up empty and paint
    // nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, s.width);
    bottom = std::min(bottom, s.height);
    if (s.bytesPerPixel != 3 || right <= left || bottom <= top) return;
    // A COLORREF holds red in its low byte while the pixels are stored blue first, so 0x0000FF
    // becomes the bytes 0, 0, 255.
    const uint8_t bgr[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = s.Row(y) + static_cast<size_t>(left) * 3;
        for (int x = left; x < right; ++x, p += 3)
            std::copy(bgr, bgr + 3, p);
    }
}

} // namespace

HGDIOBJ StockPen() {
    static HGDIOBJ h = stockPen(PS_SOLID, 0);
    return h;
}

HGDIOBJ StockBrush() {
    static HGDIOBJ h = stockBrush(false, 0xFFFFFF);
    return h;
}

} // namespace vq::gdi

using namespace vq::gdi;

GDI_API HGDIOBJ GetStockObject(int object) {
    // The first call makes all four, whichever object it asks for; later calls return the same
    // handles.
    static const HGDIOBJ blackBrush = stockBrush(false, 0);
    static const HGDIOBJ nullBrush = stockBrush(true, 0);
    static const HGDIOBJ whitePen = stockPen(PS_SOLID, 0xFFFFFF);
    static const HGDIOBJ nullPen = stockPen(PS_NULL, 0);
    switch (object) {
    case WHITE_BRUSH:
        return StockBrush();
    case BLACK_BRUSH:
        return blackBrush;
    case NULL_BRUSH:
        return nullBrush;
    case WHITE_PEN:
        return whitePen;
    case BLACK_PEN:
        return StockPen();
    case NULL_PEN:
        return nullPen;
    default:
        return nullptr;
    }
}

GDI_API HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(AddObject(std::move(b)));
}

GDI_API HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<Pen>();
    p->style = style;
    // A width of 0 or less gives a one-pixel pen.
    p->width = std::max(width, 1);
    p->color = color & 0xFFFFFF;
    return static_cast<HPEN>(AddObject(std::move(p)));
}

GDI_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = FindContext(hdc);
    if (!dc) return FALSE;
    auto pixels = dc->Pixels();
    if (!pixels) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // WindowStore can reallocate the pixels under this same mutex, so size and rows are used only
    // while it is held.
    std::lock_guard<std::mutex> lk(pixels->m);
    const bool outline = dc->pen && dc->pen->style != PS_NULL;
    // The outline lies inside the rectangle and is at most half its shorter side, rounded up. A 10
    // x 5 rectangle with a pen of 8 gives min(8, 5, 3) = 3: the top and bottom strips then overlap
    // by one row and leave no interior. A rectangle with no width or height gives 0.
    const int w = outline ? std::min({dc->pen->width, (right - left + 1) / 2, (bottom - top + 1) / 2}) : 0;
    if (dc->brush && !dc->brush->hollow) fill(*pixels, left + w, top + w, right - w, bottom - w, dc->brush->color);
    if (w > 0) {
        const COLORREF c = dc->pen->color;
        // Right and bottom are exclusive, and the strips share their corners, which is harmless
        // with a single solid colour.
        fill(*pixels, left, top, right, top + w, c);
        fill(*pixels, left, bottom - w, right, bottom, c);
        fill(*pixels, left, top, left + w, bottom, c);
        fill(*pixels, right - w, top, right, bottom, c);
    }
    pixels->Changed();
    return TRUE;
}

GDI_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    auto dc = FindContext(hdc);
    auto b = Find<Brush>(brush, GdiObject::Kind::Brush);
    if (!dc || !rect || !b) return 0;
    auto pixels = dc->Pixels();
    if (!pixels) return 0;
    std::lock_guard<std::mutex> lk(pixels->m);
    // Unlike in Rectangle, reversed edges are not swapped, so such a rectangle paints nothing. A
    // hollow brush also paints nothing, yet the call still returns 1.
    if (!b->hollow) fill(*pixels, rect->left, rect->top, rect->right, rect->bottom, b->color);
    pixels->Changed();
    return 1;
}
