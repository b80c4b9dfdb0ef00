#pragma once
// The camera media wire format: RTP header rules, the private video header and start codes,
// the traversal packet, the resend request and the keep-alive byte. Pure functions over bytes,
// shared by the endpoint, the receive engine, tests and fuzzers.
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
// CSRCs, payload type 8, 48, 97 or 98, at least 12 bytes.
bool checkRtpInfo(const std::uint8_t* data, std::size_t len);
// Reads the fixed header of a datagram that passed checkRtpInfo.
RtpHeader parseRtpHeader(const std::uint8_t* data);

// The payload begins with the private video header (0x00 0x2B).
bool hasPrivateHeader(const std::uint8_t* payload, std::size_t len);
// Key-frame bit of a private video header (byte 6, bit 5).
bool privateHeaderKeyFrame(const std::uint8_t* payload, std::size_t len);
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
};
std::size_t writeTraversalPacket(std::uint8_t* out, std::size_t cap, const NatFields& f);
std::size_t writeResendPacket(std::uint8_t* out, std::size_t cap, const NatFields& f, std::uint16_t lostSeq);

// Sequence arithmetic modulo 65536.
inline std::uint16_t seqDiff(std::uint16_t to, std::uint16_t from) {
    return static_cast<std::uint16_t>(to - from);
}

} // namespace vq::sdk::rtp
