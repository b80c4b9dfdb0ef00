// Windows Sockets over BSD sockets; see w32/winsock2.h for what differs from plain POSIX.
#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "NetInternal.h"
#include "netsend/NetSend.h"

namespace {

// Counts WSAStartup calls not yet matched by WSACleanup. Creating a socket, reading the host name
// and resolving a name fail with WSANOTINITIALISED while it is 0; calls on an existing descriptor
// do not look at it.
std::atomic<int> gStartups{0};

// What a socket needs beyond its descriptor: for raw sockets the packet socket that receives.
struct SockInfo {
    // The type as the caller asked for it, without the SOCK_CLOEXEC bit that is added for the
    // kernel, so it can be compared directly with SOCK_RAW or SOCK_DGRAM.
    int type = 0;
    int protocol = 0;
    // Owned by this entry: W32closesocket closes it along with the socket. The number stays the
    // same for the socket's whole life, because W32bind swaps the packet socket underneath it.
    int receiver = -1; // raw sockets: AF_PACKET socket that receives IP packets
    bool receiveAll = false;
    // Index 0 is the receive time, index 1 the send time, both in milliseconds; 0 means no limit.
    DWORD timeoutMs[2] = {0, 0}; // SO_RCVTIMEO, SO_SNDTIMEO as set (the kernel rounds them)
};

// Guards the map returned by socks(). It is held just for map access and not across system calls,
// so a blocked receive does not stop other threads from using their sockets.
std::mutex gSocksMutex;
// The map is allocated once and not freed, so a socket call made while static objects are being
// destroyed at exit still finds it intact. Callers must hold gSocksMutex.
std::unordered_map<int, SockInfo>& socks() {
    static auto* m = new std::unordered_map<int, SockInfo>;
    return *m;
}

// Hands out a copy, so the caller can go on without the lock. The copy does not follow later
// changes to the entry. False means the descriptor was not made by W32socket or W32accept, or has
// been closed; *out is then left as it was.
bool lookup(int s, SockInfo* out) {
    std::lock_guard<std::mutex> lock(gSocksMutex);
    auto it = socks().find(s);
    if (it == socks().end()) return false;
    *out = it->second;
    return true;
}

// Sets the thread's last error and returns SOCKET_ERROR, so a caller can fail in a single return
// statement. Functions that return a SOCKET use the same value for failure.
int fail(int wsaCode) {
    SetLastError(static_cast<DWORD>(wsaCode));
    return SOCKET_ERROR;
}

// Reads errno at once, so nothing that may change errno can stand between the failed call and this
// one. Paths that must close a descriptor first save errno and put it back.
int failErrno() {
    return fail(w32net::wsaFromErrno(errno));
}

// A descriptor whose flags cannot be read counts as non-blocking.
bool isBlocking(int s) {
    int fl = fcntl(s, F_GETFL);
    return fl >= 0 && !(fl & O_NONBLOCK);
}

// A blocking call that ran out of its SO_RCVTIMEO/SO_SNDTIMEO time fails with WSAETIMEDOUT.
int failIo(int s) {
    // errno is saved before isBlocking, whose fcntl could overwrite it. Linux gives EAGAIN both
    // for an expired time-out and for a non-blocking socket with nothing to do; the blocking mode
    // tells the two apart, giving WSAETIMEDOUT or WSAEWOULDBLOCK.
    int e = errno;
    if ((e == EAGAIN || e == EWOULDBLOCK) && isBlocking(s)) return fail(WSAETIMEDOUT);
    return fail(w32net::wsaFromErrno(e));
}

// Asks the kernel, so it also works for descriptors missing from the map. -1 means the descriptor
// is closed or is not a socket, which W32closesocket uses as its test.
int socketType(int s) {
    int type = 0;
    socklen_t len = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return -1;
    return type;
}

// Keeps only IP packets of one protocol (byte 9 of the IP header).
bool filterProtocol(int fd, int protocol) {
    // The jump goes 0 instructions ahead on a match and 1 on a mismatch. With protocol 17, a
    // packet whose byte 9 is 17 falls through to the first return and is kept up to 65535 bytes;
    // one with 6 skips to the last return, and 0 bytes means it is dropped.
    sock_filter code[] = {
        {0x30, 0, 0, 9},                                   // ldb [9]
        {0x15, 0, 1, static_cast<__u32>(protocol & 0xff)}, // jeq #protocol
        {0x06, 0, 0, 0xffff},                              // ret #65535
        {0x06, 0, 0, 0},                                   // ret #0
    };
    // The kernel copies the program while attaching it, so the array may live on the stack.
    // Attaching again replaces the filter already there, which is how W32WSAIoctl turns filtering
    // back on.
    sock_fprog prog{4, code};
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &prog, sizeof prog) == 0;
}

