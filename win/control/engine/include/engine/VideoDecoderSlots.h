// The pane's decoder slot and its locks, shared by the video receive thread (which makes, replaces
// and at its end destroys the pane's decoder) and the display thread (which decodes with it).
// Lock order: the pane mutex (the call record's paneMutexes[pane]), then the process-wide decoder
// lock. The decoder-ready flag of the pane's session-state record is written under the pane mutex
// (and, inside it, the session-state mutex, so that either lock reads it): a writer clears it and
// waits kDecoderHandshakeMs before it touches the decoder or the frame list, and sets it again
// afterwards. The decoder output size is written under the pane mutex with the flag cleared, so a
// decoder made for the size read under the pane mutex matches the record while the flag is set.
#pragma once

#include <cstdint>

#include "w32/windows.h"

constexpr DWORD kDecoderHandshakeMs = 10;

// The process-wide decoder lock (a mutex made on first use, never closed); NULL when no mutex can
// be made, and then callers go on unlocked.
HANDLE VideoDecoderLock(void);

// Holds a Win32 mutex for its scope; a NULL handle holds nothing.
class ScopedMutex {
public:
    explicit ScopedMutex(HANDLE mutex) : mutex_(mutex) {
        if (!mutex_) return;
        const DWORD r = WaitForSingleObject(mutex_, INFINITE); // an abandoned mutex is ours as well
        if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) mutex_ = nullptr;
    }
    ~ScopedMutex() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    ScopedMutex(const ScopedMutex&) = delete;
    ScopedMutex& operator=(const ScopedMutex&) = delete;

private:
    HANDLE mutex_;
};
