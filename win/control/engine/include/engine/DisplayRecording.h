// The display thread's recording and snapshot steps: requests 7 (snapshot), 8 (record start) and 9
// (record stop), the audio recording list flag kept in step on every pass, and the recording and
// snapshot steps after a frame has been decoded and rendered. Replies go to the control window
// through PostBox: RPL_SNAPSHOT and RPL_RECORD with 0 (done) or -1 (failed or refused) as wParam.
// Used by the display thread alone; request blocks stay the caller's, which frees them.
#pragma once

#include <cstdint>

#include "engine/AviRecorder.h"
#include "engine/EngineRecords.h"
#include "engine/FifoList.h"
#include "media/VDecode.h"

class CDirectSoundPlayer;

// The sound player's recording mutex and its current recording-list slot; none (both NULL)
// without a player.
RecordingAudioSource RecordingSourceOf(const CDirectSoundPlayer* player);

struct DisplayRecordingContext {
    HWND controlWindow;                // reply queue
    int32_t paneCount;                 // request pane indexes are checked against it
    SessionStateRecord* sessionStates; // one per pane
    // The sound player's recording mutex and audio recording list slot; recordingList NULL when
    // there is no sound player (no audio is recorded then).
    RecordingAudioSource audio;
};

class DisplayRecording {
public:
    DisplayRecording() = default;
    // Ends a running recording (the file is completed).
    ~DisplayRecording();
    DisplayRecording(const DisplayRecording&) = delete;
    DisplayRecording& operator=(const DisplayRecording&) = delete;

    void SetContext(const DisplayRecordingContext& context) { context_ = context; }
    // The sound player's recording mutex and list slot as they are now (the player's slot changes
    // with each call); read by every later step.
    void SetAudioSource(const RecordingAudioSource& audio) { context_.audio = audio; }

    // REQ_SNAPSHOT: refused (-1) while one is pending, without a block or a file name, or for a pane
    // index outside the pane count; else remembered for the next decoded frame of that pane (no reply yet).
    void OnSnapshotRequest(const FileRequestRecord* block);
    // REQ_RECORD_START: refused (-1) while recording, without a block or for a pane index outside
    // the pane count; else the recorder's start, replied 0 or -1. The block's first reserved word
    // is the frame rate (below 1: the answer's).
    void OnRecordStartRequest(const FileRequestRecord* block);
    // REQ_RECORD_STOP: ends the recording; no reply.
    void OnRecordStopRequest();
    // Every pass of the display thread: the audio copy bit follows the open video stream.
    void OnPass();
    // The display thread ends: a pending snapshot is answered -1 (its frame will not come), a
    // running recording is completed.
    void OnThreadEnd();

    // Steps 4 and 5 of showing a frame of paneIndex, after decoder gave decodeResult for it and
    // picture was rendered at the pane size (NULL when nothing could be rendered). Only a frame that
    // decoded (VDEC_OK) counts: it is written when it belongs to the recorded pane and a video
    // stream is open (whether or not it was rendered), and a snapshot pending for the pane is
    // written from the rendered picture and replied (-1 without one). A frame that failed to
    // decode leaves the snapshot pending.
    void OnFrameShown(int32_t paneIndex, const FifoNode* frame, VDEC_HANDLE decoder, int32_t decodeResult,
                      const uint8_t* picture, int32_t paneWidth, int32_t paneHeight);
    // The same with the decoder's key flag for the frame, asked while the decoder was held: what
    // the display thread calls after it let the pane's locks go, with its own copy of the picture.
    void OnFrameShown(int32_t paneIndex, const FifoNode* frame, bool keyFrame, int32_t decodeResult,
                      const uint8_t* picture, int32_t paneWidth, int32_t paneHeight);

    bool SnapshotPending() const { return snapshotPending_; }
    int32_t SnapshotPane() const { return snapshotPane_; }
    const AviRecorder& Recorder() const { return recorder_; }

private:
    void reply(uint32_t code, int32_t result) const;
    bool paneInRange(int32_t paneIndex) const;
    const RecordingAudioSource* audio() const;

    DisplayRecordingContext context_{};
    AviRecorder recorder_;
    bool snapshotPending_ = false;
    int32_t snapshotPane_ = 0;
    char snapshotFileName_[kFileNameSize] = {};
};
