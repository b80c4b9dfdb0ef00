// Windows' pixels, device contexts, DIB sections, copies, bitmaps from files and resources.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

extern "C" {
#include <libswscale/swscale.h>
}

#include "GdiTestSupport.h"
#include "gdi/Resources.h"
#include "testsupport/TempDir.h"

using gditest::TestWindows;
using vq::gdi::WindowPixels;

namespace {

// A top-down 24-bit DIB section holding a picture, selected into a new memory context.
struct DibPicture {
    // The picture must hold w * h * 3 bytes, lines packed without padding. The constructor spreads
    // them over the section's aligned lines.
    DibPicture(int w, int h, const std::vector<uint8_t>& bgr) : width(w), height(h) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        // Rounds a line up to a multiple of 4 bytes: 7 pixels take 21 bytes and become 24, while 4
        // pixels take 12 and stay 12.
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        // If the section was not made, bits is null and the copy is skipped.
        for (int y = 0; y < h && bits; ++y)
            memcpy(static_cast<uint8_t*>(bits) + stride * y, bgr.data() + static_cast<size_t>(y) * w * 3,
                   static_cast<size_t>(w) * 3);
    }
    // The old bitmap goes back first, so the section is no longer selected in this context when
    // DeleteObject gets it.
    ~DibPicture() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    int width, height;
    // Points into the memory of the section, so it is of use only as long as the bitmap exists.
    void* bits = nullptr;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

// Gives 0x00RRGGBB, the form WindowPixels::At is compared with. The bytes 10 20 30 (hex) in BGR
// order become 0x302010.
uint32_t pixelOf(const std::vector<uint8_t>& bgr, int width, int x, int y) {
    const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
    return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

TEST(WindowPixels, AreTheClientSizeBlackAtFirstAndGoWithTheWindow) {
    TestWindows windows;
    HWND top = windows.make(10, 10, 64, 48);
    HWND child = windows.make(3, 4, 20, 10, top);
    ASSERT_TRUE(top && child);
    WindowPixels px;
    ASSERT_TRUE(vq::gdi::CopyWindowPixels(child, &px));
    EXPECT_EQ(px.width, 20);
    EXPECT_EQ(px.height, 10);
    // Nothing has been drawn yet, so all 600 bytes must be zero.
    EXPECT_EQ(px.bgr, std::vector<uint8_t>(20 * 10 * 3, 0));
    // Destroying the parent takes the child with it. The child's handle then yields neither pixels
    // nor a context.
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(vq::gdi::CopyWindowPixels(child, &px));
    EXPECT_EQ(GetDC(child), nullptr);
}

TEST(DibSection, TopDown24BitOnly) {
    struct Case {
        LONG width, height;
        WORD bits;
        DWORD compression;
        bool made;
    };
    // Only the first case is made. The others each change one thing: a bottom-up height, 32 bits,
    // a compression other than BI_RGB, a zero side, or a side one beyond 16384.
    const Case cases[] = {{5, -3, 24, BI_RGB, true},      {5, 3, 24, BI_RGB, false},     {5, -3, 32, BI_RGB, false},
                          {5, -3, 24, 1, false},          {0, -3, 24, BI_RGB, false},    {5, 0, 24, BI_RGB, false},
                          {16385, -1, 24, BI_RGB, false}, {1, -16385, 24, BI_RGB, false}};
    for (const Case& c : cases) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = c.width;
        bi.bmiHeader.biHeight = c.height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = c.bits;
        bi.bmiHeader.biCompression = c.compression;
        // A non-null start value shows that a refused call sets the pointer to null and does not
        // just leave it alone.
        void* bits = reinterpret_cast<void*>(1);
        HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(b != nullptr, c.made) << c.width << "x" << c.height << " " << c.bits;
        EXPECT_EQ(bits != nullptr, c.made);
        if (!b) continue;
        BITMAP bm{};
        ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), static_cast<int>(sizeof bm));
        // The constants 5 and 3 suffice because the one case that is made has that size. The
        // height is reported as positive although it was asked for as -3.
        EXPECT_EQ(bm.bmWidth, 5);
        EXPECT_EQ(bm.bmHeight, 3);
        EXPECT_EQ(bm.bmWidthBytes, 16); // 15 bytes of pixels, 4-byte aligned
        EXPECT_EQ(bm.bmBitsPixel, 24);
        EXPECT_EQ(bm.bmBits, bits);
        EXPECT_TRUE(DeleteObject(b));
        // A deleted handle is no longer known, so deleting it again fails and GetObjectA returns
        // 0.
        EXPECT_FALSE(DeleteObject(b));
        EXPECT_EQ(GetObjectA(b, sizeof bm, &bm), 0);
    }
}

