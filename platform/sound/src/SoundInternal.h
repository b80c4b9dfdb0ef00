// The objects and devices of the DirectSound stand-in; not installed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SoundSwitches.h"

namespace vq::sound {

// ---- Process-wide state: the chosen device, the knobs, the journal ------------------------------
struct SoundState {
    std::mutex m;
    SoundDevice device;
    SoundFaults faults;
    CaptureSource source;
    std::shared_ptr<PlaybackTap> tap;
    std::vector<SoundEvent> journal;
    std::condition_variable journalChanged;
    std::atomic<SoundClock> clock{nullptr};
    std::atomic<int> devices{0}, buffers{0};
    std::vector<class PlaybackBuffer*> playbackBuffers; // live ones, for LoseAllSoundBuffers
};
SoundState& soundState();
SoundFaults CurrentFaults();
DWORD NullClockNow();
void Journal(const SoundEvent& event);
std::shared_ptr<PlaybackTap> CurrentTap();
CaptureSource CurrentSource();

// A PCM format this layer plays and captures: 8 or 16 bits, one or two channels, 1 Hz to 192 kHz,
// its block align and byte rate consistent.
bool IsSupportedFormat(const WAVEFORMATEX* format);

// ---- Devices -------------------------------------------------------------------------------------
// A playback device takes bytes from a buffer's ring at its play cursor.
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
    virtual HRESULT Start(PlaybackSink* sink) = 0;
    // Stops taking bytes; no Consume call runs after it returns.
    virtual void Stop() = 0;
    // Clock-driven devices: the bytes due since Start (the buffer moves its cursor by them); devices
    // that take bytes themselves: 0.
    virtual uint64_t Due() = 0;
};

// A capture device gives bytes to a buffer's ring at its capture cursor.
class CaptureSink {
public:
    virtual void Deliver(const uint8_t* data, size_t bytes) = 0;

protected:
    ~CaptureSink() = default;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual HRESULT Start(CaptureSink* sink) = 0;
    // No Deliver call runs after it returns.
    virtual void Stop() = 0;
};

std::unique_ptr<PlaybackDevice> MakeNullPlayback(const WAVEFORMATEX& format);
std::unique_ptr<CaptureDevice> MakeNullCapture(const WAVEFORMATEX& format);
// ALSA (built with VQ_SOUND_ALSA): whether the PCM opens, and its devices; without ALSA false and null.
bool AlsaPcmOpens(const std::string& pcm, bool capture);
std::unique_ptr<PlaybackDevice> MakeAlsaPlayback(const WAVEFORMATEX& format, const std::string& pcm);
std::unique_ptr<CaptureDevice> MakeAlsaCapture(const WAVEFORMATEX& format, const std::string& pcm);

std::unique_ptr<PlaybackDevice> MakePlayback(const SoundDevice& device, const WAVEFORMATEX& format);
std::unique_ptr<CaptureDevice> MakeCapture(const SoundDevice& device, const WAVEFORMATEX& format);

// ---- Objects -------------------------------------------------------------------------------------
// Reference counting for the layer's objects; each answers QueryInterface itself.
class RefCounted {
public:
    ULONG AddRefImpl() { return ++refs_; }
    template <class Self> ULONG ReleaseImpl(Self* self) {
        const ULONG left = --refs_;
        if (left == 0) delete self;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class PlaybackBuffer final : public IDirectSoundBuffer8, public PlaybackSink {
public:
    PlaybackBuffer(const SoundDevice& device, const WAVEFORMATEX& format, DWORD bytes);
    ~PlaybackBuffer();
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return refs_.AddRefImpl(); }
    ULONG Release() override { return refs_.ReleaseImpl(this); }
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT SetCurrentPosition(DWORD newPosition) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                 DWORD flags) override;
    HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT Restore() override;
    void Consume(uint8_t* out, size_t bytes) override;

    void Lose(int times);
    std::vector<uint8_t> Bytes();

private:
    // Moves the cursor by what a clock-driven device played since the last look.
    void SyncLocked(const PlaybackTap* tap);
    void StopDevice();
    void AdvanceLocked(size_t bytes, const PlaybackTap* tap);

    RefCounted refs_;
    const SoundDevice device_;
    const WAVEFORMATEX format_;
    std::mutex control_; // Play, Stop and SetCurrentPosition, in turn
    std::mutex m_;       // everything below
    std::vector<uint8_t> ring_;
    DWORD cursor_ = 0;
    uint64_t taken_ = 0; // bytes the device played since Play (or since the cursor was set)
    bool playing_ = false;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
    int lostRestores_ = 0; // Restore calls until the buffer is whole
    LONG volume_ = 0;
    std::unique_ptr<PlaybackDevice> runningDevice_;
};

} // namespace vq::sound

namespace vq::sound {
// A capture buffer of a description already checked by the capture object.
HRESULT MakeCaptureBuffer(const SoundDevice& device, const WAVEFORMATEX& format, DWORD bytes,
                          LPDIRECTSOUNDCAPTUREBUFFER* out);
} // namespace vq::sound
