// The DirectDraw 7 subset of windowed video output, over the windows' pixels of gdi.
//
// - Off-screen surfaces are byte buffers in system memory with their pixel format: "YUY2" or
//   "UYVY" (2 bytes a pixel), or 24-bit RGB (B, G, R), the display format. A line's pitch is wider
//   than its pixels, and the bytes between start as 0xCD, so that code taking the width for the
//   pitch shows; nothing here reads them.
// - The primary surface stands for the screen. It has no bytes of its own: a blit into it goes,
//   through the clipper attached to it, into the pixels of the clipper's window (the destination
//   rectangle is in screen coordinates), scaled and, from a packed YUV surface, converted to RGB by
//   libswscale, as display hardware does.
// - A surface can be marked lost (ddraw/DirectDrawSwitches.h); then it answers DDERR_SURFACELOST
//   until Restore, which leaves its pixel bytes 0.
// - Surfaces keep their DirectDraw object, and the primary surface its clipper, alive.
#pragma once

#include <com/Unknown.h>

#include "gdi/wingdi.h"

#define VQ_DDRAW_API __attribute__((visibility("default")))
#define DD_API extern "C" VQ_DDRAW_API

#define MAKEFOURCC(a, b, c, d)                                                                                         \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))

#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, 0x876, code)
#define DD_OK S_OK
#define DDERR_GENERIC E_FAIL
#define DDERR_INVALIDPARAMS E_INVALIDARG
#define DDERR_OUTOFMEMORY E_OUTOFMEMORY
#define DDERR_UNSUPPORTED E_NOTIMPL
#define DDERR_INVALIDOBJECT MAKE_DDHRESULT(130)
#define DDERR_INVALIDPIXELFORMAT MAKE_DDHRESULT(145)
#define DDERR_INVALIDRECT MAKE_DDHRESULT(150)
#define DDERR_NOCLIPPERATTACHED MAKE_DDHRESULT(205)
#define DDERR_NOCOOPERATIVELEVELSET MAKE_DDHRESULT(212)
#define DDERR_SURFACEBUSY MAKE_DDHRESULT(430)
#define DDERR_SURFACELOST MAKE_DDHRESULT(450)
#define DDERR_CANTCREATEDC MAKE_DDHRESULT(562)
#define DDERR_PRIMARYSURFACEALREADYEXISTS MAKE_DDHRESULT(564)
#define DDERR_NOHWND MAKE_DDHRESULT(569)
#define DDERR_NOTLOCKED MAKE_DDHRESULT(584)

#define DDSCL_NORMAL 0x00000008u

#define DDSD_CAPS 0x00000001u
#define DDSD_HEIGHT 0x00000002u
#define DDSD_WIDTH 0x00000004u
#define DDSD_PITCH 0x00000008u
#define DDSD_CKSRCBLT 0x00010000u
#define DDSD_PIXELFORMAT 0x00001000u
#define DDSD_LPSURFACE 0x00000800u

#define DDSCAPS_OFFSCREENPLAIN 0x00000040u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u
#define DDSCAPS_SYSTEMMEMORY 0x00000800u
#define DDSCAPS_VIDEOMEMORY 0x00004000u

#define DDPF_FOURCC 0x00000004u
#define DDPF_RGB 0x00000040u
#define DDPF_YUV 0x00000200u

#define DDLOCK_SURFACEMEMORYPTR 0x00000000u
#define DDLOCK_WAIT 0x00000001u
#define DDLOCK_READONLY 0x00000010u
#define DDLOCK_WRITEONLY 0x00000020u

#define DDBLT_COLORFILL 0x00000400u
#define DDBLT_WAIT 0x01000000u

#define DDCKEY_SRCBLT 0x00000008u

typedef struct _DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;

typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount; // FOURCC surfaces take their pixel size from the code; this is not read
    };
    DWORD dwRBitMask;
    DWORD dwGBitMask;
    DWORD dwBBitMask;
    DWORD dwRGBAlphaBitMask;
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

