// Arbitrary datagrams through the receiver's packet path: the header test, filing, the resend
// schedule and frame building, with header decryption on or off; and the stream-password check
// over the same bytes taken as security information.
#include "rtpwire/RtpWire.h"
#include "session/StreamSecurity.h"
#include "session/VideoRtpAssembler.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace vq::sdk;
using namespace vq::sdk::rtp;

// Input: a flags byte (bit 0: decryption on; bit 1: payload type 97 instead of 98), then records
// of [time step ms][length high][length low][datagram bytes].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    {
        const std::string info(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
        int type = 0, keyLen = 0;
        std::uint8_t key[16];
        authenStreamPassword(&info, "password", &type, key, &keyLen);
        hexString2Int(info.c_str(), info.size());
    }
    VideoRtpAssembler a;
    if (flags & 1) {
        const std::uint8_t k[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        VideoHeaderKey key;
        key.on = true;
        key.encryptType = kEncryptDes;
        key.schedule = vq::crypto::DesKey(k);
        a.setDecryption(key);
    }
    const std::uint8_t streamPt = (flags & 2) ? kPayloadVideoFirst : kPayloadVideoSecond;
    std::int64_t now = 0;
    std::size_t pos = 1;
    std::uint32_t requests = 0;
    while (pos + 3 <= size) {
        now += data[pos];
        std::size_t len = static_cast<std::size_t>(data[pos + 1] << 8 | data[pos + 2]) % (kMaxDatagram + 1);
        pos += 3;
        if (len > size - pos) len = size - pos;
        // A datagram as the endpoint hands it on: at most 1500 bytes, header test passed.
        std::uint8_t dgram[kMaxDatagram];
        std::memcpy(dgram, data + pos, len);
        pos += len;
        if (checkRtpInfo(dgram, len)) {
            const RtpHeader h = parseRtpHeader(dgram);
            if (h.payloadType == streamPt)
                a.filePacket(dgram + kRtpHeaderSize, len - kRtpHeaderSize, h.marker, h.seq, h.timeStamp, now);
        }
        a.scheduleResends(now, [&](std::uint16_t) { ++requests; });
        if (a.reorderCount() > 0)
            if (auto f = a.buildFrame())
                if (f->frameDataLength() > static_cast<std::int64_t>(VideoFrame::kCapacity)) __builtin_trap();
        if (a.awaitedCount() > VideoRtpAssembler::kMaxAwaited + 32768) __builtin_trap();
    }
    // Let every awaited packet be given up.
    for (int i = 0; i < 5; ++i) {
        now += 600;
        a.scheduleResends(now, [&](std::uint16_t) { ++requests; });
        while (a.reorderCount() > 0 && a.buildFrame()) {
        }
    }
    return 0;
}
