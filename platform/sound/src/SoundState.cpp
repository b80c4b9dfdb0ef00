// The process-wide state of the sound layer and the knobs of SoundSwitches.h.
#include <algorithm>
#include <chrono>
#include <utility>

#include "SoundInternal.h"

namespace vq::sound {

namespace {
// The null device moves by the Win32 layer's tick count (its offset included) unless a test sets a
// clock, from the moment this layer is loaded.
[[maybe_unused]] const bool kTickClock = (SetSystemSoundClock(GetTickCount), true);
} // namespace

SoundState& soundState() {
    static SoundState* s = new SoundState;
    return *s;
}

SoundFaults CurrentFaults() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return soundState().faults;
}

void Journal(const SoundEvent& event) {
    SoundState& s = soundState();
    {
        std::lock_guard<std::mutex> lk(s.m);
        // Bounded: a journal nobody takes keeps its latest events only.
        if (s.journal.size() >= 100000) s.journal.erase(s.journal.begin(), s.journal.begin() + 50000);
        s.journal.push_back(event);
    }
    s.journalChanged.notify_all();
}

std::shared_ptr<PlaybackTap> CurrentTap() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return soundState().tap;
}

bool IsSupportedFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > 192000) return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

PcmFormat PcmFormatOf(const WAVEFORMATEX& f) {
    PcmFormat p;
    p.channels = f.nChannels;
    p.samplesPerSec = f.nSamplesPerSec;
    p.bitsPerSample = f.wBitsPerSample;
    p.blockAlign = f.nBlockAlign;
    p.avgBytesPerSec = f.nAvgBytesPerSec;
    return p;
}

HRESULT FromDeviceStatus(DeviceStatus status) {
    switch (status) {
    case DeviceStatus::Ok:
        return DS_OK;
    case DeviceStatus::NoDriver:
        return DSERR_NODRIVER;
    case DeviceStatus::OutOfMemory:
        break;
    }
    return DSERR_OUTOFMEMORY;
}

// ---- Knobs ---------------------------------------------------------------------------------------

void SetPlaybackTap(PlaybackTap tap) {
    std::lock_guard<std::mutex> lk(soundState().m);
    soundState().tap = tap ? std::make_shared<PlaybackTap>(std::move(tap)) : nullptr;
}

void SetSoundFaults(const SoundFaults& faults) {
    std::lock_guard<std::mutex> lk(soundState().m);
    soundState().faults = faults;
}

void LoseAllSoundBuffers(int times) {
    std::lock_guard<std::mutex> lk(soundState().m);
    for (PlaybackBuffer* b : soundState().playbackBuffers)
        b->Lose(times);
}

std::vector<SoundEvent> TakeSoundEvents() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return std::exchange(soundState().journal, {});
}

bool WaitForSoundEvents(size_t count, uint32_t timeoutMs) {
    SoundState& s = soundState();
    std::unique_lock<std::mutex> lk(s.m);
    return s.journalChanged.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                                     [&] { return s.journal.size() >= count; });
}

bool ReadSoundBuffer(IDirectSoundBuffer* buffer, std::vector<uint8_t>* bytes) {
    if (!buffer || !bytes) return false;
    // Lock order: the layer's state, then a buffer's own mutex (a buffer never journals under it).
    std::lock_guard<std::mutex> lk(soundState().m);
    for (PlaybackBuffer* b : soundState().playbackBuffers)
        if (static_cast<IDirectSoundBuffer*>(b) == buffer) {
            *bytes = b->Bytes();
            return true;
        }
    return false;
}

SoundCounts LiveSoundObjects() {
    return SoundCounts{soundState().devices.load(), soundState().buffers.load()};
}

} // namespace vq::sound
