// The live view's listening and talking: the output queue fed from the audio buffer that the audio
// thread fills from the stream's receiver, the input queue whose buffers go to the camera, the
// walkie-talkie mute, the camera's audio requests and the recorder's audio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/video/VQVideoViewController.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

namespace {
// Carries sound both ways between the camera and the Mac's sound devices. For listening, a receive
// thread appends each block from the transmission object to a shared audio buffer and the output
// queue's callback drains it; both move its positions only under audioMutex. For talking, the
// input queue's callback passes each captured buffer straight to the transmission object.
// Listening starts only after the camera request was accepted, with the thread last, and it ends
// in the opposite order to playing: thread first, then queue. The camera's answers arrive later,
// matched by tag, and a failed enable takes the listening down again.
constexpr double kAudioRequestSec = 15.0;
constexpr const char* kAudioEnableKey = "CONFIG_AUDIO_ENABLE";
constexpr const char* kAudioEnableTag = "configureAudioEnable";
constexpr const char* kAudioDisableTag = "configureAudioDisable";

bool tagIs(const sdk::Value& tag, const char* text) {
    const auto t = sdk::valueText(tag);
    return t && *t == text;
}
} // namespace

// ---- the callbacks and the thread

void audioOutputCallback(AudioPath* paraOut, sound::AudioOutputQueue* queue, sound::AudioQueueBuffer* buffer) {
    if (!paraOut || !buffer) return;
    std::unique_lock<std::mutex> lk(paraOut->audioMutex, std::try_to_lock);
    // The audio system is never kept waiting: a busy buffer plays silence.
    const int32_t waiting = lk.owns_lock() ? paraOut->audioBuf->writePos - paraOut->audioBuf->readPos : 0;
    // A missed lock also gives 0 here, so the positions are not touched without the mutex.
    if (waiting <= 0) {
        // The length of the silence is the size left from the buffer's last use: after a fill of
        // 320 bytes, 320 zero bytes play.
        std::fill_n(buffer->audioData.begin(), std::min(buffer->audioDataByteSize, buffer->capacity()), uint8_t{0});
    } else {
        // With 5000 bytes waiting and room for 2000, 2000 are copied, readPos moves on by 2000 and
        // 3000 stay for the next callback.
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(waiting), buffer->capacity());
        std::memcpy(buffer->audioData.data(), paraOut->audioBuf->data + paraOut->audioBuf->readPos, n);
        buffer->audioDataByteSize = n;
        paraOut->audioBuf->readPos += static_cast<int32_t>(n);
    }
    // Released before the buffer goes back, so the receive thread can append while the queue is at
    // work.
    if (lk.owns_lock()) lk.unlock();
    if (queue) queue->enqueueBuffer(buffer);
}

void audioInputCallback(sdk::TransmissionOp* paraIn, sound::AudioInputQueue* queue, sound::AudioQueueBuffer* buffer) {
    if (!buffer) return;
    // An empty capture is not sent, but its buffer still goes back below, or the queue would have
    // one fewer to fill.
    if (paraIn && buffer->audioDataByteSize > 0) paraIn->sendAudio(buffer->audioData.data(), buffer->audioDataByteSize);
    if (queue) queue->enqueueBuffer(buffer);
}

// Both arguments are shared pointers held by value, so the path and the receiver stay alive for a
// thread that has been detached.
void audioReceiveThread(std::shared_ptr<AudioPath> p, std::shared_ptr<sdk::TransmissionOp> receiver) {
    {
        // Starts from an empty buffer, so sound left from an earlier listen is not played.
        std::lock_guard<std::mutex> g(p->audioMutex);
        p->audioBuf->readPos = p->audioBuf->writePos = 0;
    }
    // The block is the thread's own, also when a stop leaves the thread to end by itself.
    std::vector<uint8_t> block(kAudioReceiveBlockBytes);
    while (p->audioThreadShouldRun.load()) {
        // While muted, the buffer is emptied on each pass, so old sound does not play when the
        // mute ends. A null receiver idles here too until the thread is told to stop.
        if (p->isAudioShouldStopPlay.load() || !receiver) {
            {
                std::lock_guard<std::mutex> g(p->audioMutex);
                p->audioBuf->readPos = p->audioBuf->writePos = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kMutedPassMs));
            continue;
        }
        uint32_t length = 0, timeStamp = 0;
        uint16_t sequence = 0;
        // A failed receive goes back to the loop condition, which is where a stop is noticed.
        if (!receiver->receiveAudio(block.data(), &length, &timeStamp, &sequence)) continue;
        length = std::min<uint32_t>(length, kAudioReceiveBlockBytes);
        ++p->packetsReceived;
        // The recorder gets the block before the playback buffer does, so a block dropped from
        // playback is still recorded.
        if (p->recording) p->recording->appendAudio(block.data(), static_cast<int32_t>(length), sequence);
        {
            std::lock_guard<std::mutex> g(p->audioMutex);
            // On -1 the buffer is emptied, which gives up both the waiting sound and this block;
            // the next block starts at position 0.
            if (appendData(p->audioBuf, block.data(), static_cast<int32_t>(length)) == -1) {
                p->audioBuf->readPos = p->audioBuf->writePos = 0;
                ++p->packetsDropped;
            }
        }
        if (p->afterReceive) p->afterReceive();
    }
    // Must stay the last step: endAudioThreadAndOutput reads this flag to choose between join and
    // detach, and listen refuses to start while it is set.
    p->audioThreadIsPlay = false;
}

