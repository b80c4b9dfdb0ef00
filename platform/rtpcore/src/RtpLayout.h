// Where the parts of an RTP datagram lie, read without trusting it: the fixed header, CSRCs, the
// header extension and padding must all fit the datagram. The version bits are reported, not
// checked, so that probes of other versions can be told apart from garbage.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::rtpcore {

struct RtpLayout {
    bool wellFormed = false;
    std::uint8_t version = 0;
    bool marker = false;
    std::uint8_t payloadType = 0;
    std::uint16_t seq = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint16_t payloadOffset = 0; // after CSRCs and extension
    std::uint16_t payloadLength = 0; // without padding
};

// Fills out for datagrams of up to 65535 bytes; wellFormed false (and the rest zero) otherwise.
RtpLayout readRtpLayout(const std::uint8_t* data, std::size_t len);

} // namespace vq::rtpcore
