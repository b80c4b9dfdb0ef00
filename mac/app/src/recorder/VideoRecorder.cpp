/*
 * Records RGB pictures and A-law audio into one QuickTime movie. The constructor starts the writer
 * and sets videoWriter only on success, and the append methods refuse to work without it. Pictures
 * are stamped with the clock time since construction, audio with the count of samples written.
 * Gaps in the audio are filled with zero blocks from two sides: the packets' sequence numbers and
 * a repeating timer, which share their state under audioMu_. finishRecording stops the timer
 * before it closes the inputs and the file.
 */
#include "app/recorder/VideoRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vq::app {

using namespace vq::media;

namespace {
constexpr std::uint32_t kALawFormatFlags = 12; // packed, signed integer
constexpr std::uint32_t kBitsPerChannel = 16;
constexpr std::uint64_t kMaxSide = 8192;
constexpr std::int64_t kSilencePeriodUs = static_cast<std::int64_t>(VideoRecorder::kSilencePeriodSec * 1e6);
constexpr double kBlockMs = VideoRecorder::kSilencePeriodSec * 1000;
// Sequence numbers are 16-bit: a forward distance up to half the range is newer, the rest behind.
constexpr std::uint16_t kMaxForwardDistance = 32767;

AudioStreamBasicDescription aLawDescription() {
    AudioStreamBasicDescription d;
    d.sampleRate = VideoRecorder::kAudioSampleRate;
    d.formatID = AudioFormatID::ALaw;
    d.formatFlags = kALawFormatFlags;
    d.bytesPerPacket = 1;
    d.framesPerPacket = 1;
    d.bytesPerFrame = 1;
    d.channelsPerFrame = 1;
    d.bitsPerChannel = kBitsPerChannel;
    return d;
}
} // namespace

VideoRecorder::VideoRecorder(const std::string& path, std::uint64_t width, std::uint64_t height, int format,
                             vq::RunLoop& loop)
    : loop_(loop) {
    recordStartDate = loop_.clock().nowUs();
    recordPath = path;
    videoWidth = width;
    videoHeight = height;
    auto writer = std::make_unique<AssetWriter>(recordPath, FileType::QuickTimeMovie);

    VideoSettings settings;
    settings.codec = VideoCodec::H264;
    if (width <= kMaxSide && height <= kMaxSide) { // larger sizes stay 0, which the writer refuses
        settings.width = static_cast<int>(width);
        settings.height = static_cast<int>(height);
        // One bit per second for each pixel: 1280 by 720 gives 921600. The side limit keeps the
        // product at 67108864 or less, so neither it nor the two int casts can overflow.
        settings.averageBitRate = static_cast<std::int64_t>(width * height);
    }
    videoWriterInput = AssetWriterInput::video(settings);
    videoWriterInput->setExpectsMediaDataInRealTime(true);
    avAdaptor = std::make_unique<PixelBufferAdaptor>(videoWriterInput, format);

    audioFormat = aLawDescription();
    audio_fmt_desc_ = AudioFormatDescription::create(audioFormat);
    audioWriterInput = AssetWriterInput::audio(audio_fmt_desc_);
    audioWriterInput->setExpectsMediaDataInRealTime(true);
    // Each step runs only if the one before it succeeded, and both inputs have to be added before
    // writing starts.
    bool ok = writer->addInput(audioWriterInput);
    audioLastSeq = -1;
    ok = ok && writer->addInput(videoWriterInput) && writer->startWriting();
    if (!ok) {
        // The writer goes, and with it a file it made.
        std::fprintf(stderr, "Error :%s\n", writer->error().empty() ? "cannot record" : writer->error().c_str());
        avAdaptor.reset();
        videoWriterInput.reset();
        audioWriterInput.reset();
        return;
    }
    // The session begins at zero, which matches stamps counted from recordStartDate.
    writer->startSessionAtSourceTime({0, 1000});
    // Set last, so a non-null videoWriter means that both inputs were added and writing has
    // started.
    videoWriter = std::move(writer);
}

VideoRecorder::~VideoRecorder() {
    // The timer's callback holds a bare pointer to this object, so it has to be stopped before the
    // object goes.
    finishAudioForAddWhiteFrame();
}

