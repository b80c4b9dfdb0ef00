// Loopback UDP for tests: a bound socket with bounded receives, and free ports.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::test {

// A UDP port that was free on ip a moment ago (bound and released); 0 when none could be had.
// It lies above the kernel's ephemeral range when there is room (so no socket bound to port 0
// lands on it) and is claimed (claimPort), so no other test process is handed it before the
// program it is meant for binds it. That bind may still lose it to an unrelated process.
uint16_t freeUdpPort(const char* ip = "127.0.0.1");
// The same for TCP.
uint16_t freeTcpPort(const char* ip = "127.0.0.1");

// How long a claim keeps a port from other test processes: far longer than any test takes from
// choosing a port to binding it.
constexpr int kPortClaimMs = 60000;
// Claims port for claimMs in a table that every test process of the machine shares (two runs of
// the suite at once included): true when no claim of it is still running, false when one is.
// ownAgain: this process's own claims do not count (code that probes ports and binds them itself
// may take a port again once it let it go). For a test's choice of ports that something binds
// later (freeUdpPort, the port probes of the engines' tests).
bool claimPort(uint16_t port, int claimMs = kPortClaimMs, bool ownAgain = false);

// A UDP socket bound to ip (default 127.0.0.1) on port (default: a free one the kernel picks).
class UdpSocket {
public:
    // receiveBuffer > 0: a larger socket buffer, for peers that take bursts.
    explicit UdpSocket(const char* ip = "127.0.0.1", uint16_t port = 0, int receiveBuffer = 0);
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool bound() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // One datagram to ip:port; false when it could not be sent whole.
    bool sendTo(uint16_t port, const void* data, size_t size, const char* ip = "127.0.0.1") const;
    bool sendTo(uint16_t port, const std::vector<uint8_t>& data, const char* ip = "127.0.0.1") const {
        return sendTo(port, data.data(), data.size(), ip);
    }
    bool sendText(uint16_t port, const std::string& text, const char* ip = "127.0.0.1") const {
        return sendTo(port, text.data(), text.size(), ip);
    }
    // The next datagram within timeoutMs, or nothing; its sender in *from when given.
    std::optional<std::string> receive(int timeoutMs, sockaddr_in* from = nullptr) const;
    // The same as bytes; empty on time-out.
    std::vector<uint8_t> receiveBytes(int timeoutMs) const;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Whether process pid holds a UDP socket bound to port (on ip, or on any address when ip is
// null), in the network namespace of that process.
bool udpPortHeldBy(pid_t pid, uint16_t port, const char* ip = nullptr);

} // namespace vq::test
