// The synchronous video readers' frame assembly over arbitrary packets, in both modes, with the
// private-header test the readers apply (byte 7) and header decryption as they do it.
#include "crypto/Crypto.h"
#include "rtpwire/RtpWire.h"
#include "session/SyncFrameBuilder.h"

#include <cstdint>
#include <cstring>
#include <memory>

using namespace vq::sdk;

// Input: a flags byte (bit 0: unforced; bit 1: headers decrypted with a fixed key; bit 2: a reset
// before every eighth packet), then records of [sequence step][marker][length][payload bytes].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const auto mode = (flags & 1) ? SyncFrameBuilder::Mode::Unforced : SyncFrameBuilder::Mode::Forced;
    const std::uint8_t key[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    const vq::crypto::DesKey des(key);
    auto b = std::make_unique<SyncFrameBuilder>();
    std::uint16_t seq = 0;
    std::size_t pos = 1;
    for (int n = 0; pos + 3 <= size; ++n) {
        seq = static_cast<std::uint16_t>(seq + static_cast<std::int8_t>(data[pos]));
        const bool marker = data[pos + 1] & 1;
        std::size_t len = data[pos + 2] * 6u;
        pos += 3;
        if (len > size - pos) len = size - pos;
        std::uint8_t payload[rtp::kMaxPayload];
        len = len < sizeof payload ? len : sizeof payload;
        std::memcpy(payload, data + pos, len);
        pos += len;
        if ((flags & 2) && len > rtp::kEncryptedHeaderSize) des.ecbDecrypt(payload, payload, rtp::kEncryptedHeaderSize);
        if ((flags & 4) && n % 8 == 0) b->reset();
        const std::uint32_t dropped = b->framesDropped();
        if (b->feed(mode, payload, len, marker, seq)) {
            // A frame starts with a start code and fits its buffer.
            if (b->length() > SyncFrameBuilder::kBufSize || b->length() < 4 || b->codeType() == rtp::kCodeNone)
                __builtin_trap();
        }
        if (b->framesDropped() < dropped) __builtin_trap();
    }
    return 0;
}