// The packet socket that receives a raw socket's IP packets, from one adapter (or all for index
// 0). It is made with protocol 0, which receives nothing, and takes IP packets only once its
// filter is on and it is bound: no packet of another protocol or another adapter is queued
// before that. -1 with errno on failure.
int makeReceiver(int protocol, unsigned ifindex) {
    // SOCK_DGRAM on a packet socket strips the link-layer header, so data starts at the IP header.
    // The filter's offset 9 and the source address at offset 12 in W32recvfrom both depend on
    // this.
    int r = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (r < 0) return -1;
    int one = 1;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_IP);
    ll.sll_ifindex = static_cast<int>(ifindex);
    // The order matters: bind comes last because it is what starts delivery.
    // PACKET_IGNORE_OUTGOING keeps this machine's own sent packets from being read back as
    // received ones.
    if (setsockopt(r, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one) != 0 || !filterProtocol(r, protocol) ||
        bind(r, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
        // close may change errno, and callers turn errno into the error they report.
        int e = errno;
        close(r);
        errno = e;
        return -1;
    }
    return r;
}

// The wildcard address belongs to no single adapter and gives 0, which W32bind takes as "keep the
// receiver that listens on every adapter".
unsigned ifindexOfAddress(in_addr a) {
    if (a.s_addr == htonl(INADDR_ANY)) return 0;
    return vq::netsend::interfaceIndexOfAddress(a);
}

// The descriptor a poll or a receive of socket s uses.
int readFd(int s) {
    SockInfo info;
    if (lookup(s, &info) && info.receiver >= 0) return info.receiver;
    return s;
}

// W32gethostbyname returns pointers into this per-thread storage. The caller frees nothing, and
// the next lookup on the same thread overwrites the result.
thread_local hostent tlsHost;
thread_local in_addr tlsHostAddrs[16];
// One slot more than there are addresses, for the null pointer that ends the list.
thread_local char* tlsHostAddrList[17];
thread_local char tlsHostName[256];
thread_local char* tlsNoAliases[1];
thread_local char tlsNtoa[16];

} // namespace

namespace w32net {

// Several errno values may share one code, so the mapping cannot be reversed. 0 stays 0, which
// W32getsockopt needs when SO_ERROR reports no error; a value not listed becomes WSAEINVAL.
int wsaFromErrno(int e) {
    switch (e) {
    case 0:
        return 0;
    case EINTR:
        return WSAEINTR;
    // A closed descriptor is reported like one that is no socket, since to a Windows caller both
    // are simply a bad SOCKET.
    case EBADF:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // EWOULDBLOCK has the same value on Linux, so it needs no case of its own and would not
    // compile as a second one.
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEWOULDBLOCK; // a non-blocking connect under way
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    // Sends pass MSG_NOSIGNAL, so writing to a connection the peer has dropped arrives here as
    // EPIPE and is reported as a reset.
    case EPIPE:
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSAEINVAL;
    }
}

} // namespace w32net

