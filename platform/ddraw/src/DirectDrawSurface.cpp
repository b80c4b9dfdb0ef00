// DirectDraw surfaces: byte buffers with a format and a wide pitch, and the primary surface that
// blits into a window's pixels.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "DirectDrawInternal.h"

namespace vq::gdi {
namespace {

// Keeps the pixels of off-screen surfaces and draws them into windows on behalf of the primary
// surface. Callers fill an off-screen surface through Lock, GetDC or a colour fill; Blt on the
// primary then calls presentInto on the source surface, which converts straight into the window's
// pixels where it can and otherwise through a scratch buffer. Each surface guards its state with
// its own mutex and takes the pixel store's mutex after it. A registry of live surfaces lets
// LoseAllSurfaces reach them.
constexpr uint8_t kPadding = 0xCD; // between a line's pixels and the next line

const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
const DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

class Surface;

// Holds plain pointers without references: the constructor adds a surface and the destructor
// removes it, both under m.
struct LiveSurfaces {
    std::mutex m;
    std::set<Surface*> all;
};
// Never deleted, so a surface released during static destruction can still take itself out.
LiveSurfaces& live() {
    static LiveSurfaces* l = new LiveSurfaces;
    return *l;
}

class Surface final : public DdObject<IDirectDrawSurface7> {
public:
    Surface(DirectDraw* owner, bool primary, DWORD caps, DWORD fourCC)
        : owner_(owner), primary_(primary), caps_(caps), fourCC_(fourCC) {
        // The surface holds a reference to its DirectDraw object, so owner_ stays valid up to the
        // destructor's last use of it.
        owner_->AddRef();
        ++ddState().surfaces;
        ++ddState().surfacesMade;
        std::lock_guard<std::mutex> lk(live().m);
        live().all.insert(this);
    }
    ~Surface() override {
        {
            // Leaving the registry comes first: if LoseAllSurfaces is walking it, this waits until
            // the walk is over, while the members are still intact.
            std::lock_guard<std::mutex> lk(live().m);
            live().all.erase(this);
        }
        if (clipper_) clipper_->Release();
        if (dc_) DeleteDC(dc_);
        // This must precede the Release below, which may delete the owner.
        if (primary_) owner_->PrimaryGone();
        owner_->Release();
        --ddState().surfaces;
    }

    // Off-screen surfaces: their lines, padded with the marker; false when out of memory.
    bool Allocate(int width, int height) {
        const int bpp = fourCC_ ? 2 : 3;
        const size_t line = static_cast<size_t>(width) * bpp;
        // The line is rounded up to 16 bytes and 64 more are added, so there is padding even when
        // the line is already a multiple of 16. An RGB line of 6 pixels has 18 bytes, rounded to
        // 32, giving a pitch of 96 with 78 bytes of padding.
        const size_t pitch = ((line + 15) & ~static_cast<size_t>(15)) + 64;
        if (!store_->Allocate(width, height, bpp, pitch)) return false;
        for (int y = 0; y < height; ++y)
            memset(store_->Row(y) + line, kPadding, pitch - line);
        return true;
    }

    // Only the flag changes; the bytes stay as they are until Restore clears them.
    void MarkLost() {
        std::lock_guard<std::mutex> lk(m_);
        lost_ = true;
    }