std::int64_t VideoRecorder::elapsedMs() const {
    // Whole milliseconds, rounded down: 33999 microseconds give 33.
    return (loop_.clock().nowUs() - recordStartDate) / 1000;
}

bool VideoRecorder::appendFrame(const std::uint8_t* rgb) {
    if (!videoWriter || !rgb) return false;
    const std::int64_t timeMs = elapsedMs();
    // Picture stamps must strictly rise, so a second picture within the same millisecond is
    // refused and counted as out of order.
    if (timeMs <= lastPictureMs_) {
        ++stats_.picturesOutOfOrder;
        return false;
    }
    const auto pool = avAdaptor->pixelBufferPool();
    PixelBufferRef buffer = pool ? pool->createPixelBuffer() : PixelBufferRef(nullptr, PixelBufferReturn{});
    if (!buffer || !videoWriterInput->isReadyForMoreMediaData()) {
        ++stats_.picturesDropped;
        return false;
    }
    // The buffer's rows may be longer than the picture's.
    const std::size_t row = static_cast<std::size_t>(videoWidth) * 3;
    // The source has to hold videoWidth * videoHeight * 3 bytes with no padding between rows,
    // which is 921600 bytes for 640 by 480.
    for (std::uint64_t y = 0; y < videoHeight; ++y)
        std::memcpy(buffer->baseAddress() + y * buffer->bytesPerRow(), rgb + y * row, row);
    if (!avAdaptor->appendPixelBuffer(std::move(buffer), {timeMs, 1000})) {
        ++stats_.picturesDropped;
        return false;
    }
    // Moved only by a picture that was really appended; a dropped one leaves the mark where it
    // was.
    lastPictureMs_ = timeMs;
    ++stats_.picturesAppended;
    return true;
}

// The caller holds audioMu_ and has checked videoWriter. Null bytes ask for zero-filled blocks;
// otherwise bytes must hold kAudioBlockBytes for each block.
void VideoRecorder::writeAudioLocked(const std::uint8_t* bytes, std::size_t blocks) {
    const std::int64_t nowMs = elapsedMs();
    // Noted before the outcome is known, so a dropped block also counts as the last one when a
    // later gap is measured.
    audioLastBlockMs_ = nowMs;
    if (videoWriter->status() == AssetWriterStatus::Failed) {
        std::fprintf(stderr, "Error :%s\n", videoWriter->error().c_str());
        stats_.audioDropped += blocks;
        return;
    }
    // Stamped by the samples written since the first block, so that blocks written together
    // (a gap's silence) follow one another and the track never runs backwards.
    if (audioFirstSample_ < 0) audioFirstSample_ = nowMs * static_cast<std::int64_t>(kAudioSampleRate) / 1000;
    // Counted in samples, at one byte per sample. With a rate of 8000, a first block at 250 ms
    // would start at sample 2000, and the block after two written ones at 2000 plus two block
    // lengths.
    const MediaTime at{audioFirstSample_ + audioBlocksWritten_ * static_cast<std::int64_t>(kAudioBlockBytes),
                       static_cast<std::int32_t>(kAudioSampleRate)};
    std::unique_ptr<AudioSampleBuffer> buffer;
    if (bytes) {
        buffer = AudioSampleBuffer::make(audio_fmt_desc_, bytes, kAudioBlockBytes * blocks, at);
    } else {
        buffer = std::make_unique<AudioSampleBuffer>();
        buffer->format = audio_fmt_desc_;
        buffer->data.assign(kAudioBlockBytes * blocks, 0);
        buffer->sampleCount = static_cast<std::int64_t>(buffer->data.size());
        buffer->presentationTime = at;
    }
    if (!audioWriterInput->isReadyForMoreMediaData() || !audioWriterInput->appendSampleBuffer(std::move(buffer))) {
        stats_.audioDropped += blocks;
        return;
    }
    // Dropped blocks return before this, so the next block takes the stamp they would have had.
    audioBlocksWritten_ += static_cast<std::int64_t>(blocks);
}

// Without a sequence number there is no check for gaps or repeats, and audioLastSeq stays as it
// was.
void VideoRecorder::appendAudioFrame(const std::uint8_t* block) {
    if (!videoWriter || !block) return;
    std::lock_guard lock(audioMu_);
    writeAudioLocked(block, 1);
}

