#include "ProgramSoundTap.h"

#include <cstdlib>

#include "sound/SoundSwitches.h"

namespace app {

ProgramSoundTap::ProgramSoundTap() {
    const char* path = std::getenv("VQ_SOUND_TAP_FILE");
    if (!path || !*path) return;
    file_ = std::fopen(path, "wb");
    if (!file_) {
        std::fprintf(stderr, "VQ_SOUND_TAP_FILE %s cannot be written; no sound is kept\n", path);
        return;
    }
    // On the device's thread; one write a call keeps the bytes in their order.
    std::FILE* f = file_;
    vq::sound::SetPlaybackTap([f](const uint8_t* data, size_t bytes) { std::fwrite(data, 1, bytes, f); });
}

ProgramSoundTap::~ProgramSoundTap() {
    if (!file_) return;
    vq::sound::SetPlaybackTap(nullptr);
    std::fclose(file_);
}

} // namespace app
