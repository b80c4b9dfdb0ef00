/*
 * Builds and recognises the control packets of the media wire format. The writers check the buffer
 * size, then put down a 12-byte RTP header followed by a 140-byte block that traversal packets and
 * resend requests share; a resend request adds 140 more bytes. Reading goes the other way:
 * readTraversalPacket copies the fields out once the length is known to suffice, and the two probe
 * tests compare that copy with the expected session. No state is kept between calls.
 */
#include "rtpwire/RtpWire.h"

#include <algorithm>
#include <cstring>

namespace vq::sdk::rtp {
namespace {

// Used for the version word, which goes out high byte first, unlike the words written by put32le.
void put16be(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
// Low byte first on any host: 132 becomes 84 00 00 00 in hex.
void put32le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Copies raw network-order bytes of a value as they lie in memory.
void putRaw(std::uint8_t* p, const void* v, std::size_t n) {
    std::memcpy(p, v, n);
}

void writeControlHeader(std::uint8_t* out, std::uint8_t payloadType, std::uint32_t ssrcNet,
                        std::uint8_t rtpVersion = 2) {
    // The version sits in the top two bits: 2 gives 0x80 and 1 gives 0x40. Padding, extension and
    // CSRC count stay 0.
    out[0] = static_cast<std::uint8_t>((rtpVersion & 3) << 6);
    out[1] = payloadType & 0x7F; // marker 0
    std::memset(out + 2, 0, 6);  // sequence 0, timestamp 0
    putRaw(out + 8, &ssrcNet, 4);
}

// Fills exactly 140 bytes at p: version, port, address, four magic bytes and 128 link id bytes.
// Both text areas are zeroed before the copy, so shorter texts are NUL-padded and no old buffer
// content is sent.
void writeNatBlock(std::uint8_t* p, std::uint16_t version, std::uint16_t portNet, std::uint32_t addrNet,
                   const char* magic, const char* linkId, std::size_t linkIdLimit = kLinkIdSize) {
    put16be(p, version);
    putRaw(p + 2, &portNet, 2);
    putRaw(p + 4, &addrNet, 4);
    std::memset(p + 8, 0, 4);
    if (magic != nullptr) std::memcpy(p + 8, magic, strnlen(magic, 4));
    std::memset(p + 12, 0, kLinkIdSize);
    // The limit is capped at 128, so a larger linkIdLimit cannot write past the block. A text that
    // reaches the limit gets no terminator of its own.
    if (linkId != nullptr) std::memcpy(p + 12, linkId, strnlen(linkId, std::min(linkIdLimit, kLinkIdSize)));
}

} // namespace

bool hasPrivateHeader(const std::uint8_t* p, std::size_t len) {
    return len >= 2 && p[0] == 0x00 && p[1] == 0x2B;
}

// Narrower than winStartCodeType: 00 00 01 67 gives kCodeNone here but kCodeH264 there.
int startCodeType(const std::uint8_t* b, std::size_t len) {
    if (len < 4 || b[0] != 0 || b[1] != 0) return kCodeNone;
    if (b[2] == 0 && b[3] == 1) return kCodeH264;
    if (b[2] == 1 && (b[3] == 0x00 || b[3] == 0xB6)) return kCodeMpeg4;
    return kCodeNone;
}

std::size_t writeTraversalPacket(std::uint8_t* out, std::size_t cap, const NatFields& f) {
    // Checked before the first write, so a refused call leaves out untouched.
    if (out == nullptr || cap < kTraversalPacketSize) return 0;
    writeControlHeader(out, f.payloadType, f.ssrcNet, f.rtpVersion);
    writeNatBlock(out + kRtpHeaderSize, f.version, f.portNet, f.addrNet, f.magic, f.linkId, f.linkIdLimit);
    return kTraversalPacketSize;
}

// Goes out with RTP version 2 and the full 128-byte link id, whatever f.rtpVersion and
// f.linkIdLimit say.
std::size_t writeResendPacket(std::uint8_t* out, std::size_t cap, const NatFields& f, std::uint16_t lostSeq) {
    if (out == nullptr || cap < kResendPacketSize) return 0;
    writeControlHeader(out, f.payloadType, f.ssrcNet);
    std::uint8_t* p = out + kRtpHeaderSize;
    writeNatBlock(p, f.version, f.portNet, f.addrNet, f.magic, f.linkId);
    // The shared block ends at 140. Four words fill 140 to 155 and the zeros 156 to 279, which
    // makes the 280 payload bytes.
    put32le(p + 140, 1);
    put32le(p + 144, 132);
    put32le(p + 148, 1);
    // The 16-bit number is widened to a 32-bit word: 0x1234 is sent as 34 12 00 00.
    put32le(p + 152, lostSeq);
    std::memset(p + 156, 0, 124);
    return kResendPacketSize;
}

namespace {
// The fields a sender names; payload type, magic and the rest keep their defaults.
NatFields natFields(std::uint32_t ssrcNet, std::uint16_t version, std::uint16_t portNet, std::uint32_t addrNet,
                    const char* linkId) {
    NatFields f;
    f.ssrcNet = ssrcNet;
    f.version = version;
    f.portNet = portNet;
    f.addrNet = addrNet;
    f.linkId = linkId;
    return f;
}
} // namespace

std::size_t writeTraversalPacket(std::uint8_t* out, std::size_t cap, std::uint32_t ssrcNet, std::uint16_t version,
                                 std::uint16_t portNet, std::uint32_t addrNet, const char* linkId) {
    return writeTraversalPacket(out, cap, natFields(ssrcNet, version, portNet, addrNet, linkId));
}

std::size_t writeResendPacket(std::uint8_t* out, std::size_t cap, std::uint32_t ssrcNet, std::uint16_t portNet,
                              std::uint32_t addrNet, const char* linkId, std::uint16_t lostSeq) {
    return writeResendPacket(out, cap, natFields(ssrcNet, 2, portNet, addrNet, linkId), lostSeq);
}

bool readTraversalPacket(const std::uint8_t* d, std::size_t len, TraversalPacket* out) {
    if (d == nullptr || out == nullptr || len < kTraversalPacketSize) return false;
    const std::uint8_t* p = d + kRtpHeaderSize;
    out->rtpVersion = d[0] >> 6;
    out->payloadType = d[1] & 0x7F;
    out->ssrc = std::uint32_t(d[8]) << 24 | std::uint32_t(d[9]) << 16 | std::uint32_t(d[10]) << 8 | d[11];
    out->version = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    // Copied bytewise because p + 2 need not suit a wider load, and to keep the port and address
    // in network order.
    std::memcpy(&out->portNet, p + 2, 2);
    std::memcpy(&out->addrNet, p + 4, 4);
    std::memcpy(out->magic, p + 8, 4);
    out->magic[4] = '\0';
    const std::size_t n = strnlen(reinterpret_cast<const char*>(p + 12), kLinkIdSize); // inside the 152 bytes
    std::memcpy(out->linkId, p + 12, n);
    // n is at most 128, which is the last index of the 129-byte array, so a link id without a
    // terminator on the wire still ends up terminated.
    out->linkId[n] = '\0';
    return true;
}

namespace {

// The fields both probe forms must carry.
bool probeMatches(const TraversalPacket& t, std::uint16_t version, std::uint32_t sessionId, const char* linkId) {
    // A caller's link id is compared over its first 128 characters at most, which is all the
    // packet can hold.
    return linkId != nullptr && t.version == version && std::memcmp(t.magic, "FNAT", 4) == 0 && t.ssrc == sessionId &&
           std::strncmp(t.linkId, linkId, kLinkIdSize) == 0;
}

} // namespace

bool isCameraProbe(const std::uint8_t* dgram, std::size_t len, std::uint16_t version, std::uint32_t sessionId,
                   const char* linkId) {
    TraversalPacket t;
    // The read must come first: the fields of t mean something only after it succeeds.
    return readTraversalPacket(dgram, len, &t) && t.rtpVersion == 2 && t.payloadType == kPayloadControl &&
           probeMatches(t, version, sessionId, linkId);
}

bool isPortPredictionProbe(const std::uint8_t* dgram, std::size_t len, int configuredPayloadType,
                           std::uint32_t sessionId, const char* linkId) {
    TraversalPacket t;
    // For a configured type of 97 the probe carries 113; for 120 the sum 136 wraps to 8.
    return readTraversalPacket(dgram, len, &t) && t.rtpVersion == 1 &&
           t.payloadType == ((configuredPayloadType + 16) & 0x7F) && probeMatches(t, 1, sessionId, linkId);
}

bool decryptWinVideoHeader(const crypto::DesKey& key, std::uint8_t* payload, std::size_t len) {
    if (payload == nullptr || !winHeaderEncrypted(len)) return false;
    // Source and target are the same buffer. The 32 bytes are four 8-byte DES blocks, and anything
    // behind them stays as it was.
    return key.ecbDecrypt(payload, payload, kEncryptedHeaderSize);
}

} // namespace vq::sdk::rtp
