#include "lanconfig/LanNet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "foundation/Random.h"

namespace vq::lan {

namespace {
std::mutex namesMu;
std::string names = kLanDefaultInterfaceNames;

std::set<std::string> nameSet() {
    std::set<std::string> out;
    std::stringstream ss(lanInterfaceNames());
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.insert(item);
    return out;
}

bool parseV4(std::string_view text, in_addr& out) {
    if (text.empty() || text.size() > 15) return false;
    char buf[16];
    std::memcpy(buf, text.data(), text.size());
    buf[text.size()] = 0;
    return inet_pton(AF_INET, buf, &out) == 1;
}

int boundSocket(const in_addr& addr, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

void setLanInterfaceNames(std::string commaSeparated) {
    std::lock_guard<std::mutex> lk(namesMu);
    names = std::move(commaSeparated);
}

std::string lanInterfaceNames() {
    std::lock_guard<std::mutex> lk(namesMu);
    return names;
}

bool isDottedQuad(std::string_view text) {
    in_addr a{};
    return parseV4(text, a);
}

std::optional<std::string> macaddress(const std::string& interfaceName) {
    if (interfaceName.empty() || interfaceName.size() >= IFNAMSIZ) return std::nullopt;
    if (if_nametoindex(interfaceName.c_str()) == 0) return std::nullopt;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    ifreq req{};
    std::memcpy(req.ifr_name, interfaceName.data(), interfaceName.size());
    int rc = ::ioctl(fd, SIOCGIFHWADDR, &req);
    ::close(fd);
    if (rc != 0) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(req.ifr_hwaddr.sa_data);
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return std::string(text);
}

InterfaceTable getLocalIpAndMac() {
    InterfaceTable table;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return table;
    const std::set<std::string> wanted = nameSet();
    std::map<std::string, std::string> addrByName;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!wanted.count(i->ifa_name) || !(i->ifa_flags & IFF_UP)) continue;
        char text[INET_ADDRSTRLEN];
        const auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) continue;
        addrByName[i->ifa_name] = text; // the last address listed wins
    }
    freeifaddrs(list);
    for (const auto& [name, ip] : addrByName)
        if (auto mac = macaddress(name)) table[*mac] = ip;
    return table;
}

uint16_t lanRandomUdpPort(const std::string& localIp, int startPort, int endPort) {
    in_addr addr{};
    if (!parseV4(localIp, addr) || startPort <= 0 || endPort > 65536 || startPort >= endPort) return 0;
    const uint32_t span = static_cast<uint32_t>(endPort - startPort);
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint16_t port = static_cast<uint16_t>(startPort + random32() % span);
        int fd = boundSocket(addr, port);
        if (fd >= 0) {
            ::close(fd);
            return port;
        }
    }
    return 0;
}

int generateSocketByAddress(const std::string& localIp) {
    in_addr addr{};
    if (!parseV4(localIp, addr)) return -1;
    uint16_t port = lanRandomUdpPort(localIp, kLanLocalPortFirst, kLanLocalPortEnd);
    if (port == 0) return -1;
    return boundSocket(addr, port);
}

} // namespace vq::lan
