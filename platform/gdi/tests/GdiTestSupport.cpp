/*
 * Registers one window class whose procedure counts WM_ERASEBKGND and answers it with a value the
 * test picks; other messages go to DefWindowProcA. The count and the answer are statics shared by
 * all windows of the class, and the TestWindows constructor resets both, so a test sets
 * eraseAnswer after constructing the object. The picture and hash helpers stand apart from the
 * windows and keep no state.
 */
#include "GdiTestSupport.h"

#include "crypto/Crypto.h"

namespace gditest {
namespace {

LRESULT testProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_ERASEBKGND) {
        ++TestWindows::erases;
        return TestWindows::eraseAnswer;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

LRESULT TestWindows::eraseAnswer = 0;
int TestWindows::erases = 0;

TestWindows::TestWindows() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = testProc;
    wc.lpszClassName = "GdiTestWindow";
    RegisterClassA(&wc);
    eraseAnswer = 0;
    erases = 0;
}

TestWindows::~TestWindows() {
    // Newest first, so a child goes before its parent; IsWindow skips handles already destroyed by
    // the test.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (IsWindow(*it)) DestroyWindow(*it);
    UnregisterClassA("GdiTestWindow", nullptr);
}

HWND TestWindows::make(int x, int y, int width, int height, HWND parent, DWORD style) {
    HWND h = CreateWindowExA(0, "GdiTestWindow", "", style | (parent ? WS_CHILD : 0), x, y, width, height, parent,
                             nullptr, nullptr, nullptr);
    if (h) windows_.push_back(h);
    return h;
}

std::vector<uint8_t> patternPicture(int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = out.data() + (static_cast<size_t>(y) * width + x) * 3;
            // Values wrap at 256: x = 40 gives 281, stored as 25.
            p[0] = static_cast<uint8_t>(x * 7 + 1);
            p[1] = static_cast<uint8_t>(y * 11 + 2);
            p[2] = static_cast<uint8_t>((x + y) * 5 + 3);
        }
    return out;
}

std::string md5Of(const std::vector<uint8_t>& bytes) {
    return vq::crypto::toHex(vq::crypto::md5(bytes.data(), bytes.size()));
}

} // namespace gditest
