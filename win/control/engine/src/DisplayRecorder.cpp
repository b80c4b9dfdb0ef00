// The recorder's part of the display thread: snapshot and record requests, the audio recording
// list flag kept in step each pass, and the recording and snapshot steps after a frame is shown.
// AVI recording and JPEG snapshots are not built yet: snapshot and record starts are refused with
// -1 (so that the control's waiting call returns), no AVI stream is ever open, and a shown frame is
// neither recorded nor written as a picture.
#include <cstdlib>

#include "engine/EngineMessages.h"
#include "engine/PlayerSurface.h"

void CCamPlayerSurface::onSnapshotRequest(FileRequestRecord* block) {
    free(block);
    replyToControl(RPL_SNAPSHOT, -1);
}

void CCamPlayerSurface::onRecordStartRequest(FileRequestRecord* block) {
    free(block);
    replyToControl(RPL_RECORD, -1);
}

void CCamPlayerSurface::onRecordStopRequest() {}

void CCamPlayerSurface::keepAudioRecordingFlag() {}

void CCamPlayerSurface::recordAndSnapshot(int32_t, const FifoNode*, const uint8_t*, int32_t, int32_t) {}
