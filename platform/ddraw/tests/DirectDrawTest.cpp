// The DirectDraw stand-in: surfaces as padded buffers, the rules of creation, the knobs, blits into
// a window through the clipper, lost surfaces, fills and lifetimes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <libswscale/swscale.h>
}

#include "GdiTestSupport.h"
#include "ddraw/DirectDrawSwitches.h"

using namespace vq::gdi;
using vq::com::ComPtr;

namespace {

// Exercises a DirectDraw 7 implementation through its COM interfaces and compares what it draws
// with libswscale's output. Tests build on a fixture that creates one IDirectDraw7, sets its
// cooperative level and, after the test body, checks that no object is still alive. Pictures
// travel one path: Lock gives the bytes, the test writes a pattern, Unlock frees the surface, Blt
// on the primary converts it into the clipper's window, and CopyWindowPixels reads the result
// back. The fault settings and object counts are reached through free functions, not through an
// object, so they are shared state that the fixture resets or checks around each test.
const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
const DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

// With fourCC 0 the pixel format flag stays off, so the surface gets the default format, which the
// tests below find to be 24-bit RGB. Any other value asks for a packed YUV format of 16 bits a
// pixel.
DDSURFACEDESC2 offscreen(DWORD width, DWORD height, DWORD fourCC) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.dwWidth = width;
    d.dwHeight = height;
    if (fourCC) {
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC | DDPF_YUV;
        d.ddpfPixelFormat.dwFourCC = fourCC;
        d.ddpfPixelFormat.dwYUVBitCount = 16;
    }
    return d;
}

// A primary surface is described by its caps alone. Adding so much as the width flag makes
// creation fail, as CreationRules checks.
DDSURFACEDESC2 primaryDesc() {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return d;
}

// Owns the one IDirectDraw7 a test works with. ComPtr locals of a test body are gone before
// TearDown counts, so a leaked reference shows up there as a live object. References held by
// members of a derived fixture have to be dropped before this TearDown runs.
class DirectDraw : public testing::Test {
protected:
    void SetUp() override {
        // The faults outlive a test, so they are cleared before the create call; a leftover
        // failCreate would make it fail.
        SetDirectDrawFaults({});
        ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&dd), IID_IDirectDraw7, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    }
    void TearDown() override {
        // A test may release dd itself and set it to null, and a failed creation can leave it null
        // too.
        if (dd) dd->Release();
        SetDirectDrawFaults({});
        // Counted only after dd is released, since the object itself is one of those that must be
        // gone.
        const DirectDrawCounts left = LiveDirectDrawObjects();
        EXPECT_EQ(left.directDraws, 0);
        EXPECT_EQ(left.surfaces, 0);
        EXPECT_EQ(left.clippers, 0);
    }
    // The description is taken by value because CreateSurface wants a pointer to one that is not
    // const. Adopt takes over the reference CreateSurface hands out without adding another. When a
    // failure is expected the returned pointer is empty, and callers simply drop it.
    ComPtr<IDirectDrawSurface7> make(DDSURFACEDESC2 d, HRESULT expect = DD_OK) {
        IDirectDrawSurface7* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), expect);
        return ComPtr<IDirectDrawSurface7>::Adopt(s);
    }
    IDirectDraw7* dd = nullptr;
};

TEST_F(DirectDraw, SurfacesAreBuffersWithAPaddedPitch) {
    for (DWORD fourCC : {kYuy2, kUyvy, DWORD{0}}) {
        auto s = make(offscreen(12, 6, fourCC));
        ASSERT_TRUE(s);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
        // The bytes of a line that hold pixels: 12 pixels at 2 bytes are 24 for packed YUV, at 3
        // bytes 36 for RGB.
        const size_t line = fourCC ? 24 : 36;
        EXPECT_EQ(d.dwWidth, 12u);
        EXPECT_EQ(d.dwHeight, 6u);
        // The pitch has to be strictly larger than the line, so code that steps by width instead
        // of lPitch goes wrong visibly.
        EXPECT_GT(static_cast<size_t>(d.lPitch), line);
        EXPECT_EQ(d.ddpfPixelFormat.dwFourCC, fourCC);
        EXPECT_EQ((d.ddpfPixelFormat.dwFlags & DDPF_FOURCC) != 0, fourCC != 0);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, fourCC ? 16u : 24u);
        const auto* bytes = static_cast<const uint8_t*>(d.lpSurface);
        // A new surface has zero pixels and 0xCD in the padding of each line. Later tests rely on
        // both: a changed padding byte means a write past the end of a line.
        for (int y = 0; y < 6; ++y)
            for (size_t x = 0; x < static_cast<size_t>(d.lPitch); ++x)
                ASSERT_EQ(bytes[y * d.lPitch + x], x < line ? 0 : 0xCD) << y << "," << x;
        // DDLOCK_WAIT does not wait here: a second Lock on a locked surface returns busy at once.
        // Unlock is just as strict and succeeds once per Lock.
        DDSURFACEDESC2 again{};
        again.dwSize = sizeof again;
        EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
        HDC dc = nullptr;
        // Only the RGB surface offers a device context. For a FOURCC surface dc stays null, which
        // the check below uses to skip ReleaseDC.
        EXPECT_EQ(s->GetDC(&dc), fourCC ? DDERR_CANTCREATEDC : DD_OK);
        if (dc) {
            EXPECT_EQ(s->ReleaseDC(dc), DD_OK);
        }
    }
}

