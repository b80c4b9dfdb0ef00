// The system's "STATIC" window class (instance NULL), registered when the layer loads: a window that
// paints its face and its text. A WM_PAINT whose wParam is a device context paints into that
// context, as a superclass paint asks it to.
#include <vector>

#include "gdi/wingdi.h"

namespace {

constexpr COLORREF kFace = RGB(240, 240, 240);

void paintStatic(HWND hwnd, HDC dc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    HBRUSH face = CreateSolidBrush(kFace);
    FillRect(dc, &client, face);
    DeleteObject(face);
    const int length = GetWindowTextLengthA(hwnd);
    if (length <= 0) return;
    std::vector<char> text(static_cast<size_t>(length) + 1, 0);
    GetWindowTextA(hwnd, text.data(), length + 1);
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.data(), -1, &client, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        if (wParam) {
            paintStatic(hwnd, reinterpret_cast<HDC>(wParam));
            return 0;
        }
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            paintStatic(hwnd, dc);
            EndPaint(hwnd, &ps);
        }
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the paint covers the face
    default:
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

struct StaticClass {
    StaticClass() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = StaticProc;
        wc.lpszClassName = "STATIC";
        RegisterClassA(&wc);
    }
    // A process that unloads the layer must not keep a class whose procedure went with it.
    ~StaticClass() { UnregisterClassA("STATIC", nullptr); }
} staticClass;

} // namespace
