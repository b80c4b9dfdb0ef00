/*
 * Moves a test's bytes over one non-blocking TCP socket. Connecting, sending and receiving each
 * wait in select first, and the two transfers loop until the full length has gone through. The
 * time-out starts afresh with each wait, so a transfer in many pieces may last longer than it in
 * total.
 */
#include "devprobe/FactoryLink.h"

#include <algorithm>

namespace devprobe {

// A negative time-out becomes 0, which makes each wait a mere poll.
FactoryLink::FactoryLink(int32_t timeoutMs)
    : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), timeoutMs_(std::max(timeoutMs, 0)) {
    u_long on = 1;
    nonBlocking_ = socket_ != INVALID_SOCKET && ioctlsocket(socket_, FIONBIO, &on) == 0;
}

FactoryLink::~FactoryLink() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool FactoryLink::wait(bool writing) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket_, &ready);
    // 2500 ms becomes 2 s and 500000 microseconds.
    timeval tv{static_cast<time_t>(timeoutMs_ / 1000), static_cast<suseconds_t>((timeoutMs_ % 1000) * 1000)};
    // Windows ignores the first argument. A time-out gives 0 and an error a negative number, so
    // both count as not ready.
    return select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, nullptr, &tv) > 0 &&
           FD_ISSET(socket_, &ready);
}

bool FactoryLink::connectTo(uint32_t address, uint16_t port) {
    if (!valid()) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    to.sin_port = htons(port);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    // Writable is not yet connected: the socket's error tells a refusal from a connection.
    if (!wait(true)) return false;
    int error = 0;
    int size = sizeof error;
    return getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 && error == 0;
}

bool FactoryLink::sendAll(const uint8_t* bytes, size_t length, size_t piece) {
    // A length of 0 succeeds at once, without a wait.
    for (size_t sent = 0; sent < length;) {
        if (!wait(true)) return false;
        const int want = static_cast<int>(std::min(length - sent, piece));
        const int n = send(socket_, reinterpret_cast<const char*>(bytes + sent), want, 0);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool FactoryLink::receiveExactly(uint8_t* bytes, size_t length, size_t piece) {
    for (size_t got = 0; got < length;) {
        if (!wait(false)) return false;
        const int want = static_cast<int>(std::min(length - got, piece));
        const int n = recv(socket_, reinterpret_cast<char*>(bytes + got), want, 0);
        // 0 means the peer closed the connection before all bytes came.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace devprobe
