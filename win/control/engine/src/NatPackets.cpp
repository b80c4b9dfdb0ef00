#include <cstring>

#include "rtpwire/RtpWire.h"

#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace rtp = vq::sdk::rtp;

namespace {

constexpr uint8_t kKeepAliveOctet = 0xFF;

// A target as the senders take it: a dotted quad and nothing after it, and a port of 1 to 65535.
bool parseTarget(const char* address, int32_t port, sockaddr_in* out) {
    if (!address || !address[0] || port <= 0 || port > 65535) return false;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address, &out->sin_addr) == 1;
}

bool sendWhole(SOCKET s, const void* data, int length, const sockaddr_in& to) {
    return sendto(s, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
                  static_cast<int>(sizeof to)) == length;
}

// 1 writable, 0 the wait expired, -1 the wait failed.
int waitWritable(SOCKET s, int32_t waitMs) {
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(s, &writable);
    timeval tv{};
    tv.tv_sec = waitMs / 1000;
    tv.tv_usec = (waitMs % 1000) * 1000;
    const int r = select(static_cast<int>(s) + 1, nullptr, &writable, nullptr, &tv);
    if (r < 0) return -1;
    return r > 0 && FD_ISSET(s, &writable) ? 1 : 0;
}

} // namespace

int32_t SendNatKeepAlive(const char* localAddress, int32_t localPort, const char* remoteAddress, int32_t remotePort) {
    if (!localAddress || !localAddress[0]) return -1;
    sockaddr_in to;
    if (!parseTarget(remoteAddress, remotePort, &to)) return -1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in from;
    // The media port is usually held by the call's own session; the byte then leaves from another
    // port, which still refreshes the NAT's view of this host.
    if (parseTarget(localAddress, localPort, &from))
        (void)bind(s, reinterpret_cast<const sockaddr*>(&from), static_cast<int>(sizeof from));
    const uint8_t octet = kKeepAliveOctet;
    const bool sent = sendWhole(s, &octet, 1, to);
    closesocket(s);
    return sent ? 0 : -1;
}

int32_t SendNatTraversalPacket(SOCKET s, const char* targetAddress, int32_t targetPort, uint32_t ssrc,
                               int32_t payloadType, int32_t waitMs, uint16_t version, const char* linkId,
                               int32_t sendCounter, int32_t predictionStartPort, int32_t predictionPayloadBase,
                               int32_t predictionCount, int32_t forwardMode) {
    sockaddr_in to;
    if (s == INVALID_SOCKET || !parseTarget(targetAddress, targetPort, &to)) return -1;

    rtp::NatFields fields;
    fields.payloadType = static_cast<uint8_t>(payloadType & 0x7F);
    fields.ssrcNet = htonl(ssrc);
    fields.version = version;
    fields.portNet = to.sin_port;
    fields.addrNet = to.sin_addr.s_addr;
    fields.linkId = linkId;
    fields.linkIdLimit = kLinkIdSize - 1; // the Link-ID always ends with a NUL on the wire
    uint8_t packet[rtp::kTraversalPacketSize];
    const int length = static_cast<int>(rtp::writeTraversalPacket(packet, sizeof packet, fields));

    if (waitMs >= 0) {
        const int w = waitWritable(s, waitMs);
        if (w <= 0) return w;
    }
    const bool sent = sendWhole(s, packet, length, to);

    if (sendCounter < kNatOpenerCounterLimit) {
        // The lone byte and the probes are best effort: only the packet decides the result.
        const uint8_t opener = rtp::kKeepAliveByte;
        (void)sendWhole(s, &opener, 1, to);
        if (forwardMode == kPredictionMode && predictionStartPort > 0 && predictionCount > 0) {
            fields.rtpVersion = 1;
            fields.payloadType = static_cast<uint8_t>((predictionPayloadBase + kPredictionPayloadOffset) & 0x7F);
            rtp::writeTraversalPacket(packet, sizeof packet, fields);
            for (int32_t i = 0; i < predictionCount; ++i) {
                const int64_t port = static_cast<int64_t>(predictionStartPort) + i;
                if (port <= 0 || port > 65535) break;
                sockaddr_in next = to;
                next.sin_port = htons(static_cast<uint16_t>(port));
                (void)sendWhole(s, packet, length, next);
            }
        }
    }
    return sent ? 0 : -1;
}
