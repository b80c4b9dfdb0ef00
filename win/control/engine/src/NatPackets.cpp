#include <cstring>

#include "rtpwire/RtpWire.h"

#include "UdpTarget.h"
#include "engine/MediaAddresses.h" // last: its socket names are macros

namespace rtp = vq::sdk::rtp;
using udptarget::ParseTarget;
using udptarget::SendWhole;
using udptarget::WaitWritable;

namespace {

constexpr uint8_t kKeepAliveOctet = 0xFF;

} // namespace

int32_t SendNatKeepAlive(const char* localAddress, int32_t localPort, const char* remoteAddress, int32_t remotePort) {
    if (!localAddress || !localAddress[0]) return -1;
    sockaddr_in to;
    if (!ParseTarget(remoteAddress, remotePort, &to)) return -1;
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in from;
    // The media port is usually held by the call's own session; the byte then leaves from another
    // port, which still refreshes the NAT's view of this host.
    if (ParseTarget(localAddress, localPort, &from))
        (void)bind(s, reinterpret_cast<const sockaddr*>(&from), static_cast<int>(sizeof from));
    const uint8_t octet = kKeepAliveOctet;
    const bool sent = SendWhole(s, &octet, 1, to);
    closesocket(s);
    return sent ? 0 : -1;
}

int32_t SendNatTraversalPacket(SOCKET s, const char* targetAddress, int32_t targetPort, uint32_t ssrc,
                               int32_t payloadType, int32_t waitMs, uint16_t version, const char* linkId,
                               int32_t sendCounter, int32_t predictionStartPort, int32_t predictionPayloadBase,
                               int32_t predictionCount, int32_t forwardMode) {
    sockaddr_in to;
    if (s == INVALID_SOCKET || !ParseTarget(targetAddress, targetPort, &to)) return -1;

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
        const int w = WaitWritable(s, waitMs);
        if (w <= 0) return w;
    }
    const bool sent = SendWhole(s, packet, length, to);

    if (sendCounter < kNatOpenerCounterLimit) {
        // The lone byte and the probes are best effort: only the packet decides the result.
        const uint8_t opener = rtp::kKeepAliveByte;
        (void)SendWhole(s, &opener, 1, to);
        if (forwardMode == kPredictionMode && predictionStartPort > 0 && predictionCount > 0) {
            fields.rtpVersion = 1;
            fields.payloadType = static_cast<uint8_t>((predictionPayloadBase + kPredictionPayloadOffset) & 0x7F);
            rtp::writeTraversalPacket(packet, sizeof packet, fields);
            for (int32_t i = 0; i < predictionCount; ++i) {
                const int64_t port = static_cast<int64_t>(predictionStartPort) + i;
                if (port <= 0 || port > 65535) break;
                sockaddr_in next = to;
                next.sin_port = htons(static_cast<uint16_t>(port));
                (void)SendWhole(s, packet, length, next);
            }
        }
    }
    return sent ? 0 : -1;
}
