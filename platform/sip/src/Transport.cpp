/*
 * Opens and closes one non-blocking IPv4 UDP socket, moves datagrams through it or through
 * installed hooks, and keeps an eventfd with which another thread can end a poll. Without hooks,
 * listen() must succeed before anything can be sent or received; a hook takes precedence and is
 * called even while the socket is -1. The eventfd lives from construction to destruction, so it
 * outlasts a close() and a later listen().
 */
#include "Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

namespace vq::sip {

namespace {
constexpr int kReceiveBufferBytes = 1 << 20;
} // namespace

Transport::Transport() {
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Transport::~Transport() {
    close();
    if (wake_ >= 0) ::close(wake_);
}

int Transport::listen(const char* addr, int port) {
    if (sock_ >= 0) return OSIP_WRONG_STATE;
    if (port < 0 || port > 65535) return OSIP_BADPARAMETER;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    const bool any = !addr || !*addr || std::strcmp(addr, "0.0.0.0") == 0;
    if (!any && inet_pton(AF_INET, addr, &sa.sin_addr) != 1) return OSIP_BADPARAMETER;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return OSIP_NO_NETWORK;
    // Room for a burst while the stack is busy, so that a peer's fast sending is not lost in the
    // kernel (the system may cap it lower).
    const int rcvbuf = kReceiveBufferBytes;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return OSIP_PORT_BUSY;
    }
    // Port 0 lets the kernel choose, so the bound port is read back: a request for 0 may yield
    // 40112, and port_ then holds 40112.
    socklen_t len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    sock_ = s;
    port_ = ntohs(sa.sin_port);
    anyAddr_ = any;
    listenIp_ = any ? "" : addr;
    return OSIP_SUCCESS;
}

void Transport::close() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
}

void Transport::setHooks(const eXosip_transport_hooks_t* hooks) {
    hooks_ = hooks ? *hooks : eXosip_transport_hooks_t{};
}

bool Transport::send(const sockaddr_in& to, const char* data, size_t len) {
    const auto* sa = reinterpret_cast<const sockaddr*>(&to);
    // A hook may carry datagrams without a socket of ours (the tests' loop network does).
    if (hooks_.sendto) return hooks_.sendto(sock_, data, static_cast<int>(len), 0, sa, sizeof to, hooks_.user) >= 0;
    if (sock_ < 0) return false;
    return ::sendto(sock_, data, len, 0, sa, sizeof to) >= 0;
}

int Transport::receive(char* buf, int size, sockaddr_in& from) {
    socklen_t fl = sizeof from;
    auto* sa = reinterpret_cast<sockaddr*>(&from);
    int n;
    if (hooks_.recvfrom)
        n = hooks_.recvfrom(sock_, buf, size, 0, sa, &fl, hooks_.user);
    else if (sock_ >= 0)
        n = static_cast<int>(::recvfrom(sock_, buf, static_cast<size_t>(size), 0, sa, &fl));
    else
        n = -1;
    // An empty datagram (n == 0) is reported like an error or an empty queue, so callers see a
    // positive length or -1.
    return n > 0 ? n : -1;
}

void Transport::wake() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

void Transport::drainWake() {
    uint64_t v;
    // One read takes the eventfd's whole counter: three wake() calls leave 3, and a single read
    // brings it back to 0.
    if (wake_ >= 0) [[maybe_unused]]
        ssize_t n = ::read(wake_, &v, sizeof v);
}

bool numericAddress(const std::string& host, int port, sockaddr_in& sa) {
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &sa.sin_addr) == 1;
}

} // namespace vq::sip
