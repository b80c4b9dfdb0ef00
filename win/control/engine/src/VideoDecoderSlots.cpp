#include "engine/VideoDecoderSlots.h"

HANDLE VideoDecoderLock(void) {
    // Made once for the process, never closed.
    static HANDLE lock = CreateMutexA(nullptr, FALSE, nullptr);
    return lock;
}