    // The mutex is held only during the call. Until Unlock it is locked_ that keeps others out, by
    // making Lock, GetDC, colour fills and blits from this surface answer DDERR_SURFACEBUSY.
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD, HANDLE) override {
        if (rect || !desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lk(m_);
        if (lost_) return DDERR_SURFACELOST;
        if (primary_) return DDERR_UNSUPPORTED; // the screen has no bytes here
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        // This overwrites the whole structure, so the pointer and its flag must be set afterwards.
        describe(desc);
        desc->lpSurface = store_->bytes.data();
        desc->dwFlags |= DDSD_LPSURFACE;
        locked_ = true;
        return DD_OK;
    }

    // Loss is not checked here, so a caller whose surface was lost while locked can still give the
    // lock back.
    HRESULT Unlock(LPRECT) override {
        std::lock_guard<std::mutex> lk(m_);
        if (!locked_) return DDERR_NOTLOCKED;
        locked_ = false;
        return DD_OK;
    }

    HRESULT GetDC(HDC* hdc) override {
        if (!hdc) return DDERR_INVALIDPARAMS;
        *hdc = nullptr;
        std::lock_guard<std::mutex> lk(m_);
        if (lost_) return DDERR_SURFACELOST;
        if (primary_ || fourCC_) return DDERR_CANTCREATEDC;
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        // A non-null dc_ also marks the surface as busy until ReleaseDC gets this same handle
        // back.
        dc_ = CreateStoreDC(store_);
        if (!dc_) return DDERR_OUTOFMEMORY;
        *hdc = dc_;
        return DD_OK;
    }

    HRESULT ReleaseDC(HDC hdc) override {
        std::lock_guard<std::mutex> lk(m_);
        if (!dc_ || hdc != dc_) return DDERR_INVALIDPARAMS;
        DeleteDC(dc_);
        dc_ = nullptr;
        return DD_OK;
    }

    HRESULT Blt(LPRECT dstRect, IDirectDrawSurface7* src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) override {
        // A fill works on this surface alone; src and srcRect are ignored.
        if (flags & DDBLT_COLORFILL) return colorFill(dstRect, fx);
        if (!src) return DDERR_INVALIDPARAMS;
        {
            // The lock is dropped before the source's is taken, so no thread holds two surfaces'
            // mutexes at once and a blit of the primary onto itself cannot deadlock.
            std::lock_guard<std::mutex> lk(m_);
            if (lost_) return DDERR_SURFACELOST;
            if (!primary_) return DDERR_UNSUPPORTED; // off-screen to off-screen is not offered
        }
        auto* from = static_cast<Surface*>(src); // every surface is one of ours
        return from->presentInto(clipper(), dstRect, srcRect);
    }

    HRESULT IsLost() override {
        std::lock_guard<std::mutex> lk(m_);
        return lost_ ? DDERR_SURFACELOST : DD_OK;
    }

    HRESULT Restore() override {
        std::lock_guard<std::mutex> lk(m_);
        // A surface that was not lost keeps its pixels.
        if (!lost_) return DD_OK;
        lost_ = false;
        std::lock_guard<std::mutex> pixels(store_->m);
        for (int y = 0; y < store_->height; ++y)
            memset(store_->Row(y), 0, store_->LineBytes());
        return DD_OK;
    }

    HRESULT SetClipper(IDirectDrawClipper* clipper) override {
        if (CurrentFaults().failSetClipper) return DDERR_GENERIC;
        // The new clipper gains its reference before the old one loses its own, so setting the
        // same clipper again cannot destroy it. Null detaches the current one.
        if (clipper) clipper->AddRef();
        IDirectDrawClipper* old;
        {
            std::lock_guard<std::mutex> lk(m_);
            old = clipper_;
            clipper_ = static_cast<Clipper*>(clipper);
        }
        // Released outside the lock, since this may run the clipper's destructor.
        if (old) old->Release();
        return DD_OK;
    }

    HRESULT GetClipper(IDirectDrawClipper** clipper) override {
        if (!clipper) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lk(m_);
        *clipper = clipper_;
        if (!clipper_) return DDERR_NOCLIPPERATTACHED;
        clipper_->AddRef();
        return DD_OK;
    }

    // A null key removes the stored one; GetColorKey then answers DDERR_UNSUPPORTED and
    // descriptions leave out DDSD_CKSRCBLT.
    HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) override {
        if (flags != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
        std::lock_guard<std::mutex> lk(m_);
        hasKey_ = key != nullptr;
        if (key) key_ = *key;
        return DD_OK;
    }

    HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) override {
        if (flags != DDCKEY_SRCBLT || !key) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lk(m_);
        if (!hasKey_) return DDERR_UNSUPPORTED;
        *key = key_;
        return DD_OK;
    }

    // Answers for lost and locked surfaces too. The size is checked first because describe writes
    // the full structure.
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) override {
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lk(m_);
        describe(desc);
        return DD_OK;
    }

private:
    // Under m_.
    void describe(LPDDSURFACEDESC2 desc) const {
        *desc = DDSURFACEDESC2{};
        desc->dwSize = sizeof(DDSURFACEDESC2);
        desc->dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
        desc->ddsCaps.dwCaps = caps_;
        // The primary has no size or pitch of its own, so its description leaves those flags
        // unset.
        if (!primary_) {
            desc->dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH;
            desc->dwWidth = static_cast<DWORD>(store_->width);
            desc->dwHeight = static_cast<DWORD>(store_->height);
            desc->lPitch = static_cast<LONG>(store_->pitch);
        }
        if (hasKey_) {
            desc->dwFlags |= DDSD_CKSRCBLT;
            desc->ddckCKSrcBlt = key_;
        }
        DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
        pf.dwSize = sizeof(DDPIXELFORMAT);
        if (fourCC_) {
            pf.dwFlags = DDPF_FOURCC | DDPF_YUV;
            pf.dwFourCC = fourCC_;
            pf.dwYUVBitCount = 16;
        } else {
            pf.dwFlags = DDPF_RGB;
            pf.dwRGBBitCount = 24;
            pf.dwRBitMask = 0xFF0000;
            pf.dwGBitMask = 0xFF00;
            pf.dwBBitMask = 0xFF;
        }
    }

