// Fonts and text calls: recorded per window with the context's state, measured with fixed metrics.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Objects.h"

namespace vq::gdi {
namespace {

// One mutex guards the whole map, so an append from a drawing thread and a read from another
// cannot overlap. Each window's calls stay in the order they were drawn. The null key gathers
// calls made on contexts that do not target a window.
struct Records {
    std::mutex m;
    std::unordered_map<HWND, std::vector<TextCall>> byWindow;
};
// Made on first use and never deleted, so a text call made while the process's statics are being
// destroyed still finds a live mutex and map.
Records& records() {
    static Records* r = new Records;
    return *r;
}

// A negative count means the text ends at its zero byte. Any other count copies exactly that many
// bytes, zeros included, so the caller must provide that many.
std::string textOf(LPCSTR text, int count) {
    if (!text) return {};
    return count < 0 ? std::string(text) : std::string(text, static_cast<size_t>(count));
}

// A negative font height counts by its magnitude: -18 measures as 18. With no font selected the
// height is 16.
int heightOf(const Context& dc) {
    return dc.font ? std::abs(dc.font->info.height) : 16;
}

// Takes the colour, mode and font as they are at this moment, so a later SetTextColor or SetBkMode
// does not alter calls already recorded.
TextCall callOf(const Context& dc, TextCall::Kind kind, std::string text) {
    TextCall c;
    c.kind = kind;
    c.text = std::move(text);
    c.color = dc.textColor;
    c.bkMode = dc.bkMode;
    if (dc.font) c.font = dc.font->info;
    return c;
}

HWND windowOf(const Context& dc) {
    return dc.target == Context::Target::Window ? dc.hwnd : nullptr;
}

} // namespace

// WatchWindows runs before the lock is taken, so the records are not held locked during it. The
// null key is no window and needs no watching.
void RecordText(HWND hwnd, TextCall call) {
    if (hwnd) WatchWindows();
    std::lock_guard<std::mutex> lk(records().m);
    records().byWindow[hwnd].push_back(std::move(call));
}

void ForgetWindowText(HWND hwnd) {
    std::lock_guard<std::mutex> lk(records().m);
    records().byWindow.erase(hwnd);
}

// Hands out a copy that can be read without the lock. It uses find because operator[] would add an
// empty entry for each window asked about.
std::vector<TextCall> RecordedText(HWND hwnd) {
    std::lock_guard<std::mutex> lk(records().m);
    auto it = records().byWindow.find(hwnd);
    return it == records().byWindow.end() ? std::vector<TextCall>{} : it->second;
}

void ClearRecordedText(HWND hwnd) {
    ForgetWindowText(hwnd);
}

} // namespace vq::gdi

using namespace vq::gdi;

GDI_API HFONT CreateFontA(int height, int width, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                          DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                          LPCSTR faceName) {
    auto f = std::make_shared<Font>();
    // Height 0 asks for the default and becomes 16, the same value heightOf uses without a font.
    f->info.height = height == 0 ? 16 : height;
    f->info.width = width;
    f->info.weight = weight;
    f->info.italic = italic;
    f->info.underline = underline;
    f->info.strikeOut = strikeOut;
    f->info.charSet = charSet;
    f->info.outPrecision = outPrecision;
    f->info.clipPrecision = clipPrecision;
    f->info.quality = quality;
    f->info.pitchAndFamily = pitchAndFamily;
    if (faceName) f->info.faceName.assign(faceName, strnlen(faceName, 31)); // LF_FACESIZE - 1
    return static_cast<HFONT>(AddObject(std::move(f)));
}

GDI_API COLORREF SetTextColor(HDC hdc, COLORREF color) {
    auto dc = FindContext(hdc);
    if (!dc) return CLR_INVALID;
    const COLORREF previous = dc->textColor;
    dc->textColor = color;
    return previous;
}

// An unknown mode returns 0 and leaves the context's mode as it was.
GDI_API int SetBkMode(HDC hdc, int mode) {
    auto dc = FindContext(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int previous = dc->bkMode;
    dc->bkMode = mode;
    return previous;
}

GDI_API int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
    auto dc = FindContext(hdc);
    if (!dc || !text || !rect) return 0;
    std::string t = textOf(text, count);
    const int height = heightOf(*dc);
    // Measuring records nothing. Each byte counts as half the height, on one line whatever the
    // text holds: 5 bytes at height 18 give a rectangle 45 wide and 18 high.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + static_cast<LONG>(t.size()) * (height / 2);
        rect->bottom = rect->top + height;
        return height;
    }
    TextCall c = callOf(*dc, TextCall::DrawText, std::move(t));
    c.rect = *rect;
    c.format = format;
    RecordText(windowOf(*dc), std::move(c));
    return height;
}

// Unlike DrawTextA, a negative count is refused here, so textOf never has to look for a
// terminator.
GDI_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
    auto dc = FindContext(hdc);
    if (!dc || !text || count < 0) return FALSE;
    TextCall c = callOf(*dc, TextCall::TextOut, textOf(text, count));
    c.x = x;
    c.y = y;
    RecordText(windowOf(*dc), std::move(c));
    return TRUE;
}

GDI_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
    auto dc = FindContext(hdc);
    if (!dc || !size || count < 0 || (count > 0 && !text)) return FALSE;
    const int height = heightOf(*dc);
    // Only the count matters and the text is not read, which is why a null text passes with count
    // 0. Three characters at height 16 measure 24 by 16.
    size->cx = count * (height / 2);
    size->cy = height;
    return TRUE;
}
