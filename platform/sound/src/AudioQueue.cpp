/*
 * Plays queued A-law buffers through a playback device and fills queued buffers from a capture
 * device, converting to and from 16-bit samples on the way. On output a pump thread asks the
 * device how many bytes are due, has them decoded from the front buffer and hands finished buffers
 * to the callback. On input the device pushes samples in, and full buffers travel through the
 * poster. In both queues the mutex m guards the buffer list and the running flag, and callbacks
 * run without it so that they can enqueue again.
 */
#include "sound/AudioQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "SoundInternal.h"
#include "media/Audio.h"

namespace vq::sound {

namespace {

// What the devices get and give: 16-bit mono at the A-law rate.
PcmFormat linearFormat() {
    PcmFormat f;
    f.channels = 1;
    f.samplesPerSec = kALawSampleRate;
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.avgBytesPerSec = kALawSampleRate * 2;
    return f;
}

constexpr size_t kPumpChunkBytes = 2048;
// A clock that jumps far ahead plays at most this much at once; the rest is skipped.
constexpr uint64_t kMaxBacklogBytes = 10 * kALawSampleRate * 2;
constexpr auto kPumpPeriod = std::chrono::milliseconds(2);

// Compares addresses only, so a foreign pointer is refused without being read.
bool owns(const std::vector<std::unique_ptr<AudioQueueBuffer>>& owned, const AudioQueueBuffer* b) {
    for (const auto& o : owned)
        if (o.get() == b) return true;
    return false;
}

} // namespace

// ---- output

struct AudioOutputQueue::State final : PlaybackSink {
    AudioOutputQueue* owner = nullptr;
    Callback callback;
    std::unique_ptr<PlaybackDevice> device;

    mutable std::mutex m;
    std::vector<std::unique_ptr<AudioQueueBuffer>> owned;
    std::deque<AudioQueueBuffer*> queued;
    size_t offset = 0; // bytes of the front buffer played
    bool running = false;
    Counts counts;

    std::mutex pumpMu;
    std::condition_variable pumpWake;
    bool pumpStop = false;
    std::thread pump;
    // Bytes of this run consumed or skipped so far, compared with the device's Due().
    uint64_t taken = 0;

    // The device takes bytes: decoded from the queued buffers, zeros when none is queued. Buffers
    // played to their end go back to the owner's callback after the lock is let go.
    void Consume(uint8_t* out, size_t bytes) override {
        std::vector<AudioQueueBuffer*> done;
        const size_t samples = bytes / 2;
        std::vector<int16_t> pcm(samples, 0);
        {
            std::lock_guard<std::mutex> lk(m);
            size_t at = 0;
            while (at < samples) {
                if (queued.empty()) {
                    counts.silentSamples += samples - at;
                    break;
                }
                AudioQueueBuffer* b = queued.front();
                // One A-law byte makes one sample, so both limits are in the same unit. With 300
                // bytes queued and 1,024 samples wanted, 300 are decoded and the other 724 count
                // as silent. An empty buffer gives n = 0 and is finished at once by the test
                // below.
                const size_t n = std::min<size_t>(b->audioDataByteSize - offset, samples - at);
                ALawDecode(b->audioData.data() + offset, static_cast<int32_t>(n), pcm.data() + at);
                at += n;
                offset += n;
                counts.bytesPlayed += n;
                if (offset >= b->audioDataByteSize) {
                    queued.pop_front();
                    offset = 0;
                    ++counts.buffersPlayed;
                    done.push_back(b);
                }
            }
        }
        std::memcpy(out, pcm.data(), samples * 2);
        std::fill(out + samples * 2, out + bytes, 0);
        if (const auto tap = CurrentTap(); tap && *tap) (*tap)(out, bytes);
        // The callback may enqueue, which takes m. By now this chunk is complete, so a buffer
        // refilled here is heard in the next one at the earliest.
        for (AudioQueueBuffer* b : done)
            if (owner) callback(*owner, b);
    }

