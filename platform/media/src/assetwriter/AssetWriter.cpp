/*
 * Takes RGB pictures and A-law audio blocks and writes them to one QuickTime movie from a thread
 * of its own. An append checks the item, turns its time into the track's time base and puts it in
 * one queue shared by the tracks; the thread takes items in order, encodes pictures or wraps audio
 * as packets, and passes the packets to MovieFile. The writer and its inputs share an
 * AssetWriterCore, whose mutex guards the queue and its counts. Inputs are added first, then
 * startWriting fixes the tracks, startSessionAtSourceTime sets time zero, and finishWriting drains
 * the queue and closes the file.
 */
#include "media/AssetWriter.h"

#include "H264Encoder.h"
#include "MovieFile.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>

namespace vq::media {

namespace {
// What may wait for the writer's thread per track: a few pictures (each queued one is a pool
// buffer) and a few seconds of audio blocks.
constexpr std::size_t kMaxQueuedPictures = 3;
constexpr std::size_t kMaxQueuedAudio = 64;
// Queued pictures, one being converted and one in the caller's hands.
constexpr std::size_t kPixelBufferPoolSize = kMaxQueuedPictures + 2;
// How long an append to an input that is not real-time waits for room.
constexpr auto kWaitForRoom = std::chrono::seconds(5);
constexpr int kMaxSide = 8192;
constexpr int kMaxAudioRate = 192000;
constexpr std::uint32_t kMaxChannels = 8;
// Also keeps the byte count well inside the int that a packet's size is stored in: 64u << 20 is
// 67108864.
constexpr std::size_t kMaxSampleBufferBytes = 64u << 20; // one packet of the muxer

// NotReady means the track stayed full while writing went on, so a later try may succeed;
// NotWriting means the writer takes nothing in its present state.
enum class Queued { Yes, NotReady, NotWriting };

// Sides must be even because 4:2:0 halves the colour planes both ways: 640x480 has 320x240 colour
// samples. The frame rate is a divisor later on, and the limit of 240 keeps the nominal picture
// duration at 4 ms or more.
bool usableVideo(const VideoSettings& s) {
    return s.codec == VideoCodec::H264 && s.width >= 2 && s.height >= 2 && s.width <= kMaxSide &&
           s.height <= kMaxSide && s.width % 2 == 0 && s.height % 2 == 0 && s.averageBitRate > 0 &&
           s.expectedSourceFrameRate > 0 && s.expectedSourceFrameRate <= 240;
}
} // namespace

const char* AssetWriterStatusName(AssetWriterStatus status) {
    switch (status) {
    case AssetWriterStatus::Unknown:
        return "unknown";
    case AssetWriterStatus::Writing:
        return "writing";
    case AssetWriterStatus::Completed:
        return "completed";
    case AssetWriterStatus::Failed:
        return "failed";
    }
    // Reached only by a value outside the enumeration. With no default label the compiler can
    // still warn about an unhandled status.
    return "?";
}

// ---- audio formats and sample buffers

std::shared_ptr<const AudioFormatDescription> AudioFormatDescription::create(const AudioStreamBasicDescription& d) {
    // The rate becomes the integer denominator of the track's time base, so 44100.5 is refused; a
    // NaN fails the comparisons as well.
    const bool wholeRate =
        d.sampleRate >= 1 && d.sampleRate <= kMaxAudioRate && std::floor(d.sampleRate) == d.sampleRate;
    // A-law takes one byte per sample and each frame is its own packet, so stereo must say 2 bytes
    // per frame, 2 bytes per packet and 1 frame per packet. This also rules out a zero
    // bytesPerFrame, by which AudioSampleBuffer::make divides.
    if (d.formatID != AudioFormatID::ALaw || !wholeRate || d.channelsPerFrame < 1 ||
        d.channelsPerFrame > kMaxChannels || d.bytesPerFrame != d.channelsPerFrame || d.framesPerPacket != 1 ||
        d.bytesPerPacket != d.bytesPerFrame)
        return nullptr;
    return std::shared_ptr<const AudioFormatDescription>(new AudioFormatDescription(d));
}

// Copies the bytes, which must be whole frames: 320 bytes of stereo give a sampleCount of 160,
// while 321 bytes give null. Zero bytes make an empty buffer here, but appendSampleBuffer refuses
// it later.
std::unique_ptr<AudioSampleBuffer> AudioSampleBuffer::make(std::shared_ptr<const AudioFormatDescription> format,
                                                           const std::uint8_t* data, std::size_t bytes,
                                                           MediaTime time) {
    if (!format || (!data && bytes) || bytes % format->streamDescription().bytesPerFrame != 0) return nullptr;
    auto buffer = std::make_unique<AudioSampleBuffer>();
    buffer->format = std::move(format);
    buffer->data.assign(data, data + bytes);
    buffer->sampleCount = static_cast<std::int64_t>(bytes / buffer->format->streamDescription().bytesPerFrame);
    buffer->presentationTime = time;
    return buffer;
}

// ---- pixel buffers

void PixelBufferReturn::operator()(PixelBuffer* buffer) const {
    // The deleter shares ownership of the pool, so a picture still in the queue or with a caller
    // can be returned after the other owners have let the pool go.
    if (buffer && pool) pool->giveBack(buffer);
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int width, int height, std::size_t count) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool());
    // Rounds the row up to a multiple of the alignment. Were the alignment 64, a width of 100
    // would need 300 bytes and get (300 + 63) / 64 * 64 = 320.
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
    for (std::size_t i = 0; i < count; ++i)
        pool->free_.push_back(new PixelBuffer(width, height, row));
    pool->count_ = count;
    return pool;
}

