// The sound devices: PCM played from and captured into a ring through a sink, by the null device
// (cursors on a millisecond clock; the default, and what the tests use) or, with SOUND_ALSA, an
// ALSA PCM. Plain C++ over the C library: a program that only plays PCM links this and nothing of
// the Win32 or COM layers. The DirectSound layer (sound/dsound.h) is built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#define VQ_SOUNDDEV_API __attribute__((visibility("default")))

namespace vq::sound {

// A PCM format the devices take: 8-bit unsigned or 16-bit little-endian samples, interleaved.
struct PcmFormat {
    uint16_t channels = 1;
    uint32_t samplesPerSec = 8000;
    uint16_t bitsPerSample = 16;
    uint16_t blockAlign = 2; // bytes of one frame
    uint32_t avgBytesPerSec = 16000;
};

// How a device start went.
enum class DeviceStatus { Ok, NoDriver, OutOfMemory };

// Which device the DirectSound layer opens. The VQ_SOUND_DEVICE setting gives the default: unset
// or "null" the null device, "alsa" ALSA's "default" PCM, "alsa:NAME" that PCM.
struct SoundDevice {
    enum Kind { Null, Alsa } kind = Null;
    std::string alsaPcm = "default"; // playback and capture PCM name
};
VQ_SOUNDDEV_API void SetSoundDevice(const SoundDevice& device);
VQ_SOUNDDEV_API SoundDevice CurrentSoundDevice();
// Whether this build has the ALSA device.
VQ_SOUNDDEV_API bool AlsaBuiltIn();

// The null device's millisecond clock (NULL: the system clock below). Devices already running
// move by the new clock from its present reading on.
typedef uint32_t (*SoundClock)(void);
VQ_SOUNDDEV_API void SetNullDeviceClock(SoundClock clock);
// The clock read when no null device clock is set (NULL: milliseconds of the monotonic clock).
// The DirectSound layer sets the Win32 layer's GetTickCount, so that its tick offset applies.
VQ_SOUNDDEV_API void SetSystemSoundClock(SoundClock clock);

// Where the null device's capture takes its bytes from, in order; NULL: silence (zero bytes).
using CaptureSource = std::function<void(uint8_t* out, size_t bytes)>;
VQ_SOUNDDEV_API void SetCaptureSource(CaptureSource source);
// A sine tone of 16-bit mono samples at sampleRate.
VQ_SOUNDDEV_API CaptureSource ToneSource(double frequencyHz, int16_t amplitude, uint32_t sampleRate);
// The bytes of a file (raw PCM in the buffer's format), looped; silence when it cannot be read.
VQ_SOUNDDEV_API CaptureSource PcmFileSource(const std::string& path);

// ---- Devices -------------------------------------------------------------------------------------
// A playback device takes bytes from a ring at its play cursor.
class PlaybackSink {
public:
    // Copies bytes from the play cursor into out and moves the cursor past them.
    virtual void Consume(uint8_t* out, size_t bytes) = 0;

protected:
    ~PlaybackSink() = default;
};

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    virtual DeviceStatus Start(PlaybackSink* sink) = 0;
    // Stops taking bytes; no Consume call runs after it returns.
    virtual void Stop() = 0;
    // Clock-driven devices: the bytes due since Start (the ring moves its cursor by them); devices
    // that take bytes themselves: 0.
    virtual uint64_t Due() = 0;
};

// A capture device gives bytes to a ring at its capture cursor.
class CaptureSink {
public:
    virtual void Deliver(const uint8_t* data, size_t bytes) = 0;

protected:
    ~CaptureSink() = default;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual DeviceStatus Start(CaptureSink* sink) = 0;
    // No Deliver call runs after it returns.
    virtual void Stop() = 0;
};

VQ_SOUNDDEV_API std::unique_ptr<PlaybackDevice> MakeNullPlayback(const PcmFormat& format);
VQ_SOUNDDEV_API std::unique_ptr<CaptureDevice> MakeNullCapture(const PcmFormat& format);
// ALSA (built with SOUND_ALSA): whether the PCM opens, and its devices; without ALSA false and null.
VQ_SOUNDDEV_API bool AlsaPcmOpens(const std::string& pcm, bool capture);
VQ_SOUNDDEV_API std::unique_ptr<PlaybackDevice> MakeAlsaPlayback(const PcmFormat& format, const std::string& pcm);
VQ_SOUNDDEV_API std::unique_ptr<CaptureDevice> MakeAlsaCapture(const PcmFormat& format, const std::string& pcm);

// The device's playback or capture of the format; null when it cannot be made.
VQ_SOUNDDEV_API std::unique_ptr<PlaybackDevice> MakePlayback(const SoundDevice& device, const PcmFormat& format);
VQ_SOUNDDEV_API std::unique_ptr<CaptureDevice> MakeCapture(const SoundDevice& device, const PcmFormat& format);

} // namespace vq::sound