W32_API int WSAStartup(WORD version, LPWSADATA data) {
    if (!data) return WSAEFAULT;
    // The low byte is the major version and the high byte the minor. Anything below 1.1 is refused
    // before data is touched or the count raised, so no WSACleanup is owed for it.
    if (LOBYTE(version) < 1 || (LOBYTE(version) == 1 && HIBYTE(version) < 1)) return WSAVERNOTSUPPORTED;
    std::memset(data, 0, sizeof *data);
    // A major version of 2 or more is answered with 2.2, so a request for 3.0 yields 2.2, while
    // 1.1 stays 1.1.
    BYTE major = LOBYTE(version) > 2 ? 2 : LOBYTE(version);
    BYTE minor = LOBYTE(version) >= 2 ? 2 : HIBYTE(version);
    data->wVersion = MAKEWORD(major, minor);
    data->wHighVersion = MAKEWORD(2, 2);
    std::snprintf(data->szDescription, sizeof data->szDescription, "WinSock 2.0");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    ++gStartups;
    return 0;
}

W32_API int WSACleanup(void) {
    int n = gStartups.load();
    // A plain decrement could take the count below 0 when two threads clean up at once. With a
    // count of 1, one exchange succeeds; the other fails and reloads n as 0, which ends the loop
    // and reports WSANOTINITIALISED.
    while (n > 0 && !gStartups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) return fail(WSANOTINITIALISED);
    return 0;
}

// Socket errors share the thread's ordinary last-error value, so any later call that sets it
// replaces the socket error. Read it straight after the failure.
W32_API int WSAGetLastError(void) {
    return static_cast<int>(GetLastError());
}
W32_API void WSASetLastError(int code) {
    SetLastError(static_cast<DWORD>(code));
}
W32_API int W32WinsockStartupCount(void) {
    return gStartups.load();
}

W32_API int W32FDIsSet(SOCKET s, W32fd_set* set) {
    if (!set) return 0;
    // Bounded by FD_SETSIZE as well as fd_count, so a count that is too large cannot lead the
    // search past the array.
    for (u_int i = 0; i < set->fd_count && i < FD_SETSIZE; ++i)
        if (set->fd_array[i] == s) return 1;
    return 0;
}

W32_API SOCKET W32socket(int af, int type, int protocol) {
    if (gStartups.load() <= 0) return fail(WSANOTINITIALISED);
    if (af != AF_INET) return fail(WSAEAFNOSUPPORT);
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
    int s = socket(af, type | SOCK_CLOEXEC, protocol);
    if (s < 0) return failErrno();
    SockInfo info;
    info.type = type;
    info.protocol = protocol;
    if (type == SOCK_RAW) {
        // Linux raw sockets of protocol 255 only send; received IP packets come from a packet socket
        // that keeps this protocol's packets (all of them once SIO_RCVALL is on).
        int r = makeReceiver(protocol, 0);
        // A raw socket without its receiver could not deliver anything, so the whole creation
        // fails and the send socket is closed again, with the errno of the receiver kept for the
        // caller.
        if (r < 0) {
            int e = errno;
            close(s);
            errno = e;
            return failErrno();
        }
        info.receiver = r;
    }
    std::lock_guard<std::mutex> lock(gSocksMutex);
    socks()[s] = info;
    return s;
}

W32_API int W32closesocket(SOCKET s) {
    // Stays at its defaults when the lookup fails, so receiver is -1 and nothing extra is closed
    // for a socket this layer did not make.
    SockInfo info;
    bool known = lookup(s, &info);
    // A socket this layer did not make (dup'ed, inherited) is still a socket; anything else is not.
    if (!known && socketType(s) < 0) return fail(WSAENOTSOCK);
    {
        // The entry goes before the descriptor is closed. Once closed, the number may be given to
        // a socket another thread is creating, and erasing afterwards would remove that new
        // socket's entry.
        std::lock_guard<std::mutex> lock(gSocksMutex);
        socks().erase(s);
    }
    if (info.receiver >= 0) close(info.receiver);
    if (close(s) != 0) return failErrno();
    return 0;
}

