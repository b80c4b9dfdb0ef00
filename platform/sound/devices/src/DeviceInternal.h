// What the sources of the sound devices share; not installed.
#pragma once

#include <atomic>
#include <mutex>

#include "sounddev/SoundDevices.h"

namespace vq::sound {

// The chosen device, the null device's clocks and capture source, process-wide.
struct DeviceState {
    std::mutex m;
    SoundDevice device;
    CaptureSource source;
    std::atomic<SoundClock> clock{nullptr};
    std::atomic<SoundClock> systemClock{nullptr};
};
DeviceState& deviceState();
CaptureSource CurrentSource();
// The system clock's milliseconds: the one set by SetSystemSoundClock, else the monotonic clock's.
uint32_t SystemClockNow();

} // namespace vq::sound