PixelBufferPool::~PixelBufferPool() {
    // Every buffer is back: a borrowed one keeps its pool alive.
    for (PixelBuffer* b : free_)
        delete b;
}

// Never allocates or waits: an empty pool gives a null reference, which bounds the memory that
// pictures can take. The buffer returned last goes out first and is not cleared, so the caller has
// to fill all of it.
PixelBufferRef PixelBufferPool::createPixelBuffer() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return PixelBufferRef(nullptr, PixelBufferReturn{});
    PixelBuffer* b = free_.back();
    free_.pop_back();
    return PixelBufferRef(b, PixelBufferReturn{shared_from_this()});
}

// Only a snapshot: the writer's thread may return a buffer right after the lock is released.
std::size_t PixelBufferPool::available() const {
    std::lock_guard lock(mu_);
    return free_.size();
}

// Runs on whichever thread drops the reference, often the writer's, hence the lock.
void PixelBufferPool::giveBack(PixelBuffer* buffer) {
    std::lock_guard lock(mu_);
    free_.push_back(buffer);
}

// ---- the writer's shared state and its thread

struct AssetWriterCore {
    // One per input, at the same index as the writer's input list and the movie's streams. The
    // input pointer does not own; the writer's list keeps the input alive until the thread has
    // been joined.
    struct Track {
        AssetWriterInput* input = nullptr;
        AVRational timeBase{1, 1000};
        std::size_t maxQueued = 0;
        // Includes the item the thread is working on, since run lowers the count only once that
        // item is done.
        std::size_t queued = 0;        // under mu
        std::int64_t sessionStart = 0; // in timeBase
        std::unique_ptr<H264Encoder> encoder;
    };
    // Carries either a picture or audio, and run tells them apart by whether picture is set.
    struct Item {
        int track = 0;
        std::int64_t time = 0; // in the track's time base, from the session's start
        PixelBufferRef picture{nullptr, PixelBufferReturn{}};
        std::unique_ptr<AudioSampleBuffer> audio;
    };

    // Atomic so that it can be read without mu; fail still changes it under mu, so a waiter cannot
    // miss the change between its check and its sleep.
    std::atomic<AssetWriterStatus> status{AssetWriterStatus::Unknown};
    mutable std::mutex mu;
    std::condition_variable work;         // an item or the stop for the thread
    mutable std::condition_variable room; // a track's queue went down, or writing ended
    std::deque<Item> queue;
    bool stopping = false;
    std::string error;
    MovieFile file;
    std::vector<Track> tracks; // fixed once writing started
    std::thread thread;

    // Keeps the first reason, as later failures tend to follow from it, and wakes waiting appends
    // so that they give up at once. It locks mu, which is not recursive, so no caller may hold
    // that lock.
    void fail(const std::string& why) {
        std::lock_guard lock(mu);
        if (error.empty()) error = why;
        status = AssetWriterStatus::Failed;
        room.notify_all();
    }

