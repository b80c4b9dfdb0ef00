// NetUtil: socket start-up and errors, host addresses, UDP sockets, the Windows sender of the LAN
// detection probe, the ARP cache flush, the DevMan device list and raw IPv4 user packets.
// Exports return 0 or a count on success and -1 on failure unless said otherwise; socket errors
// are read with GetWinRawSocketError. Address outputs hold 16 bytes.
#pragma once

#include <cstdio>

#include "w32/winsock2.h"

#define NETUTIL_API extern "C" __attribute__((visibility("default")))

NETUTIL_API int InitWinSocketIntf(void);
NETUTIL_API int DeinitWinSocketIntf(void);
NETUTIL_API int CloseWinSocket(SOCKET s);
NETUTIL_API int GetWinRawSocketError(void);
NETUTIL_API void SetWinRawSocketError(int code);

// Fills list[i] (when not null) for i < count; returns the number of the host's addresses.
NETUTIL_API int EnumHostIPAddressList(char** list, int count);
NETUTIL_API int ResolveHostName(const char* name, void* reserved, char* output);
// 1 when the port is in use, 0 when not, -1 when no socket can be made.
NETUTIL_API int CheckTCPIPPortInUse(int port, int datagram);
NETUTIL_API int QueryLocalLinkIpAddrByRemoteIpAddr(const char* remote, int port, char* output, int outputSize);

NETUTIL_API SOCKET OpenUdpSocket(const char* localAddress, int port, int broadcast);
NETUTIL_API int CloseUdpSocket(SOCKET s);
NETUTIL_API int ConfigureUdpSocketRecvBuffer(SOCKET s, int size);
// The datagram's length, 0 on time-out, -1 on error. A negative time-out waits without limit.
NETUTIL_API int ReceiveUdpPacket(SOCKET s, char* buffer, int size, struct sockaddr* from, int* fromLength,
                                 int timeoutMs);
NETUTIL_API int SendUdpPacket(SOCKET s, const char* data, int length, const struct sockaddr* to, int toLength,
                              int count, int timeoutMs);

// 0 when a camera answered the probe (addresses written), -1 otherwise.
NETUTIL_API int QueryLocalLinkIpAddrByRemoteSipAccountInfo(
    SOCKET s, const char* destAddress, int destPort, const char* serialNumber, const char* sipAccount,
    const char* sipServerName, const char* sipServerDomain, const char* sipServerAddress, int sipServerPort,
    char* localAddress, int localAddressSize, char* cameraAddress, int cameraAddressSize, int sendCount, int timeoutMs);

// 1 when the interface table was read (or there is none), 0 otherwise.
NETUTIL_API int FlushARPCache(void);

NETUTIL_API int LockDevManList(void);
NETUTIL_API int UnlockDevManList(void);
NETUTIL_API int AddToDevManList(int lock, int update, int valid, const char* address, const char* serialNumber,
                                const char* sipAccount, const char* sipServerName, const char* sipServerDomain,
                                const char* sipServerAddress, int sipServerPort);
NETUTIL_API int RemoveFromDevManList(int lock, const char* serialNumber);
NETUTIL_API int FlushDevManList(int lock);
// 0 with the address in output, 1 when the matching record is not valid, -1 when none matches.
NETUTIL_API int QueryDevManInfo(int lock, char* output, int outputSize, const char* serialNumber,
                                const char* sipAccount, const char* sipServerName, const char* sipServerDomain,
                                const char* sipServerAddress, int sipServerPort);

NETUTIL_API SOCKET OpenWinRawSocket(const char* localAddress);
NETUTIL_API int SendWinRawUserData(SOCKET s, int timeoutMs, const char* sourceAddress, const char* destAddress,
                                   const void* payload, int payloadLength, FILE* dump);
NETUTIL_API int RecvWinRawUserData(SOCKET s, int timeoutMs, void* payload, int payloadSize, char* sourceAddress,
                                   int sourceSize, char* destAddress, int destSize, FILE* dump);
