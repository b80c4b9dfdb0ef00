#include "engine/AviRecorder.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/DebugLog.h"
#include "engine/EngineUtil.h"
#include "rtpwire/RtpWire.h"

namespace rtp = vq::sdk::rtp;

namespace {

constexpr char kLogPrefix[] = "DisplayProc-";
constexpr char kVideoStreamName[] = "Rec.avi";
constexpr DWORD kAviQualityDefault = 0xFFFFFFFFu; // -1: the driver's default
constexpr uint16_t kVideoBitCount = 12;           // 4:2:0
constexpr int32_t kDefaultWindowHintMs = 1000;
constexpr int32_t kSmallestWindowMs = 500;
constexpr int32_t kDefaultMinimumHintMs = 128;

DWORD fourcc(const char* s) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

DWORD videoHandler(bool h264) {
    return fourcc(h264 ? "H264" : "XVID");
}

BITMAPINFOHEADER videoFormat(int32_t width, int32_t height, bool h264) {
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = width;
    format.biHeight = height;
    format.biPlanes = 1;
    format.biBitCount = kVideoBitCount;
    format.biCompression = fourcc(h264 ? "H264" : "DIVX");
    return format;
}

// Holds a Win32 mutex for a scope; a NULL handle holds nothing.
class MutexHold {
public:
    explicit MutexHold(HANDLE mutex) : mutex_(mutex) {
        if (mutex_) WaitForSingleObject(mutex_, INFINITE);
    }
    ~MutexHold() {
        if (mutex_) ReleaseMutex(mutex_);
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    HANDLE mutex_;
};

// Sets or clears the copy bit of the list in the source's slot, under the recording mutex.
void setCopyBit(const RecordingAudioSource* audio, bool on) {
    if (!audio || !audio->recordingList) return;
    MutexHold hold(audio->recordingMutex);
    FifoList* list = *audio->recordingList;
    if (!list) return;
    const int32_t flag = ListGetFlag(list);
    const int32_t wanted = on ? (flag | kAudioCopyRequestBit) : (flag & ~kAudioCopyRequestBit);
    if (wanted != flag) ListSetFlag(list, wanted);
}

void freeNode(FifoNode* node) {
    if (!node) return;
    free(node->data);
    free(node);
}

} // namespace

uint32_t AlawDurationMs(uint32_t byteCount) {
    return static_cast<uint32_t>(static_cast<uint64_t>(byteCount) * 1000u / kAlawSampleRate);
}

AviRecorder::~AviRecorder() {
    releaseAll();
}

void AviRecorder::reset() {
    videoPosition_ = audioPosition_ = 0;
    keyFrameWritten_ = false;
    writesStopped_ = false;
    width_ = height_ = frameRate_ = 0;
    h264_ = false;
    videoTimeMs_ = audioTimeMs_ = 0;
    stats_ = AviRecorderStats{};
}

void AviRecorder::releaseAll() {
    if (audioStream_) AVIStreamRelease(audioStream_);
    if (videoStream_) AVIStreamRelease(videoStream_);
    if (file_) AVIFileRelease(file_);
    audioStream_ = videoStream_ = nullptr;
    file_ = nullptr;
    aviOpen_ = false;
}

int32_t AviRecorder::Start(int32_t paneIndex, const char* fileName, int32_t requestedRate, SessionStateRecord* state) {
    if (recording_ || !fileName || !*fileName || !state) return -1;
    // The record is read under its mutex and let go before the file is opened: the receive
    // threads, the SIP thread and the control take that mutex, and an open may take its time.
    int32_t frameSizeIndex = 0, stateRate = 0, videoCodec = 0;
    {
        MutexHold hold(state->mutex);
        frameSizeIndex = state->frameSizeIndex;
        stateRate = state->frameRate;
        videoCodec = state->videoCodec;
    }
    recording_ = true;
    paneIndex_ = paneIndex;
    CopyText(fileName_, fileName);
    reset();

    int32_t width = 0, height = 0;
    FrameSizeToResolution(frameSizeIndex, &width, &height);
    const int32_t rate = requestedRate >= 1 ? requestedRate : stateRate;
    // What the pane last detected: before the call's first frame that is nothing of this call, so
    // the first key frame written settles it.
    const bool h264 = videoCodec == 1;

    AVISTREAMINFOA info{};
    info.fccType = streamtypeVIDEO;
    info.fccHandler = videoHandler(h264);
    info.dwScale = 1;
    // A stream rate of 0 has no meaning to a reader (and the writer refuses it); such a recording
    // runs at one frame a second, as its timing below does.
    info.dwRate = static_cast<DWORD>(rate >= 1 ? rate : 1);
    info.dwSuggestedBufferSize = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 3u;
    info.dwQuality = kAviQualityDefault;
    info.rcFrame = RECT{0, 0, width, height};
    CopyText(info.szName, kVideoStreamName);

    BITMAPINFOHEADER format = videoFormat(width, height, h264);

    HRESULT r = AVIFileOpenA(&file_, fileName_, OF_WRITE | OF_CREATE, nullptr);
    if (r == AVIERR_OK) r = AVIFileCreateStreamA(file_, &videoStream_, &info);
    if (r == AVIERR_OK) r = AVIStreamSetFormat(videoStream_, 0, &format, sizeof format);
    if (r != AVIERR_OK) {
        LogMessage("%s avi open failed: %s", kLogPrefix, AVIFileErrorName(r));
        releaseAll();
        recording_ = false;
        return -1;
    }
    aviOpen_ = true; // the audio stream needs the open file
    if (OpenAviAudioStream() != 0) LogMessage("%s avi audio stream failed, recording video only", kLogPrefix);
    width_ = width;
    height_ = height;
    frameRate_ = rate;
    h264_ = h264;
    videoTimeMs_ = audioTimeMs_ = 0;
    return 0;
}

void AviRecorder::Stop(const RecordingAudioSource* audio) {
    if (!recording_) return;
    setCopyBit(audio, false);
    recording_ = false;
    releaseAll();
    reset();
}

void AviRecorder::KeepAudioFlagInStep(const RecordingAudioSource* audio) const {
    setCopyBit(audio, VideoStreamOpen());
}

int32_t AviRecorder::OpenAviAudioStream() {
    if (!aviOpen_ || !file_) return -1;
    if (audioStream_) CloseAviAudioStream();
    audioPosition_ = 0;
    AVISTREAMINFOA info{};
    info.fccType = streamtypeAUDIO;
    info.fccHandler = fourcc("G711");
    info.dwScale = 1;
    info.dwRate = kAlawSampleRate;
    info.dwSampleSize = 1;
    WAVEFORMATEX format{WAVE_FORMAT_ALAW, 1, kAlawSampleRate, kAlawSampleRate, 1, 8, 0};
    if (AVIFileCreateStreamA(file_, &audioStream_, &info) != AVIERR_OK) {
        audioStream_ = nullptr;
        return -1;
    }
    if (AVIStreamSetFormat(audioStream_, 0, &format, sizeof format) != AVIERR_OK) {
        CloseAviAudioStream();
        return -1;
    }
    return 0;
}

int32_t AviRecorder::CloseAviAudioStream() {
    if (!audioStream_) return -1;
    AVIStreamRelease(audioStream_);
    audioStream_ = nullptr;
    return 0;
}

void AviRecorder::writeFailed(const char* what, HRESULT result) {
    if (writesStopped_) return;
    writesStopped_ = true;
    ++stats_.writeFailures;
    LogMessage("%s avi %s write failed: %s, no more is written", kLogPrefix, what, AVIFileErrorName(result));
}

int32_t AviRecorder::WriteAviAudio(const void* data, int32_t length) {
    if (!data || length < 1 || !audioStream_ || writesStopped_) return -1;
    const HRESULT r = AVIStreamWrite(audioStream_, audioPosition_, length, const_cast<void*>(data), length,
                                     AVIIF_KEYFRAME, nullptr, nullptr);
    if (r != AVIERR_OK) {
        writeFailed("audio", r);
        return -1;
    }
    audioPosition_ += length;
    return 0;
}

void AviRecorder::WriteAviAudioFrame(FifoNode* node) {
    if (!node) return;
    if (node->length > 0 && WriteAviAudio(node->data, node->length) == 0) {
        audioTimeMs_ += AlawDurationMs(static_cast<uint32_t>(node->length));
        ++stats_.audioFramesWritten;
    }
    freeNode(node);
}

void AviRecorder::WriteAviSilence() {
    uint8_t silence[kAlawSilenceBytes];
    std::memset(silence, kAlawSilenceByte, sizeof silence);
    if (WriteAviAudio(silence, kAlawSilenceBytes) != 0) return;
    audioTimeMs_ += kAlawSilenceMs;
    ++stats_.silenceWrites;
}

int32_t AviRecorder::MatchingWindowMs(int32_t windowHintMs, int32_t minimumHintMs) {
    int64_t a = windowHintMs > 0 ? windowHintMs : kDefaultWindowHintMs;
    a *= 2;
    if (a == kSmallestWindowMs || a < kSmallestWindowMs - 1) a = kSmallestWindowMs;
    int64_t b = minimumHintMs > 0 ? minimumHintMs : kDefaultMinimumHintMs;
    b *= 2;
    const int64_t w = a > b ? a : b;
    return w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w);
}