TEST_F(DirectDraw, AnRgbSurfaceTakesGdiCopiesThroughItsContext) {
    auto s = make(offscreen(6, 4, 0));
    const auto picture = gditest::patternPicture(6, 4);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 6;
    // A negative height makes the bitmap top-down, so its first row in memory is the top line, as
    // in the picture.
    bi.bmiHeader.biHeight = -4;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // DIB rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes and the row 20. The
    // picture's rows are tightly packed at 18, hence the two different steps.
    for (int y = 0; y < 4; ++y)
        memcpy(static_cast<uint8_t*>(bits) + y * 20, picture.data() + y * 18, 18);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, b);
    HDC dc = nullptr;
    // An open device context occupies the surface as a lock does, so until ReleaseDC both Lock and
    // a second GetDC answer busy.
    ASSERT_EQ(s->GetDC(&dc), DD_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    HDC second = nullptr;
    EXPECT_EQ(s->GetDC(&second), DDERR_SURFACEBUSY);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 6, 4, mem, 0, 0, SRCCOPY));
    // Handing back a context that is not the surface's own is refused and leaves the real one
    // open, so the release after it still succeeds.
    EXPECT_EQ(s->ReleaseDC(mem), DDERR_INVALIDPARAMS);
    ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y) {
        const auto* row = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch;
        EXPECT_EQ(memcmp(row, picture.data() + y * 18, 18), 0) << y;
        EXPECT_EQ(row[18], 0xCD); // the padding stays
    }
    s->Unlock(nullptr);
    // The old bitmap goes back into the context first, because GDI does not delete a bitmap that
    // is still selected into one.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(b);
}

