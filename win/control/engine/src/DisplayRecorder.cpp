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

// After a frame was shown, with the pane's locks let go: the AVI and JPEG writes happen here.
void CCamPlayerSurface::finishShownFrame(ShownFrame& frame) {
    if (frame.node) {
        const uint8_t* picture = frame.snapshot.empty() ? nullptr : frame.snapshot.data();
        recording_.OnFrameShown(frame.paneIndex, frame.node, frame.keyFrame, VDEC_OK, picture, frame.width,
                                frame.height);
        free(frame.node->data);
        free(frame.node);
    }
    frame.node = nullptr;
    frame.snapshot.clear();
}

void CCamPlayerSurface::endRecording() {
    syncRecordingContext();
    recording_.OnThreadEnd();
}
