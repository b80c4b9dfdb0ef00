#pragma once
// A movie writer in the manner of a platform asset writer: one file, inputs added in track order,
// pictures taken from a pixel buffer pool and encoded to H.264 (libx264 through libavcodec), audio
// samples written unchanged, everything muxed by libavformat into a QuickTime movie.
//
// Appends never block a real-time input: they copy or hand over the data and queue it for the
// writer's own thread, which converts, encodes and muxes. While that thread is behind, an input
// reports that it is not ready for more data and its appends are dropped and counted, so a live
// source loses pictures instead of stalling. finishWriting drains the queue, flushes the encoder
// and writes the movie's index before it returns.
//
// The file is created exclusively: an existing entry at the path (a file, a link, anything) is
// never replaced, and the writer is then failed from the start.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vq::media {

// value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1000;
};

enum class AssetWriterStatus { Unknown, Writing, Completed, Failed };
const char* AssetWriterStatusName(AssetWriterStatus status);

enum class FileType { QuickTimeMovie };
enum class MediaType { Audio, Video };

// Core Audio's stream description. Only A-law is written (unchanged, as pcm_alaw).
enum class AudioFormatID { ALaw };
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    AudioFormatID formatID = AudioFormatID::ALaw;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
};

// A checked audio format: made only from a description the writer can store.
class AudioFormatDescription {
public:
    // Null for a description that is not whole-rate A-law with one byte per sample and channel
    // and one frame per packet.
    static std::shared_ptr<const AudioFormatDescription> create(const AudioStreamBasicDescription& description);
    const AudioStreamBasicDescription& streamDescription() const { return asbd_; }
    int sampleRate() const { return static_cast<int>(asbd_.sampleRate); }
    int channels() const { return static_cast<int>(asbd_.channelsPerFrame); }

private:
    explicit AudioFormatDescription(const AudioStreamBasicDescription& d) : asbd_(d) {}
    AudioStreamBasicDescription asbd_;
};

// Samples of one audio format, copied out of the caller's memory when made.
struct AudioSampleBuffer {
    std::shared_ptr<const AudioFormatDescription> format;
    std::vector<std::uint8_t> data;
    std::int64_t sampleCount = 0;
    MediaTime presentationTime;
    // Null when the format is missing or the bytes are not a whole number of frames.
    static std::unique_ptr<AudioSampleBuffer> make(std::shared_ptr<const AudioFormatDescription> format,
                                                   const std::uint8_t* data, std::size_t bytes, MediaTime time);
};

enum class VideoCodec { H264 };
struct VideoSettings {
    VideoCodec codec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    std::int64_t averageBitRate = 0;  // bits per second
    int expectedSourceFrameRate = 30; // what the rate control plans with
};

// The libx264 settings the writer encodes with, for references that must match them.
namespace h264 {
inline constexpr const char* kEncoderName = "libx264";
inline constexpr const char* kPreset = "veryfast";
inline constexpr const char* kTune = "zerolatency"; // no B-frames, no look-ahead: nothing held back
inline constexpr int kThreads = 4;                  // slices of one picture, so no frame of delay
inline constexpr int kKeyFrameIntervalSec = 2;
inline constexpr int kScaleFlags = 1; // libswscale's SWS_FAST_BILINEAR, for the RGB to 4:2:0 step
} // namespace h264

// Pixel formats a pixel buffer adaptor takes (the platform's numbers).
inline constexpr int kPixelFormat24RGB = 24; // packed R, G, B, one byte each

class PixelBufferPool;

// One picture's memory from a pool. Rows may be longer than width x 3 bytes; write each at its
// bytesPerRow().
class PixelBuffer {
public:
    std::uint8_t* baseAddress() { return bytes_.data(); }
    const std::uint8_t* baseAddress() const { return bytes_.data(); }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int pixelFormat() const { return kPixelFormat24RGB; }

private:
    friend class PixelBufferPool;
    PixelBuffer(int width, int height, std::size_t bytesPerRow)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(bytesPerRow * height) {}
    int width_, height_;
    std::size_t bytesPerRow_;
    std::vector<std::uint8_t> bytes_;
};

// A pixel buffer borrowed from its pool; it goes back when released.
struct PixelBufferReturn {
    std::shared_ptr<PixelBufferPool> pool;
    void operator()(PixelBuffer* buffer) const;
};
using PixelBufferRef = std::unique_ptr<PixelBuffer, PixelBufferReturn>;

// A fixed set of same-size buffers; once all are out, none until one comes back. Each borrowed
// buffer keeps its pool alive.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static constexpr std::size_t kRowAlignment = 64;
    static std::shared_ptr<PixelBufferPool> create(int width, int height, std::size_t count);
    ~PixelBufferPool();
    // Null when every buffer is out.
    PixelBufferRef createPixelBuffer();
    std::size_t available() const;

