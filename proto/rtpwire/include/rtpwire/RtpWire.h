#pragma once
// The camera media wire format: RTP header rules, the private video header and start codes,
// the traversal packet, the resend request and the keep-alive byte. Pure functions over bytes,
// shared by the endpoint, the receive engine, tests and fuzzers.
#include "crypto/Crypto.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vq::sdk::rtp {

constexpr std::size_t kRtpHeaderSize = 12;
constexpr std::size_t kMaxDatagram = 1500;                         // send and receive buffers
constexpr std::size_t kMaxPayload = kMaxDatagram - kRtpHeaderSize; // 1488
constexpr std::size_t kLinkIdSize = 128;
constexpr std::size_t kTraversalPayloadSize = 140;
constexpr std::size_t kResendPayloadSize = 280;
constexpr std::size_t kTraversalPacketSize = kRtpHeaderSize + kTraversalPayloadSize; // 152
constexpr std::size_t kResendPacketSize = kRtpHeaderSize + kResendPayloadSize;       // 292
constexpr std::size_t kPrivateHeaderSize = 8;
constexpr std::size_t kEncryptedHeaderSize = 32; // first bytes of a protected video payload
constexpr std::uint8_t kKeepAliveByte = 0x40;

constexpr std::uint8_t kPayloadAudio = 8;
constexpr std::uint8_t kPayloadControl = 48;
constexpr std::uint8_t kPayloadVideoFirst = 97;
constexpr std::uint8_t kPayloadVideoSecond = 98;

enum CodeType : int { kCodeNone = -1, kCodeMpeg4 = 0, kCodeH264 = 1 };

struct RtpHeader {
    std::uint8_t payloadType = 0;
    bool marker = false;
    std::uint16_t seq = 0; // host order
    std::uint32_t timeStamp = 0;
    std::uint32_t ssrc = 0;
};

// The header test applied to every received datagram: version 2, no padding, no extension, no
// CSRCs, payload type 8, 48, 97 or 98, at least 12 bytes. Inline, like the parse below: the
// receive paths run both for every datagram.
inline bool checkRtpInfo(const std::uint8_t* data, std::size_t len) {
    if (data == nullptr || len < kRtpHeaderSize) return false;
    if ((data[0] & 0xCF) != 0x80) return false; // version 2, no CSRCs
    if ((data[0] & 0x30) != 0) return false;    // padding, extension
    const std::uint8_t pt = data[1] & 0x7F;
    return pt == kPayloadAudio || pt == kPayloadControl || pt == kPayloadVideoFirst || pt == kPayloadVideoSecond;
}
// Reads the fixed header of a datagram that passed checkRtpInfo.
inline RtpHeader parseRtpHeader(const std::uint8_t* d) {
    RtpHeader h;
    h.marker = (d[1] & 0x80) != 0;
    h.payloadType = d[1] & 0x7F;
    h.seq = static_cast<std::uint16_t>(d[2] << 8 | d[3]);
    h.timeStamp = std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7];
    h.ssrc = std::uint32_t(d[8]) << 24 | std::uint32_t(d[9]) << 16 | std::uint32_t(d[10]) << 8 | d[11];
    return h;
}

// The payload begins with the private video header (0x00 0x2B).
bool hasPrivateHeader(const std::uint8_t* payload, std::size_t len);
// Key-frame bit of a private video header (byte 6, bit 5). Inline: the receivers test every packet.
inline bool privateHeaderKeyFrame(const std::uint8_t* payload, std::size_t len) {
    return len > 6 && (payload[6] & 0x20) != 0;
}
// Code type of the start code at the front of bytes: H.264 00 00 00 01, MPEG-4 00 00 01 00 or
// 00 00 01 B6; kCodeNone otherwise.
int startCodeType(const std::uint8_t* bytes, std::size_t len);

// Traversal packet (152 bytes) and resend request (292 bytes). ssrcNet, portNet and addrNet are
// in network byte order as they go on the wire; linkId is a NUL-padded text of up to 128 bytes
// (a longer one is cut). Return the bytes written: the fixed size, or 0 when out is too small.
std::size_t writeTraversalPacket(std::uint8_t* out, std::size_t cap, std::uint32_t ssrcNet, std::uint16_t version,
                                 std::uint16_t portNet, std::uint32_t addrNet, const char* linkId);
std::size_t writeResendPacket(std::uint8_t* out, std::size_t cap, std::uint32_t ssrcNet, std::uint16_t portNet,
                              std::uint32_t addrNet, const char* linkId, std::uint16_t lostSeq);

