// The TCP socket work of the HTTP client on Windows Sockets. A time-out of 0 or more makes the
// socket non-blocking and bounds each wait with select; a negative one makes it blocking, and the
// calls wait without bound. (No name here is a socket call's: those are macros of the WinSock
// header.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "w32/winsock2.h"

namespace fwupdate {

// At most this much of a body goes into one send.
constexpr size_t kSendPiece = 1024;

enum class ConnectResult {
    kConnected,
    kFailedAtOnce, // not an address or a port, or (non-blocking) failed for another reason than that it would block
    kFailed,       // refused, reset, or not complete within the time-out
};

// address: IPv4 text as inet_addr reads it; a port of 0 or less connects to 80, one above 65535
// is refused.
ConnectResult connectSocket(SOCKET s, const char* address, int32_t port, int32_t timeoutMs);
// Every byte, in pieces of at most `piece` bytes. Non-blocking, a piece that finds no room waits
// for it within the time-out, and a send that takes less than it was given goes on with the rest.
// False when a wait runs out or a send fails.
bool sendAll(SOCKET s, const char* bytes, size_t length, int32_t timeoutMs, size_t piece);
// Receives into buffer until the answer's end (AnswerEnd), the peer's close or a failed receive,
// a wait that runs out, or a full buffer. The count received.
size_t receiveAnswer(SOCKET s, char* buffer, size_t size, int32_t timeoutMs, bool noBody);

// A TCP socket of its own, shut down and closed at the end unless released.
class OwnedSocket {
public:
    OwnedSocket() : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {}
    ~OwnedSocket() { closeSocket(socket_); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    bool valid() const { return socket_ != INVALID_SOCKET; }
    SOCKET get() const { return socket_; }
    SOCKET release() {
        const SOCKET s = socket_;
        socket_ = INVALID_SOCKET;
        return s;
    }

    static void closeSocket(SOCKET s) {
        if (s == INVALID_SOCKET) return;
        shutdown(s, SD_BOTH);
        closesocket(s);
    }

private:
    SOCKET socket_;
};

} // namespace fwupdate
