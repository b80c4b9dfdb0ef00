// The DirectDraw object and the clipper, and the knobs tests turn.
#include <cstring>

#include "DirectDrawInternal.h"

namespace vq::gdi {

// Makes the DirectDraw and clipper objects and checks what callers ask of them, under test knobs
// that can force chosen steps to fail. DirectDrawCreateEx gives out a DirectDraw object, which
// needs a successful SetCooperativeLevel before its CreateSurface passes a checked description to
// MakeSurface. The knobs and counters live in one process-wide state: the knobs are copied out
// under its mutex, the counters are atomics read without it. That state is never deleted, so
// objects released during static destruction can still count themselves down.
DirectDrawState& ddState() {
    static DirectDrawState* s = new DirectDrawState;
    return *s;
}

DirectDrawFaults CurrentFaults() {
    std::lock_guard<std::mutex> lk(ddState().m);
    return ddState().faults;
}

// The count advances only while a failure is armed, and exactly one call matches it. With
// failSurfaceNumber 2 the calls count 1, 2, 3 and only the second returns true.
bool NextSurfaceFails() {
    std::lock_guard<std::mutex> lk(ddState().m);
    const int n = ddState().faults.failSurfaceNumber;
    return n > 0 && ++ddState().surfaceCalls == n;
}

void SetDirectDrawFaults(const DirectDrawFaults& faults) {
    std::lock_guard<std::mutex> lk(ddState().m);
    ddState().faults = faults;
    ddState().surfaceCalls = 0;
}

// The counters are read one after another, so while other threads make or release objects the
// three numbers need not belong to one moment.
DirectDrawCounts LiveDirectDrawObjects() {
    return DirectDrawCounts{ddState().directDraws.load(), ddState().surfaces.load(), ddState().clippers.load()};
}

DirectDrawCounts DirectDrawObjectsMade() {
    return DirectDrawCounts{ddState().directDrawsMade.load(), ddState().surfacesMade.load(),
                            ddState().clippersMade.load()};
}

// ---- Clipper -------------------------------------------------------------------------------------

Clipper::Clipper() {
    ++ddState().clippers;
    ++ddState().clippersMade;
}
Clipper::~Clipper() {
    --ddState().clippers;
}

// A null window is accepted and detaches the clipper from its window; a blit through it then
// answers DDERR_NOHWND.
HRESULT Clipper::SetHWnd(DWORD, HWND hwnd) {
    if (CurrentFaults().failSetHWnd) return DDERR_GENERIC;
    if (hwnd && !IsWindow(hwnd)) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lk(m_);
    hwnd_ = hwnd;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* hwnd) {
    if (!hwnd) return DDERR_INVALIDPARAMS;
    *hwnd = Window();
    return DD_OK;
}

HWND Clipper::Window() {
    std::lock_guard<std::mutex> lk(m_);
    return hwnd_;
}

// ---- DirectDraw ----------------------------------------------------------------------------------

DirectDraw::DirectDraw() {
    ++ddState().directDraws;
    ++ddState().directDrawsMade;
}
DirectDraw::~DirectDraw() {
    --ddState().directDraws;
}

// The window is only checked, not kept, and may be null. The flags must be exactly DDSCL_NORMAL,
// and once set the level stays set.
HRESULT DirectDraw::SetCooperativeLevel(HWND hwnd, DWORD flags) {
    if (CurrentFaults().failCooperativeLevel) return DDERR_GENERIC;
    if (flags != DDSCL_NORMAL || (hwnd && !IsWindow(hwnd))) return DDERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lk(m_);
    cooperative_ = true;
    return DD_OK;
}

// Test and set happen under one lock, so two threads cannot both get the primary surface. The
// surface's destructor gives the claim back through PrimaryGone.
bool DirectDraw::ClaimPrimary() {
    std::lock_guard<std::mutex> lk(m_);
    if (hasPrimary_) return false;
    hasPrimary_ = true;
    return true;
}

void DirectDraw::PrimaryGone() {
    std::lock_guard<std::mutex> lk(m_);
    hasPrimary_ = false;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** surface, IUnknown* outer) {
    if (!surface) return DDERR_INVALIDPARAMS;
    *surface = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC2) || !(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
    {
        // The lock ends with this block because ClaimPrimary below takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lk(m_);
        if (!cooperative_) return DDERR_NOCOOPERATIVELEVELSET;
    }
    // Calls refused by the checks above do not count towards the failing one; calls refused below
    // for size or format do.
    if (NextSurfaceFails()) return DDERR_OUTOFMEMORY;
    const DWORD caps = desc->ddsCaps.dwCaps;
    if (caps & DDSCAPS_PRIMARYSURFACE) {
        if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
        if (!ClaimPrimary()) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        const HRESULT hr = MakeSurface(this, *desc, surface);
        if (FAILED(hr)) PrimaryGone();
        return hr;
    }
    if (!(caps & DDSCAPS_OFFSCREENPLAIN)) return DDERR_INVALIDPARAMS;
    if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) || desc->dwWidth == 0 ||
        desc->dwHeight == 0 || desc->dwWidth > 8192 || desc->dwHeight > 8192)
        return DDERR_INVALIDPARAMS;
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        const DDPIXELFORMAT& pf = desc->ddpfPixelFormat;
        if (pf.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
        const DirectDrawFaults faults = CurrentFaults();
        if (pf.dwFlags & DDPF_FOURCC) {
            const bool yuy2 = pf.dwFourCC == MAKEFOURCC('Y', 'U', 'Y', '2');
            const bool uyvy = pf.dwFourCC == MAKEFOURCC('U', 'Y', 'V', 'Y');
            if ((!yuy2 && !uyvy) || (yuy2 && faults.refuseYuy2) || (uyvy && faults.refuseUyvy))
                return DDERR_INVALIDPIXELFORMAT;
            // Two neighbouring pixels share one 4-byte unit in these formats, so an odd width
            // would end in half a unit.
            if (desc->dwWidth % 2) return DDERR_INVALIDPARAMS;
        } else if (pf.dwFlags & DDPF_RGB) {
            const bool bgrMasks = pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 && pf.dwBBitMask == 0xFF;
            // Masks left at zero are taken as the display's B, G, R order; any other order is
            // refused.
            const bool noMasks = !pf.dwRBitMask && !pf.dwGBitMask && !pf.dwBBitMask;
            if (pf.dwRGBBitCount != 24 || !(bgrMasks || noMasks)) return DDERR_INVALIDPIXELFORMAT;
        } else {
            return DDERR_INVALIDPIXELFORMAT;
        }
    }
    return MakeSurface(this, *desc, surface);
}

HRESULT DirectDraw::CreateClipper(DWORD, IDirectDrawClipper** clipper, IUnknown* outer) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (CurrentFaults().failCreateClipper) return DDERR_OUTOFMEMORY;
    *clipper = new Clipper;
    return DD_OK;
}

} // namespace vq::gdi

using namespace vq::gdi;

// The new object starts with a reference count of one, which belongs to the caller. The cast comes
// before the conversion to void pointer, so that the caller reads back a proper IDirectDraw7
// pointer.
DD_API HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* out, REFIID iid, IUnknown* outer) {
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (driver || !IsEqualIID(iid, IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (CurrentFaults().failCreate) return DDERR_GENERIC;
    *out = static_cast<IDirectDraw7*>(new DirectDraw);
    return DD_OK;
}
