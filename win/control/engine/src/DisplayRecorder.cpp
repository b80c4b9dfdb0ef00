// The recorder's part of the display thread: snapshot and record requests, the audio recording
// list flag kept in step each pass, and the recording and snapshot steps after a frame is shown,
// all through DisplayRecording. Request blocks are the display thread's to free.
#include <cstdlib>

#include "engine/PlayerSurface.h"
#include "engine/SoundPlayer.h"

void CCamPlayerSurface::syncRecordingContext() {
    recording_.SetContext({controlWindow_ ? controlWindow_->m_hWnd : nullptr, paneCount_, sessionStates_,
                           RecordingSourceOf(soundPlayer_)});
}

void CCamPlayerSurface::onSnapshotRequest(FileRequestRecord* block) {
    syncRecordingContext();
    recording_.OnSnapshotRequest(block);
    free(block);
}

void CCamPlayerSurface::onRecordStartRequest(FileRequestRecord* block) {
    syncRecordingContext();
    recording_.OnRecordStartRequest(block);
    free(block);
}

void CCamPlayerSurface::onRecordStopRequest() {
    syncRecordingContext();
    recording_.OnRecordStopRequest();
}

// Each pass: the sound player's recording list slot follows its calls, so it is read again.
void CCamPlayerSurface::keepAudioRecordingFlag() {
    syncRecordingContext();
    recording_.OnPass();
}

// After a frame decoded (the caller holds the pane mutex); rendered is NULL when nothing could be.
void CCamPlayerSurface::recordAndSnapshot(int32_t paneIndex, const FifoNode* frame, const uint8_t* rendered,
                                          int32_t width, int32_t height) {
    const VDEC_HANDLE decoder = decoders_ ? decoders_[paneIndex] : nullptr;
    recording_.OnFrameShown(paneIndex, frame, decoder, VDEC_OK, rendered, width, height);
}

void CCamPlayerSurface::endRecording() {
    syncRecordingContext();
    recording_.OnThreadEnd();
}