    // A real-time input gets its answer at once, while another waits up to kWaitForRoom for the
    // thread to make room. A refused item is destroyed with the parameter, which sends its picture
    // back to the pool.
    Queued enqueue(Item item, bool realTime) {
        std::unique_lock lock(mu);
        Track& t = tracks[static_cast<std::size_t>(item.track)];
        const auto writing = [&] { return status.load() == AssetWriterStatus::Writing && !stopping; };
        if (writing() && t.queued >= t.maxQueued && !realTime)
            room.wait_for(lock, kWaitForRoom, [&] { return !writing() || t.queued < t.maxQueued; });
        // Checked again because a failure or a stop also ends the wait. It comes before the test
        // for room, so a full track of a stopped writer reports NotWriting.
        if (!writing()) return Queued::NotWriting;
        if (t.queued >= t.maxQueued) return Queued::NotReady;
        ++t.queued;
        queue.push_back(std::move(item));
        work.notify_one();
        return Queued::Yes;
    }

    bool ready(int track) const {
        std::lock_guard lock(mu);
        const Track& t = tracks[static_cast<std::size_t>(track)];
        return status.load() == AssetWriterStatus::Writing && !stopping && t.queued < t.maxQueued;
    }

    bool waitReady(int track, int timeoutMs) const {
        std::unique_lock lock(mu);
        const Track& t = tracks[static_cast<std::size_t>(track)];
        const auto writing = [&] { return status.load() == AssetWriterStatus::Writing && !stopping; };
        // All tracks share this condition, so the predicate looks at the caller's own track and
        // sleeps on when room appeared in another. A timeout of 0 just checks once.
        room.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !writing() || t.queued < t.maxQueued; });
        return writing() && t.queued < t.maxQueued;
    }

    bool writeVideo(Track& t, int track, const PixelBuffer& picture, std::int64_t timeMs) {
        const bool ok = t.encoder->encode(picture, timeMs, videoSink(t, track));
        // When the sink refuses a packet the encoder records no error of its own, so the file's
        // reason is asked for first.
        if (!ok) fail(!file.error().empty() ? file.error() : t.encoder->error());
        return ok;
    }

    // A live picture's duration is not known when it is written; the expected one stands in, so
    // that the movie's last picture lies inside its time line.
    H264Encoder::PacketSink videoSink(Track& t, int track) {
        // Whole milliseconds: 30 pictures a second give 1000 / 30 = 33.
        const std::int64_t nominalMs = 1000 / t.input->videoSettings().expectedSourceFrameRate;
        return [this, track, nominalMs](AVPacket* p) {
            p->stream_index = track;
            // Must be set before writePacket, which converts the duration along with the time
            // stamps.
            if (p->duration <= 0) p->duration = nominalMs;
            return file.writePacket(p);
        };
    }

    // Called only after the thread has been joined, so the encoder is never used from two threads
    // at once.
    bool flushVideo(Track& t, int track) {
        const bool ok = t.encoder->flush(videoSink(t, track));
        if (!ok) fail(!file.error().empty() ? file.error() : t.encoder->error());
        return ok;
    }

    // Hands the samples to the muxer without copying them: the packet's buffer points into the
    // AudioSampleBuffer, and the callback deletes that object when the last reference goes.
    bool writeAudio(int track, std::unique_ptr<AudioSampleBuffer> samples, std::int64_t time) {
        AVPacket* packet = av_packet_alloc();
        const std::int64_t count = samples->sampleCount;
        // The packet takes the samples over; they are freed with it.
        AudioSampleBuffer* owned = samples.release();
        AVBufferRef* buffer =
            packet ? av_buffer_create(
                         owned->data.data(), static_cast<int>(owned->data.size()),
                         [](void* opaque, std::uint8_t*) { delete static_cast<AudioSampleBuffer*>(opaque); }, owned,
                         AV_BUFFER_FLAG_READONLY)
                   : nullptr;
        // The callback does not run when av_buffer_create fails or was never called, so the
        // samples have to be deleted by hand here.
        if (!buffer) {
            delete owned;
            av_packet_free(&packet);
            fail("out of memory");
            return false;
        }
        packet->buf = buffer;
        packet->data = buffer->data;
        packet->size = buffer->size;
        packet->stream_index = track;
        packet->pts = packet->dts = time;
        // The track's time base is one over the sample rate, so a duration is simply a count of
        // samples: 160 at 8000 Hz last 20 ms.
        packet->duration = count;
        // Each A-law block decodes without the ones before it.
        packet->flags |= AV_PKT_FLAG_KEY;
        const bool ok = file.writePacket(packet);
        // The write takes the packet's data but not the AVPacket itself, which still has to be
        // freed.
        av_packet_free(&packet);
        if (!ok) fail(file.error());
        return ok;
    }

    // The thread's loop. It drops mu while it encodes and writes, so appends and readiness checks
    // are not held up by slow work.
    void run() {
        std::unique_lock lock(mu);
        for (;;) {
            work.wait(lock, [&] { return stopping || !queue.empty(); });
            // Returns only on an empty queue, so whatever was queued before the stop is still
            // handled.
            if (queue.empty()) return;
            Item item = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            Track& t = tracks[static_cast<std::size_t>(item.track)];
            // After a failure the remaining items are taken out unwritten, which still returns
            // their pictures and lowers the counts.
            if (status.load() == AssetWriterStatus::Writing) {
                const bool ok = item.picture ? writeVideo(t, item.track, *item.picture, item.time)
                                             : writeAudio(item.track, std::move(item.audio), item.time);
                if (ok) ++t.input->stats_.written;
            }
            item.picture.reset(); // back to the pool before the room is announced
            lock.lock();
            --t.queued;
            room.notify_all();
        }
    }
};

