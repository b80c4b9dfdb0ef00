// The knobs of the DirectSound stand-in that tests turn: buffers that get lost, a journal of what
// the buffers were asked, a tap on what the null device played, and counts of what is alive. The
// device choice, the null device's clock and its capture source are the devices'
// (sounddev/SoundDevices.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sound/dsound.h"
#include "sounddev/SoundDevices.h"

#define VQ_SOUND_API __attribute__((visibility("default")))

namespace vq::sound {

// Everything a device plays, in order, from every buffer (NULL: nothing kept): what the null
// device's cursor passes, and what the ALSA device hands the PCM. It runs on the thread that moved
// the cursor and must not call into the buffer.
using PlaybackTap = std::function<void(const uint8_t* data, size_t bytes)>;
VQ_SOUND_API void SetPlaybackTap(PlaybackTap tap);

struct SoundFaults {
    bool failCreate = false;        // DirectSoundCreate8: DSERR_NODRIVER
    bool failCaptureCreate = false; // DirectSoundCaptureCreate: DSERR_NODRIVER
    bool failBuffer = false;        // CreateSoundBuffer and CreateCaptureBuffer: DSERR_OUTOFMEMORY
};
// Replaces the knobs (all off by default).
VQ_SOUND_API void SetSoundFaults(const SoundFaults& faults);

// Marks every live sound buffer lost; each stays lost through times - 1 Restore calls (a device
// that loses it again at once) and is whole after the times-th.
VQ_SOUND_API void LoseAllSoundBuffers(int times = 1);

// What sound buffers were asked, in order (playback buffers only).
struct SoundEvent {
    enum Kind { Play, Stop, SetPosition, SetVolume, Write, Restore, LostLock } kind;
    uint32_t offset = 0; // SetPosition: the position; Write: where the first part began
    uint32_t bytes = 0;  // Write: both parts' bytes
    int32_t value = 0;   // SetVolume: the volume; Play: the flags
};
VQ_SOUND_API std::vector<SoundEvent> TakeSoundEvents(); // and empties the journal
// Waits until the journal holds at least count events or timeoutMs passed; true when it does.
VQ_SOUND_API bool WaitForSoundEvents(size_t count, uint32_t timeoutMs);

// The bytes of a playback buffer's ring; false for a buffer of another layer.
VQ_SOUND_API bool ReadSoundBuffer(IDirectSoundBuffer* buffer, std::vector<uint8_t>* bytes);

struct SoundCounts {
    int devices = 0; // DirectSound and capture objects
    int buffers = 0; // playback and capture buffers
};
VQ_SOUND_API SoundCounts LiveSoundObjects();

} // namespace vq::sound