typedef struct _DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;
    DWORD dwCaps3;
    DWORD dwCaps4;
} DDSCAPS2;

typedef struct _DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    LPVOID lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
} DDSURFACEDESC2, *LPDDSURFACEDESC2;

typedef struct _DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor; // DDBLT_COLORFILL: the pixel value (B, G, R from the low byte; a packed unit of YUV)
} DDBLTFX, *LPDDBLTFX;

inline constexpr IID IID_IDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
inline constexpr IID IID_IDirectDrawSurface7 = {
    0x06675a80, 0x3b9b, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};
inline constexpr IID IID_IDirectDrawClipper = {
    0x6c14db85, 0xa733, 0x11ce, {0xa5, 0x21, 0x00, 0x20, 0xaf, 0x0b, 0xe5, 0x60}};

struct IDirectDrawClipper : IUnknown {
    static constexpr const IID& kIid = IID_IDirectDrawClipper;
    // Blits through the clipper draw into this window; DDERR_INVALIDPARAMS for no window.
    virtual HRESULT SetHWnd(DWORD flags, HWND hwnd) = 0;
    virtual HRESULT GetHWnd(HWND* hwnd) = 0;

protected:
    ~IDirectDrawClipper() = default;
};
typedef IDirectDrawClipper* LPDIRECTDRAWCLIPPER;

struct IDirectDrawSurface7 : IUnknown {
    static constexpr const IID& kIid = IID_IDirectDrawSurface7;
    // The whole surface only (rect NULL). DDERR_SURFACEBUSY while locked or while its DC is out.
    virtual HRESULT Lock(LPRECT rect, LPDDSURFACEDESC2 desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(LPRECT rect) = 0;
    // RGB surfaces only (DDERR_CANTCREATEDC otherwise); the surface counts as locked until ReleaseDC.
    virtual HRESULT GetDC(HDC* hdc) = 0;
    virtual HRESULT ReleaseDC(HDC hdc) = 0;
    // DDBLT_COLORFILL fills dst (NULL: all) of this surface; else src's srcRect (NULL: all) goes into
    // this primary surface's dstRect through its clipper.
    virtual HRESULT Blt(LPRECT dstRect, IDirectDrawSurface7* src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) = 0;
    virtual HRESULT IsLost() = 0;
    virtual HRESULT Restore() = 0;
    virtual HRESULT SetClipper(IDirectDrawClipper* clipper) = 0;
    virtual HRESULT GetClipper(IDirectDrawClipper** clipper) = 0;
    virtual HRESULT SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
    virtual HRESULT GetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
    virtual HRESULT GetSurfaceDesc(LPDDSURFACEDESC2 desc) = 0;

protected:
    ~IDirectDrawSurface7() = default;
};
typedef IDirectDrawSurface7* LPDIRECTDRAWSURFACE7;

struct IDirectDraw7 : IUnknown {
    static constexpr const IID& kIid = IID_IDirectDraw7;
    // DDSCL_NORMAL for a window; needed before surfaces are made.
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    // DDSCAPS_PRIMARYSURFACE (no size, one at a time) or DDSCAPS_OFFSCREENPLAIN with width and height
    // (1 to 8192; even width for YUV) and, optionally, a FOURCC or a 24-bit RGB pixel format (without
    // one: the display format).
    virtual HRESULT CreateSurface(LPDDSURFACEDESC2 desc, IDirectDrawSurface7** surface, IUnknown* outer) = 0;
    virtual HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;

protected:
    ~IDirectDraw7() = default;
};
typedef IDirectDraw7* LPDIRECTDRAW7;

// driver NULL (the display), iid IID_IDirectDraw7, outer NULL.
DD_API HRESULT DirectDrawCreateEx(GUID* driver, LPVOID* out, REFIID iid, IUnknown* outer);