// ---- inputs

std::shared_ptr<AssetWriterInput> AssetWriterInput::video(const VideoSettings& settings) {
    // The settings are stored unchecked; canAddInput judges them when the input is offered to a
    // writer.
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Video));
    input->video_ = settings;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::audio(std::shared_ptr<const AudioFormatDescription> format) {
    // A null format is accepted here and turned down by canAddInput.
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput(MediaType::Audio));
    input->audioFormat_ = std::move(format);
    return input;
}

AssetWriterInput::~AssetWriterInput() = default;

bool AssetWriterInput::isReadyForMoreMediaData() const {
    return core_ && track_ >= 0 && !finished_ && core_->ready(track_);
}

bool AssetWriterInput::waitUntilReadyForMoreMediaData(int timeoutMs) const {
    return core_ && track_ >= 0 && !finished_ && core_->waitReady(track_, timeoutMs);
}

// Only refuses further appends to this input. Its queued items are still written, and the file
// stays open until finishWriting.
void AssetWriterInput::markAsFinished() {
    finished_ = true;
}

// Queues the item unless its time is before the session or not after the last one's.
static bool appendItem(AssetWriterCore& core, int track, MediaTime time, std::int64_t& lastTime,
                       AssetWriterInputStats& stats, AssetWriterCore::Item item, bool realTime) {
    // The track must be one that startWriting has made. The tracks are not added to after that, so
    // the reference stays valid.
    const AssetWriterCore::Track& t = core.tracks[static_cast<std::size_t>(track)];
    if (time.timescale <= 0) {
        ++stats.refused;
        return false;
    }
    // Rounds to the nearest unit: 3003 at a timescale of 90000 is 33.37 ms and becomes 33 in the
    // video track.
    const std::int64_t at =
        av_rescale(time.value, t.timeBase.den, static_cast<std::int64_t>(time.timescale) * t.timeBase.num);
    if (at < t.sessionStart) {
        ++stats.refused;
        return false;
    }
    // Compared after rounding, so pictures at 10.1 ms and 10.4 ms both land on 10 and the second
    // is refused.
    if (at <= lastTime) {
        ++stats.outOfOrder;
        return false;
    }
    item.track = track;
    // The movie's time line begins at zero: with a session start of 5000, an item at 5033 is
    // written at 33.
    item.time = at - t.sessionStart;
    switch (core.enqueue(std::move(item), realTime)) {
    case Queued::Yes:
        // Moves only when the item was queued, so one refused for lack of room does not block a
        // retry with the same time.
        lastTime = at;
        ++stats.appended;
        return true;
    case Queued::NotReady:
        ++stats.notReady;
        return false;
    case Queued::NotWriting:
        break;
    }
    ++stats.refused;
    return false;
}

