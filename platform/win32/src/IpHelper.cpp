// IP Helper over getifaddrs, rtnetlink and a packet socket for ARP.
#define W32_NO_SOCKET_MACROS
#include "w32/iphlpapi.h"

#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "NetInternal.h"

namespace {

constexpr int kArpTries = 3;
// A call that gets no answer therefore blocks for about 3 * 1000 ms = 3 s before SendARP gives up.
constexpr int kArpWaitMs = 1000; // per request

// Owns one descriptor and closes it on each return path; a negative value, from a failed socket(),
// is held but not closed. Copying is deleted because two owners would close the same number twice,
// and the second close could hit a descriptor opened meanwhile.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Read from the monotonic clock so that a change of the system date cannot stretch or cut the ARP
// deadlines. Example: 12 s and 345678901 ns give 12000 + 345 = 12345.
long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// One network interface, merged from the several entries getifaddrs gives for it. The defaults
// stay when a source is silent: arpType -1 and an empty mac without a link-level entry, mtu 0 when
// the query fails.
struct Iface {
    unsigned index = 0;
    std::string name;
    unsigned flags = 0;
    int arpType = -1;
    std::vector<uint8_t> mac;
    std::vector<std::pair<in_addr, in_addr>> addrs; // address, mask (in the system's order)
    unsigned mtu = 0;
};

// Collects the interfaces keyed by kernel index, so callers walk them in ascending index order.
// Returns an empty map when getifaddrs fails, which the callers turn into their own error codes.
std::map<unsigned, Iface> interfaces() {
    std::map<unsigned, Iface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_name) continue;
        std::string base = it->ifa_name;
        // An alias label such as "eth0:1" is cut to "eth0", so its address joins the record of the
        // real interface instead of making a second adapter.
        size_t colon = base.find(':');
        if (colon != std::string::npos) base.resize(colon);
        unsigned index = if_nametoindex(base.c_str());
        if (index == 0) continue;
        Iface& f = out[index];
        f.index = index;
        f.name = base;
        // Only an entry under the plain name sets the flags; an alias entry must not overwrite
        // them.
        if (colon == std::string::npos) f.flags = it->ifa_flags;
        if (!it->ifa_addr) continue;
        if (it->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll ll;
            std::memcpy(&ll, it->ifa_addr, sizeof ll);
            // The link-level entry supplies the hardware type and address. The length is capped at
            // 8, the size of sll_addr, because sll_halen can state a longer address than the
            // structure holds.
            f.arpType = ll.sll_hatype;
            f.mac.assign(ll.sll_addr, ll.sll_addr + std::min<size_t>(ll.sll_halen, 8));
        } else if (it->ifa_addr->sa_family == AF_INET) {
            sockaddr_in a, m{};
            std::memcpy(&a, it->ifa_addr, sizeof a);
            if (it->ifa_netmask) std::memcpy(&m, it->ifa_netmask, sizeof m);
            f.addrs.push_back({a.sin_addr, m.sin_addr});
        }
    }
    freeifaddrs(list);
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s >= 0) {
        for (auto& [index, f] : out) {
            // Built afresh for each interface: the ioctl writes its answer into a union inside the
            // request.
            ifreq req{};
            std::snprintf(req.ifr_name, sizeof req.ifr_name, "%s", f.name.c_str());
            if (ioctl(s, SIOCGIFMTU, &req) == 0) f.mtu = static_cast<unsigned>(req.ifr_mtu);
        }
        close(s);
    }
    return out;
}

