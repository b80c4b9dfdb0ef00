// The AVI recorder of the display thread: one pane's compressed video, as received, with the
// camera's A-law audio interleaved by presentation ticks and gaps filled with A-law silence. A plain
// object without threads, driven by the display thread (or a test): start, one write per decoded
// frame, the audio flag each pass, stop.
//
// Only key frames carry AVIIF_KEYFRAME in the index (the first frame written always is one). The
// audio write position and the audio stream's length count samples (A-law bytes). When a write
// fails (the file reached its size limit or the disk refused), nothing more is written until the
// recording stops, the positions stay at the last whole write and the file still closes valid.
#pragma once

#include <cstdint>

#include "engine/EngineRecords.h"
#include "engine/FifoList.h"
#include "media/AVIFile.h"
#include "media/VDecode.h"

// Where the recorder finds the camera's audio: the sound player's recording mutex and the slot of
// the pane's audio recording list, which the audio receive thread makes, fills and destroys.
struct RecordingAudioSource {
    HANDLE recordingMutex;    // guards the slot and the list's flag
    FifoList** recordingList; // the slot; it may hold NULL
};

// Bit 0 of the audio recording list's flag: the audio receive thread copies audio frames into the
// list only while it is set.
constexpr int32_t kAudioCopyRequestBit = 0x1;

// A-law at 8000 samples per second, one byte a sample.
constexpr uint32_t kAlawSampleRate = 8000;
constexpr uint8_t kAlawSilenceByte = 0xD5;
constexpr int32_t kAlawSilenceBytes = 1024; // one silence write: 128 ms
constexpr double kAlawSilenceMs = 128.0;

// Milliseconds that byteCount A-law bytes play (byteCount x 1000 / 8000, truncated).
uint32_t AlawDurationMs(uint32_t byteCount);

// Counters of one recording; cleared by Start.
struct AviRecorderStats {
    uint32_t framesBeforeKey;    // decoded before the first key frame: not written
    uint32_t videoFramesWritten; // video chunks in the file
    uint32_t keyFramesWritten;   // of those, flagged AVIIF_KEYFRAME
    uint32_t audioFramesWritten; // camera audio frames in the file
    uint32_t audioFramesDropped; // too old for the video they would join
    uint32_t silenceWrites;      // 1024-byte silence chunks in the file
    uint32_t writeFailures;      // 0 or 1: after a failure nothing more is written
};

class AviRecorder {
public:
    AviRecorder() = default;
    ~AviRecorder(); // a recording still running is completed
    AviRecorder(const AviRecorder&) = delete;
    AviRecorder& operator=(const AviRecorder&) = delete;

    // Request 8 for paneIndex, under the pane's session-state record's mutex (taken here): the
    // picture size from its frame-size index, the codec from its last detected video codec (the
    // first key frame written settles it: a recording may start before the call's first frame)
    // and, when requestedRate is below 1, the answer's frame rate. Opens the file with the video
    // stream and its format, then the audio stream (whose failure leaves a video-only recording). 0 started;
    // -1 when already recording, for a missing name or record, or when the file or the video
    // stream failed (nothing is left open).
    int32_t Start(int32_t paneIndex, const char* fileName, int32_t requestedRate, SessionStateRecord* state);
    // Request 9: clears the audio copy bit (under the recording mutex), then releases the streams
    // and the file, which completes it. Nothing when not recording. audio may be NULL.
    void Stop(const RecordingAudioSource* audio);

    // Each pass of the display thread: bit 0 of the audio recording list's flag set while a video
    // stream is open, else cleared (under the recording mutex). audio may be NULL.
    void KeepAudioFlagInStep(const RecordingAudioSource* audio) const;

    // A frame of the recorded pane that decoder has just decoded (data, length and its presentation
    // tick in extra2), as received. Written from the first key frame on (VDecode's key query), each
    // with its own key flag; when the start code of that first key frame names the codec Start did
    // not take, the video stream's handler and format are set to its codec before it is written.
    // Then, with an audio source whose list exists, audio until audio time reaches video time:
    // matching camera frames, or silence where none matches.
    void WriteFrame(const FifoNode* frame, VDEC_HANDLE decoder, const RecordingAudioSource* audio);
    // The same with the key flag the decoder gave, asked while the pane's decoder was held; the
    // display thread writes with it after letting the pane's locks go.
    void WriteFrame(const FifoNode* frame, bool keyFrame, const RecordingAudioSource* audio);

    bool IsRecording() const { return recording_; }
    bool VideoStreamOpen() const { return aviOpen_ && videoStream_ != nullptr; }
    bool AudioStreamOpen() const { return audioStream_ != nullptr; }
    int32_t PaneIndex() const { return paneIndex_; }
    const char* FileName() const { return fileName_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t FrameRate() const { return frameRate_; }
    double VideoTimeMs() const { return videoTimeMs_; }
    double AudioTimeMs() const { return audioTimeMs_; }
    LONG VideoWritePosition() const { return videoPosition_; } // frames
    LONG AudioWritePosition() const { return audioPosition_; } // samples (A-law bytes)
    const AviRecorderStats& Stats() const { return stats_; }

    // The steps the writing is made of.
    // Creates the audio stream in the open file and sets its format; audio position 0. 0, or -1
    // when no file is open or a step failed (the stream is then released).
    int32_t OpenAviAudioStream();
    // Releases the audio stream; -1 when there is none.
    int32_t CloseAviAudioStream();
    // One audio chunk at the audio position, which then grows by length samples. -1 for no data,
    // a length below 1, no audio stream or a failed write, else 0.
    int32_t WriteAviAudio(const void* data, int32_t length);
    // Writes the node's data (when its length is above 0) and adds its duration to the audio time
    // when written; frees data and node.
    void WriteAviAudioFrame(FifoNode* node);
    // 1024 bytes of A-law silence; 128 ms more audio time when written.
    void WriteAviSilence();
    // The audio node to write with videoFrame, unlinked, or NULL. Audio frames older than the
    // window are dropped (freed); a frame beyond the window ahead stays queued. The window is
    // twice the hint (1000 when the hint is 0 or less; at least 500) or twice the minimum hint (128
    // when 0 or less), whichever is larger. dropped, when given, counts the frames dropped.
    static FifoNode* TakeMatchingAudioFrame(const FifoNode* videoFrame, FifoList* audioList, int32_t windowHintMs,
                                            int32_t minimumHintMs, uint32_t* dropped = nullptr);
    // That window in milliseconds.
    static int32_t MatchingWindowMs(int32_t windowHintMs, int32_t minimumHintMs);

private:
    void reset();
    void releaseAll();
    void writeFailed(const char* what, HRESULT result);
    void interleaveAudio(const FifoNode* frame, const RecordingAudioSource* audio);
    bool settleVideoCodec(const FifoNode* firstKeyFrame); // false: the header could not be changed

    PAVIFILE file_ = nullptr;
    PAVISTREAM videoStream_ = nullptr;
    PAVISTREAM audioStream_ = nullptr;
    LONG videoPosition_ = 0;
    LONG audioPosition_ = 0;
    bool keyFrameWritten_ = false;
    bool writesStopped_ = false;
    int32_t width_ = 0, height_ = 0, frameRate_ = 0;
    bool h264_ = false; // what the video stream's handler and format name
    double videoTimeMs_ = 0, audioTimeMs_ = 0;
    bool aviOpen_ = false;
    bool recording_ = false;
    int32_t paneIndex_ = 0;
    char fileName_[kFileNameSize] = {};
    AviRecorderStats stats_{};
};
