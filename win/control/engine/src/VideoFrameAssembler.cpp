#include "engine/VideoFrameAssembler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CryptKit/CryptKit.h"
#include "engine/BuildPolicy.h"
#include "engine/DebugLog.h"
#include "engine/FifoList.h"
#include "engine/VideoDecoderSlots.h"
#include "media/VDecode.h"
#include "rtpwire/RtpWire.h"

namespace rtp = vq::sdk::rtp;

namespace {

constexpr uint32_t kVideoRateHz = 90000;
constexpr uint32_t kAudioRateHz = 8000;
// Sequence numbers up to this far ahead of the last one (modulo 65536) continue the stream, across
// the wrap; farther ahead is a late packet, behind by at most 32766. Compared numerically, a late
// 65535 after 0 would count as 65534 packets lost.
constexpr uint16_t kForwardLimit = 32769;
constexpr size_t kFirstFrameCapacity = 4096;
constexpr size_t kMaxFirstCapacity = size_t(1) << 20;
constexpr size_t kShrinkExcess = 65536;
// The frame padding's source: copied, the zeros become a few vector stores, where a memset of the
// same size becomes a string instruction with a start-up cost of its own (once per frame).
alignas(16) constexpr uint8_t kZeroPadding[VideoFrameAssembler::kFramePadding] = {};

int32_t timestampDelta(uint32_t newTimestamp, uint32_t oldTimestamp, int32_t previous, int32_t plain, uint32_t rateHz) {
    if (newTimestamp < oldTimestamp) return 0;
    int64_t ms = int64_t(newTimestamp - oldTimestamp) * 1000 / rateHz;
    if (!plain) ms = (ms + previous + 1) / 2;
    return int32_t(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
}

bool startCode3(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// After a visual object sequence or visual object header: a video object layer comes before the
// first VOP.
bool layerBeforeVop(const uint8_t* frame, size_t length) {
    for (size_t i = 4; i + 4 <= length; ++i) {
        if (!startCode3(frame + i)) continue;
        const uint8_t code = frame[i + 3];
        if (code >= 0x20 && code <= 0x2F) return true;
        if (code == 0xB6) return false;
    }
    return false;
}

const char* codecName(int32_t codec) {
    return codec == WBS_CODEC_H264 ? "H264" : "MPEG4";
}

bool usable(const WBS_VideoInfo& info) {
    return (info.codec == 0 || info.codec == 1) && (info.frameKind == 0 || info.frameKind == 1) && info.width >= 1 &&
           info.height >= 1;
}

} // namespace

int32_t IsDecodableFrameStart(const uint8_t* frame, size_t length) {
    if (!frame || length <= 4) return 0;
    if (frame[0] == 0 && frame[1] == 0 && frame[2] == 0 && frame[3] == 1) return (frame[4] & 0x1F) == 7 ? 1 : 0;
    if (!startCode3(frame)) return 0;
    const uint8_t code = frame[3];
    if constexpr (buildpolicy::Build::kKeyFrameThreeForms) return code == 0x00 || (code >= 0x20 && code <= 0x2F);
    if (code == 0x00 || (code >= 0x20 && code <= 0x2F) || (code & 0x1F) == 7) return 1;
    if (code == 0xB0 || code == 0xB5) return layerBeforeVop(frame, length) ? 1 : 0;
    return 0;
}

int32_t TimestampDeltaMs90k(uint32_t newTimestamp, uint32_t oldTimestamp, int32_t previous, int32_t plain) {
    return timestampDelta(newTimestamp, oldTimestamp, previous, plain, kVideoRateHz);
}

int32_t TimestampDeltaMs8k(uint32_t newTimestamp, uint32_t oldTimestamp, int32_t previous, int32_t plain) {
    return timestampDelta(newTimestamp, oldTimestamp, previous, plain, kAudioRateHz);
}

VideoFrameAssembler::VideoFrameAssembler(const VideoAssemblyContext& context) : context_(context) {
    if (!context_.logPrefix) context_.logPrefix = "";
    SessionStateRecord& st = *context_.sessionState;
    ScopedMutex lock(st.mutex);
    wantWidth_ = std::max(st.decoderWidth, kMinDecoderSide);
    wantHeight_ = std::max(st.decoderHeight, kMinDecoderSide);
}

VideoFrameAssembler::~VideoFrameAssembler() {
    std::free(frame_);
    if (decryptor_) DESUninitAlgorithm(decryptor_);
    if (videoInfo_) WBS_DestroyVideoInfoContext(videoInfo_);
    VDecoder** slot = decoderSlot();
    if (!slot) return;
    ScopedMutex pane(paneMutex());
    if (!*slot) return;
    SessionStateRecord& st = *context_.sessionState;
    if (st.decoderReady) {
        setDecoderReady(0);
        Sleep(kDecoderHandshakeMs);
    }
    ScopedMutex decoders(VideoDecoderLock());
    UnInitVDecode(*slot);
    *slot = nullptr;
}

HANDLE VideoFrameAssembler::paneMutex() const {
    const CallRecord* call = context_.callRecord;
    return call && call->paneMutexes ? call->paneMutexes[context_.paneIndex] : nullptr;
}

VDecoder** VideoFrameAssembler::decoderSlot() const {
    const CallRecord* call = context_.callRecord;
    return call && call->paneDecoders ? &call->paneDecoders[context_.paneIndex] : nullptr;
}

FifoList* VideoFrameAssembler::frameList() const {
    const CallRecord* call = context_.callRecord;
    return call && call->videoFrameList ? call->videoFrameList[context_.paneIndex] : nullptr;
}

void VideoFrameAssembler::readSettings(Settings& s) {
    const SessionStateRecord& st = *context_.sessionState;
    ScopedMutex lock(st.mutex);
    s.encrypted = st.videoEncrypted != 0;
    s.keyReady = st.keyReady != 0;
    if (s.encrypted) {
        std::memcpy(s.key, st.desKey, kDesKeyBytes);
        std::memcpy(s.iv, st.desIv, kDesKeyBytes);
    }
    s.mode = (st.assembleMode == 0 || st.assembleMode == 2) ? st.assembleMode : 1;
    s.width = st.decoderWidth;
    s.height = st.decoderHeight;
    s.decoderReady = st.decoderReady != 0;
}

void VideoFrameAssembler::setDecoderReady(int32_t ready) {
    SessionStateRecord& st = *context_.sessionState;
    ScopedMutex lock(st.mutex);
    st.decoderReady = ready;
}

bool VideoFrameAssembler::takeSize(int32_t width, int32_t height) {
    // Sizes below 1 keep the current ones; smaller than 8 are raised to 8.
    const int32_t w = width >= 1 ? std::max(width, kMinDecoderSide) : wantWidth_;
    const int32_t h = height >= 1 ? std::max(height, kMinDecoderSide) : wantHeight_;
    const bool changed = w != wantWidth_ || h != wantHeight_;
    wantWidth_ = w;
    wantHeight_ = h;
    return changed;
}

bool VideoFrameAssembler::decoderMatches() const {
    return codec_ == decoderCodec_ && wantWidth_ == decoderWidth_ && wantHeight_ == decoderHeight_;
}

bool VideoFrameAssembler::decrypt(const Settings& s, uint8_t* payload) {
    // Key and IV are bytes: compared whole, a zero byte among them included.
    if (!decryptor_ || std::memcmp(s.key, keyInUse_, kDesKeyBytes) != 0 ||
        std::memcmp(s.iv, ivInUse_, kDesKeyBytes) != 0) {
        if (decryptor_) DESUninitAlgorithm(decryptor_);
        decryptor_ = DESInitAlgorithm(nullptr, CRYPTKIT_MODE_ECB, s.key, s.iv);
        if (!decryptor_) return false;
        std::memcpy(keyInUse_, s.key, kDesKeyBytes);
        std::memcpy(ivInUse_, s.iv, kDesKeyBytes);
        ++stats_.decryptorsMade;
    }
    uint8_t plain[rtp::kEncryptedHeaderSize];
    int32_t length = 0;
    if (DESDecryptionAlgorithm(decryptor_, 0, payload, int32_t(sizeof plain), plain, int32_t(sizeof plain), &length) !=
            0 ||
        length != int32_t(sizeof plain))
        return false; // left as received
    std::memcpy(payload, plain, sizeof plain);
    ++stats_.decryptions;
    return true;
}

void VideoFrameAssembler::queryKind(int32_t codec, const uint8_t* data, size_t length) {
    int32_t kind = -1;
    if (data && length > 0)
        (codec == WBS_CODEC_H264 ? WBS_H264QueryVideoFrameInfo : WBS_Mpeg4QueryVideoFrameInfo)(data, int32_t(length),
                                                                                               &kind);
    frameKind_ = kind;
}

int32_t StartCodeCodec(const uint8_t* data, size_t length) {
    if constexpr (buildpolicy::Build::kCodecFromTwoStartCodes) {
        if (!data || length < 4 || data[0] != 0 || data[1] != 0) return rtp::kCodeNone;
        if (data[2] == 0 && data[3] == 1) return rtp::kCodeH264;
        return data[2] == 1 && data[3] == 0 ? rtp::kCodeMpeg4 : rtp::kCodeNone;
    } else {
        return rtp::winStartCodeType(data, length);
    }
}

inline bool VideoFrameAssembler::detectCodec(bool privateHeader, bool frameStart, const uint8_t* data, size_t length) {
    int detected = rtp::kCodeNone;
    if (privateHeader ? (frameStart && length >= 12) : length >= 4) detected = StartCodeCodec(data, length);
    if (detected != rtp::kCodeNone) {
        codec_ = detected == rtp::kCodeH264 ? WBS_CODEC_H264 : WBS_CODEC_MPEG4;
        queryKind(codec_, data, length);
    }
    if (frameKind_ < 0) queryKind(codec_, data, length);
    return detected != rtp::kCodeNone;
}

void VideoFrameAssembler::keepDecoder(const Settings& s) {
    VDecoder** slot = decoderSlot();
    if (!slot) return;
    const bool sized = takeSize(s.width, s.height);
    if (sized || codec_ != decoderCodec_) decoderFailed_ = false;
    // A matching decoder needs nothing while its flag is set. When the surface cleared the flag for
    // a size that then came back (or is the decoder's already), it needs the flag again only.
    if (*slot && decoderMatches() && s.decoderReady) return;
    if (decoderFailed_) return;
    rebuildDecoder();
}

void VideoFrameAssembler::rebuildDecoder() {
    VDecoder** slot = decoderSlot();
    SessionStateRecord& st = *context_.sessionState;
    bool made = false;
    bool replace = false;
    {
        ScopedMutex pane(paneMutex());
        // The surface stores a new output size and clears the flag under the pane mutex: read again
        // here, the size cannot change before the flag is set, so a set flag always means a decoder
        // of the record's size (the display thread decodes at that size).
        int32_t width, height, ready;
        {
            ScopedMutex lock(st.mutex);
            width = st.decoderWidth;
            height = st.decoderHeight;
            ready = st.decoderReady;
        }
        takeSize(width, height);
        replace = *slot != nullptr;
        if (replace && decoderMatches()) {
            if (!ready) setDecoderReady(1);
            return;
        }
        if (replace) {
            setDecoderReady(0);
            Sleep(kDecoderHandshakeMs);
            // Frames of the old codec mean nothing to the new decoder.
            if (decoderCodec_ >= 0 && codec_ != decoderCodec_) {
                ListClear(frameList());
                ++stats_.listClears;
            }
        }
        {
            ScopedMutex decoders(VideoDecoderLock());
            if (*slot) UnInitVDecode(*slot);
            *slot = InitVDecode(codec_, wantWidth_, wantHeight_, VDEC_FORMAT_YUV420P);
        }
        made = *slot != nullptr;
        if (made) {
            decoderCodec_ = codec_;
            decoderWidth_ = wantWidth_;
            decoderHeight_ = wantHeight_;
            ++stats_.decodersMade;
            setDecoderReady(1);
        } else {
            decoderCodec_ = -1;
            decoderFailed_ = true;
        }
    }
    if (!made) {
        LogMessage("%s video decoder %s %dx%d could not be made", context_.logPrefix, codecName(codec_), wantWidth_,
                   wantHeight_);
        return;
    }
    {
        ScopedMutex lock(st.mutex);
        st.videoCodec = uint8_t(codec_);
    }
    if (replace)
        LogMessage("%s video decoder format changed: %s", context_.logPrefix, codecName(codec_));
    else
        LogMessage("%s video decoder format: %s", context_.logPrefix, codecName(codec_));
}

inline void VideoFrameAssembler::lossWindow(uint32_t nowTick) {
    ++windowExpected_;
    if (first_) return; // the first packet opens the window
    if (uint32_t(nowTick - windowStartTick_) <= kLossWindowMs) return;
    closeLossWindow(nowTick);
}

void VideoFrameAssembler::closeLossWindow(uint32_t nowTick) {
    int64_t loss = windowExpected_ > 0 ? windowLost_ * 100 / windowExpected_ : 0;
    loss = std::clamp<int64_t>(loss, 0, 100);
    if (windowExpected_ < windowUsed_) loss = 0;
    {
        SessionStateRecord& st = *context_.sessionState;
        ScopedMutex lock(st.mutex);
        st.lossPercent = int32_t(loss);
    }
    windowExpected_ = windowLost_ = windowUsed_ = 0;
    windowStartTick_ = nowTick;
}

inline bool VideoFrameAssembler::sequence(const VideoPacketView& packet, bool privateHeader, int32_t mode,
                                          uint32_t nowTick) {
    if (first_) {
        first_ = false;
        lastSequence_ = packet.sequence;
        windowStartTick_ = nowTick;
        inSync_ = !privateHeader || mode == 1;
        return true;
    }
    const uint16_t ahead = uint16_t(packet.sequence - lastSequence_);
    if (ahead == 0) {
        ++stats_.duplicates;
        return false;
    }
    if (ahead > kForwardLimit) {
        ++stats_.latePackets;
        if (windowExpected_ > 0) --windowExpected_;
        // One behind is a late packet; farther behind the stream is taken to go on from there.
        if (uint16_t(lastSequence_ - packet.sequence) >= 2) lastSequence_ = packet.sequence;
        return false;
    }
    const int32_t missing = int32_t(ahead) - 1;
    gapBefore_ = missing > 0;
    if (missing > 0) {
        windowLost_ += missing;
        windowExpected_ += missing;
        stats_.missingPackets += uint64_t(missing);
        stats_.lostPackets += uint64_t(missing);
        if (inSync_ && (mode == 0 || (mode == 2 && frameKind_ == WBS_KIND_KEY))) damaged_ = true;
    }
    lastSequence_ = packet.sequence;
    return true;
}

void VideoFrameAssembler::dropFrame(bool countCurrent) {
    const size_t lost = fragments_ + (countCurrent ? 1 : 0);
    windowLost_ += int64_t(lost);
    stats_.lostPackets += lost;
    ++stats_.framesDamaged;
    fragments_ = 0;
    frameLength_ = 0;
    damaged_ = false;
    frameKind_ = -1;
}

bool VideoFrameAssembler::growFrame(size_t need) {
    size_t capacity = frame_ ? std::max(frameCapacity_ * 2, need) : std::max(frameCapacity_, need);
    auto* grown = static_cast<uint8_t*>(std::realloc(frame_, capacity));
    if (!grown) return false;
    frame_ = grown;
    frameCapacity_ = capacity;
    return true;
}

inline bool VideoFrameAssembler::storeFragment(const uint8_t* data, size_t length) {
    const size_t need = frameLength_ + length + kFramePadding;
    if ((need > frameCapacity_ || !frame_) && !growFrame(need)) return false;
    if (length) std::memcpy(frame_ + frameLength_, data, length);
    frameLength_ += length;
    ++fragments_;
    return true;
}

void VideoFrameAssembler::completeFrame(const VideoPacketView& packet, uint32_t nowTick) {
    windowUsed_ += int64_t(fragments_);
    fragments_ = 0;
    frameKind_ = -1;
    const size_t length = frameLength_;
    frameLength_ = 0;
    if (length == 0) return;
    ++stats_.framesJoined;
    std::memcpy(frame_ + length, kZeroPadding, kFramePadding);
    uint8_t* frame = frame_;
    // The block goes with the frame; one much larger than it is first cut down (a small excess is
    // not worth the call).
    const size_t used = length + kFramePadding;
    if (frameCapacity_ > 2 * used && frameCapacity_ - used > kShrinkExcess) {
        if (auto* cut = static_cast<uint8_t*>(std::realloc(frame, used))) frame = cut;
    }
    frame_ = nullptr;
    // The next frame's first block holds the largest frame so far, so that joining rarely grows it.
    largestFrame_ = std::max(largestFrame_, std::min(used, kMaxFirstCapacity));
    frameCapacity_ = std::max(kFirstFrameCapacity, largestFrame_);
    if (!keyFrameSeen_ && IsDecodableFrameStart(frame, length)) keyFrameSeen_ = true;
    deliver(frame, length, packet.timestamp, nowTick);
}

void VideoFrameAssembler::deliver(uint8_t* frame, size_t length, uint32_t rtpTimestamp, uint32_t nowTick) {
    SessionStateRecord& st = *context_.sessionState;
    uint32_t presentation = 0;
    bool display = false;
    {
        ScopedMutex lock(st.mutex);
        presentation = clock_.Next(rtpTimestamp, nowTick, st.videoBufferingOn ? st.videoBufferingMs : 0);
        st.videoLastTimestamp = rtpTimestamp;
        st.videoLastPresentationTick = presentation;
        if (st.videoCallback) {
            WBS_VideoInfo info{-1, -1, 0, 0};
            bool ok = false;
            if (!videoInfo_) {
                videoInfo_ = WBS_InitVideoInfoContext(frame, int32_t(length), &info);
                ok = videoInfo_ && usable(info);
                if (videoInfo_ && !ok) { // try again with the next frame
                    WBS_DestroyVideoInfoContext(videoInfo_);
                    videoInfo_ = nullptr;
                }
            } else {
                WBS_QueryVideoInfoContext(videoInfo_, frame, int32_t(length), &info);
                ok = usable(info);
            }
            if (ok) {
                st.videoCallback(frame, int32_t(length), info.codec == WBS_CODEC_H264 ? 1 : 0,
                                 info.frameKind == WBS_KIND_KEY ? 1 : 0, info.width, info.height, 0,
                                 std::max(st.frameRate, 0), rtpTimestamp, st.videoCallbackArgument);
                ++stats_.callbacks;
            }
        }
        display = !st.noDisplay && st.videoPlaybackOn;
    }
    if (!display) {
        std::free(frame);
        ++stats_.framesNoDisplay;
        clearPaneList();
        return;
    }
    // The bound is checked and the frame appended under one hold of the list's mutex.
    if (ListAppendBelow(frameList(), kFrameListLimit, frame, int32_t(length), nowTick, presentation)) {
        ++stats_.framesQueued;
        return;
    }
    std::free(frame);
    ++stats_.framesListFull;
}

void VideoFrameAssembler::clearPaneList() {
    FifoList* list = frameList();
    if (!list || ListIsEmpty(list)) return;
    SessionStateRecord& st = *context_.sessionState;
    ScopedMutex pane(paneMutex());
    const int32_t ready = st.decoderReady;
    setDecoderReady(0);
    Sleep(kDecoderHandshakeMs);
    ListClear(list);
    setDecoderReady(ready);
}

bool VideoFrameAssembler::AcceptPacket(const VideoPacketView& packet, uint32_t nowTick) {
    ++stats_.packets;
    packetSeen_ = true;
    uint8_t* payload = packet.payload;
    const size_t length = payload ? packet.payloadLength : 0;

    // The record's settings (key, mode, output size) are read where a frame may begin; the packets
    // of a frame in progress keep the ones its first packet saw.
    const bool fresh = fragments_ == 0;
    if (fresh) readSettings(settings_);
    const Settings& s = settings_;
    if (s.encrypted && rtp::winHeaderEncrypted(length)) {
        if (!s.keyReady) {
            ++stats_.droppedNoKey;
            return false;
        }
        decrypt(s, payload);
    }

    const bool privateHeader = rtp::hasStrictPrivateHeader(payload, length);
    const bool frameStart = privateHeader && rtp::privateHeaderKeyFrame(payload, length);
    const uint8_t* data = privateHeader ? payload + rtp::kPrivateHeaderSize : payload;
    const size_t size = privateHeader ? length - rtp::kPrivateHeaderSize : length;

    // The decoder can only need a change when the codec was read from a start code or the settings
    // were read again.
    if (detectCodec(privateHeader, frameStart, data, size) || fresh) keepDecoder(s);
    lossWindow(nowTick);
    gapBefore_ = false;
    if (!sequence(packet, privateHeader, s.mode, nowTick)) return false;
    // Mode 2 lets a gap inside a frame other than a key frame through, but not one that hid the end
    // of the frame in progress: a packet after it that starts a frame, or carries another
    // timestamp, belongs to the next frame and must not be joined to this one.
    if (gapBefore_ && s.mode == 2 && inSync_ && !damaged_ && fragments_ > 0 &&
        (frameStart || packet.timestamp != frameTimestamp_))
        damaged_ = true;
    // A gap found at a packet that starts a frame lies before that frame: the frame in progress (if
    // any) is dropped, and this one begins whole rather than being lost with it.
    if (damaged_ && frameStart && s.mode != 1) {
        const int32_t kind = frameKind_;
        if (fragments_ > 0) dropFrame(false);
        damaged_ = false;
        frameKind_ = kind;
        inSync_ = true;
    }

    if (!inSync_) {
        if (privateHeader && s.mode != 1) {
            if (!frameStart) {
                ++windowLost_;
                ++stats_.lostPackets;
                return false;
            }
            inSync_ = true; // this packet starts the frame
        } else {
            ++windowLost_;
            ++stats_.lostPackets;
            if (packet.marker) inSync_ = true; // the next packet starts a frame
            return false;
        }
    }

    // A damaged frame, or one that would be cut (too many fragments, an oversized payload), is
    // dropped whole; without a private header a marker still ends it in step.
    const bool overflow = !damaged_ && (size > kMaxFragmentBytes || fragments_ >= kMaxFragments);
    if (fragments_ == 0) frameTimestamp_ = packet.timestamp;
    if (damaged_ || overflow || !storeFragment(data, size)) {
        dropFrame(!damaged_);
        inSync_ = !privateHeader && packet.marker;
        return true;
    }
    if (packet.marker) completeFrame(packet, nowTick);
    return true;
}
