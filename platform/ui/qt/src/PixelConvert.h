// Shared 24-bit pictures as Qt's 32-bit RGB (0xFFRRGGBB), the format its painter blits unconverted.
#pragma once

#include <QImage>
#include <cstdint>

#include "ui/controls/Controls.h"

namespace vq::ui::qt {

// One line of width pixels: bgr for B, G, R bytes, else R, G, B. The fastest path the processor has,
// and the plain one (for the tests, which compare the two).
void ToRgb32Line(const uint8_t* in, uint32_t* out, int width, bool bgr);
void ToRgb32LineScalar(const uint8_t* in, uint32_t* out, int width, bool bgr);

// The picture into `into` (reused when it has the size and format already); false for an invalid
// picture or no memory.
bool ToRgb32(const SharedPixels& px, QImage& into);

} // namespace vq::ui::qt
