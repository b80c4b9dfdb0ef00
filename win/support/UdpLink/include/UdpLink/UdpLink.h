// UdpLink: socket start-up, UDP sockets and the adapters' address lists. Callers bind the exports
// by ordinal (1, 5, 7 and 8 are not assigned):
//   2 InitUdpSocketIntf  3 DeinitUdpSocketIntf  4 GetUdpLinkError  6 EnumHostIPSubMaskAddressList
//   9 OpenUdpLink  10 CloseUdpLink  11 SendWinUdpUserData  12 RecvWinUdpUserData  13 EnumAddressList
// Address and mask buffers hold 16 bytes, MAC buffers 18.
#pragma once

#include "w32/winsock2.h"

#define UDPLINK_API extern "C" __attribute__((visibility("default")))

UDPLINK_API int InitUdpSocketIntf(void);
UDPLINK_API int DeinitUdpSocketIntf(void);
UDPLINK_API int GetUdpLinkError(void);
UDPLINK_API int EnumHostIPSubMaskAddressList(char** addresses, char** masks, int count);
UDPLINK_API SOCKET OpenUdpLink(const char* localAddress, int port, int broadcast);
UDPLINK_API int CloseUdpLink(SOCKET s);
// Bytes sent; -1 invalid socket or send failure, -2 time-out not set, -3 no destination (absent, empty or
// not an address), -4 no data.
UDPLINK_API int SendWinUdpUserData(SOCKET s, int timeoutMs, const char* destAddress, int destPort, const char* data,
                                   int length);
// Bytes received; -1 on time-out or error (GetUdpLinkError tells), -2 time-out not set.
UDPLINK_API int RecvWinUdpUserData(SOCKET s, int timeoutMs, char* buffer, int size, char* senderAddress, int senderSize,
                                   int* senderPort);
UDPLINK_API int EnumAddressList(char** addresses, char** macs, char** gateways, char** gatewayMacs, int count);

// The ordinals, as callers bind them.
typedef int (*PFN_InitUdpSocketIntf)(void);
typedef int (*PFN_DeinitUdpSocketIntf)(void);
typedef int (*PFN_GetUdpLinkError)(void);
typedef int (*PFN_EnumHostIPSubMaskAddressList)(char**, char**, int);
typedef SOCKET (*PFN_OpenUdpLink)(const char*, int, int);
typedef int (*PFN_CloseUdpLink)(SOCKET);
typedef int (*PFN_SendWinUdpUserData)(SOCKET, int, const char*, int, const char*, int);
typedef int (*PFN_RecvWinUdpUserData)(SOCKET, int, char*, int, char*, int, int*);
typedef int (*PFN_EnumAddressList)(char**, char**, char**, char**, int);
enum {
    UDPLINK_ORD_InitUdpSocketIntf = 2,
    UDPLINK_ORD_DeinitUdpSocketIntf = 3,
    UDPLINK_ORD_GetUdpLinkError = 4,
    UDPLINK_ORD_EnumHostIPSubMaskAddressList = 6,
    UDPLINK_ORD_OpenUdpLink = 9,
    UDPLINK_ORD_CloseUdpLink = 10,
    UDPLINK_ORD_SendWinUdpUserData = 11,
    UDPLINK_ORD_RecvWinUdpUserData = 12,
    UDPLINK_ORD_EnumAddressList = 13,
};
