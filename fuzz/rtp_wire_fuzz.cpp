// Arbitrary datagrams through every reader of the media wire format: the RTP header test, the
// traversal packet and both probe tests, the private header tests and the Windows header
// decryption. The datagram lies in a buffer of exactly its size, so any read past it is caught.
#include "rtpwire/RtpWire.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vq::sdk::rtp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> dgram(data, data + size);
    const std::uint8_t* d = dgram.empty() ? nullptr : dgram.data();

    TraversalPacket t;
    if (readTraversalPacket(d, size, &t)) {
        if (strnlen(t.linkId, sizeof t.linkId) > kLinkIdSize) __builtin_trap();
        // A packet always matches the fields it carries, when it has the form of a probe.
        const bool camera = isCameraProbe(d, size, t.version, t.ssrc, t.linkId);
        if (camera != (t.rtpVersion == 2 && t.payloadType == kPayloadControl && std::memcmp(t.magic, "FNAT", 4) == 0))
            __builtin_trap();
        isPortPredictionProbe(d, size, (t.payloadType - 16) & 0x7F, t.ssrc, t.linkId);
    }
    isCameraProbe(d, size, 1, 0x11223344, "3f2a@10.0.0.1");
    isPortPredictionProbe(d, size, 97, 0x11223344, "3f2a@10.0.0.1");

    hasPrivateHeader(d, size);
    hasStrictPrivateHeader(d, size);
    if (checkRtpInfo(d, size)) {
        const RtpHeader h = parseRtpHeader(d);
        (void)h;
        std::vector<std::uint8_t> payload(dgram.begin() + kRtpHeaderSize, dgram.end());
        std::uint8_t* p = payload.empty() ? nullptr : payload.data();
        const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        if (decryptWinVideoHeader(vq::crypto::DesKey(key), p, payload.size()) != winHeaderEncrypted(payload.size()))
            __builtin_trap();
        if (hasStrictPrivateHeader(p, payload.size())) {
            if (!hasPrivateHeader(p, payload.size())) __builtin_trap();
            privateHeaderKeyFrame(p, payload.size());
            startCodeType(p + kPrivateHeaderSize, payload.size() - kPrivateHeaderSize);
        }
    }
    return 0;
}
