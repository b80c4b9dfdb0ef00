/*
 * Answers the control's snapshot and recording requests and feeds shown frames to the recorder. A
 * record start is answered at once, while a snapshot stays pending until its pane next shows a
 * frame or the thread ends. The window, pane count, session records and audio source come from the
 * context, which must be current before a request or pass is handled.
 */
#include "engine/DisplayRecording.h"

#include "PostBox/PostBox.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/SoundPlayer.h"
#include "media/JpegSave.h"

namespace {
constexpr char kLogPrefix[] = "DisplayProc-";
constexpr int32_t kReplyDone = 0;
constexpr int32_t kReplyFailed = -1;
} // namespace

RecordingAudioSource RecordingSourceOf(const CDirectSoundPlayer* player) {
    if (!player) return RecordingAudioSource{nullptr, nullptr};
    return RecordingAudioSource{player->RecordingMutex(), player->RecordingListSlot()};
}

DisplayRecording::~DisplayRecording() {
    recorder_.Stop(audio());
}

// Going through intptr_t keeps the sign, so -1 arrives as -1 when the receiver narrows it to 32
// bits. Without a control window there is no one to answer.
void DisplayRecording::reply(uint32_t code, int32_t result) const {
    if (!context_.controlWindow) return;
    if (!LocalPostMessage(context_.controlWindow, code, static_cast<WPARAM>(static_cast<intptr_t>(result)), 0, nullptr,
                          0, 0, 0))
        LogMessage("%s reply %u could not be posted", kLogPrefix, code);
}

bool DisplayRecording::paneInRange(int32_t paneIndex) const {
    return paneIndex >= 0 && paneIndex < context_.paneCount;
}

// Null stands for no audio source, as when there is no sound player.
const RecordingAudioSource* DisplayRecording::audio() const {
    return context_.audio.recordingList ? &context_.audio : nullptr;
}

void DisplayRecording::OnSnapshotRequest(const FileRequestRecord* block) {
    // A second request is refused while one is pending, and the first stays in force.
    if (snapshotPending_ || !block || !block->fileName[0] || !paneInRange(block->paneIndex)) {
        reply(RPL_SNAPSHOT, kReplyFailed);
        return;
    }
    snapshotPending_ = true;
    snapshotPane_ = block->paneIndex;
    // The name is copied because the display thread frees the block right after this call.
    CopyText(snapshotFileName_, block->fileName);
}

void DisplayRecording::OnRecordStartRequest(const FileRequestRecord* block) {
    if (recorder_.IsRecording() || !block || !paneInRange(block->paneIndex) || !context_.sessionStates) {
        reply(RPL_RECORD, kReplyFailed);
        return;
    }
    // The pane index was checked above, so it can select a session record here.
    const int32_t result = recorder_.Start(block->paneIndex, block->fileName, block->reserved[0],
                                           &context_.sessionStates[block->paneIndex]);
    reply(RPL_RECORD, result == 0 ? kReplyDone : kReplyFailed);
}

void DisplayRecording::OnRecordStopRequest() {
    recorder_.Stop(audio());
}

void DisplayRecording::OnThreadEnd() {
    // A snapshot still waiting for its frame is refused, so the control is not left without an
    // answer.
    if (snapshotPending_) {
        snapshotPending_ = false;
        reply(RPL_SNAPSHOT, kReplyFailed);
    }
    recorder_.Stop(audio());
}

void DisplayRecording::OnPass() {
    recorder_.KeepAudioFlagInStep(audio());
}

void DisplayRecording::OnFrameShown(int32_t paneIndex, const FifoNode* frame, VDEC_HANDLE decoder, int32_t decodeResult,
                                    const uint8_t* picture, int32_t paneWidth, int32_t paneHeight) {
    VDecodeFrameInfo info{};
    // The tests run left to right, so the decoder is queried only for a frame that will be
    // recorded.
    const bool key = decodeResult == VDEC_OK && recorder_.VideoStreamOpen() && paneIndex == recorder_.PaneIndex() &&
                     QueryVideoFrameInfoEx(decoder, &info) == VDEC_OK && info.keyFrame != 0;
    OnFrameShown(paneIndex, frame, key, decodeResult, picture, paneWidth, paneHeight);
}

void DisplayRecording::OnFrameShown(int32_t paneIndex, const FifoNode* frame, bool keyFrame, int32_t decodeResult,
                                    const uint8_t* picture, int32_t paneWidth, int32_t paneHeight) {
    // A frame that failed to decode leaves a pending snapshot waiting for the next good one.
    if (decodeResult != VDEC_OK) return;
    if (recorder_.VideoStreamOpen() && paneIndex == recorder_.PaneIndex())
        recorder_.WriteFrame(frame, keyFrame, audio());
    if (!snapshotPending_ || paneIndex != snapshotPane_) return;
    // Stands when there is no picture, so the request is answered as failed rather than left
    // pending.
    int32_t result = JPEGSAVE_ERR_ARG;
    if (picture) result = YUV420PToJpegFile(snapshotFileName_, picture, paneWidth, paneHeight, 0);
    if (result != JPEGSAVE_OK) LogMessage("%s snapshot failed: %s", kLogPrefix, JpegSaveErrorName(result));
    // Cleared on success and failure alike, so one request gets one reply and the next can be
    // accepted.
    snapshotPending_ = false;
    reply(RPL_SNAPSHOT, result == JPEGSAVE_OK ? kReplyDone : kReplyFailed);
}