W32_API int W32bind(SOCKET s, const struct sockaddr* addr, int len) {
    if (!addr || len < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
    sockaddr_in want;
    // Copied rather than cast, since the caller's pointer need not be aligned or really point to a
    // sockaddr_in.
    std::memcpy(&want, addr, sizeof want);
    // Windows binds no socket to the limited broadcast address (what inet_addr gives for bad text).
    if (want.sin_family == AF_INET && want.sin_addr.s_addr == htonl(INADDR_BROADCAST)) return fail(WSAEADDRNOTAVAIL);
    if (bind(s, addr, static_cast<socklen_t>(len)) != 0) return failErrno();
    SockInfo info;
    if (lookup(s, &info) && info.type == SOCK_RAW) {
        sockaddr_in sin;
        std::memcpy(&sin, addr, sizeof sin);
        unsigned index = ifindexOfAddress(sin.sin_addr);
        if (index != 0) {
            // The adapter of the bound address sends and receives, as on Windows.
            char name[IFNAMSIZ] = {};
            if (if_indextoname(index, name)) setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, name, sizeof name);
            // A fresh receiver for that adapter takes the place (and descriptor) of the one of every
            // adapter, so nothing that came in on another adapter before the bind is read.
            int r = makeReceiver(info.protocol, index);
            if (r < 0) return failErrno();
            // dup3 closes the old receiver and puts the new one at the same number in one step.
            // The map therefore needs no update, and copies of the entry held by other threads
            // still name a valid descriptor.
            int moved = dup3(r, info.receiver, O_CLOEXEC);
            // Saved before close(r), which runs on success too, because the new receiver then
            // lives on at the old number.
            int e = errno;
            close(r);
            if (moved < 0) {
                errno = e;
                return failErrno();
            }
        }
    }
    return 0;
}

W32_API int W32connect(SOCKET s, const struct sockaddr* addr, int len) {
    if (!addr || len <= 0) return fail(WSAEFAULT);
    if (connect(s, addr, static_cast<socklen_t>(len)) != 0) return failErrno();
    return 0;
}

W32_API int W32listen(SOCKET s, int backlog) {
    if (listen(s, backlog) != 0) return failErrno();
    return 0;
}

W32_API SOCKET W32accept(SOCKET s, struct sockaddr* addr, int* len) {
    socklen_t l = len ? static_cast<socklen_t>(*len) : 0;
    // O_CLOEXEC is not inherited from the listening socket, so it is asked for again here.
    int c = accept4(s, addr, len ? &l : nullptr, SOCK_CLOEXEC);
    if (c < 0) return failIo(s);
    if (len) *len = static_cast<int>(l);
    std::lock_guard<std::mutex> lock(gSocksMutex);
    // Registered so that time-outs set later are remembered exactly. It has no receiver, and
    // W32recvfrom reads it as a plain stream.
    socks()[c] = SockInfo{SOCK_STREAM, 0, -1, false, {0, 0}};
    return c;
}

W32_API int W32shutdown(SOCKET s, int how) {
    // A value other than SD_RECEIVE or SD_SEND shuts down both directions.
    int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
    if (shutdown(s, h) != 0) {
        // Windows lets a datagram socket be shut down; Linux says "not connected".
        if (errno == ENOTCONN && socketType(s) != SOCK_STREAM) return 0;
        return failErrno();
    }
    return 0;
}

