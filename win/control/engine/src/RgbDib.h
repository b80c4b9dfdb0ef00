// A top-down 24-bit DIB section holding a picture of 24-bit lines (width x 3 bytes each, no padding).
#pragma once

#include <cstdint>

#include "gdi/wingdi.h"

// NULL when the section cannot be made; the caller deletes it.
HBITMAP CreateRgbDib(const uint8_t* rgb, int32_t width, int32_t height);
