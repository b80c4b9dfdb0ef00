// Bitmap resources of modules: a module hands the layer its BMP images under their numbers, as a
// Windows module carries them in its resource section. The bytes stay the module's; it takes them
// back before it unloads.
#pragma once

#include <cstddef>

#include "gdi/wingdi.h"

// Replaces an earlier image of that number. The image is read when it is loaded.
GDI_API BOOL W32RegisterBitmapResource(HINSTANCE instance, UINT id, const void* bmpFile, size_t size);
GDI_API void W32UnregisterBitmapResources(HINSTANCE instance);