FifoNode* AviRecorder::TakeMatchingAudioFrame(const FifoNode* videoFrame, FifoList* audioList, int32_t windowHintMs,
                                              int32_t minimumHintMs, uint32_t* dropped) {
    if (!videoFrame || !audioList) return nullptr;
    const int64_t window = MatchingWindowMs(windowHintMs, minimumHintMs);
    // Each look pops a node or returns; the bound only guards against a list that keeps growing.
    for (int32_t looks = ListGetCount(audioList) + 1; looks > 0; --looks) {
        uint32_t received = 0, due = 0;
        if (ListPeekExtra(audioList, 0, &received, &due) != 0) return nullptr;
        const int64_t diff = static_cast<int32_t>(videoFrame->extra2 - due); // ticks compare modulo 2^32
        if ((diff < 0 ? -diff : diff) <= window) return ListPopFront(audioList);
        if (diff < 0) return nullptr; // ahead of this video: it waits for a later frame
        freeNode(ListPopFront(audioList));
        if (dropped) ++*dropped;
    }
    return nullptr;
}

void AviRecorder::interleaveAudio(const FifoNode* frame, const RecordingAudioSource* audio) {
    const double frameMs = frameRate_ >= 1 ? 1000.0 / frameRate_ : 1000.0;
    const auto hint = static_cast<int32_t>(frameMs);
    // The frames to write (NULL for a silence write) are taken off the list under the recording
    // mutex, which the sound player takes for each frame it queues, and written after it is let go.
    std::vector<FifoNode*> plan;
    {
        MutexHold hold(audio->recordingMutex);
        FifoList* audioList = *audio->recordingList;
        if (!audioList) return;
        // Each pass adds a frame's or a silence write's duration, or consumes a queued frame; the
        // bound covers both with room to spare.
        int64_t passes =
            static_cast<int64_t>((videoTimeMs_ - audioTimeMs_) / kAlawSilenceMs) + ListGetCount(audioList) + 2;
        double plannedMs = audioTimeMs_;
        while (videoTimeMs_ >= plannedMs && passes-- > 0) {
            FifoNode* node = TakeMatchingAudioFrame(frame, audioList, hint, 0, &stats_.audioFramesDropped);
            plannedMs +=
                node ? (node->length > 0 ? AlawDurationMs(static_cast<uint32_t>(node->length)) : 0) : kAlawSilenceMs;
            plan.push_back(node);
        }
    }
    for (FifoNode* node : plan) {
        if (writesStopped_)
            freeNode(node);
        else if (node)
            WriteAviAudioFrame(node);
        else
            WriteAviSilence();
    }
}

