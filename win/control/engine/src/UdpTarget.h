// What the engine's UDP senders share (traversal packets, the keep-alive byte, talk RTP): the
// target check, the bounded wait for a writable socket and the whole-datagram send.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>

#include "w32/winsock2.h" // last: its socket names are macros

namespace udptarget {

// A target as the senders take it: a dotted quad and nothing after it, and a port of 1 to 65535.
inline bool ParseTarget(const char* address, int32_t port, sockaddr_in* out) {
    if (!address || !address[0] || port <= 0 || port > 65535) return false;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address, &out->sin_addr) == 1;
}

inline bool SendWhole(SOCKET s, const void* data, int length, const sockaddr_in& to) {
    return sendto(s, static_cast<const char*>(data), length, 0, reinterpret_cast<const sockaddr*>(&to),
                  static_cast<int>(sizeof to)) == length;
}

// 1 writable, 0 the wait expired, -1 the wait failed.
inline int WaitWritable(SOCKET s, int32_t waitMs) {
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

} // namespace udptarget