// One rtnetlink dump; calls `each` for every message of the answer.
template <typename F> bool netlinkDump(uint16_t type, const void* body, size_t bodyLen, F each) {
    // The callback runs as messages arrive, so it may already have seen some when the dump ends
    // with false. Both callers ignore the result and keep the entries gathered up to then.
    Fd s(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (s.fd < 0) return false;
    std::vector<char> req(NLMSG_SPACE(bodyLen));
    auto* nh = reinterpret_cast<nlmsghdr*>(req.data());
    // The length field excludes the trailing padding, while the buffer, sized with NLMSG_SPACE,
    // includes it.
    nh->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(bodyLen));
    nh->nlmsg_type = type;
    nh->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    nh->nlmsg_seq = 1;
    std::memcpy(NLMSG_DATA(nh), body, bodyLen);
    if (send(s.fd, req.data(), nh->nlmsg_len, 0) < 0) return false;
    std::vector<char> buf(65536);
    // A dump spans several datagrams and ends with NLMSG_DONE. The turn limit and the 2 s poll
    // keep an endless or silent answer from hanging the caller.
    for (int turns = 0; turns < 10000; ++turns) {
        pollfd p{s.fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        ssize_t n = recv(s.fd, buf.data(), buf.size(), 0);
        if (n <= 0) return false;
        int left = static_cast<int>(n);
        // NLMSG_NEXT subtracts the aligned message length, which can take left below zero. Testing
        // left >= 0 first keeps the cast from turning that into a huge unsigned size and reading
        // past the data.
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); left >= 0 && NLMSG_OK(h, static_cast<unsigned>(left));
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            each(h);
        }
    }
    return false;
}

// An IPv4 route through a gateway; oif is the index of the outgoing interface and matches
// Iface::index.
struct Route {
    unsigned oif = 0;
    in_addr gateway{};
    int dstLen = 0;
    uint32_t priority = 0;
};

// Returns the gateway routes of the main table, sorted so that the first one with a given oif is
// the gateway GetAdaptersInfo reports.
std::vector<Route> gatewayRoutes() {
    std::vector<Route> routes;
    rtmsg rm{};
    rm.rtm_family = AF_INET;
    netlinkDump(RTM_GETROUTE, &rm, sizeof rm, [&](nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWROUTE) return;
        auto* r = static_cast<rtmsg*>(NLMSG_DATA(h));
        if (r->rtm_family != AF_INET) return;
        Route route;
        route.dstLen = r->rtm_dst_len;
        // The header field has only 8 bits; a RTA_TABLE attribute carries the full table number
        // and replaces it below.
        uint32_t table = r->rtm_table;
        bool hasGateway = false;
        int len = static_cast<int>(RTM_PAYLOAD(h));
        for (rtattr* a = RTM_RTA(r); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) >= 4) {
                std::memcpy(&route.gateway, RTA_DATA(a), 4);
                hasGateway = true;
            } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= 4) {
                std::memcpy(&route.oif, RTA_DATA(a), 4);
            } else if (a->rta_type == RTA_PRIORITY && RTA_PAYLOAD(a) >= 4) {
                std::memcpy(&route.priority, RTA_DATA(a), 4);
            } else if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= 4) {
                std::memcpy(&table, RTA_DATA(a), 4);
            }
        }
        // Directly connected routes carry no gateway and are dropped, as are routes from other
        // tables such as the local one.
        if (hasGateway && table == RT_TABLE_MAIN) routes.push_back(route);
    });
    // Default routes first, then by metric: the adapter's "first gateway".
    std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) {
        // A shorter prefix wins before the metric counts: a default route (length 0) with metric
        // 600 precedes a /24 with metric 100, and of two default routes metric 100 precedes 600.
        // Equal routes keep the kernel's order.
        if (a.dstLen != b.dstLen) return a.dstLen < b.dstLen;
        return a.priority < b.priority;
    });
    return routes;
}

// One entry of the kernel's IPv4 neighbour (ARP) table. state holds NUD_ bits; lladdr is empty
// while the address is unresolved, so check it with usableMac before use.
struct Neighbour {
    unsigned ifindex;
    in_addr dst;
    uint16_t state;
    std::vector<uint8_t> lladdr;
};

