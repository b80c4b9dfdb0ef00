/*
 * Sends datagrams so that a limited broadcast leaves by the adapter the socket is bound to. The
 * bound address is read back from the socket, looked up in the system's interface list, and
 * attached to the message as packet information. Any other destination, or an address that leads
 * to no interface, goes through plain sendto.
 */
#include "netsend/NetSend.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>
#include <string>

namespace vq::netsend {

unsigned interfaceIndexOfAddress(in_addr address) {
    ifaddrs* list = nullptr;
    // A failed listing looks like no match, so the caller falls back to plain sendto.
    if (getifaddrs(&list) != 0) return 0;
    unsigned index = 0;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // ifa_addr may be null for an interface without an address.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
        sockaddr_in sin;
        std::memcpy(&sin, it->ifa_addr, sizeof sin);
        if (sin.sin_addr.s_addr != address.s_addr) continue;
        std::string name = it->ifa_name;
        size_t colon = name.find(':'); // an alias label names its interface before the colon
        // For example, "eth0:1" becomes "eth0", a name if_nametoindex can resolve.
        if (colon != std::string::npos) name.resize(colon);
        index = if_nametoindex(name.c_str());
        break;
    }
    freeifaddrs(list);
    return index;
}

ssize_t sendFromBoundAddress(int fd, const void* data, size_t length, int flags, const sockaddr_in& to) {
    const auto* dest = reinterpret_cast<const sockaddr*>(&to);
    if (to.sin_addr.s_addr != htonl(INADDR_BROADCAST)) return sendto(fd, data, length, flags, dest, sizeof to);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    unsigned index = 0;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET &&
        local.sin_addr.s_addr != htonl(INADDR_ANY))
        index = interfaceIndexOfAddress(local.sin_addr);
    if (index == 0) return sendto(fd, data, length, flags, dest, sizeof to);

    iovec iov{const_cast<void*>(data), length};
    // Aligned because CMSG_FIRSTHDR treats the start of this buffer as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = const_cast<sockaddr*>(dest);
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(index);
    // On sending, this field sets the source address, so it stays the bound one.
    info.ipi_spec_dst = local.sin_addr;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    return sendmsg(fd, &msg, flags);
}

} // namespace vq::netsend
