// Shared between the sources of the GDI layer; not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gdi/PixelStore.h"
#include "gdi/Recorder.h"
#include "gdi/wingdi.h"

namespace vq::gdi {

// Adds the layer's hook that forgets a window's pixels and text when the window goes (once).
void WatchWindows();

// Text recording of a context's window (NULL for memory and surface contexts).
void RecordText(HWND hwnd, TextCall call);
void ForgetWindowText(HWND hwnd);
void ForgetWindowPixels(HWND hwnd);

} // namespace vq::gdi