// Reads the table anew on each call, so SendARP and FlushIpNetTable work on a snapshot that the
// kernel may change meanwhile.
std::vector<Neighbour> neighbours() {
    std::vector<Neighbour> out;
    ndmsg nd{};
    nd.ndm_family = AF_INET;
    netlinkDump(RTM_GETNEIGH, &nd, sizeof nd, [&](nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWNEIGH) return;
        auto* m = static_cast<ndmsg*>(NLMSG_DATA(h));
        if (m->ndm_family != AF_INET) return;
        Neighbour n{static_cast<unsigned>(m->ndm_ifindex), {}, m->ndm_state, {}};
        bool hasDst = false;
        // What follows the fixed header is a list of attributes; len counts the bytes left for
        // RTA_OK and RTA_NEXT to consume.
        int len = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (rtattr* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(m) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) >= 4) {
                std::memcpy(&n.dst, RTA_DATA(a), 4);
                hasDst = true;
            } else if (a->rta_type == NDA_LLADDR) {
                auto* p = static_cast<uint8_t*>(RTA_DATA(a));
                // Stored at whatever length the kernel reports, which need not be 6.
                n.lladdr.assign(p, p + RTA_PAYLOAD(a));
            }
        }
        if (hasDst) out.push_back(n);
    });
    return out;
}

// Asks the kernel to forget one neighbour; returns the errno (0 on success).
int deleteNeighbour(const Neighbour& n) {
    Fd s(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (s.fd < 0) return errno;
    struct {
        nlmsghdr nh;
        ndmsg nd;
        char attrs[64];
    } req{};
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    req.nh.nlmsg_type = RTM_DELNEIGH;
    // NLM_F_ACK makes the kernel answer a successful request too, with an NLMSG_ERROR message
    // whose error is 0. Without it the poll below would run into its time-out on success.
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    req.nh.nlmsg_seq = 2;
    req.nd.ndm_family = AF_INET;
    req.nd.ndm_ifindex = static_cast<int>(n.ifindex);
    // The destination attribute goes directly behind the aligned header. The header part is 16 +
    // 12 = 28 bytes and the attribute 4 + 4 = 8, so nlmsg_len grows to 36, within the room attrs
    // reserves.
    auto* a = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + NLMSG_ALIGN(req.nh.nlmsg_len));
    a->rta_type = NDA_DST;
    a->rta_len = RTA_LENGTH(4);
    std::memcpy(RTA_DATA(a), &n.dst, 4);
    req.nh.nlmsg_len = NLMSG_ALIGN(req.nh.nlmsg_len) + RTA_ALIGN(a->rta_len);
    if (send(s.fd, &req, req.nh.nlmsg_len, 0) < 0) return errno;
    char buf[1024];
    pollfd p{s.fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return ETIMEDOUT;
    ssize_t len = recv(s.fd, buf, sizeof buf, 0);
    // An answer too short to hold an error record cannot be interpreted and counts as EIO.
    if (len < static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr)))) return EIO;
    auto* h = reinterpret_cast<nlmsghdr*>(buf);
    if (h->nlmsg_type != NLMSG_ERROR) return 0;
    auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(h));
    // The kernel reports errors negated: -EPERM becomes EPERM, and 0 stays 0 for success.
    return -e->error;
}

// Writes address and mask as dotted text. inet_ntoa reuses one static buffer, so each result is
// copied out before the next call.
void putAddr(IP_ADDR_STRING* s, in_addr a, in_addr m) {
    std::snprintf(s->IpAddress.String, sizeof s->IpAddress.String, "%s", inet_ntoa(a));
    std::snprintf(s->IpMask.String, sizeof s->IpMask.String, "%s", inet_ntoa(m));
}

// True for a 6-byte address that is not all zero, which rules out unresolved neighbours and
// interfaces without an Ethernet-style address.
bool usableMac(const std::vector<uint8_t>& mac) {
    return mac.size() == 6 && std::any_of(mac.begin(), mac.end(), [](uint8_t b) { return b != 0; });
}

} // namespace