TEST(Contexts, SelectGivesThePreviousObjectAndHandlesAreChecked) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    DibPicture a(2, 2, std::vector<uint8_t>(12, 0x11));
    // The bitmap is also still selected in the context that DibPicture made. The selection here is
    // expected to succeed all the same.
    HGDIOBJ stock = SelectObject(dc, a.bitmap);
    ASSERT_NE(stock, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1); // a new memory context holds a 1 x 1 bitmap
    EXPECT_EQ(SelectObject(dc, stock), a.bitmap);
    // Deleting a stock object reports success but changes nothing, as the next GetObjectA proves.
    EXPECT_TRUE(DeleteObject(stock)); // stock objects stay
    EXPECT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    HFONT font = CreateFontA(18, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, nullptr);
    EXPECT_NE(SelectObject(dc, font), nullptr); // the stock font
    // An invented handle is refused, and so is a real handle of the wrong kind: the next line
    // passes a font as the context.
    EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(0x1234)), nullptr);
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(font), font), nullptr);
    EXPECT_FALSE(DeleteObject(dc)); // contexts go with DeleteDC
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    // DeleteDC does not take the selected font along, so its maker still has to delete it.
    EXPECT_TRUE(DeleteObject(font));
}

TEST(BitBlt, CopiesWhatLandsInsideBothPictures) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 6, 5);
    const auto picture = gditest::patternPicture(4, 3);
    DibPicture src(4, 3, picture);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    struct Case {
        int x, y, width, height, srcX, srcY;
    };
    // In order: a plain copy, one cut at the right and bottom, one cut at the left and top, a
    // source starting outside its picture, a width of 0, and a destination wholly outside. The
    // last two succeed and draw nothing.
    const Case cases[] = {{0, 0, 4, 3, 0, 0},   {3, 3, 4, 3, 1, 0}, {-2, -1, 4, 3, 0, 0},
                          {1, 1, 9, 9, -1, -1}, {0, 0, 0, 3, 0, 0}, {7, 0, 4, 3, 0, 0}};
    for (const Case& c : cases) {
        // Black first, through a copy of a black picture over everything.
        DibPicture black(6, 5, std::vector<uint8_t>(6 * 5 * 3, 0));
        // Clears what the case before drew, so a pixel this case must not touch is expected to be
        // 0.
        ASSERT_TRUE(BitBlt(dc, 0, 0, 6, 5, black.dc, 0, 0, SRCCOPY));
        ASSERT_TRUE(BitBlt(dc, c.x, c.y, c.width, c.height, src.dc, c.srcX, c.srcY, SRCCOPY));
        WindowPixels px;
        ASSERT_TRUE(vq::gdi::CopyWindowPixels(w, &px));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                // Maps a window pixel back to its source pixel. In the case at 3,3 with source
                // 1,0, window pixel (4,3) comes from (2,0). A result outside the 4 x 3 source
                // means that the pixel keeps its black.
                const int sx = x - c.x + c.srcX, sy = y - c.y + c.srcY;
                const bool inside = x >= c.x && x < c.x + c.width && y >= c.y && y < c.y + c.height && sx >= 0 &&
                                    sx < 4 && sy >= 0 && sy < 3;
                EXPECT_EQ(px.At(x, y), inside ? pixelOf(picture, 4, sx, sy) : 0u)
                    << "case " << c.x << "," << c.y << " at " << x << "," << y;
            }
    }
    // A raster operation other than SRCCOPY is refused, not treated as a copy.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 4, 3, src.dc, 0, 0, 0x00EE0086)); // SRCPAINT
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    // The context ended with the first release, so the second one reports 0.
    EXPECT_EQ(ReleaseDC(w, dc), 0);
}

