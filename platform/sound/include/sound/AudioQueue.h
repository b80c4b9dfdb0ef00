// Audio queues of G.711 A-law at 8,000 samples per second, mono, over the same sound devices as
// the DirectSound layer (the VQ_SOUND_DEVICE choice, the null device's clock, its capture source
// and the playback tap): the owner enqueues buffers of A-law bytes; the output queue plays each
// (decoded to 16-bit for the device) for bytes / 8,000 s of the device's clock and hands it back
// to its callback on the queue's own thread; the input queue fills each with captured sound
// (encoded to A-law) and hands the full buffer to its callback where the owner's poster runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sound/SoundSwitches.h"

namespace vq::sound {

inline constexpr uint32_t kALawSampleRate = 8000;

struct AudioQueueBuffer {
    std::vector<uint8_t> audioData; // its capacity is its size
    uint32_t audioDataByteSize = 0; // the bytes it holds
    uint32_t capacity() const { return static_cast<uint32_t>(audioData.size()); }
};

class AudioOutputQueue {
public:
    // Runs on the queue's own thread for each buffer played to its end; it refills the buffer
    // and enqueues it again (or not).
    using Callback = std::function<void(AudioOutputQueue& queue, AudioQueueBuffer* buffer)>;
    // Null when the device cannot be made.
    VQ_SOUND_API static std::unique_ptr<AudioOutputQueue> create(Callback callback);
    // Disposes: stops at once and frees the buffers.
    VQ_SOUND_API ~AudioOutputQueue();
    AudioOutputQueue(const AudioOutputQueue&) = delete;
    AudioOutputQueue& operator=(const AudioOutputQueue&) = delete;

    // A buffer the queue owns; null for a capacity of 0.
    VQ_SOUND_API AudioQueueBuffer* allocateBuffer(uint32_t capacity);
    // False for a buffer of another queue, or one holding more bytes than it has room for.
    VQ_SOUND_API bool enqueueBuffer(AudioQueueBuffer* buffer);
    VQ_SOUND_API bool start();
    // At once: what is queued is dropped and no callback runs after it returns.
    VQ_SOUND_API void stop();
    VQ_SOUND_API bool isRunning() const;

    struct Counts {
        uint64_t buffersPlayed = 0;
        uint64_t bytesPlayed = 0;   // A-law bytes played from buffers
        uint64_t silentSamples = 0; // samples the device took while nothing was queued
    };
    VQ_SOUND_API Counts counts() const;

    struct State;

private:
    explicit AudioOutputQueue(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class AudioInputQueue {
public:
    // Runs where the poster runs it, for each filled buffer (or the part-filled one a flush hands
    // back); it sends the bytes and enqueues the buffer again.
    using Callback = std::function<void(AudioInputQueue& queue, AudioQueueBuffer* buffer)>;
    // Hands work to the thread the callbacks belong on (the main run loop), without waiting.
    using Poster = std::function<void(std::function<void()> work)>;
    VQ_SOUND_API static std::unique_ptr<AudioInputQueue> create(Callback callback, Poster poster);
    VQ_SOUND_API ~AudioInputQueue();
    AudioInputQueue(const AudioInputQueue&) = delete;
    AudioInputQueue& operator=(const AudioInputQueue&) = delete;

    VQ_SOUND_API AudioQueueBuffer* allocateBuffer(uint32_t capacity);
    VQ_SOUND_API bool enqueueBuffer(AudioQueueBuffer* buffer);
    VQ_SOUND_API bool start();
    // Hands back the buffer being filled with what it holds.
    VQ_SOUND_API void flush();
    // At once: no callback runs after it returns, also none already posted.
    VQ_SOUND_API void stop();
    VQ_SOUND_API bool isRunning() const;
    // Samples captured while no buffer was queued, dropped.
    VQ_SOUND_API uint64_t droppedSamples() const;

    struct State;

private:
    explicit AudioInputQueue(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace vq::sound