// Meant to be called twice: a null or too small buffer yields the needed size in *size and
// ERROR_BUFFER_OVERFLOW. The interfaces are read again on each call, so the need may have grown by
// the second one and a caller should be ready to repeat. Loopback interfaces are left out.
W32_API DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, PULONG size) {
    if (!size) return ERROR_INVALID_PARAMETER;
    auto ifs = interfaces();
    auto routes = gatewayRoutes();
    // Points into ifs, which must stay unchanged until the records are filled.
    std::vector<const Iface*> adapters;
    for (const auto& [index, f] : ifs)
        if (!(f.flags & IFF_LOOPBACK) && f.arpType != ARPHRD_LOOPBACK) adapters.push_back(&f);
    if (adapters.empty()) return ERROR_NO_DATA;
    // One record per adapter, then the extra address strings of adapters with several addresses.
    size_t extra = 0;
    // The first address lives inside the record itself. Adapters with 1, 3 and 0 addresses need 0
    // + 2 + 0 = 2 extra strings.
    for (const Iface* f : adapters)
        extra += f->addrs.size() > 1 ? f->addrs.size() - 1 : 0;
    size_t need = adapters.size() * sizeof(IP_ADAPTER_INFO) + extra * sizeof(IP_ADDR_STRING);
    if (!info || *size < need) {
        *size = static_cast<ULONG>(need);
        return ERROR_BUFFER_OVERFLOW;
    }
    // Zeroing also ends the address chains: a Next that is not set below stays null.
    std::memset(info, 0, need);
    // The next free extra string, starting right behind the last record. It moves on across all
    // adapters and takes exactly the extra slots counted above.
    auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + adapters.size());
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Iface& f = *adapters[i];
        IP_ADAPTER_INFO& a = info[i];
        a.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        a.ComboIndex = f.index;
        std::snprintf(a.AdapterName, sizeof a.AdapterName, "%s", f.name.c_str());
        std::snprintf(a.Description, sizeof a.Description, "%s", f.name.c_str());
        a.AddressLength = static_cast<UINT>(std::min<size_t>(f.mac.size(), MAX_ADAPTER_ADDRESS_LENGTH));
        std::memcpy(a.Address, f.mac.data(), a.AddressLength);
        a.Index = f.index;
        a.Type = f.arpType == ARPHRD_ETHER ? MIB_IF_TYPE_ETHERNET : MIB_IF_TYPE_OTHER;
        in_addr zero{};
        if (f.addrs.empty()) {
            putAddr(&a.IpAddressList, zero, zero);
        } else {
            putAddr(&a.IpAddressList, f.addrs[0].first, f.addrs[0].second);
            IP_ADDR_STRING* prev = &a.IpAddressList;
            // Three addresses give the chain IpAddressList, more[0], more[1].
            for (size_t k = 1; k < f.addrs.size(); ++k) {
                putAddr(more, f.addrs[k].first, f.addrs[k].second);
                prev->Next = more;
                prev = more++;
            }
        }
        // This pointer, like Next, refers into the caller's own buffer, so copying the filled
        // buffer elsewhere leaves the copy pointing at the old one.
        a.CurrentIpAddress = &a.IpAddressList;
        putAddr(&a.GatewayList, zero, zero);
        for (const Route& r : routes) {
            if (r.oif != f.index) continue;
            putAddr(&a.GatewayList, r.gateway, zero);
            std::snprintf(a.GatewayList.IpMask.String, sizeof a.GatewayList.IpMask.String, "255.255.255.255");
            break;
        }
        putAddr(&a.DhcpServer, zero, zero);
        putAddr(&a.PrimaryWinsServer, zero, zero);
        putAddr(&a.SecondaryWinsServer, zero, zero);
    }
    return NO_ERROR;
}

