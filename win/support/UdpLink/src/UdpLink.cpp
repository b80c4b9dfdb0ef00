/*
 * Wraps Winsock start-up, UDP sockets and the adapter list behind plain C functions.
 * InitUdpSocketIntf has to succeed before a socket is opened, and DeinitUdpSocketIntf balances it.
 * A socket from OpenUdpLink is already bound and passes through the send and receive calls until
 * CloseUdpLink; the caller owns it. Failures leave their cause in the Winsock error, which
 * GetUdpLinkError reads, so it should be asked on the same thread before another socket call. The
 * two list functions read the adapters anew on each call and copy text into buffers the caller
 * provides.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UdpLink/UdpLink.h"
#include "w32/iphlpapi.h"

// The header's ordinal constants are used here too, so the export table and the callers' numbers
// cannot drift apart.
W32_EXPORT_ORDINALS("UdpLink", {{UDPLINK_ORD_InitUdpSocketIntf, "InitUdpSocketIntf"},
                                {UDPLINK_ORD_DeinitUdpSocketIntf, "DeinitUdpSocketIntf"},
                                {UDPLINK_ORD_GetUdpLinkError, "GetUdpLinkError"},
                                {UDPLINK_ORD_EnumHostIPSubMaskAddressList, "EnumHostIPSubMaskAddressList"},
                                {UDPLINK_ORD_OpenUdpLink, "OpenUdpLink"},
                                {UDPLINK_ORD_CloseUdpLink, "CloseUdpLink"},
                                {UDPLINK_ORD_SendWinUdpUserData, "SendWinUdpUserData"},
                                {UDPLINK_ORD_RecvWinUdpUserData, "RecvWinUdpUserData"},
                                {UDPLINK_ORD_EnumAddressList, "EnumAddressList"}})

namespace {

constexpr int kAddressText = 16;
constexpr int kMacText = 18;

// Cuts the text to size - 1 and terminates it; a null or zero-sized target is skipped, so callers
// may pass null for an entry they do not want.
void copyOut(char* out, int size, const char* text) {
    if (!out || size <= 0) return;
    size_t n = strnlen(text, static_cast<size_t>(size) - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

void macText(char* out, const BYTE* mac) {
    char buf[kMacText];
    // Six pairs of digits and five colons are 17 characters, which with the terminator fills
    // kMacText exactly.
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    copyOut(out, kMacText, buf);
}

// The adapter list in a buffer of the caller's to free; null on failure.
IP_ADAPTER_INFO* readAdapters() {
    // The first try has room for one adapter. If there are more, the call stores the needed size
    // in the same variable, and the second try allocates that much.
    ULONG size = sizeof(IP_ADAPTER_INFO);
    auto* info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
    if (!info) return nullptr;
    DWORD rc = GetAdaptersInfo(info, &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        std::free(info);
        info = static_cast<IP_ADAPTER_INFO*>(std::malloc(size));
        if (!info) return nullptr;
        rc = GetAdaptersInfo(info, &size);
    }
    if (rc != NO_ERROR) {
        std::free(info);
        return nullptr;
    }
    return info;
}

} // namespace

UDPLINK_API int InitUdpSocketIntf(void) {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 0 : -1;
}

UDPLINK_API int DeinitUdpSocketIntf(void) {
    WSACleanup();
    return 0;
}

UDPLINK_API int GetUdpLinkError(void) {
    return WSAGetLastError();
}

// Returns the number of entries filled, never more than count. Only the first address of each
// adapter is taken; a null array gives 0.
UDPLINK_API int EnumHostIPSubMaskAddressList(char** addresses, char** masks, int count) {
    IP_ADAPTER_INFO* info = readAdapters();
    if (!info) return 0;
    int written = 0;
    for (IP_ADAPTER_INFO* a = info; a && addresses && masks && written < count; a = a->Next) {
        copyOut(addresses[written], kAddressText, a->IpAddressList.IpAddress.String);
        copyOut(masks[written], kAddressText, a->IpAddressList.IpMask.String);
        ++written;
    }
    std::free(info);
    return written;
}

// Returns the number of adapters, not of entries filled: with five adapters and a count of 2, two
// entries are written and 5 is returned. Null arrays thus make it a size query.
UDPLINK_API int EnumAddressList(char** addresses, char** macs, char** gateways, char** gatewayMacs, int count) {
    IP_ADAPTER_INFO* info = readAdapters();
    if (!info) return 0;
    int i = 0;
    for (IP_ADAPTER_INFO* a = info; a; a = a->Next, ++i) {
        // Skips the copying but not the step to the next adapter, so the total keeps counting.
        if (!addresses || !macs || !gateways || i >= count) continue;
        copyOut(addresses[i], kAddressText, a->IpAddressList.IpAddress.String);
        macText(macs[i], a->Address);
        copyOut(gateways[i], kAddressText, a->GatewayList.IpAddress.String);
        // May wait for the network; without an answer the caller's buffer keeps what it held.
        BYTE mac[8] = {};
        // Holds the buffer size going in and the address length coming out, so it is set again for
        // each adapter.
        ULONG len = sizeof mac;
        if (SendARP(inet_addr(a->GatewayList.IpAddress.String), 0, mac, &len) == NO_ERROR && len >= 6 && gatewayMacs)
            macText(gatewayMacs[i], mac);
    }
    std::free(info);
    return i;
}

// Returns a bound socket or INVALID_SOCKET. Port 0 lets the system choose one.
UDPLINK_API SOCKET OpenUdpLink(const char* localAddress, int port, int broadcast) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    a.sin_addr.s_addr = localAddress ? inet_addr(localAddress) : INADDR_NONE;
    BOOL on = TRUE;
    // A null address fails before bind is tried, so the INADDR_NONE stored above is not used in
    // that case.
    if (!localAddress || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (broadcast && setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0)) {
        // Closing the socket can change the last error, so the cause is saved and put back for
        // GetUdpLinkError.
        int e = WSAGetLastError();
        closesocket(s);
        WSASetLastError(e);
        return INVALID_SOCKET;
    }
    return s;
}

UDPLINK_API int CloseUdpLink(SOCKET s) {
    // Both INVALID_SOCKET and 0 count as no socket, so a handle that was never opened can be
    // passed; the result is 0 either way.
    if (s != INVALID_SOCKET && s != 0) closesocket(s);
    return 0;
}

UDPLINK_API int SendWinUdpUserData(SOCKET s, int timeoutMs, const char* destAddress, int destPort, const char* data,
                                   int length) {
    if (s == INVALID_SOCKET) return -1;
    // Unreadable text would read as 255.255.255.255: it names no destination, and must not turn
    // into a broadcast on a socket that allows one.
    const u_long dest = destAddress ? inet_addr(destAddress) : INADDR_NONE;
    if (!destAddress || !*destAddress || (dest == INADDR_NONE && std::strcmp(destAddress, "255.255.255.255") != 0))
        return -3;
    // A first byte of 0 counts as no data, whatever length says.
    if (!data || data[0] == 0) return -4;
    // Zero or less leaves the socket's time-out as it is, including one set by an earlier call.
    if (timeoutMs > 0) {
        DWORD ms = static_cast<DWORD>(timeoutMs);
        if (setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) return -2;
    }
    // Without a positive length the data must be zero-terminated; the terminator is not sent.
    if (length <= 0) length = static_cast<int>(std::strlen(data));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(destPort));
    to.sin_addr.s_addr = static_cast<in_addr_t>(dest);
    return sendto(s, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

UDPLINK_API int RecvWinUdpUserData(SOCKET s, int timeoutMs, char* buffer, int size, char* senderAddress, int senderSize,
                                   int* senderPort) {
    if (s == INVALID_SOCKET || !buffer || size <= 0) return -1;
    if (timeoutMs > 0) {
        DWORD ms = static_cast<DWORD>(timeoutMs);
        if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0) return -2;
    }
    sockaddr_in from{};
    int fromLen = sizeof from;
    int n = recvfrom(s, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // An empty datagram returns 0 and, like a failure, leaves the sender's address and port
    // untouched, so they are valid only for a positive result.
    if (n >= 1) {
        copyOut(senderAddress, senderSize, inet_ntoa(from.sin_addr));
        if (senderPort) *senderPort = ntohs(from.sin_port);
    }
    return n;
}
