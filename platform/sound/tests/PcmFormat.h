// The format the sound tests open their buffers with: 8 kHz, 16-bit mono PCM, as the engine uses.
#pragma once

#include "sound/dsound.h"

inline WAVEFORMATEX Pcm8k() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 2;
    f.wBitsPerSample = 16;
    return f;
}
