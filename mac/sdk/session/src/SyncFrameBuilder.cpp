/*
 * Joins RTP payloads into one video frame in pVideoBuf. Each packet passes through feed, which
 * strips a private header, looks for a frame start while none is open, and then appends until the
 * marker bit closes the frame. A true result means the frame is ready; it stays in the buffer
 * until the next accepted call of feed, or reset, clears the length.
 */
#include "session/SyncFrameBuilder.h"

#include "rtpwire/RtpWire.h"

#include <cstring>

namespace vq::sdk {

using namespace rtp;

namespace {
// Accepts 00 00 00 01 and 00 00 01 00, the same two openings codeType tells apart.
bool opensFrame(const std::uint8_t* p, std::size_t n) {
    return n >= 4 && p[0] == 0 && p[1] == 0 && ((p[2] == 0 && p[3] == 1) || (p[2] == 1 && p[3] == 0));
}
} // namespace

void SyncFrameBuilder::reset() {
    started_ = false;
    complete_ = false;
    length_ = 0;
    // Undecided again: the next packet fed settles whether the stream has private headers.
    privateHeaders_ = -1;
}

int SyncFrameBuilder::codeType() const {
    if (length_ < 4 || pVideoBuf[0] != 0 || pVideoBuf[1] != 0) return kCodeNone;
    if (pVideoBuf[2] == 0 && pVideoBuf[3] == 1) return kCodeH264;
    if (pVideoBuf[2] == 1 && pVideoBuf[3] == 0) return kCodeMpeg4;
    return kCodeNone;
}

bool SyncFrameBuilder::append(const std::uint8_t* p, std::size_t n) {
    // length_ never exceeds kBufSize, so the subtraction cannot wrap, whereas a sum with a huge n
    // could.
    if (n > kBufSize - length_) { // too large for the buffer: dropped, the search starts again
        ++dropped_;
        started_ = false;
        length_ = 0;
        return false;
    }
    std::memcpy(pVideoBuf + length_, p, n);
    length_ += n;
    return true;
}

bool SyncFrameBuilder::appendUntilMarker(const std::uint8_t* p, std::size_t n, bool marker) {
    if (!append(p, n) || !marker) return false;
    // Only the search state is reset; length_ stays, because the caller has yet to read the frame.
    started_ = false;
    complete_ = true;
    return true;
}

bool SyncFrameBuilder::tryStart(Mode mode, const std::uint8_t* p, std::size_t n, bool key, bool marker,
                                std::uint16_t seq) {
    if (!opensFrame(p, n)) return false;
    // Without private headers key is always false, so the key frame condition applies only to
    // streams that have them.
    if (mode == Mode::Unforced && privateHeaders() && !key) return false;
    started_ = true;
    length_ = 0;
    prevSeq = thisSeq = seq;
    return appendUntilMarker(p, n, marker);
}

bool SyncFrameBuilder::feed(Mode mode, const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq) {
    if (payload == nullptr && len > 0) return false;
    if (complete_) { // the frame handed out last time is over
        complete_ = false;
        length_ = 0;
    }
    // The synchronous readers know the private header by its byte 7 as well.
    const bool ph = hasStrictPrivateHeader(payload, len);
    // The first packet decides for the whole stream. If it has no private header, later ones are
    // not stripped either.
    if (privateHeaders_ < 0) privateHeaders_ = ph ? 1 : 0;
    const bool key = ph && privateHeaderKeyFrame(payload, len);
    const std::uint8_t* p = payload;
    std::size_t n = len;
    if (privateHeaders() && ph) {
        p += kPrivateHeaderSize;
        n -= kPrivateHeaderSize;
    }
    if (!started_) return tryStart(mode, p, n, key, marker, seq);

    const std::uint16_t d = seqDiff(seq, prevSeq);
    if (d != 1) {
        // prevSeq is left alone here, so a late packet does not disturb the count for the next
        // one.
        if (d == 0 || d >= 0x8000) return false; // duplicate or late: not part of this frame
        // A step of 3 means two packets are missing.
        missing_ += static_cast<std::uint32_t>(d - 1);
        // Unforced mode gives up the damaged frame and tries this packet as a new start; otherwise
        // the frame goes on with the gap in it.
        if (mode == Mode::Unforced) {
            started_ = false;
            length_ = 0;
            return tryStart(mode, p, n, key, marker, seq);
        }
    }
    thisSeq = seq;
    prevSeq = seq;
    return appendUntilMarker(p, n, marker);
}

} // namespace vq::sdk
