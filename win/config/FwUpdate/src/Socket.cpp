#include "fwupdate/Socket.h"

#include <algorithm>
#include <climits>
#include <string_view>

#include "fwupdate/AnswerEnd.h"

namespace fwupdate {

namespace {

bool setMode(SOCKET s, int32_t timeoutMs) {
    u_long nonBlocking = timeoutMs >= 0 ? 1 : 0;
    return ioctlsocket(s, FIONBIO, &nonBlocking) == 0;
}

// Whether the socket became readable (or writable) within the time-out; at once when blocking,
// where the call itself waits. A connect that failed is not writable, and its select returns at
// once; a connection that failed is readable, and the receive then fails.
bool waitFor(SOCKET s, bool writing, int32_t timeoutMs) {
    if (timeoutMs < 0) return true;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    const timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    return select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, nullptr, &tv) > 0 && FD_ISSET(s, &ready);
}

} // namespace

ConnectResult connectSocket(SOCKET s, const char* address, int32_t port, int32_t timeoutMs) {
    const uint32_t ip = inet_addr(address);
    // A port above 65535 names none: cut to 16 bits it would reach another one.
    if (ip == INADDR_NONE || port > 65535) return ConnectResult::kFailedAtOnce;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(static_cast<uint16_t>(port > 0 ? port : 80));
    if (!setMode(s, timeoutMs)) return ConnectResult::kFailedAtOnce;
    if (connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return ConnectResult::kConnected;
    if (timeoutMs < 0) return ConnectResult::kFailed;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return ConnectResult::kFailedAtOnce;
    // Writable alone is not connected: a refused attempt is not reported writable, and the
    // socket's error is read back to be sure.
    if (!waitFor(s, true, timeoutMs)) return ConnectResult::kFailed;
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 || error != 0)
        return ConnectResult::kFailed;
    return ConnectResult::kConnected;
}

bool sendAll(SOCKET s, const char* bytes, size_t length, int32_t timeoutMs, size_t piece) {
    if (s == INVALID_SOCKET || !setMode(s, timeoutMs)) return false;
    size_t sent = 0;
    while (sent < length) {
        const int want = static_cast<int>(std::min({length - sent, piece, size_t(INT_MAX)}));
        // A send that finds room needs no wait before it; one that would block waits for room,
        // within the time-out, and goes again.
        int n = send(s, bytes + sent, want, 0);
        if (n < 0 && timeoutMs >= 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (!waitFor(s, true, timeoutMs)) return false;
            n = send(s, bytes + sent, want, 0);
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

size_t receiveAnswer(SOCKET s, char* buffer, size_t size, int32_t timeoutMs, bool noBody) {
    if (s == INVALID_SOCKET || !setMode(s, timeoutMs)) return 0;
    AnswerEnd end(noBody);
    size_t received = 0;
    while (received < size) {
        if (!waitFor(s, false, timeoutMs)) break;
        const int n = recv(s, buffer + received, static_cast<int>(std::min(size - received, size_t(INT_MAX))), 0);
        if (n <= 0) break;
        received += static_cast<size_t>(n);
        if (end.look(std::string_view(buffer, received))) break;
    }
    return received;
}

} // namespace fwupdate
