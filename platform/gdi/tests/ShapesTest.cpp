// Pens, brushes, rectangles and fills, and the system's "STATIC" class painting its face and text.
#include <gtest/gtest.h>

#include "GdiTestSupport.h"
#include "gdi/Recorder.h"

using gditest::TestWindows;
using vq::gdi::WindowPixels;

namespace {

WindowPixels pixelsOf(HWND hwnd) {
    WindowPixels px;
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns void and cannot stand in
    // a function with a result. After a failed copy the caller's checks still run.
    EXPECT_TRUE(vq::gdi::CopyWindowPixels(hwnd, &px));
    return px;
}

TEST(Shapes, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 20, 12);
    struct Case {
        const char* name;
        HGDIOBJ pen, brush;
        uint32_t edge, inside, outside;
    };
    HPEN wide = CreatePen(PS_SOLID, 2, RGB(0, 0, 255));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const Case cases[] = {
        {"defaults", nullptr, nullptr, 0x000000, 0xFFFFFF, 0x101010},
        {"wide blue pen, red brush", wide, red, 0x0000FF, 0xFF0000, 0x101010},
        {"no pen, hollow brush", GetStockObject(NULL_PEN), GetStockObject(NULL_BRUSH), 0x101010, 0x101010, 0x101010},
        {"white pen, black brush", GetStockObject(WHITE_PEN), GetStockObject(BLACK_BRUSH), 0xFFFFFF, 0x000000,
         0x101010},
    };
    for (const Case& c : cases) {
        HDC dc = GetDC(w);
        // Each case repaints the whole window first, so nothing drawn by the case before is left.
        // The grey differs from all pen and brush colours in the table, which makes an untouched
        // pixel recognisable.
        HBRUSH ground = CreateSolidBrush(RGB(0x10, 0x10, 0x10));
        const RECT all{0, 0, 20, 12};
        ASSERT_EQ(FillRect(dc, &all, ground), 1);
        DeleteObject(ground);
        // A null entry keeps the context's default. SelectObject returns the object it replaces,
        // so this also shows that a selection made in the previous case did not carry over into
        // the new context.
        if (c.pen) {
            EXPECT_EQ(SelectObject(dc, c.pen), GetStockObject(BLACK_PEN)) << c.name; // what a context starts with
        }
        if (c.brush) {
            EXPECT_EQ(SelectObject(dc, c.brush), GetStockObject(WHITE_BRUSH)) << c.name;
        }
        // Covers x 2 to 11 and y 2 to 9. The two-pixel pen has to thicken inwards, since (1, 1) is
        // expected to keep the ground colour in that case too.
        ASSERT_TRUE(Rectangle(dc, 2, 2, 12, 10)) << c.name;
        ReleaseDC(w, dc);
        const WindowPixels px = pixelsOf(w);
        EXPECT_EQ(px.At(2, 2), c.edge) << c.name;
        EXPECT_EQ(px.At(11, 9), c.edge) << c.name; // right and bottom are exclusive
        EXPECT_EQ(px.At(2, 6), c.edge) << c.name;
        EXPECT_EQ(px.At(7, 6), c.inside) << c.name;
        EXPECT_EQ(px.At(12, 10), c.outside) << c.name;
        EXPECT_EQ(px.At(1, 1), c.outside) << c.name;
    }
    // The wide pen's second line is still the pen's, the third the brush's.
    HDC dc = GetDC(w);
    SelectObject(dc, wide);
    SelectObject(dc, red);
    Rectangle(dc, 12, 10, 2, 2); // corners in either order
    // Stock objects go back in before the context is released, because GDI refuses to delete a pen
    // or brush that is still selected; the DeleteObject checks below depend on it.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    ReleaseDC(w, dc);
    const WindowPixels px = pixelsOf(w);
    // The outline takes rows and columns 2 and 3, so (3, 3) is its last pixel on the diagonal and
    // (4, 4) the first of the fill.
    EXPECT_EQ(px.At(3, 3), 0x0000FFu);
    EXPECT_EQ(px.At(4, 4), 0xFF0000u);
    EXPECT_TRUE(DeleteObject(wide));
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))); // stock objects stay
    // An unknown stock index and a pen style that is not accepted both give null, not a substitute
    // object.
    EXPECT_EQ(GetStockObject(99), nullptr);
    EXPECT_EQ(CreatePen(3, 1, 0), nullptr);
}

TEST(Shapes, FillsAreClippedToTheWindowAndRefuseWhatIsNoBrush) {
    TestWindows windows;
    HWND w = windows.make(0, 0, 8, 6);
    HDC dc = GetDC(w);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    // Reaches past all four sides of the 8 x 6 window; the probes at (0, 0) and (7, 5) are its
    // opposite corners.
    const RECT beyond{-5, -5, 100, 100};
    EXPECT_EQ(FillRect(dc, &beyond, green), 1);
    // Refused calls return 0. They follow the green fill, so a null brush or a pen that painted
    // after all would show in the probes below.
    EXPECT_EQ(FillRect(dc, &beyond, nullptr), 0);
    EXPECT_EQ(FillRect(dc, nullptr, green), 0);
    EXPECT_EQ(FillRect(dc, &beyond, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_PEN))), 0);
    ReleaseDC(w, dc);
    const WindowPixels px = pixelsOf(w);
    EXPECT_EQ(px.At(0, 0), 0x00FF00u);
    EXPECT_EQ(px.At(7, 5), 0x00FF00u);
    DeleteObject(green);
    EXPECT_FALSE(Rectangle(nullptr, 0, 0, 1, 1));
}

TEST(StaticClass, PaintsItsFaceAndTextOnItsOwnOrIntoAGivenContext) {
    TestWindows windows;
    HWND parent = windows.make(0, 0, 100, 50);
    HWND label =
        CreateWindowExA(0, "static", "Camera", WS_CHILD | WS_VISIBLE, 5, 5, 60, 20, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(label, nullptr);
    // Has the pending paint done now, so that the pixels and the recorded text exist before they
    // are read.
    UpdateWindow(label);
    EXPECT_EQ(pixelsOf(label).At(30, 10), 0xF0F0F0u);
    auto text = vq::gdi::RecordedText(label);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "Camera");
    EXPECT_EQ(text[0].format, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
    EXPECT_EQ(text[0].bkMode, TRANSPARENT);

    // Into the parent's context, as a superclass paint asks: the face lands where that context draws.
    HDC dc = GetDC(parent);
    // The context travels in wParam. The label sits at (5, 5) in its parent, but the face starts
    // at this context's own origin.
    EXPECT_EQ(SendMessageA(label, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0), 0);
    ReleaseDC(parent, dc);
    EXPECT_EQ(pixelsOf(parent).At(30, 10), 0xF0F0F0u);
    EXPECT_EQ(pixelsOf(parent).At(80, 40), 0x000000u); // only its own client size, 60 x 20, from the origin
    // This window was not created through make(), so the fixture holds no handle to it.
    EXPECT_TRUE(DestroyWindow(label));
}

} // namespace
