// The process-wide state of the sound layer and the knobs of SoundSwitches.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "SoundInternal.h"

namespace vq::sound {

namespace {

SoundDevice DeviceFromSetting() {
    SoundDevice d;
    const char* v = std::getenv("VQ_SOUND_DEVICE");
    if (!v || !*v || std::strcmp(v, "null") == 0) return d;
    if (std::strcmp(v, "alsa") == 0) {
        d.kind = SoundDevice::Alsa;
    } else if (std::strncmp(v, "alsa:", 5) == 0 && v[5]) {
        d.kind = SoundDevice::Alsa;
        d.alsaPcm = v + 5;
    } else {
        std::fprintf(stderr, "sound: VQ_SOUND_DEVICE \"%s\" is not null, alsa or alsa:NAME; the null device is used\n",
                     v);
    }
    return d;
}

} // namespace

SoundState& soundState() {
    static SoundState* s = [] {
        auto* st = new SoundState;
        st->device = DeviceFromSetting();
        return st;
    }();
    return *s;
}

SoundFaults CurrentFaults() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return soundState().faults;
}

DWORD NullClockNow() {
    const SoundClock c = soundState().clock.load();
    return c ? c() : GetTickCount();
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

CaptureSource CurrentSource() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return soundState().source;
}

bool IsSupportedFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 1 || f->nSamplesPerSec > 192000) return false;
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
           f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

std::unique_ptr<PlaybackDevice> MakePlayback(const SoundDevice& device, const WAVEFORMATEX& format) {
    if (device.kind == SoundDevice::Alsa) return MakeAlsaPlayback(format, device.alsaPcm);
    return MakeNullPlayback(format);
}

std::unique_ptr<CaptureDevice> MakeCapture(const SoundDevice& device, const WAVEFORMATEX& format) {
    if (device.kind == SoundDevice::Alsa) return MakeAlsaCapture(format, device.alsaPcm);
    return MakeNullCapture(format);
}

// ---- Knobs ---------------------------------------------------------------------------------------

void SetSoundDevice(const SoundDevice& device) {
    std::lock_guard<std::mutex> lk(soundState().m);
    soundState().device = device;
}

SoundDevice CurrentSoundDevice() {
    std::lock_guard<std::mutex> lk(soundState().m);
    return soundState().device;
}

void SetNullDeviceClock(SoundClock clock) {
    soundState().clock.store(clock);
}

void SetCaptureSource(CaptureSource source) {
    std::lock_guard<std::mutex> lk(soundState().m);
    soundState().source = std::move(source);
}

CaptureSource ToneSource(double frequencyHz, int16_t amplitude, uint32_t sampleRate) {
    const double step = 2.0 * M_PI * frequencyHz / (sampleRate ? sampleRate : 8000);
    return [step, amplitude, n = uint64_t(0), odd = false, low = uint8_t(0)](uint8_t* out, size_t bytes) mutable {
        for (size_t i = 0; i < bytes; ++i) {
            // Bytes of little-endian samples, one sample per two bytes, whatever the call sizes.
            if (!odd) {
                const auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(step * double(n++))));
                const auto u = static_cast<uint16_t>(s);
                low = static_cast<uint8_t>(u >> 8);
                out[i] = static_cast<uint8_t>(u);
            } else {
                out[i] = low;
            }
            odd = !odd;
        }
    };
}

CaptureSource PcmFileSource(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    auto bytes =
        std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return [bytes, at = size_t(0)](uint8_t* out, size_t n) mutable {
        if (bytes->empty()) {
            std::memset(out, 0, n);
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            out[i] = (*bytes)[at];
            at = (at + 1) % bytes->size();
        }
    };
}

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