TEST_F(DirectDraw, CreationRules) {
    struct Case {
        const char* what;
        DDSURFACEDESC2 desc;
        HRESULT result;
    };
    // Starts from a valid 8 x 8 description and replaces only the pixel format, so a refusal can
    // come from nothing but the format fields.
    auto withFormat = [](DWORD flags, DWORD bits, DWORD r, DWORD g, DWORD b) {
        DDSURFACEDESC2 d = offscreen(8, 8, 0);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = flags;
        d.ddpfPixelFormat.dwRGBBitCount = bits;
        d.ddpfPixelFormat.dwRBitMask = r;
        d.ddpfPixelFormat.dwGBitMask = g;
        d.ddpfPixelFormat.dwBBitMask = b;
        return d;
    };
    DDSURFACEDESC2 sizedPrimary = primaryDesc();
    // Only the flag is added and dwWidth stays 0, so the presence of the flag is what gets
    // refused.
    sizedPrimary.dwFlags |= DDSD_WIDTH;
    DDSURFACEDESC2 noCaps = offscreen(8, 8, 0);
    // Here and for the height the field keeps its good value and only the flag is cleared: a field
    // without its flag counts as not given.
    noCaps.dwFlags &= ~DDSD_CAPS;
    DDSURFACEDESC2 noHeight = offscreen(8, 8, 0);
    noHeight.dwFlags &= ~DDSD_HEIGHT;
    DDSURFACEDESC2 badSize = offscreen(8, 8, 0);
    badSize.dwSize = 4;
    const Case cases[] = {
        {"24-bit RGB format", withFormat(DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF), DD_OK},
        {"32-bit RGB", withFormat(DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF), DDERR_INVALIDPIXELFORMAT},
        {"RGB in another order", withFormat(DDPF_RGB, 24, 0xFF, 0xFF00, 0xFF0000), DDERR_INVALIDPIXELFORMAT},
        {"no format kind", withFormat(0, 24, 0, 0, 0), DDERR_INVALIDPIXELFORMAT},
        {"another FOURCC", offscreen(8, 8, MAKEFOURCC('Y', 'V', '1', '2')), DDERR_INVALIDPIXELFORMAT},
        {"odd YUY2 width", offscreen(7, 8, kYuy2), DDERR_INVALIDPARAMS},
        {"odd RGB width", offscreen(7, 8, 0), DD_OK},
        {"width 0", offscreen(0, 8, 0), DDERR_INVALIDPARAMS},
        {"height 8193", offscreen(8, 8193, 0), DDERR_INVALIDPARAMS},
        {"no height", noHeight, DDERR_INVALIDPARAMS},
        {"no caps", noCaps, DDERR_INVALIDPARAMS},
        {"bad description size", badSize, DDERR_INVALIDPARAMS},
        {"primary with a size", sizedPrimary, DDERR_INVALIDPARAMS},
    };
    for (const Case& c : cases) {
        DDSURFACEDESC2 d = c.desc;
        // The pointer starts as a non-null dummy, so the check below proves that a failed
        // CreateSurface writes null to it and does not just leave it alone.
        IDirectDrawSurface7* s = reinterpret_cast<IDirectDrawSurface7*>(1);
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.result) << c.what;
        EXPECT_EQ(s != nullptr, c.result == DD_OK) << c.what;
        if (s) s->Release();
    }
    // The second primary is refused while the first lives. After Reset drops the only reference, a
    // new one can be made, and that one goes away at the end of its statement.
    auto primary = make(primaryDesc());
    ASSERT_TRUE(primary);
    make(primaryDesc(), DDERR_PRIMARYSURFACEALREADYEXISTS);
    primary.Reset();
    EXPECT_TRUE(make(primaryDesc())); // one at a time

    // A second object is needed here because the fixture has already set the cooperative level on
    // dd.
    IDirectDraw7* fresh = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&fresh), IID_IDirectDraw7, nullptr), DD_OK);
    DDSURFACEDESC2 d = offscreen(8, 8, 0);
    IDirectDrawSurface7* s = nullptr;
    EXPECT_EQ(fresh->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    EXPECT_EQ(fresh->SetCooperativeLevel(nullptr, 0x11), DDERR_INVALIDPARAMS); // exclusive modes are not offered
    fresh->Release();
    void* other = nullptr;
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &other, IID_IUnknown, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDraw, KnobsRefuseFormatsAndFailSteps) {
    struct Case {
        const char* what;
        DirectDrawFaults faults;
        HRESULT yuy2, uyvy;
    };
    // Each row gives the fault settings and the result expected for either format under them. The
    // RGB surface has to succeed in all four rows.
    const Case formats[] = {
        {"both", {}, DD_OK, DD_OK},
        {"no YUY2", {.refuseYuy2 = true}, DDERR_INVALIDPIXELFORMAT, DD_OK},
        {"no UYVY", {.refuseUyvy = true}, DD_OK, DDERR_INVALIDPIXELFORMAT},
        {"neither", {.refuseYuy2 = true, .refuseUyvy = true}, DDERR_INVALIDPIXELFORMAT, DDERR_INVALIDPIXELFORMAT}};
    for (const Case& c : formats) {
        SetDirectDrawFaults(c.faults);
        make(offscreen(8, 8, kYuy2), c.yuy2);
        make(offscreen(8, 8, kUyvy), c.uyvy);
        EXPECT_TRUE(make(offscreen(8, 8, 0))) << c.what;
    }

    // The number counts from this call, not from the start of the test: many surfaces were made in
    // the loop above, yet the second one from here fails. It fails once, and the third succeeds.
    SetDirectDrawFaults({.failSurfaceNumber = 2});
    EXPECT_TRUE(make(offscreen(8, 8, 0)));
    make(offscreen(8, 8, 0), DDERR_OUTOFMEMORY);
    EXPECT_TRUE(make(offscreen(8, 8, 0)));

    // Each call replaces the whole set of faults, so the surface fault from above is off again. A
    // failed create also has to overwrite the dummy pointer with null.
    SetDirectDrawFaults({.failCreate = true});
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(DirectDrawCreateEx(nullptr, &none, IID_IDirectDraw7, nullptr), DDERR_GENERIC);
    EXPECT_EQ(none, nullptr);
    SetDirectDrawFaults({.failCooperativeLevel = true});
    EXPECT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DDERR_GENERIC);
    SetDirectDrawFaults({.failCreateClipper = true});
    IDirectDrawClipper* clip = nullptr;
    EXPECT_EQ(dd->CreateClipper(0, &clip, nullptr), DDERR_OUTOFMEMORY);
    EXPECT_EQ(clip, nullptr);

    SetDirectDrawFaults({.failSetClipper = true, .failSetHWnd = true});
    // Creating a clipper works again, as failCreateClipper is not part of the new set. The clipper
    // is used first for the refused SetClipper, then for the refused SetHWnd.
    ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
    auto primary = make(primaryDesc());
    EXPECT_EQ(primary->SetClipper(clip), DDERR_GENERIC);
    gditest::TestWindows windows;
    HWND w = windows.make(0, 0, 10, 10);
    EXPECT_EQ(clip->SetHWnd(0, w), DDERR_GENERIC);
    SetDirectDrawFaults({});
    // The same call with the same window succeeds once the faults are cleared, so the refusal left
    // the clipper usable.
    EXPECT_EQ(clip->SetHWnd(0, w), DD_OK);
    EXPECT_EQ(clip->SetHWnd(0, reinterpret_cast<HWND>(0x42)), DDERR_INVALIDPARAMS);
    clip->Release();
}

