// What the GDI tests share: windows of a test class, pictures, BMP files made by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/Framebuffer.h"

namespace gditest {

// Windows of one class whose procedure counts paints and erase requests; each made visible and
// top-level unless a parent is given. Destroyed with the object.
class TestWindows {
public:
    TestWindows();
    ~TestWindows();
    HWND make(int x, int y, int width, int height, HWND parent = nullptr, DWORD style = WS_VISIBLE);
    // WM_ERASEBKGND answers this (non-zero: "erased").
    static LRESULT eraseAnswer;
    static int erases;

private:
    std::vector<HWND> windows_;
};

// A picture of 24-bit rows (top down, no padding) where pixel (x, y) has its own colour.
std::vector<uint8_t> patternPicture(int width, int height);
// The bytes of a BMP file of such a picture: 24 or 32 bits, rows bottom up or top down, an
// information header of infoSize bytes.
std::vector<uint8_t> bmpFile(int width, int height, const std::vector<uint8_t>& bgr, int bitCount, bool topDown,
                             uint32_t infoSize = 40);

std::string md5Of(const std::vector<uint8_t>& bytes);

} // namespace gditest
