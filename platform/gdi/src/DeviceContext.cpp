// GDI handles, device contexts, DIB sections and the copies between contexts.
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Objects.h"

namespace vq::gdi {
namespace {

// Keeps the table of GDI handles and implements contexts, bitmaps and the copies between them on
// top of it. A handle is a number that leads to a shared object; a context stores both the handle
// and a shared pointer for whatever is selected into it, so removing a handle does not pull an
// object out from under a context. Drawing calls look up their contexts, ask Pixels() for the
// store behind each, and touch the pixels only while holding that store's mutex. The table has a
// mutex of its own, held just for a lookup, insertion or removal.
struct Handles {
    std::mutex m;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> objects;
    uintptr_t next = 0x20010;
};
// Allocated once and never freed, so handles still resolve in code that runs during static
// destruction.
Handles& handles() {
    static Handles* h = new Handles;
    return *h;
}

// Bytes per row, rounded up to a multiple of 4: width 5 gives 15 + 3 = 18, masked down to 16.
size_t dibStride(int width) {
    return (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
}

// The flag is set before the object enters the table, so DeleteObject can never meet a stock
// object without it.
HGDIOBJ makeStock(std::shared_ptr<GdiObject> o) {
    o->stock = true;
    return AddObject(std::move(o));
}

// Gives a context its default objects and enters it in the table. Only a memory context gets a
// bitmap; the other targets find their pixels through a window or a store.
HDC newContext(std::shared_ptr<Context> dc) {
    dc->bitmapHandle = dc->target == Context::Target::Memory ? StockBitmap() : nullptr;
    dc->bitmap = Find<Bitmap>(dc->bitmapHandle, GdiObject::Kind::Bitmap);
    dc->fontHandle = StockFont();
    dc->font = Find<Font>(dc->fontHandle, GdiObject::Kind::Font);
    dc->penHandle = StockPen();
    dc->pen = Find<Pen>(dc->penHandle, GdiObject::Kind::Pen);
    dc->brushHandle = StockBrush();
    dc->brush = Find<Brush>(dc->brushHandle, GdiObject::Kind::Brush);
    return static_cast<HDC>(AddObject(std::move(dc)));
}

// Locks one store, or two different ones, for the length of a copy.
class StoreLocks {
public:
    // One store may be both source and destination, and locking its mutex twice would be
    // undefined, so it is locked once and b_ stays unowned. For two stores std::lock avoids the
    // deadlock of two threads copying in opposite directions.
    StoreLocks(PixelStore& a, PixelStore& b) : a_(a.m, std::defer_lock), b_(b.m, std::defer_lock) {
        if (&a == &b)
            a_.lock();
        else
            std::lock(a_, b_);
    }

private:
    std::unique_lock<std::mutex> a_, b_;
};

} // namespace

// Resolved anew on each call, so a memory context follows the bitmap selected at that moment. The
// result can be null, which callers must check before drawing.
std::shared_ptr<PixelStore> Context::Pixels() const {
    switch (target) {
    case Target::Window:
        return WindowStore(hwnd);
    case Target::Memory:
        return bitmap ? bitmap->store : nullptr;
    case Target::Store:
        return store;
    }
    return nullptr;
}

// Numbers go up by 4 (0x20010, 0x20014, ...) and removed ones are not handed out again, so a stale
// handle finds nothing instead of a newer object.
HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
    std::lock_guard<std::mutex> lk(handles().m);
    const uintptr_t h = handles().next;
    handles().next += 4;
    handles().objects[h] = std::move(object);
    return reinterpret_cast<HGDIOBJ>(h);
}

// The caller gets a share of the object, which stays alive while in use even if another thread
// removes the handle meanwhile.
std::shared_ptr<GdiObject> FindObject(HGDIOBJ handle) {
    std::lock_guard<std::mutex> lk(handles().m);
    auto it = handles().objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == handles().objects.end() ? nullptr : it->second;
}

void RemoveObject(HGDIOBJ handle) {
    // Declared before the guard because locals are destroyed in reverse order: the mutex is
    // released first, then the object goes.
    std::shared_ptr<GdiObject> last; // freed outside the lock
    std::lock_guard<std::mutex> lk(handles().m);
    auto it = handles().objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == handles().objects.end()) return;
    last = std::move(it->second);
    handles().objects.erase(it);
}