// What libswscale makes of a w x h picture of a packed format scaled to outW x outH.
std::vector<uint8_t> reference(const uint8_t* bytes, size_t pitch, AVPixelFormat format, int w, int h, int outW,
                               int outH) {
    // Source and target sizes may differ; the scaling is bilinear. The output is 24-bit BGR in
    // tight rows of outW * 3 bytes, the layout the window pixels are compared in.
    SwsContext* sws =
        sws_getContext(w, h, format, outW, outH, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // libswscale's packed converters write whole blocks of pixels: the last line may run past its
    // end, so the picture gets room after it and is cut to size afterwards.
    const size_t size = static_cast<size_t>(outW) * outH * 3;
    std::vector<uint8_t> out(size + 256);
    // A packed format has one plane, so only the first pointer and stride are set and the others
    // stay zero.
    const uint8_t* src[4] = {bytes};
    int srcStride[4] = {static_cast<int>(pitch)};
    uint8_t* dst[4] = {out.data()};
    int dstStride[4] = {outW * 3};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    out.resize(size);
    return out;
}

TEST_F(DirectDraw, BlitsGoIntoTheClippersWindowScaledAndConverted) {
    gditest::TestWindows windows;
    HWND top = windows.make(100, 50, 64, 48);
    // The pane's position is relative to its parent, so on the screen it starts at 100 + 8 = 108
    // and 50 + 4 = 54. With its size of 32 x 24 it ends at 140 and 78.
    HWND pane = windows.make(8, 4, 32, 24, top);
    ASSERT_TRUE(top && pane);
    auto primary = make(primaryDesc());
    IDirectDrawClipper* clip = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
    RECT onScreen{108, 54, 140, 78}; // the pane's client area
    // The 16 x 8 source fills a 32 x 24 target, so the picture is doubled across and tripled down.
    RECT whole{0, 0, 16, 8};

    auto video = make(offscreen(16, 8, kYuy2));
    // The primary needs both a clipper and a window on that clipper, and each gap has its own
    // error. The order here matters: no clipper is tried first, then a clipper without a window.
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &whole, DDBLT_WAIT, nullptr), DDERR_NOCLIPPERATTACHED);
    ASSERT_EQ(primary->SetClipper(clip), DD_OK);
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &whole, DDBLT_WAIT, nullptr), DDERR_NOHWND);
    ASSERT_EQ(clip->SetHWnd(0, pane), DD_OK);
    clip->Release(); // the primary surface holds it

    struct Format {
        DWORD fourCC;
        AVPixelFormat av;
    };
    for (const Format& f :
         {Format{kYuy2, AV_PIX_FMT_YUYV422}, Format{kUyvy, AV_PIX_FMT_UYVY422}, Format{0, AV_PIX_FMT_BGR24}}) {
        auto s = make(offscreen(16, 8, f.fourCC));
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        auto* bytes = static_cast<uint8_t*>(d.lpSurface);
        const size_t line = f.fourCC ? 32 : 48;
        // The values step by 5 along a line and by 17 from line to line and wrap at 256. The last
        // YUV byte is 40 + 31 * 5 + 7 * 17 = 314, stored as 58.
        for (int y = 0; y < 8; ++y)
            for (size_t x = 0; x < line; ++x)
                bytes[y * d.lPitch + x] = static_cast<uint8_t>(40 + x * 5 + y * 17);
        // A locked source cannot be blitted, even with DDBLT_WAIT.
        EXPECT_EQ(primary->Blt(&onScreen, s.Get(), &whole, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
        // Computed before Unlock, as the pointer from Lock is only good while the lock is held.
        const auto expected = reference(bytes, static_cast<size_t>(d.lPitch), f.av, 16, 8, 32, 24);
        s->Unlock(nullptr);
        ASSERT_EQ(primary->Blt(&onScreen, s.Get(), &whole, DDBLT_WAIT, nullptr), DD_OK);
        WindowPixels px;
        ASSERT_TRUE(CopyWindowPixels(pane, &px));
        EXPECT_EQ(gditest::md5Of(px.bgr), gditest::md5Of(expected)) << f.fourCC;

        // Partly off the window: the part inside is drawn, nothing else is touched.
        RECT shifted{124, 66, 156, 90};
        // The target is moved by 16 to the right and 12 down, so only the picture's top left 16 x
        // 12 pixels fall inside the pane.
        ASSERT_EQ(primary->Blt(&shifted, s.Get(), &whole, DDBLT_WAIT, nullptr), DD_OK);
        ASSERT_TRUE(CopyWindowPixels(pane, &px));
        // Pane pixel (16, 12) now shows the start of the picture. Its offset is 12 lines of 32
        // pixels plus 16, at 3 bytes each, and 16 pixels remain to the right edge.
        EXPECT_EQ(memcmp(px.bgr.data() + (12 * 32 + 16) * 3, expected.data(), 16 * 3), 0);
        EXPECT_EQ(memcmp(px.bgr.data(), expected.data(), 32 * 3), 0); // the first line as before
    }
    WindowPixels topPixels;
    CopyWindowPixels(top, &topPixels);
    EXPECT_EQ(topPixels.bgr, std::vector<uint8_t>(64 * 48 * 3, 0)); // a parent's pixels are its own

    // The three bad source rectangles: 18 is beyond the width of 16, a start at 1 would split a
    // pair of pixels that share U and V, and the last has no width.
    RECT beyond{0, 0, 18, 8}, oddStart{1, 0, 9, 8}, empty{4, 4, 4, 8};
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &beyond, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &oddStart, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &empty, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // Without a target rectangle a blit to the primary is refused; the whole screen is not
    // assumed.
    EXPECT_EQ(primary->Blt(nullptr, video.Get(), &whole, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // Pictures are copied only to the primary: one offscreen surface to another is unsupported,
    // even with equal size and format.
    auto other = make(offscreen(16, 8, kYuy2));
    EXPECT_EQ(other->Blt(nullptr, video.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_UNSUPPORTED);
    // A window that went: nothing to draw into.
    DestroyWindow(pane);
    EXPECT_EQ(primary->Blt(&onScreen, video.Get(), &whole, DDBLT_WAIT, nullptr), DDERR_NOHWND);
}

// Same-size packed YUV blits, which take a conversion of our own, against libswscale itself: every
// (Y, U, V) in one picture, then random pictures of many sizes and source offsets.
class SameSizeBlit : public DirectDraw {
protected:
    void SetUp() override {
        DirectDraw::SetUp();
        primary = make(primaryDesc());
        ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
        ASSERT_EQ(primary->SetClipper(clip), DD_OK);
        // The primary's reference keeps the clipper alive from here on, so clip stays usable as a
        // plain pointer until TearDown lets the primary go.
        clip->Release();
    }
    void TearDown() override {
        // Members are destroyed only after TearDown, too late for the base class's count of live
        // objects. Dropping the primary first also frees the clipper it holds.
        primary = {};
        DirectDraw::TearDown();
    }
    // Blits r of s (filled by fill(bytes, pitch)) into a window of r's size; the window's pixels and
    // libswscale's.
    void blit(IDirectDrawSurface7* s, const RECT& r, AVPixelFormat av, std::vector<uint8_t>& got,
              std::vector<uint8_t>& expected) {
        // Results go out through parameters because ASSERT macros need a function that returns
        // void. A failed one ends only this helper, not the test that called it.
        const int w = r.right - r.left, h = r.bottom - r.top;
        HWND pane = windows.make(0, 0, w, h);
        ASSERT_TRUE(pane);
        ASSERT_EQ(clip->SetHWnd(0, pane), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // Steps to the rectangle's first pixel at 2 bytes a pixel: top 1 and left 4 give one pitch
        // plus 8 bytes. This holds for the packed YUV formats only.
        const auto* bytes = static_cast<const uint8_t*>(d.lpSurface) + r.top * d.lPitch + r.left * 2;
        expected = reference(bytes, static_cast<size_t>(d.lPitch), av, w, h, w, h);
        s->Unlock(nullptr);
        RECT onScreen{0, 0, w, h};
        ASSERT_EQ(primary->Blt(&onScreen, s, const_cast<RECT*>(&r), DDBLT_WAIT, nullptr), DD_OK);
        WindowPixels px;
        ASSERT_TRUE(CopyWindowPixels(pane, &px));
        got = std::move(px.bgr);
        DestroyWindow(pane);
    }
    // Calls fill(line, y) for each line with a pointer to its first byte. The pitch is handled
    // here, so fill must stay within w pixels. The lock is checked with EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    template <typename Fill> ComPtr<IDirectDrawSurface7> filled(int w, int h, DWORD fourCC, Fill fill) {
        auto s = make(offscreen(static_cast<DWORD>(w), static_cast<DWORD>(h), fourCC));
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        for (int y = 0; y < h; ++y)
            fill(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, y);
        s->Unlock(nullptr);
        return s;
    }
    struct Format {
        DWORD fourCC;
        AVPixelFormat av;
        // Byte offsets within the 4 bytes of a pixel pair. The second Y always lies 2 after the
        // first, so YUY2 is Y U Y V and UYVY is U Y V Y.
        int yAt, uAt, vAt;
    };
    static constexpr Format kFormats[2] = {{kYuy2, AV_PIX_FMT_YUYV422, 0, 1, 3}, {kUyvy, AV_PIX_FMT_UYVY422, 1, 0, 2}};
    gditest::TestWindows windows;
    ComPtr<IDirectDrawSurface7> primary;
    IDirectDrawClipper* clip = nullptr;
};

TEST_F(SameSizeBlit, EveryYuvTripleGivesLibswscalesBytes) {
    // 2048 pixel pairs a line; pair n has U, V = n / 128 and Y = 2 (n % 128) and one more. The two
    // extra lines at the bottom repeat the first two.
    constexpr int w = 4096, h = 4098;
    for (const Format& f : kFormats) {
        auto s = filled(w, h, f.fourCC, [&](uint8_t* line, int y) {
            for (int j = 0; j < w / 2; ++j) {
                // There are 4096 * 2048 = 2^23 pairs, exactly 256 U times 256 V times 128 pairs of
                // Y. For y = 17 and j = 5, n is 34821: U is 1, V is 272 cut to 16, and the two Y
                // are 10 and 11.
                const int n = (y % 4096) * (w / 2) + j;
                uint8_t* p = line + j * 4;
                p[f.uAt] = static_cast<uint8_t>(n >> 15);
                p[f.vAt] = static_cast<uint8_t>(n >> 7);
                p[f.yAt] = static_cast<uint8_t>(2 * (n % 128));
                p[f.yAt + 2] = static_cast<uint8_t>(2 * (n % 128) + 1);
            }
        });
        std::vector<uint8_t> got, expected;
        blit(s.Get(), RECT{0, 0, w, h}, f.av, got, expected);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << f.fourCC;
    }
}

TEST_F(SameSizeBlit, RandomPicturesOfManySizesGiveLibswscalesBytes) {
    // The fixed seed gives the same pictures and offsets in each run, so a failure can be
    // repeated.
    std::mt19937 rng(4711);
    const int widths[] = {2, 4, 14, 16, 18, 30, 32, 34, 50, 62, 66, 128, 254, 636};
    const int heights[] = {1, 2, 3, 4, 5, 9, 17, 64, 476};
    int checked = 0;
    for (const Format& f : kFormats)
        for (int w : widths)
            for (int h : heights) {
                if (w * h > 636 * 64 && !(w == 636 && h == 476)) continue; // keep the run short
                // The left offset is 0, 2 or 4, since a packed source may only start on a whole
                // pixel pair. The top may be any of 0, 1 and 2.
                const int left = static_cast<int>(rng() % 3) * 2, top = static_cast<int>(rng() % 3);
                // The surface is 2 pixels wider and a line taller than the rectangle's far corner,
                // so random pixels follow on the right and below. A blit that reads from the wrong
                // place picks them up.
                auto s = filled(w + left + 2, h + top + 1, f.fourCC, [&](uint8_t* line, int) {
                    for (int x = 0; x < (w + left + 2) * 2; ++x)
                        line[x] = static_cast<uint8_t>(rng());
                });
                std::vector<uint8_t> got, expected;
                blit(s.Get(), RECT{left, top, left + w, top + h}, f.av, got, expected);
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected) << f.fourCC << " " << w << "x" << h << " at " << left << "," << top;
                ++checked;
            }
    // Catches a change to the skip condition that would quietly empty the test. As it stands, 14 *
    // 9 sizes less the two skipped make 124 for each format, 248 in all.
    EXPECT_GT(checked, 150);
}

// Into a window whose pixels are already kept, a same-size picture lands in its place, exactly:
// the pixels beside it, above and below keep what they had.
TEST_F(SameSizeBlit, IntoPartOfAKeptWindowOnlyThePicturesPixelsChange) {
    constexpr int kW = 96, kH = 40;
    HWND window = windows.make(0, 0, kW, kH);
    ASSERT_TRUE(window);
    ASSERT_EQ(clip->SetHWnd(0, window), DD_OK);
    std::mt19937 rng(815);
    struct Case {
        int w, h, x, y;
    };
    // Widths with and without a part left over by the wide steps; the first one covers the window.
    const Case cases[] = {{96, 40, 0, 0}, {34, 9, 6, 3},   {50, 17, 44, 21},
                          {62, 5, 30, 0}, {18, 3, 78, 37}, {2, 2, 0, 38}};
    // The window is kept across cases and formats, so each picture lands on what the earlier ones
    // left behind.
    for (const Format& f : kFormats) {
        WindowPixels before;
        for (const Case& c : cases) {
            auto s = filled(c.w, c.h, f.fourCC, [&](uint8_t* line, int) {
                for (int x = 0; x < c.w * 2; ++x)
                    line[x] = static_cast<uint8_t>(rng());
            });
            DDSURFACEDESC2 d{};
            d.dwSize = sizeof d;
            ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
            const auto expected =
                reference(static_cast<uint8_t*>(d.lpSurface), static_cast<size_t>(d.lPitch), f.av, c.w, c.h, c.w, c.h);
            s->Unlock(nullptr);
            // Taken just before the blit, so the expected window is this state with only the
            // picture's rectangle replaced.
            ASSERT_TRUE(CopyWindowPixels(window, &before));
            // The window sits at the screen's origin, so window and screen coordinates are the
            // same here.
            RECT onScreen{c.x, c.y, c.x + c.w, c.y + c.h}, whole{0, 0, c.w, c.h};
            ASSERT_EQ(primary->Blt(&onScreen, s.Get(), &whole, DDBLT_WAIT, nullptr), DD_OK);
            WindowPixels after;
            ASSERT_TRUE(CopyWindowPixels(window, &after));
            ASSERT_EQ(after.bgr.size(), static_cast<size_t>(kW) * kH * 3);
            std::vector<uint8_t> want = before.bgr;
            // An empty snapshot means the window had no pixels kept yet; it is treated as all
            // zero.
            if (want.empty()) want.assign(after.bgr.size(), 0);
            // Copies the picture line by line into the 96-pixel-wide window. For the case at (6,
            // 3) the first line goes to byte (3 * 96 + 6) * 3 = 882.
            for (int y = 0; y < c.h; ++y)
                memcpy(want.data() + ((c.y + y) * kW + c.x) * 3, expected.data() + y * c.w * 3, c.w * 3);
            EXPECT_TRUE(after.bgr == want) << f.fourCC << " " << c.w << "x" << c.h << " at " << c.x << "," << c.y;
        }
    }
}

TEST_F(DirectDraw, LostSurfacesRefuseUntilRestoredWithZeroPixels) {
    auto s = make(offscreen(8, 2, 0));
    auto primary = make(primaryDesc());
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x123456;
    // Gives the surface non-zero pixels, so the zeros found after Restore show that the old
    // content was really dropped.
    ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    LoseAllSurfaces();
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    HDC dc = nullptr;
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACELOST);
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACELOST);
    RECT r{0, 0, 8, 2};
    // Source and target are both lost at this point, so this shows the refusal but not which of
    // the two caused it.
    EXPECT_EQ(primary->Blt(&r, s.Get(), nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST); // each is restored on its own
    EXPECT_EQ(primary->Restore(), DD_OK);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const auto* bytes = static_cast<const uint8_t*>(d.lpSurface);
    for (int y = 0; y < 2; ++y) {
        // A line is 8 pixels at 3 bytes, 24 in all. The byte after it must be 0xCD again, so
        // Restore brings back the padding of a new surface too.
        EXPECT_EQ(std::vector<uint8_t>(bytes + y * d.lPitch, bytes + y * d.lPitch + 24), std::vector<uint8_t>(24, 0));
        EXPECT_EQ(bytes[y * d.lPitch + 24], 0xCD);
    }
    s->Unlock(nullptr);
}

TEST_F(DirectDraw, ColourFillsWriteThePixelValueOrThePackedUnit) {
    auto rgb = make(offscreen(4, 2, 0));
    auto yuv = make(offscreen(4, 2, kUyvy));
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // The value is written low byte first, which is B, G, R order: 0x00112233 becomes 33 22 11 for
    // each pixel, and the top byte is not used.
    fx.dwFillColor = 0x00112233;
    ASSERT_EQ(rgb->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // For packed YUV the four bytes cover two pixels, again low byte first: C0 D0 E0 F0.
    fx.dwFillColor = 0xF0E0D0C0;
    // Pixels 2 and 3 of the second line are its bytes 4 to 7. The first line and the left half of
    // the second have to stay zero.
    RECT right{2, 1, 4, 2};
    ASSERT_EQ(yuv->Blt(&right, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    // A fill starting at pixel 1 would cut through a pair, so it is refused like an odd source
    // rectangle.
    RECT odd{1, 0, 3, 1};
    EXPECT_EQ(yuv->Blt(&odd, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDRECT);
    EXPECT_EQ(yuv->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_INVALIDPARAMS);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(rgb->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const auto* b = static_cast<const uint8_t*>(d.lpSurface);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 12),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0x33, 0x22, 0x11}));
    rgb->Unlock(nullptr);
    ASSERT_EQ(yuv->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    b = static_cast<const uint8_t*>(d.lpSurface);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(std::vector<uint8_t>(b + d.lPitch, b + d.lPitch + 8),
              (std::vector<uint8_t>{0, 0, 0, 0, 0xC0, 0xD0, 0xE0, 0xF0}));
    yuv->Unlock(nullptr);

    DDCOLORKEY key{0, 0};
    // Reading a colour key fails until one has been set. Afterwards the surface description also
    // carries the flag for it.
    EXPECT_EQ(rgb->GetColorKey(DDCKEY_SRCBLT, &key), DDERR_UNSUPPORTED);
    ASSERT_EQ(rgb->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    ASSERT_EQ(rgb->GetSurfaceDesc(&d), DD_OK);
    EXPECT_TRUE(d.dwFlags & DDSD_CKSRCBLT);
}

TEST_F(DirectDraw, SurfacesKeepTheirDirectDrawAndThePrimaryItsClipper) {
    // The counts of objects made keep running across tests, so only the difference from this point
    // means anything.
    const DirectDrawCounts before = DirectDrawObjectsMade();
    auto s = make(offscreen(8, 8, 0));
    auto primary = make(primaryDesc());
    IDirectDrawClipper* clip = nullptr;
    ASSERT_EQ(dd->CreateClipper(0, &clip, nullptr), DD_OK);
    ASSERT_EQ(primary->SetClipper(clip), DD_OK);
    // Release returns the references that remain: the one left is the primary's.
    EXPECT_EQ(clip->Release(), 1u);
    dd->Release();
    // Keeps TearDown from releasing the same reference again. The object itself lives on through
    // its two surfaces.
    dd = nullptr;
    EXPECT_EQ(LiveDirectDrawObjects().directDraws, 1);
    IDirectDrawClipper* got = nullptr;
    ASSERT_EQ(primary->GetClipper(&got), DD_OK);
    EXPECT_EQ(got, clip);
    // GetClipper adds a reference for its caller. Without this release the clipper would outlive
    // the primary and the count below would not reach 0.
    got->Release();
    // The primary takes its clipper with it, but the other surface still holds the DirectDraw
    // object, which goes only with that last surface.
    primary.Reset();
    EXPECT_EQ(LiveDirectDrawObjects().clippers, 0);
    EXPECT_EQ(LiveDirectDrawObjects().directDraws, 1);
    s.Reset();
    EXPECT_EQ(LiveDirectDrawObjects().directDraws, 0);
    // What was made stays counted after it is gone.
    const DirectDrawCounts made = DirectDrawObjectsMade();
    EXPECT_EQ(made.surfaces - before.surfaces, 2);
    EXPECT_EQ(made.clippers - before.clippers, 1);
    EXPECT_EQ(made.directDraws, before.directDraws);
}

} // namespace