W32_API int W32send(SOCKET s, const char* buf, int len, int flags) {
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which ends the
    // process by default.
    ssize_t n = send(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
    if (n < 0) return failIo(s);
    return static_cast<int>(n);
}

W32_API int W32sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) {
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // No destination means the socket's connected peer, so this becomes an ordinary send.
    if (!to) return W32send(s, buf, len, flags);
    if (tolen < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
    sockaddr_in dest;
    std::memcpy(&dest, to, sizeof dest);
    // Windows sends a limited broadcast from the adapter the socket is bound to.
    ssize_t n = vq::netsend::sendFromBoundAddress(s, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL, dest);
    if (n < 0) return failIo(s);
    return static_cast<int>(n);
}

W32_API int W32recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) {
    if (len < 0 || (!buf && len > 0)) return fail(WSAEFAULT);
    // Checked before receiving: failing afterwards would already have taken the datagram off the
    // queue and lost it.
    if (from && (!fromlen || *fromlen < static_cast<int>(sizeof(sockaddr_in)))) return fail(WSAEFAULT);
    SockInfo info;
    bool known = lookup(s, &info);
    int type = known ? info.type : socketType(s);
    ssize_t n;
    if (known && info.receiver >= 0) {
        // Raw: the IP packet from the packet socket; the sender is the packet's source address.
        // The raw socket's own receive time-out and blocking mode apply.
        int fd = info.receiver;
        timeval tv{};
        socklen_t tl = sizeof tv;
        // The time-out was set on s, not on the receiver, so it is read from s and applied through
        // poll. A zero timeval means no limit and becomes -1; 1 s and 500000 us become 1500. A
        // non-blocking socket gets 0, which makes poll return at once.
        getsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, &tl);
        int timeoutMs =
            (tv.tv_sec == 0 && tv.tv_usec == 0) ? -1 : static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        if (!isBlocking(s)) timeoutMs = 0;
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return failErrno();
        if (r == 0) return fail(isBlocking(s) ? WSAETIMEDOUT : WSAEWOULDBLOCK);
        // MSG_TRUNC makes recv return the packet's full length even when it did not fit, which the
        // size check at the end relies on. MSG_DONTWAIT keeps this from blocking beyond the
        // time-out if another thread took the packet after poll saw it.
        n = recv(fd, buf, static_cast<size_t>(len), (flags & ~MSG_TRUNC) | MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0) return failErrno();
        if (from) {
            sockaddr_in src{};
            src.sin_family = AF_INET;
            // The source address is bytes 12 to 15 of the IPv4 header. It is copied only if the
            // packet and the buffer both hold a full 20-byte header; otherwise the sender is
            // reported as 0.0.0.0.
            if (n >= 20 && len >= 20) std::memcpy(&src.sin_addr, buf + 12, 4);
            std::memcpy(from, &src, sizeof src);
            *fromlen = sizeof src;
        }
    } else {
        sockaddr_in src{};
        socklen_t sl = sizeof src;
        // Stream sockets must not get MSG_TRUNC: on TCP it makes Linux throw the bytes away
        // instead of copying them to the buffer.
        int extra = (type == SOCK_DGRAM || type == SOCK_RAW) ? MSG_TRUNC : 0;
        n = recvfrom(s, buf, static_cast<size_t>(len), flags | extra, reinterpret_cast<sockaddr*>(&src), &sl);
        if (n < 0) return failIo(s);
        if (from) {
            std::memcpy(from, &src, sizeof src);
            *fromlen = sizeof src;
        }
    }
    // Windows fills the buffer with the front of a datagram too large for it and reports the loss.
    if (n > len && (type == SOCK_DGRAM || type == SOCK_RAW)) return fail(WSAEMSGSIZE);
    return static_cast<int>(n);
}

W32_API int W32recv(SOCKET s, char* buf, int len, int flags) {
    return W32recvfrom(s, buf, len, flags, nullptr, nullptr);
}

