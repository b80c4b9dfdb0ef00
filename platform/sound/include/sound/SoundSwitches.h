// The devices behind the DirectSound stand-in, and the knobs tests turn: the null device's clock
// and capture source, buffers that get lost, a journal of what the buffers were asked, a tap on
// what the null device played, and counts of what is alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sound/dsound.h"

#define VQ_SOUND_API __attribute__((visibility("default")))

namespace vq::sound {

// Which device DirectSoundCreate8 and DirectSoundCaptureCreate open. The VQ_SOUND_DEVICE setting
// gives the default: unset or "null" the null device, "alsa" ALSA's "default" PCM, "alsa:NAME"
// that PCM.
struct SoundDevice {
    enum Kind { Null, Alsa } kind = Null;
    std::string alsaPcm = "default"; // playback and capture PCM name
};
VQ_SOUND_API void SetSoundDevice(const SoundDevice& device);
VQ_SOUND_API SoundDevice CurrentSoundDevice();
// Whether this build has the ALSA device.
VQ_SOUND_API bool AlsaBuiltIn();

// The null device's millisecond clock (NULL: GetTickCount). Buffers already playing or capturing
// move by the new clock from its present reading on.
typedef DWORD (*SoundClock)(void);
VQ_SOUND_API void SetNullDeviceClock(SoundClock clock);

// Where the null device's capture takes its bytes from, in order; NULL: silence (zero bytes).
using CaptureSource = std::function<void(uint8_t* out, size_t bytes)>;
VQ_SOUND_API void SetCaptureSource(CaptureSource source);
// A sine tone of 16-bit mono samples at sampleRate.
VQ_SOUND_API CaptureSource ToneSource(double frequencyHz, int16_t amplitude, uint32_t sampleRate);
// The bytes of a file (raw PCM in the buffer's format), looped; silence when it cannot be read.
VQ_SOUND_API CaptureSource PcmFileSource(const std::string& path);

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