    // Clock-driven devices leave the taking to us: what came due since the last look.
    void runPump() {
        std::vector<uint8_t> chunk(kPumpChunkBytes);
        std::unique_lock<std::mutex> lk(pumpMu);
        while (!pumpStop) {
            // Due and Consume run without pumpMu, so stop can set its flag meanwhile.
            lk.unlock();
            const uint64_t due = device->Due();
            // If 200,000 bytes are due and none taken, taken jumps to 40,000 and the last 160,000
            // bytes (10 s) are played.
            if (due > taken + kMaxBacklogBytes) taken = due - kMaxBacklogBytes;
            while (due > taken) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), due - taken));
                Consume(chunk.data(), n);
                taken += n;
            }
            lk.lock();
            // The predicate is tested before sleeping, so a stop set while the lock was off is not
            // missed.
            pumpWake.wait_for(lk, kPumpPeriod, [this] { return pumpStop; });
        }
    }
};

AudioOutputQueue::AudioOutputQueue(std::shared_ptr<State> state) : state_(std::move(state)) {
    state_->owner = this;
}

std::unique_ptr<AudioOutputQueue> AudioOutputQueue::create(Callback callback) {
    auto s = std::make_shared<State>();
    s->callback = std::move(callback);
    s->device = MakePlayback(CurrentSoundDevice(), linearFormat());
    // An empty callback is refused as well, since Consume calls it without a test.
    if (!s->device || !s->callback) return nullptr;
    return std::unique_ptr<AudioOutputQueue>(new AudioOutputQueue(std::move(s)));
}

AudioOutputQueue::~AudioOutputQueue() {
    // The pump thread holds a plain reference to the state, so it must be joined before the state
    // goes.
    stop();
}

AudioQueueBuffer* AudioOutputQueue::allocateBuffer(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto b = std::make_unique<AudioQueueBuffer>();
    b->audioData.assign(capacity, 0);
    std::lock_guard<std::mutex> lk(state_->m);
    // Each buffer has its own heap block, so the pointer given out stays valid as the vector
    // grows.
    state_->owned.push_back(std::move(b));
    return state_->owned.back().get();
}

bool AudioOutputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard<std::mutex> lk(state_->m);
    // The size check keeps the decoder inside audioData. Consume reads the size again, so the
    // owner leaves a queued buffer alone until its callback. Buffers are accepted before start too
    // and wait for it.
    if (!buffer || !owns(state_->owned, buffer) || buffer->audioDataByteSize > buffer->capacity()) return false;
    state_->queued.push_back(buffer);
    return true;
}

bool AudioOutputQueue::start() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (s.running) return true;
    }
    if (s.device->Start(&s) != DeviceStatus::Ok) return false;
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.running = true;
    }
    s.taken = 0;
    // Reset before the new thread exists, so no lock is needed; the true left by an earlier stop
    // would end the pump at once.
    s.pumpStop = false;
    s.pump = std::thread([&s] { s.runPump(); });
    return true;
}

void AudioOutputQueue::stop() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.running) return;
        s.running = false;
    }
    {
        std::lock_guard<std::mutex> lk(s.pumpMu);
        s.pumpStop = true;
    }
    s.pumpWake.notify_all();
    // Joined without m, which the pump takes in Consume and a callback takes in enqueueBuffer.
    if (s.pump.joinable()) s.pump.join();
    s.device->Stop();
    // Cleared last, because a callback that ran during the join may still have enqueued a buffer.
    std::lock_guard<std::mutex> lk(s.m);
    s.queued.clear();
    s.offset = 0;
}

bool AudioOutputQueue::isRunning() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->running;
}

AudioOutputQueue::Counts AudioOutputQueue::counts() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->counts;
}

// ---- input

struct AudioInputQueue::State final : CaptureSink, std::enable_shared_from_this<AudioInputQueue::State> {
    AudioInputQueue* owner = nullptr; // main thread only
    Callback callback;
    Poster poster;
    std::unique_ptr<CaptureDevice> device;

    mutable std::mutex m;
    std::vector<std::unique_ptr<AudioQueueBuffer>> owned;
    std::deque<AudioQueueBuffer*> queued;
    bool running = false;
    uint64_t run = 0; // a new number at each start: work posted in an earlier run does nothing
    uint64_t dropped = 0;

