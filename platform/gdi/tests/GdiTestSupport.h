// What the GDI tests share: windows of a test class, pictures, hashes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/Framebuffer.h"
#include "testsupport/BmpFile.h"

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
std::string md5Of(const std::vector<uint8_t>& bytes);

} // namespace gditest
