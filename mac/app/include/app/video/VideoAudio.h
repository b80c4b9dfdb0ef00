#pragma once
// What the live view's listening shares with its audio thread and the output queue's callback:
// the audio buffer behind its mutex and the flags both threads read; and the two queue callbacks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "app/video/RtpBuffer.h"
#include "app/video/VideoRecording.h"
#include "session/TransmissionOp.h"
#include "sound/AudioQueue.h"

namespace vq::app {

inline constexpr uint32_t kAudioQueueBufferBytes = 1024;
inline constexpr int kPlayQueueBuffers = 2;
inline constexpr int kRecordQueueBuffers = 3;
inline constexpr size_t kAudioReceiveBlockBytes = 2048;
// How a stop waits for the audio thread, in steps of the handshake.
inline constexpr int kAudioThreadStopStepMs = 50;
inline constexpr int kAudioThreadStopSteps = 40;
// The pause of the audio thread while walkie-talkie speech mutes it.
inline constexpr int kMutedPassMs = 10;

struct AudioPath {
    AudioPath() : audioBuf(allocRtpBuffer()) {}
    ~AudioPath() { destroyRtpBuffer(audioBuf); }
    AudioPath(const AudioPath&) = delete;
    AudioPath& operator=(const AudioPath&) = delete;

    RtpBuffer* audioBuf;
    std::mutex audioMutex; // the buffer's positions and data
    std::atomic<bool> audioThreadShouldRun{false};
    std::atomic<bool> audioThreadIsPlay{false}; // cleared by the thread as its last act
    std::atomic<bool> isAudioShouldStopPlay{false};
    std::shared_ptr<RecordingSink> recording;
    std::atomic<uint64_t> packetsReceived{0};
    std::atomic<uint64_t> packetsDropped{0}; // did not fit: the buffer was emptied
    std::function<void()> afterReceive;      // tests: runs on the thread after each packet
};

// The output queue asks for its next buffer: zeros at the buffer's byte count when the mutex is
// busy or nothing waits, else up to 1,024 waiting bytes; then the buffer goes back in.
void audioOutputCallback(AudioPath* paraOut, sound::AudioOutputQueue* queue, sound::AudioQueueBuffer* buffer);
// A captured buffer goes to the camera through the stream's receiver, then back in.
void audioInputCallback(sdk::TransmissionOp* paraIn, sound::AudioInputQueue* queue, sound::AudioQueueBuffer* buffer);
// The audio thread's body.
void audioReceiveThread(std::shared_ptr<AudioPath> path, std::shared_ptr<sdk::TransmissionOp> receiver);

} // namespace vq::app
