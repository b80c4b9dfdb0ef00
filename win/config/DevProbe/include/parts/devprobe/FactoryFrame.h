// The factory test frame, 10 bytes in both directions, multi-byte numbers little-endian:
//   0-1  0x55 0xAA
//   2    the test's command (echoed by the answer)
//   3-4  0 in a request; a 16-bit value in an answer
//   5    the type's parameter in a request; the status in an answer (1: passed)
//   6-9  the length of the payload that follows the frame
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace devprobe {

struct FactoryFrame {
    static constexpr size_t kBytes = 10;
    static constexpr uint8_t kPass = 1;

    std::array<uint8_t, kBytes> bytes{};

    static FactoryFrame request(uint8_t command, uint8_t parameter, uint32_t payloadLength);

    uint8_t command() const { return bytes[2]; }
    uint16_t value() const;
    uint8_t status() const { return bytes[5]; }
    uint32_t length() const;
    // Bytes 0 to 2 as the request's (and, with withLength, bytes 6 to 9 too).
    bool echoes(const FactoryFrame& request, bool withLength) const;
};

} // namespace devprobe