// Made on first use and shared: every new memory context starts on this same 1 x 1 store.
HGDIOBJ StockBitmap() {
    static HGDIOBJ h = [] {
        auto b = std::make_shared<Bitmap>();
        b->store->Allocate(1, 1, 3, dibStride(1));
        return makeStock(b);
    }();
    return h;
}

HGDIOBJ StockFont() {
    static HGDIOBJ h = makeStock(std::make_shared<Font>());
    return h;
}

// Expects bgr to hold width * height * 3 bytes without padding. Rows are copied one by one because
// the store pads them: at width 5 the source advances 15 bytes a row and the store 16.
HBITMAP BitmapFromPixels(int width, int height, const std::vector<uint8_t>& bgr) {
    auto b = std::make_shared<Bitmap>();
    if (!b->store->Allocate(width, height, 3, dibStride(width))) return nullptr;
    const size_t line = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        memcpy(b->store->Row(y), bgr.data() + line * y, line);
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

// The context shares ownership of the store. It ends with DeleteDC, as ReleaseDC accepts window
// contexts only.
HDC CreateStoreDC(std::shared_ptr<PixelStore> store) {
    auto dc = std::make_shared<Context>(Context::Target::Store);
    dc->store = std::move(store);
    return newContext(std::move(dc));
}

} // namespace vq::gdi

using namespace vq::gdi;

// Each call makes a new context with default font, pen and brush, so selections do not carry over
// from an earlier one. It has to go back through ReleaseDC; DeleteDC refuses it.
GDI_API HDC GetDC(HWND hwnd) {
    if (!hwnd || !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto dc = std::make_shared<Context>(Context::Target::Window);
    dc->hwnd = hwnd;
    return newContext(std::move(dc));
}

GDI_API int ReleaseDC(HWND, HDC hdc) {
    auto dc = FindContext(hdc);
    if (!dc || dc->target != Context::Target::Window) return 0;
    RemoveObject(hdc);
    return 1;
}

GDI_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT{};
    HDC hdc = GetDC(hwnd);
    if (!hdc) return nullptr;
    paint->hdc = hdc;
    // The update rectangle must be read before ValidateRect below empties it.
    GetUpdateRect(hwnd, &paint->rcPaint, FALSE);
    paint->fErase = W32TakeEraseRequest(hwnd);
    // The handler runs inside this call and can draw through the context in wParam; a nonzero
    // answer means it erased the background.
    if (paint->fErase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0)) paint->fErase = FALSE;
    ValidateRect(hwnd, nullptr);
    return hdc;
}

GDI_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    return paint && ReleaseDC(hwnd, paint->hdc) ? TRUE : FALSE;
}

GDI_API HDC CreateCompatibleDC(HDC) {
    return newContext(std::make_shared<Context>(Context::Target::Memory));
}

GDI_API BOOL DeleteDC(HDC hdc) {
    auto dc = FindContext(hdc);
    if (!dc || dc->target == Context::Target::Window) return FALSE;
    RemoveObject(hdc);
    return TRUE;
}

// Swaps the handle and the shared pointer together and returns the old handle, so the caller can
// select it back later. If that handle was deleted in between, selecting it finds nothing and
// returns NULL.
GDI_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = FindContext(hdc);
    auto o = FindObject(object);
    if (!dc || !o) return nullptr;
    HGDIOBJ previous = nullptr;
    if (o->kind == GdiObject::Kind::Bitmap) {
        if (dc->target != Context::Target::Memory) return nullptr;
        previous = dc->bitmapHandle;
        dc->bitmap = std::static_pointer_cast<Bitmap>(o);
        dc->bitmapHandle = object;
    } else if (o->kind == GdiObject::Kind::Font) {
        previous = dc->fontHandle;
        dc->font = std::static_pointer_cast<Font>(o);
        dc->fontHandle = object;
    } else if (o->kind == GdiObject::Kind::Pen) {
        previous = dc->penHandle;
        dc->pen = std::static_pointer_cast<Pen>(o);
        dc->penHandle = object;
    } else if (o->kind == GdiObject::Kind::Brush) {
        previous = dc->brushHandle;
        dc->brush = std::static_pointer_cast<Brush>(o);
        dc->brushHandle = object;
    }
    return previous;
}

