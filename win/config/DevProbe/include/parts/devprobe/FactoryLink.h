// The TCP connection of one factory test on Windows Sockets: non-blocking, every wait bounded by
// the test's time-out (whole seconds plus the remaining milliseconds). (No name here is a socket
// call's: those are macros of the WinSock header.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "w32/winsock2.h"

namespace devprobe {

class FactoryLink {
public:
    // timeoutMs: of each wait, 0 or more.
    explicit FactoryLink(int32_t timeoutMs);
    ~FactoryLink();
    FactoryLink(const FactoryLink&) = delete;
    FactoryLink& operator=(const FactoryLink&) = delete;

    // A socket could be made and switched to non-blocking mode.
    bool valid() const { return socket_ != INVALID_SOCKET && nonBlocking_; }
    // Connected within the time-out (refused, reset or unreachable: false).
    bool connectTo(uint32_t address, uint16_t port);
    // Every byte, in pieces of at most `piece`, each after a wait for room; a piece the socket
    // takes only in part goes on with the rest. False when a wait runs out or a send fails.
    bool sendAll(const uint8_t* bytes, size_t length, size_t piece);
    // Exactly `length` bytes, however the peer's segments cut them, in receives of at most
    // `piece`, each after a wait within the time-out. False when a wait runs out first, the
    // peer closes or a receive fails.
    bool receiveExactly(uint8_t* bytes, size_t length, size_t piece);

private:
    bool wait(bool writing);

    SOCKET socket_;
    bool nonBlocking_ = false;
    int32_t timeoutMs_;
};

} // namespace devprobe
