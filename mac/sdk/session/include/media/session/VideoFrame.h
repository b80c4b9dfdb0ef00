#pragma once
// The records of the media receiver: one received video packet, one awaited packet, one
// assembled compressed picture.
#include "rtpwire/RtpWire.h"

#include <cstdint>
#include <cstring>

namespace vq::sdk {

// One received video packet.
class RtpPackage {
public:
    static constexpr std::size_t kBufSize = 2048;

    const std::uint8_t* getPOutBuf() const { return pOutBuf; }
    std::uint8_t* getPOutBuf() { return pOutBuf; }
    // Copies at most kBufSize bytes; returns the length kept.
    std::uint32_t setPOutBuf(const std::uint8_t* data, std::size_t len) {
        nReceiveLength = static_cast<std::uint32_t>(len < kBufSize ? len : kBufSize);
        if (nReceiveLength > 0) std::memcpy(pOutBuf, data, nReceiveLength);
        return nReceiveLength;
    }
    std::uint32_t getNReceiveLength() const { return nReceiveLength; }
    // For bytes written through getPOutBuf(); at most kBufSize.
    void setNReceiveLength(std::size_t len) {
        nReceiveLength = static_cast<std::uint32_t>(len < kBufSize ? len : kBufSize);
    }
    std::uint32_t getPayloadType() const { return payloadType; }
    void setPayloadType(std::uint32_t v) { payloadType = v; }
    bool getmBit() const { return mBit; }
    void setMBit(bool v) { mBit = v; }
    std::uint16_t getSeq() const { return seq; }
    void setSeq(std::uint16_t v) { seq = v; }
    std::uint32_t getSsrc() const { return ssrc; }
    void setSsrc(std::uint32_t v) { ssrc = v; }
    std::uint32_t getTimeStamp() const { return timeStamp; }
    void setTimeStamp(std::uint32_t v) { timeStamp = v; }
    std::int64_t RtpReceiveTime() const { return receiveTimeMs; } // monotonic milliseconds
    void setRtpReceiveTime(std::int64_t ms) { receiveTimeMs = ms; }

private:
    std::uint8_t pOutBuf[kBufSize];
    std::uint32_t nReceiveLength = 0;
    std::uint32_t payloadType = 0;
    bool mBit = false;
    std::uint16_t seq = 0;
    std::uint32_t ssrc = 0;
    std::uint32_t timeStamp = 0;
    std::int64_t receiveTimeMs = 0;
};

// One sequence number awaited from the camera.
struct ReSendRtp {
    std::uint32_t lostSeq = 0;
    std::int64_t startTimeMs = 0; // when the loss was seen
    std::int64_t reSendCount = 0; // resend requests sent so far
    std::uint32_t getLostSeq() const { return lostSeq; }
    std::int64_t startTime() const { return startTimeMs; }
};

// One assembled compressed picture: the payloads of its packets without their private video
// headers, in order, in a buffer of its own of 262,144 bytes.
class VideoFrame {
public:
    static constexpr std::size_t kCapacity = 262144;

    // The buffer is left as it is: a frame is filled from the front and only its used bytes count.
    VideoFrame() noexcept {}
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    // Empties the frame for reuse: no bytes, no flags, no times.
    void clear() {
        length_ = 0;
        codeType = rtp::kCodeNone;
        keyFrame = forceDecode = false;
        ts = 0;
        receiveTimeMs = 0;
    }

    const std::uint8_t* getFrameData() const { return frameData; }
    bool getFrameData(const std::uint8_t** data, int* length) const {
        if (data) *data = frameData;
        if (length) *length = static_cast<int>(length_);
        return true;
    }
    // NO, and nothing appended, when the frame would exceed its 262,144 bytes.
    bool appendFrameData(const std::uint8_t* data, std::size_t len) {
        if (len > kCapacity - length_) return false;
        if (len > 0) std::memcpy(frameData + length_, data, len);
        length_ += len;
        return true;
    }
    // Makes len more bytes part of the frame and returns where they go, for a writer that copies
    // them itself; null, nothing changed, when they would not fit.
    std::uint8_t* extendFrameData(std::size_t len) {
        if (len > kCapacity - length_) return nullptr;
        std::uint8_t* at = frameData + length_;
        length_ += len;
        return at;
    }
    std::int64_t frameDataLength() const { return static_cast<std::int64_t>(length_); }
    // Sets the bytes used; a length past the bytes held (or negative) is refused.
    bool setFrameDataLength(std::int64_t n) {
        if (n < 0 || n > frameDataLength()) return false;
        length_ = static_cast<std::size_t>(n);
        return true;
    }
    int getCodeType() const { return codeType; }
    void setCodeType(int v) { codeType = v; }
    bool isKeyFrame() const { return keyFrame; }
    void setIsKeyFrame(bool v) { keyFrame = v; }
    bool isShouldForceDecode() const { return forceDecode; }
    void setIsShouldForceDecode(bool v) { forceDecode = v; }
    std::uint32_t timeStamp() const { return ts; }
    void setTimeStamp(std::uint32_t v) { ts = v; }
    std::int64_t frameReceiveTime() const { return receiveTimeMs; } // monotonic milliseconds
    void setFrameReceiveTime(std::int64_t ms) { receiveTimeMs = ms; }

private:
    std::size_t length_ = 0;
    int codeType = rtp::kCodeNone;
    bool keyFrame = false;
    bool forceDecode = false;
    std::uint32_t ts = 0;
    std::int64_t receiveTimeMs = 0;
    std::uint8_t frameData[kCapacity];
};

} // namespace vq::sdk
