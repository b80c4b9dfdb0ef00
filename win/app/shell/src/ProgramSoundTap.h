// VQ_SOUND_TAP_FILE for Vistelo: everything the sound device plays (16-bit mono PCM at 8,000
// samples a second) appended to that file, so that a demo's checks can tell which camera was
// heard. Without the setting nothing is kept.
#pragma once

#include <cstdio>

namespace app {

class ProgramSoundTap {
public:
    ProgramSoundTap();
    ~ProgramSoundTap();
    ProgramSoundTap(const ProgramSoundTap&) = delete;
    ProgramSoundTap& operator=(const ProgramSoundTap&) = delete;

private:
    std::FILE* file_ = nullptr;
};

} // namespace app