bool AssetWriterInput::appendSampleBuffer(std::unique_ptr<AudioSampleBuffer> buffer) {
    // The track's rate and channel count were fixed when writing started, so each buffer has to
    // match them. The buffer is consumed even when it is refused.
    if (!core_ || track_ < 0 || finished_ || type_ != MediaType::Audio || !buffer || !buffer->format ||
        buffer->format->streamDescription().sampleRate != audioFormat_->streamDescription().sampleRate ||
        buffer->format->channels() != audioFormat_->channels() || buffer->sampleCount == 0 ||
        buffer->data.size() > kMaxSampleBufferBytes) {
        ++stats_.refused;
        return false;
    }
    // Read before the buffer is moved into the item.
    const MediaTime time = buffer->presentationTime;
    AssetWriterCore::Item item;
    item.audio = std::move(buffer);
    return appendItem(*core_, track_, time, lastTime_, stats_, std::move(item), realTime_);
}

bool AssetWriterInput::appendPicture(PixelBufferRef buffer, MediaTime time) {
    // A picture must come from this input's own pool. That ensures it has the size the encoder's
    // converter was set up for, since both were made from the same settings.
    if (!core_ || track_ < 0 || finished_ || type_ != MediaType::Video || !buffer ||
        buffer.get_deleter().pool != pool_) {
        ++stats_.refused;
        return false;
    }
    AssetWriterCore::Item item;
    item.picture = std::move(buffer);
    return appendItem(*core_, track_, time, lastTime_, stats_, std::move(item), realTime_);
}

// ---- pixel buffer adaptor

PixelBufferAdaptor::PixelBufferAdaptor(std::shared_ptr<AssetWriterInput> input, int sourcePixelFormat)
    : input_(std::move(input)), sourcePixelFormat_(sourcePixelFormat) {}

// Null until startWriting has made the pool.
std::shared_ptr<PixelBufferPool> PixelBufferAdaptor::pixelBufferPool() const {
    if (sourcePixelFormat_ != kPixelFormat24RGB || input_->mediaType() != MediaType::Video) return nullptr;
    return input_->pool_;
}

bool PixelBufferAdaptor::appendPixelBuffer(PixelBufferRef buffer, MediaTime presentationTime) {
    if (sourcePixelFormat_ != kPixelFormat24RGB) {
        ++input_->stats_.refused;
        return false;
    }
    return input_->appendPicture(std::move(buffer), presentationTime);
}

// ---- the writer

AssetWriter::AssetWriter(const std::string& path, FileType) : path_(path), core_(std::make_shared<AssetWriterCore>()) {
    // The file is made at once, so a path that cannot be created shows as Failed before any input
    // is added.
    if (!core_->file.create(path)) {
        core_->error = core_->file.error();
        core_->status = AssetWriterStatus::Failed;
    }
}

AssetWriter::~AssetWriter() {
    // A started movie is finished so that it can be played; one never started leaves no empty file
    // behind.
    if (core_->thread.joinable())
        finishWriting();
    else if (core_->status.load() == AssetWriterStatus::Unknown)
        core_->file.discard();
}

AssetWriterStatus AssetWriter::status() const {
    return core_->status.load();
}

std::string AssetWriter::error() const {
    // The thread may be storing the text at this moment, and a string cannot be read during that.
    std::lock_guard lock(core_->mu);
    return core_->error;
}

bool AssetWriter::canAddInput(const AssetWriterInput& input) const {
    // An input that already has a core belongs to a writer and cannot be added again.
    if (core_->status.load() != AssetWriterStatus::Unknown || input.core_) return false;
    return input.type_ == MediaType::Video ? usableVideo(input.video_) : input.audioFormat_ != nullptr;
}

bool AssetWriter::addInput(const std::shared_ptr<AssetWriterInput>& input) {
    if (!input || !canAddInput(*input)) return false;
    input->core_ = core_;
    // Must equal the index in the core's tracks, which holds because startWriting goes through the
    // inputs in this order.
    input->track_ = static_cast<int>(inputs_.size());
    inputs_.push_back(input);
    return true;
}

