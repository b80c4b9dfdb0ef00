/*
 * Builds and reads the frame byte by byte, so the wire layout does not depend on the host's byte
 * order.
 */
#include "devprobe/FactoryFrame.h"

#include <algorithm>

namespace devprobe {

FactoryFrame FactoryFrame::request(uint8_t command, uint8_t parameter, uint32_t payloadLength) {
    FactoryFrame frame;
    // A payload length of 63980 (0xF9EC) goes out as EC F9 00 00.
    frame.bytes = {0x55,
                   0xAA,
                   command,
                   0,
                   0,
                   parameter,
                   static_cast<uint8_t>(payloadLength),
                   static_cast<uint8_t>(payloadLength >> 8),
                   static_cast<uint8_t>(payloadLength >> 16),
                   static_cast<uint8_t>(payloadLength >> 24)};
    return frame;
}

uint16_t FactoryFrame::value() const {
    return static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
}

uint32_t FactoryFrame::length() const {
    // Widened before shifting, because a top byte of 0x80 or more would reach the sign bit of an
    // int.
    return uint32_t(bytes[6]) | (uint32_t(bytes[7]) << 8) | (uint32_t(bytes[8]) << 16) | (uint32_t(bytes[9]) << 24);
}

// Bytes 3 to 5 are never compared, as an answer puts its own value and status there.
bool FactoryFrame::echoes(const FactoryFrame& request, bool withLength) const {
    if (!std::equal(bytes.begin(), bytes.begin() + 3, request.bytes.begin())) return false;
    return !withLength || std::equal(bytes.begin() + 6, bytes.end(), request.bytes.begin() + 6);
}

} // namespace devprobe