// The fields of a traversal packet or resend request as the senders pass them: payload type (48),
// SSRC (the session id), version (1, or 2 for the resend request), port and address, all but the
// version in network byte order; a 4-character magic ("FNAT") and the link id.
struct NatFields {
    std::uint8_t payloadType = kPayloadControl;
    std::uint32_t ssrcNet = 0;
    std::uint16_t version = 1;
    std::uint16_t portNet = 0;
    std::uint32_t addrNet = 0;
    const char* magic = "FNAT";
    const char* linkId = nullptr;
    std::uint8_t rtpVersion = 2;           // 1 for the camera's port-prediction probe form
    std::size_t linkIdLimit = kLinkIdSize; // the Windows sender keeps one byte for the terminator
};
std::size_t writeTraversalPacket(std::uint8_t* out, std::size_t cap, const NatFields& f);
std::size_t writeResendPacket(std::uint8_t* out, std::size_t cap, const NatFields& f, std::uint16_t lostSeq);

// ---- The Windows receiver's rules --------------------------------------------------------------
// Every reader stays inside the datagram it is given.

// A traversal packet (or the camera's answer of the same layout) as read from a datagram of at
// least kTraversalPacketSize bytes.
struct TraversalPacket {
    std::uint8_t rtpVersion = 0; // 2, or 1 in a port-prediction probe
    std::uint8_t payloadType = 0;
    std::uint32_t ssrc = 0;    // host order: the call's session id
    std::uint16_t version = 0; // host order: 1 for traversal
    std::uint16_t portNet = 0; // as on the wire
    std::uint32_t addrNet = 0; // as on the wire
    char magic[5] = {};
    char linkId[kLinkIdSize + 1] = {}; // up to its terminator or 128 bytes
};
bool readTraversalPacket(const std::uint8_t* dgram, std::size_t len, TraversalPacket* out);

// The receive threads' test of a payload type 48 packet: a camera probe when it is an RTP packet of
// at least 152 bytes whose version word, "FNAT", session id and link id match.
bool isCameraProbe(const std::uint8_t* dgram, std::size_t len, std::uint16_t version, std::uint32_t sessionId,
                   const char* linkId);
// The receive hooks' test of the camera's port-prediction probe: at least 152 bytes, RTP version
// bits 1, payload type (the stream's configured type + 16) & 0x7F, version word 1, "FNAT", session
// id and link id.
bool isPortPredictionProbe(const std::uint8_t* dgram, std::size_t len, int configuredPayloadType,
                           std::uint32_t sessionId, const char* linkId);

// The Windows receiver's (and the synchronous readers') private header test: 0x00 0x2B and byte 7
// with its low five bits clear, in a payload of at least 8 bytes. Bit 0x20 of byte 6 then marks a
// packet that starts a frame (privateHeaderKeyFrame). Inline, as it runs on every packet.
inline bool hasStrictPrivateHeader(const std::uint8_t* payload, std::size_t len) {
    return payload != nullptr && len >= kPrivateHeaderSize && payload[0] == 0x00 && payload[1] == 0x2B &&
           (payload[7] & 0x1F) == 0;
}

// The Windows receiver's codec rule for the start code at the front of bytes: 00 00 00 01 is H.264;
// 00 00 01 followed by 00 or by B0 to B6 (visual object sequence, user data, group of VOPs, visual
// object, VOP) is MPEG-4; 00 00 01 followed by any other byte is H.264 (a NAL header); kCodeNone
// without a start code (fewer than 4 bytes, or no 00 00 00 01 / 00 00 01 at the front). Inline, as
// it runs on every packet.
inline int winStartCodeType(const std::uint8_t* bytes, std::size_t len) {
    if (bytes == nullptr || len < 4 || bytes[0] != 0 || bytes[1] != 0) return kCodeNone;
    if (bytes[2] == 0 && bytes[3] == 1) return kCodeH264;
    if (bytes[2] != 1) return kCodeNone;
    return (bytes[3] == 0x00 || (bytes[3] >= 0xB0 && bytes[3] <= 0xB6)) ? kCodeMpeg4 : kCodeH264;
}

// Header encryption as the Windows receiver applies it: the first 32 bytes of a protected video
// payload longer than 31 bytes are DES-ECB encrypted with the stream key. (The macOS receiver
// decrypts only payloads longer than 32 bytes.)
constexpr bool winHeaderEncrypted(std::size_t payloadLen) {
    return payloadLen >= kEncryptedHeaderSize;
}
// Decrypts those 32 bytes in place; false when the payload is too short to carry them.
bool decryptWinVideoHeader(const crypto::DesKey& key, std::uint8_t* payload, std::size_t len);

// Sequence arithmetic modulo 65536.
inline std::uint16_t seqDiff(std::uint16_t to, std::uint16_t from) {
    return static_cast<std::uint16_t>(to - from);
}

} // namespace vq::sdk::rtp
