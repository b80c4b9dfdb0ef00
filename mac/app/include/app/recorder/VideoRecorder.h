#pragma once
// One QuickTime movie from a live view: its converted pictures (packed RGB) and the camera's
// A-law audio packets, written through the platform's movie writer. Lost audio packets, found by
// gaps in their sequence numbers, become silence, and while nobody listens a silent block can be
// added every 0.128 s, so that the audio track stays continuous.
//
// Times come from the clock of the run loop the recorder is given (the main one by default):
// both tracks are stamped with the time since the recorder was made. The live view serialises
// the appends from its frame and audio threads and the finish with its recorder lock; the
// silence timer fires on the run loop's thread.
#include "foundation/RunLoop.h"
#include "media/AssetWriter.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vq::app {

class VideoRecorder {
public:
    static constexpr std::size_t kAudioBlockBytes = 1024; // A-law samples of one packet, 128 ms
    static constexpr double kAudioSampleRate = 8000.0;
    static constexpr double kSilencePeriodSec = 0.128;
    static constexpr int kPixelFormat24RGB = 24;

    struct Stats {
        std::atomic<std::uint64_t> picturesAppended{0};
        std::atomic<std::uint64_t> picturesDropped{0};    // no pool buffer, or the writer was behind
        std::atomic<std::uint64_t> picturesOutOfOrder{0}; // time not after the previous picture's
        std::atomic<std::uint64_t> audioBlocks{0};        // received blocks written
        std::atomic<std::uint64_t> silenceBlocks{0};      // zero blocks for missing packets
        std::atomic<std::uint64_t> silenceNotFilled{0};   // missing blocks beyond the elapsed time
        std::atomic<std::uint64_t> timerBlocks{0};        // zero blocks of the silence timer
        std::atomic<std::uint64_t> repeatedPackets{0};
        std::atomic<std::uint64_t> latePackets{0}; // behind the last one: dropped
        std::atomic<std::uint64_t> audioDropped{0};
    };

    // initWithRecorderPath:videoWidth:videoHeight:format: creates and starts the writer. When the
    // file cannot be made (a missing folder, an existing entry of that name) the recorder has no
    // writer, every call does nothing, and no file results.
    VideoRecorder(const std::string& recordPath, std::uint64_t videoWidth, std::uint64_t videoHeight, int format,
                  vq::RunLoop& loop = vq::RunLoop::main());
    // Stops the silence filling; a recorder still writing finishes its file.
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    // appendFrame: one picture of videoWidth x videoHeight x 3 bytes; false when it was dropped.
    bool appendFrame(const std::uint8_t* rgb);
    // appendAudioFrame:withLength:sequence: one received packet of kAudioBlockBytes with its
    // 16-bit sequence number; missing packets before it are filled with silence. The length is
    // not used. Returns true.
    bool appendAudioFrame(const std::uint8_t* block, std::int32_t withLength, std::int32_t sequence);
    // appendAudioFrame: one block of kAudioBlockBytes, unchanged.
    void appendAudioFrame(const std::uint8_t* block);

    void setUpAudioForAddWhiteFrame();
    void finishAudioForAddWhiteFrame();
    // addAudioFrame: the silence timer's tick: one zero block.
    void addAudioFrame(vq::Timer& timer);

    // Ends the file: the silence filling stops, the inputs are finished and the writer writes
    // everything out before this returns. Returns true.
    bool finishRecording();

    bool hasWriter() const { return videoWriter != nullptr; }
    bool silenceFillingArmed() const { return audioIntervalTimer != nullptr; }
    const std::string& path() const { return recordPath; }
    const Stats& stats() const { return stats_; }
    // The writer's inputs (null without a writer), for callers pacing a source to them.
    const vq::media::AssetWriterInput* videoInput() const { return videoWriterInput.get(); }
    const vq::media::AssetWriterInput* audioInput() const { return audioWriterInput.get(); }

private:
    std::int64_t elapsedMs() const;
    // count zero or given blocks into the audio track; caller holds audioMu_.
    void writeAudioLocked(const std::uint8_t* bytes, std::size_t blocks);
    void armSilenceTimer(std::int64_t dueUs);

    std::unique_ptr<vq::media::AssetWriter> videoWriter;
    std::shared_ptr<vq::media::AssetWriterInput> videoWriterInput;
    std::unique_ptr<vq::media::PixelBufferAdaptor> avAdaptor;
    std::shared_ptr<vq::media::AssetWriterInput> audioWriterInput;
    std::int64_t recordStartDate = 0; // on the loop's clock, microseconds
    std::string recordPath;
    std::uint64_t videoWidth = 0;
    std::uint64_t videoHeight = 0;
    vq::media::AudioStreamBasicDescription audioFormat;
    std::shared_ptr<const vq::media::AudioFormatDescription> audio_fmt_desc_;
    vq::TimerRef audioIntervalTimer; // none while the silence filling is off
    std::int32_t audioLastSeq = -1;  // of the last packet written; -1 before the first

    vq::RunLoop& loop_;
    std::mutex audioMu_;                  // the audio thread and the silence timer
    std::int64_t audioFirstSample_ = -1;  // stamp of the first block, in samples since the start
    std::int64_t audioBlocksWritten_ = 0; // blocks since then; each next one is stamped after them
    std::int64_t audioLastBlockMs_ = 0;   // when the last block was written
    bool resyncSequence_ = false;         // the silence timer wrote since the last packet
    std::int64_t lastPictureMs_ = -1;
    Stats stats_;
};

} // namespace vq::app