// Translates the three sets into one poll call and back. Descriptor values are not limited by
// FD_SETSIZE here; just the number of sockets in each set is. The first argument is ignored.
W32_API int W32select(int, W32fd_set* readfds, W32fd_set* writefds, W32fd_set* exceptfds,
                      const struct timeval* timeout) {
    struct Entry {
        SOCKET s;
        int which; // 0 read, 1 write, 2 except
    };
    // entries and pfds run in parallel: index i in one describes index i in the other. A socket
    // found in two sets has two places in each.
    std::vector<Entry> entries;
    std::vector<pollfd> pfds;
    W32fd_set* sets[3] = {readfds, writefds, exceptfds};
    for (int w = 0; w < 3; ++w) {
        if (!sets[w]) continue;
        if (sets[w]->fd_count > FD_SETSIZE) return fail(WSAEINVAL);
        for (u_int i = 0; i < sets[w]->fd_count; ++i) {
            SOCKET s = sets[w]->fd_array[i];
            if (s < 0) return fail(WSAENOTSOCK);
            short ev = w == 0 ? POLLIN : w == 1 ? POLLOUT : POLLPRI;
            entries.push_back({s, w});
            pfds.push_back({w == 0 ? readFd(s) : s, ev, 0});
        }
    }
    if (entries.empty()) return fail(WSAEINVAL); // as Windows: nothing to wait for
    int timeoutMs = -1;
    if (timeout) {
        if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return fail(WSAEINVAL);
        // Microseconds are rounded up, so a short wait does not turn into a busy poll: 1 s and 500
        // us give 1001 ms, and 1 us gives 1 ms. A null timeout leaves -1, which waits without
        // limit.
        long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + (timeout->tv_usec + 999) / 1000;
        timeoutMs = ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms);
    }
    int r;
    do {
        r = poll(pfds.data(), pfds.size(), timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return failErrno();

    // Results are gathered apart from the caller's sets, so a failure part way through leaves
    // those sets unchanged.
    W32fd_set out[3] = {};
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        short re = pfds[i].revents;
        if (re & POLLNVAL) return fail(WSAENOTSOCK);
        bool ready = false;
        if (e.which == 0) {
            // A hang-up or an error counts as readable, because a receive would then return at
            // once, with end of stream or the error, instead of blocking.
            ready = re & (POLLIN | POLLHUP | POLLERR);
        } else if (e.which == 1) {
            // A stream socket whose connect failed is not writable (it shows in the except set).
            bool stream = socketType(e.s) == SOCK_STREAM;
            ready = (re & POLLOUT) && !(stream && (re & POLLERR));
        } else {
            // A failed connect shows here, as on Windows.
            ready = (re & POLLPRI) || ((re & POLLERR) && socketType(e.s) == SOCK_STREAM);
        }
        if (ready) {
            W32fd_set& o = out[e.which];
            bool dup = false;
            for (u_int k = 0; k < o.fd_count; ++k)
                dup |= o.fd_array[k] == e.s;
            if (!dup) o.fd_array[o.fd_count++] = e.s;
        }
    }
    int total = 0;
    for (int w = 0; w < 3; ++w) {
        if (!sets[w]) continue;
        *sets[w] = out[w];
        // A socket that is ready in two sets counts twice, while duplicates within one set were
        // merged above. After a time-out the sets are emptied and the total is 0.
        total += static_cast<int>(out[w].fd_count);
    }
    return total;
}

W32_API int W32setsockopt(SOCKET s, int level, int name, const char* value, int len) {
    if (!value || len < 0) return fail(WSAEFAULT);
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (len < static_cast<int>(sizeof(DWORD))) return fail(WSAEFAULT);
        DWORD ms;
        std::memcpy(&ms, value, sizeof ms);
        // Windows passes milliseconds in a DWORD, Linux wants a timeval: 1500 becomes 1 s and
        // 500000 us.
        timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
        if (setsockopt(s, level, name, &tv, sizeof tv) != 0) return failErrno();
        std::lock_guard<std::mutex> lock(gSocksMutex);
        auto it = socks().find(s);
        // Stored only after the kernel accepted the value, so W32getsockopt can give back exactly
        // what was set.
        if (it != socks().end()) it->second.timeoutMs[name == SO_RCVTIMEO ? 0 : 1] = ms;
        return 0;
    }
    if (level == SOL_SOCKET && name == SO_BROADCAST) {
        // Windows reads a BOOL (4 bytes) or a single byte.
        int on = 0;
        if (len >= static_cast<int>(sizeof(int)))
            std::memcpy(&on, value, sizeof on);
        else if (len >= 1)
            on = value[0];
        else
            return fail(WSAEFAULT);
        // Brings any nonzero value to 1 before it goes to the kernel.
        on = on != 0;
        if (setsockopt(s, level, name, &on, sizeof on) != 0) return failErrno();
        return 0;
    }
    if (setsockopt(s, level, name, value, static_cast<socklen_t>(len)) != 0) return failErrno();
    return 0;
}

