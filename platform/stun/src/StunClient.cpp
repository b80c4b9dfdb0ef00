/*
 * Turns a server text into an IPv4 address and port, and runs the NAT type test over a real UDP
 * socket. A text is first checked by its form, and just a well-formed name goes on to the
 * resolver, which can block. In a test run this code owns the socket and the clock, while
 * NatTypeTest decides what to send and when to wake. The loop sends what the test has queued,
 * waits for a datagram or the wake time, and hands both back. Addresses and ports stay in host
 * byte order and are swapped at the socket calls.
 */
#include "stun/StunClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "foundation/Clock.h"

namespace vq::stun {

namespace {

// Closes the descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same number twice, and by then it may belong to another open
    // descriptor.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool isHostName(const std::string& s) {
    std::string name = s;
    // One trailing dot is allowed and not counted. "a.." still fails, because the dot that remains
    // leaves an empty last label.
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // The bound is inclusive so that a text ending in a dot gets one more round, finds a label of
    // length 0 and is refused.
    while (start <= name.size()) {
        size_t dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        size_t n = dot - start;
        if (n == 0 || n > 63) return false;
        if (name[start] == '-' || name[dot - 1] == '-') return false;
        for (size_t i = start; i < dot; ++i) {
            // isalnum is undefined for negative values, which a plain char can hold for bytes
            // above 127.
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (!std::isalnum(c) && c != '-') return false;
        }
        start = dot + 1;
    }
    // A top-level label is never all digits; such a text is a malformed address, not a name.
    size_t last = name.rfind('.');
    std::string top = name.substr(last == std::string::npos ? 0 : last + 1);
    return top.find_first_not_of("0123456789") != std::string::npos;
}

bool parsePort(const std::string& s, uint16_t* out) {
    // Five digits keep v at 99999 or less, so the sum cannot overflow before the range check.
    // Leading zeros count as digits: "00080" is 80, "000080" is refused.
    if (s.empty() || s.size() > 5) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v == 0 || v > 65535) return false;
    *out = static_cast<uint16_t>(v);
    return true;
}

sockaddr_in toSockaddr(const StunAddress& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(a.port);
    sa.sin_addr.s_addr = htonl(a.ip);
    return sa;
}

// The source address the kernel would pick towards the server; a connected UDP socket sends nothing.
uint32_t routedSourceIp(const StunAddress& server) {
    Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.fd < 0) return 0;
    sockaddr_in sa = toSockaddr(server);
    if (::connect(probe.fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return 0;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(probe.fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
    return ntohl(local.sin_addr.s_addr);
}

} // namespace

// Splits at the first colon, so "::1" fails: what follows the colon is not a port. ip is set just
// for a dotted quad; when it is empty, the host is a name the caller still has to resolve.
std::optional<StunServerText> readStunServerText(const std::string& text, uint16_t defaultPort) {
    // A NUL would end the text for the address parser while the rest stays: no such text is a server.
    if (text.empty() || text.size() > 260 || text.find('\0') != std::string::npos) return std::nullopt;
    StunServerText r;
    r.host = text;
    r.port = defaultPort;
    size_t colon = text.find(':');
    if (colon != std::string::npos) {
        r.host = text.substr(0, colon);
        if (!parsePort(text.substr(colon + 1), &r.port)) return std::nullopt;
    }
    // Catches a default port of zero; parsePort has already refused a zero written in the text.
    if (r.port == 0) return std::nullopt;
    in_addr a{};
    if (::inet_pton(AF_INET, r.host.c_str(), &a) == 1) {
        r.ip = ntohl(a.s_addr);
        return r;
    }
    // The resolver would read "127.1" or "0x7f.1" as addresses; only the strict dotted quad is one.
    if (::inet_aton(r.host.c_str(), &a) != 0 || !isHostName(r.host)) return std::nullopt;
    return r;
}

// Writes *out just on success, so a caller's earlier value survives a failure.
bool parseStunServer(const std::string& text, StunAddress* out, uint16_t defaultPort) {
    if (!out) return false;
    const auto parsed = readStunServerText(text, defaultPort);
    if (!parsed) return false;
    const uint16_t port = parsed->port;
    if (parsed->ip) {
        *out = StunAddress{*parsed->ip, port};
        return true;
    }
    const std::string& host = parsed->host;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing the same address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    bool ok = false;
    // The first IPv4 entry wins. Leaving by break rather than return lets the list be freed below.
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
            *out = StunAddress{ntohl(sa->sin_addr.s_addr), port};
            ok = true;
            break;
        }
    }
    ::freeaddrinfo(res);
    return ok;
}