// ---- listening

void VQVideoViewController::initAudio() {
    // The input callback holds the outer pointer of paraIn_, so changing what it points to also
    // reaches an input queue that was created earlier.
    audio_->recording = recording_;
    *paraIn_ = transmissionOperation_;
}

// True means that the request was accepted and the thread started, not that the camera has agreed;
// its answer comes to the two general configuration handlers.
bool VQVideoViewController::listen() {
    // A detached thread keeps this flag set until it ends, so listening cannot begin again before
    // then.
    if (audio_->audioThreadIsPlay.load()) return false;
    if (!termDevice_) return false;
    initAudio();
    // The callback captures this copy rather than the view, so the path lives as long as the queue
    // may call back.
    std::shared_ptr<AudioPath> paraOut = audio_;
    auto queue = sound::AudioOutputQueue::create([paraOut](sound::AudioOutputQueue& q, sound::AudioQueueBuffer* b) {
        audioOutputCallback(paraOut.get(), &q, b);
    });
    if (!queue) {
        std::fprintf(stderr, "live view: no sound output device\n");
        return false;
    }
    for (int i = 0; i < kPlayQueueBuffers; ++i) {
        sound::AudioQueueBuffer* b = queue->allocateBuffer(kAudioQueueBufferBytes);
        if (!b) return false;
        // This full size is also the length of the silence played until a fill with real sound
        // changes it.
        b->audioDataByteSize = kAudioQueueBufferBytes;
        queue->enqueueBuffer(b);
    }
    const sdk::Dict request{{kAudioEnableKey, sdk::Value("yes")}};
    sdk::SdkError error = 0;
    if (!termDevice_->setGeneralConfig(&request, kAudioRequestSec, sdk::Value(kAudioEnableTag), &error)) {
        handleTermDeviceError(error);
        return false; // the queue goes with this scope
    }
    // Moved into the member first, because startAudioSession starts playQueue_.
    playQueue_ = std::move(queue);
    startAudioSession();
    // Received blocks now reach the recorder, so it need not fill in silence; stopListen turns the
    // filling on again.
    if (isVideoRecordInRuning_) recording_->setSilenceFilling(false);
    // Both flags before the thread exists, so that a stop right after the start ends it.
    audio_->audioThreadShouldRun = true;
    audio_->audioThreadIsPlay = true;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (audioReceiveThread_.joinable()) audioReceiveThread_.join(); // an earlier one that has ended
    audioReceiveThread_ = std::thread(audioReceiveThread, audio_, transmissionOperation_);
    return true;
}

void VQVideoViewController::startAudioSession() {
    if (playQueue_ && playQueue_->start()) {
        isAudioPlayInRuning_ = true;
        if (videoListenFlagImage) videoListenFlagImage->setHidden(false);
    }
}

void VQVideoViewController::stopAudioSession() {
    endAudioThreadAndOutput();
    isAudioPlayInRuning_ = false;
    if (videoListenFlagImage) videoListenFlagImage->setHidden(true);
}

// Blocks the caller for at most kAudioThreadStopSteps times kAudioThreadStopStepMs, and returns
// earlier once the thread clears its flag.
void VQVideoViewController::endAudioThreadAndOutput() {
    if (audio_->audioThreadIsPlay.load()) {
        audio_->audioThreadShouldRun = false;
        // A receive in progress ends within its own wait (at most 1 s).
        for (int i = 0; i < kAudioThreadStopSteps && audio_->audioThreadIsPlay.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(kAudioThreadStopStepMs));
    }
    if (audioReceiveThread_.joinable()) {
        // Joining a thread that is still in a receive would block without a limit, so it is
        // detached and its own shared pointers keep its data alive.
        if (audio_->audioThreadIsPlay.load()) {
            audioReceiveThread_.detach();
            std::fprintf(stderr, "live view: the audio thread did not stop within %d ms; left to end\n",
                         kAudioThreadStopStepMs * kAudioThreadStopSteps);
        } else {
            audioReceiveThread_.join();
        }
    }
    if (playQueue_) {
        playQueue_->stop();
        playQueue_.reset();
    }
}

// False means only that the request to the camera was refused; the sound on this side has stopped
// by then.
bool VQVideoViewController::stopListen() {
    if (!audio_->audioThreadIsPlay.load()) return true;
    if (isVideoRecordInRuning_) recording_->setSilenceFilling(true);
    stopAudioSession();
    if (!termDevice_) return true;
    const sdk::Dict request{{kAudioEnableKey, sdk::Value("no")}};
    sdk::SdkError error = 0;
    if (!termDevice_->setGeneralConfig(&request, kAudioRequestSec, sdk::Value(kAudioDisableTag), &error)) {
        handleTermDeviceError(error);
        return false;
    }
    return true;
}