// What libswscale makes of the picture, the reference of StretchBlt.
std::vector<uint8_t> swscaleBgr(const std::vector<uint8_t>& in, int w, int h, int outW, int outH, int flags) {
    SwsContext* sws =
        sws_getContext(w, h, AV_PIX_FMT_BGR24, outW, outH, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * 3);
    // BGR24 is a single packed plane, so only the first entry of each array is set. The strides
    // have no padding, which matches the layout of WindowPixels::bgr.
    const uint8_t* src[4] = {in.data()};
    int srcStride[4] = {w * 3};
    uint8_t* dst[4] = {out.data()};
    int dstStride[4] = {outW * 3};
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

TEST(StretchBlt, HalftoneAveragesByAreaAndOtherModesTakeTheNearestPixel) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 40, 30);
    HDC dc = GetDC(w);
    // Halves of white and black, and checkerboards, made half as large: by area each 2 x 2 block is
    // its average (bilinear filtering would give 0x87 for the board).
    std::vector<uint8_t> halves(4 * 2 * 3, 0), checker(2 * 2 * 3, 0), board(8 * 8 * 3, 0);
    // Fills the left 2 x 2 block of the 4 x 2 picture white; the right block stays black.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            memset(halves.data() + (y * 4 + x) * 3, 0xFF, 3);
    // Pixel (0,0) starts at byte 0 and pixel (1,1) at byte 9, so the white pixels lie on the
    // diagonal.
    memset(checker.data(), 0xFF, 3);
    memset(checker.data() + 9, 0xFF, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if ((x + y) % 2 == 0) memset(board.data() + (y * 8 + x) * 3, 0xFF, 3);
    DibPicture h(4, 2, halves), c(2, 2, checker), b(8, 8, board);
    // The setter returns the mode before it, which shows that a new context starts with
    // BLACKONWHITE.
    EXPECT_EQ(SetStretchBltMode(dc, HALFTONE), BLACKONWHITE);
    POINT before{7, 7};
    // The call has to overwrite the 7,7 with the previous origin, which is 0,0.
    EXPECT_TRUE(SetBrushOrgEx(dc, 0, 0, &before));
    EXPECT_EQ(before.x, 0);
    ASSERT_TRUE(StretchBlt(dc, 0, 0, 2, 1, h.dc, 0, 0, 4, 2, SRCCOPY));
    // Each destination pixel covers two white and two black pixels of the board: 510 / 4 is 127.5,
    // which must come out as 128, or 0x80.
    ASSERT_TRUE(StretchBlt(dc, 4, 0, 4, 4, b.dc, 0, 0, 8, 8, SRCCOPY));
    WindowPixels px;
    vq::gdi::CopyWindowPixels(w, &px);
    EXPECT_EQ(px.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(px.At(1, 0), 0u);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            EXPECT_EQ(px.At(x, y), 0x808080u) << x << "," << y;

    // A picture scaled over a part of the window is what libswscale makes of it, byte for byte.
    const auto picture = gditest::patternPicture(24, 18);
    DibPicture p(24, 18, picture);
    // The destination fills the 40 x 30 window, so nothing of the earlier drawing is left and the
    // whole copy can be compared with the scaler's output.
    ASSERT_TRUE(StretchBlt(dc, 0, 0, 40, 30, p.dc, 0, 0, 24, 18, SRCCOPY));
    vq::gdi::CopyWindowPixels(w, &px);
    EXPECT_EQ(gditest::md5Of(px.bgr), gditest::md5Of(swscaleBgr(picture, 24, 18, 40, 30, SWS_AREA)));

    // Nearest pixel: each source pixel twice each way, and a destination partly outside is cut.
    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), HALFTONE);
    ASSERT_TRUE(StretchBlt(dc, 38, 28, 4, 4, c.dc, 0, 0, 2, 2, SRCCOPY));
    vq::gdi::CopyWindowPixels(w, &px);
    EXPECT_EQ(px.At(38, 28), 0xFFFFFFu);
    EXPECT_EQ(px.At(39, 29), 0xFFFFFFu);
    // This pixel tells cutting from squeezing. The 4 x 4 destination shows only its first 2 x 2
    // pixels, all taken from the white source pixel (0,0). Fitting the source into the visible
    // part would put the black pixel (0,1) here.
    EXPECT_EQ(px.At(38, 29), 0xFFFFFFu);

    // BitBlt cuts a source that reaches outside its picture, but StretchBlt refuses it. A negative
    // width is also refused and does not mirror the picture.
    EXPECT_FALSE(StretchBlt(dc, 0, 0, 4, 4, c.dc, 1, 0, 2, 2, SRCCOPY)); // source beyond its picture
    EXPECT_FALSE(StretchBlt(dc, 0, 0, -4, 4, c.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(SetStretchBltMode(dc, 9), 0);
    ReleaseDC(w, dc);
}

// Walks through three paints of one window: the first after creation, one of a part without
// erasing, and one where the window answers the erase request itself. The counts in
// TestWindows::erases build on each other, so the order matters.
TEST(BeginPaint, ReportsTheUpdateAndTheEraseRequestAndValidates) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 50, 40);
    PAINTSTRUCT ps{};
    ASSERT_NE(BeginPaint(w, &ps), nullptr); // a new visible window asks to be erased
    EXPECT_EQ(TestWindows::erases, 1);
    EXPECT_TRUE(ps.fErase);
    EXPECT_EQ(ps.rcPaint.right, 50);
    EXPECT_EQ(ps.rcPaint.bottom, 40);
    // BeginPaint has already validated the window, so no update region is left even before
    // EndPaint.
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    // Drawing through the paint context lands in the window.
    DibPicture white(50, 40, std::vector<uint8_t>(50 * 40 * 3, 0xFF));
    EXPECT_TRUE(BitBlt(ps.hdc, 0, 0, 50, 40, white.dc, 0, 0, SRCCOPY));
    EXPECT_TRUE(EndPaint(w, &ps));
    WindowPixels px;
    vq::gdi::CopyWindowPixels(w, &px);
    EXPECT_EQ(px.At(49, 39), 0xFFFFFFu);

    RECT part{5, 6, 7, 8};
    // FALSE asks for no erasing, so the erase count stays at 1 and the paint rectangle is just the
    // invalidated part.
    InvalidateRect(w, &part, FALSE);
    ASSERT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(TestWindows::erases, 1);
    EXPECT_FALSE(ps.fErase);
    EXPECT_EQ(ps.rcPaint.left, 5);
    EXPECT_EQ(ps.rcPaint.bottom, 8);
    EndPaint(w, &ps);

    // With a nonzero answer the erase request is still sent, so the count rises to 2, but fErase
    // tells the painter that no erasing is left to do.
    TestWindows::eraseAnswer = 1; // the window erased its background itself
    InvalidateRect(w, nullptr, TRUE);
    ASSERT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(TestWindows::erases, 2);
    EXPECT_FALSE(ps.fErase);
    EndPaint(w, &ps);
    EXPECT_EQ(BeginPaint(w, nullptr), nullptr);
}

