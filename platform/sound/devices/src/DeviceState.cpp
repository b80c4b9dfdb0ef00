// The process-wide state of the sound devices: the chosen device, the clocks, the capture source.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "DeviceInternal.h"

namespace vq::sound {

namespace {

// An unset, empty or "null" setting keeps the default null device. "alsa:hw" gives kind Alsa with
// PCM "hw", while "alsa:" with no name ends in the warning like an unknown value.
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

// The cast to 32 bits makes the count wrap after about 49.7 days, so elapsed time has to be taken
// as an unsigned difference, as ElapsedClock does.
uint32_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

} // namespace

// The environment is read once, on the first call; later changes to it have no effect. The object
// is never deleted, so it stays usable during static destruction.
DeviceState& deviceState() {
    static DeviceState* s = [] {
        auto* st = new DeviceState;
        st->device = DeviceFromSetting();
        return st;
    }();
    return *s;
}

CaptureSource CurrentSource() {
    std::lock_guard<std::mutex> lk(deviceState().m);
    return deviceState().source;
}

uint32_t SystemClockNow() {
    // Loaded once so that the null check and the call use the same pointer.
    const SoundClock c = deviceState().systemClock.load();
    return c ? c() : MonotonicMs();
}

// No PCM is opened here: an ALSA name that does not open shows only in Start's status, whereas a
// build without ALSA returns null.
std::unique_ptr<PlaybackDevice> MakePlayback(const SoundDevice& device, const PcmFormat& format) {
    if (device.kind == SoundDevice::Alsa) return MakeAlsaPlayback(format, device.alsaPcm);
    return MakeNullPlayback(format);
}

std::unique_ptr<CaptureDevice> MakeCapture(const SoundDevice& device, const PcmFormat& format) {
    if (device.kind == SoundDevice::Alsa) return MakeAlsaCapture(format, device.alsaPcm);
    return MakeNullCapture(format);
}

void SetSoundDevice(const SoundDevice& device) {
    std::lock_guard<std::mutex> lk(deviceState().m);
    deviceState().device = device;
}

SoundDevice CurrentSoundDevice() {
    std::lock_guard<std::mutex> lk(deviceState().m);
    return deviceState().device;
}

void SetNullDeviceClock(SoundClock clock) {
    deviceState().clock.store(clock);
}

void SetSystemSoundClock(SoundClock clock) {
    deviceState().systemClock.store(clock);
}

// A null capture device copies the source in Start, so a running one keeps its old source until it
// is started again.
void SetCaptureSource(CaptureSource source) {
    std::lock_guard<std::mutex> lk(deviceState().m);
    deviceState().source = std::move(source);
}

CaptureSource ToneSource(double frequencyHz, int16_t amplitude, uint32_t sampleRate) {
    const double step = 2.0 * M_PI * frequencyHz / (sampleRate ? sampleRate : 8000);
    // The sample number and half-sample state live in the closure, so a call for 3 bytes ends on a
    // sample's lower byte and the next call begins with its upper byte.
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
    // Copies of the source share the file's bytes, but each has its own position.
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

} // namespace vq::sound
