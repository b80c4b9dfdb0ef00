// What the sound player and the talk capture share: the one PCM format both hand DirectSound,
// their tick, and whether a thread of theirs still runs.
#pragma once

#include "engine/EngineUtil.h"
#include "sound/dsound.h"

namespace engine_sound {

// 8 kHz, 16-bit mono PCM: A-law's rate, decoded and encoded by the engine itself.
inline WAVEFORMATEX VoicePcmFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}

// The tick of clock, GetNonZeroTickCount when there is none.
inline DWORD TickOf(DWORD (*clock)(void)) {
    return clock ? clock() : GetNonZeroTickCount();
}

inline bool ThreadAlive(HANDLE thread) {
    return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

} // namespace engine_sound