// Stops the sound on this side only; unlike stopListen it sends the camera no request.
void VQVideoViewController::stopAudioOutput() {
    stopAudioSession();
}

void VQVideoViewController::onSetTermGeneralConfigSuccess(const sdk::TermDeviceRef& device, const sdk::Value& tag) {
    // A matching tag is known to hold text, which is why it can be dereferenced in the relay call.
    if (tagIs(tag, kVideoPropertyTag) || tagIs(tag, kAudioPropertyTag))
        relayGeneralConfigSet(device, *sdk::valueText(tag), true, 0);
    else if (tagIs(tag, kAudioEnableTag))
        tell("enableAudioSpeakSuccess:", [this](auto& d) { d.enableAudioSpeakSuccess(this); });
    else if (tagIs(tag, kAudioDisableTag))
        tell("disableAudioSpeakSuccess:", [this](auto& d) { d.disableAudioSpeakSuccess(this); });
}

void VQVideoViewController::onSetTermGeneralConfigFail(const sdk::TermDeviceRef& device, const sdk::Value& tag,
                                                       int64_t error) {
    if (tagIs(tag, kVideoPropertyTag) || tagIs(tag, kAudioPropertyTag)) {
        relayGeneralConfigSet(device, *sdk::valueText(tag), false, error);
    } else if (tagIs(tag, kAudioEnableTag)) {
        // listen had already started the queue and the thread before this answer came, so they are
        // taken down here. A failed disable needs no such step, as stopListen ended them before
        // asking.
        stopAudioSession();
        tell("enableAudioSpeakFail:", [this](auto& d) { d.enableAudioSpeakFail(this); });
    } else if (tagIs(tag, kAudioDisableTag)) {
        tell("disableAudioSpeakFail:", [this](auto& d) { d.disableAudioSpeakFail(this); });
    }
}

// ---- talking

void VQVideoViewController::startAudioRecordingSession() {
    // Done even when capture is already running, so that its callback sends through the current
    // transmission object.
    initAudio();
    if (recordQueue_) return; // already capturing
    // The view owns the queue, so a strong reference in the queue's callback would keep both alive
    // for ever.
    std::weak_ptr<VQVideoViewController> self = weak_from_this();
    std::shared_ptr<std::shared_ptr<sdk::TransmissionOp>> paraIn = paraIn_;
    auto queue = sound::AudioInputQueue::create(
        [paraIn](sound::AudioInputQueue& q, sound::AudioQueueBuffer* b) { audioInputCallback(paraIn->get(), &q, b); },
        [self](std::function<void()> work) { ui::appkit::performOnMainThread(self, std::move(work)); });
    if (!queue) return;
    for (int i = 0; i < kRecordQueueBuffers; ++i)
        queue->enqueueBuffer(queue->allocateBuffer(kAudioQueueBufferBytes));
    if (!queue->start()) return; // talking stays off, without a message
    recordQueue_ = std::move(queue);
    isAudioRecordInRuning_ = true;
}

void VQVideoViewController::stopAudioRecordingSession() {
    if (recordQueue_) {
        recordQueue_->flush();
        recordQueue_->stop();
        recordQueue_.reset();
    }
    isAudioRecordInRuning_ = false;
}

// Leaves listening on and clears a walkie-talkie mute, so both directions run together.
void VQVideoViewController::speak() {
    startAudioRecordingSession();
    if (videoSpeakFlagImage) videoSpeakFlagImage->setHidden(false);
    audio_->isAudioShouldStopPlay = false;
}

void VQVideoViewController::stopSpeak() {
    stopAudioRecordingSession();
    if (videoSpeakFlagImage) videoSpeakFlagImage->setHidden(true);
    audio_->isAudioShouldStopPlay = false;
}

void VQVideoViewController::speakInWalkieTalkieFormat() {
    startAudioRecordingSession();
    if (videoSpeakFlagImage) videoSpeakFlagImage->setHidden(false);
    // Only running playback is muted; the thread and the queue keep going, so the sound can return
    // without a new camera request.
    if (isAudioPlayInRuning_) {
        if (videoListenFlagImage) videoListenFlagImage->setHidden(true);
        audio_->isAudioShouldStopPlay = true;
    }
}

void VQVideoViewController::stopSpeakInWalkieTalkieFormat() {
    stopAudioRecordingSession();
    if (videoSpeakFlagImage) videoSpeakFlagImage->setHidden(true);
    if (isAudioPlayInRuning_) {
        if (videoListenFlagImage) videoListenFlagImage->setHidden(false);
        audio_->isAudioShouldStopPlay = false;
    } else if (videoListenFlagImage) {
        videoListenFlagImage->setHidden(true);
    }
}

void VQVideoViewController::stopListeningTalkingAndRecording() {
    // The second test catches a receive thread that runs although the output queue did not start,
    // which leaves isAudioPlayInRuning_ false.
    if (isAudioPlayInRuning_ || audio_->audioThreadIsPlay.load()) stopAudioOutput();
    if (isAudioRecordInRuning_) stopSpeak();
    stopRecordWhenRunning();
}

} // namespace vq::app