NatTestResult runNatTypeTest(const StunAddress& server, uint16_t localPort, const StunOptions& opt) {
    NatTestResult failed;
    failed.result = StunResult::Failure;
    failed.localPort = localPort;
    if (server.ip == 0 || server.port == 0) return failed;

    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) return failed;
    sockaddr_in bindAddr{};
    bindAddr.sin_family = AF_INET;
    bindAddr.sin_port = htons(localPort);
    bindAddr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(sock.fd, reinterpret_cast<sockaddr*>(&bindAddr), sizeof bindAddr) != 0) return failed;
    // With localPort 0 the kernel picks the port, so the one really bound is read back for the
    // test and the result.
    sockaddr_in bound{};
    socklen_t blen = sizeof bound;
    if (::getsockname(sock.fd, reinterpret_cast<sockaddr*>(&bound), &blen) != 0) return failed;
    uint16_t port = ntohs(bound.sin_port);

    NatTypeTest test(server, routedSourceIp(server), port, opt);
    const int64_t begin = monotonicMs();
    // The engine ends itself by its total bound; this guard only protects against a clock that stalls.
    const int64_t hardEnd = begin + std::max(opt.totalTimeoutMs, 1) + std::max(opt.maxRetransmitMs, 1) + 1000;
    test.start(begin);
    // One spare byte lets an oversized datagram show a length above the limit, which
    // decodeStunMessage refuses, instead of being cut to an allowed size.
    uint8_t buf[kMaxMessageSize + 1];
    // The cap on turns ends the loop even if the clock never advances.
    for (int turn = 0; turn < 100000 && !test.done(); ++turn) {
        NatTypeTest::Datagram d;
        while (test.takeOutgoing(&d)) {
            sockaddr_in to = toSockaddr(d.to);
            // A send that fails is a lost request: the resend schedule and the bound deal with it.
            (void)::sendto(sock.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        int64_t now = monotonicMs();
        if (now >= hardEnd) break;
        // A wake time already past gives 0, so poll just looks for waiting data. The upper limit
        // keeps the cast to int in range and brings the loop back to the hardEnd check at least
        // once a second.
        int64_t wait = std::clamp<int64_t>(test.nextWakeMs() - now, 0, 1000);
        pollfd p{sock.fd, POLLIN, 0};
        int pr = ::poll(&p, 1, static_cast<int>(wait));
        // An interrupted poll counts as a short wait: the timer step below still runs.
        if (pr < 0 && errno != EINTR) break;
        if (pr > 0 && (p.revents & POLLIN)) {
            sockaddr_in from{};
            socklen_t flen = sizeof from;
            ssize_t n = ::recvfrom(sock.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
            // An empty datagram (n is 0) is passed on too; a failed receive is dropped and the
            // loop goes on.
            if (n >= 0 && flen >= sizeof(sockaddr_in) && from.sin_family == AF_INET)
                test.onDatagram(StunAddress{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, buf,
                                static_cast<size_t>(n), monotonicMs());
        }
        // Runs after a datagram as well, so steady traffic cannot hold back a resend or timeout
        // that is due. The datagram may just have ended the test, hence the check.
        if (!test.done()) test.onTimer(monotonicMs());
    }
    // The loop was left early: what the test gathered so far is kept, but the verdict becomes
    // Failure and the elapsed time is measured here.
    if (!test.done()) {
        NatTestResult r = test.result();
        r.result = StunResult::Failure;
        r.localPort = port;
        r.elapsedMs = static_cast<int>(monotonicMs() - begin);
        return r;
    }
    NatTestResult r = test.result();
    r.localPort = port;
    return r;
}

} // namespace vq::stun