TEST(Bitmaps, LoadFromFilesAndFromModuleResources) {
    vq::test::TempDir dir("gdi");
    const auto picture = gditest::patternPicture(7, 5);
    struct File {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    };
    auto cut = vq::test::bmpFile(7, 5, picture, 24, false);
    // Five lines of 24 bytes need 120 bytes of pixels, more than the whole file now holds.
    cut.resize(60);
    const File files[] = {{"bottom-up.bmp", vq::test::bmpFile(7, 5, picture, 24, false), true},
                          {"top-down.bmp", vq::test::bmpFile(7, 5, picture, 32, true), true},
                          {"short.bmp", cut, false}};
    for (const File& f : files) {
        const std::string path = dir.file(f.name);
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before LoadImageA opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        HBITMAP b = static_cast<HBITMAP>(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
        EXPECT_EQ(b != nullptr, f.loads) << f.name;
        if (!b) {
            EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
            continue;
        }
        BITMAP bm{};
        GetObjectA(b, sizeof bm, &bm);
        ASSERT_EQ(bm.bmWidth, 7);
        ASSERT_EQ(bm.bmHeight, 5);
        // Each line is compared by itself because the bitmap's lines are 24 bytes apart and the
        // picture's 21. The bottom-up file must give the same line order as the top-down one.
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(memcmp(static_cast<uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes, picture.data() + y * 21, 21), 0)
                << f.name << " line " << y;
        DeleteObject(b);
    }
    EXPECT_EQ(LoadImageA(nullptr, dir.file("missing.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // This pointer carries a number, not the address of a path, so a load from a file has to
    // refuse it without reading through it.
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(3), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // The file holds 7 x 5 pixels. A request for 8 x 8 is refused, not met by scaling.
    EXPECT_EQ(LoadImageA(nullptr, dir.file("top-down.bmp").c_str(), IMAGE_BITMAP, 8, 8, LR_LOADFROMFILE), nullptr);

    // Resources go by module instance and number.
    const HINSTANCE module = reinterpret_cast<HINSTANCE>(0x7000);
    const auto bytes = vq::test::bmpFile(7, 5, picture, 24, false);
    ASSERT_TRUE(W32RegisterBitmapResource(module, 234, bytes.data(), bytes.size()));
    HBITMAP r = LoadBitmapA(module, MAKEINTRESOURCEA(234));
    ASSERT_NE(r, nullptr);
    BITMAP bm{};
    GetObjectA(r, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 7);
    // The resource is stored bottom-up, so finding the picture's first line at the start of the
    // bits shows that it was flipped.
    EXPECT_EQ(memcmp(bm.bmBits, picture.data(), 21), 0);
    DeleteObject(r);
    // Without LR_LOADFROMFILE the name is looked up among the module's resources. Deleting the
    // first bitmap did not use up the resource.
    HANDLE viaImage = LoadImageA(module, MAKEINTRESOURCEA(234), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    EXPECT_NE(viaImage, nullptr);
    DeleteObject(viaImage);
    EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(235)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Number 234 exists, but under another module. The lookup has to match both.
    EXPECT_EQ(LoadBitmapA(reinterpret_cast<HINSTANCE>(0x8000), MAKEINTRESOURCEA(234)), nullptr);
    W32UnregisterBitmapResources(module);
    EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCEA(234)), nullptr);
}

} // namespace
