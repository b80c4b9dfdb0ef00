// CDirectDraw: the create chain, packing into a padded surface, the fill, the kept picture, bad
// sizes, lost surfaces and the clipper.
#include "engine/DirectDraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ddraw/DirectDrawSwitches.h"

using vq::gdi::DirectDrawFaults;
using vq::gdi::SetDirectDrawFaults;

namespace {

LRESULT plainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Each test gets a new CDirectDraw and a window of its own, while the fault switches and the live
// object counts are shared by the whole process. That is why SetUp and TearDown both clear the
// faults.
class Renderer : public testing::Test {
protected:
    void SetUp() override {
        SetDirectDrawFaults({});
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "RendererTestWindow";
        ASSERT_NE(RegisterClassA(&wc), 0);
        // The window has no border or caption style, so its client area is the whole 24 x 12
        // rectangle at 200,100. The tests that present use this as the screen rectangle, twice the
        // 12 x 6 surface in each direction.
        window = CreateWindowExA(0, "RendererTestWindow", "", WS_VISIBLE, 200, 100, 24, 12, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        // The renderer goes first, so that an object still counted below is one it failed to
        // release. The window goes before its class, since a class with a window left cannot be
        // unregistered.
        dd.reset();
        SetDirectDrawFaults({});
        const vq::gdi::DirectDrawCounts left = vq::gdi::LiveDirectDrawObjects();
        EXPECT_EQ(left.directDraws + left.surfaces + left.clippers, 0);
        DestroyWindow(window);
        UnregisterClassA("RendererTestWindow", nullptr);
    }
    // The video surface's lines, pitch included.
    std::vector<uint8_t> surfaceBytes(size_t* pitch = nullptr) {
        DDSURFACEDESC2 d{};
        // DirectDraw wants dwSize filled in before the call, as it tells which version of the
        // structure is passed.
        d.dwSize = sizeof d;
        IDirectDrawSurface7* video = dd->VideoSurface();
        if (!video || FAILED(video->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return {};
        const auto* b = static_cast<const uint8_t*>(d.lpSurface);
        // Whole lines are copied, padding included, so tests can see writes beyond the visible
        // width. The copy must be made before Unlock, after which lpSurface is no longer valid.
        std::vector<uint8_t> out(b, b + static_cast<size_t>(d.lPitch) * d.dwHeight);
        video->Unlock(nullptr);
        if (pitch) *pitch = static_cast<size_t>(d.lPitch);
        return out;
    }
    HWND window = nullptr;
    std::unique_ptr<CDirectDraw> dd = std::make_unique<CDirectDraw>();
};

// An 8 x 4 picture: luma 0xYX (row, column), Cb 0xA0 + 0x10 row + column, Cr 0xC0 + ...
std::vector<uint8_t> picture8x4() {
    // The result is 32 luma, 8 Cb and 8 Cr bytes, 48 in all. Each value names its place: the pixel
    // at row 2, column 5 has luma 0x25 and takes its chroma from row 1, column 2, so Cb is 0xB2
    // and Cr 0xD2.
    std::vector<uint8_t> p;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            p.push_back(static_cast<uint8_t>(y * 0x10 + x));
    for (int base : {0xA0, 0xC0})
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                p.push_back(static_cast<uint8_t>(base + y * 0x10 + x));
    return p;
}

TEST_F(Renderer, CreateTakesYuy2ThenUyvyThenRgb) {
    struct Case {
        DirectDrawFaults faults;
        int32_t format;
    };
    const Case cases[] = {{{}, CDirectDraw::kFormatYuy2},
                          {{.refuseYuy2 = true}, CDirectDraw::kFormatUyvy},
                          {{.refuseYuy2 = true, .refuseUyvy = true}, CDirectDraw::kFormatRgb}};
    // Nothing is released between the cases, so the counts of 4 surfaces and 1 clipper also show
    // that Create lets go of the previous set.
    for (const Case& c : cases) {
        SetDirectDrawFaults(c.faults);
        ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
        EXPECT_EQ(dd->ColourFormat(), c.format);
        EXPECT_EQ(dd->Width(), 12);
        EXPECT_EQ(dd->Height(), 6);
        // Primary, video, text and background surfaces and the clipper; re-creating replaces them.
        EXPECT_EQ(vq::gdi::LiveDirectDrawObjects().surfaces, 4);
        EXPECT_EQ(vq::gdi::LiveDirectDrawObjects().clippers, 1);
        // Only RGB drawing keeps its picture without being asked to.
        const auto p = picture8x4();
        ASSERT_EQ(dd->DrawFrame(p.data(), 8, 4), 1);
        // The kept picture is asked for, and its pointer used, only between LockFrameCopy and
        // UnlockFrameCopy. The tests below keep to this as well.
        dd->LockFrameCopy();
        EXPECT_EQ(dd->KeptRgbPicture(nullptr, nullptr) != nullptr, c.format == CDirectDraw::kFormatRgb);
        dd->UnlockFrameCopy();
    }
}

TEST_F(Renderer, AFailingStepReleasesEverything) {
    struct Case {
        const char* what;
        DirectDrawFaults faults;
        int32_t result;
    };
    // Surfaces are numbered in the order they are asked for: primary 1, YUY2 video 2, text 3,
    // background 4. For number 4 to be the RGB video surface in the fifth case, the refused YUY2
    // and UYVY requests have to count too. Failing number 2 alone is no failure of Create, since
    // UYVY is tried next.
    const Case cases[] = {
        {"DirectDraw", {.failCreate = true}, 0},
        {"cooperative level", {.failCooperativeLevel = true}, 0},
        {"primary surface", {.failSurfaceNumber = 1}, 0},
        {"YUY2 surface: UYVY instead", {.failSurfaceNumber = 2}, 1},
        {"every video surface", {.refuseYuy2 = true, .refuseUyvy = true, .failSurfaceNumber = 4}, 0},
        {"text surface", {.failSurfaceNumber = 3}, 0},
        {"background surface", {.failSurfaceNumber = 4}, 0},
        {"clipper", {.failCreateClipper = true}, 0},
        {"clipper attachment", {.failSetClipper = true}, 0},
    };
    for (const Case& c : cases) {
        SetDirectDrawFaults(c.faults);
        EXPECT_EQ(dd->Create(window, 12, 6, 1), c.result) << c.what;
        const vq::gdi::DirectDrawCounts live = vq::gdi::LiveDirectDrawObjects();
        if (c.result) {
            EXPECT_EQ(dd->ColourFormat(), CDirectDraw::kFormatUyvy);
            EXPECT_EQ(live.surfaces, 4);
        } else {
            // The count is taken before ReleaseAll, so it is Create itself that has to release
            // what it had made before the failing step.
            EXPECT_EQ(live.directDraws + live.surfaces + live.clippers, 0) << c.what;
            const auto p = picture8x4();
            // After a failed Create, drawing is still a permitted call and reports 0.
            EXPECT_EQ(dd->DrawFrame(p.data(), 8, 4), 0) << c.what;
        }
        dd->ReleaseAll();
    }
}

TEST_F(Renderer, PackingIntoAWiderPaddedSurface) {
    // Each line: the picture's 8 pixels as 4 pairs, zeros to the surface's 12, the pitch untouched.
    const std::vector<std::vector<uint8_t>> yuy2 = {
        {0x00, 0xA0, 0x01, 0xC0, 0x02, 0xA1, 0x03, 0xC1, 0x04, 0xA2, 0x05, 0xC2, 0x06, 0xA3, 0x07, 0xC3},
        {0x10, 0xA0, 0x11, 0xC0, 0x12, 0xA1, 0x13, 0xC1, 0x14, 0xA2, 0x15, 0xC2, 0x16, 0xA3, 0x17, 0xC3},
        {0x20, 0xB0, 0x21, 0xD0, 0x22, 0xB1, 0x23, 0xD1, 0x24, 0xB2, 0x25, 0xD2, 0x26, 0xB3, 0x27, 0xD3},
        {0x30, 0xB0, 0x31, 0xD0, 0x32, 0xB1, 0x33, 0xD1, 0x34, 0xB2, 0x35, 0xD2, 0x36, 0xB3, 0x37, 0xD3}};
    const std::vector<std::vector<uint8_t>> uyvy = {
        {0xA0, 0x00, 0xC0, 0x01, 0xA1, 0x02, 0xC1, 0x03, 0xA2, 0x04, 0xC2, 0x05, 0xA3, 0x06, 0xC3, 0x07},
        {0xA0, 0x10, 0xC0, 0x11, 0xA1, 0x12, 0xC1, 0x13, 0xA2, 0x14, 0xC2, 0x15, 0xA3, 0x16, 0xC3, 0x17},
        {0xB0, 0x20, 0xD0, 0x21, 0xB1, 0x22, 0xD1, 0x23, 0xB2, 0x24, 0xD2, 0x25, 0xB3, 0x26, 0xD3, 0x27},
        {0xB0, 0x30, 0xD0, 0x31, 0xB1, 0x32, 0xD1, 0x33, 0xB2, 0x34, 0xD2, 0x35, 0xB3, 0x36, 0xD3, 0x37}};
    for (bool isYuy2 : {true, false}) {
        SetDirectDrawFaults({.refuseYuy2 = !isYuy2});
        ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
        const auto p = picture8x4();
        ASSERT_EQ(dd->DrawFrame(p.data(), 8, 4), 1);
        size_t pitch = 0;
        const auto bytes = surfaceBytes(&pitch);
        // 12 pixels of 2 bytes take 24 bytes. With no padding after them, the check that the
        // padding stays untouched would check nothing.
        ASSERT_GT(pitch, 24u);
        for (size_t y = 0; y < 6; ++y) {
            std::vector<uint8_t> expected = y < 4 ? (isYuy2 ? yuy2 : uyvy)[y] : std::vector<uint8_t>{};
            expected.resize(24, 0);
            expected.resize(pitch, 0xCD);
            EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + y * pitch, bytes.begin() + (y + 1) * pitch), expected)
                << (isYuy2 ? "YUY2" : "UYVY") << " line " << y;
        }
    }
}

TEST_F(Renderer, FillWritesMagentasPairIntoEveryUnit) {
    for (bool isYuy2 : {true, false}) {
        SetDirectDrawFaults({.refuseYuy2 = !isYuy2});
        ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
        const std::vector<uint8_t> unit =
            isYuy2 ? std::vector<uint8_t>{0x6D, 0xC9, 0x6D, 0xC9} : std::vector<uint8_t>{0xC9, 0x6D, 0xC9, 0x6D};
        // The unit is read as a little-endian number, first byte lowest: 0xC96DC96D for YUY2 and
        // 0x6DC96DC9 for UYVY.
        EXPECT_EQ(dd->RgbToPackedYuv(CDirectDraw::kFillColour),
                  static_cast<uint32_t>(unit[0] | unit[1] << 8 | unit[2] << 16 | unit[3] << 24));
        dd->FillVideoSurface(CDirectDraw::kFillColour);
        const auto bytes = surfaceBytes();
        ASSERT_FALSE(bytes.empty());
        // The bytes include the pitch's padding, so the fill is expected to write there too,
        // unlike DrawFrame, which leaves it alone.
        for (size_t i = 0; i < bytes.size(); i += 4)
            ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + i, bytes.begin() + i + 4), unit) << i;
    }
}

