// The objects and devices of the DirectSound stand-in; not installed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/SoundSwitches.h"
#include "sounddev/SoundDevices.h"

namespace vq::sound {

// ---- Process-wide state: the knobs, the journal (the devices keep the chosen device) --------------
struct SoundState {
    std::mutex m;
    SoundFaults faults;
    std::shared_ptr<PlaybackTap> tap;
    std::vector<SoundEvent> journal;
    std::condition_variable journalChanged;
    std::atomic<int> devices{0}, buffers{0};
    std::vector<class PlaybackBuffer*> playbackBuffers; // live ones, for LoseAllSoundBuffers
};
SoundState& soundState();
SoundFaults CurrentFaults();
void Journal(const SoundEvent& event);
std::shared_ptr<PlaybackTap> CurrentTap();

// A PCM format this layer plays and captures: 8 or 16 bits, one or two channels, 1 Hz to 192 kHz,
// its block align and byte rate consistent.
bool IsSupportedFormat(const WAVEFORMATEX* format);

// The devices' form of a format IsSupportedFormat passed, and a device start's HRESULT.
PcmFormat PcmFormatOf(const WAVEFORMATEX& format);
HRESULT FromDeviceStatus(DeviceStatus status);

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