    // Caller holds m.
    void handOnLocked(AudioQueueBuffer* b) {
        // Weak, so work waiting in the poster does not keep a destroyed queue's state alive.
        std::weak_ptr<State> weak = weak_from_this();
        const uint64_t at = run;
        // Posted with m held, and the work takes m itself: a poster that ran it inline would
        // deadlock.
        poster([weak, b, at] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard<std::mutex> lk(s->m);
                // Work posted in run 1 finds run = 2 after a stop and a start, and does nothing.
                // stop belongs on the poster's thread, so that it cannot come between this check
                // and the callback.
                if (!s->running || s->run != at) return;
            }
            if (s->owner) s->callback(*s->owner, b);
        });
    }

    void Deliver(const uint8_t* data, size_t bytes) override {
        const size_t samples = bytes / 2;
        std::vector<int16_t> pcm(samples);
        // Copied so that the encoder gets aligned samples; an odd last byte is left out.
        std::memcpy(pcm.data(), data, samples * 2);
        std::lock_guard<std::mutex> lk(m);
        if (!running) return;
        size_t at = 0;
        while (at < samples) {
            if (queued.empty()) {
                dropped += samples - at;
                break;
            }
            AudioQueueBuffer* b = queued.front();
            // The room left, at one byte a sample: of 200 samples, an empty buffer of 160 takes
            // 160 and is handed on; the other 40 go to the next buffer or are dropped.
            const size_t n = std::min<size_t>(b->capacity() - b->audioDataByteSize, samples - at);
            ALawEncode(pcm.data() + at, static_cast<int32_t>(n), b->audioData.data() + b->audioDataByteSize);
            b->audioDataByteSize += static_cast<uint32_t>(n);
            at += n;
            if (b->audioDataByteSize == b->capacity()) {
                queued.pop_front();
                handOnLocked(b);
            }
        }
    }
};

AudioInputQueue::AudioInputQueue(std::shared_ptr<State> state) : state_(std::move(state)) {
    state_->owner = this;
}

std::unique_ptr<AudioInputQueue> AudioInputQueue::create(Callback callback, Poster poster) {
    auto s = std::make_shared<State>();
    s->callback = std::move(callback);
    s->poster = std::move(poster);
    s->device = MakeCapture(CurrentSoundDevice(), linearFormat());
    if (!s->device || !s->callback || !s->poster) return nullptr;
    return std::unique_ptr<AudioInputQueue>(new AudioInputQueue(std::move(s)));
}

AudioInputQueue::~AudioInputQueue() {
    stop();
    state_->owner = nullptr;
}

AudioQueueBuffer* AudioInputQueue::allocateBuffer(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto b = std::make_unique<AudioQueueBuffer>();
    b->audioData.assign(capacity, 0);
    std::lock_guard<std::mutex> lk(state_->m);
    state_->owned.push_back(std::move(b));
    return state_->owned.back().get();
}

bool AudioInputQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard<std::mutex> lk(state_->m);
    if (!buffer || !owns(state_->owned, buffer)) return false;
    buffer->audioDataByteSize = 0; // filled from its start again
    state_->queued.push_back(buffer);
    return true;
}

bool AudioInputQueue::start() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (s.running) return true;
        // Set before the device starts, because Deliver throws samples away while running is
        // false; taken back if the start fails.
        s.running = true;
        ++s.run;
    }
    if (s.device->Start(&s) != DeviceStatus::Ok) {
        std::lock_guard<std::mutex> lk(s.m);
        s.running = false;
        return false;
    }
    return true;
}

void AudioInputQueue::flush() {
    std::lock_guard<std::mutex> lk(state_->m);
    // A front buffer with nothing in it stays queued, so a flush does not hand back zero bytes.
    if (!state_->running || state_->queued.empty() || state_->queued.front()->audioDataByteSize == 0) return;
    AudioQueueBuffer* b = state_->queued.front();
    state_->queued.pop_front();
    state_->handOnLocked(b);
}

void AudioInputQueue::stop() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.running) return;
        s.running = false;
    }
    // Called without m, which Deliver takes: a Stop that waited for a delivery in progress would
    // otherwise hang.
    s.device->Stop();
    std::lock_guard<std::mutex> lk(s.m);
    s.queued.clear();
}

bool AudioInputQueue::isRunning() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->running;
}

uint64_t AudioInputQueue::droppedSamples() const {
    std::lock_guard<std::mutex> lk(state_->m);
    return state_->dropped;
}

} // namespace vq::sound