// Uses the same two-call pattern as GetAdaptersInfo, but reports ERROR_INSUFFICIENT_BUFFER and
// includes loopback. The sort flag is ignored because the rows come out ordered by index anyway.
W32_API DWORD GetIfTable(PMIB_IFTABLE table, PULONG size, BOOL) {
    if (!size) return ERROR_INVALID_PARAMETER;
    auto ifs = interfaces();
    if (ifs.empty()) return ERROR_NO_DATA;
    // offsetof counts only what precedes the rows, so n interfaces need exactly n rows beyond it.
    size_t need = offsetof(MIB_IFTABLE, table) + ifs.size() * sizeof(MIB_IFROW);
    if (!table || *size < need) {
        *size = static_cast<ULONG>(need);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memset(table, 0, need);
    table->dwNumEntries = static_cast<DWORD>(ifs.size());
    size_t i = 0;
    for (const auto& [index, f] : ifs) { // ordered by index
        MIB_IFROW& row = table->table[i++];
        // Stops one short of the array, leaving the zero from memset as terminator. Going through
        // unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
        for (size_t k = 0; k < f.name.size() && k + 1 < MAX_INTERFACE_NAME_LEN; ++k)
            row.wszName[k] = static_cast<WCHAR>(static_cast<unsigned char>(f.name[k]));
        row.dwIndex = f.index;
        row.dwType = (f.flags & IFF_LOOPBACK)    ? MIB_IF_TYPE_LOOPBACK
                     : f.arpType == ARPHRD_ETHER ? MIB_IF_TYPE_ETHERNET
                                                 : MIB_IF_TYPE_OTHER;
        row.dwMtu = f.mtu;
        row.dwPhysAddrLen = static_cast<DWORD>(std::min<size_t>(f.mac.size(), MAXLEN_PHYSADDR));
        std::memcpy(row.bPhysAddr, f.mac.data(), row.dwPhysAddrLen);
        row.dwAdminStatus = (f.flags & IFF_UP) ? MIB_IF_ADMIN_STATUS_UP : MIB_IF_ADMIN_STATUS_DOWN;
        // Administrative state follows IFF_UP, operational state IFF_RUNNING; an interface that is
        // up without a link is therefore up but non-operational.
        row.dwOperStatus = (f.flags & IFF_RUNNING) ? IF_OPER_STATUS_OPERATIONAL : IF_OPER_STATUS_NON_OPERATIONAL;
        // The length leaves out the terminator, and the cap keeps room for the zero already in
        // place.
        row.dwDescrLen = static_cast<DWORD>(std::min<size_t>(f.name.size(), MAXLEN_IFDESCR - 1));
        std::memcpy(row.bDescr, f.name.data(), row.dwDescrLen);
    }
    return NO_ERROR;
}

// Deletes the neighbours of one interface one by one and goes on after a failure. Only a refused
// permission changes the result; an entry that vanished meanwhile does not.
W32_API DWORD FlushIpNetTable(DWORD ifIndex) {
    char name[IF_NAMESIZE] = {};
    if (ifIndex == 0 || if_indextoname(ifIndex, name) == nullptr) return ERROR_INVALID_PARAMETER;
    DWORD result = NO_ERROR;
    for (const Neighbour& n : neighbours()) {
        // Permanent entries and those that need no ARP are kept.
        if (n.ifindex != ifIndex || (n.state & (NUD_NOARP | NUD_PERMANENT))) continue;
        int e = deleteNeighbour(n);
        if (e == EPERM || e == EACCES) result = ERROR_ACCESS_DENIED;
    }
    return result;
}

// Resolves dest to a MAC address, first from the kernel's table, then by its own ARP requests.
// Both addresses are in network byte order. *physAddrLen must be at least 6 on entry and becomes 6
// on success.
W32_API DWORD SendARP(IPAddr dest, IPAddr src, PVOID macAddr, PULONG physAddrLen) {
    if (!macAddr || !physAddrLen || *physAddrLen < 6 || dest == 0 || dest == 0xFFFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    auto ifs = interfaces();
    // The adapter: the one carrying src, or the one whose subnet holds dest.
    const Iface* out = nullptr;
    in_addr from{};
    for (const auto& [index, f] : ifs) {
        if (f.flags & IFF_LOOPBACK) continue;
        for (const auto& [a, m] : f.addrs) {
            bool match = src != 0 ? a.s_addr == src : ((a.s_addr ^ dest) & m.s_addr) == 0 && m.s_addr != 0;
            // The first match wins, that is, the matching adapter with the lowest index; its
            // address becomes the sender of the request.
            if (match && !out) {
                out = &f;
                from = a;
            }
        }
    }
    if (!out || !usableMac(out->mac)) return ERROR_BAD_NET_NAME;

    auto fromTable = [&]() -> bool {
        for (const Neighbour& n : neighbours()) {
            if (n.ifindex != out->index || n.dst.s_addr != dest || !usableMac(n.lladdr)) continue;
            // Accepts entries that hold a known address, even a stale one; incomplete and failed
            // entries lead on to a real request.
            if (!(n.state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT))) continue;
            std::memcpy(macAddr, n.lladdr.data(), 6);
            *physAddrLen = 6;
            return true;
        }
        return false;
    };
    if (fromTable()) return NO_ERROR;

    // With SOCK_DGRAM the kernel adds and strips the link-level header, so the buffers below begin
    // with the ARP packet itself. Opening a packet socket takes a privilege, hence the separate
    // EPERM result.
    Fd s(socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (s.fd < 0) return errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ARP);
    ll.sll_ifindex = static_cast<int>(out->index);
    // Binding limits reception to the chosen adapter, so replies on other interfaces are not seen.
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) return ERROR_GEN_FAILURE;

    // ARP request for IPv4 over Ethernet.
    uint8_t req[28] = {0, 1, 8, 0, 6, 4, 0, 1};
    // Offsets in the packet: 8 sender MAC, 14 sender IP, 18 target MAC (left zero, as it is what
    // we ask for), 24 target IP.
    std::memcpy(req + 8, out->mac.data(), 6);
    std::memcpy(req + 14, &from.s_addr, 4);
    std::memcpy(req + 24, &dest, 4);
    sockaddr_ll to = ll;
    to.sll_halen = 6;
    // Sent to the broadcast address because the owner of dest is not known yet.
    std::memset(to.sll_addr, 0xff, 6);
    for (int attempt = 0; attempt < kArpTries; ++attempt) {
        if (sendto(s.fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != sizeof req)
            return ERROR_GEN_FAILURE;
        // Fixed once per request: unrelated ARP traffic uses up the remaining time instead of
        // restarting the wait.
        long long deadline = nowMs() + kArpWaitMs;
        for (int reads = 0; reads < 1000; ++reads) {
            long long left = deadline - nowMs();
            if (left <= 0) break;
            pollfd p{s.fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            uint8_t buf[64];
            ssize_t n = recv(s.fd, buf, sizeof buf, 0);
            // A reply (op 2) for IPv4 over Ethernet (6-byte hardware, 4-byte protocol addresses) from dest.
            static const uint8_t kReplyHead[8] = {0, 1, 8, 0, 6, 4, 0, 2};
            // Tests the length before the contents; a longer packet is fine, as short Ethernet
            // frames arrive padded. Offset 14 is the sender IP, so only a reply from dest itself
            // counts.
            if (n < 28 || std::memcmp(buf, kReplyHead, sizeof kReplyHead) != 0 || std::memcmp(buf + 14, &dest, 4) != 0)
                continue;
            // The sender MAC of the reply is the answer.
            std::memcpy(macAddr, buf + 8, 6);
            *physAddrLen = 6;
            return NO_ERROR;
        }
    }
    return ERROR_BAD_NET_NAME;
}
