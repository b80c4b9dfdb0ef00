// The null device: cursors move by the layer's millisecond clock at the format's byte rate.
// Playback discards the bytes it passes (a tap may see them); capture fills from the test's source.
#include <algorithm>
#include <chrono>
#include <thread>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "DeviceInternal.h"

namespace vq::sound {

namespace {

// Bytes of whole blocks due after elapsedMs at the format's rate.
uint64_t BytesFor(uint64_t elapsedMs, const PcmFormat& f) {
    const uint64_t bytes = elapsedMs * f.avgBytesPerSec / 1000u;
    return bytes - bytes % f.blockAlign;
}

// Milliseconds since Start by the clock, across the clock's 32-bit wrap and a change of clock:
// a new clock counts from its first reading on.
class ElapsedClock {
public:
    void Start() {
        clock_ = deviceState().clock.load();
        last_ = Read();
        elapsed_ = 0;
    }
    uint64_t ElapsedMs() {
        const SoundClock now = deviceState().clock.load();
        if (now != clock_) {
            clock_ = now;
            last_ = Read();
        }
        const uint32_t t = Read();
        elapsed_ += uint32_t(t - last_);
        last_ = t;
        return elapsed_;
    }

private:
    uint32_t Read() const { return clock_ ? clock_() : SystemClockNow(); }
    SoundClock clock_ = nullptr;
    uint32_t last_ = 0;
    uint64_t elapsed_ = 0;
};

class NullPlayback final : public PlaybackDevice {
public:
    explicit NullPlayback(const PcmFormat& f) : format_(f) {}
    DeviceStatus Start(PlaybackSink*) override {
        clock_.Start();
        return DeviceStatus::Ok;
    }
    void Stop() override {}
    uint64_t Due() override { return BytesFor(clock_.ElapsedMs(), format_); }

private:
    const PcmFormat format_;
    ElapsedClock clock_;
};

// A thread looks at the clock every 2 ms and delivers what came due since its last look.
class NullCapture final : public CaptureDevice {
public:
    explicit NullCapture(const PcmFormat& f) : format_(f) {}
    ~NullCapture() override { Stop(); }
    DeviceStatus Start(CaptureSink* sink) override {
        Stop();
        source_ = CurrentSource();
        clock_.Start();
        delivered_ = 0;
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = false;
        }
        try {
            thread_ = std::thread([this, sink] { Run(sink); });
        } catch (...) {
            return DeviceStatus::OutOfMemory;
        }
        return DeviceStatus::Ok;
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run(CaptureSink* sink) {
        std::vector<uint8_t> chunk(4096 - 4096 % format_.blockAlign);
        // A clock that jumps far ahead gives at most this much at once; the rest is skipped.
        const uint64_t maxBacklog = BytesFor(10000, format_);
        std::unique_lock<std::mutex> lk(m_);
        while (!stop_) {
            lk.unlock();
            const uint64_t due = BytesFor(clock_.ElapsedMs(), format_);
            if (due > delivered_ + maxBacklog) delivered_ = due - maxBacklog;
            while (delivered_ < due) {
                const size_t n = size_t(std::min<uint64_t>(chunk.size(), due - delivered_));
                if (source_)
                    source_(chunk.data(), n);
                else
                    std::fill_n(chunk.begin(), n, format_.bitsPerSample == 8 ? 0x80 : 0);
                sink->Deliver(chunk.data(), n);
                delivered_ += n;
            }
            lk.lock();
            wake_.wait_for(lk, std::chrono::milliseconds(2), [this] { return stop_; });
        }
    }

    const PcmFormat format_;
    CaptureSource source_;
    ElapsedClock clock_;
    uint64_t delivered_ = 0;
    std::mutex m_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<PlaybackDevice> MakeNullPlayback(const PcmFormat& format) {
    return std::make_unique<NullPlayback>(format);
}

std::unique_ptr<CaptureDevice> MakeNullCapture(const PcmFormat& format) {
    return std::make_unique<NullCapture>(format);
}

} // namespace vq::sound
