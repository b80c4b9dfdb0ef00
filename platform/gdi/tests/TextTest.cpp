// Text calls are recorded with the context's state, and measured with fixed metrics.
#include <gtest/gtest.h>

#include "GdiTestSupport.h"
#include "gdi/Recorder.h"

using vq::gdi::RecordedText;
using vq::gdi::TextCall;

namespace {

TEST(Text, DrawAndTextOutAreRecordedWithFontColourAndMode) {
    gditest::TestWindows windows;
    HWND w = windows.make(0, 0, 100, 50);
    HDC dc = GetDC(w);
    HFONT font = CreateFontA(18, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, FF_SWISS, nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font);
    // Both setters return the previous value, which here checks a new context's defaults: black
    // text on an opaque background.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), 0u);
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    RECT r{0, 0, 100, 50};
    // The result is the height of the text, one line of the 18-pixel font.
    EXPECT_EQ(DrawTextA(dc, "camera 1", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 18);
    // The count limits the text, so only "cut" is recorded.
    EXPECT_TRUE(TextOutA(dc, 4, 5, "cut here", 3));
    // Right and bottom start at 0 and are filled in by DT_CALCRECT: four characters of 9 pixels
    // give 10 + 36 = 46, and one line gives 20 + 18 = 38.
    RECT measure{10, 20, 0, 0};
    EXPECT_EQ(DrawTextA(dc, "abcd", -1, &measure, DT_CALCRECT | DT_SINGLELINE), 18);
    EXPECT_EQ(measure.right, 10 + 4 * 9);
    EXPECT_EQ(measure.bottom, 38);
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "abcde", 5, &size));
    EXPECT_EQ(size.cx, 45); // half the height a character
    EXPECT_EQ(size.cy, 18);

    const auto calls = RecordedText(w);
    ASSERT_EQ(calls.size(), 2u); // measuring draws nothing
    EXPECT_EQ(calls[0].kind, TextCall::DrawText);
    EXPECT_EQ(calls[0].text, "camera 1");
    EXPECT_EQ(calls[0].rect.right, 100);
    EXPECT_EQ(calls[0].format, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(calls[0].color, RGB(1, 2, 3));
    EXPECT_EQ(calls[0].bkMode, TRANSPARENT);
    // Fields not set here keep their defaults, which have to match the zeros and the null face
    // name given to CreateFontA for the comparison to hold.
    vq::gdi::FontInfo expected;
    expected.height = 18;
    expected.weight = FW_BOLD;
    expected.charSet = DEFAULT_CHARSET;
    expected.outPrecision = OUT_CHARACTER_PRECIS;
    expected.clipPrecision = CLIP_CHARACTER_PRECIS;
    expected.quality = DEFAULT_QUALITY;
    expected.pitchAndFamily = FF_SWISS;
    EXPECT_EQ(calls[0].font, expected);
    EXPECT_EQ(calls[1].kind, TextCall::TextOut);
    EXPECT_EQ(calls[1].text, "cut");
    EXPECT_EQ(calls[1].x, 4);
    EXPECT_EQ(calls[1].y, 5);

    // The stock font measures 16 pixels high.
    EXPECT_EQ(SelectObject(dc, oldFont), font);
    ASSERT_TRUE(GetTextExtentPoint32A(dc, "ab", 2, &size));
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(size.cy, 16);
    // A negative count is refused here, while DrawTextA above takes -1 to mean a null-terminated
    // string.
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "ab", -1, &size));
    ReleaseDC(w, dc);
    DeleteObject(font);

    // Clearing drops the calls so far but does not stop recording: the next TextOutA is the single
    // entry.
    vq::gdi::ClearRecordedText(w);
    EXPECT_TRUE(RecordedText(w).empty());
    dc = GetDC(w);
    TextOutA(dc, 0, 0, "again", 5);
    ReleaseDC(w, dc);
    EXPECT_EQ(RecordedText(w).size(), 1u);
    DestroyWindow(w);
    EXPECT_TRUE(RecordedText(w).empty()); // forgotten with the window
}

TEST(Text, MemoryContextsRecordUnderNoWindow) {
    // Records without a window share the null key, so entries left by other tests are cleared
    // before counting.
    vq::gdi::ClearRecordedText(nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 10, 10};
    DrawTextA(dc, "abc", 2, &r, DT_LEFT);
    DeleteDC(dc);
    // The record outlives its context, which is already deleted here.
    const auto calls = RecordedText(nullptr);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "ab");
    // No font was selected, so the 16-pixel stock font is recorded.
    EXPECT_EQ(calls[0].font.height, 16);
    EXPECT_EQ(DrawTextA(dc, "abc", 2, &r, DT_LEFT), 0); // a context that went
}

} // namespace
