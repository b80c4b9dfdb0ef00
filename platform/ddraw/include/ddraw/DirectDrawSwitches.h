// Knobs of the DirectDraw stand-in for tests: display hardware without a YUV format, steps that
// fail, surfaces that get lost, and counts of what is alive.
#pragma once

#include "ddraw/ddraw.h"
#include "gdi/Framebuffer.h"

namespace vq::gdi {

struct DirectDrawFaults {
    bool refuseYuy2 = false; // creating a "YUY2" surface fails with DDERR_INVALIDPIXELFORMAT
    bool refuseUyvy = false;
    bool failCreate = false;           // DirectDrawCreateEx
    bool failCooperativeLevel = false; // SetCooperativeLevel
    int failSurfaceNumber = 0;         // n > 0: the n-th CreateSurface from now fails (DDERR_OUTOFMEMORY)
    bool failCreateClipper = false;
    bool failSetClipper = false; // IDirectDrawSurface7::SetClipper
    bool failSetHWnd = false;    // IDirectDrawClipper::SetHWnd
};
// Replaces the knobs (all off by default) and restarts the surface count.
VQ_DDRAW_API void SetDirectDrawFaults(const DirectDrawFaults& faults);

// Marks every live surface lost, as a display mode change does.
VQ_DDRAW_API void LoseAllSurfaces();

struct DirectDrawCounts {
    int directDraws = 0;
    int surfaces = 0;
    int clippers = 0;
};
VQ_DDRAW_API DirectDrawCounts LiveDirectDrawObjects();
// How many were made since the process began (whether alive or not): what a step re-created.
VQ_DDRAW_API DirectDrawCounts DirectDrawObjectsMade();

} // namespace vq::gdi
