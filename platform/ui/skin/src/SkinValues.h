// Attribute values of skin files: numbers, rectangles, sizes.
#pragma once

#include <string>

#include "skin/Controls.h"

namespace DuiLib {

// Decimal, optionally signed, within +-1,000,000 (coordinates and counts); false otherwise.
bool ParseInt(const std::string& text, int& out);
// "a,b,c,d".
bool ParseRect(const std::string& text, RECT& out);
// "a,b".
bool ParseSize(const std::string& text, SIZE& out);
// "#AARRGGBB" or "0xAARRGGBB" (the alpha is read and not used) as a COLORREF (0x00BBGGRR).
bool ParseColour(const std::string& text, DWORD& out);
// Attributes that only change how a control looks (colours, fonts, images, alignment).
bool IsLookAttribute(const std::string& name);

} // namespace DuiLib