// Sorts a packet by its distance from the last sequence number: repeats and late ones are skipped,
// gaps are filled first. The result is true in every case, so only the statistics tell what became
// of a packet.
bool VideoRecorder::appendAudioFrame(const std::uint8_t* block, std::int32_t, std::int32_t sequence) {
    if (!videoWriter || !block) return true;
    std::lock_guard lock(audioMu_);
    const auto seq = static_cast<std::uint16_t>(sequence);
    // After the silence timer wrote, the last sequence number says nothing about this packet.
    if (audioLastSeq >= 0 && !resyncSequence_) {
        // The subtraction wraps at 16 bits: from 65534 to 1 the distance is 3, so two packets are
        // missing, while from 10 back to 8 it is 65534, which counts as late.
        const auto distance = static_cast<std::uint16_t>(seq - static_cast<std::uint16_t>(audioLastSeq));
        if (distance == 0) {
            ++stats_.repeatedPackets;
            return true;
        }
        if (distance > kMaxForwardDistance) {
            ++stats_.latePackets;
            return true;
        }
        // One zero block per missing packet, but no more than the time since the last block holds.
        const std::int64_t missing = distance - 1;
        if (missing > 0) {
            // One block period is taken off for the packet in hand. If a block lasted 40 ms and
            // 200 ms had passed, 5 - 1 = 4 blocks would fit; with 10 missing, 4 are filled and 6
            // only counted.
            const std::int64_t held =
                std::max<std::int64_t>(0, std::llround((elapsedMs() - audioLastBlockMs_) / kBlockMs) - 1);
            const std::int64_t fill = std::min(missing, held);
            stats_.silenceBlocks += static_cast<std::uint64_t>(fill);
            stats_.silenceNotFilled += static_cast<std::uint64_t>(missing - fill);
            if (fill > 0) writeAudioLocked(nullptr, static_cast<std::size_t>(fill));
        }
    }
    writeAudioLocked(block, 1);
    ++stats_.audioBlocks;
    // Skipped packets return earlier, so a late one cannot move the mark back.
    audioLastSeq = seq;
    resyncSequence_ = false;
    return true;
}

void VideoRecorder::setUpAudioForAddWhiteFrame() {
    // A timer that is already running is kept, so a repeated call does not start a second one.
    if (!videoWriter || audioIntervalTimer) return;
    armSilenceTimer(loop_.clock().nowUs() + kSilencePeriodUs);
}

void VideoRecorder::armSilenceTimer(std::int64_t dueUs) {
    // A due time already past gives a delay of zero, so ticks that fell behind catch up.
    const double delaySec = static_cast<double>(std::max<std::int64_t>(0, dueUs - loop_.clock().nowUs())) / 1e6;
    // Each tick plans the next from its own due time, so the ticks keep their period.
    audioIntervalTimer = loop_.scheduleTimer(delaySec, [this, dueUs](vq::Timer& timer) {
        addAudioFrame(timer);
        // Plans the next tick only if this timer is still the current one; after a stop or a
        // replacement the chain ends here.
        if (audioIntervalTimer.get() == &timer) armSilenceTimer(dueUs + kSilencePeriodUs);
    });
}

void VideoRecorder::finishAudioForAddWhiteFrame() {
    if (audioIntervalTimer) audioIntervalTimer->invalidate();
    audioIntervalTimer.reset();
}

void VideoRecorder::addAudioFrame(vq::Timer&) {
    if (!videoWriter) return;
    std::lock_guard lock(audioMu_);
    writeAudioLocked(nullptr, 1);
    ++stats_.timerBlocks;
    // The next numbered packet is then written without a distance check, so time the timer has
    // covered is not filled twice.
    resyncSequence_ = true;
}

bool VideoRecorder::finishRecording() {
    // Stopped first, so that no tick appends to an input already marked as finished.
    finishAudioForAddWhiteFrame();
    if (!videoWriter) return true;
    videoWriterInput->markAsFinished();
    audioWriterInput->markAsFinished();
    // A failure here is only printed; the result stays true.
    if (!videoWriter->finishWriting()) std::fprintf(stderr, "Error :%s\n", videoWriter->error().c_str());
    return true;
}

} // namespace vq::app