bool AviRecorder::settleVideoCodec(const FifoNode* frame) {
    // The frame's start code, read by the rule the frame assembly chose the pane's decoder by. The
    // stream's header reaches the file with its first sample, so handler and format can still
    // change here; a frame without a start code keeps what Start took.
    const int code =
        rtp::winStartCodeType(static_cast<const uint8_t*>(frame->data), static_cast<size_t>(frame->length));
    if (code == rtp::kCodeNone || (code == rtp::kCodeH264) == h264_) return true;
    const bool h264 = code == rtp::kCodeH264;
    BITMAPINFOHEADER format = videoFormat(width_, height_, h264);
    HRESULT r = W32AVIStreamSetHandler(videoStream_, videoHandler(h264));
    if (r == AVIERR_OK) r = AVIStreamSetFormat(videoStream_, 0, &format, sizeof format);
    if (r != AVIERR_OK) {
        writeFailed("video header", r); // frames of one codec under another's name would be a wrong file
        return false;
    }
    h264_ = h264;
    LogMessage("%s avi video stream settled as %s by its first key frame", kLogPrefix, h264 ? "H264" : "MPEG4");
    return true;
}

void AviRecorder::WriteFrame(const FifoNode* frame, VDEC_HANDLE decoder, const RecordingAudioSource* audio) {
    if (!VideoStreamOpen() || writesStopped_ || !frame || !frame->data || frame->length <= 0) return;
    VDecodeFrameInfo info{};
    WriteFrame(frame, QueryVideoFrameInfoEx(decoder, &info) == VDEC_OK && info.keyFrame != 0, audio);
}

void AviRecorder::WriteFrame(const FifoNode* frame, bool key, const RecordingAudioSource* audio) {
    if (!VideoStreamOpen() || writesStopped_ || !frame || !frame->data || frame->length <= 0) return;
    const double frameMs = frameRate_ >= 1 ? 1000.0 / frameRate_ : 1000.0;
    if (!keyFrameWritten_ && !key) {
        ++stats_.framesBeforeKey;
        return;
    }
    if (!keyFrameWritten_ && !settleVideoCodec(frame)) return;
    const HRESULT r = AVIStreamWrite(videoStream_, videoPosition_, 1, frame->data, frame->length,
                                     key ? AVIIF_KEYFRAME : 0, nullptr, nullptr);
    if (r != AVIERR_OK) {
        writeFailed("video", r);
        return;
    }
    keyFrameWritten_ = true;
    ++videoPosition_;
    videoTimeMs_ += frameMs;
    ++stats_.videoFramesWritten;
    if (key) ++stats_.keyFramesWritten;

    if (!audio || !audio->recordingList || !audioStream_) return;
    interleaveAudio(frame, audio);
}
