/*
 * Answers questions about the local network and finds a camera on it by UDP broadcast. The search
 * without a local address walks the table of running LAN interfaces and hands each address to the
 * other overload, which binds a randomly drawn port, broadcasts one probe and waits for one answer
 * carrying the same probe number. Sockets live in a small guard that closes them at scope end, so
 * the early returns need no cleanup.
 */
#include "session/MacSDKUtils.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/NetInterfaces.h"
#include "foundation/Random.h"

namespace vq::sdk {
namespace {

constexpr uint8_t kMagic[4] = {'M', 'C', 'S', 'F'};

// Closes the descriptor on every path out of a scope.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    // A copy would close the same descriptor twice, possibly after the number had been given to
    // another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void putWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4); // the sending machine's order, as the camera expects
}

uint32_t getWord(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

// Fills a 32-byte field. Longer text is cut, text of 32 bytes or more leaves no terminating zero,
// and shorter text relies on the caller having zeroed the buffer.
void putText(uint8_t* at, const std::string& text) {
    std::memcpy(at, text.data(), text.size() < 32 ? text.size() : 32);
}

// The port is narrowed to 16 bits without a check, so its range is the caller's duty. False means
// the address text could not be read.
bool makeAddress(const std::string& ip, int port, sockaddr_in* out) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return net::parseDotted(ip, &out->sin_addr);
}

} // namespace

// The layout is fixed by offsets: two words, the magic at 8, then five 32-byte texts from 12,
// which end at 12 + 5 * 32 = 172, where the port word goes.
std::array<uint8_t, kLanProbeSize> buildLanProbe(uint32_t probeNumber, const LanProbeFields& f) {
    std::array<uint8_t, kLanProbeSize> p{};
    // The first word is 1 in a probe and 0 in an answer, so isLanProbeAnswer rejects an echo of
    // our own broadcast.
    putWord(&p[0], 1);
    putWord(&p[4], probeNumber);
    std::memcpy(&p[8], kMagic, 4);
    putText(&p[12], f.deviceNumber);
    putText(&p[44], f.sipAccount);
    putText(&p[76], f.sipServerName);
    putText(&p[108], f.sipServerDomain);
    putText(&p[140], f.sipServerIp);
    putWord(&p[172], f.sipServerPort);
    return p;
}

// The length is tested before the words are read, so a short datagram is refused without reading
// past its end.
bool isLanProbeAnswer(const uint8_t* data, size_t length, uint32_t probeNumber) {
    return data && length == kLanProbeSize && getWord(data) == 0 && getWord(data + 4) == probeNumber;
}

// Maps MAC text to dotted address. Records that share a MAC overwrite one another, leaving the
// last address. A failed socket or interface query gives an empty table.
std::map<std::string, std::string> MacSDKUtils::getLocalIpAndMac() {
    std::map<std::string, std::string> table;
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0) return table;
    auto records = net::readInterfaceConfig(s.fd, 1024);
    if (!records) return table;
    for (const auto& rec : *records) {
        if (!net::isLanInterfaceName(rec.name)) continue; // "en0:1" is an alias, not en0
        auto flags = net::interfaceFlags(s.fd, rec.name);
        if (!flags || !(*flags & IFF_UP)) continue;
        auto mac = macaddress(rec.name);
        if (!mac) continue;
        table[*mac] = net::dotted(rec.address);
    }
    return table;
}

std::optional<std::string> MacSDKUtils::macaddress(const std::string& interfaceName) {
    unsigned index = net::interfaceIndex(interfaceName);
    if (index == 0) return std::nullopt;
    auto mac = net::linkAddress(index);
    if (!mac) return std::nullopt;
    return net::formatMac(*mac);
}

std::string MacSDKUtils::generateRandomString(size_t n) {
    return randomHex(n);
}

// Tests a port by binding a throwaway socket to it. Whatever prevents the test also counts as in
// use. The port is released again on return, so the caller's own bind can still fail.
bool MacSDKUtils::portIsInUse(const std::string& localIp, int socketType, int port) {
    // Without this test 65536 would narrow to 0, which asks the system for a port of its choice
    // and would look free.
    if (port < 0 || port > 65535) return true;
    Fd s(socket(AF_INET, socketType, 0));
    if (s.fd < 0) return true;
    sockaddr_in addr;
    if (!makeAddress(localIp, port, &addr)) return true;
    return bind(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
}

// The end is exclusive: 5000 and 5010 allow 5000 to 5009, with up to ten draws that may repeat. An
// empty range gives 0.
int MacSDKUtils::generateRandomUdpPort(const std::string& localIp, int startPort, int endPort) {
    if (startPort >= endPort) return 0;
    uint32_t range = static_cast<uint32_t>(endPort - startPort);
    int port = startPort;
    for (uint32_t i = 0; i < range; ++i) {
        port = startPort + static_cast<int>(random32() % range);
        if (!portIsInUse(localIp, SOCK_DGRAM, port)) return port;
    }
    return port; // every draw was taken: the last one, which may not be free
}

bool MacSDKUtils::detectLanCamera(const std::string& localIp, const std::string& deviceNumber,
                                  const std::string& sipAccount, const std::string& sipServerName,
                                  const std::string& sipServerDomain, const std::string& sipServerIp,
                                  unsigned sipServerPort, std::string* respondCameraAddr) {
    Fd s(socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0) return false;
    int on = 1;
    // The system refuses to send to the broadcast address unless this option is set.
    if (setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return false;
    sockaddr_in local;
    int port = generateRandomUdpPort(localIp, kLanProbePortFirst, kLanProbePortLast);
    if (!makeAddress(localIp, port, &local)) return false;
    // The drawn port may be taken, either because the draws ran out or because another socket got
    // it meanwhile, so this bind decides.
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return false;

    const uint32_t probeNumber = random32();
    auto probe = buildLanProbe(probeNumber,
                               {deviceNumber, sipAccount, sipServerName, sipServerDomain, sipServerIp, sipServerPort});
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kLanProbePort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    if (net::sendDatagram(s.fd, probe.data(), probe.size(), to) != static_cast<ssize_t>(probe.size())) return false;

    pollfd p{s.fd, POLLIN, 0};
    int r;
    // A signal restarts the wait at its full length instead of ending the search.
    do {
        r = poll(&p, 1, kLanProbeWaitMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return false;

    uint8_t answer[kLanProbeSize];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = recvfrom(s.fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0 || !isLanProbeAnswer(answer, static_cast<size_t>(n), probeNumber)) return false;
    if (respondCameraAddr) *respondCameraAddr = net::dotted(from.sin_addr);
    return true;
}

// Interfaces are tried in order of their MAC text and the first answer wins. A silent one costs
// the full wait, so the time adds up. The outputs stay untouched when no camera answers.
bool MacSDKUtils::detectLanCamera(const std::string& deviceNumber, const std::string& sipAccount,
                                  const std::string& sipServerName, const std::string& sipServerDomain,
                                  const std::string& sipServerIp, unsigned sipServerPort,
                                  std::string* respondCameraAddr, std::string* localIp) {
    for (const auto& [mac, ip] : getLocalIpAndMac()) {
        std::string camera;
        if (detectLanCamera(ip, deviceNumber, sipAccount, sipServerName, sipServerDomain, sipServerIp, sipServerPort,
                            &camera)) {
            if (respondCameraAddr) *respondCameraAddr = camera;
            if (localIp) *localIp = ip;
            return true;
        }
    }
    return false;
}

} // namespace vq::sdk
