// The ALSA device: a thread per running buffer hands the ring to the PCM (or the PCM's frames to
// the ring) one period at a time, so the cursors follow what the PCM took and gave. The thread
// never runs ahead of the wall clock by more than the PCM's latency, so PCMs that take frames at
// once (ALSA's "null") still move the cursors in real time.
#include "DeviceInternal.h"

#ifdef VQ_SOUND_ALSA

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vq::sound {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kLatencyUs = 100000; // asked of the PCM
constexpr int kPeriodsPerSecond = 50;   // 20 ms per transfer

// alsa-lib prints its errors to stderr; here a failure is the caller's return code.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// An open PCM set to the format, or null.
snd_pcm_t* OpenPcm(const std::string& name, bool capture, const PcmFormat* f) {
    static const bool quiet = (snd_lib_error_set_handler(QuietErrors), true);
    (void)quiet;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    if (f && snd_pcm_set_params(pcm, f->bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE,
                                SND_PCM_ACCESS_RW_INTERLEAVED, f->channels, f->samplesPerSec, 1, kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// The loop both directions share: one period per pass, paced by the wall clock.
class AlsaPump {
public:
    AlsaPump(const PcmFormat& f, const std::string& pcm, bool capture) : format_(f), name_(pcm), capture_(capture) {}
    ~AlsaPump() { Halt(); }

    template <class Transfer> DeviceStatus Run(Transfer transfer) {
        Halt();
        pcm_ = OpenPcm(name_, capture_, &format_);
        if (!pcm_) return DeviceStatus::NoDriver;
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = false;
        }
        try {
            thread_ = std::thread([this, transfer] {
                const snd_pcm_uframes_t period =
                    std::max<snd_pcm_uframes_t>(1, format_.samplesPerSec / kPeriodsPerSecond);
                std::vector<uint8_t> bytes(period * format_.blockAlign);
                const auto start = Clock::now();
                const auto lead = std::chrono::microseconds(capture_ ? 0 : kLatencyUs);
                uint64_t frames = 0;
                std::unique_lock<std::mutex> lk(m_);
                while (!stop_) {
                    const auto due = start + std::chrono::microseconds(frames * 1000000ull / format_.samplesPerSec);
                    if (wake_.wait_until(lk, due - lead, [this] { return stop_; })) break;
                    lk.unlock();
                    const snd_pcm_sframes_t n = transfer(pcm_, bytes.data(), period);
                    lk.lock();
                    if (n > 0)
                        frames += uint64_t(n);
                    else
                        frames += period; // a failed transfer still takes its time
                }
            });
        } catch (...) {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return DeviceStatus::OutOfMemory;
        }
        return DeviceStatus::Ok;
    }

    void Halt() {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (pcm_) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }

private:
    const PcmFormat format_;
    const std::string name_;
    const bool capture_;
    snd_pcm_t* pcm_ = nullptr;
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = true;
    std::thread thread_;
};

class AlsaPlayback final : public PlaybackDevice {
public:
    AlsaPlayback(const PcmFormat& f, const std::string& pcm) : format_(f), pump_(f, pcm, false) {}
    DeviceStatus Start(PlaybackSink* sink) override {
        const uint16_t align = format_.blockAlign;
        return pump_.Run([sink, align](snd_pcm_t* pcm, uint8_t* bytes, snd_pcm_uframes_t frames) {
            sink->Consume(bytes, frames * align);
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, bytes, frames);
            if (n < 0 && snd_pcm_recover(pcm, int(n), 1) == 0) n = snd_pcm_writei(pcm, bytes, frames);
            return n;
        });
    }
    void Stop() override { pump_.Halt(); }
    uint64_t Due() override { return 0; }

private:
    const PcmFormat format_;
    AlsaPump pump_;
};

class AlsaCapture final : public CaptureDevice {
public:
    AlsaCapture(const PcmFormat& f, const std::string& pcm) : format_(f), pump_(f, pcm, true) {}
    DeviceStatus Start(CaptureSink* sink) override {
        const uint16_t align = format_.blockAlign;
        return pump_.Run([sink, align](snd_pcm_t* pcm, uint8_t* bytes, snd_pcm_uframes_t frames) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm, bytes, frames);
            if (n < 0 && snd_pcm_recover(pcm, int(n), 1) == 0) n = snd_pcm_readi(pcm, bytes, frames);
            if (n > 0) sink->Deliver(bytes, size_t(n) * align);
            return n;
        });
    }
    void Stop() override { pump_.Halt(); }

private:
    const PcmFormat format_;
    AlsaPump pump_;
};

} // namespace

bool AlsaBuiltIn() {
    return true;
}

bool AlsaPcmOpens(const std::string& pcm, bool capture) {
    snd_pcm_t* p = OpenPcm(pcm, capture, nullptr);
    if (!p) return false;
    snd_pcm_close(p);
    return true;
}

std::unique_ptr<PlaybackDevice> MakeAlsaPlayback(const PcmFormat& format, const std::string& pcm) {
    return std::make_unique<AlsaPlayback>(format, pcm);
}

std::unique_ptr<CaptureDevice> MakeAlsaCapture(const PcmFormat& format, const std::string& pcm) {
    return std::make_unique<AlsaCapture>(format, pcm);
}

} // namespace vq::sound

#else

namespace vq::sound {

bool AlsaBuiltIn() {
    return false;
}
bool AlsaPcmOpens(const std::string&, bool) {
    return false;
}
std::unique_ptr<PlaybackDevice> MakeAlsaPlayback(const PcmFormat&, const std::string&) {
    return nullptr;
}
std::unique_ptr<CaptureDevice> MakeAlsaCapture(const PcmFormat&, const std::string&) {
    return nullptr;
}

} // namespace vq::sound

#endif