// A fill told the picture's size leaves what the picture covers; the surface ends as a full fill
// and the same draw leave it, whatever the surface held before.
TEST_F(Renderer, FillAroundAPictureEndsAsAFullFillAndDraw) {
    struct Case {
        bool yuy2;
        int32_t width, height;
    };
    // 12 x 6 covers the whole surface, 8 x 4 and 6 x 2 leave a border to fill. 14 x 4 is too wide
    // and 7 x 4 has an odd width, so DrawFrame refuses both and the fill must not leave a hole for
    // them.
    for (const Case c : {Case{true, 12, 6}, Case{true, 8, 4}, Case{false, 12, 6}, Case{false, 6, 2}, Case{true, 14, 4},
                         Case{true, 7, 4}}) {
        SetDirectDrawFaults({.refuseYuy2 = !c.yuy2});
        ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
        std::vector<uint8_t> picture(static_cast<size_t>(c.width * c.height * 3 / 2));
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<uint8_t>(i * 7 + 3);
        // Every byte of the surface, its pitch's padding included, something neither writes.
        const auto dirty = [&] {
            DDSURFACEDESC2 d{};
            d.dwSize = sizeof d;
            // A failed ASSERT in a lambda returns from the lambda only; the test itself would go
            // on.
            ASSERT_EQ(dd->VideoSurface()->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
            memset(d.lpSurface, 0x21, static_cast<size_t>(d.lPitch) * d.dwHeight);
            dd->VideoSurface()->Unlock(nullptr);
        };
        dirty();
        dd->FillVideoSurface(CDirectDraw::kFillColour);
        const int32_t drawn = dd->DrawFrame(picture.data(), c.width, c.height);
        const auto expected = surfaceBytes();
        // Without dirtying the surface again, the second pass would start from the expected bytes,
        // and a part that the smaller fill wrongly skipped would go unseen.
        dirty();
        dd->FillVideoSurface(CDirectDraw::kFillColour, c.width, c.height);
        EXPECT_EQ(dd->DrawFrame(picture.data(), c.width, c.height), drawn);
        EXPECT_EQ(surfaceBytes(), expected) << c.yuy2 << " " << c.width << "x" << c.height;
        // The earlier comparison already covers this case. Here a plain full fill is compared as
        // well, so that the expected bytes are tied to the fill alone.
        if (!drawn) { // nothing drawn: the fill was a full one
            dd->FillVideoSurface(CDirectDraw::kFillColour);
            EXPECT_EQ(surfaceBytes(), expected);
        }
    }
}

TEST_F(Renderer, UnusableSizesDrawAndKeepNothing) {
    // The first pass draws to a YUY2 surface. The second refuses both packed formats and so draws
    // to an RGB one.
    for (bool rgb : {false, true}) {
        SetDirectDrawFaults({.refuseYuy2 = rgb, .refuseUyvy = rgb});
        ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
        // Keeping is switched on so that a null kept picture below means the size was refused, not
        // that no copy was wanted.
        dd->SetKeepCopy(true);
        dd->FillVideoSurface(CDirectDraw::kFillColour);
        const auto before = surfaceBytes();
        struct Size {
            int32_t width, height;
        };
        // In order: odd width, odd height, zero width, zero height, negative width, wider than the
        // surface's 12, higher than its 6.
        for (const Size s : {Size{7, 4}, Size{8, 3}, Size{0, 4}, Size{8, 0}, Size{-2, 4}, Size{14, 4}, Size{12, 8}}) {
            // Exactly the picture's bytes, so that a read beyond them shows.
            const size_t bytes = s.width > 0 && s.height > 0 ? static_cast<size_t>(s.width * s.height * 3 / 2) : 1;
            std::vector<uint8_t> picture(bytes, 0x55);
            EXPECT_EQ(dd->DrawFrame(picture.data(), s.width, s.height), 0) << s.width << "x" << s.height;
            // A refused picture must not be drawn in part either: the surface still holds the
            // fill, byte for byte.
            EXPECT_EQ(surfaceBytes(), before) << s.width << "x" << s.height;
            dd->LockFrameCopy();
            EXPECT_EQ(dd->KeptRgbPicture(nullptr, nullptr), nullptr);
            dd->UnlockFrameCopy();
        }
        EXPECT_EQ(dd->DrawFrame(nullptr, 8, 4), 0);
    }
}

// The reference: the picture converted on its own into a buffer of its own.
std::vector<uint8_t> converted(const std::vector<uint8_t>& picture, int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    ConvertYuv420ToRgb24(picture.data(), rgb.data(), w, h, 0, 0);
    return rgb;
}

int allocations = 0;
int failFrom = 0; // the allocation number from which on there is no memory
// The count goes up before the comparison, so allocations are numbered from 1. With failFrom at 1
// every request fails; at 2 the first succeeds and the later ones fail. Both counters must be set
// before this is handed to the renderer, as the initial 0 refuses everything.
void* countingAllocate(size_t bytes) {
    return ++allocations >= failFrom ? nullptr : std::malloc(bytes);
}

TEST_F(Renderer, TheKeptPictureIsConvertedThroughASecondBuffer) {
    ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
    std::vector<uint8_t> p(12 * 6 * 3 / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(37 * i + 11);
    dd->SetKeepCopy(true);
    ASSERT_EQ(dd->DrawFrame(p.data(), 12, 6), 1);
    dd->LockFrameCopy();
    int32_t w = 0, h = 0;
    const uint8_t* rgb = dd->KeptRgbPicture(&w, &h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 12 * 6 * 3), converted(p, 12, 6));
    // The same pointer comes back because the second call finds the picture already converted.
    EXPECT_EQ(dd->KeptRgbPicture(&w, &h), rgb); // kept as RGB from then on
    dd->UnlockFrameCopy();

    // No memory for the copy: no copy, but the picture is drawn.
    allocations = 0;
    failFrom = 1;
    dd->SetBufferAllocator(countingAllocate);
    const auto small = picture8x4();
    EXPECT_EQ(dd->DrawFrame(small.data(), 8, 4), 1);
    dd->LockFrameCopy();
    // A null result also shows that the 12 x 6 picture kept earlier is not passed off as the one
    // just drawn.
    EXPECT_EQ(dd->KeptRgbPicture(&w, &h), nullptr);
    dd->UnlockFrameCopy();

    // No memory for the conversion: nothing to show yet, and the 4:2:0 copy stays for later.
    allocations = 0;
    // Allocation 1 is the 4:2:0 copy made while drawing, and allocation 2 is the RGB buffer asked
    // for by KeptRgbPicture, so only the conversion fails.
    failFrom = 2;
    EXPECT_EQ(dd->DrawFrame(small.data(), 8, 4), 1);
    dd->LockFrameCopy();
    EXPECT_EQ(dd->KeptRgbPicture(&w, &h), nullptr);
    // From here on allocations succeed again. The next KeptRgbPicture must manage the conversion
    // without another DrawFrame, which proves that the copy outlived the failed attempt.
    dd->SetBufferAllocator(nullptr);
    dd->UnlockFrameCopy();
    dd->LockFrameCopy();
    rgb = dd->KeptRgbPicture(&w, &h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 8 * 4 * 3), converted(small, 8, 4));
    dd->UnlockFrameCopy();
}

