// The talk RTP packet and its send.
#include "engine/TalkCapture.h"

#include "UdpTarget.h"

// Builds one talk packet, a 12-byte RTP header and a payload of exactly kTalkPayloadBytes, and
// sends it as a single datagram. Bad arguments give -1 before anything is built. A waitMs of 0 or
// more bounds the wait for a writable socket; a negative one skips it.
int32_t SendRtpPacket(SOCKET s, const char* cameraAddress, int32_t port, uint32_t ssrc, int32_t payloadType,
                      int32_t waitMs, uint16_t sequence, uint32_t timestamp, const uint8_t* data, int32_t length) {
    sockaddr_in to;
    if (!data || length != kTalkPayloadBytes || s == INVALID_SOCKET || s < 0 ||
        !udptarget::ParseTarget(cameraAddress, port, &to))
        return -1;
    uint8_t packet[kTalkPacketBytes];
    packet[0] = 0x80; // version 2, no padding, no extension, no CSRC
    packet[1] = static_cast<uint8_t>(payloadType & 0x7F);
    packet[2] = static_cast<uint8_t>(sequence >> 8);
    packet[3] = static_cast<uint8_t>(sequence);
    // Network byte order, high byte first: 0x01020304 is written as 01 02 03 04.
    for (int i = 0; i < 4; ++i) {
        packet[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        packet[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    memcpy(packet + 12, data, kTalkPayloadBytes);
    if (waitMs >= 0) {
        const int w = udptarget::WaitWritable(s, waitMs);
        if (w <= 0) return w;
    }
    return udptarget::SendWhole(s, packet, kTalkPacketBytes, to) ? 0 : -1;
}