W32_API int W32getsockopt(SOCKET s, int level, int name, char* value, int* len) {
    if (!value || !len || *len < 0) return fail(WSAEFAULT);
    if (level == SOL_SOCKET && (name == SO_RCVTIMEO || name == SO_SNDTIMEO)) {
        if (*len < static_cast<int>(sizeof(DWORD))) return fail(WSAEFAULT);
        timeval tv{};
        socklen_t l = sizeof tv;
        if (getsockopt(s, level, name, &tv, &l) != 0) return failErrno();
        DWORD ms = static_cast<DWORD>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
        SockInfo info;
        // The remembered value wins over the kernel's rounded one, which is used just for sockets
        // missing from the map.
        if (lookup(s, &info)) ms = info.timeoutMs[name == SO_RCVTIMEO ? 0 : 1];
        std::memcpy(value, &ms, sizeof ms);
        *len = sizeof ms;
        return 0;
    }
    socklen_t l = static_cast<socklen_t>(*len);
    if (getsockopt(s, level, name, value, &l) != 0) return failErrno();
    // SO_ERROR yields an errno value as data, not as a failure, so it needs the same translation:
    // a refused connect reads as WSAECONNREFUSED, and 0 stays 0.
    if (level == SOL_SOCKET && name == SO_ERROR && l >= sizeof(int)) {
        int e;
        std::memcpy(&e, value, sizeof e);
        e = w32net::wsaFromErrno(e);
        std::memcpy(value, &e, sizeof e);
    }
    *len = static_cast<int>(l);
    return 0;
}

W32_API int W32getsockname(SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr || !len || *len < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
    socklen_t l = static_cast<socklen_t>(*len);
    if (getsockname(s, addr, &l) != 0) return failErrno();
    *len = static_cast<int>(l);
    return 0;
}

W32_API int W32getpeername(SOCKET s, struct sockaddr* addr, int* len) {
    if (!addr || !len || *len < static_cast<int>(sizeof(sockaddr_in))) return fail(WSAEFAULT);
    socklen_t l = static_cast<socklen_t>(*len);
    if (getpeername(s, addr, &l) != 0) return failErrno();
    *len = static_cast<int>(l);
    return 0;
}

W32_API int W32ioctlsocket(SOCKET s, long cmd, u_long* arg) {
    if (!arg) return fail(WSAEFAULT);
    if (cmd == FIONBIO) {
        // The current flags are read first so that only O_NONBLOCK changes. For a raw socket the
        // flag is set on s alone; W32recvfrom checks it there and applies it to the receiver.
        int fl = fcntl(s, F_GETFL);
        if (fl < 0) return failErrno();
        fl = *arg ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
        if (fcntl(s, F_SETFL, fl) != 0) return failErrno();
        return 0;
    }
    if (cmd == FIONREAD) {
        int n = 0;
        if (ioctl(readFd(s), FIONREAD, &n) != 0) return failErrno();
        *arg = static_cast<u_long>(n);
        return 0;
    }
    return fail(WSAEINVAL);
}

