/*
 * Answers questions about the machine's IPv4 interfaces by asking the kernel, through ioctl on a
 * socket the caller supplies or through the getifaddrs listing, and copies the results into plain
 * values. Separately it keeps one process-wide list of permitted interface names, filled from the
 * environment or the default on first use and guarded by a mutex. That list filters nothing here:
 * callers combine it with the records themselves, through isLanInterfaceName. Address lookup and
 * sending are handed on to netsend.
 */
#include "foundation/NetInterfaces.h"

#include "netsend/NetSend.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vq::net {
namespace {

// Guards both variables below; each function that touches them takes it.
std::mutex gNamesMutex;
std::vector<std::string> gNames;
// Kept apart from gNames because an empty list is a valid setting: after setLanInterfaceNames("")
// no interface matches, and the default must not come back by itself.
bool gNamesSet = false;

// Trims blanks and drops empty items: "en0, ,eth1" gives en0 and eth1. The last item has no comma,
// so the end of the text stands in for it, and start then passes csv.size() and ends the loop.
std::vector<std::string> splitNames(const std::string& csv) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= csv.size()) {
        size_t comma = csv.find(',', start);
        if (comma == std::string::npos) comma = csv.size();
        std::string item = csv.substr(start, comma - start);
        size_t b = item.find_first_not_of(" \t");
        size_t e = item.find_last_not_of(" \t");
        if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
        start = comma + 1;
    }
    return out;
}

// VQ_LAN_INTERFACES when it names at least one interface, else the default.
std::vector<std::string> userNames() {
    const char* v = std::getenv(kLanInterfacesVariable);
    std::vector<std::string> names = splitNames(v ? v : "");
    return names.empty() ? splitNames(kDefaultLanInterfaceNames) : names;
}

} // namespace

std::vector<std::string> lanInterfaceNames() {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    if (!gNamesSet) {
        gNames = userNames();
        gNamesSet = true;
    }
    return gNames;
}

void resetLanInterfaceNames() {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    gNames = userNames();
    gNamesSet = true;
}

void setLanInterfaceNames(const std::string& commaSeparated) {
    std::lock_guard<std::mutex> lock(gNamesMutex);
    gNames = splitNames(commaSeparated);
    gNamesSet = true;
}

// An exact comparison on a copy of the list, so an alias such as "en0:1" does not match "en0".
bool isLanInterfaceName(const std::string& name) {
    for (const auto& n : lanInterfaceNames())
        if (n == name) return true;
    return false;
}

std::optional<std::vector<InterfaceRecord>> readInterfaceConfig(int fd, size_t bufferBytes) {
    std::vector<char> buffer(bufferBytes);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(buffer.size());
    conf.ifc_buf = buffer.data();
    if (ioctl(fd, SIOCGIFCONF, &conf) != 0) return std::nullopt;
    std::vector<InterfaceRecord> records;
    // The kernel has replaced ifc_len with the number of bytes it filled in. It is limited to the
    // buffer so that the loop stays inside it.
    size_t used = conf.ifc_len > 0 ? static_cast<size_t>(conf.ifc_len) : 0;
    if (used > buffer.size()) used = buffer.size();
    // Linux records are fixed-size ifreq structures.
    for (size_t off = 0; off + sizeof(ifreq) <= used; off += sizeof(ifreq)) {
        ifreq req;
        std::memcpy(&req, buffer.data() + off, sizeof req);
        if (req.ifr_addr.sa_family != AF_INET) continue;
        InterfaceRecord rec;
        // A name may fill the whole field without a terminating zero, so its length is bounded.
        rec.name.assign(req.ifr_name, strnlen(req.ifr_name, IFNAMSIZ));
        sockaddr_in sin;
        std::memcpy(&sin, &req.ifr_addr, sizeof sin);
        rec.address = sin.sin_addr;
        records.push_back(rec);
    }
    return records;
}

std::optional<unsigned> interfaceFlags(int fd, const std::string& name) {
    // The name must leave room for a terminating zero, which the zeroed req provides. A longer
    // name is refused instead of being cut to one that might belong to another interface.
    if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
    ifreq req{};
    std::memcpy(req.ifr_name, name.data(), name.size());
    if (ioctl(fd, SIOCGIFFLAGS, &req) != 0) return std::nullopt;
    // ifr_flags is a signed short. Without the step through unsigned short, a set top bit would
    // spread upwards: 0x8000 would become 0xffff8000.
    return static_cast<unsigned>(static_cast<unsigned short>(req.ifr_flags));
}

unsigned interfaceIndex(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return 0;
    return if_nametoindex(name.c_str());
}

std::optional<Mac> linkAddress(unsigned index) {
    if (index == 0) return std::nullopt;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<Mac> result;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // getifaddrs lists an interface once per address family, and an entry may have no address
        // at all. Only the AF_PACKET entries carry the link-level address.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET) continue;
        sockaddr_ll ll;
        std::memcpy(&ll, it->ifa_addr, sizeof ll);
        if (static_cast<unsigned>(ll.sll_ifindex) != index || ll.sll_halen != 6) continue;
        Mac mac;
        std::memcpy(mac.data(), ll.sll_addr, 6);
        result = mac;
        // Leaves the loop rather than the function, so that the list is freed on this path too.
        break;
    }
    freeifaddrs(list);
    return result;
}

std::string formatMac(const Mac& mac) {
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return buf;
}

std::string dotted(in_addr address) {
    // s_addr is in network byte order, so its bytes in memory are already in the order they are
    // printed, whatever the host's byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buf;
}

// Leaves *out untouched on failure; out may be null when only the check is wanted. Leading zeros
// are read as decimal, so "010" is 10.
bool parseDotted(const std::string& text, in_addr* out) {
    unsigned parts[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.') return false;
            ++pos;
        }
        size_t digits = 0;
        unsigned value = 0;
        // Stopping at three digits keeps value at 999 or less. A fourth digit is left in place and
        // fails the check for the dot or for the end of the text.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        parts[i] = value;
    }
    if (pos != text.size()) return false;
    if (out) {
        uint32_t host = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
        out->s_addr = htonl(host);
    }
    return true;
}

unsigned interfaceIndexOfAddress(in_addr address) {
    return netsend::interfaceIndexOfAddress(address);
}

ssize_t sendDatagram(int fd, const void* data, size_t length, const sockaddr_in& to) {
    return netsend::sendFromBoundAddress(fd, data, length, 0, to);
}

} // namespace vq::net
