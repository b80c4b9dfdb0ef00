/*
 * Finds the payload of an RTP datagram by stepping over the CSRCs and the extension from the front
 * and the padding from the back, comparing each step with the length before going on. The result
 * is filled in only after all checks pass.
 */
#include "RtpLayout.h"

#include "rtpwire/RtpWire.h"

namespace vq::rtpcore {

RtpLayout readRtpLayout(const std::uint8_t* data, std::size_t len) {
    RtpLayout l;
    if (data == nullptr || len < sdk::rtp::kRtpHeaderSize || len > 0xFFFF) return l;
    const bool padding = (data[0] & 0x20) != 0;
    const bool extension = (data[0] & 0x10) != 0;
    std::size_t offset = sdk::rtp::kRtpHeaderSize + 4u * (data[0] & 0x0F);
    if (offset > len) return l;
    if (extension) {
        if (offset + 4 > len) return l;
        // The extension counts its length in 32-bit words after its own 4-byte header: a count of
        // 2 at offset 12 moves the offset to 12 + 4 + 8 = 24.
        offset += 4 + 4u * (std::size_t(data[offset + 2]) << 8 | data[offset + 3]);
        if (offset > len) return l;
    }
    std::size_t end = len;
    if (padding) {
        // The last byte counts the padding, itself included.
        const std::size_t pad = data[len - 1];
        if (pad == 0 || pad > len - offset) return l;
        end -= pad;
    }
    const sdk::rtp::RtpHeader h = sdk::rtp::parseRtpHeader(data);
    l.wellFormed = true;
    l.version = data[0] >> 6;
    l.marker = h.marker;
    l.payloadType = h.payloadType;
    l.seq = h.seq;
    l.timestamp = h.timeStamp;
    l.ssrc = h.ssrc;
    l.payloadOffset = static_cast<std::uint16_t>(offset);
    l.payloadLength = static_cast<std::uint16_t>(end - offset);
    return l;
}

} // namespace vq::rtpcore