TEST_F(Renderer, ALostSurfaceIsRestoredAtTheNextPresent) {
    ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
    // The source is in surface coordinates and takes just the picture's 8 x 4 out of the 12 x 6
    // surface. The target is in screen coordinates.
    const RECT source{0, 0, 8, 4};
    const RECT screen{200, 100, 224, 112}; // the window's client area
    const auto p = picture8x4();
    ASSERT_EQ(dd->DrawFrame(p.data(), 8, 4), 1);
    ASSERT_EQ(dd->Present(&source, &screen, window), DD_OK);
    vq::gdi::WindowPixels good;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(window, &good));

    vq::gdi::LoseAllSurfaces();
    EXPECT_EQ(dd->VideoSurface()->IsLost(), DDERR_SURFACELOST);
    // DrawFrame reports 0 on a lost surface and does not restore it. That is left to Present,
    // which returns DD_OK here although there is no picture to show yet.
    EXPECT_EQ(dd->DrawFrame(p.data(), 8, 4), 0);
    EXPECT_EQ(dd->Present(&source, &screen, window), DD_OK);
    EXPECT_EQ(dd->VideoSurface()->IsLost(), DD_OK);
    // Restoring a surface brings back its memory but not its contents, so the picture has to be
    // drawn and presented again before the window can match the first one.
    ASSERT_EQ(dd->DrawFrame(p.data(), 8, 4), 1);
    ASSERT_EQ(dd->Present(&source, &screen, window), DD_OK);
    vq::gdi::WindowPixels again;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(window, &again));
    EXPECT_EQ(again.bgr, good.bgr);
}

TEST_F(Renderer, AClipperThatCannotTakeThePaneDrawsNothing) {
    ASSERT_EQ(dd->Create(window, 12, 6, 1), 1);
    const auto p = picture8x4();
    ASSERT_EQ(dd->DrawFrame(p.data(), 8, 4), 1);
    // The fault is set only after Create has succeeded, so it strikes when Present gives the
    // clipper its window.
    SetDirectDrawFaults({.failSetHWnd = true});
    const RECT source{0, 0, 8, 4};
    const RECT screen{200, 100, 224, 112};
    EXPECT_EQ(dd->Present(&source, &screen, window), E_FAIL);
    vq::gdi::WindowPixels px;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(window, &px));
    // The window's 24 x 12 pixels of 3 bytes are all still zero: Present gave up before copying
    // anything to the screen.
    EXPECT_EQ(px.bgr, std::vector<uint8_t>(24 * 12 * 3, 0));
    SetDirectDrawFaults({});
    // With the faults cleared, the second E_FAIL can only come from the released surfaces.
    dd->ReleaseAll();
    EXPECT_EQ(dd->Present(&source, &screen, window), E_FAIL); // nothing to present
}

} // namespace
