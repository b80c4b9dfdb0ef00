/*
 * Small helpers for the engine: a tick count that is never zero, Base64 encoding into a caller's
 * buffer, and frame size lookup.
 */
#include "engine/EngineUtil.h"

#include <cstring>

#include "TextCodec/TextCodec.h"

namespace {
constexpr DWORD kZeroTickRetryMs = 10;
}

DWORD GetNonZeroTickCount(void) {
    return EngineClock{}.NonZeroNow();
}

DWORD EngineClock::NonZeroNow() const {
    DWORD tick = Now();
    while (tick == 0) {
        Sleep(kZeroTickRetryMs);
        tick = Now();
    }
    return tick;
}

int32_t Base64EncodeBuffer(const void* data, int32_t length, char* output, int32_t outputSize, int32_t* neededSize) {
    if (length < 0) return -1;
    // Every started group of 3 bytes takes 4 characters: 5 bytes give 7 / 3 = 2 groups, so 8.
    const int64_t needed = (static_cast<int64_t>(length) + 2) / 3 * 4;
    if (needed > INT32_MAX) return -1;
    // Written before the size check, so a call with outputSize 0 and some data returns -2 but
    // still reports the size.
    if (neededSize) *neededSize = static_cast<int32_t>(needed);
    if (outputSize < needed) return -2;
    if (!output || (length > 0 && !data)) return -1;
    if (length > 0) {
        char* text = Base64Encode(data, length); // TextCodec's encoder
        if (!text) return -1;
        memcpy(output, text, static_cast<size_t>(needed));
        Base64Release(text);
    }
    // A buffer of exactly the needed size gets no terminator.
    if (outputSize > needed) output[needed] = '\0';
    return 0;
}

void FrameSizeToResolution(int32_t frameSizeIndex, int32_t* width, int32_t* height) {
    int32_t w = 320, h = 240;
    switch (frameSizeIndex) {
    case 0:
        w = 1280;
        h = 720;
        break;
    case 1:
        w = 640;
        h = 480;
        break;
    case 3:
        w = 160;
        h = 128;
        break;
    // Index 2 and unknown values keep 320 x 240.
    default:
        break;
    }
    if (width) *width = w;
    if (height) *height = h;
}