private:
    friend struct PixelBufferReturn;
    PixelBufferPool() = default;
    void giveBack(PixelBuffer* buffer);
    mutable std::mutex mu_;
    std::vector<PixelBuffer*> free_;
    std::size_t count_ = 0;
};

class AssetWriter;
struct AssetWriterCore;

struct AssetWriterInputStats {
    std::atomic<std::uint64_t> appended{0};   // queued for the file
    std::atomic<std::uint64_t> notReady{0};   // dropped: the writer was behind
    std::atomic<std::uint64_t> outOfOrder{0}; // refused: time not after the previous one's
    std::atomic<std::uint64_t> refused{0};    // not writing, finished, wrong format or size
    std::atomic<std::uint64_t> written{0};    // samples or pictures that reached the encoder or muxer
};

class AssetWriterInput {
public:
    // Pictures to encode with the settings.
    static std::shared_ptr<AssetWriterInput> video(const VideoSettings& settings);
    // Samples of the format, written as they come (no output settings).
    static std::shared_ptr<AssetWriterInput> audio(std::shared_ptr<const AudioFormatDescription> format);
    ~AssetWriterInput();

    MediaType mediaType() const { return type_; }
    const VideoSettings& videoSettings() const { return video_; }
    // A real-time input drops what it cannot take now; any other waits for room (bounded).
    void setExpectsMediaDataInRealTime(bool realTime) { realTime_ = realTime; }
    bool expectsMediaDataInRealTime() const { return realTime_; }

    bool isReadyForMoreMediaData() const;
    // For a source that can wait (a file, a paced feed): returns once the input is ready, or
    // false when timeoutMs passed first or the input will never be ready again.
    bool waitUntilReadyForMoreMediaData(int timeoutMs) const;
    // False when the buffer was not taken (see the stats for why). Appends to one input come
    // from one thread at a time.
    bool appendSampleBuffer(std::unique_ptr<AudioSampleBuffer> buffer);
    // Later appends are refused.
    void markAsFinished();

    const AssetWriterInputStats& stats() const { return stats_; }

private:
    friend class AssetWriter;
    friend class PixelBufferAdaptor;
    friend struct AssetWriterCore;
    explicit AssetWriterInput(MediaType type) : type_(type) {}
    bool appendPicture(PixelBufferRef buffer, MediaTime time);
    // Room in the queue now, or (not real-time) after a bounded wait.
    bool takeRoom();

    MediaType type_;
    VideoSettings video_;
    std::shared_ptr<const AudioFormatDescription> audioFormat_;
    std::atomic<bool> realTime_{false};
    std::atomic<bool> finished_{false};
    std::shared_ptr<AssetWriterCore> core_; // set when added to a writer
    int track_ = -1;
    std::int64_t lastTime_ = INT64_MIN; // in the track's time base, of the last append (appending thread)
    std::shared_ptr<PixelBufferPool> pool_;
    AssetWriterInputStats stats_;
};

// Pictures into a video input from a pool of buffers in the source pixel format.
class PixelBufferAdaptor {
public:
    // The source format must be kPixelFormat24RGB; for any other the adaptor has no pool.
    PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input, int sourcePixelFormat);
    // Null until the writer started writing (and for an unusable format).
    std::shared_ptr<PixelBufferPool> pixelBufferPool() const;
    bool appendPixelBuffer(PixelBufferRef buffer, MediaTime presentationTime);
    AssetWriterInput& assetWriterInput() const { return *input_; }

private:
    std::shared_ptr<AssetWriterInput> input_;
    int sourcePixelFormat_;
};

class AssetWriter {
public:
    // Creates the file at once (exclusively); on failure the writer is failed and makes nothing.
    AssetWriter(const std::string& path, FileType fileType);
    // Finishes a writer still writing, so the file keeps what was appended.
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    AssetWriterStatus status() const;
    // Why the writer failed; empty otherwise.
    std::string error() const;
    const std::string& path() const { return path_; }

    // Before startWriting only; the order of the calls is the order of the tracks.
    bool canAddInput(const AssetWriterInput& input) const;
    bool addInput(const std::shared_ptr<AssetWriterInput>& input);

    // Opens the encoders and writes the movie's header; status Writing on success.
    bool startWriting();
    // The movie's time line starts here; earlier samples are refused. Before the first append.
    void startSessionAtSourceTime(MediaTime time);
    // Drains what was queued, flushes the encoder, writes the index and closes the file; status
    // Completed on success. Returns when done. After a failure while writing it still closes the
    // file (with what reached it) and returns false.
    bool finishWriting();

private:
    std::string path_;
    std::shared_ptr<AssetWriterCore> core_;
    std::vector<std::shared_ptr<AssetWriterInput>> inputs_;
};

} // namespace vq::media
