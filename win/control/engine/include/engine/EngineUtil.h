// Small helpers the engine's threads share.
#pragma once

#include <cstdint>

#include "w32/windows.h"

// The millisecond tick; while it reads 0 it waits 10 ms and reads again, so 0 always means
// "not set" to the callers.
DWORD GetNonZeroTickCount(void);

// The clock a pass of an engine thread reads its ticks from, milliseconds: the SIP thread's pass
// and the display thread's pass read through the one they are given, so a test steps a pass on a
// virtual clock. NULL tick: the system's (GetTickCount), as in production.
struct EngineClock {
    DWORD (*tick)(void); // zero-initialised with its record
    DWORD Now() const { return tick ? tick() : GetTickCount(); }
    // As GetNonZeroTickCount, on this clock.
    DWORD NonZeroNow() const;
};

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of length bytes into output.
// The needed size, 4 x ceil(length / 3), is reported first (when neededSize is given); -2 when
// outputSize is smaller, -1 for a negative length or missing data or output, else 0. A terminating
// NUL is written only when outputSize is larger than the needed size.
int32_t Base64EncodeBuffer(const void* data, int32_t length, char* output, int32_t outputSize, int32_t* neededSize);

// The picture size of a camera's frame-size index: 0 is 1280 x 720, 1 is 640 x 480, 3 is
// 160 x 128, any other 320 x 240. Either output may be NULL.
void FrameSizeToResolution(int32_t frameSizeIndex, int32_t* width, int32_t* height);