// Sets up encoders, pools and streams, then writes the header, and only then starts the thread. A
// failure at any step removes the file and leaves the writer Failed, so it cannot be started
// again.
bool AssetWriter::startWriting() {
    AssetWriterCore& c = *core_;
    if (c.status.load() != AssetWriterStatus::Unknown) return false;
    const auto failStart = [&](const std::string& why) {
        c.file.discard();
        c.fail(why);
        return false;
    };
    if (inputs_.empty()) return failStart("no input to write");
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters) return failStart("out of memory");
    bool ok = true;
    for (const auto& input : inputs_) {
        AssetWriterCore::Track t;
        t.input = input.get();
        // Each track needs fresh parameters so that nothing carries over from the one before. The
        // free also nulls the pointer.
        avcodec_parameters_free(&parameters);
        parameters = avcodec_parameters_alloc();
        if (input->type_ == MediaType::Video) {
            t.encoder = std::make_unique<H264Encoder>();
            t.timeBase = H264Encoder::kTimeBase;
            t.maxQueued = kMaxQueuedPictures;
            // The encoder is opened before the stream is added because its parameter sets, which
            // the stream's parameters must carry, exist only after that.
            if (!parameters || !t.encoder->open(input->video_, c.file.needsGlobalHeader()) ||
                avcodec_parameters_from_context(parameters, t.encoder->context()) < 0) {
                // The encoder's error is empty when the parameters failed instead.
                ok = failStart(t.encoder->error().empty() ? "cannot set up the video track" : t.encoder->error());
                break;
            }
            input->pool_ = PixelBufferPool::create(input->video_.width, input->video_.height, kPixelBufferPoolSize);
        } else {
            const AudioFormatDescription& f = *input->audioFormat_;
            t.timeBase = AVRational{1, f.sampleRate()};
            t.maxQueued = kMaxQueuedAudio;
            if (!parameters) {
                ok = failStart("out of memory");
                break;
            }
            parameters->codec_type = AVMEDIA_TYPE_AUDIO;
            parameters->codec_id = AV_CODEC_ID_PCM_ALAW;
            parameters->sample_rate = f.sampleRate();
            av_channel_layout_default(&parameters->ch_layout, f.channels());
            parameters->bits_per_coded_sample = 8;
            parameters->block_align = f.channels();
            // Eight bits per sample: 8000 Hz mono gives 64000 bits a second.
            parameters->bit_rate = static_cast<std::int64_t>(f.sampleRate()) * 8 * f.channels();
        }
        if (c.file.addStream(*parameters, t.timeBase) < 0) {
            ok = failStart("the movie takes no such track");
            break;
        }
        c.tracks.push_back(std::move(t));
    }
    avcodec_parameters_free(&parameters);
    if (!ok) return false;
    if (!c.file.writeHeader()) return failStart(c.file.error());
    c.status = AssetWriterStatus::Writing;
    // The thread uses the core by reference, so it has to be joined before the writer lets the
    // core go; the destructor sees to that through finishWriting.
    c.thread = std::thread([&c] { c.run(); });
    return true;
}

void AssetWriter::startSessionAtSourceTime(MediaTime time) {
    if (time.timescale <= 0) return;
    std::lock_guard lock(core_->mu);
    // Has no effect before startWriting, when there are no tracks. Call it before the first
    // append, because queued items keep the offset they were given. A start of 2 s becomes 2000
    // for video and 16000 for audio at 8000 Hz.
    for (auto& t : core_->tracks)
        t.sessionStart =
            av_rescale(time.value, t.timeBase.den, static_cast<std::int64_t>(time.timescale) * t.timeBase.num);
}

bool AssetWriter::finishWriting() {
    AssetWriterCore& c = *core_;
    // Once writing started, also after a failure: the thread stops and the file is closed.
    if (!c.thread.joinable()) return false;
    {
        // Set under mu so that the thread cannot check the flag, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(c.mu);
        c.stopping = true;
        c.work.notify_all();
        c.room.notify_all();
    }
    // Returns once the queue is empty. From here this thread alone uses the encoders and the file.
    c.thread.join();
    // Still Writing means that no item failed; after a failure the encoders are not flushed.
    bool ok = c.status.load() == AssetWriterStatus::Writing;
    for (std::size_t i = 0; ok && i < c.tracks.size(); ++i) {
        AssetWriterCore::Track& t = c.tracks[i];
        if (t.encoder) ok = c.flushVideo(t, static_cast<int>(i));
    }
    // Even after a failure the index is written, so what reached the file can still be played.
    const bool closed = c.file.finish();
    if (!closed) c.fail(c.file.error());
    if (!ok || !closed) return false;
    // Set only after the file has closed without error, so Completed means the index is in place.
    c.status = AssetWriterStatus::Completed;
    std::lock_guard lock(c.mu);
    c.room.notify_all();
    return true;
}

} // namespace vq::media