    // Returns the clipper with an extra reference, or null, so that a SetClipper on another thread
    // cannot destroy it in mid-blit. The receiver must release it.
    Clipper* clipper() {
        std::lock_guard<std::mutex> lk(m_);
        if (clipper_) clipper_->AddRef();
        return clipper_;
    }

    // Whether r lies inside the pixels; with packed YUV it must start and end on a pixel pair.
    bool inside(const RECT& r) const {
        if (r.left < 0 || r.top < 0 || r.right > store_->width || r.bottom > store_->height || rectEmpty(r))
            return false;
        // In a YUY2 surface a rectangle from x 1 to 3 is refused even though it lies within the
        // pixels, because it would split two pairs.
        return !fourCC_ || (r.left % 2 == 0 && r.right % 2 == 0);
    }

    HRESULT colorFill(LPRECT dstRect, LPDDBLTFX fx) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lk(m_);
        if (lost_) return DDERR_SURFACELOST;
        if (primary_) return DDERR_UNSUPPORTED;
        if (locked_ || dc_) return DDERR_SURFACEBUSY;
        const RECT r = dstRect ? *dstRect : RECT{0, 0, store_->width, store_->height};
        if (!inside(r)) return DDERR_INVALIDRECT;
        std::lock_guard<std::mutex> pixels(store_->m);
        // The value is laid out from its low byte up. For RGB, 0x112233 writes 33 22 11, that is
        // B, G, R; for YUY2, 0x80108010 writes 10 80 10 80, a black pair.
        const uint8_t unit[4] = {static_cast<uint8_t>(fx->dwFillColor), static_cast<uint8_t>(fx->dwFillColor >> 8),
                                 static_cast<uint8_t>(fx->dwFillColor >> 16),
                                 static_cast<uint8_t>(fx->dwFillColor >> 24)};
        const int step = fourCC_ ? 4 : 3; // a pixel pair of packed YUV, or one RGB pixel
        const int perStep = fourCC_ ? 2 : 1;
        for (LONG y = r.top; y < r.bottom; ++y) {
            uint8_t* p = store_->Row(y) + static_cast<size_t>(r.left) * store_->bytesPerPixel;
            // Stepping by two stays within the right edge only because inside() has demanded even
            // bounds for packed YUV.
            for (LONG x = r.left; x < r.right; x += perStep, p += step)
                memcpy(p, unit, static_cast<size_t>(step));
        }
        return DD_OK;
    }

    // This off-screen surface's srcRect through the clipper into its window; takes the clipper's
    // reference.
    HRESULT presentInto(Clipper* clip, LPRECT dstRect, LPRECT srcRect) {
        // Gives the clipper's reference back on every return path.
        struct Held {
            Clipper* c;
            ~Held() {
                if (c) c->Release();
            }
        } held{clip};
        if (!clip) return DDERR_NOCLIPPERATTACHED;
        const HWND hwnd = clip->Window();
        if (!hwnd) return DDERR_NOHWND;
        // Unlike the source rectangle, the destination has no default: null is refused.
        if (!dstRect || rectEmpty(*dstRect)) return DDERR_INVALIDRECT;
        // Kept between blits (they come every frame) and written in full by the conversion.
        thread_local std::vector<uint8_t> keptScaled;
        const int w = dstRect->right - dstRect->left, h = dstRect->bottom - dstRect->top;
        // A same-size picture wholly inside the window's kept pixels (every video frame's case)
        // is converted straight into them, without the copy through keptScaled.
        POINT at{dstRect->left, dstRect->top};
        // If the window cannot be mapped, direct stays null and the buffered path reports the
        // error at its end.
        std::shared_ptr<PixelStore> direct = ScreenToClient(hwnd, &at) ? KeptWindowStore(hwnd) : nullptr;
        {
            std::lock_guard<std::mutex> lk(m_);
            if (lost_) return DDERR_SURFACELOST;
            if (primary_) return DDERR_UNSUPPORTED;
            if (locked_ || dc_) return DDERR_SURFACEBUSY;
            const RECT r = srcRect ? *srcRect : RECT{0, 0, store_->width, store_->height};
            if (!inside(r)) return DDERR_INVALIDRECT;
            if (direct && fourCC_ && r.right - r.left == w && r.bottom - r.top == h) {
                // Takes both stores' mutexes together without risk of deadlock. They are released
                // at the end of this block, which matters because the buffered path locks
                // store_->m again.
                std::scoped_lock both(store_->m, direct->m);
                // A 320x240 picture at client position 10,10 fits a 640x480 window (330 and 250);
                // at 400,10 it would end at 720, so it goes through the buffer.
                if (at.x >= 0 && at.y >= 0 && at.x + w <= direct->width && at.y + h <= direct->height) {
                    View part{store_->Row(r.top) + static_cast<size_t>(r.left) * store_->bytesPerPixel, w, h,
                              store_->pitch};
                    View into{direct->Row(at.y) + static_cast<size_t>(at.x) * 3, w, h, direct->pitch};
                    // A refusal here is not an error: the blit carries on through the buffer.
                    if (PackedToBgrInPlace(part, fourCC_ == kYuy2 ? AvFormatYuyv422() : AvFormatUyvy422(), into)) {
                        direct->Changed();
                        return DD_OK;
                    }
                }
            }
            const size_t need = static_cast<size_t>(w) * h * 3 + kScaleSlack;
            constexpr size_t kKeepAtMost = size_t{16} << 20; // an outsized one goes at the next ordinary blit
            // Swapping with an empty vector frees the memory, which a smaller resize would not do.
            // A 1920x1080 target needs about 6 MB and is kept; 3840x2160 needs about 25 MB, over
            // the 16 MiB limit, and is dropped when a smaller one follows.
            if (keptScaled.size() > kKeepAtMost && need <= kKeepAtMost) std::vector<uint8_t>().swap(keptScaled);
            try {
                // The buffer only grows here, so it may be larger than this picture and hold older
                // pixels past its end.
                if (keptScaled.size() < need) keptScaled.resize(need);
            } catch (const std::bad_alloc&) {
                // Callers expect a result code, so the exception must not leave the method.
                return DDERR_OUTOFMEMORY;
            }
            std::lock_guard<std::mutex> pixels(store_->m);
            View part{store_->Row(r.top) + static_cast<size_t>(r.left) * store_->bytesPerPixel, r.right - r.left,
                      r.bottom - r.top, store_->pitch};
            const int format = fourCC_ == kYuy2   ? AvFormatYuyv422()
                               : fourCC_ == kUyvy ? AvFormatUyvy422()
                                                  : AvFormatBgr24();
            if (!ScaleToBgr(part, format, View{keptScaled.data(), w, h, static_cast<size_t>(w) * 3}, SwsBilinear()))
                return DDERR_GENERIC;
        }
        // Worked out afresh, as the window may have moved or gone while the picture was being
        // scaled.
        POINT origin{dstRect->left, dstRect->top};
        if (!ScreenToClient(hwnd, &origin)) return DDERR_NOHWND;
        auto window = WindowStore(hwnd);
        if (!window) return DDERR_NOHWND;
        // The source's locks are already released here; the scaled copy belongs to this thread, so
        // only the window's pixels need guarding.
        std::lock_guard<std::mutex> lk(window->m);
        CopyClipped(ViewOf(*window), origin.x, origin.y, View{keptScaled.data(), w, h, static_cast<size_t>(w) * 3}, 0,
                    0, w, h, 3);
        window->Changed();
        return DD_OK;
    }

    // Guards the changeable state below. The order is the registry's mutex, then this one, then a
    // pixel store's; taking them otherwise risks deadlock.
    std::mutex m_;
    // A counted reference, given back in the destructor.
    DirectDraw* owner_;
    const bool primary_;
    const DWORD caps_;
    const DWORD fourCC_; // 0: 24-bit RGB
    std::shared_ptr<PixelStore> store_ = std::make_shared<PixelStore>();
    bool locked_ = false;
    HDC dc_ = nullptr;
    bool lost_ = false;
    // Holds one reference while set; null when no clipper is attached.
    Clipper* clipper_ = nullptr;
    bool hasKey_ = false;
    DDCOLORKEY key_{};
};

} // namespace

// Relies on the caller's checks of size and format. A description without a FOURCC format gets
// code 0, which the surface treats as 24-bit RGB.
HRESULT MakeSurface(DirectDraw* owner, const DDSURFACEDESC2& desc, IDirectDrawSurface7** out) {
    const bool primary = (desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
    const bool fourCC = (desc.dwFlags & DDSD_PIXELFORMAT) && (desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC);
    auto* s = new Surface(owner, primary, desc.ddsCaps.dwCaps, fourCC ? desc.ddpfPixelFormat.dwFourCC : 0);
    if (!primary && !s->Allocate(static_cast<int>(desc.dwWidth), static_cast<int>(desc.dwHeight))) {
        // Dropping the only reference runs the destructor, which undoes the counting, the
        // registration and the reference to the owner.
        s->Release();
        return DDERR_OUTOFMEMORY;
    }
    *out = s;
    return DD_OK;
}

void LoseAllSurfaces() {
    // Held for the whole walk, so no listed surface can finish its destructor meanwhile. Nothing
    // in the loop may create or destroy a surface, as that would lock this mutex again.
    std::lock_guard<std::mutex> lk(live().m);
    for (Surface* s : live().all)
        s->MarkLost();
}

} // namespace vq::gdi
