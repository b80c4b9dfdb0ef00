#include "testsupport/Udp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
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

// Binds a socket of type to ip:port (0: the kernel's choice) and releases it: the port bound, or 0.
uint16_t bindAndRelease(int type, const char* ip, uint16_t port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a = address(ip, port);
    socklen_t len = sizeof a;
    uint16_t bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        bound = ntohs(a.sin_port);
    ::close(fd);
    return bound;
}

// The ports above the kernel's ephemeral range, where only ports asked for by number are bound;
// none when fewer than 1024 are left there.
struct PortRange {
    unsigned first = 0, count = 0;
};
PortRange aboveEphemeral() {
    static const PortRange range = [] {
        PortRange r;
        unsigned low = 0, high = 65535;
        std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
        if (!(in >> low >> high) || high >= 65535 - 1024) return r;
        r.first = high + 1;
        r.count = 65535 - high;
        return r;
    }();
    return range;
}

uint16_t freePort(int type, const char* ip) {
    thread_local std::mt19937 pick{std::random_device{}()};
    const PortRange range = aboveEphemeral();
    // A random port of the range that binds and that no other test process claimed; failing that
    // (the range is missing or full), one the kernel picks.
    for (int attempt = 0; attempt < 512; ++attempt) {
        const bool inRange = range.count > 0 && attempt < 256;
        const auto wanted = static_cast<uint16_t>(inRange ? range.first + pick() % range.count : 0);
        const uint16_t port = bindAndRelease(type, ip, wanted);
        if (port != 0 && claimPort(port)) return port;
        if (port == 0 && !inRange) return 0;
    }
    return 0;
}

// The claims of every test process: per port the end of its claim (ms of the monotonic clock,
// which all processes share) and the claiming process, as (end << 22) | pid. In shared memory, so
// that two runs of the suite meet in it; in this process's memory alone when that cannot be had.
constexpr char kClaimTable[] = "/vq-test-port-claims";
constexpr size_t kClaimSlots = 65536;
constexpr int kPidBits = 22;             // pid_max is at most 2^22
constexpr mode_t kClaimTableMode = 0666; // runs of every user share it

// The table, made readable and writable by everyone whatever the umask. An existing one is opened
// without O_CREAT: in a sticky folder (/dev/shm) the kernel may refuse O_CREAT on another user's
// file (fs.protected_regular). One left by an older run with a narrower mode is widened by its owner.
int openClaimTable() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::shm_open(kClaimTable, O_RDWR | O_CLOEXEC, 0);
        if (fd < 0 && errno == ENOENT) {
            fd = ::shm_open(kClaimTable, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kClaimTableMode);
            if (fd < 0 && errno == EEXIST) continue; // made by another process meanwhile
        }
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != kClaimTableMode && st.st_uid == ::geteuid())
            ::fchmod(fd, kClaimTableMode);
        return fd;
    }
    return -1;
}

uint64_t* claimTable() {
    static uint64_t* const table = []() -> uint64_t* {
        const size_t size = kClaimSlots * sizeof(uint64_t);
        const int fd = openClaimTable();
        if (fd >= 0) {
            struct stat st {};
            // A table made by another process at the same time is zero-filled to the same size.
            const bool sized = ::fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= size ||
                                                         ::ftruncate(fd, static_cast<off_t>(size)) == 0);
            void* m = sized ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
            ::close(fd);
            if (m != MAP_FAILED) return static_cast<uint64_t*>(m);
        }
        return new uint64_t[kClaimSlots]();
    }();
    return table;
}

uint64_t monotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

} // namespace

uint16_t freeUdpPort(const char* ip) {
    return freePort(SOCK_DGRAM, ip);
}
uint16_t freeTcpPort(const char* ip) {
    return freePort(SOCK_STREAM, ip);
}

bool claimPort(uint16_t port, int claimMs, bool ownAgain) {
    if (port == 0) return false;
    uint64_t* slot = claimTable() + port;
    const uint64_t me = static_cast<uint64_t>(::getpid()) & ((1u << kPidBits) - 1);
    const uint64_t now = monotonicMs();
    const uint64_t mine = (now + static_cast<uint64_t>(claimMs > 0 ? claimMs : 1)) << kPidBits | me;
    uint64_t seen = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    // Bounded: each failed exchange means another process just claimed it, for longer than now.
    for (int i = 0; i < 64; ++i) {
        if ((seen >> kPidBits) > now && (!ownAgain || (seen & ((1u << kPidBits) - 1)) != me)) return false;
        if (__atomic_compare_exchange_n(slot, &seen, mine, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) return true;
    }
    return false;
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
