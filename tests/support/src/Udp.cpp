#include "testsupport/Udp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

namespace vq::test {

namespace {

sockaddr_in address(const char* ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip ? ip : "127.0.0.1", &a.sin_addr);
    return a;
}

uint16_t freePort(int type, const char* ip) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = address(ip, 0);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

} // namespace

uint16_t freeUdpPort(const char* ip) {
    return freePort(SOCK_DGRAM, ip);
}
uint16_t freeTcpPort(const char* ip) {
    return freePort(SOCK_STREAM, ip);
}

UdpSocket::UdpSocket(const char* ip, uint16_t port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a = address(ip, port);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port_ = ntohs(a.sin_port);
}

UdpSocket::~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
}

bool UdpSocket::sendTo(uint16_t port, const void* data, size_t size, const char* ip) const {
    sockaddr_in a = address(ip, port);
    return ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(size);
}

std::optional<std::string> UdpSocket::receive(int timeoutMs, sockaddr_in* from) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    std::string buf(65536, '\0');
    sockaddr_in f{};
    socklen_t len = sizeof f;
    ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&f), &len);
    if (n < 0) return std::nullopt;
    if (from) *from = f;
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::vector<uint8_t> UdpSocket::receiveBytes(int timeoutMs) const {
    auto d = receive(timeoutMs);
    if (!d) return {};
    return std::vector<uint8_t>(d->begin(), d->end());
}

bool udpPortHeldBy(pid_t pid, uint16_t port, const char* ip) {
    // The sockets bound to the port in the process's own namespace ...
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/udp");
    in_addr want{};
    if (ip) inet_pton(AF_INET, ip, &want);
    std::set<std::string> inodes;
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        unsigned addr = 0, lport = 0;
        unsigned long inode = 0;
        // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode"
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %*8X:%*4X %*2X %*8X:%*8X %*2X:%*8X %*8X %*u %*d %lu", &addr,
                        &lport, &inode) != 3)
            continue;
        if (lport != port || (ip && addr != want.s_addr)) continue;
        inodes.insert("socket:[" + std::to_string(inode) + "]");
    }
    if (inodes.empty()) return false;
    // ... and one of them among its descriptors.
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fdDir.c_str());
    if (!d) return false;
    bool held = false;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        char target[64];
        ssize_t n = ::readlink((fdDir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (inodes.count(target)) {
            held = true;
            break;
        }
    }
    ::closedir(d);
    return held;
}

} // namespace vq::test
