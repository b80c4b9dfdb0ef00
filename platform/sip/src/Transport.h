#pragma once
// The stack's UDP socket and the pluggable hooks every datagram passes, plus the wake-up
// descriptor its event wait polls beside the socket.
#include "sip/eXosip.h"

#include <netinet/in.h>

#include <string>

namespace vq::sip {

class Transport {
public:
    Transport(); // makes the wake-up descriptor; the socket comes with listen()
    ~Transport();

    // IPv4 UDP on addr (null, empty or "0.0.0.0": every address) and port (0: a free one).
    int listen(const char* addr, int port);
    void close();
    bool listening() const { return sock_ >= 0; }
    int socket() const { return sock_; }
    int wakeFd() const { return wake_; }
    int port() const { return port_; }
    bool anyAddress() const { return anyAddr_; }
    const std::string& listenIp() const { return listenIp_; }

    void setHooks(const eXosip_transport_hooks_t* hooks);
    // One datagram out; false when it could not leave.
    bool send(const sockaddr_in& to, const char* data, size_t len);
    // One datagram in, at most size bytes; its length, or -1 when none is waiting.
    int receive(char* buf, int size, sockaddr_in& from);

    // Makes a poll on wakeFd() return; any thread may call it.
    void wake();
    void drainWake();

    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

private:
    int sock_ = -1;
    int wake_ = -1;
    int port_ = -1;
    bool anyAddr_ = true;
    std::string listenIp_;
    eXosip_transport_hooks_t hooks_{};
};

// Fills sa with host (a dotted quad) and port; false when host is not one.
bool numericAddress(const std::string& host, int port, sockaddr_in& sa);

} // namespace vq::sip