W32_API int W32WSAIoctl(SOCKET s, DWORD code, LPVOID in, DWORD inLen, LPVOID, DWORD, LPDWORD returned, LPVOID, LPVOID) {
    if (returned) *returned = 0;
    if (code != SIO_RCVALL) return fail(WSAEOPNOTSUPP);
    if (!in || inLen < sizeof(DWORD)) return fail(WSAEFAULT);
    SockInfo info;
    // Only raw sockets made by W32socket have a receiver whose filter can be switched.
    if (!lookup(s, &info) || info.receiver < 0) return fail(WSAEINVAL);
    sockaddr_in local{};
    socklen_t l = sizeof local;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &l) != 0 || local.sin_addr.s_addr == 0)
        return fail(WSAEINVAL); // as on Windows: the socket must be bound to an adapter's address
    DWORD mode;
    std::memcpy(&mode, in, sizeof mode);
    bool on = mode != RCVALL_OFF;
    if (on) {
        int dummy = 0;
        // Removing the filter lets IP packets of every protocol through. ENOENT means there was
        // none, so switching on twice succeeds.
        if (setsockopt(info.receiver, SOL_SOCKET, SO_DETACH_FILTER, &dummy, sizeof dummy) != 0 && errno != ENOENT)
            return failErrno();
    } else if (!filterProtocol(info.receiver, info.protocol)) {
        return failErrno();
    }
    std::lock_guard<std::mutex> lock(gSocksMutex);
    socks()[s].receiveAll = on;
    return 0;
}

W32_API int W32gethostname(char* name, int len) {
    if (!name || len <= 0) return fail(WSAEFAULT);
    if (gStartups.load() <= 0) return fail(WSANOTINITIALISED);
    char buf[256] = {};
    // One byte is held back and buf starts zeroed, so the text is terminated even if the system
    // cuts the name to fit.
    if (gethostname(buf, sizeof buf - 1) != 0) return failErrno();
    // A name that does not fit is refused, not cut: five characters need a len of at least 6.
    if (std::strlen(buf) >= static_cast<size_t>(len)) return fail(WSAEFAULT);
    std::memcpy(name, buf, std::strlen(buf) + 1);
    return 0;
}

W32_API struct hostent* W32gethostbyname(const char* name) {
    if (gStartups.load() <= 0) {
        SetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (!name) {
        SetLastError(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type stops getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0 || !res) {
        SetLastError(rc == EAI_AGAIN ? WSATRY_AGAIN : rc == EAI_FAIL ? WSANO_RECOVERY : WSAHOST_NOT_FOUND);
        return nullptr;
    }
    int n = 0;
    for (addrinfo* it = res; it && n < 16; it = it->ai_next) {
        if (it->ai_family != AF_INET) continue;
        sockaddr_in sin;
        std::memcpy(&sin, it->ai_addr, sizeof sin);
        // Skips an address already taken, so repeats do not use up the 16 places.
        bool dup = false;
        for (int k = 0; k < n; ++k)
            dup |= tlsHostAddrs[k].s_addr == sin.sin_addr.s_addr;
        if (dup) continue;
        tlsHostAddrs[n] = sin.sin_addr;
        tlsHostAddrList[n] = reinterpret_cast<char*>(&tlsHostAddrs[n]);
        ++n;
    }
    freeaddrinfo(res);
    tlsHostAddrList[n] = nullptr;
    // h_name is the text the caller asked for, not a canonical name from the resolver, cut to 255
    // characters if longer.
    std::snprintf(tlsHostName, sizeof tlsHostName, "%s", name);
    tlsNoAliases[0] = nullptr;
    tlsHost.h_name = tlsHostName;
    tlsHost.h_aliases = tlsNoAliases;
    tlsHost.h_addrtype = AF_INET;
    tlsHost.h_length = 4;
    tlsHost.h_addr_list = tlsHostAddrList;
    return &tlsHost;
}

W32_API char* W32inet_ntoa(struct in_addr in) {
    // s_addr is in network order, so its bytes in memory already stand in printing order and need
    // no swap.
    const auto* b = reinterpret_cast<const unsigned char*>(&in.s_addr);
    std::snprintf(tlsNtoa, sizeof tlsNtoa, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return tlsNtoa;
}