// Drops only the table's share; contexts that have the object selected hold their own. Stock
// objects report success but stay in the table. Contexts are refused, as they end through
// ReleaseDC or DeleteDC.
GDI_API BOOL DeleteObject(HGDIOBJ object) {
    auto o = FindObject(object);
    if (!o || o->kind == GdiObject::Kind::Context) return FALSE;
    if (!o->stock) RemoveObject(object);
    return TRUE;
}

GDI_API int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    auto b = Find<Bitmap>(object, GdiObject::Kind::Bitmap);
    if (!b) return 0;
    // Without a buffer the answer is the size one needs.
    if (!out) return static_cast<int>(sizeof(BITMAP));
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = b->store->width;
    bm.bmHeight = b->store->height;
    bm.bmWidthBytes = static_cast<LONG>(b->store->pitch);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 24;
    bm.bmBits = b->store->bytes.data();
    memcpy(out, &bm, sizeof bm);
    return static_cast<int>(sizeof bm);
}

GDI_API HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, LPVOID* bits, HANDLE section, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Only negative heights pass: -480 makes 480 rows, top down. The lower bound also keeps the
    // negation below from overflowing.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biBitCount != 24 || h.biCompression != BI_RGB ||
        h.biWidth <= 0 || h.biHeight >= 0 || h.biWidth > 16384 || h.biHeight < -16384) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<Bitmap>();
    if (!b->store->Allocate(h.biWidth, -h.biHeight, 3, dibStride(h.biWidth))) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller writes straight into the store's memory, without its mutex; the pointer is good
    // only while the bitmap lives.
    if (bits) *bits = b->store->bytes.data();
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

GDI_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
    auto d = FindContext(dst);
    auto s = FindContext(src);
    if (!d || !s || rop != SRCCOPY || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto to = d->Pixels();
    auto from = s->Pixels();
    if (!to || !from) return FALSE;
    // Both stores stay locked through the format check and the copy. Zero sizes get this far and
    // parts outside either picture are left to the clipping.
    StoreLocks locks(*to, *from);
    if (to->bytesPerPixel != 3 || from->bytesPerPixel != 3) return FALSE;
    CopyClipped(ViewOf(*to), x, y, ViewOf(*from), srcX, srcY, width, height, 3);
    to->Changed();
    return TRUE;
}

GDI_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                        int srcHeight, DWORD rop) {
    auto d = FindContext(dst);
    auto s = FindContext(src);
    if (!d || !s || rop != SRCCOPY || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto to = d->Pixels();
    auto from = s->Pixels();
    if (!to || !from) return FALSE;
    // The source part is scaled into a picture of its own, then the part of that inside the
    // destination is copied: the destination may be partly outside, the source may not.
    std::vector<uint8_t> scaled;
    {
        // The source lock ends with this block, before the destination's is taken. Holding one at
        // a time lets a bitmap be stretched onto itself and needs no lock order.
        std::lock_guard<std::mutex> lk(from->m);
        // Subtracting on the right avoids the overflow srcX + srcWidth could have. With a source
        // 100 wide and srcWidth 40, srcX may be 0 to 60.
        if (from->bytesPerPixel != 3 || srcX < 0 || srcY < 0 || srcX > from->width - srcWidth ||
            srcY > from->height - srcHeight) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        try {
            scaled.resize(static_cast<size_t>(width) * height * 3);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        View part{from->Row(srcY) + static_cast<size_t>(srcX) * 3, srcWidth, srcHeight, from->pitch};
        View out{scaled.data(), width, height, static_cast<size_t>(width) * 3};
        // The mode comes from the destination context; the source's is ignored.
        const int flags = d->stretchMode == HALFTONE ? SwsArea() : SwsPoint();
        if (!ScaleToBgr(part, AvFormatBgr24(), out, flags)) return FALSE;
    }
    std::lock_guard<std::mutex> lk(to->m);
    if (to->bytesPerPixel != 3) return FALSE;
    CopyClipped(ViewOf(*to), x, y, View{scaled.data(), width, height, static_cast<size_t>(width) * 3}, 0, 0, width,
                height, 3);
    to->Changed();
    return TRUE;
}

// Returns the earlier mode, or 0, which is no valid mode, when the context or the mode is refused;
// the setting then stays as it was.
GDI_API int SetStretchBltMode(HDC hdc, int mode) {
    auto dc = FindContext(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

GDI_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    auto dc = FindContext(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->brushOrigin;
    dc->brushOrigin = POINT{x, y};
    return TRUE;
}
